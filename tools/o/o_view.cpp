// The decoded form of an O file for the views: each O module's share of
// PROG, DATA and ESEG, its fix-up items at the fields they patch, and the
// names it binds. Offsets are segment offsets over the whole file, as the
// converter lays the O modules' contents one after the other.
#include "tools/tools.h"

#include <map>

namespace {

// O segments by the order the views show them; index 3 stands for none.
enum : size_t { O_PROG, O_DATA, O_ESEG, O_NONE };
const char* const O_SEGMENT_NAMES[3] = {"PROG", "DATA", "ESEG"};

struct OWalk {
    FileWindow& file;                          // the O file
    size_t at;                                 // next byte to read
    size_t current;                            // the current segment, O_NONE before any
    uint32_t counters[3];                      // location counters over the whole file
    ModuleView view;                           // the O module being read
    std::map<uint16_t, std::string> names;     // label -> bound name, this O module
    std::map<uint16_t, bool> settled;          // name labels defined or reserved
    size_t last_segment;                       // segment of the latest bytes item
    uint32_t last_end;                         // offset after the latest bytes item
    bool ended;                                // the O module's end item was read
};

bool take(OWalk& walk, size_t count) {
    if (walk.file.size() - walk.at < count) return false;
    walk.at += count;
    return true;
}

bool word(OWalk& walk, uint16_t& value) {
    if (walk.file.size() - walk.at < 2) return false;
    value = static_cast<uint16_t>(walk.file[walk.at] | walk.file[walk.at + 1] << 8);
    walk.at += 2;
    return true;
}

bool string(OWalk& walk, std::string& text) {
    size_t end = window_find(walk.file, walk.at, 0);
    if (end >= walk.file.size()) return false;
    const uint8_t* bytes = window_bytes(walk.file, walk.at, end - walk.at);
    text.assign(bytes, bytes + (end - walk.at));
    walk.at = end + 1;
    return true;
}

std::string label_text(const OWalk& walk, uint16_t label) {
    auto bound = walk.names.find(label);
    return bound != walk.names.end() ? bound->second : "label " + std::to_string(label);
}

void start_module(OWalk& walk, int number) {
    walk.view = {};
    walk.view.name = "O module " + std::to_string(number);
    for (size_t segment = 0; segment < 3; ++segment)
        walk.view.segments.push_back({O_SEGMENT_NAMES[segment], "", false, 0,
                                      walk.counters[segment], {}});
    walk.names.clear();
    walk.settled.clear();
    walk.last_segment = O_NONE;
}

void add_bytes(OWalk& walk, const uint8_t* bytes, size_t count) {
    if (walk.current == O_NONE) return;
    ViewSegment& segment = walk.view.segments[walk.current];
    // An O module's bytes in a segment follow each other: they make one run.
    if (segment.runs.empty()) segment.runs.push_back({segment.base, {}});
    Bytes& run = segment.runs.back().bytes;
    run.insert(run.end(), bytes, bytes + count);
    segment.length = static_cast<uint32_t>(run.size());
    walk.counters[walk.current] = static_cast<uint16_t>(walk.counters[walk.current] + count);
    walk.last_segment = walk.current;
    walk.last_end = data_end(segment);
}

void add_fixup(OWalk& walk, uint8_t tag, uint16_t label) {
    if (walk.last_segment == O_NONE) return;
    uint32_t width = tag == IT_FIX_POINTER ? 4 : 2;
    uint32_t offset = walk.last_end >= width ? walk.last_end - width : 0;
    const char* kind = tag == IT_FIX_RELATIVE ? "offset" : fix_kind_word(tag);
    ViewFixup fixup = {walk.last_segment, offset, kind, tag == IT_FIX_RELATIVE,
                       label_text(walk, label), ""};
    fixup.target_ref = ViewRef::EXTERNAL;
    fixup.target_name = fixup.target;
    fixup.width = width;
    walk.view.fixups.push_back(std::move(fixup));
}

bool settle_name(OWalk& walk, uint16_t label, char kind, const std::string& where) {
    auto bound = walk.names.find(label);
    if (bound == walk.names.end()) return false;
    walk.settled[label] = true;
    walk.view.symbols.push_back({kind, bound->second, where});
    return true;
}

void define_label(OWalk& walk, uint16_t label, uint16_t displacement) {
    if (walk.current == O_NONE) return;
    uint16_t offset = static_cast<uint16_t>(walk.counters[walk.current] + displacement);
    if (settle_name(walk, label, walk.current == O_PROG ? 'T' : 'D',
                    std::string(O_SEGMENT_NAMES[walk.current]) + ":" + hex_word(offset))) {
        walk.view.symbols.back().segment = walk.current;
        walk.view.symbols.back().offset = offset;
    }
}

void reserve_label(OWalk& walk, uint16_t label, uint16_t size) {
    bool far = walk.current == O_ESEG;
    std::string where = std::string(far ? "far " : "near ") + hex_word(size);
    settle_name(walk, label, 'C', where);
}

// Reads the item at `at`; false at the end of the O module or where the
// data stops making items.
bool read_item(OWalk& walk) {
    if (walk.at >= walk.file.size()) return false;
    window_release(walk.file, walk.at);
    uint8_t tag = walk.file[walk.at++];
    std::string text;
    uint16_t label = 0, value = 0;
    if (tag > IT_BYTES_BASE) {
        size_t count = tag - IT_BYTES_BASE;
        if (walk.file.size() - walk.at < count) return false;
        add_bytes(walk, window_bytes(walk.file, walk.at, count), count);
        walk.at += count;
        return true;
    }
    if (fix_kind_word(tag) != nullptr) {
        if (!word(walk, label)) return false;
        add_fixup(walk, tag, label);
        return true;
    }
    switch (tag) {
    case IT_END: walk.ended = true; return false;
    case IT_LARGE_MODEL: return true;
    case IT_SEG_PROG: walk.current = O_PROG; return true;
    case IT_SEG_DATA: walk.current = O_DATA; return true;
    case IT_SEG_ESEG: walk.current = O_ESEG; return true;
    case IT_NAME:
        if (!string(walk, text) || !word(walk, label)) return false;
        walk.names.emplace(label, text);
        return true;
    case IT_DEFINE:
    case IT_RESERVE:
        if (!word(walk, label) || !word(walk, value)) return false;
        if (tag == IT_DEFINE) define_label(walk, label, value);
        else reserve_label(walk, label, value);
        return true;
    case IT_SKIP_WORD: return take(walk, 2);
    case IT_SKIP_STRING_WORD: return string(walk, text) && take(walk, 2);
    default: break;
    }
    if (tag >= IT_SKIP_BLOCK && tag <= IT_SKIP_BLOCK_LAST) {
        if (!string(walk, text) || !take(walk, 2) || walk.at >= walk.file.size()) return false;
        return take(walk, 1 + walk.file[walk.at]);
    }
    if (tag >= IT_SKIP_STRING && tag <= IT_SKIP_STRING_LAST) return string(walk, text);
    return false;
}

void finish_module(OWalk& walk) {
    for (const auto& [label, name] : walk.names)
        if (!walk.settled.count(label)) walk.view.symbols.push_back({'U', name, ""});
}

// Where the walk stands, as the place of the O module that starts there.
ModulePlace place_of(const OWalk& walk, int number) {
    ModulePlace place;
    place.at = walk.at;
    place.end = walk.file.size();
    place.number = number;
    for (size_t segment = 0; segment < 3; ++segment) place.counters[segment] = walk.counters[segment];
    place.current = walk.current;
    return place;
}

// Reads the O module at the walk's place into walk.view.
void read_module(OWalk& walk, int number) {
    start_module(walk, number);
    walk.ended = false;
    while (read_item(walk)) {
    }
    finish_module(walk);
}

} // namespace

void view_o_file(FileWindow& file, const ModuleVisit& visit) {
    OWalk walk = {file, 0, O_NONE, {0, 0, 0}, {}, {}, {}, O_NONE, 0, false};
    for (int number = 1; walk.at < file.size(); ++number) {
        ModulePlace place = place_of(walk, number);
        read_module(walk, number);
        visit(walk.view, place);
        walk.view = {};
        if (!walk.ended || walk.at >= file.size() || file[walk.at] == END_MARK) return;
    }
}

ModuleView view_o_module(FileWindow& file, const ModulePlace& place) {
    OWalk walk = {file, place.at, place.current, {place.counters[0], place.counters[1], place.counters[2]},
                  {}, {}, {}, O_NONE, 0, false};
    read_module(walk, place.number);
    return std::move(walk.view);
}
