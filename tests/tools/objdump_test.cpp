// vesko-objdump and vesko-nm end to end on NASM's modules: the whole text
// in GNU objdump's and nm's shape, decomp.me's call, libraries as archives,
// the command line as getopt reads it, and the instruction text against
// GNU objdump's own on the same bytes where binutils is installed.
#include "tests/tools/nasm_fixture.h"

#include <regex>

namespace {

const NasmFixture NASM_DIFFER16 = {"differ16.obj"};
const NasmFixture NASM_WIDE16 = {"wide16.obj"};

TEST(Objdump, DisassemblyWithRelocationsIsInGnuObjdumpsShape) {
    Scratch scratch;
    ASSEMBLE_OR_SKIP(NASM_DIFFER16, scratch);
    RunResult run = run_program(VESKO_DUMP_BIN, {"-dr", "differ16.obj"}, scratch.path);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, "\n"
                       "differ16.obj:     file format i386omf\n"
                       "\n"
                       "\n"
                       "Disassembly of section _TEXT:\n"
                       "\n"
                       "00000000 <_greet>:\n"
                       "   0:\t55                   \tpush   %bp\n"
                       "   1:\t89 e5                \tmov    %sp,%bp\n"
                       "   3:\tb8 04 00             \tmov    $0x4,%ax\n"
                       "   6:\t89 c1                \tmov    %ax,%cx\n"
                       "   8:\t68 00 00             \tpush   $0x0\n"
                       "\t\t\t9: OFF16\t_DATA\n"
                       "\t\t\t9: WRTSEG\tDGROUP\n"
                       "   b:\te8 00 00             \tcall   e <_greet+0xe>\n"
                       "\t\t\tc: OFFPC16\t_puts\n"
                       "   e:\t83 c4 02             \tadd    $0x2,%sp\n"
                       "  11:\t9a 00 00 00 00       \tlcall  $0x0,$0x0\n"
                       "\t\t\t12: OFF16\t_far_helper\n"
                       "\t\t\t14: SEG\t_far_helper\n"
                       "  16:\t5d                   \tpop    %bp\n"
                       "  17:\tc3                   \tret\n"
                       "\n"
                       "00000018 <_pick>:\n"
                       "  18:\t55                   \tpush   %bp\n"
                       "  19:\t89 e5                \tmov    %sp,%bp\n"
                       "  1b:\t8b 5e 04             \tmov    0x4(%bp),%bx\n"
                       "  1e:\t83 fb 03             \tcmp    $0x3,%bx\n"
                       "  21:\t73 1c                \tjae    3f <_pick+0x27>\n"
                       "  23:\td1 e3                \tshl    %bx\n"
                       "  25:\t2e ff a7 2a 00       \tjmp    *%cs:0x2a(%bx)\n"
                       "\t\t\t28: OFF16\t_TEXT\n"
                       "  2a:\t30 00                \t.word 0x30\n"
                       "\t\t\t2a: OFF16\t_TEXT\n"
                       "  2c:\t35 00                \t.word 0x35\n"
                       "\t\t\t2c: OFF16\t_TEXT\n"
                       "  2e:\t3a 00                \t.word 0x3a\n"
                       "\t\t\t2e: OFF16\t_TEXT\n"
                       "  30:\tb8 0a 00             \tmov    $0xa,%ax\n"
                       "  33:\teb 0c                \tjmp    41 <_pick+0x29>\n"
                       "  35:\tb8 0b 00             \tmov    $0xb,%ax\n"
                       "  38:\teb 07                \tjmp    41 <_pick+0x29>\n"
                       "  3a:\tb8 0c 00             \tmov    $0xc,%ax\n"
                       "  3d:\teb 02                \tjmp    41 <_pick+0x29>\n"
                       "  3f:\t31 c0                \txor    %ax,%ax\n"
                       "  41:\t5d                   \tpop    %bp\n"
                       "  42:\tc3                   \tret\n");
}

