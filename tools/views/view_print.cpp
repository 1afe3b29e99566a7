// What the views print around the instructions: module and segment
// headings, label lines, fix-up lines, the hex and ASCII rows of data, and
// the walk of a segment in stretches that they share.
#include "tools/views/view_print.h"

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

// Publics and local publics label their places; other symbols with a place
// (the start address) do not.
bool is_public(const ViewSymbol& symbol) {
    return symbol.kind == 'T' || symbol.kind == 't' || symbol.kind == 'D' || symbol.kind == 'd';
}

bool named_in(const ViewSegment& segment, const std::vector<std::string>& names) {
    for (const std::string& name : names)
        if (upper(name) == upper(segment.name)) return true;
    return false;
}

std::string fixup_line(const ViewSegment& segment, const ViewFixup& fixup) {
    return FIXUP_INDENT + offset_digits(segment, fixup.offset) + ": " + fixup_text(fixup) + "\n";
}

// The first of the places' fix-ups at or after `from`.
std::vector<const ViewFixup*>::const_iterator first_fixup(const SegmentPlaces& places,
                                                          uint64_t from) {
    return std::lower_bound(places.fixups.begin(), places.fixups.end(), from,
                            [](const ViewFixup* fixup, uint64_t at) { return fixup->offset < at; });
}

// Cuts [from, to) at every label inside it.
void add_cut_stretches(const SegmentPlaces& places, uint32_t from, uint64_t to, const ViewRun* run,
                       std::vector<Stretch>& out) {
    auto label = std::upper_bound(places.labels.begin(), places.labels.end(), from,
                                  [](uint32_t at, const ViewSymbol* next) { return at < next->offset; });
    for (; label != places.labels.end() && (*label)->offset < to; ++label) {
        out.push_back({from, (*label)->offset, run});
        from = (*label)->offset;
    }
    out.push_back({from, to, run});
}

std::string row_text(const ViewSegment& segment, uint32_t at, const uint8_t* bytes, size_t count) {
    std::string line = "    " + offset_digits(segment, at) + ": " + hex_bytes(bytes, count);
    line.append((ROW - count) * 3 + 2, ' ');
    line += "|";
    for (size_t i = 0; i < count; ++i)
        line += bytes[i] >= 0x20 && bytes[i] < 0x7F ? static_cast<char>(bytes[i]) : '.';
    return line + "|\n";
}

} // namespace

bool is_code_segment(const ViewSegment& segment, const std::vector<std::string>& forced) {
    if (named_in(segment, forced)) return true;
    if (!segment.placement.empty()) return segment.code_placement;
    std::string name = upper(segment.name), class_name = upper(segment.class_name);
    return ends_with(class_name, "CODE") || class_name == "PROG" || name == "PROG" ||
           name == "_TEXT" || ends_with(name, "_TEXT") || ends_with(name, "_PROG") ||
           ends_with(name, "CODE");
}

bool segment_chosen(const ViewSegment& segment, const ViewChoice& choice) {
    return choice.segments.empty() || named_in(segment, choice.segments);
}

SegmentPlaces segment_places(const ModuleView& module, size_t segment) {
    SegmentPlaces places = {segment, {}, {}};
    for (const ViewFixup& fixup : module.fixups)
        if (fixup.segment == segment) places.fixups.push_back(&fixup);
    std::stable_sort(places.fixups.begin(), places.fixups.end(),
                     [](const ViewFixup* a, const ViewFixup* b) { return a->offset < b->offset; });
    for (const ViewSymbol& symbol : module.symbols)
        if (symbol.segment == segment && is_public(symbol)) places.labels.push_back(&symbol);
    std::stable_sort(places.labels.begin(), places.labels.end(),
                     [](const ViewSymbol* a, const ViewSymbol* b) { return a->offset < b->offset; });
    return places;
}

std::vector<Stretch> segment_stretches(const ViewSegment& segment, const SegmentPlaces& places) {
    std::vector<Stretch> stretches;
    uint64_t at = segment.base;
    for (const ViewRun& run : segment.runs) {
        uint64_t end = run.offset + uint64_t{run.bytes.size()};
        if (run.offset > at) add_cut_stretches(places, static_cast<uint32_t>(at), run.offset, nullptr, stretches);
        if (end > std::max<uint64_t>(at, run.offset))
            add_cut_stretches(places, static_cast<uint32_t>(std::max<uint64_t>(at, run.offset)), end, &run,
                              stretches);
        at = std::max(at, end);
    }
    return stretches;
}

