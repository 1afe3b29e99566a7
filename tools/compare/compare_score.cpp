// How close each range of OLD is to NEW, as decompilation projects count
// it: the share of a range's rows that the alignment pairs as equal, where
// a changed, an inserted and a removed instruction each count as a row
// that does not match, and the share of a data range's bytes that match.
// Also the lines that show a pair of segments, kept as pieces.
#include "tools/compare/compare.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

void add_ranges(const SideSegment& old_side, bool code, ModuleDiff& diff) {
    const ViewSegment& segment = segment_of(old_side);
    uint64_t end = std::max<uint64_t>(segment.base + static_cast<uint64_t>(segment.length), data_end(segment));
    size_t first = diff.ranges.size();
    const ViewSymbol* owner = nullptr;
    for (const ViewSymbol* symbol : old_side.publics) {
        if (symbol->name.empty() || (owner != nullptr && owner->offset == symbol->offset)) continue;
        owner = symbol;
        diff.ranges.push_back({segment.name, symbol->name, code, symbol->offset, 0, 0, 0, true});
    }
    if (diff.ranges.size() == first || diff.ranges[first].offset > segment.base)
        diff.ranges.insert(diff.ranges.begin() + static_cast<long>(first),
                           {segment.name, "", code, segment.base, 0, 0, 0, true});
    for (size_t k = first; k < diff.ranges.size(); ++k) {
        uint64_t to = k + 1 < diff.ranges.size() ? diff.ranges[k + 1].offset
                                                 : std::max(end, diff.ranges[k].offset);
        diff.ranges[k].size = to - diff.ranges[k].offset;
    }
}

size_t range_at(const SegmentOut& out, uint64_t offset) {
    auto begin = out.diff->ranges.begin() + static_cast<long>(out.first);
    auto after = std::upper_bound(begin, begin + static_cast<long>(out.count), offset,
                                  [](uint64_t at, const RangeScore& range) { return at < range.offset; });
    return after == begin ? out.first : static_cast<size_t>(after - out.diff->ranges.begin()) - 1;
}

void put_text_line(SegmentOut& out, const std::string& text, uint8_t shown, size_t range) {
    if (!out.page) shown &= static_cast<uint8_t>(~(DIFF_PAGE | DIFF_HEAD));
    if (shown == 0) return;
    out.diff->lines.push_back({0, {{text, false}}, {}, shown, range});
}

void put_row(SegmentOut& out, char mark, std::vector<DiffPiece> left, std::vector<DiffPiece> right,
             uint8_t shown, size_t range) {
    if (!out.page) shown &= static_cast<uint8_t>(~DIFF_PAGE);
    if (shown == 0) return;
    out.diff->lines.push_back({mark, std::move(left), std::move(right), shown, range});
}

void put_fixup_row(SegmentOut& out, const SideSegment& a, const ViewFixup* left, const SideSegment& b,
                   const ViewFixup* right, const char* indent, uint8_t shown, size_t range) {
    FixupPieces l, r;
    if (left != nullptr) l = fixup_pieces(segment_of(a), *left, indent);
    if (right != nullptr) r = fixup_pieces(segment_of(b), *right, indent);
    char mark = left == nullptr ? '>' : right == nullptr ? '<' : mark_fixup_pieces(l, r) ? '|' : ' ';
    if (left == nullptr || right == nullptr)
        for (FixupPieces* side : {&l, &r})
            for (size_t k = 1; k < side->pieces.size(); ++k) side->pieces[k].differs = true;
    put_row(out, mark, std::move(l.pieces), std::move(r.pieces), shown, range);
}

void head_ranges_upto(SegmentOut& out, size_t range) {
    if (!out.page) return;
    for (; out.headed < out.count && out.first + out.headed <= range; ++out.headed) {
        size_t index = out.first + out.headed;
        put_text_line(out, range_name(out.diff->ranges[index]), DIFF_PAGE | DIFF_HEAD, index);
    }
}

void mark_pieces(std::vector<DiffPiece>& left, const std::vector<std::string>& left_roles,
                 std::vector<DiffPiece>& right, const std::vector<std::string>& right_roles) {
    auto mark = [](std::vector<DiffPiece>& side, const std::vector<std::string>& roles,
                   const std::vector<DiffPiece>& other, const std::vector<std::string>& other_roles) {
        std::map<std::string, const std::string*> by_role;
        for (size_t k = 0; k < other.size() && k < other_roles.size(); ++k)
            if (!other_roles[k].empty()) by_role[other_roles[k]] = &other[k].text;
        for (size_t k = 0; k < side.size() && k < roles.size(); ++k) {
            if (roles[k].empty()) continue;
            auto found = by_role.find(roles[k]);
            side[k].differs = found == by_role.end() || *found->second != side[k].text;
        }
    };
    mark(left, left_roles, right, right_roles);
    mark(right, right_roles, left, left_roles);
}

double score_percent(const RangeScore& range) {
    if (range.same) return 100.0;
    // Rows that all match in a range that still differs (its public is
    // missing on the other side) count that as one row more that does not.
    uint64_t total = range.matched >= range.total ? range.matched + 1 : range.total;
    return 100.0 * static_cast<double>(range.matched) / static_cast<double>(total);
}

std::string percent_text(double percent) {
    double tenths = std::floor(percent * 10.0 + 1e-9);
    if (percent < 100.0 && tenths >= 1000.0) tenths = 999.0;
    char text[16];
    std::snprintf(text, sizeof text, "%.1f%%", tenths / 10.0);
    return text;
}

std::string range_name(const RangeScore& range) { return range.name.empty() ? range.segment : range.name; }

bool range_listed(const RangeScore& range) { return !range.name.empty() || range.size > 0 || range.total > 0; }

std::string range_lines(const ModuleDiff& diff) {
    std::string text;
    for (const RangeScore& range : diff.ranges)
        if (range_listed(range))
            text += terminal_text(range_name(range)) + " " + std::to_string(range.size) + " " +
                    percent_text(score_percent(range)) + "\n";
    return text;
}