// decomp.me names the object out.s, cuts the first six lines and parses
// the rest: SYM's label first, only SYM's instructions and relocations,
// the jump table left out, and no other line that looks like an instruction.
TEST(Objdump, DecompMesCallShowsOnlyTheFunctionAfterSixLines) {
    Scratch scratch;
    ASSEMBLE_OR_SKIP(NASM_DIFFER16, scratch);
    ASSERT_TRUE(write_file(scratch.path + "/out.s", read_text(scratch.path + "/differ16.obj")));
    RunResult run =
        run_program(VESKO_DUMP_BIN,
                    {"--no-objects", "--reloc", "--disassemble-zeroes", "--line-numbers",
                     "--disassemble", "--disassemble=_pick", "--no-show-raw-insn", "out.s"},
                    scratch.path);
    EXPECT_EQ(run.status, 0) << run.err;
    std::vector<std::string> lines = split_lines(run.out);
    ASSERT_GT(lines.size(), 6u);
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 6),
              (std::vector<std::string>{"", "out.s:     file format i386omf", "", "",
                                        "Disassembly of section _TEXT:", ""}));
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 6, lines.end()),
              (std::vector<std::string>{
                  "00000018 <_pick>:",
                  "  18:\tpush   %bp",
                  "  19:\tmov    %sp,%bp",
                  "  1b:\tmov    0x4(%bp),%bx",
                  "  1e:\tcmp    $0x3,%bx",
                  "  21:\tjae    3f <_pick+0x27>",
                  "  23:\tshl    %bx",
                  "  25:\tjmp    *%cs:0x2a(%bx)",
                  "\t\t\t28: OFF16\t_TEXT",
                  "  30:\tmov    $0xa,%ax",
                  "  33:\tjmp    41 <_pick+0x29>",
                  "  35:\tmov    $0xb,%ax",
                  "  38:\tjmp    41 <_pick+0x29>",
                  "  3a:\tmov    $0xc,%ax",
                  "  3d:\tjmp    41 <_pick+0x29>",
                  "  3f:\txor    %ax,%ax",
                  "  41:\tpop    %bp",
                  "  42:\tret",
              }));
}

// 8 address digits past 0x1000; zero runs as `...` without -z, the last
// byte's too; an instruction of more than seven bytes goes on under its
// line, seven a line.
TEST(Objdump, WideSegmentsZeroRunsLongInstructionsAndIntelSyntax) {
    Scratch scratch;
    ASSEMBLE_OR_SKIP(NASM_WIDE16, scratch);
    RunResult run = run_program(VESKO_DUMP_BIN, {"-d", "wide16.obj"}, scratch.path);
    EXPECT_EQ(run.status, 0) << run.err;
    std::string tail =
        "     fff:\t90                   \tnop\n"
        "\t...\n"
        "\n"
        "00001010 <_last>:\n"
        "    1010:\tc3                   \tret\n"
        "    1011:\t66 67 c7 84 83 44 33 \tmovl   $0x12345678,0x11223344(%ebx,%eax,4)\n"
        "    1018:\t22 11 78 56 34 12 \n"
        "\t...\n";
    ASSERT_GE(run.out.size(), tail.size());
    EXPECT_EQ(run.out.substr(run.out.size() - tail.size()), tail);
    EXPECT_NE(run.out.find("00000000 <_first>:\n       0:\t90                   \tnop\n"),
              std::string::npos);
    // -z decodes them; -M intel spells them in Intel syntax.
    run = run_program(VESKO_DUMP_BIN,
                      {"-dz", "-M", "intel", "--start-address=0x100c", "wide16.obj"}, scratch.path);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(
        run.out.find(
            "\n0000100c <_first+0x100c>:\n"
            "    100c:\t00 00                \tadd    BYTE PTR [bx+si],al\n"
            "    100e:\t00 00                \tadd    BYTE PTR [bx+si],al\n"
            "\n"
            "00001010 <_last>:\n"
            "    1010:\tc3                   \tret\n"
            "    1011:\t66 67 c7 84 83 44 33 \tmov    DWORD PTR [ebx+eax*4+0x11223344],0x12345678\n"
            "    1018:\t22 11 78 56 34 12 \n"
            "    101e:\t00                   \t.byte 0x0\n"),
        std::string::npos)
        << run.out;
}

