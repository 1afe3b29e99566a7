// The disassembly view (-d): code segments as instructions with every
// fix-up on a line under the instruction it patches, data segments as hex
// and ASCII rows, for the shipped example as an O file and as the module
// the converter makes of it, and for NASM's modules against their sources.
#include "tests/tools/nasm_fixture.h"

namespace {

TEST(Disassembly, ConvertedExampleShowsEachFixupAtItsInstruction) {
    Scratch scratch;
    std::string module = converted_example(scratch);
    RunResult run = run_program(VESKO_LIST_BIN, {"-d", module}, scratch.path);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out,
              "; module \"hello\"\n"
              "segment DATA class DATA, 0x12 bytes, data, 16-bit\n"
              "    0000: 48 65 6C 6C 6F 2C 20 77 6F 72 6C 64 21 00 11 00  |Hello, world!...|\n"
              "              000E: pointer PROG+0x11, frame group PGROUP\n"
              "    0010: 00 00                                            |..|\n"
              "segment PROG class PROG, 0x25 bytes, code, 16-bit\n"
              "    0000: B8 00 00                mov ax, 0\n"
              "              0001: offset DATA, frame group DGROUP\n"
              "    0003: 50                      push ax\n"
              "    0004: E8 0A 00                call 0x11\n"
              "    0007: 58                      pop ax\n"
              "    0008: FF 06 00 00             inc word ptr [0]\n"
              "              000A: offset UDATA, frame group DGROUP\n"
              "    000C: FF 1E 0E 00             lcall [0xe]\n"
              "              000E: offset DATA+0xE, frame group DGROUP\n"
              "    0010: C3                      ret\n"
              "    0011: 55                      push bp\n"
              "    0012: 8B EC                   mov bp, sp\n"
              "    0014: FF 76 04                push word ptr [bp + 4]\n"
              "    0017: E8 00 00                call _PUTS\n"
              "              0018: self-relative offset _PUTS, frame group PGROUP\n"
              "    001A: 83 C4 02                add sp, 2\n"
              "    001D: C7 06 04 00 01 00       mov word ptr [4], 1\n"
              "              001F: offset UDATA+0x4, frame group DGROUP\n"
              "    0023: 5D                      pop bp\n"
              "    0024: C3                      ret\n"
              "segment UDATA class DATA, 0x14 bytes, data, no data, 16-bit\n");
}

TEST(Disassembly, OFileShowsEachFixupItemByTheNameOrLabelItNames) {
    Scratch scratch;
    write_file(scratch.path + "/hello.O", read_text(std::string(VESKO_EXAMPLES) + "/hello.O"));
    RunResult run = run_program(VESKO_LIST_BIN, {"--disassemble", "hello.O"}, scratch.path);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out,
              "; module \"O module 1\"\n"
              "segment PROG, 0x11 bytes, code, 16-bit\n"
              "    0000: B8 00 00                mov ax, 0\n"
              "              0001: offset label 1\n"
              "    0003: 50                      push ax\n"
              "    0004: E8 00 00                call _greet\n"
              "              0005: self-relative offset _greet\n"
              "    0007: 58                      pop ax\n"
              "    0008: FF 06 00 00             inc word ptr [0]\n"
              "              000A: offset _calls\n"
              "    000C: FF 1E 00 00             lcall [0]\n"
              "              000E: indirect _greet\n"
              "    0010: C3                      ret\n"
              "segment DATA, 0xE bytes, data, 16-bit\n"
              "    0000: 48 65 6C 6C 6F 2C 20 77 6F 72 6C 64 21 00        |Hello, world!.|\n"
              "segment ESEG, 0x0 bytes, data, no data, 16-bit\n"
              "; module \"O module 2\"\n"
              "segment PROG, 0x14 bytes from 0011, code, 16-bit\n"
              "    0011: 55                      push bp\n"
              "    0012: 8B EC                   mov bp, sp\n"
              "    0014: FF 76 04                push word ptr [bp + 4]\n"
              "    0017: E8 00 00                call _puts\n"
              "              0018: self-relative offset _puts\n"
              "    001A: 83 C4 02                add sp, 2\n"
              "    001D: C7 06 00 00 01 00       mov word ptr [0], 1\n"
              "              001F: offset label 4\n"
              "    0023: 5D                      pop bp\n"
              "    0024: C3                      ret\n"
              "segment DATA, 0x0 bytes from 000E, data, no data, 16-bit\n"
              "segment ESEG, 0x0 bytes, data, no data, 16-bit\n");
}

