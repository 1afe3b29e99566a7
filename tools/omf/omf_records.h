// The record reader of the OMF listing, shared by its record families.
//
//   omf_listing.cpp   the record walk: header, length, checksum, dispatch
//   omf_names.cpp     name and index tables, THEADR, LHEADR, LNAMES, LLNAMES, TYPDEF
//   omf_segments.cpp  SEGDEF, GRPDEF
//   omf_symbols.cpp   PUBDEF, LPUBDEF, EXTDEF, LEXTDEF, CEXTDEF, COMDEF, LCOMDEF, ALIAS
//   omf_data.cpp      LEDATA, LIDATA, COMDAT, BAKPAT, NBKPAT, LINNUM, LINSYM
//   omf_fixups.cpp    FIXUPP with its threads, MODEND
//   omf_comments.cpp  COMENT and its classes, VERNUM, VENDEXT
//   omf_library.cpp   a library: header, member modules, dictionaries
//
// Every family prints its record's fields into the listing and records what
// the views need (segments, images, fix-ups, symbols) in the ModuleView.
#pragma once

#include "tools/tools.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Record types of the OMF standard; an odd type is the 32-bit form.
enum : uint8_t {
    REC_THEADR = 0x80,
    REC_LHEADR = 0x82,
    REC_COMENT = 0x88,
    REC_MODEND = 0x8A,
    REC_EXTDEF = 0x8C,
    REC_TYPDEF = 0x8E,
    REC_PUBDEF = 0x90,
    REC_LINNUM = 0x94,
    REC_LNAMES = 0x96,
    REC_SEGDEF = 0x98,
    REC_GRPDEF = 0x9A,
    REC_FIXUPP = 0x9C,
    REC_LEDATA = 0xA0,
    REC_LIDATA = 0xA2,
    REC_COMDEF = 0xB0,
    REC_BAKPAT = 0xB2,
    REC_LEXTDEF = 0xB4,
    REC_LPUBDEF = 0xB6,
    REC_LCOMDEF = 0xB8,
    REC_CEXTDEF = 0xBC,
    REC_COMDAT = 0xC2,
    REC_LINSYM = 0xC4,
    REC_ALIAS = 0xC6,
    REC_NBKPAT = 0xC8,
    REC_LLNAMES = 0xCA,
    REC_VERNUM = 0xCC,
    REC_VENDEXT = 0xCE,
    REC_LIBHDR = 0xF0,
    REC_LIBEND = 0xF1,
};

// What the records so far have declared, for resolving later indices.
struct SegmentDef {
    uint16_t name;       // LNAMES index of the segment name
    uint16_t class_name; // LNAMES index of the class name
};

// A frame or target thread: a FIXUPP THREAD subrecord, kept for the fix-ups
// of later FIXUPP records that name it.
struct FixThread {
    bool defined;     // a THREAD subrecord has set it
    unsigned method;  // F0..F5, or T0..T3
    uint16_t datum;   // its index or frame number
};

// Which kind of data record a FIXUPP record's subrecords patch.
enum class DataKind { NONE, LEDATA, LIDATA, COMDAT };

// The content bytes of one innermost iterated block, and where each of its
// expansions lands.
struct IteratedContent {
    uint32_t at;                  // its first content byte, as an offset in the data field
    uint32_t size;                // its content bytes
    std::vector<uint32_t> places; // each expansion's offset from the record's data offset
};

// The data record that a FIXUPP record's subrecords patch.
struct PendingData {
    DataKind kind;    // NONE: the record just before holds no data
    uint16_t segment; // its segment index (LEDATA, LIDATA)
    uint32_t offset;  // segment offset (COMDAT: block offset) of its first data byte
    Bytes data;       // its data bytes as the record holds them
    bool iterated = false;                   // `data` holds iterated blocks (LIDATA, COMDAT)
    bool expanded = false;                   // their expansion went into the image
    std::vector<IteratedContent> contents = {}; // their innermost blocks, in record order
    size_t block = SIZE_MAX;                 // COMDAT: its index in OmfListing::comdats
    size_t record_at = 0;                    // file offset of the data record
    bool apart = false;                      // records other than FIXUPP have come since it
                                             // or since the FIXUPP that last noted them
};

