// The symbol table: a name is folded, entered once and found again however
// it was read, and each entry is charged against the arena.
#include <gtest/gtest.h>

#include <cctype>
#include <iterator>
#include <string>

#include "common/run_state.h"
#include "driver/driver.h"
#include "input/o_format.h"
#include "input/symbols.h"

namespace {

std::string name_item(const std::string& name, uint16_t label) {
    return name + '\0' + static_cast<char>(label & 0xFF) + static_cast<char>(label >> 8);
}

// Binds the name to the label as pass one binds an IT_NAME item read from
// the window, with `after` more bytes of data behind the item: by the fast
// lane when it takes the item, else by bind_name.
uint16_t bind_item(const std::string& name, uint16_t label, size_t after = 0) {
    std::string item = name_item(name, label);
    std::string data = item + std::string(after, '\x7F');
    data.copy(reinterpret_cast<char*>(window.buffer), data.size());
    window.read_pos = 0;
    window.data_end = static_cast<uint32_t>(data.size()); // below the mark: nothing more to read
    uint32_t size = bind_known_short_name(window.buffer, window.data_end);
    if (size != 0) window.read_pos = size;
    else bind_name(1);
    EXPECT_EQ(window.read_pos, item.size());
    return labels.label_value[label];
}

class SymbolNames : public testing::Test {
  protected:
    void SetUp() override {
        reset_run();
        setup_arena();
        run.current_segment = SEG_PROG;
    }
};

// Names that differ only in letter case are one symbol, held folded.
TEST_F(SymbolNames, FoldedNameIsEnteredOnce) {
    uint16_t first = bind_item("ab", 0);
    EXPECT_EQ(bind_item("AB", 1), first);
    EXPECT_EQ(symbols.entry_count, 1);
    EXPECT_EQ(std::string(entry_name(entry_at(first))), "AB");
}

// A name is read a word at a time where the window holds enough bytes
// behind it, byte by byte near the end of the data, and a short name found
// again by its head alone: every way finds the one entry, whatever the case.
TEST_F(SymbolNames, NameIsFoundHoweverItWasRead) {
    const std::string names[] = {"",        "x",          "seven_7",         "eight_88",
                                 "fifteen_letters", "_sixteen_letters", "a_name_of_some_length",
                                 std::string(251, 'q')};
    for (const std::string& name : names) {
        uint16_t near_end = bind_item(name, 0);
        std::string upper = name;
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        EXPECT_EQ(bind_item(name, 1, 64), near_end) << name;
        EXPECT_EQ(bind_item(upper, 2, 64), near_end) << name;
        EXPECT_EQ(bind_item(name, 3, 5), near_end) << name;
        EXPECT_EQ(bind_item(upper, 4, 5), near_end) << name;
    }
    EXPECT_EQ(symbols.entry_count, std::size(names));
}

// Folding lowers every byte from 0x61 up by 0x20, the high ones too, once:
// 0x80 and 0x60 fold alike, 0xE1 and 0xC1 do not, nor 0x40 and 0x60.
TEST_F(SymbolNames, FoldingLowersEveryByteFrom0x61) {
    uint16_t high = bind_item("\x80\xE1\xFF", 0);
    EXPECT_EQ(bind_item("\x60\xE1\xFF", 1, 64), high);
    EXPECT_NE(bind_item("\x80\xC1\xFF", 2, 64), high);
    EXPECT_EQ(bind_item("{\x7F", 3, 64), bind_item("[_", 4, 64));
    EXPECT_NE(bind_item("@@", 5, 64), bind_item("``", 6, 64));
    uint16_t folded_to_0x80 = bind_item("\xA0", 7, 64);
    EXPECT_NE(bind_item("\x80", 8, 64), folded_to_0x80); // 0x80 is high, not below 0x61
    EXPECT_EQ(symbols.entry_count, 7);
}

// The fast lane binds a short name already entered in this segment, and
// leaves to bind_name, untouched, a new name, a long one, one entered in
// another segment (to be reported) and one whose item the window cuts.
TEST_F(SymbolNames, FastLaneTakesOnlyKnownShortNames) {
    uint16_t known = bind_item("_strlen", 0);
    const std::string long_name = "_a_name_of_sixteen";
    bind_item(long_name, 1);
    std::string tail(32, '\x7F');
    auto lane = [&](const std::string& name, uint16_t label, size_t after) {
        std::string data = name_item(name, label) + tail.substr(0, after);
        return bind_known_short_name(reinterpret_cast<const uint8_t*>(data.data()), static_cast<uint32_t>(data.size()));
    };
    EXPECT_EQ(lane("_STRLEN", 5, 32), 7u + 3u);
    EXPECT_EQ(labels.label_kind[5], LK_NAME);
    EXPECT_EQ(labels.label_value[5], known);
    EXPECT_EQ(lane("_strcat", 6, 32), 0u);
    EXPECT_EQ(lane(long_name, 7, 32), 0u);
    EXPECT_EQ(lane("_strlen", 8, 2), 0u); // the label is in the window, the lane's room is not
    run.current_segment = SEG_DATA;
    EXPECT_EQ(lane("_strlen", 9, 32), 0u);
    for (uint16_t label : {6, 7, 8, 9}) EXPECT_EQ(labels.label_kind[label], LK_LOCAL) << label;
    EXPECT_EQ(symbols.entry_count, 2);
}

// Pass two holds a short name's bytes at its label and looks the name up
// where the label is first used: the entry pass one made, whatever the
// case; a name pass one never saw (the file changed) is entered then.
TEST_F(SymbolNames, HeldNameIsLookedUpAtItsFirstUse) {
    uint16_t known = bind_item("_printf", 0);
    std::string item = std::string("_PRINTF") + '\0' + '\x05' + '\0' + std::string(32, '\x7F');
    const uint8_t* at = reinterpret_cast<const uint8_t*>(item.data());
    uint32_t size = hold_short_name(at, static_cast<uint32_t>(item.size()));
    if (size == 0) GTEST_SKIP() << "no short-name path on this machine";
    EXPECT_EQ(size, 7u + 3u);
    EXPECT_TRUE(is_name_label(5));
    EXPECT_EQ(name_entry(5), known);
    EXPECT_EQ(labels.label_kind[5], LK_NAME);

    std::string unseen = std::string("_puts") + '\0' + '\x06' + '\0' + std::string(32, '\x7F');
    hold_short_name(reinterpret_cast<const uint8_t*>(unseen.data()), static_cast<uint32_t>(unseen.size()));
    uint16_t entered = name_entry(6);
    EXPECT_EQ(symbols.entry_count, 2);
    EXPECT_EQ(std::string(entry_name(entry_at(entered))), "_PUTS");
    EXPECT_EQ(bind_item("_puts", 7), entered);
}

// An entry costs 12 bytes and its name's characters against the arena.
TEST_F(SymbolNames, EntriesAreChargedTwelveBytesAndTheirName) {
    bind_item("ABC", 0);
    bind_item("", 1);
    EXPECT_EQ(symbols.arena_next, 12u + 3u + 12u);
}

} // namespace
