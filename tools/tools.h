// The companion tools' own reading of the two formats: the O file that the
// compiler and assembler write, and the OMF module that the converter writes.
//
// This is a second, independent reading: nothing here comes from the
// converter's sources, so a fault in one reading shows up as a difference
// against the other instead of being shared by both.
//
//   vesko-list   O file, OMF module or library -> listing (o/o_listing.cpp,
//                omf/omf_listing.cpp and the record families of
//                omf/omf_records.h, omf/omf_library.cpp), symbols (-t) and
//                disassembly (-d)
//   vesko-oasm   O text form          -> O file  (o/o_assembler.cpp)
//   vesko-diff   two modules or libraries -> what differs to a linker
//                (compare/, map: compare/compare.h); an O file beside OMF is
//                first the module the converter writes for it
//                (converted_o.h)
//   vesko-lib    O files and OMF modules -> an OMF library, written from the
//                records these readers decode (lib/, map: lib/library.h)
//   vesko-objdump, vesko-nm   OMF modules and libraries -> GNU objdump's and
//                nm's text (views/objdump_view.cpp, views/nm_view.cpp), for
//                the tools that parse it; command lines read as GNU getopt
//                reads them (gnu_options.cpp), files as binutils_file.cpp reads them
//
// One folder a concern, the programs' mains at the top:
//   o/       the O format: item tags, listing, assembler, its decoded form
//   omf/     the OMF record families and libraries (map: omf/omf_records.h)
//   views/   what is printed from the decoded form: symbols, disassembly,
//            relocations (map of their shared walk: views/view_print.h);
//            x86 instructions as GNU objdump spells them (views/gnu_text.h)
//   compare/ two decoded modules side by side: symbols, data, instructions
//            (map: compare/compare.h)
//   lib/     the library writer, the readers' mirror (map: lib/library.h)
//   text_util.cpp, view_form.cpp, file_io.cpp, file_kind.cpp   spelling
//            bytes and names; reading a segment's runs; whole-file reads and
//            the help words; telling files that are no object file
//   file_write.cpp  every file a program writes for the user: whole or not
//            at all, never over an input (contract in file_io.h)
//
// The O listing is itself in the O text form: assembling the listing of any
// file, damaged or not, gives back the file's bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "common/file_kind.h"

using Bytes = std::vector<uint8_t>;

// ---- file_io.cpp: a file read as far as the walk over it has come -------------
// The lister and the comparer walk a file module by module, record by
// record. The window holds the bytes the walk needs now and reads on as it
// goes, so that a file of any size takes the memory of the module at hand,
// not of the file. A walk may go back (to a library's first page, to a
// module read again alone): the window then reads from there again.
struct FileWindow {
    std::FILE* stream = nullptr; // the open file; nullptr when `bytes` holds all of it
    size_t length = 0;           // the file's size in bytes
    size_t base = 0;             // file offset of bytes[0]
    Bytes bytes = {};            // the file's bytes from `base` on, as far as read
    size_t keep = 0;             // bytes before this offset may be dropped when more are read
    bool failed = false;         // a read came back short: the bytes it missed read as 0

    size_t size() const { return length; }
    // The byte at file offset `at`, which must lie within the file.
    uint8_t operator[](size_t at) {
        if (at >= base && at - base < bytes.size()) return bytes[at - base];
        return slow_byte(at);
    }
    uint8_t slow_byte(size_t at);
};
constexpr size_t WINDOW_READ = 64u << 10; // bytes read from the file at a time
// A window over bytes already in memory: all of them, nothing to read.
FileWindow window_over(const Bytes& file);
// The file's bytes [at, at + count), which must lie within it; the pointer
// holds until the next call on the window.
const uint8_t* window_bytes(FileWindow& file, size_t at, size_t count);
// The walk needs no byte before `at` again (unless it goes back for it).
void window_release(FileWindow& file, size_t at);
// The offset of the first byte `value` at or after `from`, or the file's
// size when there is none; what it passes over is released.
size_t window_find(FileWindow& file, size_t from, uint8_t value);

struct ViewSink; // where listings and views write (views/view_sink.cpp, below)

// ---- o/o_items.cpp: item tags of the O file ----------------------------------
enum : uint8_t {
    IT_END = 0x00,              // end of the O module
    IT_NAME = 0x01,             // string name, label: binds a public or external name
    IT_RESERVE = 0x02,          // label, word size: uninitialised storage
    IT_DEFINE = 0x03,           // label, word displacement: defines the label here
    IT_SEG_DATA = 0x04,         // selects DATA
    IT_SEG_PROG = 0x05,         // selects PROG
    IT_FIX_OFFSET = 0x06,       // label: 16-bit offset
    IT_FIX_RELATIVE = 0x07,     // label: 16-bit self-relative displacement
    IT_SKIP_BLOCK = 0x0B,       // 0x0B..0x0D: string, word, count byte, count bytes
    IT_SKIP_BLOCK_LAST = 0x0D,  //
    IT_SKIP_STRING = 0x0E,      // 0x0E..0x0F: string
    IT_SKIP_STRING_LAST = 0x0F, //
    IT_SKIP_WORD = 0x10,        // word
    IT_SKIP_STRING_WORD = 0x12, // string, word
    IT_SEG_ESEG = 0x13,         // selects ESEG
    IT_LARGE_MODEL = 0x14,      // the whole output becomes a large-model module
    IT_FIX_POINTER = 0x15,      // label: 32-bit far address
    IT_FIX_BASE = 0x16,         // label: segment base
    IT_FIX_INDIRECT = 0x17,     // label: DATA offset of a far pointer cell
    IT_BYTES_BASE = 0x80,       // 0x81..0xFF carry (tag - 0x80) content bytes
};