struct OmfListing {
    FileWindow& file;                   // the file, read as far as the walk has come
    ViewSink& out;                      // where the listing goes
    bool clean;                         // nothing reported as damaged yet
    std::vector<std::string> pending;   // `error:` and `note:` lines for the line being built
    std::vector<std::string> names;     // LNAMES and LLNAMES names, quoted, index 1 first
    std::vector<SegmentDef> segments;   // SEGDEF records, index 1 first
    std::vector<uint16_t> groups;       // GRPDEF name indices, index 1 first
    std::vector<std::string> externals; // EXTDEF, LEXTDEF, CEXTDEF, COMDEF, LCOMDEF names
    uint16_t types;                     // TYPDEF records so far
    PendingData data;                   // the latest data record, for the FIXUPP records after it
    FixThread frame_threads[4];         // F threads 0..3
    FixThread target_threads[4];        // T threads 0..3
    bool wide;                          // the record being read is a 32-bit form
    bool ended;                         // a MODEND record has been read
    size_t image_left;                  // bytes the segments' runs may still grow by
    size_t expansion_left;              // expanded LIDATA bytes the listing may still show
    ModuleView view;                    // what the views print of this module
    std::vector<ViewSegment> comdats;   // the COMDATs' blocks and the virtual segments, shown
                                        // after the segments
    std::vector<ViewFixup> comdat_fixups; // fix-ups into them; `segment` indexes `comdats`
    size_t fixup_places_left;           // fix-up places the views may still hold
    bool types_noted = false;           // the note on type indices without a TYPDEF is out
    std::vector<size_t> virtuals = {};  // each virtual segment's place in `comdats`, 0x4001 first
    // Publics in a virtual segment: their index in view.symbols and the
    // segment's place in `comdats`, for take_view to point them at it.
    std::vector<std::pair<size_t, size_t>> block_publics = {};
    // Only the views and the damage lines are wanted (the sink passes no
    // other line): the fields' words are not written, only checked.
    bool quiet = false;
};

// A virtual segment: a COMDEF or LCOMDEF entry whose data type (0x01..0x5F)
// is the index of the segment it goes into, as a C++ compiler declares the
// code and tables of inline functions and templates. Data, fix-up and
// public records name the n-th such entry of the module by the segment
// index 0x4000 | n, one past any SEGDEF index.
constexpr uint8_t OMF_VIRTUAL_TYPE_LAST = 0x5F;
constexpr uint16_t OMF_VIRTUAL_INDEX = 0x4000;

// One record's body, read field by field; the checksum is not part of it.
struct Body {
    const uint8_t* bytes; // first body byte
    size_t size;          // body bytes
    size_t at;            // next byte to read
};

// Raised when a field reaches past the end of the record body.
struct BodyEnds {
    const char* field; // the field that did not fit
};

constexpr size_t OMF_DATA_ROW = 16;
// One past the last offset a segment can have: 4 GiB.
constexpr uint64_t OMF_OFFSET_END = uint64_t{1} << 32;
// A module's segment images together hold at most this many bytes, and its
// listing shows at most this many bytes of expanded LIDATA data: enough for
// any real module, and a bound on what a damaged one can make us build.
constexpr size_t OMF_IMAGE_BUDGET = 16u << 20;
constexpr size_t OMF_EXPANSION_BUDGET = 1u << 20;
// A fix-up into a repeated iterated block is shown at each expansion, up to
// this many places a module; past them, at its first place only.
constexpr size_t OMF_FIXUP_PLACE_BUDGET = 1u << 16;

// A fresh listing state for a module of `file`, appending to `out`.
OmfListing new_listing(FileWindow& file, ViewSink& out);
// The module's view, its COMDAT blocks after its segments; ends the listing's use of it.
ModuleView take_view(OmfListing& listing);

// ---- omf_listing.cpp: listing lines and field readers ---------------------
// Damage: the module is unusable or ambiguous there; the listing fails.
void note_error(OmfListing& listing, const std::string& message);
// Something only unusual, shown as it stands; not damage.
void note_remark(OmfListing& listing, const std::string& message);
// A line of a record's fields, followed by the errors found while building it.
void put_field(OmfListing& listing, const std::string& text);
// Rows of 16 bytes, each headed by `word` (and nothing more when it is empty).
void put_byte_rows(OmfListing& listing, const char* word, const uint8_t* bytes, size_t count);
// `checksum 0x6B ok`, `checksum 0x00 not computed` (a translator may write
// 0 instead), or, the one that is damage, `checksum 0x12 bad, should be 0x6B`.
std::string checksum_words(uint8_t stored, uint8_t right);

