// Two modules compared: the symbol-level changes first, then the contents
// of each pair of segments, in OLD's order of segments. Segments (and
// COMDAT blocks) are paired by name; of several with one name, the first
// with the first.
#include "tools/compare/compare.h"

#include <map>
#include <set>

namespace {

std::string segment_key(const ViewSegment& segment) {
    return (segment.placement.empty() ? "segment " : "comdat ") + segment.name;
}

std::vector<std::pair<size_t, size_t>> pair_segments(const ModuleView& a, const ModuleView& b) {
    std::map<std::string, std::vector<size_t>> waiting;
    for (size_t j = b.segments.size(); j-- > 0;) waiting[segment_key(b.segments[j])].push_back(j);
    std::vector<std::pair<size_t, size_t>> pairs;
    for (size_t i = 0; i < a.segments.size(); ++i) {
        auto found = waiting.find(segment_key(a.segments[i]));
        if (found == waiting.end() || found->second.empty()) continue;
        pairs.push_back({i, found->second.back()});
        found->second.pop_back();
    }
    return pairs;
}

// The blocks of one pair of segments: code as instructions where this build
// can decode them, anything else as data.
size_t compare_contents(const SideSegment& old_side, const SideSegment& new_side, SegmentOut& out) {
    size_t blocks = 0, lines = out.diff->lines.size();
    if (is_code_segment(segment_of(old_side), {}) && compare_code(old_side, new_side, out, blocks)) return blocks;
    out.diff->lines.resize(lines);
    out.headed = 0;
    for (size_t k = out.first; k < out.first + out.count; ++k) out.diff->ranges[k].matched = out.diff->ranges[k].total = 0;
    return compare_data(old_side, new_side, out);
}

// A range is the same when all of it matches and its public is on both
// sides; without it on NEW a linker could not find it there.
void settle_ranges(const SideSegment& new_side, SegmentOut& out) {
    std::set<std::string> names;
    for (const ViewSymbol* symbol : new_side.publics) names.insert(symbol->name);
    for (size_t k = out.first; k < out.first + out.count; ++k) {
        RangeScore& range = out.diff->ranges[k];
        range.same = range.matched == range.total && (range.name.empty() || names.count(range.name) > 0);
    }
}

// `PROG (3 blocks; _MAIN 87.5%)`: the segment with its ranges that differ.
std::string segment_entry(const ModuleDiff& diff, const SegmentOut& out, size_t blocks) {
    std::string ranges;
    for (size_t k = out.first; k < out.first + out.count; ++k) {
        const RangeScore& range = diff.ranges[k];
        if (range.same) continue;
        ranges += (ranges.empty() ? "" : ", ") + range_name(range) + " " + percent_text(score_percent(range));
    }
    if (blocks == 0 && ranges.empty()) return "";
    std::string blocks_text = blocks > 0 ? count_noun(blocks, "block") : "";
    return diff.ranges[out.first].segment + " (" + blocks_text + (blocks > 0 && !ranges.empty() ? "; " : "") +
           ranges + ")";
}

} // namespace

bool compare_modules(const ModuleView& old_given, const ModuleView& new_given,
                     const CompareOptions& options, ModuleDiff& out, DiffSummary& summary) {
    ModuleView old_resolved, new_resolved;
    const ModuleView& old_module = resolve_in_place(old_given, old_resolved) ? old_resolved : old_given;
    const ModuleView& new_module = resolve_in_place(new_given, new_resolved) ? new_resolved : new_given;
    std::vector<std::pair<size_t, size_t>> pairs = pair_segments(old_module, new_module);
    std::string text;
    compare_symbols(old_module, new_module, options, pairs, text, summary);
    for (size_t at = 0; at < text.size();) {
        size_t end = std::min(text.find('\n', at), text.size());
        out.lines.push_back({0, {{text.substr(at, end - at), false}}, {}, DIFF_TEXT | DIFF_PAGE, SIZE_MAX});
        at = end + 1;
    }
    ModuleIndex old_index = index_module(old_module), new_index = index_module(new_module);
    std::vector<size_t> paired(old_module.segments.size(), SIZE_MAX);
    for (auto [i, j] : pairs) paired[i] = j;
    for (size_t i = 0; i < old_module.segments.size(); ++i) {
        SideSegment old_side = side_segment(old_module, old_index, i);
        SegmentOut segment_out = {&out, out.ranges.size(), 0, options.page};
        add_ranges(old_side, is_code_segment(old_module.segments[i], {}), out);
        segment_out.count = out.ranges.size() - segment_out.first;
        if (paired[i] == SIZE_MAX) {
            // Nothing on NEW to match: every range of it scores 0.
            for (size_t k = segment_out.first; k < out.ranges.size(); ++k) {
                out.ranges[k].total = 1;
                out.ranges[k].same = false;
            }
            head_ranges_upto(segment_out, out.ranges.size() - 1);
            continue;
        }
        SideSegment new_side = side_segment(new_module, new_index, paired[i]);
        size_t blocks = compare_contents(old_side, new_side, segment_out);
        settle_ranges(new_side, segment_out);
        std::string entry = segment_entry(out, segment_out, blocks);
        if (!entry.empty()) summary.segments.push_back(entry);
    }
    return !summary.segments.empty() || !summary.changes.empty();
}

bool compare_modules(const ModuleView& old_module, const ModuleView& new_module,
                     const CompareOptions& options, std::string& out, DiffSummary& summary) {
    ModuleDiff diff;
    CompareOptions plain = options;
    plain.page = false;
    bool differ = compare_modules(old_module, new_module, plain, diff, summary);
    out += diff_text(diff, false);
    return differ;
}

std::string summary_line(const DiffSummary& summary) {
    std::string line;
    if (!summary.segments.empty()) {
        line = count_verb(summary.segments.size(), "segment", "differ") + ":";
        for (size_t k = 0; k < summary.segments.size(); ++k)
            line.append(k == 0 ? " " : ", ").append(summary.segments[k]);
    }
    for (const auto& [change, count] : summary.changes) {
        // `public moved` counts as `2 publics moved`.
        size_t blank = change.find(' ');
        std::string noun = change.substr(0, blank);
        // Appended piece by piece: GCC 12's link-time optimisation takes the
        // `const char* + std::string` of a conditional for a copy of unbounded
        // size (a false -Wstringop-overflow).
        line.append(line.empty() ? "" : "; ").append(count_noun(count, noun.c_str())).append(change.substr(blank));
    }
    return line;
}