constexpr uint8_t END_MARK = 0x1A;        // after an IT_END: the rest of the file is ignored
constexpr uint16_t LABEL_LIMIT = 2000;    // label numbers run from 0 to 1999
constexpr size_t MAX_BYTES_ITEM = 127;    // content bytes in one IT_BYTES item
constexpr size_t MAX_SKIP_BLOCK = 255;    // bytes behind an IT_SKIP_BLOCK count byte

// The fix-up items share one text form, "fix KIND label"; this names them.
struct FixKind {
    uint8_t tag;      // the item tag
    const char* word; // the word after "fix"
};
extern const FixKind FIX_KINDS[5];

// The word after "fix" for a fix-up tag, or nullptr for any other tag.
const char* fix_kind_word(uint8_t tag);

// ---- text_util.cpp: how both listings spell bytes and names ----------------
// A name between double quotes; '"', '\' and every byte outside 0x20..0x7E
// are escaped (\" \\ \xHH), so the text reads back to the same bytes.
// Under show_utf8_names(true) a valid UTF-8 character stays as it is,
// unless it steers a terminal (C1 controls, U+2028, U+2029, the marks that
// reorder text): vesko-oasm reads it back to the same bytes.
std::string quote_text(const uint8_t* bytes, size_t count);
void show_utf8_names(bool on);
// The bytes of the character at `bytes` that may stand in a name as it is
// by the rule above ('"' and '\\' included), 0 when it is to be escaped.
size_t shown_character(const uint8_t* bytes, size_t count);
// The console takes UTF-8: the locale's character set is UTF-8 (on
// Windows, the process's code page).
bool console_takes_utf8();
std::string hex_byte(uint8_t value);   // "B8"
std::string hex_word(uint16_t value);  // "0x0124"
std::string hex_bytes(const uint8_t* bytes, size_t count); // "B8 00 00"
std::string hex_offset(size_t value);  // "0x000124": a file offset
std::string hex_number(uint64_t value, size_t digits); // "0x0124" for (0x124, 4): at least `digits` digits

// ---- o/o_listing.cpp: O file -> O text form ----------------------------------
// Writes the listing of an O file to `out` as its items are read; returns
// true when the file is sound, false when something in it was reported as
// damaged. The second form appends the whole listing to a string.
bool list_o_file(FileWindow& file, ViewSink& out);
bool list_o_file(const Bytes& file, std::string& out);

// ---- the decoded form that the views print -------------------------------
// Every view (listing aside) and the comparer read a module in this form,
// never in printed text. What a linker cannot tell apart is equal here by
// construction: record boundaries, index order, THREAD or explicit fix-ups,
// checksums and comments leave no trace in it.

// Bytes that data records gave a segment, one after the other.
struct ViewRun {
    uint32_t offset; // segment offset of bytes[0]
    Bytes bytes;     // the bytes as the records gave them (LIDATA expanded)
};

// A stretch whose bytes repeat the `period` bytes just before it, as the
// later copies of an iterated block do: what the file does not spell out
// byte by byte, which the views show as one line.
struct ViewRepeat {
    uint32_t offset; // segment offset of its first byte
    uint32_t length; // its bytes
    uint32_t period; // the bytes of one copy
};
// Later copies of fewer bytes are kept as plain bytes: their lines cost
// little more than the one line that would stand for them.
constexpr uint32_t VIEW_REPEAT_LEAST = 32;

