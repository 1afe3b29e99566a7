// vesko-diff on what a linker acts on beyond the bytes: the start address
// in each way MODEND can spell it, and how a COMDAT is picked and aligned.
// Spellings that a linker takes the same are the same; others differ.
#include "tests/tools/known_records.h"

namespace {

// CODE (byte aligned) and DATA in DGROUP, external X, code in CODE; then
// `more` records and MODEND with body `modend`.
Bytes linked_module(const Bytes& more, const char* modend) {
    return hex(THEADR_TEST) + omf_record(0x96, hex("00 04 43 4F 44 45 06 44 47 52 4F 55 50 04 44 41 54 41 02 5F 46")) +
           omf_record(0x98, hex("28 10 00 02 02 01")) + omf_record(0x98, hex("48 10 00 04 04 01")) +
           omf_record(0x9A, hex("03 FF 02")) + omf_record(0x8C, hex("01 58 00")) +
           omf_record(0xA0, hex("01 00 00 90 90 90 C3")) + more + omf_record(0x8A, hex(modend));
}

// A COMDAT _F of one RET: its attributes byte and align byte, in CODE
// when the allocation is explicit.
Bytes comdat(uint8_t attributes, uint8_t align) {
    Bytes base = (attributes & 0x0F) == 0 ? hex("00 01") : Bytes{};
    return omf_record(0xC2, Bytes{0x00, attributes, align, 0x00, 0x00, 0x00} + base + hex("05 C3"));
}

RunResult compare(const Bytes& old_module, const Bytes& new_module, Scratch& scratch) {
    write_file(scratch.path + "/old.obj", old_module);
    write_file(scratch.path + "/new.obj", new_module);
    return run_program(VESKO_DIFF_BIN, {"old.obj", "new.obj"}, scratch.path);
}

TEST(DiffLink, StartAddressesCompareAsTheLinkerTakesThem) {
    const struct {
        const char* what;
        const char* old_modend;
        const char* new_modend;
        const char* first_line; // "" when the same
    } cases[] = {
        {"an external target: its own frame or named", "C1 52 01 00 00", "C1 22 01 01 00 00", ""},
        {"a group target: its own frame or named", "C1 51 01 02 00", "C1 11 01 01 02 00", ""},
        {"a physical address or a frame number target", "C0 34 12 10 00", "C1 33 34 12 34 12 10 00", ""},
        {"a segment in its group's frame or its own", "C1 10 01 01 00 00", "C1 00 01 01 00 00",
         "start address: CODE (start address, frame group DGROUP) in OLD, CODE (start address, frame "
         "segment CODE) in NEW\n"},
        {"another physical offset", "C0 34 12 10 00", "C0 34 12 12 00",
         "start address: 0x1234:0x0010 (start address, physical) in OLD, 0x1234:0x0012 (start address, "
         "physical) in NEW\n"},
        {"another external", "C1 52 01 00 00", "C1 50 01 00 00",
         "start address: X (start address, frame target) in OLD, CODE (start address, frame segment CODE) in NEW\n"},
    };
    for (const auto& c : cases) {
        Scratch scratch;
        RunResult run = compare(linked_module({}, c.old_modend), linked_module({}, c.new_modend), scratch);
        EXPECT_EQ(run.out.substr(0, run.out.find('\n') + 1), c.first_line) << c.what << "\n" << run.out << run.err;
        EXPECT_EQ(run.status, *c.first_line ? 1 : 0) << c.what << "\n" << run.err;
    }
}

TEST(DiffLink, AComdatsSelectionAllocationAndAlignmentCount) {
    const struct {
        const char* what;
        Bytes old_comdat, new_comdat;
        const char* first_line; // "" when the same
    } cases[] = {
        {"align 0 takes its segment's: byte", comdat(0x10, 0), comdat(0x10, 1), ""},
        {"another selection", comdat(0x10, 1), comdat(0x30, 1),
         "comdat _F: selection pick any in OLD, exact match in NEW\n"},
        {"another alignment", comdat(0x10, 1), comdat(0x10, 3),
         "comdat _F: alignment byte in OLD, paragraph in NEW\n"},
        {"another allocation", comdat(0x11, 1), comdat(0x10, 1),
         "comdat _F: placement far code in OLD, segment CODE in NEW\n"},
    };
    for (const auto& c : cases) {
        Scratch scratch;
        RunResult run = compare(linked_module(c.old_comdat, "00"), linked_module(c.new_comdat, "00"), scratch);
        EXPECT_EQ(run.out.substr(0, run.out.find('\n') + 1), c.first_line) << c.what << "\n" << run.out << run.err;
        EXPECT_EQ(run.status, *c.first_line ? 1 : 0) << c.what << "\n" << run.err;
    }
}

} // namespace
