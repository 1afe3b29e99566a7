// The records that give a segment its bytes (LEDATA, LIDATA, COMDAT), patch
// them afterwards (BAKPAT, NBKPAT), or tie source lines to them (LINNUM,
// LINSYM). Every data record's bytes also go into its segment's runs, and
// a COMDAT's into a block of its own, so that the disassembly reads each
// whole.
#include "tools/omf/omf_records.h"

#include <algorithm>
#include <cstdio>

namespace {

// Iterated blocks nest no deeper than this; a linker expands them on a stack.
constexpr unsigned LIDATA_DEPTH = 32;

std::string row_offset(const OmfListing& listing, uint32_t offset) {
    return offset_text(listing, offset).substr(2);
}

void put_offset_rows(OmfListing& listing, uint32_t offset, const uint8_t* bytes, size_t count) {
    if (listing.quiet) {
        if (count > 0) put_field(listing, "");
        return;
    }
    for (size_t row = 0; row < count; row += OMF_DATA_ROW)
        put_field(listing, row_offset(listing, static_cast<uint32_t>(offset + row)) + ": " +
                               hex_bytes(bytes + row, std::min(OMF_DATA_ROW, count - row)));
}

// A record's bytes at [from, to) replace what iterated copies stood there:
// a repeat keeps its part before them, and its part a copy after them,
// whose bytes still repeat the copy before them.
void cut_repeats(std::vector<ViewRepeat>& repeats, uint64_t from, uint64_t to) {
    std::vector<ViewRepeat> kept;
    for (const ViewRepeat& repeat : repeats) {
        uint64_t start = repeat.offset, end = start + repeat.length;
        if (end <= from || start >= to) {
            kept.push_back(repeat);
            continue;
        }
        if (start < from) kept.push_back({repeat.offset, static_cast<uint32_t>(from - start), repeat.period});
        uint64_t after = to + repeat.period;
        if (after < end)
            kept.push_back({static_cast<uint32_t>(after), static_cast<uint32_t>(end - after), repeat.period});
    }
    repeats = std::move(kept);
}

// Copies a data record's bytes into a segment's or a COMDAT's runs, as far
// as a segment's offsets reach (past its declared length too: the record
// is reported, and its bytes still shown) and the module's image budget
// allows, with the
// stretches of them that repeat their iterated blocks' first copies
// (`repeats`, offsets from `offset`). A later record's bytes replace what
// an earlier one gave at the same offsets, as a linker writes them; runs
// that come to touch are joined into one.
void write_bytes(OmfListing& listing, ViewSegment& view, uint32_t offset, const Bytes& bytes,
                 const std::vector<ViewRepeat>& repeats) {
    uint64_t end = std::min<uint64_t>(static_cast<uint64_t>(offset) + bytes.size(), OMF_OFFSET_END);
    if (end <= offset) return;
    std::vector<ViewRun>& runs = view.runs;
    // Runs [first, last) overlap or touch [offset, end) and become one.
    size_t first = 0;
    while (first < runs.size() && runs[first].offset + uint64_t{runs[first].bytes.size()} < offset)
        ++first;
    size_t last = first;
    while (last < runs.size() && runs[last].offset <= end) ++last;
    uint64_t from = offset, to = end;
    size_t held = 0;
    for (size_t run = first; run < last; ++run) {
        from = std::min<uint64_t>(from, runs[run].offset);
        to = std::max<uint64_t>(to, runs[run].offset + uint64_t{runs[run].bytes.size()});
        held += runs[run].bytes.size();
    }
    if (to - from - held > listing.image_left) {
        listing.view.complete = false;
        return;
    }
    listing.image_left -= to - from - held;
    // The first run grows in place, so that records in order cost only their own bytes.
    if (first == last || runs[first].offset > from) {
        runs.insert(runs.begin() + static_cast<long>(first), {static_cast<uint32_t>(from), {}});
        ++last;
    }
    Bytes& joined = runs[first].bytes;
    joined.resize(to - from, 0);
    for (size_t run = first + 1; run < last; ++run)
        std::copy(runs[run].bytes.begin(), runs[run].bytes.end(),
                  joined.begin() + (runs[run].offset - from));
    std::copy(bytes.begin(), bytes.begin() + static_cast<long>(end - offset),
              joined.begin() + (offset - from));
    runs.erase(runs.begin() + static_cast<long>(first + 1), runs.begin() + static_cast<long>(last));
    cut_repeats(view.repeats, offset, end);
    for (const ViewRepeat& repeat : repeats) {
        uint64_t start = uint64_t{offset} + repeat.offset;
        uint64_t stop = std::min<uint64_t>(start + repeat.length, end);
        if (start + VIEW_REPEAT_LEAST <= stop)
            view.repeats.push_back({static_cast<uint32_t>(start), static_cast<uint32_t>(stop - start),
                                    repeat.period});
    }
    std::sort(view.repeats.begin(), view.repeats.end(),
              [](const ViewRepeat& a, const ViewRepeat& b) { return a.offset < b.offset; });
}


// A linker refuses a data record that reaches past its segment's length.
void check_length(OmfListing& listing, const ViewSegment& view, uint32_t offset, size_t size) {
    uint64_t end = uint64_t{offset} + size;
    if (end <= view.length) return;
    char text[160];
    std::snprintf(text, sizeof text, "the data reaches to 0x%llX, past the length 0x%llX of segment ",
                  static_cast<unsigned long long>(end), static_cast<unsigned long long>(view.length));
    note_error(listing, text + quote_text(reinterpret_cast<const uint8_t*>(view.name.data()), view.name.size()));
}

void write_image(OmfListing& listing, uint16_t segment, uint32_t offset, const Bytes& bytes,
                 const std::vector<ViewRepeat>& repeats) {
    size_t block = virtual_block(listing, segment);
    ViewSegment* view = nullptr;
    if (block != SIZE_MAX) view = &listing.comdats[block];
    else if (segment >= 1 && segment <= listing.view.segments.size()) view = &listing.view.segments[segment - 1];
    if (view == nullptr) return;
    check_length(listing, *view, offset, bytes.size());
    write_bytes(listing, *view, offset, bytes, repeats);
}

// A COMDAT's block reaches as far as its data does.
void write_block(OmfListing& listing, size_t block, uint32_t offset, const Bytes& bytes,
                 const std::vector<ViewRepeat>& repeats) {
    ViewSegment& view = listing.comdats[block];
    uint64_t end = static_cast<uint64_t>(offset) + bytes.size();
    view.length = std::min<uint64_t>(std::max<uint64_t>(view.length, end), OMF_OFFSET_END);
    write_bytes(listing, view, offset, bytes, repeats);
}

// Where a COMDAT's allocation puts it, for the heading of its block.
std::string placement_text(unsigned allocation, const std::string& where) {
    if (allocation >= 5) return "undefined allocation";
    if (allocation > 0) return where;
    return (where.rfind("0x", 0) == 0 ? "frame " : "segment ") + where;
}

// How a COMDAT's block is linked: which of several of its name the linker
// keeps, and how it aligns the one it keeps.
struct ComdatLink {
    const char* selection; // `pick any`, ...
    unsigned align;        // the COMDAT's align byte: 0 takes its segment's
};

// The block of the COMDAT `name`: a continuation adds to the latest block
// of that name; any other COMDAT opens a block of its own.
size_t comdat_block(OmfListing& listing, const std::string& name, bool continuation,
                    unsigned allocation, const std::string& where, const ComdatLink& link) {
    if (continuation)
        for (size_t i = listing.comdats.size(); i-- > 0;)
            if (listing.comdats[i].name == name && !listing.comdats[i].placement.empty()) return i;
    ViewSegment block;
    block.name = name;
    block.use32 = allocation == 3 || allocation == 4;
    block.length = 0;
    block.base = 0;
    block.placement = placement_text(allocation, where);
    block.code_placement = allocation == 1 || allocation == 3;
    block.selection = link.selection;
    block.align = link.align;
    if (allocation == 0)
        for (const ViewSegment& segment : listing.view.segments)
            if (segment.name == where) {
                block.code_placement = is_code_segment(segment, {});
                block.use32 = segment.use32;
                if (link.align == 0) block.align = segment.align;
            }
    listing.comdats.push_back(std::move(block));
    return listing.comdats.size() - 1;
}

// One iterated block: a repeat count, then nested blocks or counted content.
struct IteratedBlock {
    uint32_t repeat;                   // how many times the block repeats
    std::vector<IteratedBlock> blocks; // nested blocks; empty: `content`
    Bytes content;                     // the bytes of an innermost block
    size_t leaf;                       // an innermost block's index among the record's contents
};

// Reads a block whose record's data field begins at body offset `field`;
// each innermost block is also added to `contents`.
IteratedBlock read_block(OmfListing& listing, Body& body, unsigned depth, size_t field,
                         std::vector<IteratedContent>& contents) {
    IteratedBlock block;
    block.repeat = read_offset(listing, body, "repeat count");
    block.leaf = 0;
    uint16_t count = read_word(body, "block count");
    if (depth >= LIDATA_DEPTH) {
        note_error(listing, "iterated blocks nest deeper than " + std::to_string(LIDATA_DEPTH));
        body.at = body.size;
        return block;
    }
    if (count == 0) {
        uint8_t size = read_byte(body, "content count");
        if (body.size - body.at < size) throw BodyEnds{"content"};
        block.content.assign(body.bytes + body.at, body.bytes + body.at + size);
        block.leaf = contents.size();
        contents.push_back({static_cast<uint32_t>(body.at - field), size, {}});
        body.at += size;
        return block;
    }
    for (uint16_t i = 0; i < count; ++i) {
        if (body.at == body.size) throw BodyEnds{"nested blocks of an iterated block"};
        block.blocks.push_back(read_block(listing, body, depth + 1, field, contents));
    }
    return block;
}

uint64_t expanded_size(const IteratedBlock& block) {
    uint64_t one = block.content.size();
    for (const IteratedBlock& inner : block.blocks) one += expanded_size(inner);
    uint64_t total = one * block.repeat;
    return std::min<uint64_t>(total, OMF_EXPANSION_BUDGET + 1);
}

// Appends the block's expansion to `out`, and the place of each copy of an
// innermost block's content to its entry in `contents`. The copies after a
// block's first go into `repeats`, when it is given: the first copies of
// the blocks inside a copy that itself repeats are in no repeat of their own.
void expand(const IteratedBlock& block, Bytes& out, std::vector<IteratedContent>& contents,
            std::vector<ViewRepeat>* repeats) {
    // A block of no bytes repeats to nothing, however often it repeats.
    if (expanded_size(block) == 0) return;
    size_t start = out.size();
    for (uint32_t i = 0; i < block.repeat; ++i) {
        if (block.blocks.empty()) {
            contents[block.leaf].places.push_back(static_cast<uint32_t>(out.size()));
            out.insert(out.end(), block.content.begin(), block.content.end());
        }
        for (const IteratedBlock& inner : block.blocks) expand(inner, out, contents, i == 0 ? repeats : nullptr);
        if (i == 0 && repeats != nullptr && block.repeat > 1)
            repeats->push_back({static_cast<uint32_t>(out.size()), 0, static_cast<uint32_t>(out.size() - start)});
    }
    if (repeats != nullptr && block.repeat > 1) {
        ViewRepeat& later = repeats->back();
        later.length = static_cast<uint32_t>(out.size() - later.offset);
    }
}

void put_block(OmfListing& listing, const IteratedBlock& block, unsigned depth) {
    std::string indent(2 * depth, ' ');
    if (block.blocks.empty()) {
        put_field(listing, indent + "repeat " + std::to_string(block.repeat) + ": " +
                               (block.content.empty() ? "no bytes"
                                    : hex_bytes(block.content.data(), block.content.size())));
        return;
    }
    put_field(listing, indent + "repeat " + std::to_string(block.repeat) + ", " +
                           std::to_string(block.blocks.size()) + " blocks:");
    for (const IteratedBlock& inner : block.blocks) put_block(listing, inner, depth + 1);
}

const char* location_width_name(uint8_t type) {
    switch (type) {
    case 0: return "byte";
    case 1: return "word";
    case 2: return "dword";
    default: return nullptr;
    }
}

// The iterated blocks of a LIDATA or an iterated COMDAT, from here to the
// end of the record: listed in their own form, then expanded as they would
// be at `offset`. Their innermost blocks go into the pending data, for the
// fix-ups that patch them, and the later copies of each block into
// `repeats`. Returns the expansion; nothing when it is past what the
// listing may still show.
Bytes list_iterated_blocks(OmfListing& listing, Body& body, uint32_t offset,
                           std::vector<ViewRepeat>& repeats) {
    PendingData& data = listing.data;
    size_t field = body.at;
    data.data.assign(body.bytes + body.at, body.bytes + body.size);
    data.iterated = true;
    std::vector<IteratedBlock> blocks;
    uint64_t size = 0;
    while (body.at < body.size) {
        blocks.push_back(read_block(listing, body, 0, field, data.contents));
        put_block(listing, blocks.back(), 0);
        size = std::min<uint64_t>(size + expanded_size(blocks.back()), OMF_EXPANSION_BUDGET + 1);
    }
    if (size > listing.expansion_left) {
        listing.view.complete = false;
        put_field(listing, "expanded: not shown, past the " + std::to_string(OMF_EXPANSION_BUDGET) +
                               " bytes of expanded data that a listing shows");
        return {};
    }
    listing.expansion_left -= size;
    Bytes expanded;
    for (const IteratedBlock& block : blocks) expand(block, expanded, data.contents, &repeats);
    put_field(listing, "expanded: " + std::to_string(expanded.size()) + " bytes");
    put_offset_rows(listing, offset, expanded.data(), expanded.size());
    data.expanded = true;
    return expanded;
}

} // namespace