// One segment of a module: its contents put together from all its data
// records, so that an instruction that crosses a record boundary reads whole.
struct ViewSegment {
    std::string name;       // segment name, as it stands in the file
    std::string class_name; // class name; "" when the format has none
    bool use32;             // a 32-bit segment: its code decodes as 32-bit
    uint64_t length;        // its declared length: up to 4 GiB, a big 32-bit segment's
    uint32_t base;          // where the view's offsets start: an O module's share starts
                            // where the earlier O modules' shares end; 0 in OMF
    std::vector<ViewRun> runs; // what data records gave, by offset; runs neither overlap
                               // nor touch, and bytes between them no record gave; a
                               // record that reaches past `length` is kept whole
    // A COMDAT's own block, named by its symbol: where the linker puts it
    // (`far code`, `segment _TEXT`, ...), and whether that makes it code.
    // Empty for a segment.
    std::string placement = "";
    bool code_placement = false;
    std::string selection = ""; // how the linker picks one of several COMDATs of the name:
                                // `no match`, `pick any`, `same size`, `exact match`
    // The SEGDEF's attributes, as a linker combines the segment.
    std::string overlay = "";  // overlay name; "" for none
    unsigned align = 0;        // SEGDEF alignment field, 0..7 (see align_name); a COMDAT's
                               // align byte, 0 (its segment's) where no SEGDEF gives it
    unsigned combine = 0;      // SEGDEF combination field, 0..7 (see combine_name)
    std::string group = "";    // the group whose GRPDEF lists it; "" for none
    std::vector<ViewRepeat> repeats = {}; // iterated blocks' later copies, by offset; each
                                          // within a run, and no two overlap
};

// The segment's bytes in [from, to) into `out`, zero where no record gave
// any; `to` beyond the last run is cut to it.
void read_segment_bytes(const ViewSegment& segment, uint32_t from, uint64_t to, Bytes& out);
// The segment offset after the last byte a data record gave; `base` when none did.
uint64_t data_end(const ViewSegment& segment);
// SEGDEF's alignment and combination fields by name: "paragraph", "public".
const char* align_name(unsigned align);
const char* combine_name(unsigned combine);

// What a fix-up's target or frame datum names.
enum class ViewRef { SEGMENT, GROUP, EXTERNAL, FRAME, LOCATION, TARGET, UNKNOWN };

// A fix-up at its place in a segment, as what it will become.
struct ViewFixup {
    size_t segment;     // index into ModuleView::segments
    uint32_t offset;    // segment offset of the patched field
    std::string kind;   // "offset", "base", "pointer", "offset32", ...
    bool self_relative; // the field is relative to the end of the field
    std::string target; // target name plus displacement: `_PUTS`, `DATA+0x000E`, `ext-0x4`
    std::string frame;  // the frame: `group DGROUP`, `target`, ...
    uint64_t repeats = 1; // the places it lands on, when the view shows it at the first only
    // The same, resolved for comparing: what the linker will put in the field.
    ViewRef target_ref = ViewRef::UNKNOWN; // what the target datum names
    std::string target_name = "";  // that segment's, group's or external's name; a frame number
    int64_t displacement = 0;      // added to the target: the fix-up's displacement plus what
                                   // the field held, signed at the field's width
    unsigned width = 0;            // the bytes of the field the linker writes
    ViewRef frame_ref = ViewRef::UNKNOWN; // what the frame datum names
    std::string frame_name = "";   // that segment's, group's or external's name; a frame number
};

// One line of the symbol view.
struct ViewSymbol {
    char kind;         // the kind letter (see views/symbol_view.cpp)
    std::string name;  // the name as it stands in the file
    std::string where; // `PROG:0x0011`, `near 0x0004`, `far 2*0x0010`, ""
    // A public's place, for labels and for comparing.
    size_t segment = SIZE_MAX; // index into ModuleView::segments; SIZE_MAX: not in one
    uint32_t offset = 0;       // its segment offset
};

// A start address as a linker takes it, resolved for comparing.
struct ViewStart {
    ViewRef target_ref = ViewRef::UNKNOWN; // what the target names; FRAME for a physical address
    std::string target_name = "";          // that segment's, group's or external's name; a frame number
    int64_t displacement = 0;              // the offset from the target
    ViewRef frame_ref = ViewRef::UNKNOWN;  // what the frame names
    std::string frame_name = "";           // that segment's, group's or external's name; a frame number
};

// A module as every view sees it: an OMF module, a library member, an O module.
struct ModuleView {
    std::string name;                  // module name
    std::vector<ViewSegment> segments; // in the order they were declared, then the COMDATs
    std::vector<ViewFixup> fixups;     // in the order they were read
    std::vector<ViewSymbol> symbols;   // in the order they were read
    bool has_start = false;            // MODEND names a start address
    ViewStart start = {};              // that start address
    // False when the module holds more than the views keep of it: expanded
    // LIDATA or segment bytes past their budgets, fix-up places past theirs.
    // What is left out is then in no view, and no comparison can vouch for it.
    bool complete = true;
};

// Where a module of a file starts, for reading it again alone.
struct ModulePlace {
    bool omf = false; // an OMF module or library member; false for an O module
    size_t at = 0;    // file offset of its first byte
    size_t end = 0;   // where its records must end: the file's end, or a library's dictionary
    // An O module's view counts on the O modules before it:
    int number = 1;                   // its number in the file
    uint32_t counters[3] = {0, 0, 0}; // PROG, DATA and ESEG location counters at its start
    size_t current = 3;               // the segment selected at its start; 3 for none
};
// What a walk over a file does with each module's view, as soon as the
// module's records are read; the view is dropped after it.
using ModuleVisit = std::function<void(ModuleView& view, const ModulePlace& place)>;

