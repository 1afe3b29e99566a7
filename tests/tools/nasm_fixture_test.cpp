// vesko-list on modules that NASM writes: every record reads as sound, every
// name shows, the symbol view names what each module defines and needs, and
// a damaged copy is reported where the damage is.
#include "tests/tools/nasm_fixture.h"

namespace {

struct NamedFixture {
    const NasmFixture& fixture;
    std::vector<std::string> names; // each appears in the listing, quoted
};

const NamedFixture NAMED_FIXTURES[] = {
    {NASM_SMALL16,
     {"small16.asm", "_TEXT", "CODE", "_DATA", "_BSS", "BSS", "DGROUP", "puts", "far_helper",
      "main", "message", "counter", "table", "MessageBoxA", "user32.dll"}},
    {NASM_FLAT32, {"flat32.asm", "CODE32", "DATA32", "FLAT32", "ext_func", "entry32", "big_buffer"}},
    {NASM_BORLAND, {"small16.asm", "_TEXT", "DGROUP", "puts", "main", "message", "table"}},
    {NASM_FIXUPS16, {"fixups16.asm", "_TEXT", "CODE", "far_thing"}},
};

RunResult list(const Scratch& scratch, const std::vector<std::string>& words) {
    return run_program(VESKO_LIST_BIN, words, scratch.path);
}

TEST(NasmModules, ListSoundWithEveryName) {
    for (const NamedFixture& named : NAMED_FIXTURES) {
        Scratch scratch;
        ASSEMBLE_OR_SKIP(named.fixture, scratch);
        RunResult run = list(scratch, {named.fixture.object});
        EXPECT_EQ(run.status, 0) << named.fixture.object << "\n" << run.out;
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.out.find("error:"), std::string::npos) << run.out;
        EXPECT_EQ(run.out.find(" bad, should be "), std::string::npos) << run.out;
        for (const std::string& name : named.names)
            EXPECT_NE(run.out.find("\"" + name + "\""), std::string::npos)
                << named.fixture.object << " does not show " << name;
    }
}

TEST(NasmModules, RecordsOfEachKindAreDecoded) {
    Scratch scratch;
    ASSEMBLE_OR_SKIP(NASM_SMALL16, scratch);
    ASSEMBLE_OR_SKIP(NASM_FLAT32, scratch);
    ASSEMBLE_OR_SKIP(NASM_BORLAND, scratch);
    std::string small = list(scratch, {NASM_SMALL16.object}).out;
    std::string flat = list(scratch, {NASM_FLAT32.object}).out;
    std::string debug = list(scratch, {NASM_BORLAND.object}).out;
    const std::pair<const std::string*, const char*> expected[] = {
        {&small, "    type 0x00, class 0x00 translator\n    text \"The Netwide Assembler"},
        {&small, "    IMPDEF \"MessageBoxA\" from module \"user32.dll\", entry \"\" (the internal name)\n"},
        {&small, "    EXPDEF \"main\" internal \"\" (the exported name), flags 0x00\n"},
        {&small, "    common 3 \"counter\" type 0, data type 0x62, near 0x2\n"},
        {&small, "    common 4 \"table\" type 0, data type 0x61, far 16*0x1\n"},
        {&small, "fixup at 0x001, segment offset 0x0001: base M=1, frame F5 target, target T5 group 1 \"DGROUP\""},
        {&small, "    module type 0xC1: main 1, start address 1\n"
                 "    start frame F0 segment 1 \"_TEXT\", target T0 segment 1 \"_TEXT\", displacement 0x0000\n"},
        {&flat, "    acbp 0xA9: align 5 dword, combine 2 public, big 0, page 1, use32\n"},
        {&flat, " FIXUPP32 length "},
        {&flat, "offset32 M=0, frame F1 group 1 \"FLAT32\", target T6 external 1 \"ext_func\", value 0x00000000\n"},
        {&flat, " MODEND32 length 0x0002 "},
        {&debug, " LINNUM length "},
        {&debug, "    line 18 at 0x0000\n"},
        {&debug, "class 0xA2 link pass separator\n    subtype 0x01\n"},
    };
    for (const auto& [listing, text] : expected)
        EXPECT_NE(listing->find(text), std::string::npos) << "missing: " << text << "\nin:\n" << *listing;
}

