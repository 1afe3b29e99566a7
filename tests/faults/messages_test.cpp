// The messages that the command line and the contents of an O file raise,
// end to end, each with its exact line, the exit status and what the run
// leaves behind: nothing for a bad command line, the module header and at
// most the definition records for a fatal stop in or after pass one, and the
// complete module for counted errors. File faults: file_faults_test.cpp.
#include "vesko_run.h"

namespace {

using namespace faults;

// ---- O files for the contents' messages ------------------------------------------
std::string word(unsigned value) {
    return {static_cast<char>(value & 0xFF), static_cast<char>(value >> 8 & 0xFF)};
}
std::string name_item(const std::string& name, unsigned label) {
    return "\x01" + name + std::string(1, '\0') + word(label);
}
std::string reserve_item(unsigned label, unsigned size) { return "\x02" + word(label) + word(size); }
std::string define_item(unsigned label) { return "\x03" + word(label) + word(0); }
const std::string SEG_DATA = "\x04";
const std::string SEG_PROG = "\x05";
const std::string CONTENT = "\x82\x90\x90";
const std::string END = std::string(1, '\0');

// More distinct names than the symbol arena can hold.
std::string many_names() {
    std::string o = SEG_DATA;
    for (unsigned label = 0; label < 1999; ++label) {
        char name[16];
        std::snprintf(name, sizeof name, "_NAME_%04u", label);
        o += name_item(name, label);
    }
    return o + END;
}

enum class Left {
    NOTHING, // no output file at all
    HEADER,  // the module header, and the definition records at the most
    MODULE,  // the complete module
};

struct MessageCase {
    const char* what;
    std::string input; // the O file in.O
    std::vector<std::string> words;
    const char* console; // after the banner
    Left left;
};

// Tests are listed by the name of their case.
void PrintTo(const MessageCase& c, std::ostream* out) { *out << c.what; }

class Message : public testing::TestWithParam<MessageCase> {};

TEST_P(Message, ShowsItsLineAndLeavesTheFiles) {
    const MessageCase& c = GetParam();
    Scratch scratch;
    write_file(scratch.path("in.O"), c.input);

    RunResult result = run_vesko(scratch, c.words);

    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(after_banner(result.out), c.console);
    EXPECT_EQ(result.err, "");
    std::string module = read_file(scratch.path("in.OBJ"));
    std::vector<int> types = record_types(module);
    switch (c.left) {
    case Left::NOTHING:
        EXPECT_EQ(entries(scratch), std::vector<std::string>{"in.O"});
        break;
    case Left::HEADER:
        ASSERT_FALSE(types.empty());
        EXPECT_EQ(types.front(), THEADR);
        EXPECT_FALSE(holds(types, LEDATA));
        EXPECT_FALSE(holds(types, MODEND));
        break;
    case Left::MODULE:
        ASSERT_FALSE(types.empty());
        EXPECT_EQ(types.front(), THEADR);
        EXPECT_EQ(types.back(), MODEND);
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(
    CommandLine, Message,
    testing::Values(
        MessageCase{"missing_filename", SMALL_INPUT, {}, "\nmissing filename     VESKO abandoned\n", Left::NOTHING},
        MessageCase{"illegal_argument", SMALL_INPUT, {"in.O", "-Xbar"},
                    "\nillegal argument-Xbar     VESKO abandoned\n", Left::NOTHING},
        MessageCase{"too_many_arguments", SMALL_INPUT, {"in.O", "-Oout", "more"},
                    "\ntoo many arguments     VESKO abandoned\n", Left::NOTHING}),
    [](const testing::TestParamInfo<MessageCase>& info) { return std::string(info.param.what); });

INSTANTIATE_TEST_SUITE_P(
    Contents, Message,
    testing::Values(
        MessageCase{"bad_object_file", SEG_PROG + "\x08" + END, {"in.O"},
                    "\nbad object file in.O     VESKO abandoned\n", Left::HEADER},
        MessageCase{"too_many_labels", SEG_PROG + define_item(2000) + END, {"in.O"},
                    "\ntoo many labels in in.O     VESKO abandoned\n", Left::HEADER},
        // Local storage beyond 64 KB, found in pass one.
        MessageCase{"over_64k_of_data", SEG_DATA + reserve_item(0, 0xFFFF) + reserve_item(1, 2) + END, {"in.O"},
                    "\nover 64K of data     VESKO abandoned\n", Left::HEADER},
        // Commons beyond 64 KB, found when they are placed between the passes.
        MessageCase{"over_64k_data",
                    SEG_DATA + name_item("_a", 0) + reserve_item(0, 0xF000) + name_item("_b", 1) +
                        reserve_item(1, 0x2000) + END,
                    {"in.O"}, "\nover 64K data     VESKO abandoned\n", Left::HEADER},
        MessageCase{"too_many_publics", many_names(), {"in.O"},
                    "\ntoo many total PUBLICs in in.O     VESKO abandoned\n", Left::HEADER},
        // Counted errors: the module is still written, and the run ends with
        // the count.
        MessageCase{"multiply_defined",
                    SEG_PROG + name_item("_twice", 0) + define_item(0) + CONTENT + define_item(0) + END, {"in.O"},
                    "in.O - multiply defined _TWICE\nend of VESKO    1 errors", Left::MODULE},
        MessageCase{"different_segments",
                    SEG_DATA + name_item("_moved", 0) + END + SEG_PROG + name_item("_moved", 0) + END, {"in.O"},
                    "in.O - different segments for _MOVED\nend of VESKO    1 errors", Left::MODULE}),
    [](const testing::TestParamInfo<MessageCase>& info) { return std::string(info.param.what); });

} // namespace