std::string offset_digits(const ViewSegment& segment, uint32_t offset) {
    char text[12];
    if (segment.use32) std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(offset));
    else std::snprintf(text, sizeof text, "%04X", static_cast<unsigned>(offset));
    return text;
}

void print_module_heading(const ModuleView& module, ViewSink& out) {
    out += "; module " + quote_text(reinterpret_cast<const uint8_t*>(module.name.data()),
                                    module.name.size()) + "\n";
}

std::string segment_heading(const ViewSegment& segment, const char* kind) {
    std::string name = terminal_text(segment.name);
    std::string text = segment.placement.empty() ? "segment " + name
                                                 : "comdat " + name + " in " + terminal_text(segment.placement);
    if (!segment.class_name.empty()) text += " class " + terminal_text(segment.class_name);
    char size[64];
    std::snprintf(size, sizeof size, ", 0x%llX bytes", static_cast<unsigned long long>(segment.length));
    text += size;
    uint64_t end = data_end(segment), limit = segment.base + segment.length;
    if (!segment.runs.empty() && end != limit) {
        std::snprintf(size, sizeof size, ", data up to 0x%llX%s", static_cast<unsigned long long>(end),
                      end > limit ? ", past its length" : "");
        text += size;
    }
    if (segment.base != 0) text += " from " + offset_digits(segment, segment.base);
    return text + ", " + kind + (segment.use32 ? ", 32-bit" : ", 16-bit") + "\n";
}

std::string fixup_text(const ViewFixup& fixup) {
    std::string text = (fixup.self_relative ? "self-relative " : "") + fixup.kind + " " + terminal_text(fixup.target);
    if (!fixup.frame.empty()) text += ", frame " + terminal_text(fixup.frame);
    if (fixup.repeats > 1) text += ", repeated " + std::to_string(fixup.repeats) + " times";
    return text;
}

namespace {

// A line in a colour, its line end after the colour's end; as it is without colour.
std::string coloured_line(const std::string& line, const char* colour) {
    if (*colour == '\0') return line;
    return colour + line.substr(0, line.size() - 1) + list_colours(true).reset + "\n";
}

} // namespace

void print_fixups(const ModuleView& module, const SegmentPlaces& places, uint64_t from,
                  uint64_t to, ViewSink& out) {
    const ViewSegment& segment = module.segments[places.segment];
    for (auto fixup = first_fixup(places, from);
         fixup != places.fixups.end() && (*fixup)->offset < to; ++fixup)
        out += out.colour ? coloured_line(fixup_line(segment, **fixup), list_colours(true).fixup)
                          : fixup_line(segment, **fixup);
}

std::vector<const ViewFixup*> fixups_starting_in(const SegmentPlaces& places, uint32_t from, uint64_t to) {
    std::vector<const ViewFixup*> found;
    for (auto fixup = first_fixup(places, from); fixup != places.fixups.end() && (*fixup)->offset < to; ++fixup)
        found.push_back(*fixup);
    return found;
}

bool has_fixups(const SegmentPlaces& places, uint32_t from, uint64_t to) {
    auto fixup = first_fixup(places, from);
    return fixup != places.fixups.end() && (*fixup)->offset < to;
}

uint64_t next_fixup_offset(const SegmentPlaces& places, uint32_t from) {
    auto fixup = first_fixup(places, from);
    return fixup == places.fixups.end() ? UINT64_MAX : (*fixup)->offset;
}

void print_labels(const ModuleView& module, const SegmentPlaces& places, size_t& next,
                  uint64_t upto, ViewSink& out) {
    const ViewSegment& segment = module.segments[places.segment];
    for (; next < places.labels.size() && places.labels[next]->offset <= upto; ++next)
        out += coloured_line(offset_digits(segment, places.labels[next]->offset) + " <" +
                                 terminal_text(places.labels[next]->name) + ">:\n",
                             list_colours(out.colour).label);
}

void print_no_data(const ModuleView& module, const SegmentPlaces& places, const Stretch& stretch,
                   ViewSink& out) {
    const ViewSegment& segment = module.segments[places.segment];
    char size[48];
    std::snprintf(size, sizeof size, ": ... 0x%llX bytes with no data\n",
                  static_cast<unsigned long long>(stretch.to - stretch.from));
    out += "    " + offset_digits(segment, stretch.from) + size;
    print_fixups(module, places, stretch.from, stretch.to, out);
}

