// Files that are no object file, told by their first bytes: programs,
// other object formats, archives and text. A user who hands one to the
// lister hears what it is, instead of reading the whole file as raw bytes.
#include "tools/tools.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr char NEITHER[] = ", neither an O file nor an OMF module or library";

bool opens_with(const uint8_t* head, size_t count, const char* magic, size_t size) {
    return count >= size && std::memcmp(head, magic, size) == 0;
}

uint32_t little_word32(const uint8_t* at) {
    return at[0] | at[1] << 8 | at[2] << 16 | static_cast<uint32_t>(at[3]) << 24;
}

// A DOS program; one whose new header says "PE" is a Windows program or DLL.
const char* mz_kind(const uint8_t* head, size_t count) {
    if (count >= 0x40) {
        uint32_t pe = little_word32(head + 0x3C);
        if (pe <= count - 4 && std::memcmp(head + pe, "PE\0\0", 4) == 0)
            return "a Windows program or DLL (PE executable)";
    }
    return "an MZ executable (a DOS program)";
}

const char* elf_kind(const uint8_t* head, size_t count) {
    if (count < 18) return "an ELF file";
    unsigned type = head[5] == 2 ? head[16] << 8 | head[17] : head[16] | head[17] << 8;
    switch (type) {
    case 1: return "an ELF object file";
    case 2: return "an ELF executable";
    case 3: return "an ELF shared object or executable";
    case 4: return "an ELF core dump";
    default: return "an ELF file";
    }
}

// The first byte of an O file is an item tag, of an OMF module THEADR or
// LHEADR, of a library its header record.
bool may_open_object(uint8_t first) {
    bool o_tag = first <= 0x07 || (first >= 0x0B && first <= 0x10) || (first >= 0x12 && first <= 0x17) ||
                 first > 0x80;
    return o_tag || first == 0x80 || first == 0xF0;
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

std::string foreign_file_kind(const uint8_t* head, size_t count) {
    const char* kind = nullptr;
    if (opens_with(head, count, "MZ", 2) || opens_with(head, count, "ZM", 2)) kind = mz_kind(head, count);
    else if (opens_with(head, count, "\x7F" "ELF", 4)) kind = elf_kind(head, count);
    else if (opens_with(head, count, "!<arch>\n", 8)) kind = "an ar archive (a Unix or COFF library)";
    else if (opens_with(head, count, "\x4C\x01", 2) || opens_with(head, count, "\x64\x86", 2) ||
             opens_with(head, count, "\x64\xAA", 2))
        kind = "a COFF object file";
    else if (opens_with(head, count, "\xFE\xED\xFA\xCE", 4) || opens_with(head, count, "\xFE\xED\xFA\xCF", 4) ||
             opens_with(head, count, "\xCE\xFA\xED\xFE", 4) || opens_with(head, count, "\xCF\xFA\xED\xFE", 4))
        kind = "a Mach-O file";
    if (kind != nullptr) return std::string(kind) + NEITHER;
    if (count == 0 || may_open_object(head[0])) return "";
    if (looks_like_text(head, count))
        return std::string("a text file") + NEITHER + "; vesko-oasm assembles the O text form";
    return "a file that opens with byte 0x" + hex_byte(head[0]) + NEITHER;
}

std::string foreign_file_kind(FileWindow& file) {
    // Enough of the head for every format's marks, a program's PE header included.
    size_t count = std::min<size_t>(file.size(), FILE_KIND_HEAD);
    return foreign_file_kind(count == 0 ? nullptr : window_bytes(file, 0, count), count);
}
