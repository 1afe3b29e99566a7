// Two modules compared: the symbol-level changes first, then the contents
// of each pair of segments, in OLD's order of segments. Segments (and
// COMDAT blocks) are paired by name; of several with one name, the first
// with the first.
#include "tools/compare/compare.h"

#include <map>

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
size_t compare_contents(const ModuleView& a, const ModuleIndex& index_a, size_t i, const ModuleView& b,
                        const ModuleIndex& index_b, size_t j, std::string& out) {
    SideSegment old_side = side_segment(a, index_a, i), new_side = side_segment(b, index_b, j);
    size_t blocks = 0;
    std::string code;
    if (is_code_segment(a.segments[i], {}) && compare_code(old_side, new_side, code, blocks)) {
        out += code;
        return blocks;
    }
    return compare_data(old_side, new_side, out);
}

} // namespace

bool compare_modules(const ModuleView& old_given, const ModuleView& new_given,
                     const CompareOptions& options, std::string& out, DiffSummary& summary) {
    ModuleView old_resolved, new_resolved;
    const ModuleView& old_module = resolve_in_place(old_given, old_resolved) ? old_resolved : old_given;
    const ModuleView& new_module = resolve_in_place(new_given, new_resolved) ? new_resolved : new_given;
    std::vector<std::pair<size_t, size_t>> pairs = pair_segments(old_module, new_module);
    std::string text;
    compare_symbols(old_module, new_module, options, pairs, text, summary);
    ModuleIndex old_index = index_module(old_module), new_index = index_module(new_module);
    for (auto [i, j] : pairs) {
        size_t blocks = compare_contents(old_module, old_index, i, new_module, new_index, j, text);
        if (blocks > 0)
            summary.segments.push_back(old_module.segments[i].name + " (" + count_noun(blocks, "block") + ")");
    }
    out += text;
    return !summary.segments.empty() || !summary.changes.empty();
}

std::string summary_line(const DiffSummary& summary) {
    std::string line;
    if (!summary.segments.empty()) {
        line = count_verb(summary.segments.size(), "segment", "differ") + ":";
        for (size_t k = 0; k < summary.segments.size(); ++k)
            line += (k == 0 ? " " : ", ") + summary.segments[k];
    }
    for (const auto& [change, count] : summary.changes) {
        // `public moved` counts as `2 publics moved`.
        size_t blank = change.find(' ');
        std::string noun = change.substr(0, blank);
        line += (line.empty() ? "" : "; ") + count_noun(count, noun.c_str()) + change.substr(blank);
    }
    return line;
}