// The instruction texts of a code segment in the -d output, in order.
std::vector<std::string> instructions_of(const std::string& listing, const std::string& segment) {
    std::vector<std::string> texts;
    bool inside = false;
    for (const std::string& line : split_lines(listing)) {
        if (line.rfind("segment ", 0) == 0) inside = line.rfind("segment " + segment + " ", 0) == 0;
        else if (inside && line.rfind("    ", 0) == 0 && line[4] != ' ')
            texts.push_back(line.substr(line.find_first_not_of(' ', line.find(':') + 1 + 24)));
    }
    return texts;
}

struct SourceCode {
    const NasmFixture& fixture;
    const char* segment;               // the code segment
    std::vector<std::string> expected; // its instructions as the source wrote them
    std::vector<std::string> fixups;   // lines that name a fix-up's target at its place
};

TEST(Disassembly, NasmModulesShowTheInstructionsTheirSourcesWrote) {
    const SourceCode sources[] = {
        {NASM_SMALL16,
         "_TEXT",
         {"mov ax, 0", "mov ds, ax", "mov ax, 0", "push ax", "call puts", "add sp, 2",
          "inc word ptr [0]", "lcall far_helper", "lcall [6]", "mov ax, 0", "jmp 0x21", "mov ax, 0x4c00",
          "int 0x21"},
         {"    0009: E8 00 00                call puts\n"
          "              000A: self-relative offset puts, frame target\n",
          "    0013: 9A 00 00 00 00          lcall far_helper\n"
          "              0014: offset far_helper, frame target\n"
          "              0016: base far_helper, frame target\n",
          "              001D: base table, frame target\n",
          "              0001: base DGROUP, frame target\n"}},
        {NASM_FLAT32,
         "CODE32",
         {"mov eax, dword ptr [8]", "lea esi, [0]", "call ext_func", "add eax, 0x12345678",
          "ljmp [0xc]"},
         {"              00000001: offset32 DATA32+0x8, frame group FLAT32\n",
          "    0000000B: E8 00 00 00 00          call ext_func\n"
          "              0000000C: self-relative offset32 ext_func, frame group FLAT32\n"}},
    };
    for (const SourceCode& source : sources) {
        Scratch scratch;
        ASSEMBLE_OR_SKIP(source.fixture, scratch);
        RunResult run = run_program(VESKO_LIST_BIN, {"-d", source.fixture.object}, scratch.path);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(instructions_of(run.out, source.segment), source.expected) << run.out;
        for (const std::string& fixup : source.fixups)
            EXPECT_NE(run.out.find(fixup), std::string::npos) << fixup << "\nin\n" << run.out;
    }
}

// CODE (class CODE) gets "B8 34" from one LEDATA record and "12 E8 00 00"
// from the next, whose FIXUPP makes the call self-relative to external F.
TEST(Disassembly, AnInstructionAcrossTwoDataRecordsReadsWhole) {
    Bytes module = hex(THEADR_TEST);
    module += omf_record(0x96, hex("00 04 43 4F 44 45"));
    module += omf_record(0x98, hex("28 06 00 02 02 01"));
    module += omf_record(0x8C, hex("01 46 00"));
    module += omf_record(0xA0, hex("01 00 00 B8 34"));
    module += omf_record(0xA0, hex("01 02 00 12 E8 00 00"));
    module += omf_record(0x9C, hex("84 02 56 01"));
    module += hex(MODEND_PLAIN);
    std::string listing;
    std::vector<ModuleView> views;
    ASSERT_TRUE(list_file(module, listing, views)) << listing;
    ASSERT_EQ(views.size(), 1u);
    std::string shown;
    print_disassembly(views[0], {}, shown);
    EXPECT_EQ(shown,
              "; module \"TEST\"\n"
              "segment CODE class CODE, 0x6 bytes, code, 16-bit\n"
              "    0000: B8 34 12                mov ax, 0x1234\n"
              "    0003: E8 00 00                call F\n"
              "              0004: self-relative offset F, frame target\n");
}

TEST(Disassembly, CodeOptionTakesADataSegmentAsCode) {
    Scratch scratch;
    std::string module = converted_example(scratch);
    RunResult run = run_program(VESKO_LIST_BIN, {"-d", "--code", "data", module}, scratch.path);
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("segment DATA class DATA, 0x12 bytes, code, 16-bit\n"
                           "    0000: 48                      dec ax\n"),
              std::string::npos) << run.out;
}

} // namespace
