// The disassembly view (-d): code segments as instructions with every
// fix-up on a line under the instruction it patches, data segments as hex
// and ASCII rows, for the shipped example as an O file and as the module
// the converter makes of it, and for NASM's modules against their sources.
#include "tests/tools/nasm_fixture.h"

namespace {

// The whole output is compared, so spacing, order and the place of each fix-up line count. A
// fix-up line gives the address of the patched field, not of its instruction: mov at 0000 has its
// field at 0001. The call at 0004 has no such line because its distance is already in the bytes:
// the next instruction at 0x7 plus 0x0A gives 0x11, _GREET. In DATA the pointer at 000E runs on
// into the next row and is listed under the row where it begins.
TEST(Disassembly, ConvertedExampleShowsEachFixupAtItsInstruction) {
    Scratch scratch;
    std::string module = converted_example(scratch);
    // The module is named relative to the scratch folder, so the program has to run with that
    // folder as its working directory.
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
              "0000 <_MAIN>:\n"
              "    0000: B8 00 00                mov ax, DATA\n"
              "              0001: offset DATA, frame group DGROUP\n"
              "    0003: 50                      push ax\n"
              "    0004: E8 0A 00                call 0x11 <_GREET>\n"
              "    0007: 58                      pop ax\n"
              "    0008: FF 06 00 00             inc word ptr [UDATA]\n"
              "              000A: offset UDATA, frame group DGROUP\n"
              "    000C: FF 1E 0E 00             lcall [DATA+0xE]\n"
              "              000E: offset DATA+0xE, frame group DGROUP\n"
              "    0010: C3                      ret\n"
              "0011 <_GREET>:\n"
              "    0011: 55                      push bp\n"
              "    0012: 8B EC                   mov bp, sp\n"
              "    0014: FF 76 04                push word ptr [bp + 4]\n"
              "    0017: E8 00 00                call _PUTS\n"
              "              0018: self-relative offset _PUTS, frame group PGROUP\n"
              "    001A: 83 C4 02                add sp, 2\n"
              "    001D: C7 06 04 00 01 00       mov word ptr [UDATA+0x4], 1\n"
              "              001F: offset UDATA+0x4, frame group DGROUP\n"
              "    0023: 5D                      pop bp\n"
              "    0024: C3                      ret\n"
              "segment UDATA class DATA, 0x14 bytes, data, no data, 16-bit\n"
              "0000 <_CALLS>:\n");
}

// An O file holds several modules, and each later one goes on where the segment stopped: module 1
// fills 0x11 bytes of PROG and 0xE of DATA, so module 2 starts at 0011 and 000E. The call to
// _greet crosses modules, so its field is still zero and a fix-up line names the target, unlike in
// the converted module. Targets without a name are shown by their label number.
TEST(Disassembly, OFileShowsEachFixupItemByTheNameOrLabelItNames) {
    Scratch scratch;
    write_file(scratch.path + "/hello.O", read_text(std::string(VESKO_EXAMPLES) + "/hello.O"));
    RunResult run = run_program(VESKO_LIST_BIN, {"--disassemble", "hello.O"}, scratch.path);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out,
              "; module \"O module 1\"\n"
              "segment PROG, 0x11 bytes, code, 16-bit\n"
              "0000 <_main>:\n"
              "    0000: B8 00 00                mov ax, label 1\n"
              "              0001: offset label 1\n"
              "    0003: 50                      push ax\n"
              "    0004: E8 00 00                call _greet\n"
              "              0005: self-relative offset _greet\n"
              "    0007: 58                      pop ax\n"
              "    0008: FF 06 00 00             inc word ptr [_calls]\n"
              "              000A: offset _calls\n"
              "    000C: FF 1E 00 00             lcall [indirect _greet]\n"
              "              000E: indirect _greet\n"
              "    0010: C3                      ret\n"
              "segment DATA, 0xE bytes, data, 16-bit\n"
              "    0000: 48 65 6C 6C 6F 2C 20 77 6F 72 6C 64 21 00        |Hello, world!.|\n"
              "segment ESEG, 0x0 bytes, data, no data, 16-bit\n"
              "; module \"O module 2\"\n"
              "segment PROG, 0x14 bytes from 0011, code, 16-bit\n"
              "0011 <_greet>:\n"
              "    0011: 55                      push bp\n"
              "    0012: 8B EC                   mov bp, sp\n"
              "    0014: FF 76 04                push word ptr [bp + 4]\n"
              "    0017: E8 00 00                call _puts\n"
              "              0018: self-relative offset _puts\n"
              "    001A: 83 C4 02                add sp, 2\n"
              "    001D: C7 06 00 00 01 00       mov word ptr [label 4], 1\n"
              "              001F: offset label 4\n"
              "    0023: 5D                      pop bp\n"
              "    0024: C3                      ret\n"
              "segment DATA, 0x0 bytes from 000E, data, no data, 16-bit\n"
              "segment ESEG, 0x0 bytes, data, no data, 16-bit\n");
}

