// One side of a segment for comparing: its fix-ups as what the linker
// writes into each field, its publics, and how a place in it is named; and
// the fix-ups whose value is known before linking, written into their fields.
#include "tools/compare/compare.h"

#include <algorithm>
#include <cstdio>
#include <map>

const char* ref_word(ViewRef ref) {
    switch (ref) {
    case ViewRef::SEGMENT: return "segment";
    case ViewRef::GROUP: return "group";
    case ViewRef::EXTERNAL: return "external";
    case ViewRef::FRAME: return "frame";
    case ViewRef::LOCATION: return "location";
    case ViewRef::TARGET: return "target";
    default: return "?";
    }
}

namespace {

// The frame a linker takes: `target` is the target's own segment, group or
// external, `location` the segment that holds the field.
std::string frame_key(const ModuleView& module, const ViewFixup& fixup) {
    ViewRef ref = fixup.frame_ref;
    std::string name = fixup.frame_name;
    if (ref == ViewRef::TARGET) {
        ref = fixup.target_ref;
        name = fixup.target_name;
    } else if (ref == ViewRef::LOCATION && fixup.segment < module.segments.size()) {
        ref = ViewRef::SEGMENT;
        name = module.segments[fixup.segment].name;
    }
    return std::string(ref_word(ref)) + " " + name;
}

std::string offset_key(const ModuleView& module, const ViewFixup& fixup, const char* kind) {
    return std::string(kind) + (fixup.self_relative ? " self-relative " : " ") +
           ref_word(fixup.target_ref) + " " + fixup.target_name + " " +
           std::to_string(fixup.displacement) + ", frame " + frame_key(module, fixup) +
           (fixup.repeats > 1 ? ", repeated " + std::to_string(fixup.repeats) : "");
}

// A base field gets the frame's base: the target and displacement do not enter it.
std::string base_key(const ModuleView& module, const ViewFixup& fixup) {
    return "base, frame " + frame_key(module, fixup) +
           (fixup.repeats > 1 ? ", repeated " + std::to_string(fixup.repeats) : "");
}

void add_places(const ModuleView& module, const ViewFixup& fixup, std::vector<FixPlace>& out) {
    if (fixup.kind == "pointer" || fixup.kind == "pointer48") {
        unsigned part = fixup.kind == "pointer" ? 2 : 4;
        out.push_back({fixup.offset, part,
                       offset_key(module, fixup, part == 2 ? "offset" : "offset32"), &fixup});
        out.push_back({fixup.offset + part, 2, base_key(module, fixup), &fixup});
    } else if (fixup.kind == "base") {
        out.push_back({fixup.offset, fixup.width, base_key(module, fixup), &fixup});
    } else {
        out.push_back({fixup.offset, fixup.width, offset_key(module, fixup, fixup.kind.c_str()),
                       &fixup});
    }
}

bool place_order(const FixPlace& a, const FixPlace& b) {
    if (a.offset != b.offset) return a.offset < b.offset;
    return a.key < b.key;
}

bool is_public(char kind) {
    return kind == 'T' || kind == 't' || kind == 'D' || kind == 'd' || kind == 'A' || kind == 'a';
}

} // namespace

ModuleIndex index_module(const ModuleView& module) {
    ModuleIndex index;
    index.fixups.resize(module.segments.size());
    index.publics.resize(module.segments.size());
    for (const ViewFixup& fixup : module.fixups)
        if (fixup.segment < module.segments.size()) index.fixups[fixup.segment].push_back(&fixup);
    for (const ViewSymbol& symbol : module.symbols)
        if (symbol.segment < module.segments.size() && is_public(symbol.kind))
            index.publics[symbol.segment].push_back(&symbol);
    return index;
}

SideSegment side_segment(const ModuleView& module, const ModuleIndex& index, size_t segment) {
    SideSegment side = {&module, segment, {}, index.publics[segment]};
    for (const ViewFixup* fixup : index.fixups[segment]) add_places(module, *fixup, side.places);
    std::sort(side.places.begin(), side.places.end(), place_order);
    std::sort(side.publics.begin(), side.publics.end(), [](const ViewSymbol* a, const ViewSymbol* b) {
        return a->offset != b->offset ? a->offset < b->offset : a->name < b->name;
    });
    return side;
}

const ViewSegment& segment_of(const SideSegment& side) { return side.module->segments[side.index]; }

std::string offset_hex(const ViewSegment& segment, uint32_t offset) {
    return hex_number(offset, segment.use32 ? 8 : 4);
}

std::string address_digits(const ViewSegment& segment, uint32_t offset) {
    return offset_hex(segment, offset).substr(2);
}

std::string place_text(const SideSegment& side, uint32_t offset) {
    const ViewSegment& segment = segment_of(side);
    std::string text = segment.name + "+" + offset_hex(segment, offset);
    auto after = std::upper_bound(side.publics.begin(), side.publics.end(), offset,
                                  [](uint32_t at, const ViewSymbol* symbol) { return at < symbol->offset; });
    if (after == side.publics.begin()) return text;
    // Of several publics at one offset, the first by name.
    uint32_t at = (*(after - 1))->offset;
    const ViewSymbol* enclosing = *std::lower_bound(
        side.publics.begin(), after, at,
        [](const ViewSymbol* symbol, uint32_t value) { return symbol->offset < value; });
    text += " in " + enclosing->name;
    if (offset > enclosing->offset) {
        char more[16];
        std::snprintf(more, sizeof more, "+0x%X", static_cast<unsigned>(offset - enclosing->offset));
        text += more;
    }
    return text;
}