// A 32-bit segment decodes as 32-bit, with OFF32 and OFFPC32.
TEST(Objdump, ThirtyTwoBitSegments) {
    Scratch scratch;
    ASSEMBLE_OR_SKIP(NASM_FLAT32, scratch);
    RunResult run = run_program(VESKO_DUMP_BIN, {"-r", "-d", "flat32.obj"}, scratch.path);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("   5:\t8d 35 00 00 00 00    \tlea    0x0,%esi\n"
                           "\t\t\t7: OFF32\tbig_buffer\n"
                           "\t\t\t7: WRTSEG\tFLAT32\n"
                           "   b:\te8 00 00 00 00       \tcall   10 <entry32+0x10>\n"
                           "\t\t\tc: OFFPC32\text_func\n"),
              std::string::npos)
        << run.out;
    // -d takes a data segment that -j names, as objdump takes a section.
    run = run_program(VESKO_DUMP_BIN, {"-d", "-j", "DATA32", "flat32.obj"}, scratch.path);
    EXPECT_NE(
        run.out.find("\n\nDisassembly of section DATA32:\n\n00000000 <DATA32>:\n   0:\t01 00 "),
        std::string::npos)
        << run.out;
}

TEST(Objdump, LibraryIsAnArchiveMemberByMember) {
    Scratch scratch;
    ASSEMBLE_OR_SKIP(NASM_DIFFER16, scratch);
    ASSEMBLE_OR_SKIP(NASM_SWITCH16, scratch);
    RunResult made = run_program(
        VESKO_LIB_BIN, {"create", "two.lib", "differ16.obj", "switch16.obj"}, scratch.path);
    ASSERT_EQ(made.status, 0) << made.err;
    RunResult run = run_program(VESKO_DUMP_BIN, {"-d", "--section=_TEXT", "two.lib"}, scratch.path);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.rfind("In archive two.lib:\n\ndiffer16.asm:     file format i386omf\n\n\n"
                            "Disassembly of section _TEXT:\n\n00000000 <_greet>:\n",
                            0),
              0u)
        << run.out;
    EXPECT_NE(run.out.find(
                  "\n\nswitch16.asm:     file format i386omf\n\n\nDisassembly of section _TEXT:\n\n"
                  "00000000 <_pick>:\n"),
              std::string::npos)
        << run.out;
}