// The instruction texts of a code segment in the -d output, in order.
std::vector<std::string> instructions_of(const std::string& listing, const std::string& segment) {
    std::vector<std::string> texts;
    // False until the wanted header is met, so the module line and earlier segments add nothing.
    // If no header matches, the result is empty.
    bool inside = false;
    for (const std::string& line : split_lines(listing)) {
        // The space after the name keeps a longer name with the same beginning from matching, and
        // it needs a header such as "segment CODE32 class", where no comma follows the name.
        // Instruction lines have exactly four spaces before the address, while fix-up lines have
        // more and label lines none, so the fifth character tells them apart. The text is searched
        // from 25 columns after the colon, past room for eight hex bytes; counting from the colon
        // makes it work for addresses of four and of eight digits.
        if (line.rfind("segment ", 0) == 0) inside = line.rfind("segment " + segment + " ", 0) == 0;
        else if (inside && line.rfind("    ", 0) == 0 && line[4] != ' ')
            texts.push_back(line.substr(line.find_first_not_of(' ', line.find(':') + 1 + 24)));
    }
    return texts;
}

// One NASM source and what its listing must show. The fixture is held by reference, so it has to
// outlive this struct.
struct SourceCode {
    const NasmFixture& fixture;
    const char* segment;               // the code segment
    // Compared as a complete list, so a missing, extra or reordered instruction fails the test.
    std::vector<std::string> expected; // its instructions as the source wrote them
    // Searched for as plain text anywhere in the output, so their order here is free. An entry of
    // several lines also proves that those lines follow each other directly.
    std::vector<std::string> fixups;   // lines that name a fix-up's target at its place
};

