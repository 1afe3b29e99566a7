// The contents of the output module: the four data streams that carry
// LEDATA records with their FIXUPP records, the fix-up encoder, and pass
// two, which fills them.
#pragma once

#include <cstdint>

#include "omf/omf_record.h"

// ---- streams.cpp: data streams --------------------------------------------
// Room of each buffer of a segment stream and of the cell stream, whole
// records. The flush test keeps a segment stream far below its room for
// every ordinary input; a stream that would still overflow is written early.
constexpr uint16_t STREAM_ROOM = 1000;
constexpr uint16_t CELL_STREAM_ROOM = 560;
constexpr uint16_t LEDATA_HEADER = 3;   // segment index and enumerated data offset
constexpr uint16_t FLUSH_RESERVE = 500; // a stream holding more is written before a data item
constexpr uint16_t FIXUP_MAX = 7;       // longest FIXUP subrecord

struct DataStream {
    uint8_t segment;       // SEG_DATA, SEG_PROG, SEG_ESEG or SEG_CELLS: where new offsets come from
    uint8_t segment_index; // SEGDEF index its LEDATA records name
    uint16_t room;         // room of each of its two buffers
    uint32_t serial;       // counts restarts, so a stale fix location can be told
    RecordBuffer ledata;   // pending LEDATA: segment index, offset, data bytes
    RecordBuffer fixupp;   // pending FIXUPP: subrecords for ledata's bytes only
};

// The word the next fix-up patches: the first of the last two data bytes of
// the latest data item, in its stream's pending LEDATA.
struct FixLocation {
    DataStream* stream; // null before the first data item
    uint32_t serial;    // the stream's serial when set: the record it lies in
    int32_t pos;        // data-byte index; -1 after a one-byte item that began a record
};

extern DataStream data_stream, prog_stream, eseg_stream, cell_stream;
extern FixLocation fix_location;

void restart_stream(DataStream& stream);
// Sets up the four streams for pass two, in the order DATA, PROG, ESEG, cells.
void start_streams();
// Writes each segment stream holding more than `reserve` data or fix-up bytes.
void flush_streams(uint16_t reserve);
void flush_cell_stream(uint16_t reserve);
// Appends a pointer cell for the label's target, with its fix-up.
void emit_cell(uint16_t label);
// Appends one data item's bytes to the stream of the current segment and
// points fix_location at its last word.
void append_content(const uint8_t* bytes, uint16_t count);

inline uint16_t data_count(const DataStream& stream) {
    return static_cast<uint16_t>(body_length(stream.ledata) - LEDATA_HEADER);
}
// Stream for a data item's bytes, and stream for a fix-up made in a segment.
DataStream& content_stream(uint8_t segment);
DataStream& fixup_stream(uint8_t segment);

// ---- fixups.cpp: fix-up encoding ------------------------------------------
// Locat bases: FIXUP subrecord bit, M bit, location type.
enum : uint8_t {
    LOCAT_RELATIVE = 0x84, // self-relative 16-bit offset
    LOCAT_OFFSET = 0xC4,   // segment-relative 16-bit offset
    LOCAT_BASE = 0xC8,     // 16-bit paragraph number
    LOCAT_POINTER = 0xCC,  // 32-bit far pointer: offset word, segment word
};
// Fix-data bytes: frame and target methods, no displacement.
enum : uint8_t {
    FIX_SEGMENT = 0x04,        // F0 segment, T4 segment
    FIX_GROUP_SEGMENT = 0x14,  // F1 group, T4 segment
    FIX_GROUP_EXTERNAL = 0x16, // F1 group, T6 external
    FIX_EXTERNAL = 0x26,       // F2 external, T6 external
};
constexpr uint8_t GROUP_DGROUP = 1;
constexpr uint8_t GROUP_PGROUP = 2;

// Appends a subrecord for the bytes at fix_location to the current segment's
// FIXUPP. FIX_SEGMENT: `frame` is a segment number of this module. External
// kinds: `frame` is the symbol's segment, `target` its EXTDEF index.
void write_fixup(uint8_t locat, uint8_t fixdat, uint16_t frame, uint16_t target);
void fix_offset(uint16_t label);
void fix_relative(uint16_t label);
void fix_base(uint16_t label);
void fix_pointer(uint16_t label);
// The patched bytes of a fix-up about to be made: checked to lie wholly in
// the pending record of the current segment's stream. Pointer fields start
// two bytes before fix_location.
uint8_t* fix_field(bool pointer);
void add_to_word(uint8_t* field, uint16_t addend);

// ---- pass_two.cpp ---------------------------------------------------------
// Writes the contents of one O module: data, local labels and storage,
// fix-ups and pointer cells.
void pass_two_module();