TEST(Objdump, SymbolTableSectionHeadersAndRelocationRecords) {
    Scratch scratch;
    ASSEMBLE_OR_SKIP(NASM_SMALL16, scratch);
    RunResult run = run_program(VESKO_DUMP_BIN, {"-htr", "small16.obj"}, scratch.path);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "\n"
                       "small16.obj:     file format i386omf\n"
                       "\n"
                       "Sections:\n"
                       "Idx Name          Size      VMA       LMA       File off  Algn\n"
                       "  0 _TEXT         00000026  00000000  00000000  00000000  2**0\n"
                       "                  CONTENTS, ALLOC, LOAD, RELOC, READONLY, CODE\n"
                       "  1 _DATA         0000000a  00000000  00000000  00000000  2**1\n"
                       "                  CONTENTS, ALLOC, LOAD, RELOC, DATA\n"
                       "  2 _BSS          00000010  00000000  00000000  00000000  2**1\n"
                       "                  ALLOC\n"
                       "\n"
                       "SYMBOL TABLE:\n"
                       "00000000 g       _TEXT\t00000000 main\n"
                       "00000000 g       _DATA\t00000000 message\n"
                       "00000000         *UND*\t00000000 puts\n"
                       "00000000         *UND*\t00000000 far_helper\n"
                       "00000002       O *COM*\t00000002 counter\n"
                       "00000010       O *COM*\t00000010 table\n"
                       "\n"
                       "\n"
                       "\n"
                       "RELOCATION RECORDS FOR [_TEXT]:\n"
                       "OFFSET   TYPE              VALUE\n"
                       "00000001 SEG               DGROUP\n"
                       "00000006 OFF16             _DATA\n"
                       "00000006 WRTSEG            DGROUP\n"
                       "0000000a OFFPC16           puts\n"
                       "00000011 OFF16             counter\n"
                       "00000014 OFF16             far_helper\n"
                       "00000016 SEG               far_helper\n"
                       "0000001a OFF16             _DATA\n"
                       "0000001a WRTSEG            DGROUP\n"
                       "0000001d SEG               table\n"
                       "\n"
                       "\n"
                       "\n"
                       "RELOCATION RECORDS FOR [_DATA]:\n"
                       "OFFSET   TYPE              VALUE\n"
                       "00000006 OFF16             _TEXT\n"
                       "00000008 SEG               _TEXT\n"
                       "\n"
                       "\n");
}

// The command line as getopt_long reads it: clusters, values joined or
// apart, unambiguous prefixes; what it does not take is named, status 2.
TEST(Objdump, CommandLineIsReadAsGetoptReadsIt) {
    Scratch scratch;
    ASSEMBLE_OR_SKIP(NASM_SMALL16, scratch);
    RunResult apart =
        run_program(VESKO_DUMP_BIN, {"-d", "-r", "-z", "-j", "_TEXT", "small16.obj"}, scratch.path);
    EXPECT_EQ(apart.status, 0) << apart.err;
    for (std::vector<std::string> words :
         {std::vector<std::string>{"-drz", "-j_TEXT", "small16.obj"},
          {"small16.obj", "--disassemble", "--reloc", "-z", "--section=_TEXT"},
          {"--disassemble", "--rel", "--disassemble-z", "--section", "_TEXT", "small16.obj"},
          {"-dSrz", "--inlines", "--source-comment=# ", "-j", "_TEXT", "small16.obj"}}) {
        RunResult run = run_program(VESKO_DUMP_BIN, words, scratch.path);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, apart.out) << words[0];
    }
    struct Refused {
        std::vector<std::string> words;
        const char* message;
    };
    const Refused refused[] = {
        {{"--frobnicate", "-d", "small16.obj"},
         "vesko-objdump: unrecognized option '--frobnicate'\n"},
        {{"-dq", "small16.obj"}, "vesko-objdump: invalid option -- 'q'\n"},
        {{"-d", "small16.obj", "-j"}, "vesko-objdump: option requires an argument -- 'j'\n"},
        {{"-d", "--start-address"},
         "vesko-objdump: option '--start-address' requires an argument\n"},
        {{"--reloc=1", "small16.obj"},
         "vesko-objdump: option '--reloc' doesn't allow an argument\n"},
        {{"--dis", "small16.obj"},
         "vesko-objdump: option '--dis' is ambiguous; possibilities: '--disassemble' "
         "'--disassemble-all' "
         "'--disassemble-zeroes' '--disassembler-options'\n"},
        {{"-d", "-M", "suffix", "small16.obj"},
         "vesko-objdump: -M takes intel or att, not suffix\n"},
        {{"-d", "-m", "mips", "small16.obj"}, "vesko-objdump: -m takes i8086 or i386, not mips\n"},
        {{"-d", "--stop-address=far", "small16.obj"}, "vesko-objdump: bad address far\n"},
        {{"small16.obj"}, "vesko-objdump: at least one of -d, -D, -r, -t or -h must be given\n"},
        {{"-d"}, "vesko-objdump: no file named\n"},
    };
    for (const Refused& one : refused) {
        RunResult run = run_program(VESKO_DUMP_BIN, one.words, scratch.path);
        EXPECT_EQ(run.status, 2) << one.message;
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, std::string(one.message) + "usage: vesko-objdump <option(s)> FILE...\n");
    }
    RunResult version = run_program(VESKO_DUMP_BIN, {"--version"}, scratch.path);
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("vesko-objdump ", 0), 0u);
}