const IteratedContent* content_holding(const PendingData& data, uint32_t offset, size_t width) {
    // Innermost blocks come in record order, so their content places only grow.
    auto after = std::upper_bound(data.contents.begin(), data.contents.end(), offset,
                                  [](uint32_t at, const IteratedContent& content) {
                                      return at < content.at;
                                  });
    if (after == data.contents.begin()) return nullptr;
    const IteratedContent& content = *(after - 1);
    if (static_cast<uint64_t>(offset) + width > static_cast<uint64_t>(content.at) + content.size)
        return nullptr;
    return &content;
}

void list_ledata(OmfListing& listing, Body& body) {
    // The record is the FIXUPP's data record from here on, even where it is cut off.
    listing.data = {DataKind::LEDATA, 0, 0, {}};
    PendingData& data = listing.data;
    data.segment = read_index(body, "segment index");
    data.offset = read_offset(listing, body, "data offset");
    data.data = rest_of_body(body);
    put_field(listing, segment_text(listing, data.segment) + " offset " +
                           offset_text(listing, data.offset) + ", " +
                           std::to_string(data.data.size()) + " data bytes");
    put_offset_rows(listing, data.offset, data.data.data(), data.data.size());
    write_image(listing, data.segment, data.offset, data.data, {});
}

void list_lidata(OmfListing& listing, Body& body) {
    listing.data = {DataKind::LIDATA, 0, 0, {}};
    PendingData& data = listing.data;
    data.segment = read_index(body, "segment index");
    data.offset = read_offset(listing, body, "data offset");
    put_field(listing, segment_text(listing, data.segment) + " offset " +
                           offset_text(listing, data.offset) + ", iterated data");
    std::vector<ViewRepeat> repeats;
    Bytes expanded = list_iterated_blocks(listing, body, data.offset, repeats);
    if (data.expanded) write_image(listing, data.segment, data.offset, expanded, repeats);
}

