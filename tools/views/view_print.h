// What the views share as they walk a segment: its places (fix-ups and
// labels) in offset order, its stretches, the lines of data, of stretches
// no record gave and of repeats, and the names of branch targets.
#pragma once

#include "tools/tools.h"

// A segment's fix-ups and publics in offset order, for the views that walk it.
struct SegmentPlaces {
    size_t segment;                        // index into ModuleView::segments
    std::vector<const ViewFixup*> fixups;  // its fix-ups by offset, in read order at one offset
    std::vector<const ViewSymbol*> labels; // the publics in it by offset, in read order at one
};
SegmentPlaces segment_places(const ModuleView& module, size_t segment);
// A stretch that the views show as one: bytes of one run, or bytes that no
// record gave; stretches are cut where a label stands.
struct Stretch {
    uint32_t from;      // its first segment offset
    uint32_t to;        // the offset after it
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
void print_fixups(const ModuleView& module, const SegmentPlaces& places, uint32_t from,
                  uint32_t to, ViewSink& out);
bool has_fixups(const SegmentPlaces& places, uint32_t from, uint32_t to);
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
// Where the latest few bytes of each value stood, for finding bytes that
// repeat the bytes before them: a stretch of iterated data or a fill pattern.
constexpr size_t VIEW_REPEAT_CANDIDATES = 4;
struct RepeatStarts {
    uint32_t index[256][VIEW_REPEAT_CANDIDATES] = {}; // by byte value: where it stood, a ring
    size_t count[256] = {};                           // by byte value: how often noted
};
void note_start(RepeatStarts& starts, uint8_t value, uint32_t index);
// A repeat that stands for bytes from `at` on (indices into `bytes`): whole
// periods of the bytes before `at`, which begin at a noted place of the
// byte at `at`, no earlier than `from`, that reach no further than `end`;
// at least `periods` of them and `least` bytes, a period of at most
// `longest` bytes and, with `skip_row`, no divisor of 16. Its length, and its
// period in `period`; 0 when there is none.
struct RepeatRule {
    uint32_t periods; // whole periods at least
    uint32_t least;   // bytes at least
    uint32_t longest; // the longest period sought
    bool skip_row;    // periods that divide a row of 16 are left to `*` lines
};
uint32_t find_repeat(const RepeatStarts& starts, const RepeatRule& rule, const uint8_t* bytes,
                     uint32_t at, uint32_t from, uint64_t end, uint32_t& period);
// `    0308: ... 0x38 bytes repeat the 0x8 bytes before them`
void print_repeat_line(const ViewSegment& segment, uint32_t offset, uint32_t length,
                       uint32_t period, ViewSink& out);
// A whole segment as data rows, with its labels and fix-ups.
void print_data_rows(const ModuleView& module, size_t segment, ViewSink& out);
// The fix-up that names a branch's target in [from, to): a self-relative
// one, or for a far branch (`far`) an offset or pointer fix-up; or nullptr.
const ViewFixup* branch_fixup_in(const SegmentPlaces& places, uint32_t from, uint32_t to,
                                 bool far);
// ` <_GREET>`, ` <loop_top+0x3>`: the label at or before `target`; "" when none.
std::string target_label(const ModuleView& module, const SegmentPlaces& places, uint64_t target);