void FixupPieces::add(const std::string& text, const char* role) {
    pieces.push_back({text, false});
    roles.push_back(role);
}

FixupPieces fixup_pieces(const ViewSegment& segment, const ViewFixup& fixup, const char* indent) {
    FixupPieces out;
    out.add(indent + address_digits(segment, fixup.offset) + ": ", "");
    out.add((fixup.self_relative ? "self-relative " : "") + fixup.kind, "kind");
    out.add(" ", "");
    out.add(fixup.target, "target");
    if (!fixup.frame.empty()) {
        out.add(", frame ", "");
        out.add(fixup.frame, "frame");
    }
    if (fixup.repeats > 1) out.add(", repeated " + std::to_string(fixup.repeats) + " times", "repeats");
    return out;
}

bool mark_fixup_pieces(FixupPieces& left, FixupPieces& right) {
    mark_pieces(left.pieces, left.roles, right.pieces, right.roles);
    for (const DiffPiece& piece : left.pieces)
        if (piece.differs) return true;
    for (const DiffPiece& piece : right.pieces)
        if (piece.differs) return true;
    return false;
}

std::pair<size_t, size_t> places_in(const SideSegment& side, uint32_t from, uint64_t to) {
    auto first = std::lower_bound(side.places.begin(), side.places.end(), from,
                                  [](const FixPlace& place, uint32_t at) { return place.offset < at; });
    auto last = std::lower_bound(first, side.places.end(), to,
                                 [](const FixPlace& place, uint64_t at) { return place.offset < at; });
    return {static_cast<size_t>(first - side.places.begin()),
            static_cast<size_t>(last - side.places.begin())};
}

std::string side_line(const std::string& left, char mark, const std::string& right) {
    std::string line = "    " + left;
    size_t column = 4 + DIFF_COLUMN;
    line.append(line.size() < column ? column - line.size() : 1, ' ');
    line += mark;
    if (!right.empty()) line += " " + right;
    return line + "\n";
}

std::string count_noun(size_t count, const char* noun) {
    return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

std::string count_verb(size_t count, const char* noun, const char* verb) {
    std::string text = count_noun(count, noun) + " " + verb;
    if (count == 1) text += "s";
    return text;
}

namespace {

// The field's value once the linker has resolved the fix-up, when it can be
// known before linking: a self-relative fix-up whose target is the segment
// that holds the field, in a frame that holds both, gives the distance from
// the field's end to the target, however the segment is placed.
bool resolved_value(const ModuleView& module, const std::vector<bool>& unique, const ViewFixup& fixup,
                    int64_t& value) {
    if (!fixup.self_relative || fixup.repeats != 1 || fixup.segment >= module.segments.size()) return false;
    if (fixup.kind != "offset" && fixup.kind != "offset32") return false;
    const ViewSegment& segment = module.segments[fixup.segment];
    if (!segment.placement.empty() || fixup.target_ref != ViewRef::SEGMENT || fixup.target_name != segment.name)
        return false;
    bool frame_holds = fixup.frame_ref == ViewRef::LOCATION || fixup.frame_ref == ViewRef::TARGET ||
                       (fixup.frame_ref == ViewRef::SEGMENT && fixup.frame_name == segment.name) ||
                       (fixup.frame_ref == ViewRef::GROUP && !segment.group.empty() &&
                        fixup.frame_name == segment.group);
    if (!unique[fixup.segment] || !frame_holds) return false;
    value = fixup.displacement - (static_cast<int64_t>(fixup.offset) + fixup.width);
    return true;
}

// The run that holds the whole field, or nullptr.
ViewRun* run_holding(ViewSegment& segment, uint32_t offset, unsigned width) {
    auto after = std::upper_bound(segment.runs.begin(), segment.runs.end(), offset,
                                  [](uint32_t at, const ViewRun& run) { return at < run.offset; });
    if (after == segment.runs.begin()) return nullptr;
    ViewRun& run = *(after - 1);
    return offset - run.offset + static_cast<uint64_t>(width) <= run.bytes.size() ? &run : nullptr;
}

// Which segments are the only one of their name, so that a target's name is theirs.
std::vector<bool> unique_names(const ModuleView& module) {
    std::map<std::string, size_t> count;
    for (const ViewSegment& segment : module.segments) ++count[segment.name];
    std::vector<bool> unique;
    for (const ViewSegment& segment : module.segments) unique.push_back(count[segment.name] == 1);
    return unique;
}

} // namespace

bool resolve_in_place(const ModuleView& module, ModuleView& out) {
    int64_t value;
    bool any = false;
    std::vector<bool> unique;
    for (const ViewFixup& fixup : module.fixups) {
        if (!fixup.self_relative) continue;
        if (unique.empty()) unique = unique_names(module);
        if (resolved_value(module, unique, fixup, value)) {
            any = true;
            break;
        }
    }
    if (!any) return false;
    out = module;
    std::vector<ViewFixup> kept;
    for (ViewFixup& fixup : out.fixups) {
        ViewRun* run = resolved_value(out, unique, fixup, value)
                           ? run_holding(out.segments[fixup.segment], fixup.offset, fixup.width)
                           : nullptr;
        if (run == nullptr) {
            kept.push_back(std::move(fixup));
            continue;
        }
        for (unsigned k = 0; k < fixup.width; ++k)
            run->bytes[fixup.offset - run->offset + k] = static_cast<uint8_t>(static_cast<uint64_t>(value) >> (8 * k));
    }
    out.fixups = std::move(kept);
    return true;
}
