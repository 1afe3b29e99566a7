// The Windows run of vesko for the message tests: the test support's
// scratch folders and CreateProcess run.
#include "tests/support/support.h"

#include "vesko_run.h"

std::string faults::make_scratch_folder() { return make_scratch_directory(); }

faults::RunResult faults::run_vesko(const Scratch& scratch, const std::vector<std::string>& words) {
    ::RunResult run = run_program(VESKO_BIN, words, scratch.dir);
    EXPECT_TRUE(run.platform_line_ends) << "a console line ends with a bare line feed";
    return {run.signal != 0 ? -1 : run.status, run.out, run.err};
}
