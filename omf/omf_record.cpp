// The record builder: every record of the output is assembled in a
// RecordBuffer and written in one piece.
#include <cstring>

#include "driver/driver.h"
#include "omf/omf_record.h"
#include "platform/platform.h"

namespace {

void set_body_length(RecordBuffer& record, uint16_t length) {
    record.bytes[1] = static_cast<uint8_t>(length & 0xFF);
    record.bytes[2] = static_cast<uint8_t>(length >> 8);
}

} // namespace

void begin_record(RecordBuffer& record, uint8_t type) {
    record.bytes[0] = type;
    set_body_length(record, 0);
}

void put_byte(RecordBuffer& record, uint8_t value) {
    uint16_t length = body_length(record);
    *body_at(record, length) = value;
    set_body_length(record, static_cast<uint16_t>(length + 1));
}

void put_word(RecordBuffer& record, uint16_t value) {
    put_byte(record, static_cast<uint8_t>(value & 0xFF));
    put_byte(record, static_cast<uint8_t>(value >> 8));
}

void put_bytes(RecordBuffer& record, const uint8_t* from, size_t count) {
    uint16_t length = body_length(record);
    std::memcpy(body_at(record, length), from, count);
    set_body_length(record, static_cast<uint16_t>(length + count));
}

void put_counted_byte(RecordBuffer& record, uint16_t count_pos, uint8_t value) {
    put_byte(record, value);
    uint8_t* count = body_at(record, count_pos);
    *count = static_cast<uint8_t>(*count + 1);
}

void put_name(RecordBuffer& record, const char* text) {
    uint16_t count_pos = body_length(record);
    put_byte(record, 0);
    for (const char* at = text; *at != '\0'; ++at) {
        if (*at == '_' && at[1] == '\0') break;
        put_counted_byte(record, count_pos, static_cast<uint8_t>(*at));
    }
}

void put_index(RecordBuffer& record, uint16_t value) {
    if (value >= 0x80) put_byte(record, static_cast<uint8_t>((value >> 8) | 0x80));
    put_byte(record, static_cast<uint8_t>(value & 0xFF));
}

void write_record(RecordBuffer& record) {
    uint16_t length = static_cast<uint16_t>(body_length(record) + 1);
    set_body_length(record, length);
    size_t checksum_at = RECORD_FRAME + length - 1;
    uint8_t sum = 0;
    for (size_t i = 0; i < checksum_at; ++i) sum = static_cast<uint8_t>(sum + record.bytes[i]);
    record.bytes[checksum_at] = static_cast<uint8_t>(-sum);
    if (file_write(driver.output_handle, record.bytes, static_cast<int>(checksum_at + 1)) < 0)
        fatal_file(MSG_CANNOT_WRITE, driver.output_name);
}