const ViewRepeat* repeat_at(const ViewSegment& segment, uint32_t at) {
    auto after = std::upper_bound(segment.repeats.begin(), segment.repeats.end(), at,
                                  [](uint32_t x, const ViewRepeat& repeat) { return x < repeat.offset; });
    if (after == segment.repeats.begin()) return nullptr;
    const ViewRepeat& repeat = *(after - 1);
    return at - uint64_t{repeat.offset} < repeat.length ? &repeat : nullptr;
}

uint64_t next_repeat(const ViewSegment& segment, uint32_t at) {
    auto after = std::upper_bound(segment.repeats.begin(), segment.repeats.end(), at,
                                  [](uint32_t x, const ViewRepeat& repeat) { return x < repeat.offset; });
    return after == segment.repeats.end() ? UINT64_MAX : after->offset;
}

void print_repeat_line(const ViewSegment& segment, uint32_t offset, uint32_t length,
                       uint32_t period, ViewSink& out) {
    char text[96];
    std::snprintf(text, sizeof text, ": ... 0x%X bytes repeat the 0x%X bytes before them\n",
                  static_cast<unsigned>(length), static_cast<unsigned>(period));
    out += "    " + offset_digits(segment, offset) + text;
}

void print_data_stretch(const ModuleView& module, const SegmentPlaces& places,
                        const Stretch& stretch, ViewSink& out) {
    const ViewSegment& segment = module.segments[places.segment];
    const uint8_t* bytes = stretch.run->bytes.data() + (stretch.from - stretch.run->offset);
    uint64_t at = stretch.from;
    while (at < stretch.to) {
        // An iterated block's later copies are one line; every other byte is in a row.
        if (const ViewRepeat* repeat = repeat_at(segment, static_cast<uint32_t>(at))) {
            uint64_t end = std::min<uint64_t>(uint64_t{repeat->offset} + repeat->length, stretch.to);
            print_repeat_line(segment, static_cast<uint32_t>(at), static_cast<uint32_t>(end - at),
                              repeat->period, out);
            print_fixups(module, places, at, end, out);
            at = end;
            continue;
        }
        uint64_t row_end =
            std::min<uint64_t>({at + ROW, stretch.to, next_repeat(segment, static_cast<uint32_t>(at))});
        size_t count = static_cast<size_t>(row_end - at);
        out += row_text(segment, static_cast<uint32_t>(at), bytes + (at - stretch.from), count);
        print_fixups(module, places, at, row_end, out);
        at = row_end;
    }
}

void print_data_rows(const ModuleView& module, size_t segment, ViewSink& out) {
    SegmentPlaces places = segment_places(module, segment);
    const ViewSegment& view = module.segments[segment];
    print_fixups(module, places, 0, view.base, out);
    size_t next = 0;
    for (const Stretch& stretch : segment_stretches(view, places)) {
        print_labels(module, places, next, stretch.from, out);
        if (stretch.run == nullptr) print_no_data(module, places, stretch, out);
        else print_data_stretch(module, places, stretch, out);
    }
    // Fix-ups and labels past the bytes the segment holds still belong in the view.
    uint64_t end = std::max<uint64_t>(view.base, data_end(view));
    print_labels(module, places, next, UINT64_MAX, out);
    print_fixups(module, places, end, UINT64_MAX, out);
}

const ViewFixup* branch_fixup_in(const SegmentPlaces& places, uint32_t from, uint64_t to,
                                 bool far) {
    for (auto fixup = first_fixup(places, from);
         fixup != places.fixups.end() && (*fixup)->offset < to; ++fixup) {
        const std::string& kind = (*fixup)->kind;
        if ((*fixup)->self_relative) return *fixup;
        if (far && (kind.rfind("offset", 0) == 0 || kind.rfind("pointer", 0) == 0)) return *fixup;
    }
    return nullptr;
}

std::string target_label(const ModuleView& module, const SegmentPlaces& places, uint64_t target) {
    const ViewSegment& segment = module.segments[places.segment];
    if (target < segment.base || target >= uint64_t{segment.base} + segment.length) return "";
    auto after = std::upper_bound(places.labels.begin(), places.labels.end(), target,
                                  [](uint64_t at, const ViewSymbol* label) { return at < label->offset; });
    if (after == places.labels.begin()) return "";
    const ViewSymbol* label = *(after - 1);
    if (label->offset == target) return " <" + terminal_text(label->name) + ">";
    char plus[24];
    std::snprintf(plus, sizeof plus, "+0x%llx", static_cast<unsigned long long>(target - label->offset));
    return " <" + terminal_text(label->name) + plus + ">";
}
