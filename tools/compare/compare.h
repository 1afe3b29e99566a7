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
//   compare_score.cpp    each range's match percentage, and the lines that
//                        show a pair of segments
//   compare_report.cpp   --report: a project's units scored as progress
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
// What a reference names, as the comparer's lines spell it: "segment",
// "group", "external", "frame", "location", "target".
const char* ref_word(ViewRef ref);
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
// `0018: self-relative offset _PUTS, frame group PGROUP` as pieces, each
// word that may differ on its own with its role (`kind`, `target`,
// `frame`, `repeats`; the address none), after `indent`.
struct FixupPieces {
    std::vector<DiffPiece> pieces;
    std::vector<std::string> roles;
    void add(const std::string& text, const char* role);
};
FixupPieces fixup_pieces(const ViewSegment& segment, const ViewFixup& fixup, const char* indent);
// Marks the words of two fix-up lines that differ; false when none does.
bool mark_fixup_pieces(FixupPieces& left, FixupPieces& right);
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

// ---- compare_score.cpp ---------------------------------------------------------
// Where the comparison of one pair of segments writes its lines, and the
// ranges of OLD's segment that it scores.
struct SegmentOut {
    ModuleDiff* diff;   // the lines and ranges of the whole module pair
    size_t first;       // OLD's segment's ranges: diff->ranges[first, first + count)
    size_t count;       //
    bool page;          // also make the lines only the page shows
    size_t headed = 0;  // of its ranges, those whose heading on the page is out
};
// The ranges of OLD's segment, appended to `diff.ranges`: one at each public
// (the first by name at its offset), and the stretch before the first
// public, or the whole segment when it has none.
void add_ranges(const SideSegment& old_side, bool code, ModuleDiff& diff);
// The range of `out` that holds `offset`; the first when it lies before them all.
size_t range_at(const SegmentOut& out, uint64_t offset);
// A line of its own (a heading, `... N more rows`).
void put_text_line(SegmentOut& out, const std::string& text, uint8_t shown, size_t range);
// A row of both sides; with `pieces`, the pieces that differ are marked
// (a changed row), else each side is one piece, all differing unless `mark` is ' '.
void put_row(SegmentOut& out, char mark, std::vector<DiffPiece> left, std::vector<DiffPiece> right,
             uint8_t shown, size_t range);
// A row of two fix-up lines (either may be nullptr: that side has none
// there): the same on both sides an equal row, else only its words that
// differ marked, and a line on one side only marked whole but its address.
void put_fixup_row(SegmentOut& out, const SideSegment& a, const ViewFixup* left, const SideSegment& b,
                   const ViewFixup* right, const char* indent, uint8_t shown, size_t range);
// The headings on the page of the ranges up to and with `range`, each once.
void head_ranges_upto(SegmentOut& out, size_t range);
// Marks the pieces of two sides that differ: pieces are compared by their
// place among the pieces that have a role (`roles`), the others never differ.
void mark_pieces(std::vector<DiffPiece>& left, const std::vector<std::string>& left_roles,
                 std::vector<DiffPiece>& right, const std::vector<std::string>& right_roles);

// ---- compare_data.cpp ---------------------------------------------------------
// The blocks of two segments compared offset by offset, each range scored
// by its bytes; returns how many blocks.
size_t compare_data(const SideSegment& old_side, const SideSegment& new_side, SegmentOut& out);

// ---- compare_code.cpp ---------------------------------------------------------
// The blocks of two code segments compared instruction by instruction, each
// range scored by its rows; false (and nothing written) when this build has
// no disassembler.
bool compare_code(const SideSegment& old_side, const SideSegment& new_side, SegmentOut& out,
                  size_t& blocks);