TEST(NasmModules, SymbolViewNamesWhatEachModuleDefinesAndNeeds) {
    Scratch scratch;
    ASSEMBLE_OR_SKIP(NASM_SMALL16, scratch);
    ASSEMBLE_OR_SKIP(NASM_FLAT32, scratch);
    RunResult run = list(scratch, {"-t", NASM_SMALL16.object, NASM_FLAT32.object});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out,
              "; file small16.obj\n"
              "; module \"small16.asm\"\n"
              "i \"MessageBoxA\"         user32.dll\n"
              "S \"_TEXT\"               start address, frame segment _TEXT\n"
              "C \"counter\"             near 0x2\n"
              "U \"far_helper\"\n"
              "T \"main\"                _TEXT:0x0000\n"
              "e \"main\"\n"
              "D \"message\"             _DATA:0x0000\n"
              "U \"puts\"\n"
              "C \"table\"               far 16*0x1\n"
              "; file flat32.obj\n"
              "; module \"flat32.asm\"\n"
              "C \"big_buffer\"          far 256*0x1\n"
              "T \"entry32\"             CODE32:0x0000\n"
              "U \"ext_func\"\n");
}

// Two FIXUPP records after one LEDATA: the fix-ups of both patch it, each at
// its place.
TEST(NasmModules, EveryFixupRecordAfterOneLedataPatchesIt) {
    Scratch scratch;
    ASSEMBLE_OR_SKIP(NASM_FIXUPS16, scratch);
    std::string listing = list(scratch, {NASM_FIXUPS16.object}).out;
    size_t ledata = listing.find(" LEDATA length ");
    size_t first = listing.find(" FIXUPP length ", ledata);
    size_t second = listing.find(" FIXUPP length ", first + 1);
    ASSERT_NE(second, std::string::npos) << listing;
    EXPECT_EQ(listing.find(" LEDATA length ", ledata + 1), std::string::npos) << listing;
    EXPECT_NE(listing.find("    fixup at 0x256, segment offset 0x0256: offset M=1, frame F5 target,"
                           " target T6 external 1 \"far_thing\", value 0x0000\n", second),
              std::string::npos) << listing.substr(second, 400);
    EXPECT_NE(listing.find("    fixup at 0x258, segment offset 0x0258: offset32 M=1, ", second),
              std::string::npos) << listing.substr(second, 400);
    std::string bytes = read_text(scratch.path + "/" + NASM_FIXUPS16.object);
    std::string text;
    std::vector<ModuleView> views;
    ASSERT_TRUE(list_file(Bytes(bytes.begin(), bytes.end()), text, views));
    ASSERT_EQ(views[0].fixups.size(), 301u);
    for (size_t i = 0; i < views[0].fixups.size(); ++i)
        ASSERT_EQ(views[0].fixups[i].offset, 2 * i) << i;
}

// A damaged copy of each module: its first checksum, and its end cut off.
TEST(NasmModules, DamagedCopiesAreReportedWhereTheDamageIs) {
    for (const NamedFixture& named : NAMED_FIXTURES) {
        Scratch scratch;
        ASSEMBLE_OR_SKIP(named.fixture, scratch);
        std::string bytes = read_text(scratch.path + "/" + named.fixture.object);
        size_t theadr_end = 3 + (static_cast<uint8_t>(bytes[1]) | static_cast<uint8_t>(bytes[2]) << 8);
        std::string bad_sum = bytes;
        bad_sum[theadr_end - 1] = static_cast<char>(bad_sum[theadr_end - 1] + 1);
        write_file(scratch.path + "/sum.obj", bad_sum);
        write_file(scratch.path + "/cut.obj", bytes.substr(0, bytes.size() - 2));
        RunResult sum = list(scratch, {"sum.obj"});
        EXPECT_EQ(sum.status, 1);
        char expected[64];
        std::snprintf(expected, sizeof expected, "checksum 0x%02X bad, should be 0x%02X\n",
                      static_cast<uint8_t>(bad_sum[theadr_end - 1]),
                      static_cast<uint8_t>(bytes[theadr_end - 1]));
        EXPECT_EQ(sum.out.find("0x000000 THEADR"), 0u);
        EXPECT_NE(sum.out.find(expected), std::string::npos) << sum.out;
        RunResult cut = list(scratch, {"cut.obj"});
        EXPECT_EQ(cut.status, 1);
        size_t modend = cut.out.find(" MODEND");
        ASSERT_NE(modend, std::string::npos) << cut.out;
        EXPECT_NE(cut.out.find("\n    error: the record runs past the end of the file: ", modend),
                  std::string::npos) << cut.out;
    }
}

} // namespace