uint8_t read_byte(Body& body, const char* field);
uint16_t read_word(Body& body, const char* field);
uint32_t read_dword(Body& body, const char* field);
// A word in a 16-bit record, a double word in its 32-bit form.
uint32_t read_offset(OmfListing& listing, Body& body, const char* field);
// An index: one byte below 0x80, else two with the high bits in the first.
uint16_t read_index(Body& body, const char* field);
// A counted name, quoted.
std::string read_name(Body& body, const char* field);
// A counted name, as its bytes.
std::string read_raw_name(Body& body, const char* field);
// "0x0124", or "0x00000124" in a 32-bit record.
std::string offset_text(const OmfListing& listing, uint32_t value);
std::string hex_dword(uint32_t value);
// The rest of the body, consumed.
Bytes rest_of_body(Body& body);

// ---- omf_names.cpp: index resolution --------------------------------------
std::string lname_text(OmfListing& listing, uint16_t index);  // `5 "PROG"`
// A name index that may be 0, no name: a class or overlay name (`0 none`).
std::string optional_lname_text(OmfListing& listing, uint16_t index);
std::string segment_text(OmfListing& listing, uint16_t index); // `segment 2 "PROG"`
std::string group_text(OmfListing& listing, uint16_t index);   // `group 1 "DGROUP"`
// The block in OmfListing::comdats of the virtual segment that a segment
// index names, or SIZE_MAX when it names a SEGDEF or nothing.
size_t virtual_block(const OmfListing& listing, uint16_t index);
std::string external_text(OmfListing& listing, uint16_t index);
std::string type_text(OmfListing& listing, uint16_t index);
// Names without quotes or numbers, for the views; "" when the index names nothing.
std::string lname_plain(const OmfListing& listing, uint16_t index);
std::string segment_plain(const OmfListing& listing, uint16_t index);
std::string group_plain(const OmfListing& listing, uint16_t index);
std::string external_plain(const OmfListing& listing, uint16_t index);
// The text between the quotes of a quoted name, unescaped.
std::string unquote(const std::string& quoted);

void list_theadr(OmfListing& listing, Body& body);
void list_lnames(OmfListing& listing, Body& body);
void list_typdef(OmfListing& listing, Body& body);

// ---- omf_segments.cpp ------------------------------------------------------
void list_segdef(OmfListing& listing, Body& body);
void list_grpdef(OmfListing& listing, Body& body);
// The virtual segment of a COMDEF entry named `quoted`, of `length` bytes, in
// the segment `parent`; its text for the COMDEF line.
std::string add_virtual_segment(OmfListing& listing, const std::string& quoted, uint8_t parent,
                                uint32_t length);

// ---- omf_symbols.cpp -------------------------------------------------------
void list_pubdef(OmfListing& listing, Body& body, bool local);
void list_extdef(OmfListing& listing, Body& body, bool local);
void list_cextdef(OmfListing& listing, Body& body);
void list_comdef(OmfListing& listing, Body& body, bool local);
void list_alias(OmfListing& listing, Body& body);
// The base group and segment of a PUBDEF, LPUBDEF, LINNUM or COMDAT, and
// the frame that follows a segment index 0; `where` gets the segment's name
// for the views, `index` its segment index.
std::string read_base(OmfListing& listing, Body& body, std::string& where,
                      uint16_t* index = nullptr);

// ---- omf_data.cpp ----------------------------------------------------------
void list_ledata(OmfListing& listing, Body& body);
void list_lidata(OmfListing& listing, Body& body);
void list_comdat(OmfListing& listing, Body& body);
void list_bakpat(OmfListing& listing, Body& body, bool named);
void list_linnum(OmfListing& listing, Body& body);
void list_linsym(OmfListing& listing, Body& body);

// The innermost iterated block of the pending data whose content holds all
// of [offset, offset + width) of the data field, or nullptr.
const IteratedContent* content_holding(const PendingData& data, uint32_t offset, size_t width);

// ---- omf_fixups.cpp --------------------------------------------------------
void list_fixupp(OmfListing& listing, Body& body);
void list_modend(OmfListing& listing, Body& body);

// ---- omf_comments.cpp ------------------------------------------------------
void list_coment(OmfListing& listing, Body& body);
void list_vernum(OmfListing& listing, Body& body);
void list_vendext(OmfListing& listing, Body& body);

// ---- omf_listing.cpp: one module of a file --------------------------------
// Lists the module's records from `at`; `at` moves past its MODEND (or to
// where the walk stopped). False when the walk cannot go on.
bool list_module_records(OmfListing& listing, size_t& at, size_t end);
