// Files that are no object file, told by their first bytes as every
// program tells them (common/file_kind.cpp): programs, other object
// formats, archives and text. A user who hands one to the lister hears what
// it is, instead of reading the whole file as raw bytes.
#include "tools/tools.h"

#include <algorithm>

namespace {

constexpr char NEITHER[] = ", neither an O file nor an OMF module or library";

} // namespace

std::string foreign_file_kind(const uint8_t* head, size_t count) {
    FileKind kind = file_kind(head, count);
    if (kind == FileKind::OBJECT || kind == FileKind::OMF_LIBRARY) return "";
    if (kind == FileKind::TEXT)
        return std::string(file_kind_text(kind)) + NEITHER + "; vesko-oasm assembles the O text form";
    if (kind == FileKind::OTHER) return "a file that opens with byte 0x" + hex_byte(head[0]) + NEITHER;
    return std::string(file_kind_text(kind)) + NEITHER;
}

std::string foreign_file_kind(FileWindow& file) {
    size_t count = std::min(file.size(), FILE_KIND_HEAD);
    return foreign_file_kind(count == 0 ? nullptr : window_bytes(file, 0, count), count);
}