// A COMDAT is a section of its own, labelled by its name, which
// --disassemble=SYM takes; its fix-ups are its relocations.
TEST(Objdump, ComdatIsASectionOfItsOwn) {
    Scratch scratch;
    // THEADR "TEST", LNAMES "", "CODE", "DATA", "_FOO", segments CODE and
    // DATA without data, external F; a far-code COMDAT _FOO whose mov takes
    // DATA's offset and whose call is to F.
    Bytes module = hex(THEADR_TEST);
    module += omf_record(0x96, hex("00 04 43 4F 44 45 04 44 41 54 41 04 5F 46 4F 4F"));
    module += omf_record(0x98, hex("28 20 00 02 02 01"));
    module += omf_record(0x98, hex("48 10 00 03 03 01"));
    module += omf_record(0x8C, hex("01 46 00"));
    module += omf_record(0xC2, hex("00 11 00 00 00 00 04 B8 00 00 E8 00 00 C3"));
    module += omf_record(0x9C, hex("C4 01 54 02  84 04 56 01"));
    module += hex(MODEND_PLAIN);
    ASSERT_TRUE(write_file(scratch.path + "/comdat.obj", module));
    RunResult run =
        run_program(VESKO_DUMP_BIN, {"-dr", "--disassemble=_FOO", "comdat.obj"}, scratch.path);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "\n"
                       "comdat.obj:     file format i386omf\n"
                       "\n"
                       "\n"
                       "Disassembly of section _FOO:\n"
                       "\n"
                       "00000000 <_FOO>:\n"
                       "   0:\tb8 00 00             \tmov    $0x0,%ax\n"
                       "\t\t\t1: OFF16\tDATA\n"
                       "   3:\te8 00 00             \tcall   0x6\n"
                       "\t\t\t4: OFFPC16\tF\n"
                       "   6:\tc3                   \tret\n");
}

// A file is what its bytes say, whatever its name; what is no OMF file is refused.
TEST(Objdump, FilesAreToldApartByTheirBytes) {
    Scratch scratch;
    ASSERT_TRUE(write_file(scratch.path + "/text.obj", std::string("just some text\n")));
    write_file(scratch.path + "/hello.O", read_text(std::string(VESKO_EXAMPLES) + "/hello.O"));
    for (const char* program : {VESKO_DUMP_BIN, VESKO_NM_BIN}) {
        std::string name = std::string(program) == VESKO_DUMP_BIN ? "vesko-objdump" : "vesko-nm";
        std::vector<std::string> words = {"text.obj"};
        if (name == "vesko-objdump") words.insert(words.begin(), "-d");
        RunResult run = run_program(program, words, scratch.path);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err.rfind(name + ": text.obj: ", 0), 0u) << run.err;
        words.back() = "hello.O";
        run = run_program(program, words, scratch.path);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(
            run.err,
            name +
                ": hello.O: an O file, not an OMF module or library: vesko converts it to one\n");
        words.back() = "missing.obj";
        run = run_program(program, words, scratch.path);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, name + ": cannot read missing.obj: No such file or directory\n");
    }
}

