// A build without the disassembler refuses -d before it lists anything.
#include "tests/tools/known_records.h"

namespace {

TEST(NoDisassembler, DashDSaysThisBuildLeavesItOut) {
    Scratch scratch;
    write_file(scratch.path + "/sound.O", hex("05 83 B8 00 00 00"));
    RunResult run = run_program(VESKO_LIST_BIN, {"-d", "sound.O"}, scratch.path);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "vesko-list: -d needs the disassembler, which this build leaves out\n");
}

} // namespace
