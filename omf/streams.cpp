// The data streams. Each segment's contents leave as LEDATA records, each
// followed at once by the FIXUPP record for its bytes; the pointer cells
// travel in a stream of their own, though they lie in DATA.
#include "common/run_state.h"
#include "omf/streams.h"

DataStream data_stream, prog_stream, eseg_stream, cell_stream;
FixLocation fix_location;

namespace {

void set_up(DataStream& stream, uint8_t segment, uint8_t segment_index, uint16_t room) {
    stream.segment = segment;
    stream.segment_index = segment_index;
    stream.room = room;
    restart_stream(stream);
}

// Data bytes a stream's LEDATA can take within its room.
uint16_t data_room(const DataStream& stream) {
    return static_cast<uint16_t>(stream.room - RECORD_FRAME - 1 - LEDATA_HEADER);
}

bool holds_more_than(const DataStream& stream, uint16_t reserve) {
    return data_count(stream) > reserve || body_length(stream.fixupp) > reserve;
}

void flush_stream(DataStream& stream) {
    uint16_t written = data_count(stream);
    write_record(stream.ledata);
    if (body_length(stream.fixupp) != 0) write_record(stream.fixupp);
    if (stream.segment == SEG_CELLS)
        run.cell_stream_offset = static_cast<uint16_t>(run.cell_stream_offset + written);
    restart_stream(stream);
}

void flush_if_full(DataStream& stream, uint16_t reserve) {
    if (holds_more_than(stream, reserve)) flush_stream(stream);
}

} // namespace

void restart_stream(DataStream& stream) {
    uint16_t offset =
        stream.segment == SEG_CELLS ? run.cell_stream_offset : run.seg_offset[stream.segment];
    begin_record(stream.ledata, REC_LEDATA);
    put_byte(stream.ledata, stream.segment_index);
    put_word(stream.ledata, offset);
    begin_record(stream.fixupp, REC_FIXUPP);
    ++stream.serial;
}

void start_streams() {
    set_up(data_stream, SEG_DATA, SEG_DATA, STREAM_ROOM);
    set_up(prog_stream, SEG_PROG, SEG_PROG, STREAM_ROOM);
    set_up(eseg_stream, SEG_ESEG, SEG_ESEG, STREAM_ROOM);
    set_up(cell_stream, SEG_CELLS, SEG_DATA, CELL_STREAM_ROOM);
}

void flush_streams(uint16_t reserve) {
    flush_if_full(data_stream, reserve);
    flush_if_full(prog_stream, reserve);
    flush_if_full(eseg_stream, reserve);
}

void flush_cell_stream(uint16_t reserve) { flush_if_full(cell_stream, reserve); }

DataStream& content_stream(uint8_t segment) {
    if (segment == SEG_DATA) return data_stream;
    if (segment == SEG_PROG) return prog_stream;
    return eseg_stream;
}

DataStream& fixup_stream(uint8_t segment) {
    if (segment == SEG_DATA) return data_stream;
    if (segment == SEG_PROG) return prog_stream;
    if (segment == SEG_ESEG) return eseg_stream;
    return cell_stream;
}

// A stream whose record cannot take the item is written first, at this item
// boundary; the flush test before multi-byte items makes that rare.
void append_content(const uint8_t* bytes, uint16_t count) {
    uint8_t segment = run.current_segment;
    DataStream& stream = content_stream(segment);
    if (data_count(stream) + count > data_room(stream)) flush_stream(stream);
    run.seg_offset[segment] = static_cast<uint16_t>(run.seg_offset[segment] + count);
    put_bytes(stream.ledata, bytes, count);
    fix_location = FixLocation{&stream, stream.serial, int32_t{data_count(stream)} - 2};
}

// The cell's offset word gets the target's offset, its segment word the
// target's base, through one pointer fix-up in the cell stream.
void emit_cell(uint16_t label) {
    uint8_t saved_segment = run.current_segment;
    FixLocation saved_location = fix_location;
    run.current_segment = SEG_CELLS;
    static constexpr uint8_t EMPTY_CELL[CELL_SIZE] = {0, 0, 0, 0};
    put_bytes(cell_stream.ledata, EMPTY_CELL, CELL_SIZE);
    fix_location = FixLocation{&cell_stream, cell_stream.serial, int32_t{data_count(cell_stream)} - 2};
    fix_pointer(label);
    run.current_segment = saved_segment;
    fix_location = saved_location;
    run.next_cell = static_cast<uint16_t>(run.next_cell + CELL_SIZE);
    flush_cell_stream(FLUSH_RESERVE);
}