// ---- omf/omf_listing.cpp: OMF module -> record listing -------------------------
// Writes the listing of an OMF file to `out` as its records are read, and
// hands each module's view to `visit` (when given); returns true when every
// record is sound and every index names something. The forms on bytes in
// memory append the whole listing to a string and keep the views.
bool list_omf_file(FileWindow& file, ViewSink& out, const ModuleVisit* visit);
bool list_omf_file(const Bytes& file, std::string& out);
bool list_omf_file(const Bytes& file, std::string& out, std::vector<ModuleView>& views);

// ---- omf/omf_library.cpp: OMF library -> listing of header, members, dictionary
// A library opens with its header record (0xF0) whose length makes a record
// of a whole page (a power of two from 16), and its first member follows at
// that page.
bool is_omf_library(FileWindow& file);
bool is_omf_library(const Bytes& file);
bool list_omf_library(FileWindow& file, ViewSink& out, const ModuleVisit* visit);

// An OMF module opens with THEADR, a tag that no O file can start with.
constexpr uint8_t OMF_THEADR = 0x80;

// Lists any kind of file, told apart by its first record, writing the
// listing as the file is read, and hands each module's view to `visit`
// (when given): an OMF module's as its records are listed, an O file's
// after its listing. The forms on bytes in memory append the whole listing
// to a string and keep the views.
bool list_file(FileWindow& file, ViewSink& out, const ModuleVisit* visit = nullptr);
// Told apart as list_file tells them: an OMF module (THEADR, or a whole
// LHEADR record), and an O file, which is neither that nor a library.
bool is_omf_file(FileWindow& file);
bool is_o_file(FileWindow& file);
// Each module's view alone, without the listing.
void view_file(FileWindow& file, const ModuleVisit& visit);
// The view of the module that starts at `place`, read again alone: the
// same as the walk over the file gave, for a file whose listing is sound.
ModuleView view_module_at(FileWindow& file, const ModulePlace& place);
bool list_file(const Bytes& file, std::string& out);
bool list_file(const Bytes& file, std::string& out, std::vector<ModuleView>& views);
// The lines of a listing that report damage (`error: ...`, a checksum that
// is `bad, should be ...`), as they stand, for the programs whose views
// take the listing's place.
std::vector<std::string> damage_lines(const std::string& listing);
bool is_damage_line(const std::string& line);
// The same damage as sentences for standard error, each with the place it
// lies at named once: the record's or item's file offset, and for a record
// its type (`0x0000AE (LEDATA)`); "" where it lies past the last record.
struct DamageLine {
    std::string place; // `0x0000AE (LEDATA)`, `0x000077`, or ""
    std::string text;  // what is wrong, without the listing's "error: "
};
std::vector<DamageLine> damage_report(const std::string& listing);
// A line that names the place of the damage lines after it: a record's
// heading, an O item with its offset, an O module's heading.
bool is_place_line(const std::string& line);

// ---- file_kind.cpp: files that are no object file --------------------------
// What the file is, from its first bytes (the one recognition that every
// program shares: common/file_kind.h), when they show that it is no O
// file, OMF module or library: "an ELF executable, neither an O file nor an
// OMF module or library". "" when it may be one of them.
std::string foreign_file_kind(const uint8_t* head, size_t count);
// The same from the first FILE_KIND_HEAD bytes of a file being read.
std::string foreign_file_kind(FileWindow& file);

// ---- o/o_view.cpp: O file -> the decoded form of each O module ---------------
// PROG, DATA and ESEG of each O module with their fix-up items and names,
// one O module at a time.
void view_o_file(FileWindow& file, const ModuleVisit& visit);
// The O module at `place` alone.
ModuleView view_o_module(FileWindow& file, const ModulePlace& place);

// ---- views/view_sink.cpp: where the views write ------------------------------
// The views' text, passed on to `stream` whenever more than VIEW_SINK_FLUSH
// bytes wait, so that a long view never lies whole in memory; without a
// stream the text is kept whole (for tests and comparing).
struct ViewSink {
    std::FILE* stream = nullptr; // where the text goes; nullptr: kept in `text`
    std::string text = "";       // written and not yet passed on
    bool colour = false;         // the disassembly's mnemonics, fix-up lines and labels coloured
    // A listing's sink for the programs whose views take its place: only its
    // damage lines (see damage_lines) pass, the first `damage_kept` of them.
    bool damage_only = false;
    size_t damage_kept = SIZE_MAX;
    size_t damage_seen = 0;      // damage lines met so far
    std::string line = "";       // damage_only: the start of a line not ended yet
    bool discard = false;        // nothing passes: a walk made for its views alone
    bool damage_places = false;  // damage_only: each damage line comes behind the latest
                                 // line that names its place (is_place_line), once
    std::string place = "";      // damage_places: that line, not passed on yet
};
constexpr size_t VIEW_SINK_FLUSH = 64u << 10;
ViewSink& operator+=(ViewSink& sink, const std::string& more);
// Passes on what waits in `text`, when the sink has a stream.
void flush_sink(ViewSink& sink);

