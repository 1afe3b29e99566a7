// The help of every program: --help as the only word, on Windows "/?" as
// well, ending with where the platform keeps the manual; vesko-list explains
// -d only when the build has the disassembler.
#include "tests/tools/known_records.h"

namespace {

struct Program {
    const char* binary;
    const char* manual; // the help's last line
};

#ifdef _WIN32
const Program PROGRAMS[] = {
    {VESKO_BIN, "Manual page: vesko.html, beside vesko.exe\n"},
    {VESKO_LIST_BIN, "Manual page: vesko-list.html, beside vesko-list.exe\n"},
    {VESKO_OASM_BIN, "Manual page: vesko-oasm.html, beside vesko-oasm.exe\n"},
    {VESKO_DUMP_BIN, "Manual page: vesko-objdump.html, beside vesko-objdump.exe\n"},
    {VESKO_NM_BIN, "Manual page: vesko-nm.html, beside vesko-nm.exe\n"},
};
#else
const Program PROGRAMS[] = {
    {VESKO_BIN, "Manual page: man vesko (before installing: man -l man/vesko.1)\n"},
    {VESKO_LIST_BIN, "Manual page: man vesko-list (before installing: man -l man/vesko-list.1)\n"},
    {VESKO_OASM_BIN, "Manual page: man vesko-oasm (before installing: man -l man/vesko-oasm.1)\n"},
    {VESKO_DUMP_BIN, "Manual page: man vesko-objdump (before installing: man -l man/vesko-objdump.1)\n"},
    {VESKO_NM_BIN, "Manual page: man vesko-nm (before installing: man -l man/vesko-nm.1)\n"},
};
#endif

bool ends_with(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

TEST(Help, EachProgramNamesItsManualWhereThePlatformKeepsIt) {
    Scratch scratch;
    for (const Program& program : PROGRAMS) {
        RunResult run = run_program(program.binary, {"--help"}, scratch.path);
        EXPECT_EQ(run.status, 0) << program.binary;
        EXPECT_EQ(run.err, "") << program.binary;
        EXPECT_TRUE(ends_with(run.out, program.manual)) << run.out;
        EXPECT_TRUE(run.platform_line_ends) << program.binary;
    }
}

TEST(Help, SlashQuestionMarkAsTheOnlyWordIsTheHelpOnWindowsOnly) {
    Scratch scratch;
    for (const Program& program : PROGRAMS) {
        RunResult help = run_program(program.binary, {"--help"}, scratch.path);
#ifndef _WIN32
        // vesko would write its output /?.OBJ at the root.
        if (program.binary == std::string(VESKO_BIN)) continue;
#endif
        RunResult slash = run_program(program.binary, {"/?"}, scratch.path);
#ifdef _WIN32
        EXPECT_EQ(slash.status, 0) << program.binary;
        EXPECT_EQ(slash.out, help.out) << program.binary;
        EXPECT_EQ(slash.err, "") << program.binary;
#else
        // A name like any other, of a file that is not there: status 2, or
        // 1 for the stand-ins for binutils, as nm and objdump end then.
        EXPECT_EQ(slash.status, program.binary == std::string(VESKO_NM_BIN) ? 1 : 2) << program.binary;
        EXPECT_NE(slash.out, help.out) << program.binary;
#endif
        // With a second word it is no help anywhere.
        RunResult two = run_program(program.binary, {"/?", "x"}, scratch.path);
        EXPECT_NE(two.status, 0) << program.binary;
        EXPECT_NE(two.out, help.out) << program.binary;
    }
}

TEST(Help, ListNamesTheDisassemblerOnlyWhenTheBuildHasIt) {
    Scratch scratch;
    RunResult run = run_program(VESKO_LIST_BIN, {"--help"}, scratch.path);
    bool names_d = run.out.find("  -d, --disassemble ") != std::string::npos;
    bool names_code = run.out.find("      --code SEG ") != std::string::npos;
    EXPECT_EQ(names_d, disassembler_present()) << run.out;
    EXPECT_EQ(names_code, disassembler_present()) << run.out;
}

} // namespace

namespace {

// -h is --help in every program, and an option a program does not know
// names itself and points to --help, with status 2 and nothing written.
TEST(Help, ShortHelpAndUnknownOptionsInEveryProgram) {
    Scratch scratch;
    const char* programs[] = {VESKO_BIN, VESKO_LIST_BIN, VESKO_OASM_BIN, VESKO_DIFF_BIN, VESKO_LIB_BIN};
    for (const char* program : programs) {
        RunResult help = run_program(program, {"--help"}, scratch.path);
        RunResult short_help = run_program(program, {"-h"}, scratch.path);
        EXPECT_EQ(short_help.status, 0) << program;
        EXPECT_EQ(short_help.out, help.out) << program;
        EXPECT_EQ(short_help.err, "") << program;
        if (program == std::string(VESKO_BIN)) continue; // vesko's own words: the command-line cases
        std::string name = std::filesystem::path(program).stem().string();
        RunResult unknown = run_program(program, {"--frob", "x"}, scratch.path);
        EXPECT_EQ(unknown.status, 2) << program;
        EXPECT_EQ(unknown.out, "") << program;
        std::string first = unknown.err.substr(0, unknown.err.find('\n') + 1);
        EXPECT_EQ(first, name + ": unknown option --frob; " + name + " --help tells the options\n") << unknown.err;
        EXPECT_NE(unknown.err.find("usage: " + name), std::string::npos) << unknown.err;
    }
    EXPECT_TRUE(std::filesystem::is_empty(utf8_path(scratch.path)));
}

// vesko-list -j names a segment that no module of the file holds: said,
// with the segments there are, and status 2.
TEST(Help, ListSaysWhenNoSegmentAnswersToJ) {
    Scratch scratch;
    write_file(scratch.path + "/hello.O", hex("05 83 B8 00 00 00"));
    RunResult run = run_program(VESKO_LIST_BIN, {"-r", "-j", "NOPE", "-j", "prog", "hello.O"}, scratch.path);
    EXPECT_EQ(run.err, "vesko-list: hello.O: no segment NOPE; its segments are PROG, DATA, ESEG\n");
    EXPECT_EQ(run.status, 2);
    RunResult found = run_program(VESKO_LIST_BIN, {"-r", "-j", "prog", "hello.O"}, scratch.path);
    EXPECT_EQ(found.err, "");
    EXPECT_EQ(found.status, 0);
}

} // namespace