// The instruction lines against GNU objdump's on the same bytes, read back
// from the raw bytes: addresses, byte grouping and text, the branch targets
// bare as objdump prints them without symbols.
TEST(Objdump, InstructionLinesAreGnuObjdumpsOnTheSameBytes) {
    // A cross build's tests cannot start the host's objdump (VESKO_OBJDUMP_BIN
    // is then empty): the Linux build's test holds the two together.
    std::string objdump = VESKO_OBJDUMP_BIN;
    if (objdump.empty()) {
        if (under_ci() && std::string(VESKO_CROSS_BUILD) != "1")
            ADD_FAILURE() << "binutils is not installed; .ci/packages installs it";
        GTEST_SKIP() << "SKIP: GNU objdump is not installed, or this is a cross build";
    }
    Scratch scratch;
    ASSEMBLE_OR_SKIP(NASM_SMALL16, scratch);
    RunResult ours =
        run_program(VESKO_DUMP_BIN, {"-dz", "-j", "_TEXT", "small16.obj"}, scratch.path);
    ASSERT_EQ(ours.status, 0) << ours.err;
    std::vector<std::string> lines;
    std::string bytes;
    std::regex line("^ +[0-9a-f]+:\t(([0-9a-f]{2} )+) *(\t.*)?$");
    std::regex target(" ([0-9a-f]+) <[^>]*>$");
    for (const std::string& text : split_lines(ours.out)) {
        std::smatch parts;
        if (!std::regex_match(text, parts, line)) continue;
        std::string raw = parts[1].str();
        for (size_t k = 0; k + 2 <= raw.size(); k += 3)
            bytes += static_cast<char>(std::stoi(raw.substr(k, 2), nullptr, 16));
        lines.push_back(std::regex_replace(text, target, " 0x$1"));
    }
    ASSERT_TRUE(write_file(scratch.path + "/text.bin", bytes));
    RunResult gnu =
        run_program(objdump, {"-D", "-b", "binary", "-m", "i8086", "text.bin"}, scratch.path);
    ASSERT_EQ(gnu.status, 0) << gnu.err;
    std::vector<std::string> expected;
    for (const std::string& text : split_lines(gnu.out))
        if (std::regex_match(text, line)) expected.push_back(text);
    EXPECT_EQ(lines, expected) << ours.out << gnu.out;
}

// ---- vesko-nm ------------------------------------------------------------------

TEST(Nm, DefaultFormatSortAndOptions) {
    Scratch scratch;
    ASSEMBLE_OR_SKIP(NASM_SMALL16, scratch);
    struct Case {
        std::vector<std::string> words;
        const char* out;
    };
    const Case cases[] = {
        {{"small16.obj"},
         "00000002 C counter\n         U far_helper\n00000000 T main\n00000000 D message\n         "
         "U puts\n"
         "00000010 C table\n"},
        {{"-n", "small16.obj"},
         "         U far_helper\n         U puts\n00000000 T main\n00000000 D message\n00000002 C "
         "counter\n"
         "00000010 C table\n"},
        {{"-p", "small16.obj"},
         "00000000 T main\n00000000 D message\n         U puts\n         U far_helper\n00000002 C "
         "counter\n"
         "00000010 C table\n"},
        {{"-u", "small16.obj"}, "         U far_helper\n         U puts\n"},
        {{"--defined-only", "-g", "small16.obj"},
         "00000002 C counter\n00000000 T main\n00000000 D message\n00000010 C table\n"},
        {{"-A", "-u", "small16.obj"},
         "small16.obj:         U far_helper\nsmall16.obj:         U puts\n"},
    };
    for (const Case& one : cases) {
        RunResult run = run_program(VESKO_NM_BIN, one.words, scratch.path);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, one.out) << one.words[0];
    }
    RunResult run = run_program(VESKO_NM_BIN, {"-x", "small16.obj"}, scratch.path);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "vesko-nm: invalid option -- 'x'\nusage: vesko-nm [option(s)] FILE...\n");
}