// Which segments the views show, and which more of them are code.
struct ViewChoice {
    std::vector<std::string> code;     // --code SEG: segments and COMDATs also taken as code
    std::vector<std::string> segments; // -j SEG: only these are shown; empty: all
};
// The segment is one that -j names, or -j names none; names match in any case.
bool segment_chosen(const ViewSegment& segment, const ViewChoice& choice);

// ---- views/symbol_view.cpp: -t ----------------------------------------------------
// One line a symbol, sorted by name, then kind letter, then place.
void print_symbols(const ModuleView& module, ViewSink& out);

// ---- views/relocation_view.cpp: -r ------------------------------------------------
// One line a fix-up, the chosen segments in order and each one's fix-ups by
// offset: `PROG+0x0018 self-relative offset _PUTS, frame group PGROUP`.
void print_relocations(const ModuleView& module, const ViewChoice& choice, ViewSink& out);

// ---- views/disassembly.cpp: -d ------------------------------------------------------
// False when this build leaves the disassembler out.
bool disassembler_present();
// Lets go of the calling thread's disassembler handles, as a worker of
// --report ends; they are opened again when next needed.
void release_decoders();
// A segment is code when its class ends in CODE or is PROG, or its name is
// PROG or _TEXT or ends in _TEXT, _PROG or CODE; a COMDAT when its placement
// is code; `forced` names more segments and COMDATs to take as code.
bool is_code_segment(const ViewSegment& segment, const std::vector<std::string>& forced);
// One decoded instruction or data item, as the disassembly and the comparer show it.
struct ViewInstruction {
    uint32_t address;  // segment offset of its first byte
    Bytes bytes;       // its bytes as the segment holds them
    std::string text;  // mnemonic and operands, a branch's target named: `lcall _PRINTF`,
                       // `call 0x11 <_GREET>`
};
// A segment's fix-ups and publics in offset order, for the views and the
// comparer that walk it (made in views/view_print.cpp).
struct SegmentPlaces {
    size_t segment;                        // index into ModuleView::segments
    std::vector<const ViewFixup*> fixups;  // its fix-ups by offset, in read order at one offset
    std::vector<const ViewSymbol*> labels; // the publics in it by offset, in read order at one
    std::vector<uint32_t> starts = {};     // code: where decoding starts afresh, ascending
                                           // (see plan_code); empty for data
    std::vector<uint32_t> patches = {};    // code: offsets of the fields that patch opcode
                                           // bytes (see plan_code), ascending; empty for data
};
SegmentPlaces segment_places(const ModuleView& module, size_t segment);
// Code holds data where a compiler puts it (a switch's jump table, text),
// and what is decoded must not depend on what a fix-up's field holds before
// linking. So no instruction starts inside a field, and a field is part of
// an instruction only where it lies within that instruction's displacement
// or immediate bytes; where decoding would start at a field, the field is
// one data item (`dw _TEXT+0x15`), and decoding goes on after it.
//
// The one exception is a field that patches opcode bytes, as a floating-
// point emulator's fix-ups do (`FIDRQQ` added to `9B DD` makes `CD 35`): a
// fix-up of an external (offset, lobyte or hibyte, not self-relative) on
// FWAIT, an ESC opcode, a segment override before one or NOP before FWAIT,
// whose field starts at an instruction that decoding reaches from a place
// it starts at, or lies within its bytes before its displacement and
// immediate. Such a field is in `patches`: the instructions that its bytes
// decode to hold it, they may start inside it, and it is never a data item.
//
// Decoding starts from places of three strengths. Strongest: the start of
// each stretch of the segment's bytes (segment, COMDAT and run starts,
// publics), the places in the segment that fix-ups target, the ends of
// self-relative fields (a branch ends there) and of iterated copies; all of
// them are taken, and no instruction reaches across one. Then the targets of
// direct near branches in code decoded from those or from other targets.
// Weakest: code after an unconditional transfer or a byte that opens no
// instruction, and the targets of branches in it. A place is taken only
// where no instruction decoded from a stronger or earlier place covers it,
// so a branch decoded from text never splits the code after the text;
// `starts` gets the places taken.
void plan_code(const ModuleView& module, SegmentPlaces& places);
// The instructions and data items of the planned segment that start in
// [from, to), decoded as the segment's width says from `from`, zero where no
// record gave bytes; a byte that opens no instruction is `db 0x..`. False
// when this build leaves the disassembler out.
bool decode_instructions(const ModuleView& module, const SegmentPlaces& places, uint32_t from,
                         uint64_t to, std::vector<ViewInstruction>& out);
// The chosen segments: code as instructions with each fix-up at its
// instruction, the others as hex and ASCII rows with their fix-ups, a label
// line at each public; every byte a data record spells out is shown, and
// only the later copies of an iterated block (one line each) and stretches
// no record gave (one line each) are not.
void print_disassembly(const ModuleView& module, const ViewChoice& choice, ViewSink& out);

