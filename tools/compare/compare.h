// The comparer of two decoded modules, vesko-diff's core.
//
//   compare_module.cpp   the module: name, then the segments paired by name
//   compare_symbols.cpp  symbol-level changes: segment attributes, publics,
//                        externals, communals, start address, imports, exports
//   compare_places.cpp   one side of a segment: its fix-ups as the linker
//                        applies them (resolved in place where it can be
//                        done before linking), its publics, how a place is named
//   compare_data.cpp     data compared offset by offset; runs of differing
//                        bytes and fix-ups are blocks
//   compare_code.cpp     code compared instruction by instruction, aligned
//                        within each public's range
//   compare_records.cpp  --bytes: what a linker cannot see
//
// Every difference is printed where it is found: a heading that names its
// place (`PROG+0x0012 in _MAIN+0x3: ...`), then both sides next to each
// other, OLD on the left, NEW on the right, with sdiff's marks between them:
// `|` the two differ, `<` OLD only, `>` NEW only.
#pragma once

#include "tools/tools.h"

#include <string>
#include <vector>

// One field that a linker patches, as what it writes there. A pointer is
// two such fields, its offset and its base, so that a pointer fix-up and an
// offset fix-up beside a base fix-up compare equal.
struct FixPlace {
    uint32_t offset;        // segment offset of the field
    unsigned width;         // bytes of the field
    std::string key;        // what the linker writes, however the fix-up was encoded
    const ViewFixup* fixup; // the fix-up it comes from, for showing it
};

// One segment of one side, ready for comparing.
struct SideSegment {
    const ModuleView* module;                // the module it belongs to
    size_t index;                            // index into module->segments
    std::vector<FixPlace> places;            // its fix-up fields, by offset
    std::vector<const ViewSymbol*> publics;  // its publics, by offset, then name
};

// A difference block's size on the side-by-side page.
constexpr size_t DIFF_COLUMN = 44;     // OLD's column, before the mark
constexpr size_t DIFF_BLOCK_ROWS = 16; // rows a block shows before `... N more rows`

// ---- compare_places.cpp -------------------------------------------------------
// A module's fix-ups and publics by segment, gathered once for all its segments.
struct ModuleIndex {
    std::vector<std::vector<const ViewFixup*>> fixups;  // by segment index
    std::vector<std::vector<const ViewSymbol*>> publics; // by segment index
};
ModuleIndex index_module(const ModuleView& module);
// `out`: a copy of `module` with each self-relative fix-up whose target is
// the segment that holds its field written into the field, as the linker
// writes it: the same to a linker as a field the translator resolved
// itself. False (and `out` untouched) when the module has none.
bool resolve_in_place(const ModuleView& module, ModuleView& out);
SideSegment side_segment(const ModuleView& module, const ModuleIndex& index, size_t segment);
const ViewSegment& segment_of(const SideSegment& side);
// `PROG+0x0012 in _MAIN+0x3`: segment and offset, then the enclosing public.
std::string place_text(const SideSegment& side, uint32_t offset);
// `0x0012`, or `0x00000012` in a 32-bit segment.
std::string offset_hex(const ViewSegment& segment, uint32_t offset);
// `0012`, as the disassembly shows an address.
std::string address_digits(const ViewSegment& segment, uint32_t offset);
// `0018: self-relative offset _PUTS, frame group PGROUP`.
std::string fixup_text(const ViewSegment& segment, const ViewFixup& fixup);
// The fix-up fields of `side` that start in [from, to).
std::pair<size_t, size_t> places_in(const SideSegment& side, uint32_t from, uint64_t to);
// A line of both sides with the mark between them.
std::string side_line(const std::string& left, char mark, const std::string& right);
// `1 block`, `3 blocks`.
std::string count_noun(size_t count, const char* noun);
// `1 instruction differs`, `2 instructions differ`.
std::string count_verb(size_t count, const char* noun, const char* verb);

// ---- compare_symbols.cpp ------------------------------------------------------
// Adds one to a change's count in the summary.
void count_change(DiffSummary& summary, const std::string& change);
// The symbol-level lines of two modules; their segments are paired in `pairs`
// (OLD index, NEW index), in OLD's order.
void compare_symbols(const ModuleView& old_module, const ModuleView& new_module,
                     const CompareOptions& options,
                     const std::vector<std::pair<size_t, size_t>>& pairs, std::string& out,
                     DiffSummary& summary);

// ---- compare_data.cpp ---------------------------------------------------------
// The blocks of two segments compared offset by offset; returns how many.
size_t compare_data(const SideSegment& old_side, const SideSegment& new_side, std::string& out);

// ---- compare_code.cpp ---------------------------------------------------------
// The blocks of two code segments compared instruction by instruction;
// false (and nothing written) when this build has no disassembler.
bool compare_code(const SideSegment& old_side, const SideSegment& new_side, std::string& out,
                  size_t& blocks);
