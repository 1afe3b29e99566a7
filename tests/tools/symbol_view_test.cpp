// The symbol view (-t) of the shipped example, as an O file and as the
// module the converter makes of it, and the options around the views.
#include "tests/tools/known_records.h"

namespace {

TEST(SymbolView, ShippedExampleBeforeAndAfterConversion) {
    Scratch scratch;
    std::string module = converted_example(scratch);
    RunResult run = run_program(VESKO_LIST_BIN, {"-t", "hello.O", module}, scratch.path);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out,
              "; file hello.O\n"
              "; module \"O module 1\"\n"
              "C \"_calls\"              near 0x0002\n"
              "U \"_greet\"\n"
              "T \"_main\"               PROG:0x0000\n"
              "; module \"O module 2\"\n"
              "C \"_calls\"              near 0x0004\n"
              "T \"_greet\"              PROG:0x0011\n"
              "U \"_puts\"\n"
              "; file hello.OBJ\n"
              "; module \"hello\"\n"
              "D \"_CALLS\"              UDATA:0x0000\n"
              "T \"_GREET\"              PROG:0x0011\n"
              "T \"_MAIN\"               PROG:0x0000\n"
              "U \"_PUTS\"\n");
}

// The views replace the record listing but keep its damage lines and status.
TEST(SymbolView, DamageLinesStayWithTheView) {
    Scratch scratch;
    write_file(scratch.path + "/bad.OBJ", hex(std::string(THEADR_TEST) + "8C 04 00 01 41 00 01"));
    RunResult run = run_program(VESKO_LIST_BIN, {"--symbols", "bad.OBJ"}, scratch.path);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out,
              "0x000009 EXTDEF length 0x0004 checksum 0x01 bad, should be 0x2E\n"
              "error: the module ends without a MODEND record\n"
              "; module \"TEST\"\n"
              "U \"A\"\n");
}

TEST(ListOptions, HelpVersionAndUsage) {
    Scratch scratch;
    struct Expect {
        std::vector<std::string> words;
        int status;
        const char* out_start; // what standard output begins with
        const char* err;       // standard error, whole
    };
    const Expect runs[] = {
        {{"--help"}, 0, "usage: vesko-list [-t] [-d] [-r] [-j SEG] [--code SEG] [--color[=WHEN]] FILE...\nList O files", ""},
        {{"--version"}, 0, "vesko-list 1.0.0\n", ""},
        {{"-x", "a.O"}, 2, "",
         "vesko-list: unknown option -x; vesko-list --help tells the options\nusage: vesko-list [-t] [-d] [-r] [-j SEG] [--code SEG] [--color[=WHEN]] FILE...\n"},
        {{"-t"}, 2, "", "usage: vesko-list [-t] [-d] [-r] [-j SEG] [--code SEG] [--color[=WHEN]] FILE...\n"},
    };
    for (const Expect& expect : runs) {
        RunResult run = run_program(VESKO_LIST_BIN, expect.words, scratch.path);
        EXPECT_EQ(run.status, expect.status) << expect.words[0];
        EXPECT_EQ(run.out.rfind(expect.out_start, 0), 0u) << run.out;
        EXPECT_EQ(run.err, expect.err);
    }
    RunResult oasm = run_program(VESKO_OASM_BIN, {"--version"}, scratch.path);
    EXPECT_EQ(oasm.out, "vesko-oasm 1.0.0\n");
    EXPECT_EQ(oasm.status, 0);
    oasm = run_program(VESKO_OASM_BIN, {"--help"}, scratch.path);
    EXPECT_EQ(oasm.out.rfind("usage: vesko-oasm TEXT -o FILE\n", 0), 0u) << oasm.out;
    EXPECT_EQ(oasm.status, 0);
}

} // namespace
