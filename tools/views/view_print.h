// What the views share as they walk a segment: its places (fix-ups and
// labels) in offset order, its stretches, the lines of data, of stretches
// no record gave and of repeats, and the names of branch targets.
#pragma once

#include "tools/tools.h"

// A stretch that the views show as one: bytes of one run, or bytes that no
// record gave; stretches are cut where a label stands.
struct Stretch {
    uint32_t from;      // its first segment offset
    uint64_t to;        // the offset after it (2^32 at the end of a 4 GiB segment)
    const ViewRun* run; // the run that holds its bytes; nullptr: no record gave them
};
// The stretches from the segment's base to the end of its data.
std::vector<Stretch> segment_stretches(const ViewSegment& segment, const SegmentPlaces& places);
// "0012" in a 16-bit segment, "00000012" in a 32-bit one.
std::string offset_digits(const ViewSegment& segment, uint32_t offset);
// The heading of a module and of a segment in the disassembly.
void print_module_heading(const ModuleView& module, ViewSink& out);
std::string segment_heading(const ViewSegment& segment, const char* kind);
// The places' fix-up lines in [from, to), and whether there are any.
void print_fixups(const ModuleView& module, const SegmentPlaces& places, uint64_t from,
                  uint64_t to, ViewSink& out);
bool has_fixups(const SegmentPlaces& places, uint32_t from, uint64_t to);
// The places' fix-ups whose fields start in [from, to), by offset.
std::vector<const ViewFixup*> fixups_starting_in(const SegmentPlaces& places, uint32_t from, uint64_t to);
// The offset of the first of the places' fix-ups at or after `from`; UINT64_MAX when none.
uint64_t next_fixup_offset(const SegmentPlaces& places, uint32_t from);
// The label lines of the labels from `next` that stand at or before `upto`; `next` moves on.
void print_labels(const ModuleView& module, const SegmentPlaces& places, size_t& next,
                  uint64_t upto, ViewSink& out);
// The line of a stretch that no record gave, with its fix-ups.
void print_no_data(const ModuleView& module, const SegmentPlaces& places, const Stretch& stretch,
                   ViewSink& out);
// The data rows of a stretch of a run, 16 bytes a row, with their fix-ups.
void print_data_stretch(const ModuleView& module, const SegmentPlaces& places,
                        const Stretch& stretch, ViewSink& out);
// The iterated copy of the segment that holds `at`, or nullptr; the offset
// of the first one that starts after `at`, UINT64_MAX when none does.
const ViewRepeat* repeat_at(const ViewSegment& segment, uint32_t at);
uint64_t next_repeat(const ViewSegment& segment, uint32_t at);
// `    0308: ... 0x38 bytes repeat the 0x8 bytes before them`
void print_repeat_line(const ViewSegment& segment, uint32_t offset, uint32_t length,
                       uint32_t period, ViewSink& out);
// A whole segment as data rows, with its labels and fix-ups.
void print_data_rows(const ModuleView& module, size_t segment, ViewSink& out);
// The fix-up that names a branch's target in [from, to): a self-relative
// one, or for a far branch (`far`) an offset or pointer fix-up; or nullptr.
const ViewFixup* branch_fixup_in(const SegmentPlaces& places, uint32_t from, uint64_t to,
                                 bool far);
// ` <_GREET>`, ` <loop_top+0x3>`: the label at or before `target`; "" when none.
std::string target_label(const ModuleView& module, const SegmentPlaces& places, uint64_t target);

