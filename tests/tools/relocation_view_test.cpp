// The relocation view (-r): one line a fix-up, beginning with the segment
// and offset of its place, for the converted example and with -j.
#include "tests/tools/known_records.h"

namespace {

TEST(Relocations, ConvertedExampleListsEveryFixupOneALine) {
    Scratch scratch;
    std::string module = converted_example(scratch);
    RunResult run = run_program(VESKO_LIST_BIN, {"-r", module}, scratch.path);
    EXPECT_EQ(run.out,
              "; module \"hello\"\n"
              "DATA+0x000E pointer PROG+0x11, frame group PGROUP\n"
              "PROG+0x0001 offset DATA, frame group DGROUP\n"
              "PROG+0x000A offset UDATA, frame group DGROUP\n"
              "PROG+0x000E offset DATA+0xE, frame group DGROUP\n"
              "PROG+0x0018 self-relative offset _PUTS, frame group PGROUP\n"
              "PROG+0x001F offset UDATA+0x4, frame group DGROUP\n");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    run = run_program(VESKO_LIST_BIN, {"--relocations", "-j", "Data", module}, scratch.path);
    EXPECT_EQ(run.out,
              "; module \"hello\"\n"
              "DATA+0x000E pointer PROG+0x11, frame group PGROUP\n");
}

} // namespace