void list_comdat(OmfListing& listing, Body& body) {
    static const char* const SELECTIONS[4] = {"no match", "pick any", "same size", "exact match"};
    static const char* const ALLOCATIONS[5] = {"explicit", "far code", "far data", "code32",
                                               "data32"};
    listing.data = {DataKind::COMDAT, 0, 0, {}};
    uint8_t flags = read_byte(body, "COMDAT flags");
    uint8_t attributes = read_byte(body, "COMDAT attributes");
    uint8_t align = read_byte(body, "COMDAT align");
    uint32_t offset = read_offset(listing, body, "enumerated data offset");
    uint16_t type = read_index(body, "type index");
    unsigned selection = attributes >> 4, allocation = attributes & 0x0F;
    std::string text = "flags 0x" + hex_byte(flags) + (flags & 1 ? " continuation" : "") +
                       (flags & 2 ? " iterated" : "") + (flags & 4 ? " local" : "") +
                       ", selection " + (selection < 4 ? SELECTIONS[selection] : "undefined") +
                       ", allocation " + (allocation < 5 ? ALLOCATIONS[allocation] : "undefined") +
                       ", align " + std::to_string(align) + ", offset " +
                       offset_text(listing, offset) + ", " + type_text(listing, type);
    if (selection >= 4 || allocation >= 5)
        note_error(listing, "COMDAT attributes 0x" + hex_byte(attributes) + " are not defined");
    put_field(listing, text);
    std::string where = allocation < 5 ? ALLOCATIONS[allocation] : "";
    if (allocation == 0) put_field(listing, read_base(listing, body, where));
    std::string name = lname_text(listing, read_index(body, "public name index"));
    std::string plain = unquote(name.substr(name.find(' ') + 1));
    if ((flags & 1) == 0)
        listing.view.symbols.push_back({flags & 4 ? 'm' : 'M', plain,
                                        where + ":" + offset_text(listing, offset)});
    PendingData& data = listing.data;
    data.offset = offset;
    ComdatLink link = {selection < 4 ? SELECTIONS[selection] : "undefined", align};
    data.block = comdat_block(listing, plain, flags & 1, allocation, where, link);
    Bytes bytes;
    std::vector<ViewRepeat> repeats;
    if (flags & 2) {
        put_field(listing, "name " + name + ", iterated data");
        bytes = list_iterated_blocks(listing, body, offset, repeats);
        if (!data.expanded) return;
    } else {
        data.data = rest_of_body(body);
        bytes = data.data;
        put_field(listing, "name " + name + ", " + std::to_string(bytes.size()) + " data bytes");
        put_offset_rows(listing, offset, bytes.data(), bytes.size());
    }
    write_block(listing, data.block, offset, bytes, repeats);
}

