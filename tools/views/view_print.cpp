// What the disassembly view prints around the instructions: module and
// segment headings, fix-up lines, and the hex and ASCII rows of data.
#include "tools/tools.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr size_t ROW = 16;
constexpr const char* FIXUP_INDENT = "              ";


bool ends_with(const std::string& text, const char* tail) {
    std::string end = tail;
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

std::string upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

std::string offset_digits(const ViewSegment& segment, uint32_t offset) {
    char text[12];
    if (segment.use32) std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(offset));
    else std::snprintf(text, sizeof text, "%04X", static_cast<unsigned>(offset));
    return text;
}

std::string fixup_line(const ViewSegment& segment, const ViewFixup& fixup) {
    std::string text = FIXUP_INDENT + offset_digits(segment, fixup.offset) + ": " +
                       (fixup.self_relative ? "self-relative " : "") + fixup.kind + " " +
                       fixup.target;
    if (!fixup.frame.empty()) text += ", frame " + fixup.frame;
    if (fixup.repeats > 1) text += ", repeated " + std::to_string(fixup.repeats) + " times";
    return text + "\n";
}

} // namespace

bool is_code_segment(const ViewSegment& segment, const std::vector<std::string>& forced) {
    for (const std::string& name : forced)
        if (upper(name) == upper(segment.name)) return true;
    if (!segment.placement.empty()) return segment.code_placement;
    std::string name = upper(segment.name), class_name = upper(segment.class_name);
    return ends_with(class_name, "CODE") || name == "PROG" || ends_with(name, "_TEXT") ||
           ends_with(name, "CODE");
}

void print_module_heading(const ModuleView& module, std::string& out) {
    out += "; module " + quote_text(reinterpret_cast<const uint8_t*>(module.name.data()),
                                    module.name.size()) + "\n";
}

std::string segment_heading(const ViewSegment& segment, const char* kind) {
    std::string text = segment.placement.empty() ? "segment " + segment.name
                                                 : "comdat " + segment.name + " in " + segment.placement;
    if (!segment.class_name.empty()) text += " class " + segment.class_name;
    char size[64];
    std::snprintf(size, sizeof size, ", 0x%X bytes", static_cast<unsigned>(segment.length));
    text += size;
    uint32_t end = data_end(segment);
    if (!segment.runs.empty() && end < segment.length) {
        std::snprintf(size, sizeof size, ", data up to 0x%X", static_cast<unsigned>(end));
        text += size;
    }
    if (segment.base != 0) text += " from " + offset_digits(segment, segment.base);
    return text + ", " + kind + (segment.use32 ? ", 32-bit" : ", 16-bit") + "\n";
}

void print_fixups(const ModuleView& module, size_t segment, uint32_t from, uint32_t to,
                  std::string& out) {
    std::vector<const ViewFixup*> here;
    for (const ViewFixup& fixup : module.fixups)
        if (fixup.segment == segment && fixup.offset >= from && fixup.offset < to)
            here.push_back(&fixup);
    std::stable_sort(here.begin(), here.end(),
                     [](const ViewFixup* a, const ViewFixup* b) { return a->offset < b->offset; });
    for (const ViewFixup* fixup : here) out += fixup_line(module.segments[segment], *fixup);
}

const ViewFixup* relative_fixup_in(const ModuleView& module, size_t segment, uint32_t from,
                                   uint32_t to) {
    for (const ViewFixup& fixup : module.fixups)
        if (fixup.segment == segment && fixup.self_relative && fixup.offset >= from &&
            fixup.offset < to)
            return &fixup;
    return nullptr;
}

const ViewFixup* offset_fixup_in(const ModuleView& module, size_t segment, uint32_t from,
                                 uint32_t to) {
    for (const ViewFixup& fixup : module.fixups)
        if (fixup.segment == segment && !fixup.self_relative && fixup.kind.rfind("offset", 0) == 0 &&
            fixup.offset >= from && fixup.offset < to)
            return &fixup;
    return nullptr;
}

void print_data_rows(const ModuleView& module, size_t segment, std::string& out) {
    const ViewSegment& view = module.segments[segment];
    Bytes image;
    read_segment_bytes(view, view.base, data_end(view), image);
    for (size_t row = 0; row < image.size(); row += ROW) {
        size_t count = std::min(ROW, image.size() - row);
        uint32_t at = static_cast<uint32_t>(view.base + row);
        std::string line = "    " + offset_digits(view, at) + ": " + hex_bytes(&image[row], count);
        line.append((ROW - count) * 3 + 2, ' ');
        line += "|";
        for (size_t i = 0; i < count; ++i) {
            uint8_t c = image[row + i];
            line += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '.';
        }
        out += line + "|\n";
        print_fixups(module, segment, at, static_cast<uint32_t>(at + count), out);
    }
    // Fix-ups past the bytes the segment holds still belong in the view.
    uint32_t end = static_cast<uint32_t>(view.base + image.size());
    print_fixups(module, segment, end, UINT32_MAX, out);
}
