// What the views print around the instructions: module and segment
// headings, label lines, fix-up lines, the hex and ASCII rows of data, and
// the walk of a segment in stretches that they share.
#include "tools/views/view_print.h"

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

constexpr size_t ROW = 16;
constexpr const char* FIXUP_INDENT = "              ";
// Data that repeats the bytes before it with a period up to 1024 bytes that
// is no divisor of a row's 16 (those rows are `*` lines), at least twice
// and 64 bytes, is one line.
constexpr RepeatRule DATA_REPEATS = {2, 64, 1024, true};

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
                                                          uint32_t from) {
    return std::lower_bound(places.fixups.begin(), places.fixups.end(), from,
                            [](const ViewFixup* fixup, uint32_t at) { return fixup->offset < at; });
}

// Cuts [from, to) at every label inside it.
void add_cut_stretches(const SegmentPlaces& places, uint32_t from, uint32_t to, const ViewRun* run,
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

// A stretch's end, or its first fix-up's place, as an index into its bytes.
uint64_t next_index(const SegmentPlaces& places, const Stretch& stretch, uint32_t at) {
    uint64_t end = std::min<uint64_t>(stretch.to, next_fixup_offset(places, at));
    return end - stretch.from;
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
    uint32_t at = segment.base;
    for (const ViewRun& run : segment.runs) {
        uint32_t end = static_cast<uint32_t>(run.offset + run.bytes.size());
        if (run.offset > at) add_cut_stretches(places, at, run.offset, nullptr, stretches);
        if (end > std::max(at, run.offset))
            add_cut_stretches(places, std::max(at, run.offset), end, &run, stretches);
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

std::string fixup_text(const ViewFixup& fixup) {
    std::string text = (fixup.self_relative ? "self-relative " : "") + fixup.kind + " " + fixup.target;
    if (!fixup.frame.empty()) text += ", frame " + fixup.frame;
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

void print_fixups(const ModuleView& module, const SegmentPlaces& places, uint32_t from,
                  uint32_t to, ViewSink& out) {
    const ViewSegment& segment = module.segments[places.segment];
    for (auto fixup = first_fixup(places, from);
         fixup != places.fixups.end() && (*fixup)->offset < to; ++fixup)
        out += out.colour ? coloured_line(fixup_line(segment, **fixup), list_colours(true).fixup)
                          : fixup_line(segment, **fixup);
}

bool has_fixups(const SegmentPlaces& places, uint32_t from, uint32_t to) {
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
    std::snprintf(size, sizeof size, ": ... 0x%X bytes with no data\n",
                  static_cast<unsigned>(stretch.to - stretch.from));
    out += "    " + offset_digits(segment, stretch.from) + size;
    print_fixups(module, places, stretch.from, stretch.to, out);
}

void note_start(RepeatStarts& starts, uint8_t value, uint32_t index) {
    starts.index[value][starts.count[value]++ % VIEW_REPEAT_CANDIDATES] = index;
}

uint32_t find_repeat(const RepeatStarts& starts, const RepeatRule& rule, const uint8_t* bytes,
                     uint32_t at, uint32_t from, uint64_t end, uint32_t& period) {
    uint8_t value = bytes[at];
    size_t kept = std::min(starts.count[value], VIEW_REPEAT_CANDIDATES);
    for (size_t back = 1; back <= kept; ++back) {
        uint32_t start = starts.index[value][(starts.count[value] - back) % VIEW_REPEAT_CANDIDATES];
        if (start < from || start >= at) return 0;
        period = at - start;
        if (period > rule.longest) return 0;
        if (rule.skip_row && ROW % period == 0) continue;
        uint64_t length = 0;
        while (at + length < end && bytes[at + length] == bytes[start + length % period]) ++length;
        length -= length % period;
        if (length >= uint64_t{period} * rule.periods && length >= rule.least)
            return static_cast<uint32_t>(length);
    }
    return 0;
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
    const uint8_t* shown = nullptr; // the latest full row shown, when no fix-up patches it
    bool starred = false;
    uint32_t plain_from = 0; // no fix-up patches the bytes from here on (an index into `bytes`)
    std::unique_ptr<RepeatStarts> starts = std::make_unique<RepeatStarts>();
    uint32_t at = stretch.from;
    while (at < stretch.to) {
        size_t count = std::min<size_t>(ROW, stretch.to - at);
        uint32_t index = at - stretch.from;
        const uint8_t* row = bytes + index;
        bool patched = has_fixups(places, at, static_cast<uint32_t>(at + count));
        // A row like the one before is one `*` line, as hexdump shows repeats.
        if (count == ROW && !patched && shown != nullptr && std::equal(row, row + ROW, shown)) {
            if (!starred) out += std::string("    *\n");
            starred = true;
            at += static_cast<uint32_t>(ROW);
            continue;
        }
        uint32_t period = 0;
        uint32_t length = patched ? 0 : find_repeat(*starts, DATA_REPEATS, bytes, index, plain_from,
                                                    next_index(places, stretch, at), period);
        if (length != 0) {
            print_repeat_line(segment, at, length, period, out);
            at += length;
            shown = nullptr;
            starred = false;
            continue;
        }
        out += row_text(segment, at, row, count);
        print_fixups(module, places, at, static_cast<uint32_t>(at + count), out);
        if (patched) plain_from = static_cast<uint32_t>(index + count);
        for (uint32_t i = index; i < index + count; ++i) note_start(*starts, bytes[i], i);
        shown = count == ROW && !patched ? row : nullptr;
        starred = false;
        at += static_cast<uint32_t>(count);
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
    uint32_t end = std::max(view.base, data_end(view));
    print_labels(module, places, next, UINT64_MAX, out);
    print_fixups(module, places, end, UINT32_MAX, out);
}

const ViewFixup* branch_fixup_in(const SegmentPlaces& places, uint32_t from, uint32_t to,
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
    if (label->offset == target) return " <" + label->name + ">";
    char plus[24];
    std::snprintf(plus, sizeof plus, "+0x%llx", static_cast<unsigned long long>(target - label->offset));
    return " <" + label->name + plus + ">";
}
