#include "common/file_kind.h"

#include <cstring>

namespace {

constexpr uint8_t OMF_THEADR = 0x80;
constexpr uint8_t OMF_LHEADR = 0x82;
constexpr uint8_t OMF_LIBRARY_HEADER = 0xF0;
constexpr uint8_t OMF_LIBRARY_END = 0xF1;

bool opens_with(const uint8_t* head, size_t count, const char* magic, size_t size) {
    return count >= size && std::memcmp(head, magic, size) == 0;
}

uint32_t little_word32(const uint8_t* at) {
    return at[0] | at[1] << 8 | at[2] << 16 | static_cast<uint32_t>(at[3]) << 24;
}

// A library's header record is one page long, a power of two of at least
// 16 bytes; its first member, or the end record, opens the next page.
bool omf_library(const uint8_t* head, size_t count) {
    if (count < 10 || head[0] != OMF_LIBRARY_HEADER) return false;
    size_t page = (head[1] | head[2] << 8) + 3u;
    if (page < 16 || (page & (page - 1)) != 0 || count <= page) return false;
    return head[page] == OMF_THEADR || head[page] == OMF_LHEADR || head[page] == OMF_LIBRARY_END;
}

FileKind mz_kind(const uint8_t* head, size_t count) {
    if (count >= 0x40) {
        uint32_t pe = little_word32(head + 0x3C);
        if (pe <= count - 4 && std::memcmp(head + pe, "PE\0\0", 4) == 0) return FileKind::PE;
    }
    return FileKind::MZ;
}

FileKind elf_kind(const uint8_t* head, size_t count) {
    if (count < 18) return FileKind::ELF_OTHER;
    unsigned type = head[5] == 2 ? head[16] << 8 | head[17] : head[16] | head[17] << 8;
    switch (type) {
    case 1: return FileKind::ELF_OBJECT;
    case 2: return FileKind::ELF_EXECUTABLE;
    case 3: return FileKind::ELF_SHARED;
    case 4: return FileKind::ELF_CORE;
    default: return FileKind::ELF_OTHER;
    }
}

// The first byte of an O file is an item tag, of an OMF module THEADR or
// LHEADR, of a library its header record.
bool may_open_object(uint8_t first) {
    bool o_tag = first <= 0x07 || (first >= 0x0B && first <= 0x10) || (first >= 0x12 && first <= 0x17) ||
                 first > 0x80;
    return o_tag || first == OMF_THEADR || first == OMF_LIBRARY_HEADER;
}

// Tabs, line ends and printable bytes, UTF-8 included, in what was read.
bool looks_like_text(const uint8_t* head, size_t count) {
    for (size_t i = 0; i < count && i < 4096; ++i) {
        uint8_t c = head[i];
        if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F) return false;
    }
    return true;
}

} // namespace

FileKind file_kind(const uint8_t* head, size_t count) {
    if (opens_with(head, count, "MZ", 2) || opens_with(head, count, "ZM", 2)) return mz_kind(head, count);
    if (opens_with(head, count, "\x7F" "ELF", 4)) return elf_kind(head, count);
    if (opens_with(head, count, "!<arch>\n", 8)) return FileKind::AR;
    if (opens_with(head, count, "\x4C\x01", 2) || opens_with(head, count, "\x64\x86", 2) ||
        opens_with(head, count, "\x64\xAA", 2))
        return FileKind::COFF;
    if (opens_with(head, count, "\xFE\xED\xFA\xCE", 4) || opens_with(head, count, "\xFE\xED\xFA\xCF", 4) ||
        opens_with(head, count, "\xCE\xFA\xED\xFE", 4) || opens_with(head, count, "\xCF\xFA\xED\xFE", 4))
        return FileKind::MACH_O;
    if (omf_library(head, count)) return FileKind::OMF_LIBRARY;
    if (count == 0 || may_open_object(head[0])) return FileKind::OBJECT;
    return looks_like_text(head, count) ? FileKind::TEXT : FileKind::OTHER;
}

const char* file_kind_text(FileKind kind) {
    switch (kind) {
    case FileKind::OMF_LIBRARY: return "an OMF library";
    case FileKind::MZ: return "an MZ executable (a DOS program)";
    case FileKind::PE: return "a Windows program or DLL (PE executable)";
    case FileKind::ELF_OBJECT: return "an ELF object file";
    case FileKind::ELF_EXECUTABLE: return "an ELF executable";
    case FileKind::ELF_SHARED: return "an ELF shared object or executable";
    case FileKind::ELF_CORE: return "an ELF core dump";
    case FileKind::ELF_OTHER: return "an ELF file";
    case FileKind::AR: return "an ar archive (a Unix or COFF library)";
    case FileKind::COFF: return "a COFF object file";
    case FileKind::MACH_O: return "a Mach-O file";
    case FileKind::TEXT: return "a text file";
    case FileKind::OBJECT:
    case FileKind::OTHER: return nullptr;
    }
    return nullptr;
}
