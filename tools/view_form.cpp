// Reading the decoded form: a segment's bytes as one stretch, from the runs
// that its data records gave.
#include "tools/tools.h"

#include <algorithm>

void read_segment_bytes(const ViewSegment& segment, uint32_t from, uint64_t to, Bytes& out) {
    out.clear();
    to = std::min(to, data_end(segment));
    if (to <= from) return;
    out.assign(static_cast<size_t>(to - from), 0);
    for (const ViewRun& run : segment.runs) {
        uint64_t run_end = static_cast<uint64_t>(run.offset) + run.bytes.size();
        if (run_end <= from || run.offset >= to) continue;
        uint32_t first = std::max(run.offset, from);
        uint32_t last = static_cast<uint32_t>(std::min<uint64_t>(run_end, to));
        std::copy(run.bytes.begin() + (first - run.offset), run.bytes.begin() + (last - run.offset),
                  out.begin() + (first - from));
    }
}

uint64_t data_end(const ViewSegment& segment) {
    if (segment.runs.empty()) return segment.base;
    const ViewRun& last = segment.runs.back();
    return last.offset + uint64_t{last.bytes.size()};
}
