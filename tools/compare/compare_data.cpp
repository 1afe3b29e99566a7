// Data compared offset by offset. A byte differs when the two sides hold
// other values there, or only one side's records gave it; the bytes of a
// fix-up's field are left to the fix-up, which differs when the linker
// would write something else there. Differences that touch are one block.
// A range's score is the share of its bytes that match: of the offsets
// that either side holds, those that neither a differing byte nor a
// differing fix-up's field covers.
#include "tools/compare/compare.h"

#include <algorithm>

namespace {

constexpr size_t DATA_ROW = 8; // bytes a side shows in one row

// Offsets as sorted stretches that neither overlap nor touch, with the
// bytes before each, to measure any stretch of the segment at once.
struct Stretches {
    std::vector<std::pair<uint64_t, uint64_t>> spans; // [from, to)
    std::vector<uint64_t> before;                     // bytes in the spans before each
};

Stretches make_stretches(std::vector<std::pair<uint64_t, uint64_t>> spans) {
    std::sort(spans.begin(), spans.end());
    Stretches out;
    for (const auto& span : spans) {
        if (span.first >= span.second) continue;
        if (!out.spans.empty() && out.spans.back().second >= span.first)
            out.spans.back().second = std::max(out.spans.back().second, span.second);
        else out.spans.push_back(span);
    }
    uint64_t sum = 0;
    for (const auto& span : out.spans) {
        out.before.push_back(sum);
        sum += span.second - span.first;
    }
    return out;
}

// The bytes of `stretches` in [from, to).
uint64_t measure(const Stretches& stretches, uint64_t from, uint64_t to) {
    auto below = [&](uint64_t at) { // bytes of the spans below `at`
        auto after = std::upper_bound(stretches.spans.begin(), stretches.spans.end(), at,
                                      [](uint64_t x, const std::pair<uint64_t, uint64_t>& s) { return x < s.first; });
        if (after == stretches.spans.begin()) return uint64_t{0};
        size_t k = static_cast<size_t>(after - stretches.spans.begin()) - 1;
        return stretches.before[k] + std::min(at, stretches.spans[k].second) - stretches.spans[k].first;
    };
    return from >= to ? 0 : below(to) - below(from);
}

// The first offset of `stretches` at or after `at`; UINT64_MAX when none.
uint64_t next_in(const Stretches& stretches, uint64_t at) {
    auto after = std::upper_bound(stretches.spans.begin(), stretches.spans.end(), at,
                                  [](uint64_t x, const std::pair<uint64_t, uint64_t>& s) { return x < s.second; });
    if (after == stretches.spans.end()) return UINT64_MAX;
    return std::max(at, after->first);
}

struct Span {
    uint64_t from, to; // segment offsets of the block
    size_t bytes;      // differing bytes in it
    size_t fixups;     // differing fix-up places in it
};

void add_span(std::vector<Span>& spans, Span span) {
    if (!spans.empty() && spans.back().to >= span.from) {
        Span& last = spans.back();
        last.to = std::max(last.to, span.to);
        last.bytes += span.bytes;
        last.fixups += span.fixups;
        return;
    }
    spans.push_back(span);
}

uint64_t run_end(const ViewRun& run) { return run.offset + static_cast<uint64_t>(run.bytes.size()); }

// The run of `runs` that holds `offset`, or nullptr.
const ViewRun* run_at(const std::vector<ViewRun>& runs, uint64_t offset) {
    auto after = std::upper_bound(runs.begin(), runs.end(), offset,
                                  [](uint64_t at, const ViewRun& run) { return at < run.offset; });
    if (after == runs.begin()) return nullptr;
    const ViewRun& run = *(after - 1);
    return offset < run_end(run) ? &run : nullptr;
}

int byte_at(const ViewRun* run, uint64_t offset) {
    return run == nullptr ? -1 : run->bytes[offset - run->offset];
}

// Every byte that the two sides' runs hold, in offset order: one pass over
// the stretches between run boundaries.
void byte_spans(const SideSegment& a, const SideSegment& b, std::vector<Span>& spans) {
    const std::vector<ViewRun>& runs_a = segment_of(a).runs;
    const std::vector<ViewRun>& runs_b = segment_of(b).runs;
    std::vector<uint64_t> cuts;
    for (const std::vector<ViewRun>* runs : {&runs_a, &runs_b})
        for (const ViewRun& run : *runs) {
            cuts.push_back(run.offset);
            cuts.push_back(run_end(run));
        }
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    std::vector<std::pair<uint64_t, uint64_t>> masks;
    for (const SideSegment* side : {&a, &b})
        for (const FixPlace& place : side->places)
            masks.push_back({place.offset, static_cast<uint64_t>(place.offset) + place.width});
    std::sort(masks.begin(), masks.end());
    size_t next_mask = 0;
    uint64_t mask_end = 0;
    for (size_t k = 0; k + 1 < cuts.size(); ++k) {
        const ViewRun* run_a = run_at(runs_a, cuts[k]);
        const ViewRun* run_b = run_at(runs_b, cuts[k]);
        if (run_a == nullptr && run_b == nullptr) continue;
        for (uint64_t at = cuts[k]; at < cuts[k + 1]; ++at) {
            while (next_mask < masks.size() && masks[next_mask].first <= at)
                mask_end = std::max(mask_end, masks[next_mask++].second);
            int old_byte = byte_at(run_a, at), new_byte = byte_at(run_b, at);
            bool masked = at < mask_end && old_byte >= 0 && new_byte >= 0;
            if (old_byte != new_byte && !masked) add_span(spans, {at, at + 1, 1, 0});
        }
    }
}

// The fix-up places whose fields the two sides patch differently.
void fixup_spans(const SideSegment& a, const SideSegment& b, std::vector<Span>& spans) {
    size_t i = 0, j = 0;
    while (i < a.places.size() || j < b.places.size()) {
        uint32_t at = std::min(i < a.places.size() ? a.places[i].offset : UINT32_MAX,
                               j < b.places.size() ? b.places[j].offset : UINT32_MAX);
        std::vector<const std::string*> keys_a, keys_b;
        unsigned width = 1;
        for (; i < a.places.size() && a.places[i].offset == at; ++i) {
            keys_a.push_back(&a.places[i].key);
            width = std::max(width, a.places[i].width);
        }
        for (; j < b.places.size() && b.places[j].offset == at; ++j) {
            keys_b.push_back(&b.places[j].key);
            width = std::max(width, b.places[j].width);
        }
        bool same = keys_a.size() == keys_b.size();
        for (size_t k = 0; same && k < keys_a.size(); ++k) same = *keys_a[k] == *keys_b[k];
        if (!same) spans.push_back({at, static_cast<uint64_t>(at) + width, 0, 1});
    }
}

// A byte as the ASCII column shows it, as vesko-list -d does: '.' for one
// that is no printable character, ' ' for one that no record gave.
char ascii_of(int value) { return value < 0 ? ' ' : value >= 0x20 && value < 0x7F ? static_cast<char>(value) : '.'; }

// The gap between a row's bytes and its ASCII column, that column lined up
// for a row of fewer bytes.
std::string ascii_gap(uint64_t count) { return std::string(3 * (DATA_ROW - count) + 2, ' ') + "|"; }

// A row of one side as pieces, each byte and its character marked where it differs.
std::vector<DiffPiece> row_pieces(const SideSegment& side, uint64_t from, uint64_t to, const Stretches& differing) {
    const ViewSegment& segment = segment_of(side);
    std::vector<DiffPiece> pieces = {{address_digits(segment, static_cast<uint32_t>(from)) + ":", false}};
    std::vector<DiffPiece> ascii;
    for (uint64_t at = from; at < to; ++at) {
        int value = byte_at(run_at(segment.runs, at), at);
        bool differs = measure(differing, at, at + 1) > 0;
        pieces.push_back({" ", false});
        pieces.push_back({value < 0 ? "--" : hex_byte(static_cast<uint8_t>(value)), differs});
        ascii.push_back({std::string(1, ascii_of(value)), differs});
    }
    pieces.push_back({ascii_gap(to - from), false});
    pieces.insert(pieces.end(), ascii.begin(), ascii.end());
    pieces.push_back({"|", false});
    return pieces;
}

std::string row_text(const SideSegment& side, uint64_t from, uint64_t to) {
    const ViewSegment& segment = segment_of(side);
    std::string text = address_digits(segment, static_cast<uint32_t>(from)) + ":", ascii;
    const ViewRun* run = run_at(segment.runs, from);
    for (uint64_t at = from; at < to; ++at) {
        if (run == nullptr || at >= run_end(*run)) run = run_at(segment.runs, at);
        int value = byte_at(run, at);
        text += value < 0 ? " --" : " " + hex_byte(static_cast<uint8_t>(value));
        ascii += ascii_of(value);
    }
    return text + ascii_gap(to - from) + ascii + "|";
}

std::string pieces_text(const std::vector<DiffPiece>& pieces) {
    std::string text;
    for (const DiffPiece& piece : pieces) text += piece.text;
    return text;
}

bool place_in(const FixPlace& place, const SideSegment& other) {
    auto [first, last] = places_in(other, place.offset, uint64_t{place.offset} + 1);
    for (size_t k = first; k < last; ++k)
        if (other.places[k].key == place.key) return true;
    return false;
}

// The fix-ups of one side in the block that the other side lacks, each once.
std::vector<const ViewFixup*> unmatched_fixups(const SideSegment& side, const SideSegment& other,
                                               const Span& span) {
    std::vector<const ViewFixup*> fixups;
    auto [first, last] = places_in(side, static_cast<uint32_t>(span.from), span.to);
    for (size_t k = first; k < last; ++k) {
        const FixPlace& place = side.places[k];
        if (place_in(place, other)) continue;
        if (std::find(fixups.begin(), fixups.end(), place.fixup) == fixups.end())
            fixups.push_back(place.fixup);
    }
    return fixups;
}

std::string block_words(const Span& span) {
    if (span.fixups == 0) return count_verb(span.bytes, "byte", "differ");
    if (span.bytes == 0) return count_verb(span.fixups, "fix-up", "differ");
    return count_noun(span.bytes, "byte") + " and " + count_noun(span.fixups, "fix-up") + " differ";
}

void print_block(const SideSegment& a, const SideSegment& b, const Span& span, const Stretches& differing,
                 SegmentOut& out) {
    size_t range = range_at(out, span.from);
    put_text_line(out, place_text(a, static_cast<uint32_t>(span.from)) + ": " + block_words(span), DIFF_TEXT, range);
    size_t rows = 0;
    uint64_t at = span.from;
    for (; at < span.to && rows < DIFF_BLOCK_ROWS; at += DATA_ROW, ++rows) {
        uint64_t end = std::min<uint64_t>(at + DATA_ROW, span.to);
        std::vector<DiffPiece> left = row_pieces(a, at, end, differing), right = row_pieces(b, at, end, differing);
        char mark = pieces_text(left) == pieces_text(right) ? ' ' : '|';
        put_row(out, mark, std::move(left), std::move(right), DIFF_TEXT, range);
    }
    if (at < span.to)
        put_text_line(out, "    ... " + count_noun((span.to - at + DATA_ROW - 1) / DATA_ROW, "more row"),
                      DIFF_TEXT, range);
    std::vector<const ViewFixup*> left = unmatched_fixups(a, b, span);
    std::vector<const ViewFixup*> right = unmatched_fixups(b, a, span);
    for (size_t k = 0; k < std::max(left.size(), right.size()); ++k)
        put_fixup_row(out, a, k < left.size() ? left[k] : nullptr, b, k < right.size() ? right[k] : nullptr, "",
                      DIFF_TEXT, range);
}

// The offsets that either side's records gave.
Stretches held_offsets(const SideSegment& a, const SideSegment& b) {
    std::vector<std::pair<uint64_t, uint64_t>> spans;
    for (const SideSegment* side : {&a, &b})
        for (const ViewRun& run : segment_of(*side).runs) spans.push_back({run.offset, run_end(run)});
    return make_stretches(spans);
}

// Each range's bytes and matching bytes; the last range takes all after it,
// where NEW may hold more than OLD.
void score_ranges(const Stretches& counted, const Stretches& differing, SegmentOut& out) {
    for (size_t k = out.first; k < out.first + out.count; ++k) {
        RangeScore& range = out.diff->ranges[k];
        uint64_t from = k == out.first ? 0 : range.offset;
        uint64_t to = k + 1 < out.first + out.count ? range.offset + range.size : UINT64_MAX;
        range.total += measure(counted, from, to);
        range.matched += range.total - std::min(range.total, measure(differing, from, to));
    }
}

// The fix-ups of one side whose fields start in [from, to), each once,
// and what the linker writes in the fields that start there.
std::vector<const ViewFixup*> fixups_from(const SideSegment& side, uint64_t from, uint64_t to,
                                          std::vector<const std::string*>& keys) {
    std::vector<const ViewFixup*> fixups;
    auto [first, last] = places_in(side, static_cast<uint32_t>(from), to);
    for (size_t k = first; k < last; ++k) {
        keys.push_back(&side.places[k].key);
        const ViewFixup* fixup = side.places[k].fixup;
        if (fixup->offset >= from && std::find(fixups.begin(), fixups.end(), fixup) == fixups.end())
            fixups.push_back(fixup);
    }
    return fixups;
}

// A page row's fix-up lines: each side's, side by side. Where the linker
// writes the same in the row's fields, they are equal rows however they
// are spelled (a pointer, or an offset and a base).
void page_fixup_rows(const SideSegment& a, const SideSegment& b, uint64_t from, uint64_t to, size_t range,
                     SegmentOut& out) {
    std::vector<const std::string*> left_keys, right_keys;
    std::vector<const ViewFixup*> left = fixups_from(a, from, to, left_keys), right = fixups_from(b, from, to, right_keys);
    bool same = left_keys.size() == right_keys.size();
    for (size_t k = 0; same && k < left_keys.size(); ++k) same = *left_keys[k] == *right_keys[k];
    for (size_t k = 0; k < std::max(left.size(), right.size()); ++k) {
        const ViewFixup* l = k < left.size() ? left[k] : nullptr;
        const ViewFixup* r = k < right.size() ? right[k] : nullptr;
        if (!same) {
            put_fixup_row(out, a, l, b, r, "  ", DIFF_PAGE, range);
            continue;
        }
        std::vector<DiffPiece> lp, rp;
        if (l != nullptr) lp = fixup_pieces(segment_of(a), *l, "  ").pieces;
        if (r != nullptr) rp = fixup_pieces(segment_of(b), *r, "  ").pieces;
        put_row(out, ' ', std::move(lp), std::move(rp), DIFF_PAGE, range);
    }
}

// The page's rows: every row of eight bytes that either side holds, range
// by range, each block's heading before the row its first byte is in.
void page_rows(const SideSegment& a, const SideSegment& b, const Stretches& held, const Stretches& differing,
               const std::vector<Span>& blocks, SegmentOut& out) {
    size_t next_block = 0;
    auto head_blocks = [&](uint64_t before, size_t range) {
        for (; next_block < blocks.size() && blocks[next_block].from < before; ++next_block)
            put_text_line(out, place_text(a, static_cast<uint32_t>(blocks[next_block].from)) + ": " +
                                   block_words(blocks[next_block]), DIFF_PAGE, range);
    };
    for (size_t k = out.first; k < out.first + out.count; ++k) {
        head_ranges_upto(out, k);
        const RangeScore& range = out.diff->ranges[k];
        // The last range goes on to the end of either side's data.
        uint64_t last = held.spans.empty() ? 0 : held.spans.back().second;
        uint64_t to = k + 1 < out.first + out.count ? range.offset + range.size : last;
        uint64_t at = range.offset;
        while (at < to) {
            uint64_t next = next_in(held, at);
            if (next >= to) break;
            at += (next - at) / DATA_ROW * DATA_ROW;
            uint64_t end = std::min<uint64_t>(at + DATA_ROW, to);
            head_blocks(end, k);
            // An equal row is one piece a side: most rows are, and the page holds them all.
            if (measure(differing, at, end) == 0)
                put_row(out, ' ', {{row_text(a, at, end), false}}, {{row_text(b, at, end), false}}, DIFF_PAGE, k);
            else put_row(out, '|', row_pieces(a, at, end, differing), row_pieces(b, at, end, differing), DIFF_PAGE, k);
            // Under the row, what its fix-up fields refer to, as vesko-list -d shows them.
            page_fixup_rows(a, b, at, end, k, out);
            at = end;
        }
        if (k + 1 == out.first + out.count) head_blocks(UINT64_MAX, k);
    }
}

} // namespace

size_t compare_data(const SideSegment& old_side, const SideSegment& new_side, SegmentOut& out) {
    std::vector<Span> found;
    byte_spans(old_side, new_side, found);
    fixup_spans(old_side, new_side, found);
    std::sort(found.begin(), found.end(), [](const Span& x, const Span& y) { return x.from < y.from; });
    std::vector<std::pair<uint64_t, uint64_t>> spans;
    for (const Span& span : found) spans.push_back({span.from, span.to});
    Stretches differing = make_stretches(spans);
    Stretches held = held_offsets(old_side, new_side);
    for (const auto& span : differing.spans) spans.push_back(span);
    for (const auto& span : held.spans) spans.push_back(span);
    score_ranges(make_stretches(spans), differing, out);
    std::vector<Span> blocks;
    for (const Span& span : found) add_span(blocks, span);
    for (const Span& block : blocks) print_block(old_side, new_side, block, differing, out);
    if (out.page) page_rows(old_side, new_side, held, differing, blocks, out);
    return blocks.size();
}
