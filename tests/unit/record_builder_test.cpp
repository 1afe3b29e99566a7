// The record builder: frames, checksums, counted names and index fields,
// checked against known record bytes.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>
#include <unistd.h>

#include "driver/driver.h"
#include "omf/omf_record.h"
#include "platform/platform.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Writes the record through the real output path and reads back the file.
Bytes written(RecordBuffer& record) {
    // Test processes run side by side: each writes a file of its own.
    std::string path = testing::TempDir() + std::to_string(getpid()) + "_record.bin";
    driver.output_handle = file_create(path.c_str());
    EXPECT_GE(driver.output_handle, 0);
    write_record(record);
    EXPECT_EQ(file_close(driver.output_handle), 0);
    Bytes bytes;
    if (FILE* file = std::fopen(path.c_str(), "rb")) {
        for (int c; (c = std::fgetc(file)) != EOF;) bytes.push_back(static_cast<uint8_t>(c));
        std::fclose(file);
    }
    std::remove(path.c_str());
    return bytes;
}

Bytes body_of(RecordBuffer& record) {
    return Bytes(body_at(record, 0), body_at(record, body_length(record)));
}

TEST(RecordBuilder, ModendFrameAndChecksum) {
    RecordBuffer record;
    begin_record(record, REC_MODEND);
    put_byte(record, 0);
    EXPECT_EQ(written(record), (Bytes{0x8A, 0x02, 0x00, 0x00, 0x74}));
}

TEST(RecordBuilder, EmptyBodyIsFourBytes) {
    RecordBuffer record;
    begin_record(record, 0x9C);
    EXPECT_EQ(written(record), (Bytes{0x9C, 0x01, 0x00, static_cast<uint8_t>(256 - 0x9C - 1)}));
}

TEST(RecordBuilder, BeginningAgainStartsOverTheOldRecord) {
    RecordBuffer record;
    begin_record(record, REC_LNAMES);
    put_word(record, 0xFFFF);
    (void)written(record);
    begin_record(record, REC_MODEND);
    put_byte(record, 0);
    EXPECT_EQ(written(record), (Bytes{0x8A, 0x02, 0x00, 0x00, 0x74}));
}

TEST(RecordBuilder, LongBodyCarriesHighLengthByteInChecksum) {
    RecordBuffer record;
    begin_record(record, REC_LEDATA);
    for (int i = 0; i < 300; ++i) put_byte(record, 1);
    Bytes bytes = written(record);
    ASSERT_EQ(bytes.size(), 304u);
    EXPECT_EQ(bytes[1], 0x2D); // 301 = 0x012D: body and checksum
    EXPECT_EQ(bytes[2], 0x01);
    uint8_t sum = 0;
    for (uint8_t b : bytes) sum = static_cast<uint8_t>(sum + b);
    EXPECT_EQ(sum, 0);
}

TEST(RecordBuilder, WordsAreLowByteFirst) {
    RecordBuffer record;
    begin_record(record, REC_LEDATA);
    put_word(record, 0x1234);
    EXPECT_EQ(body_of(record), (Bytes{0x34, 0x12}));
}

struct NameCase {
    const char* text;
    Bytes counted;
};

void PrintTo(const NameCase& c, std::ostream* out) { *out << '"' << c.text << '"'; }

class PutName : public testing::TestWithParam<NameCase> {};

// Only an underscore that ends the text is dropped.
TEST_P(PutName, WritesCountedName) {
    RecordBuffer record;
    begin_record(record, REC_LNAMES);
    put_name(record, GetParam().text);
    EXPECT_EQ(body_of(record), GetParam().counted);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, PutName,
    testing::Values(NameCase{"", {0x00}}, NameCase{"_", {0x00}},
                    NameCase{"ABC_", {0x03, 0x41, 0x42, 0x43}},
                    NameCase{"AB__", {0x03, 0x41, 0x42, 0x5F}},
                    NameCase{"_X", {0x02, 0x5F, 0x58}}, NameCase{"A_B", {0x03, 0x41, 0x5F, 0x42}},
                    NameCase{"DATA", {0x04, 0x44, 0x41, 0x54, 0x41}}),
    [](const testing::TestParamInfo<NameCase>& info) { return "text_" + std::to_string(info.index); });

TEST(RecordBuilder, CountedBytesRaiseTheirCount) {
    RecordBuffer record;
    begin_record(record, REC_THEADR);
    put_byte(record, 0);
    for (char c : std::string("TEST")) put_counted_byte(record, 0, static_cast<uint8_t>(c));
    EXPECT_EQ(written(record), (Bytes{0x80, 0x06, 0x00, 0x04, 0x54, 0x45, 0x53, 0x54, 0x36}));
}

struct IndexCase {
    uint16_t value;
    Bytes bytes;
};

TEST(RecordBuilder, IndexFormTakesOneOrTwoBytes) {
    for (const IndexCase& c : {IndexCase{0x00, {0x00}}, IndexCase{0x7F, {0x7F}},
                               IndexCase{0x80, {0x80, 0x80}}, IndexCase{0x85, {0x80, 0x85}},
                               IndexCase{200, {0x80, 0xC8}}, IndexCase{0x0102, {0x81, 0x02}},
                               IndexCase{0x7FFF, {0xFF, 0xFF}}}) {
        RecordBuffer record;
        begin_record(record, REC_PUBDEF);
        put_index(record, c.value);
        EXPECT_EQ(body_of(record), c.bytes) << "value " << c.value;
    }
}

} // namespace
