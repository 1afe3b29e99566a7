// Run state shared by both passes and the record writers: segment numbers,
// location counters, the memory model, and the UDATA and pointer-cell
// counters. Lives in static storage, zero at the start of the run.
#pragma once

#include <cstdint>

// ---- segment numbers ------------------------------------------------------
// The input's segment items select DATA, PROG or ESEG. UDATA holds commons
// and local storage; the pointer cells travel in a stream of their own but
// lie in DATA. 0 means no segment has been selected yet.
enum : uint8_t {
    SEG_NONE = 0,
    SEG_DATA = 1,
    SEG_PROG = 2,
    SEG_UDATA = 3,
    SEG_ESEG = 4,
    SEG_CELLS = 5,
};
constexpr int SEG_COUNT = 6;

// A far pointer cell in DATA: an offset word, then a segment word.
constexpr uint16_t CELL_SIZE = 4;

// Largest content a segment can declare: SEGDEF never sets the big bit.
constexpr uint32_t SEGMENT_LIMIT = 0xFFFF;

struct RunState {
    uint8_t current_segment;       // selected by the latest segment item; kept across O modules and passes
    uint16_t seg_offset[SEG_COUNT]; // location counter per segment number: content bytes so far
    uint8_t large_model;           // 1 once any O module carried IT_LARGE_MODEL
    uint8_t eseg_used;             // ESEG must be declared: it has contents or something lies in it
    uint8_t eseg_referenced;       // pass one saw a public or a referenced local label in ESEG
    uint16_t udata_size;           // local storage, then commons too: the UDATA length
    uint16_t udata_cursor;         // next free UDATA offset in pass two
    uint16_t cell_count;           // pointer cells counted by pass one
    uint16_t next_cell;            // DATA offset of the next pointer cell pass two makes
    uint16_t cell_stream_offset;   // DATA offset where the cell stream's pending LEDATA begins
};

extern RunState run;