TEST(Disassembly, NasmModulesShowTheInstructionsTheirSourcesWrote) {
    // The far call at 0013 needs two fix-ups under one instruction: the offset one byte in, at
    // 0014, and the base two bytes later, at 0016. Jump targets appear as the address reached,
    // with the nearest label and distance, since the label the source used is not in the bytes.
    const SourceCode sources[] = {
        {NASM_SMALL16,
         "_TEXT",
         {"mov ax, seg DGROUP", "mov ds, ax", "mov ax, _DATA", "push ax", "call puts", "add sp, 2",
          "inc word ptr [counter]", "lcall far_helper", "lcall [_DATA+0x6]", "mov ax, seg table",
          "jmp 0x21 <main+0x21>", "mov ax, 0x4c00",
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
         {"mov eax, dword ptr [DATA32+0x8]", "lea esi, [big_buffer]", "call ext_func", "add eax, 0x12345678",
          "ljmp [DATA32+0xC]"},
         {"              00000001: offset32 DATA32+0x8, frame group FLAT32\n",
          "    0000000B: E8 00 00 00 00          call ext_func\n"
          "              0000000C: self-relative offset32 ext_func, frame group FLAT32\n"}},
    };
    for (const SourceCode& source : sources) {
        // A new folder for each source, so that no object of the previous round can be listed by
        // mistake.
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
    // The mov needs three bytes, B8 34 12, but the first record ends after two. Decoding each
    // record by itself would misread both the mov and the call after it, so the bytes have to be
    // joined by segment offset first.
    Bytes module = hex(THEADR_TEST);
    module += omf_record(0x96, hex("00 04 43 4F 44 45"));
    module += omf_record(0x98, hex("28 06 00 02 02 01"));
    module += omf_record(0x8C, hex("01 46 00"));
    module += omf_record(0xA0, hex("01 00 00 B8 34"));
    module += omf_record(0xA0, hex("01 02 00 12 E8 00 00"));
    // The fix-up's offset counts from the start of the data of the record before it, not from the
    // segment: 2 in a record that starts at 0002 gives the field at 0004. It must therefore
    // directly follow the second data record.
    module += omf_record(0x9C, hex("84 02 56 01"));
    module += hex(MODEND_PLAIN);
    std::string listing;
    std::vector<ModuleView> views;
    // This test calls the reader and the printer directly instead of running the program. The
    // reading must succeed and give one view before views[0] may be used, hence the ASSERT forms;
    // the listing serves only as the failure message.
    ASSERT_TRUE(list_file(module, listing, views)) << listing;
    ASSERT_EQ(views.size(), 1u);
    ViewSink shown;
    print_disassembly(views[0], {}, shown);
    EXPECT_EQ(shown.text,
              "; module \"TEST\"\n"
              "segment CODE class CODE, 0x6 bytes, code, 16-bit\n"
              "    0000: B8 34 12                mov ax, 0x1234\n"
              "    0003: E8 00 00                call F\n"
              "              0004: self-relative offset F, frame target\n");
}

// THEADR "TEST", LNAMES "", "CODE", "DATA", "_FOO", segments CODE (class
// CODE, 0x20 bytes) and DATA (class DATA, 0x10 bytes), external F.
Bytes iterated_opening() {
    // Left without its MODEND, so that callers can add data records and then close the module.
    // Records refer to each other by position, counted from 1: names are "" 1, CODE 2, DATA 3 and
    // _FOO 4, segments CODE 1 and DATA 2, and F is external 1. Anything inserted here shifts those
    // numbers in every case built on it.
    Bytes module = hex(THEADR_TEST);
    module += omf_record(0x96, hex("00 04 43 4F 44 45 04 44 41 54 41 04 5F 46 4F 4F"));
    module += omf_record(0x98, hex("28 20 00 02 02 01"));
    module += omf_record(0x98, hex("48 10 00 03 03 01"));
    module += omf_record(0x8C, hex("01 46 00"));
    return module;
}

// The start of the expected output when all data is in COMDATs: both segments are still listed,
// but with no rows under them.
constexpr char TWO_SEGMENTS_NO_DATA[] =
    "; module \"TEST\"\n"
    "segment CODE class CODE, 0x20 bytes, code, no data, 16-bit\n"
    "segment DATA class DATA, 0x10 bytes, data, no data, 16-bit\n";

struct FixedData {
    const char* what;     // the data records and their fix-ups
    // Each fix-up record has to come right after the data record it patches.
    Bytes records;        // after the opening, before MODEND
    std::string expected; // the whole -d output
};

// LIDATA: repeat 2 of { repeat 2 of 90, repeat 1 of E8 00 00 }: the call's
// field is at 0x10 of the data field, and lands in both expansions.
const char NESTED_LIDATA[] = "01 00 00  02 00 02 00  02 00 00 00 01 90  01 00 00 00 03 E8 00 00";

// In the first case one outer round gives 2 * 1 + 3 = 5 bytes, and two rounds give 0xA, the "data
// up to" figure. The single fix-up record therefore shows at 0003 and again five bytes later, at
// 0008.
std::vector<FixedData> fixed_data() {
    // For the COMDATs, a record's own offset is added to its fix-up's offset: the one in DATA
    // starts at 4, so its fix-up at 0 shows at 0004, and the four bytes before it are reported as
    // having no data. The iterated one expands to 3 * 3 = 9 bytes, which is why its second record
    // continues at offset 9 and the fix-ups fall at 1, 4 and 7.
    return {
        {"a fix-up after nested LIDATA blocks, at each expansion",
         omf_record(0xA2, hex(NESTED_LIDATA)) + omf_record(0x9C, hex("84 10 56 01")),
         "; module \"TEST\"\n"
         "segment CODE class CODE, 0x20 bytes, data up to 0xA, code, 16-bit\n"
         "    0000: 90                      nop\n"
         "    0001: 90                      nop\n"
         "    0002: E8 00 00                call F\n"
         "              0003: self-relative offset F, frame target\n"
         "    0005: 90                      nop\n"
         "    0006: 90                      nop\n"
         "    0007: E8 00 00                call F\n"
         "              0008: self-relative offset F, frame target\n"
         "segment DATA class DATA, 0x10 bytes, data, no data, 16-bit\n"},
        {"a far-code COMDAT and a COMDAT in DATA, each with its fix-ups, after the segments",
         omf_record(0xC2, hex("00 11 00 00 00 00 04 B8 00 00 E8 00 00 C3")) +
             omf_record(0x9C, hex("C4 01 54 02  84 04 56 01")) +
             omf_record(0xC2, hex("00 10 00 04 00 00 00 02 03 00 00 00 00")) +
             omf_record(0x9C, hex("CC 00 54 01")),
         std::string(TWO_SEGMENTS_NO_DATA) +
             "comdat _FOO in far code, 0x7 bytes, code, 16-bit\n"
             "    0000: B8 00 00                mov ax, DATA\n"
             "              0001: offset DATA, frame target\n"
             "    0003: E8 00 00                call F\n"
             "              0004: self-relative offset F, frame target\n"
             "    0006: C3                      ret\n"
             "comdat DATA in segment DATA, 0x8 bytes, data, 16-bit\n"
             "    0000: ... 0x4 bytes with no data\n"
             "    0004: 00 00 00 00                                      |....|\n"
             "              0004: pointer CODE, frame target\n"},
        {"an iterated COMDAT continued by a second record, its fix-up at each expansion",
         omf_record(0xC2, hex("02 11 00 00 00 00 04  03 00 00 00 03 E8 00 00")) +
             omf_record(0x9C, hex("84 06 56 01")) +
             omf_record(0xC2, hex("01 11 00 09 00 00 04 C3")),
         std::string(TWO_SEGMENTS_NO_DATA) +
             "comdat _FOO in far code, 0xA bytes, code, 16-bit\n"
             "    0000: E8 00 00                call F\n"
             "              0001: self-relative offset F, frame target\n"
             "    0003: E8 00 00                call F\n"
             "              0004: self-relative offset F, frame target\n"
             "    0006: E8 00 00                call F\n"
             "              0007: self-relative offset F, frame target\n"
             "    0009: C3                      ret\n"},
    };
}

// Returns the standard output and leaves the full result in run, so callers can check the status
// and the error output too. The caller owns the scratch folder and passes a new one for each
// module, as the file name is fixed.
std::string disassembly_of(const Bytes& records, Scratch& scratch, RunResult& run) {
    Bytes module = iterated_opening() + records + hex(MODEND_PLAIN);
    write_file(scratch.path + "/fixed.obj", module);
    run = run_program(VESKO_LIST_BIN, {"-d", "fixed.obj"}, scratch.path);
    return run.out;
}

TEST(Disassembly, FixupsOfIteratedDataAndComdatsShowAtTheirInstructions) {
    for (const FixedData& data : fixed_data()) {
        Scratch scratch;
        RunResult run;
        // This call fills run, so it has to stay before the two checks below.
        EXPECT_EQ(disassembly_of(data.records, scratch, run), data.expected) << data.what;
        EXPECT_EQ(run.status, 0) << data.what << "\n" << run.out;
        EXPECT_EQ(run.err, "") << data.what;
    }
}

// The LIDATA fix-up at 0x0C hits the counts in front of the second inner block, whose content only
// begins at 0x0F. The COMDAT fix-up starts on the last of three data bytes, at 2, but is two bytes
// wide and so reaches past the end.
TEST(Disassembly, DamagedFixupsOfIteratedDataAndComdatsAreReported) {
    const struct {
        const char* what;
        Bytes records;
        const char* report;
    } cases[] = {
        {"a LIDATA fix-up on the repeat count of a block",
         omf_record(0xA2, hex(NESTED_LIDATA)) + omf_record(0x9C, hex("84 0C 56 01")),
         "    error: the patched bytes are not content bytes of one iterated block\n"},
        {"a COMDAT fix-up past the COMDAT's data",
         omf_record(0xC2, hex("00 11 00 00 00 00 04 B8 00 00")) +
             omf_record(0x9C, hex("C4 02 54 02")),
         "    error: the patched bytes lie past the data of the COMDAT record\n"},
    };
    for (const auto& damaged : cases) {
        Scratch scratch;
        RunResult run;
        std::string shown = disassembly_of(damaged.records, scratch, run);
        EXPECT_EQ(run.status, 1) << damaged.what;
        // Position 0 means that the report is the very first output, on standard output; what
        // follows it is left open.
        EXPECT_EQ(shown.find(damaged.report), 0u) << damaged.what << "\n" << shown;
    }
}

// Past the module's budget of fix-up places, a fix-up in a block repeated
// more often than that is shown once, at its first place, with its count.
TEST(Disassembly, AFixupRepeatedPastTheBudgetShowsAtItsFirstPlace) {
    // The new segment is the third, after the two of the opening. The first block fills 0x1170 * 3
    // = 0x3450 bytes, which ends before the second starts at 0x4000. The second fills 0xFFFF * 3 =
    // 0x2FFFD bytes, which still fits the segment.
    Bytes module = iterated_opening();
    module += omf_record(0x99, hex("28 00 00 04 00 02 02 01")); // 256K of 16-bit code
    module += omf_record(0xA3, hex("03 00 00 00 00  70 11 00 00 00 00 03 E8 00 00")); // 0x1170 times
    module += omf_record(0x9D, hex("84 08 56 01"));
    module += omf_record(0xA3, hex("03 00 40 00 00  FF FF 00 00 00 00 03 E8 00 00")); // 0xFFFF times
    module += omf_record(0x9D, hex("84 08 56 01"));
    module += hex(MODEND_PLAIN);
    std::string listing;
    std::vector<ModuleView> views;
    ASSERT_TRUE(list_file(module, listing, views)) << listing.substr(0, 2000);
    ASSERT_EQ(views.size(), 1u);
    size_t places = 0;
    // A fix-up shown at a single place has repeats of 1, and the collapsed one carries its count
    // instead. Exactly 0x1170 of them proves that the first block was expanded in full and that
    // the second added no single places.
    for (const ViewFixup& fixup : views[0].fixups) places += fixup.repeats == 1 ? 1 : 0;
    EXPECT_EQ(places, 0x1170u);
    ViewSink shown;
    print_disassembly(views[0], {}, shown);
    // After the three bytes shown at 4000, 0x2FFFD - 3 = 0x2FFFA bytes remain, and they are summed
    // up in one line.
    EXPECT_NE(shown.text.find("    4000: E8 00 00                call F\n"
                         "              4001: self-relative offset F, frame target, repeated 65535 times\n"
                         "    4003: ... 0x2FFFA bytes repeat the 0x3 bytes before them\n"),
              std::string::npos);
}

// The option is given in lower case and still takes effect on DATA. The header changes from data
// to code, and the first byte of the text, 48, reads as dec ax instead of standing in a hex row.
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