// ---- views/fixup_operands.cpp: what an instruction's operands refer to ------
// The instruction's text with each operand that spells a fix-up field's
// number (an immediate, a memory operand's displacement) naming what the
// linker writes there: `mov ax, DATA+0xE`, `inc word ptr [UDATA]`,
// `mov ax, seg far_ESEG`, `mov al, low _TAB`. `fixups` are those whose
// fields lie in the instruction, by offset; a branch's distance and a far
// address are left to the branch's text, which names them already.
std::string named_operands(const ViewInstruction& insn, const std::vector<const ViewFixup*>& fixups);
// The same for an instruction's parts: its offset, its `size` bytes and its text.
std::string named_operands(uint32_t address, const uint8_t* bytes, size_t size, const std::string& text,
                           const std::vector<const ViewFixup*>& fixups);

// ---- views/objdump_view.cpp: vesko-objdump, a module as GNU objdump prints it --
// The format's name as the OMF fork of GNU binutils calls it.
constexpr const char* OBJDUMP_FORMAT = "i386omf";
struct ObjdumpOptions {
    bool headers = false;          // -h: the section headers
    bool symbols = false;          // -t: the symbol table
    bool relocations = false;      // -r: under -d at their instructions, else as tables
    bool disassemble = false;      // -d: the code segments and COMDATs
    bool disassemble_all = false;  // -D: every segment with data as code
    bool has_symbol = false;       // --disassemble=SYM: only SYM's stretch, up to the next label
    std::string symbol = "";       //   that SYM
    bool zeroes = false;           // -z: runs of zero bytes decoded, not `...`
    bool raw_bytes = true;         // cleared by --no-show-raw-insn
    bool objects = true;           // cleared by --no-objects: data items in code left out
    bool intel = false;            // -M intel: Intel syntax, else AT&T
    std::vector<std::string> sections = {}; // -j SEG: only these; empty: all
    uint64_t start = 0;            // --start-address
    uint64_t stop = UINT64_MAX;    // --stop-address
};
// `\nNAME:     file format i386omf\n`: what each module (archive member) opens with.
void print_objdump_file_heading(const std::string& name, ViewSink& out);
// The module's heading and what the options ask for, as GNU objdump prints
// them: `Disassembly of section SEG:`, `%08x <NAME>:` labels, `%*x:` lines
// of raw bytes (7 a line) and GNU's instruction text, relocation lines
// `\t\t\t%x: TYPE\tSYMBOL+0xN` under their instruction (OFF16, OFFPC16, SEG,
// FAR16, OFF32, OFFPC32 ...; WRTSEG for a frame that is not the target's).
void print_objdump_module(const ModuleView& module, const std::string& name, const ObjdumpOptions& options,
                          ViewSink& out);

// ---- views/nm_view.cpp: vesko-nm, a module's symbols as GNU nm prints them --------
struct NmOptions {
    bool external_only = false;  // -g: global symbols only
    bool undefined_only = false; // -u: the undefined only
    bool defined_only = false;   // --defined-only
    bool numeric = false;        // -n: by value, the undefined first
    bool unsorted = false;       // -p: in the order the module holds them
};
// A common's size from its place in the symbol view: `near 0x0004`, `far 2*0x0010`.
uint64_t common_size(const std::string& where);
// One line a symbol, `%08x T name`, `         U name`, each behind `prefix`
// (-A's `FILE:`), sorted by name unless the options say otherwise. False
// when the module holds no symbol at all, which nm tells as `no symbols`.
bool print_nm_module(const ModuleView& module, const NmOptions& options, const std::string& prefix,
                     ViewSink& out);

// ---- gnu_options.cpp: a command line read as GNU getopt_long reads it -----------
// Clustered short options (`-drz`), `-jSEG` and `-j SEG`, long options
// `--opt=value` and `--opt value`, any unambiguous prefix of a long name,
// `--` before names only.
enum class GnuArgument { NONE, REQUIRED, OPTIONAL }; // OPTIONAL: only as `--opt=value`
struct GnuOption {
    char letter;           // its short form; 0 for none
    const char* name;      // its long form without `--`; nullptr for none
    GnuArgument argument;  // whether it takes a value
    int id;                // what the program knows it by
};
struct GnuWord {
    int id;            // the option's id; 0 for a file name
    std::string value; // its value, or the file name
    bool has_value;    // a value was given
};
// The words in order; false, with getopt's words for what is wrong on
// standard error behind `program: `, for an option not taken or a value missing.
bool read_gnu_options(int argc, char** argv, const std::vector<GnuOption>& options, const char* program,
                      std::vector<GnuWord>& out);

