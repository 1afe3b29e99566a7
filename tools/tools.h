// The companion tools' own reading of the two formats: the O file that the
// compiler and assembler write, and the OMF module that the converter writes.
//
// This is a second, independent reading: nothing here comes from the
// converter's sources, so a fault in one reading shows up as a difference
// against the other instead of being shared by both.
//
//   vesko-list   O file or OMF module -> listing (o_listing.cpp, omf_listing.cpp)
//   vesko-oasm   O text form          -> O file  (o_assembler.cpp)
//
// The O listing is itself in the O text form: assembling the listing of any
// file, damaged or not, gives back the file's bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

// ---- o_items.cpp: item tags of the O file ----------------------------------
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
std::string quote_text(const uint8_t* bytes, size_t count);
std::string hex_byte(uint8_t value);   // "B8"
std::string hex_word(uint16_t value);  // "0x0124"
std::string hex_bytes(const uint8_t* bytes, size_t count); // "B8 00 00"
std::string hex_offset(size_t value);  // "0x000124": a file offset

// ---- o_listing.cpp: O file -> O text form ----------------------------------
// Appends the listing of an O file to `out`; returns true when the file is
// sound, false when something in it was reported as damaged.
bool list_o_file(const Bytes& file, std::string& out);

// ---- omf_listing.cpp: OMF module -> record listing -------------------------
// Appends the listing of an OMF module to `out`; returns true when every
// record is sound and every index names something.
bool list_omf_file(const Bytes& file, std::string& out);

// An OMF module opens with THEADR, a tag that no O file can start with.
constexpr uint8_t OMF_THEADR = 0x80;

// Lists either kind of file, told apart by its first byte.
bool list_file(const Bytes& file, std::string& out);

// ---- o_assembler.cpp: O text form -> O file ---------------------------------
struct AsmError {
    int line;            // 1-based line of the text where the error is
    std::string message; // what is wrong there
};

// Assembles the whole text into `out`; on the first error returns false
// with `error` filled in.
bool assemble_o_text(const std::string& text, Bytes& out, AsmError& error);
