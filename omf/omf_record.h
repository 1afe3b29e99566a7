// Building and writing OMF records, the module header and end, and the
// definition records written between the passes.
//
// Every record has one frame: a type byte, a 16-bit length (body bytes plus
// the checksum byte), the body, and a checksum that makes all bytes of the
// record add up to 0 modulo 256.
#pragma once

#include <cstddef>
#include <cstdint>

// ---- record types ---------------------------------------------------------
enum : uint8_t {
    REC_THEADR = 0x80,
    REC_EXTDEF = 0x8C,
    REC_MODEND = 0x8A,
    REC_TYPDEF = 0x8E,
    REC_PUBDEF = 0x90,
    REC_LNAMES = 0x96,
    REC_SEGDEF = 0x98,
    REC_GRPDEF = 0x9A,
    REC_FIXUPP = 0x9C,
    REC_LEDATA = 0xA0,
    REC_COMDEF = 0xB0,
};

// ---- omf_record.cpp: the record builder -----------------------------------
// Room of every record buffer, the whole record. The largest record built
// is a stream's LEDATA or FIXUPP, kept within 1000 bytes by its stream; the
// largest elsewhere is the large model's LNAMES with a 250-character module
// name, 545 bytes.
constexpr size_t RECORD_ROOM = 1024;
constexpr size_t RECORD_FRAME = 3; // type and length ahead of the body

// The record exactly as it goes into the file: bytes[0] the type, bytes[1..2]
// the length (while building: the body bytes so far), then the body.
struct RecordBuffer {
    uint8_t bytes[RECORD_ROOM];
};

void begin_record(RecordBuffer& record, uint8_t type);
void put_byte(RecordBuffer& record, uint8_t value);
void put_word(RecordBuffer& record, uint16_t value);
void put_bytes(RecordBuffer& record, const uint8_t* from, size_t count);
// Appends a byte and counts it in the length byte at count_pos (a body position).
void put_counted_byte(RecordBuffer& record, uint16_t count_pos, uint8_t value);
// A counted name; an underscore that ends the text is not written.
void put_name(RecordBuffer& record, const char* text);
// An OMF index: one byte below 0x80, else high byte with bit 7 set, then low byte.
void put_index(RecordBuffer& record, uint16_t value);
// Completes length and checksum and writes the record; a failure is fatal.
void write_record(RecordBuffer& record);

inline uint16_t body_length(const RecordBuffer& record) {
    return static_cast<uint16_t>(record.bytes[1] | record.bytes[2] << 8);
}
inline uint8_t* body_at(RecordBuffer& record, size_t pos) {
    return record.bytes + RECORD_FRAME + pos;
}

// ---- module_frame.cpp: THEADR and MODEND ----------------------------------
// A module name is written whole up to this length, so that it still fits an
// OMF name with "_PROG" behind it; a longer one is cut there.
constexpr size_t MODULE_NAME_MAX = 250;

extern char module_name[MODULE_NAME_MAX + 1];

// Writes THEADR for the module name found in the naming text at module_start
// (up to its first '.'), and keeps that name in module_name.
void write_module_header(const char* naming_text, size_t module_start);
void write_module_end();

// ---- definitions.cpp: definition records and storage layout ---------------
// Lays out cells, commons and far commons, writes LNAMES, SEGDEF, GRPDEF,
// TYPDEF, PUBDEF and EXTDEF, rewrites the symbols for pass two and starts
// the data streams.
void write_definitions();