// ---- binutils_file.cpp: the files that vesko-objdump and vesko-nm read ----------
// One file as the stand-ins for GNU binutils read it, told apart by its
// bytes, never its name: an OMF module or library; an O file, or no object
// file, is refused. `opened` hears whether it is a library before `visit`
// gets its modules' views. Damage goes to standard error, a few lines
// behind `program: FILE: damaged`, and the views are still printed. The
// exit status: 0 sound, 1 damaged, unreadable or no OMF file.
int read_binutils_file(const char* program, const char* name, const std::function<void(bool library)>& opened,
                       const ModuleVisit& visit);

// ---- views/view_print.cpp: what the views and the comparer share -----------
// (What only the views share is mapped in views/view_print.h.)
// A fix-up as the views name it: `self-relative offset _PUTS, frame group PGROUP`.
std::string fixup_text(const ViewFixup& fixup);

// ---- compare/: two decoded modules -> what differs to a linker ---------------
struct CompareOptions {
    bool ignore_name;   // the module name is left out of the comparison
    bool page = false;  // also make the lines that only the side-by-side page shows
};
// A piece of one side of a row; a differing piece is what colour and the
// page highlight: the operand or byte that the other side holds otherwise.
struct DiffPiece {
    std::string text; // as the plain output shows it
    bool differs;     // the other side holds something else here
};
enum : uint8_t {
    DIFF_TEXT = 1, // the line is in the plain and coloured output
    DIFF_PAGE = 2, // the line is on the side-by-side page
    DIFF_HEAD = 4, // with DIFF_PAGE: the page's heading of the range `range`
};
// One line of the comparison, kept as pieces so that every way of showing
// it (plain, coloured, the page) prints the same from one decoded form.
struct DiffLine {
    char mark;                    // 0: a line of its own (a change, a block's heading, and, shown
                                  // on the page only with DIFF_HEAD, the heading of the range
                                  // `range`); else
                                  // sdiff's mark between OLD and NEW, ' ' when equal
    std::vector<DiffPiece> left;  // the line of its own, or OLD's side
    std::vector<DiffPiece> right; // NEW's side
    uint8_t shown;                // DIFF_TEXT, DIFF_PAGE or both; DIFF_HEAD
    size_t range;                 // the range it shows (index into ModuleDiff::ranges); SIZE_MAX: none
};
// How much of one range of OLD matches NEW: a public's stretch up to the
// next public (or a COMDAT's block), code by instructions, data by bytes.
struct RangeScore {
    std::string segment;  // its segment or COMDAT
    std::string name;     // its public; "" for the stretch before the first public
    bool code;            // compared instruction by instruction (rows), else byte by byte
    uint64_t offset;      // where it starts in OLD
    uint64_t size;        // its bytes in OLD
    uint64_t matched;     // rows (instructions) or bytes that match
    uint64_t total;       // rows or bytes in all, an inserted or removed row counting as one
    bool same;            // the same to a linker: nothing in it differs
};
// What two modules' comparison holds.
struct ModuleDiff {
    std::vector<DiffLine> lines;    // in the order they are shown
    std::vector<RangeScore> ranges; // OLD's ranges, in segment and offset order
};
// What the closing summary line counts.
struct DiffSummary {
    std::vector<std::string> segments; // `PROG (3 blocks)`: each segment whose contents differ
    std::vector<std::pair<std::string, size_t>> changes; // `public moved` and how many, first seen first
};
// Appends the differences of two modules to `out`: the symbol-level lines
// first, then each segment's blocks in segment and offset order. True when
// a linker could tell the two apart.
bool compare_modules(const ModuleView& old_module, const ModuleView& new_module,
                     const CompareOptions& options, std::string& out, DiffSummary& summary);
bool compare_modules(const ModuleView& old_module, const ModuleView& new_module,
                     const CompareOptions& options, ModuleDiff& out, DiffSummary& summary);
// `2 segments differ: PROG (3 blocks; _MAIN 87.5%), DATA (1 block; _MSG 83.3%); 1 public
// moved`; "" when nothing differs.
std::string summary_line(const DiffSummary& summary);
// A range's match percentage: 100 only when it is the same to a linker.
double score_percent(const RangeScore& range);
// `87.5%`: rounded down to a tenth, so that only the same range shows 100.0%.
std::string percent_text(double percent);
// The name a range is listed by: its public, or its segment for the stretch before the first.
std::string range_name(const RangeScore& range);
// Whether a range is listed: a public's, or a stretch before the first public that holds something.
bool range_listed(const RangeScore& range);
// --functions: `_MAIN 12 87.5%` a line, every listed range with its size in bytes.
std::string range_lines(const ModuleDiff& diff);