// A module of no symbols is told on standard error, as nm tells it, and is
// no failure; one whose symbols the options leave out is not.
TEST(Nm, AModuleOfNoSymbolsIsTold) {
    Scratch scratch;
    // THEADR "TEST", LNAMES "", "CODE", segment CODE of 4 bytes and its bytes.
    Bytes module = hex(THEADR_TEST);
    module += omf_record(0x96, hex("00 04 43 4F 44 45"));
    module += omf_record(0x98, hex("28 04 00 02 02 01"));
    module += omf_record(0xA0, hex("01 00 00 90 90 90 90"));
    module += hex(MODEND_PLAIN);
    ASSERT_TRUE(write_file(scratch.path + "/empty.obj", module));
    RunResult run = run_program(VESKO_NM_BIN, {"empty.obj"}, scratch.path);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "vesko-nm: empty.obj: no symbols\n");
    ASSEMBLE_OR_SKIP(NASM_SMALL16, scratch);
    run = run_program(VESKO_NM_BIN, {"-u", "--defined-only", "small16.obj"}, scratch.path);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
}

// A local public (LPUBDEF) is lower case to nm, `l` in objdump's table.
TEST(Nm, LocalPublicsAreLowerCase) {
    Scratch scratch;
    // THEADR "TEST", LNAMES "", "CODE", segment CODE of 4 bytes, public _G
    // at 0, local public _L at 2, and the segment's bytes.
    Bytes module = hex(THEADR_TEST);
    module += omf_record(0x96, hex("00 04 43 4F 44 45"));
    module += omf_record(0x98, hex("28 04 00 02 02 01"));
    module += omf_record(0x90, hex("00 01 02 5F 47 00 00 00"));
    module += omf_record(0xB6, hex("00 01 02 5F 4C 02 00 00"));
    module += omf_record(0xA0, hex("01 00 00 90 90 C3 C3"));
    module += hex(MODEND_PLAIN);
    ASSERT_TRUE(write_file(scratch.path + "/local.obj", module));
    RunResult run = run_program(VESKO_NM_BIN, {"local.obj"}, scratch.path);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "00000000 T _G\n00000002 t _L\n");
    run = run_program(VESKO_NM_BIN, {"-g", "local.obj"}, scratch.path);
    EXPECT_EQ(run.out, "00000000 T _G\n");
    run = run_program(VESKO_DUMP_BIN, {"-t", "local.obj"}, scratch.path);
    EXPECT_NE(run.out.find("SYMBOL TABLE:\n00000000 g       CODE\t00000000 _G\n00000002 l       "
                           "CODE\t00000000 _L\n"),
              std::string::npos)
        << run.out;
}

// A library lists its members as nm lists an archive's; several files each under its name.
TEST(Nm, LibrariesMemberByMemberAndSeveralFiles) {
    Scratch scratch;
    ASSEMBLE_OR_SKIP(NASM_SWITCH16, scratch);
    ASSEMBLE_OR_SKIP(NASM_FAR32, scratch);
    RunResult made = run_program(VESKO_LIB_BIN, {"create", "two.lib", "switch16.obj", "far32.obj"},
                                 scratch.path);
    ASSERT_EQ(made.status, 0) << made.err;
    RunResult members = run_program(VESKO_NM_BIN, {"-g", "two.lib"}, scratch.path);
    EXPECT_EQ(members.status, 0) << members.err;
    RunResult one = run_program(VESKO_NM_BIN, {"-g", "far32.obj"}, scratch.path);
    EXPECT_EQ(members.out, "\nswitch16.asm:\n00000000 T _pick\n\nfar32.asm:\n" + one.out);
    RunResult prefixed = run_program(VESKO_NM_BIN, {"-A", "two.lib"}, scratch.path);
    EXPECT_EQ(prefixed.out.rfind("two.lib:switch16.asm:00000000 T _pick\n", 0), 0u) << prefixed.out;
    RunResult two = run_program(VESKO_NM_BIN, {"switch16.obj", "two.lib"}, scratch.path);
    EXPECT_EQ(
        two.out.rfind(
            "\nswitch16.obj:\n00000000 T _pick\n\ntwo.lib:\n\nswitch16.asm:\n00000000 T _pick\n",
            0),
        0u)
        << two.out;
}

} // namespace