void list_bakpat(OmfListing& listing, Body& body, bool named) {
    uint8_t type;
    std::string text;
    if (named) {
        type = read_byte(body, "location type");
        text = "name " + lname_text(listing, read_index(body, "public name index"));
    } else {
        text = segment_text(listing, read_index(body, "segment index"));
        type = read_byte(body, "location type");
    }
    const char* width = location_width_name(type);
    if (width == nullptr || (type == 2 && !listing.wide))
        note_error(listing, "back-patch location type " + std::to_string(type) + " is not defined");
    put_field(listing, text + ", location " + (width ? width : "undefined"));
    while (body.at < body.size) {
        uint32_t offset = read_offset(listing, body, "offset");
        uint32_t value = read_offset(listing, body, "value");
        put_field(listing, "at " + offset_text(listing, offset) + " add " +
                               offset_text(listing, value));
    }
}

void list_linnum(OmfListing& listing, Body& body) {
    std::string segment;
    put_field(listing, read_base(listing, body, segment));
    while (body.at < body.size) {
        uint16_t line = read_word(body, "line number");
        uint32_t offset = read_offset(listing, body, "line offset");
        put_field(listing, "line " + std::to_string(line) + " at " + offset_text(listing, offset));
    }
}

void list_linsym(OmfListing& listing, Body& body) {
    uint8_t flags = read_byte(body, "LINSYM flags");
    std::string name = lname_text(listing, read_index(body, "public name index"));
    put_field(listing, "COMDAT " + name + ", flags 0x" + hex_byte(flags) +
                           (flags & 1 ? " continuation" : ""));
    while (body.at < body.size) {
        uint16_t line = read_word(body, "line number");
        uint32_t offset = read_offset(listing, body, "line offset");
        put_field(listing, "line " + std::to_string(line) + " at " + offset_text(listing, offset));
    }
}
