// The O file: item tags and their operand layouts, the input window through
// which both passes read the file, and the module loop that runs a pass.
//
// An O file is a sequence of O modules; an O module a sequence of items
// ending with IT_END. An item is a tag byte and the operands its tag fixes:
//
//   IT_END              -
//   IT_NAME             string name, label
//   IT_RESERVE          label, word size
//   IT_DEFINE           label, word displacement
//   IT_FIX_*            label
//   IT_SKIP_BLOCK       string, word, byte count, count bytes
//   IT_SKIP_STRING      string
//   IT_SKIP_WORD        word
//   IT_SKIP_STRING_WORD string, word
//   IT_BYTES (0x81+n-1) n content bytes, n from 1 to 127
//
// Words are little-endian; a string runs up to and including its NUL.
#pragma once

#include <cstdint>

#include "input/words.h"

// ---- item tags ------------------------------------------------------------
enum : uint8_t {
    IT_END = 0x00,
    IT_NAME = 0x01,
    IT_RESERVE = 0x02,
    IT_DEFINE = 0x03,
    IT_SEG_DATA = 0x04,
    IT_SEG_PROG = 0x05,
    IT_FIX_OFFSET = 0x06,
    IT_FIX_RELATIVE = 0x07,
    IT_SKIP_BLOCK = 0x0B,        // also 0x0C and 0x0D
    IT_SKIP_BLOCK_LAST = 0x0D,
    IT_SKIP_STRING = 0x0E,       // also 0x0F
    IT_SKIP_STRING_LAST = 0x0F,
    IT_SKIP_WORD = 0x10,
    IT_SKIP_STRING_WORD = 0x12,
    IT_SEG_ESEG = 0x13,
    IT_LARGE_MODEL = 0x14,
    IT_FIX_POINTER = 0x15,
    IT_FIX_BASE = 0x16,
    IT_FIX_INDIRECT = 0x17,
    IT_BYTES = 0x80,             // 0x81 to 0xFF: tag - IT_BYTES content bytes; 0x80 itself is invalid
};

// After an IT_END, this byte ends the file's data.
constexpr uint8_t END_MARK = 0x1A;

// Label numbers of one O module run from 0 to LABEL_COUNT - 1.
constexpr uint16_t LABEL_COUNT = 2000;

// ---- window.cpp: input window and module loop -----------------------------
constexpr uint32_t READ_SIZE = 10240;  // bytes asked of every read
constexpr uint32_t LOOKAHEAD = 128;    // bytes an item loop wants in the window before a tag
constexpr uint32_t WINDOW_ROOM = 10440; // a read behind a carried-over remainder, with a margin
constexpr uint32_t WINDOW_MARK = READ_SIZE; // data ending below it: the file is exhausted

struct InputWindow {
    uint8_t buffer[WINDOW_ROOM]; // the window on the file
    uint32_t read_pos;           // next byte to decode
    uint32_t data_end;           // one past the last valid byte
    uint32_t fill_count;         // reads since the start of the run, over both passes
    // Where a fault lies, worked out only when one is reported: the file
    // offset of buffer position p is bytes_read - data_end + p.
    uint64_t bytes_read;         // bytes the reads of this pass delivered: the offset of data_end
    uint32_t item_start;         // buffer position of the tag of the item in hand; a fill moves it
                                 // down with the bytes, below 0 (wrapping) when the tag is gone
    uint8_t item_tag;            // that tag, kept by a fill that moves it out of the buffer
    uint32_t module_number;      // the O module in hand, from 1 in each pass
};

extern InputWindow window;

// Runs pass 1 or 2 over the whole input.
void run_pass(int pass);
// Moves the unread remainder to the front and reads behind it, unless the
// file is known to be exhausted.
void fill_window();

// Operand readers. They never look at a byte at or past data_end: an item
// that reaches past the window is read on from the file, and one the file
// ends inside stops the run as a bad object file. The lookahead rule makes
// the refill rare, so the common case stays inline.
void refill_for(uint32_t count);
inline void need_bytes(uint32_t count) { // count at most LOOKAHEAD, contiguous at read_pos
    if (window.data_end - window.read_pos < count) refill_for(count);
}
inline uint16_t read_word() {
    need_bytes(2);
    const uint8_t* at = window.buffer + window.read_pos;
    window.read_pos += 2;
    return static_cast<uint16_t>(at[0] | at[1] << 8);
}
[[noreturn, gnu::cold]] void too_many_labels(uint16_t label);
inline uint16_t read_label() { // a word; 2000 or more stops the run
    uint16_t label = read_word();
    if (label >= LABEL_COUNT) too_many_labels(label);
    return label;
}
// Strings are scanned 16 bytes at a time while the window holds 16 more;
// the rest of the window, and a string that runs past it, out of line.
void skip_long_string();
inline void skip_string() {
    while (window.data_end - window.read_pos >= NUL_SCAN_SIZE) {
        uint32_t ahead = bytes_before_nul(window.buffer + window.read_pos);
        if (ahead < NUL_SCAN_SIZE) {
            window.read_pos += ahead + 1;
            return;
        }
        window.read_pos += NUL_SCAN_SIZE;
    }
    skip_long_string();
}
void skip_long_bytes(uint32_t count);
inline void skip_bytes(uint32_t count) {
    if (window.data_end - window.read_pos < count) return skip_long_bytes(count);
    window.read_pos += count;
}
// The operands of the skipped kinds, which carry debug information and
// are the most common items of a large O file. IT_SKIP_WORD and
// IT_SKIP_STRING are skip_bytes(2) and skip_string().
inline void skip_string_word() {
    skip_string();
    skip_bytes(2);
}
inline void skip_block() { // string, word, count byte, count bytes
    skip_string();
    need_bytes(3);
    uint8_t count = window.buffer[window.read_pos + 2];
    window.read_pos += 3;
    skip_bytes(count);
}
// The skipped kinds in one step, without a branch on which kind: a
// string or none, then 0, 2 or 3 fixed bytes, the last of 3 a count of
// bytes that follow.
constexpr uint32_t SKIP_TAGS = 1u << 0x0B | 1u << 0x0C | 1u << 0x0D | 1u << 0x0E | 1u << 0x0F |
                               1u << IT_SKIP_WORD | 1u << IT_SKIP_STRING_WORD;
