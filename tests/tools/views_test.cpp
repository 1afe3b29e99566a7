// What the disassembly view shows beyond instructions and rows: labels at
// publics, near branches named by the label at or before their target,
// direct far branches named by a single pointer fix-up, signed addends,
// -j, stretches with no data and runs of repeats; the large-model example.
#include "tests/tools/nasm_fixture.h"

namespace {

// The module of `records` between THEADR "TEST" and MODEND, written to
// `scratch` and shown by vesko-list with `words` before its name.
RunResult show(const Bytes& records, const std::vector<std::string>& words, Scratch& scratch) {
    write_file(scratch.path + "/test.obj", hex(THEADR_TEST) + records + hex(MODEND_PLAIN));
    std::vector<std::string> all = words;
    all.push_back("test.obj");
    return run_program(VESKO_LIST_BIN, all, scratch.path);
}

// A code segment with public `top` at 0, external F, and: a direct far
// call and jump whose addresses each take one pointer fix-up to F, a near
// call to F whose field holds -4, and a short jump back to the call.
struct FarBranches {
    const char* what;
    Bytes records;        // up to the data record
    uint8_t fixupp;       // FIXUPP or FIXUPP32
    const char* fixups;   // its body
    std::string expected; // the -d output
};

std::vector<FarBranches> far_branches() {
    return {
        {"16-bit code, pointer fix-ups",
         omf_record(0x96, hex("00 04 43 4F 44 45")) + omf_record(0x98, hex("28 20 00 02 02 01")) +
             omf_record(0x8C, hex("01 46 00")) +
             omf_record(0x90, hex("00 01 03 74 6F 70 00 00 00")) +
             omf_record(0xA0, hex("01 00 00  9A 00 00 00 00  EA 00 00 00 00  E8 FC FF  EB FB")),
         0x9C, "CC 01 56 01  CC 06 56 01  84 0B 56 01",
         "; module \"TEST\"\n"
         "segment CODE class CODE, 0x20 bytes, data up to 0xF, code, 16-bit\n"
         "0000 <top>:\n"
         "    0000: 9A 00 00 00 00          lcall F\n"
         "              0001: pointer F, frame target\n"
         "    0005: EA 00 00 00 00          ljmp F\n"
         "              0006: pointer F, frame target\n"
         "    000A: E8 FC FF                call F-0x4\n"
         "              000B: self-relative offset F-0x4, frame target\n"
         "    000D: EB FB                   jmp 0xa <top+0xa>\n"},
        {"32-bit code, pointer48 fix-ups",
         omf_record(0x96, hex("00 06 43 4F 44 45 33 32 04 43 4F 44 45")) +
             omf_record(0x99, hex("29 20 00 00 00 02 03 01")) + omf_record(0x8C, hex("01 46 00")) +
             omf_record(0x91, hex("00 01 03 74 6F 70 00 00 00 00 00")) +
             omf_record(0xA1, hex("01 00 00 00 00  9A 00 00 00 00 00 00  EA 00 00 00 00 00 00"
                                  "  E8 FC FF FF FF  EB FB")),
         0x9D, "EC 01 56 01  EC 08 56 01  A4 0F 56 01",
         "; module \"TEST\"\n"
         "segment CODE32 class CODE, 0x20 bytes, data up to 0x15, code, 32-bit\n"
         "00000000 <top>:\n"
         "    00000000: 9A 00 00 00 00 00 00    lcall F\n"
         "              00000001: pointer48 F, frame target\n"
         "    00000007: EA 00 00 00 00 00 00    ljmp F\n"
         "              00000008: pointer48 F, frame target\n"
         "    0000000E: E8 FC FF FF FF          call F-0x4\n"
         "              0000000F: self-relative offset32 F-0x4, frame target\n"
         "    00000013: EB FB                   jmp 0x10 <top+0x10>\n"},
    };
}

TEST(Views, FarBranchesTakeTheirTargetFromOnePointerFixup) {
    for (const FarBranches& module : far_branches()) {
        Scratch scratch;
        RunResult run =
            show(module.records + omf_record(module.fixupp, hex(module.fixups)), {"-d"}, scratch);
        EXPECT_EQ(run.out, module.expected) << module.what;
        EXPECT_EQ(run.status, 0) << module.what;
        EXPECT_EQ(run.err, "") << module.what;
    }
}

TEST(Views, DamagedCopiesOfTheFarBranchesAreReported) {
    for (const FarBranches& module : far_branches()) {
        Scratch scratch;
        // The last fix-up loses its target datum: its FIXUPP record ends inside it.
        Bytes fixups = hex(module.fixups);
        fixups.pop_back();
        RunResult run = show(module.records + omf_record(module.fixupp, fixups), {"-d"}, scratch);
        EXPECT_EQ(run.status, 1) << module.what;
        EXPECT_EQ(run.out.rfind("    error: the record ends inside the target datum\n", 0), 0u)
            << module.what << "\n" << run.out;
    }
}

// CODE and DATA of 0x1000 bytes: 0x100 NOPs from one LIDATA block, three
// NOPs and RET from LEDATA at 0x200, 8 times the 8 bytes 40..47 at 0x300;
// 0x40 rows of "A" from one block, then three rows of zeros, each with an
// offset fix-up at its start, and at 0x500 16 times the 9 bytes
// "123456789". Only the later copies of each block, and what no record
// gave, are one line.
TEST(Views, IteratedCopiesAndStretchesWithoutDataAreOneLineEach) {
    Scratch scratch;
    std::string sixteen_a = "41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41";
    std::string sixteen_0 = "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00";
    Bytes records = omf_record(0x96, hex("00 04 43 4F 44 45 04 44 41 54 41")) +
                    omf_record(0x98, hex("28 00 10 02 02 01")) +
                    omf_record(0x98, hex("48 00 10 03 03 01")) + omf_record(0x8C, hex("01 46 00")) +
                    omf_record(0xA2, hex("01 00 00  00 01 00 00 01 90")) +
                    omf_record(0xA0, hex("01 00 02 90 90 90 C3")) +
                    omf_record(0xA2, hex("01 00 03  08 00 00 00 08 40 41 42 43 44 45 46 47")) +
                    omf_record(0xA2, hex("02 00 00  40 00 00 00 10 " + sixteen_a)) +
                    omf_record(0xA2, hex("02 00 04  03 00 00 00 10 " + sixteen_0)) +
                    omf_record(0x9C, hex("C4 05 56 01")) +
                    omf_record(0xA2, hex("02 00 05  10 00 00 00 09 31 32 33 34 35 36 37 38 39"));
    RunResult run = show(records, {"-d"}, scratch);
    std::string zeros = "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00  |................|\n";
    EXPECT_EQ(run.out,
              "; module \"TEST\"\n"
              "segment CODE class CODE, 0x1000 bytes, data up to 0x340, code, 16-bit\n"
              "    0000: 90                      nop\n"
              "    0001: ... 0xFF bytes repeat the 0x1 bytes before them\n"
              "    0100: ... 0x100 bytes with no data\n"
              "    0200: 90                      nop\n"
              "    0201: 90                      nop\n"
              "    0202: 90                      nop\n"
              "    0203: C3                      ret\n"
              "    0204: ... 0xFC bytes with no data\n"
              "    0300: 40                      inc ax\n"
              "    0301: 41                      inc cx\n"
              "    0302: 42                      inc dx\n"
              "    0303: 43                      inc bx\n"
              "    0304: 44                      inc sp\n"
              "    0305: 45                      inc bp\n"
              "    0306: 46                      inc si\n"
              "    0307: 47                      inc di\n"
              "    0308: ... 0x38 bytes repeat the 0x8 bytes before them\n"
              "segment DATA class DATA, 0x1000 bytes, data up to 0x590, data, 16-bit\n"
              "    0000: 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41  |AAAAAAAAAAAAAAAA|\n"
              "    0010: ... 0x3F0 bytes repeat the 0x10 bytes before them\n"
              "    0400: " + zeros + "              0400: offset F, frame target\n"
              "    0410: ... 0x20 bytes repeat the 0x10 bytes before them\n"
              "              0410: offset F, frame target\n"
              "              0420: offset F, frame target\n"
              "    0430: ... 0xD0 bytes with no data\n"
              "    0500: 31 32 33 34 35 36 37 38 39                       |123456789|\n"
              "    0509: ... 0x87 bytes repeat the 0x9 bytes before them\n");
    EXPECT_EQ(run.status, 0);
}

TEST(Views, ACutCopyOfARepeatedBlockIsReported) {
    Scratch scratch;
    // The block of 8 bytes holds 7.
    Bytes records = omf_record(0x96, hex("00 04 43 4F 44 45")) +
                    omf_record(0x98, hex("28 00 10 02 02 01")) +
                    omf_record(0xA2, hex("01 00 03  08 00 00 00 08 40 41 42 43 44 45 46"));
    RunResult run = show(records, {"-d"}, scratch);
    EXPECT_EQ(run.out,
              "    error: the record ends inside the content\n"
              "; module \"TEST\"\n"
              "segment CODE class CODE, 0x1000 bytes, code, no data, 16-bit\n");
    EXPECT_EQ(run.status, 1);
}

TEST(Views, SegmentOptionShowsOnlyTheSegmentsItNames) {
    Scratch scratch;
    std::string module = converted_example(scratch);
    RunResult run = run_program(VESKO_LIST_BIN, {"-d", "-j", "UDATA", "--segment", "data", module},
                                scratch.path);
    EXPECT_EQ(run.out,
              "; module \"hello\"\n"
              "segment DATA class DATA, 0x12 bytes, data, 16-bit\n"
              "    0000: 48 65 6C 6C 6F 2C 20 77 6F 72 6C 64 21 00 11 00  |Hello, world!...|\n"
              "              000E: pointer PROG+0x11, frame group PGROUP\n"
              "    0010: 00 00                                            |..|\n"
              "segment UDATA class DATA, 0x14 bytes, data, no data, 16-bit\n"
              "0000 <_CALLS>:\n");
    EXPECT_EQ(run.status, 0);
}

// NASM's 32-bit far calls and jumps take an offset and a base fix-up each;
// its negative addends stand in the fields and show signed.
TEST(Views, NasmThirtyTwoBitModuleShowsSignedAddendsAndNamedBranches) {
    Scratch scratch;
    ASSEMBLE_OR_SKIP(NASM_FAR32, scratch);
    RunResult run = run_program(VESKO_LIST_BIN, {"-d", NASM_FAR32.object}, scratch.path);
    EXPECT_EQ(run.status, 0) << run.out;
    for (const char* line :
         {"00000000 <start>:\n    00000000: 9A 00 00 00 00 00 00    lcall ext_func\n",
          "    00000007: EA 00 00 00 00 00 00    ljmp ext_func\n",
          "              0000000F: offset32 ext_data-0x4, frame segment OTHER_TEXT\n",
          "    00000013: E8 FC FF FF FF          call ext_func-0x4\n",
          // Every one of the 64 NOPs that LEDATA spells out is a line.
          "    00000018: 90                      nop\n    00000019: 90                      nop\n",
          "    00000057: 90                      nop\n    00000058: EB A6                   jmp 0 <start>\n",
          "              00000000: offset32 ext_data-0x8, frame segment OTHER_TEXT\n",
          "    00000010: 55 55 55 55 55 55 55 55 55 55 55 55 55 55 55 55  |UUUUUUUUUUUUUUUU|\n"
          "    00000020: 55 55 55 55 55 55 55 55 55 55 55 55 55 55 55 55  |UUUUUUUUUUUUUUUU|\n",
          "    00000070: 01 00 02 00 03 00 "})
        EXPECT_NE(run.out.find(line), std::string::npos) << line << "\nin\n" << run.out;
}

// examples/far.otext: the converter's large-model module, its code segment
// named after the module with class PROG.
TEST(Views, LargeModelExampleShowsItsCodeAsInstructions) {
    Scratch scratch;
    write_file(scratch.path + "/far.otext", read_text(std::string(VESKO_EXAMPLES) + "/far.otext"));
    RunResult step = run_program(VESKO_OASM_BIN, {"far.otext", "-o", "far.O"}, scratch.path);
    ASSERT_EQ(step.status, 0) << step.err;
    step = run_program(VESKO_BIN, {"far"}, scratch.path);
    ASSERT_EQ(step.status, 0) << step.out;
    RunResult run = run_program(VESKO_LIST_BIN, {"-d", "-j", "far_PROG", "far.OBJ"}, scratch.path);
    EXPECT_EQ(run.out,
              "; module \"far\"\n"
              "segment far_PROG class PROG, 0x1A bytes, code, 16-bit\n"
              "0000 <_SUM>:\n"
              "    0000: B8 00 00                mov ax, seg far_ESEG\n"
              "              0001: base far_ESEG, frame segment far_ESEG\n"
              "    0003: 8E C0                   mov es, ax\n"
              "    0005: FF 06 00 00             inc word ptr [UDATA]\n"
              "              0007: offset UDATA, frame group DGROUP\n"
              "    0009: B8 00 00                mov ax, seg _SCRATCHDATA\n"
              "              000A: base _SCRATCHDATA, frame segment _SCRATCHDATA\n"
              "    000C: 1E                      push ds\n"
              "    000D: 68 00 00                push DATA\n"
              "              000E: offset DATA, frame group DGROUP\n"
              "    0010: 9A 00 00 00 00          lcall _PRINTF\n"
              "              0011: pointer _PRINTF, frame external _PRINTF\n"
              "    0015: FF 1E 04 00             lcall [DATA+0x4]\n"
              "              0017: offset DATA+0x4, frame group DGROUP\n"
              "    0019: CB                      retf\n");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
}

// Names are bytes from the file: a control byte in a public, an external or
// a fix-up's target reaches the terminal as \xHH in every view, never raw.
TEST(Views, ControlBytesInNamesAreEscapedInEveryView) {
    Scratch scratch;
    write_file(scratch.path + "/e.otext",
               "seg prog\nname \"\\x1B[31mX\" 1\nname \"_f\\x07\" 2\ndefine 2 0\n"
               "bytes E8 00 00\nfix relative 1\nbytes B8 00 00\nfix offset 1\nbytes C3\nend\n");
    RunResult step = run_program(VESKO_OASM_BIN, {"e.otext", "-o", "e.O"}, scratch.path);
    ASSERT_EQ(step.status, 0) << step.err;
    step = run_program(VESKO_BIN, {"e"}, scratch.path);
    ASSERT_EQ(step.status, 0) << step.out;
    struct Case {
        const char* option;
        const char* shown; // a line the view must hold
    } cases[] = {
        {"-d", "    0000: E8 00 00                call \\x1B[31MX\n"},
        {"-d", "              0004: offset \\x1B[31MX, frame group PGROUP\n"},
        {"-d", "0000 <_F\\x07>:\n"},
        {"-r", "PROG+0x0001 self-relative offset \\x1B[31MX, frame group PGROUP\n"},
        {"-t", "U \"\\x1B[31MX\"\n"},
    };
    for (const Case& c : cases) {
        RunResult run = run_program(VESKO_LIST_BIN, {c.option, "e.OBJ"}, scratch.path);
        EXPECT_NE(run.out.find(c.shown), std::string::npos) << c.option << "\n" << run.out;
        EXPECT_EQ(run.out.find('\x1B'), std::string::npos) << c.option << "\n" << run.out;
        EXPECT_EQ(run.out.find('\x07'), std::string::npos) << c.option << "\n" << run.out;
    }
}

} // namespace