// ---- views/colour.cpp: the comparison and the disassembly on a terminal -------
// `--color=auto|always|never`: auto colours only a terminal, never with NO_COLOR set.
enum class ColourWhen { AUTO, ALWAYS, NEVER };
// False when `word` names none of the three.
bool parse_colour_when(const char* word, ColourWhen& when);
// Whether `stream` gets colour; on Windows this also turns on the console's
// handling of escape sequences, for as long as the program runs.
bool use_colour(ColourWhen when, std::FILE* stream);
// Whether `stream` is a terminal that takes escape sequences (--watch
// redraws it in place); on Windows this turns their handling on, as use_colour.
bool terminal_for_escapes(std::FILE* stream);
// The one way text from a file leaves for a terminal: every control byte,
// and every byte that is not a character quote_text shows, as \xHH, so that
// no name can move the cursor or change the colours. Text it made stays as
// it is.
std::string terminal_text(const std::string& text);
// The lines with DIFF_TEXT, plain or coloured: removed red, added green,
// in a changed row only the pieces that differ.
std::string diff_text(const ModuleDiff& diff, bool colour);
// Colours for the disassembly's pieces (SGR sequences), empty without colour.
struct ListColours {
    const char* mnemonic; // an instruction's mnemonic
    const char* fixup;    // a fix-up line
    const char* label;    // a public's label line
    const char* reset;    // back to plain
};
ListColours list_colours(bool colour);

// ---- views/html_page.cpp: --html ----------------------------------------------
// One module pair's part of the page.
struct PageModule {
    std::string title;       // `module "A"`, or "" for the only pair
    const ModuleDiff* diff;  // its lines and ranges
    std::string summary;     // its summary line; "" when the two are the same
};
// The one way text from a file leaves for the page: & < > " ' as entities,
// control bytes as \xHH.
std::string html_text(const std::string& text);
// How much of OLD matches, as objdiff measures a project: the bytes of the
// ranges that are the same to a linker over the bytes of all ranges, code
// and data apart.
struct MatchShare {
    uint64_t code = 0, matched_code = 0; // bytes of code ranges, and of those that match
    uint64_t data = 0, matched_data = 0; // the same for data ranges
};
void add_match(const std::vector<RangeScore>& ranges, MatchShare& share);
// What the page says besides the comparison.
struct PageOptions {
    std::string old_name;  // OLD and NEW as they were named
    std::string new_name;  //
    std::string head = ""; // more elements of the page's head, as they stand: a
                           // `<meta http-equiv="refresh" content="1">` while watching
};
// A self-contained page, written to `out` as the comparison goes, one module
// pair at a time, so that it holds no more than one pair's lines at once:
// styles inline, no script, a content-security policy that forbids every
// load. At its top (placed there by its styles, as it is written last) the
// overall match, each module's when there are several, and a table of the
// ranges, worst first, the matched ones folded away; then both sides in two
// columns under headings that stay in view, every range's rows, a matched
// range folded, the differing rows and pieces marked, and each differing
// block linked to the one before and the one after.
struct PageWriter {
    std::FILE* out = nullptr;    // where the page goes
    size_t modules = 0;          // module pairs written
    size_t blocks = 0;           // differing blocks written, for their links
    MatchShare share = {};       // of all the pairs so far
    std::string contents = "";   // the per-module lines of the summary, as written at the end
    struct Listed {              // a range of the table
        double percent;          // its match percentage
        size_t module, range;    // the pair it belongs to and its index there
        std::string html;        // its table row, made when its pair is written
    };
    std::vector<Listed> ranges = {}; // every listed range so far
};
void begin_page(PageWriter& page, std::FILE* out, const PageOptions& options);
void put_page_module(PageWriter& page, const PageModule& module);
// `summary` is the comparison's closing line; "" when the two are the same.
void end_page(PageWriter& page, const std::string& summary);
// --report: every unit of an objdiff.json project (`units`, each with
// `name`, `target_path` the original object, `base_path` the rebuilt one)
// scored, as objdiff's report.json, to `out`, by `jobs` workers at once (0:
// one a core); the exit status: 0, or 2 when the project or an object
// cannot be read or is damaged (said on standard error). A unit's O file
// beside an OMF module goes through `convert`, which gives the module vesko
// writes for it, or false with its words as lines in `errors`; it is called
// from several workers at once.
using OConverter =
    std::function<bool(const std::string& name, const Bytes& o_file, Bytes& module, std::string& errors)>;
int write_report(const char* project, unsigned jobs, std::FILE* out, const OConverter& convert);
// --report-changes: the units, sections and functions whose figures differ
// between two reports, each with its figures before and after, as objdiff's
// `report changes` writes them, to `out`; 0, or 2 when a report cannot be
// read (said on standard error).
int write_report_changes(const char* old_report, const char* new_report, std::FILE* out);
// What a linker cannot see (record counts and boundaries, index order,
// checksums, comments), as `bytes:` lines; for OMF modules.
void compare_records(const Bytes& old_file, const Bytes& new_file, std::string& out);

// ---- o/o_assembler.cpp: O text form -> O file ---------------------------------
struct AsmError {
    int line;            // 1-based line of the text where the error is
    std::string message; // what is wrong there
};

// Assembles the whole text into `out`; on the first error returns false
// with `error` filled in.
bool assemble_o_text(const std::string& text, Bytes& out, AsmError& error);