inline bool is_skipped_kind(uint8_t tag) { return tag < 32 && (SKIP_TAGS >> tag & 1) != 0; }
// Per tag from IT_SKIP_BLOCK: bit 0 a string, bits 1-2 the fixed bytes, bit 3 counted.
constexpr uint8_t SKIP_SHAPE[8] = {1 | 3 << 1 | 8, 1 | 3 << 1 | 8, 1 | 3 << 1 | 8, 1, 1, 2 << 1, 0, 1 | 2 << 1};
// A string of 16 characters or more at `at`: its size with the NUL, when
// the NUL lies within `room` bytes; 0 otherwise.
inline uint32_t long_string_size(const uint8_t* at, uint32_t room) {
    for (uint32_t i = NUL_SCAN_SIZE; i + NUL_SCAN_SIZE <= room; i += NUL_SCAN_SIZE) {
        uint32_t ahead = bytes_before_nul(at + i);
        if (ahead < NUL_SCAN_SIZE) return i + ahead + 1;
    }
    return 0;
}
// The size of the operands at `at`, of which `room` bytes are in the
// window, when they lie wholly in the window; 0 otherwise.
inline uint32_t skipped_size(const uint8_t* at, uint32_t room, uint8_t tag) {
    if (room < NUL_SCAN_SIZE + 3) return 0;
    uint32_t shape = SKIP_SHAPE[tag - IT_SKIP_BLOCK];
    uint32_t size = (bytes_before_nul(at) + 1) & (0 - (shape & 1)); // 17 when the string goes on
    if (size > NUL_SCAN_SIZE) {
        size = long_string_size(at, room - 3); // room left for the fixed bytes
        if (size == 0) return 0;
    }
    size += shape >> 1 & 3;
    size += at[size - 1] & (0 - (shape >> 3 & 1));
    return size <= room ? size : 0;
}

// The fast lane of both passes: steps over skipped items and binds known
// short names, the bulk of a large O file, with the read position held in
// a register, and returns the tag of the next item that needs its pass's
// own handling, read_pos past the tag. Applies the lookahead rule.
uint8_t next_general_tag(int pass);

// ---- where a fault lies ---------------------------------------------------
// The file offset of the item in hand, and the start of an explanation
// that names the input, that offset and the O module.
uint64_t item_offset();
void explain_item();
// The tag of the item in hand, whether or not a fill has moved it out.
uint8_t tag_in_hand();
// The name of an item kind in the listing's words ("bytes", "fix offset").
const char* item_kind(uint8_t tag);
// A segment number as a reader knows the segment: DATA, PROG, ESEG.
const char* segment_word(uint16_t segment);
// The input is refused as a bad object file, for the reason given, at the
// item in hand.
[[noreturn, gnu::cold, gnu::format(printf, 1, 2)]] void refuse_item(const char* format, ...);
// The same where the whole file has been read and no one item is at fault.
[[noreturn, gnu::cold, gnu::format(printf, 1, 2)]] void refuse_file(const char* format, ...);
// An item tag that no item has; a file that opens with 0x80 is an OMF
// module's THEADR record, which the refusal says.
[[noreturn, gnu::cold]] void refuse_invalid_tag(uint8_t tag);
// A fix-up or indirect reference to a local label that has no value yet.
[[noreturn, gnu::cold]] void refuse_unset_label(uint16_t label);
// The file's data ends inside the item in hand, or, when no item has begun,
// where the next item of the O module should begin.
[[noreturn, gnu::cold]] void refuse_cut_item();

// ---- pass_one.cpp ---------------------------------------------------------
// Sizes the segments, collects definitions, commons and pointer cells, and
// finds every invalid item; writes nothing.
void pass_one_module();
// Checks that need the whole file: DATA with its cells, and what the chosen
// memory model can declare.
void finish_pass_one();