namespace {

// A 32-bit code segment of 4 GiB (the big bit, length 0) whose last four
// bytes a record gives: NOP NOP NOP and `last`.
Bytes last_bytes_of_4gib(const char* last) {
    return omf_record(0x96, hex("00 04 43 4F 44 45")) + omf_record(0x99, hex("2B 00 00 00 00 02 02 01")) +
           omf_record(0xA1, hex(std::string("01 FC FF FF FF 90 90 90 ") + last));
}

} // namespace

// Every byte a data record gives is shown: the last of a 4 GiB segment, and
// bytes past a segment's declared length, which a linker refuses, reported.
TEST(Views, EveryByteARecordGivesIsShownAtItsOffset) {
    const struct {
        const char* what;
        Bytes records;
        std::string expected;
        int status;
    } cases[] = {
        {"the last byte of a 4 GiB segment", last_bytes_of_4gib("C3"),
         "; module \"TEST\"\n"
         "segment CODE class CODE, 0x100000000 bytes, code, 32-bit\n"
         "    00000000: ... 0xFFFFFFFC bytes with no data\n"
         "    FFFFFFFC: 90                      nop\n"
         "    FFFFFFFD: 90                      nop\n"
         "    FFFFFFFE: 90                      nop\n"
         "    FFFFFFFF: C3                      ret\n",
         0},
        {"a record past its segment's length",
         omf_record(0x96, hex("00 04 44 41 54 41")) + omf_record(0x98, hex("48 04 00 02 02 01")) +
             omf_record(0xA0, hex("01 00 00 41 42 43 44 45 46")),
         "    error: the data reaches to 0x6, past the length 0x4 of segment \"DATA\"\n"
         "; module \"TEST\"\n"
         "segment DATA class DATA, 0x4 bytes, data up to 0x6, past its length, data, 16-bit\n"
         "    0000: 41 42 43 44 45 46                                |ABCDEF|\n",
         1},
    };
    for (const auto& c : cases) {
        Scratch scratch;
        RunResult run = show(c.records, {"-d"}, scratch);
        EXPECT_EQ(run.out, c.expected) << c.what;
        EXPECT_EQ(run.status, c.status) << c.what;
    }
    Scratch scratch;
    write_file(scratch.path + "/old.obj", hex(THEADR_TEST) + last_bytes_of_4gib("C3") + hex(MODEND_PLAIN));
    write_file(scratch.path + "/new.obj", hex(THEADR_TEST) + last_bytes_of_4gib("CB") + hex(MODEND_PLAIN));
    RunResult run = run_program(VESKO_DIFF_BIN, {"old.obj", "new.obj"}, scratch.path);
    EXPECT_EQ(run.out.rfind("CODE+0xFFFFFFFF: 1 instruction differs\n", 0), 0u) << run.out;
    EXPECT_EQ(run.status, 1);
}
