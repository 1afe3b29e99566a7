// The input window on real files: how many reads each pass makes, and that
// items reaching past the lookahead are read from the file's real bytes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>
#include <unistd.h>

#include "common/run_state.h"
#include "driver/driver.h"
#include "input/o_format.h"
#include "input/symbols.h"
#include "omf/omf_record.h"
#include "platform/platform.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Test processes run side by side: each takes names of its own.
std::string temp_path(const char* name) {
    return testing::TempDir() + std::to_string(getpid()) + "_" + name;
}

void write_file(const std::string& path, const Bytes& bytes) {
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

// A skipped string item of `total` bytes: tag, characters, NUL.
void add_skip_string(Bytes& o, size_t total) {
    o.push_back(IT_SKIP_STRING);
    o.insert(o.end(), total - 2, 'x');
    o.push_back(0);
}

// One O module of exactly `size` bytes that only steps over its items
// (a segment item fills a last single byte).
Bytes padded_module(size_t size) {
    Bytes o;
    for (size_t rest = size - 1; rest > 0; rest = size - 1 - o.size()) {
        if (rest == 1) o.push_back(IT_SEG_PROG);
        else add_skip_string(o, rest <= 200 ? rest : std::min<size_t>(200, rest - 2));
    }
    o.push_back(IT_END);
    return o;
}

struct PassReads {
    uint32_t after_pass_one;
    uint32_t after_pass_two;
    Bytes output; // the definitions and contents written
};

Bytes read_file(const std::string& path) {
    Bytes bytes;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return bytes;
    for (int c; (c = std::fgetc(file)) != EOF;) bytes.push_back(static_cast<uint8_t>(c));
    std::fclose(file);
    return bytes;
}

// Runs both passes over the file in-process, as the driver does.
PassReads run_both_passes(const Bytes& input) {
    reset_run();
    setup_arena();
    std::string in = temp_path("window_in.O");
    std::string out = temp_path("window_out.OBJ");
    write_file(in, input);
    std::strcpy(driver.input_name, in.c_str());
    std::strcpy(driver.output_name, out.c_str());
    driver.output_handle = file_create(out.c_str());
    run_pass(1);
    PassReads reads{window.fill_count, 0, {}};
    write_definitions();
    run_pass(2);
    reads.after_pass_two = window.fill_count;
    file_close(driver.input_handle);
    file_close(driver.output_handle);
    reads.output = read_file(out);
    std::remove(in.c_str());
    std::remove(out.c_str());
    return reads;
}

TEST(InputWindow, SmallInputIsReadOnceForBothPasses) {
    PassReads reads = run_both_passes(padded_module(5000));
    EXPECT_EQ(reads.after_pass_one, 1u);
    EXPECT_EQ(reads.after_pass_two, 1u);
}

// The first read fills the window to its mark, so a second read must show
// that nothing follows; pass two then rewinds and reads again.
TEST(InputWindow, InputOfExactlyOneReadIsReadAgain) {
    Bytes input = padded_module(READ_SIZE);
    ASSERT_EQ(input.size(), READ_SIZE);
    PassReads reads = run_both_passes(input);
    EXPECT_EQ(reads.after_pass_one, 2u);
    EXPECT_EQ(reads.after_pass_two, 4u);
}

TEST(InputWindow, EarlyEndMarkKeepsLongInputToOneRead) {
    Bytes input = padded_module(4000);
    input.push_back(END_MARK);
    input.resize(3 * READ_SIZE, 0xEE); // never looked at
    PassReads reads = run_both_passes(input);
    EXPECT_EQ(reads.after_pass_one, 1u);
    EXPECT_EQ(reads.after_pass_two, 1u);
}

TEST(InputWindow, LongInputIsReadTwice) {
    Bytes input;
    for (int i = 0; i < 5; ++i) {
        Bytes module = padded_module(9000);
        input.insert(input.end(), module.begin(), module.end());
    }
    PassReads reads = run_both_passes(input);
    EXPECT_EQ(reads.after_pass_one, 5u);
    EXPECT_EQ(reads.after_pass_two, 10u);
}

// Items far longer than the lookahead, across read boundaries: a name of
// 200 characters and skipped strings of several thousand bytes.
TEST(InputWindow, LongItemsAreReadFromTheFile) {
    Bytes input;
    for (int round = 0; round < 4; ++round) {
        add_skip_string(input, 7000);
        std::string name(200, static_cast<char>('a' + round));
        input.push_back(IT_NAME);
        input.insert(input.end(), name.begin(), name.end());
        input.push_back(0);
        input.push_back(static_cast<uint8_t>(round));
        input.push_back(0);
        input.push_back(IT_END);
    }
    run_both_passes(input);
    ASSERT_EQ(symbols.entry_count, 4);
    for (int round = 0; round < 4; ++round) {
        const SymbolEntry& entry = entry_at(static_cast<uint16_t>(round));
        EXPECT_EQ(std::string(entry_name(entry)), std::string(200, static_cast<char>('A' + round)));
    }
}

// An O module with an item of every kind the fast lane takes or leaves:
// short and long names, used by fix-ups and a pointer cell, skipped items
// with short and long strings and counted blocks, some longer than the
// lookahead, and contents.
void add_item(Bytes& o, std::initializer_list<uint8_t> bytes) { o.insert(o.end(), bytes); }
void add_text(Bytes& o, const std::string& text) {
    o.insert(o.end(), text.begin(), text.end());
    o.push_back(0);
}
Bytes mixed_module() {
    Bytes o;
    add_item(o, {IT_SEG_PROG, IT_NAME});
    add_text(o, "handler");
    add_item(o, {1, 0, IT_DEFINE, 2, 0, 0, 0, IT_BYTES + 4, 0xFF, 0x1E, 0, 0, IT_FIX_INDIRECT, 1, 0});
    add_item(o, {IT_SKIP_BLOCK});
    add_text(o, "type_text");
    add_item(o, {0x34, 0x12, 60});
    o.insert(o.end(), 60, 0x55);
    add_item(o, {IT_NAME});
    add_text(o, "_a_name_longer_than_sixteen");
    add_item(o, {3, 0, IT_BYTES + 2, 0, 0, IT_FIX_OFFSET, 3, 0, IT_SKIP_STRING});
    add_text(o, "a_file_name_of_some_thirty_chars.c");
    add_item(o, {IT_SKIP_STRING_WORD});
    add_text(o, "local");
    add_item(o, {7, 0, IT_SKIP_BLOCK_LAST});
    add_text(o, std::string(40, 't'));
    add_item(o, {0, 0, 250});
    o.insert(o.end(), 250, 0x55);
    add_item(o, {IT_SKIP_STRING_LAST});
    add_text(o, std::string(150, 'f'));
    add_item(o, {IT_SKIP_WORD, 9, 0, IT_NAME});
    add_text(o, "_Short");
    add_item(o, {4, 0, IT_BYTES + 2, 0, 0, IT_FIX_OFFSET, 4, 0, IT_END});
    return o;
}

// The items decode alike wherever a read ends inside them: the output is
// the same with the first read boundary at every byte of the module.
TEST(InputWindow, OutputDoesNotDependOnWhereReadsEnd) {
    Bytes module = mixed_module();
    Bytes first;
    for (size_t pad = READ_SIZE - module.size() - 8; pad <= READ_SIZE + 2; ++pad) {
        Bytes input = padded_module(pad);
        for (int copy = 0; copy < 3; ++copy) input.insert(input.end(), module.begin(), module.end());
        Bytes output = run_both_passes(input).output;
        ASSERT_FALSE(output.empty());
        if (first.empty()) first = output;
        ASSERT_EQ(output, first) << "padding of " << pad << " bytes";
    }
    EXPECT_EQ(symbols.entry_count, 3);
}

} // namespace
