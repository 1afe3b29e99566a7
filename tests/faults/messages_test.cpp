// The messages that the command line and the contents of an O file raise,
// end to end, each with its exact line, the exit status and what the run
// leaves behind: nothing for a bad command line, the module header and at
// most the definition records for a fatal stop in or after pass one, and the
// complete module for counted errors. File faults: file_faults_test.cpp.
#include "vesko_run.h"

namespace {

using namespace faults;

// The word that asks for the help, as the usage hint names it.
#ifdef _WIN32
constexpr char HELP_WORD[] = "/?";
#else
constexpr char HELP_WORD[] = "--help";
#endif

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

std::string cells_explanation; // set by too_many_cells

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

// More pointer cells than DATA can hold: one per local label per O module,
// 2000 labels to a module. The explanation names the item that asks for
// the cell too many.
std::string too_many_cells() {
    constexpr unsigned CELLS = 65535 / 4 + 1;
    std::string o;
    size_t fault_at = 0;
    for (unsigned cell = 0; cell < CELLS; ++cell) {
        unsigned label = cell % 2000;
        if (label == 0) o += (cell == 0 ? "" : END) + SEG_DATA + CONTENT;
        o += define_item(label);
        fault_at = o.size();
        o += "\x17" + word(label);
    }
    static char explanation[200];
    std::snprintf(explanation, sizeof explanation,
                  "vesko: in.O: offset 0x%06zX in O module %u: DATA's pointer cells would pass 65535 bytes: "
                  "65532 bytes so far, and this fix indirect item adds 4\n",
                  fault_at, CELLS / 2000 + 1);
    cells_explanation = explanation;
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
    std::string err;     // the explanation on standard error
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
    // A stop that leaves the module's start behind says so, last.
    std::string incomplete =
        c.left == Left::HEADER ? "vesko: in.OBJ: left incomplete, without its end record; delete it\n" : "";
    EXPECT_EQ(result.err, c.err + incomplete);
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
        MessageCase{"missing_filename", SMALL_INPUT, {}, "\nmissing filename     VESKO abandoned\n",
                    std::string("vesko: no input is named; usage: vesko INPUT [-Ooutput], or vesko ") + HELP_WORD + "\n", Left::NOTHING},
        MessageCase{"illegal_argument", SMALL_INPUT, {"in.O", "-Xbar"},
                    "\nillegal argument-Xbar     VESKO abandoned\n",
                    std::string("vesko: \"-Xbar\" is not an output option: the second word is -O and the output's name, as in -Oout (vesko ") + HELP_WORD + " tells its usage)\n",
                    Left::NOTHING},
        MessageCase{"too_many_arguments", SMALL_INPUT, {"in.O", "-Oout", "more"},
                    "\ntoo many arguments     VESKO abandoned\n",
                    "vesko: 3 words given; vesko takes the input's name and at most one -O option\n", Left::NOTHING}),
    [](const testing::TestParamInfo<MessageCase>& info) { return std::string(info.param.what); });

INSTANTIATE_TEST_SUITE_P(
    Contents, Message,
    testing::Values(
        MessageCase{"bad_object_file", SEG_PROG + "\x08" + END, {"in.O"},
                    "\nbad object file in.O     VESKO abandoned\n",
                    "vesko: in.O: offset 0x000001 in O module 1: invalid item tag 0x08\n", Left::HEADER},
        MessageCase{"too_many_labels", SEG_PROG + define_item(2000) + END, {"in.O"},
                    "\ntoo many labels in in.O     VESKO abandoned\n",
                    "vesko: in.O: offset 0x000001 in O module 1: label 2000 of a define item (labels run from 0 to 1999)\n",
                    Left::HEADER},
        // Local storage beyond 64 KB, found in pass one.
        MessageCase{"over_64k_of_data", SEG_DATA + reserve_item(0, 0xFFFF) + reserve_item(1, 2) + END, {"in.O"},
                    "\nover 64K of data     VESKO abandoned\n",
                    "vesko: in.O: offset 0x000006 in O module 1: the local storage in UDATA would pass 65535 bytes: "
                    "65535 bytes so far, and this reserve item adds 2\n",
                    Left::HEADER},
        // Pointer cells beyond 64 KB, found at the reference that needs one too many.
        MessageCase{"over_64k_of_data_in_cells", too_many_cells(), {"in.O"},
                    "\nover 64K of data     VESKO abandoned\n", cells_explanation, Left::HEADER},
        // Commons beyond 64 KB, found when they are placed between the passes.
        MessageCase{"over_64k_data",
                    SEG_DATA + name_item("_a", 0) + reserve_item(0, 0xF000) + name_item("_b", 1) +
                        reserve_item(1, 0x2000) + END,
                    {"in.O"}, "\nover 64K data     VESKO abandoned\n",
                    "vesko: in.O: UDATA would pass 65535 bytes: 61440 bytes so far, and common \"_B\" adds 8192\n", Left::HEADER},
        MessageCase{"too_many_publics", many_names(), {"in.O"},
                    "\ntoo many total PUBLICs in in.O     VESKO abandoned\n",
                    "vesko: in.O: offset 0x0050C7 in O module 1: \"_NAME_1477\" no longer fits in the symbol table: "
                    "with it, 1478 names take 32516 of its 32500 bytes\n",
                    Left::HEADER},
        // Counted errors: the module is still written, and the run ends with
        // the count.
        MessageCase{"multiply_defined",
                    SEG_PROG + name_item("_twice", 0) + define_item(0) + CONTENT + define_item(0) + END, {"in.O"},
                    "in.O - multiply defined _TWICE\nend of VESKO    1 errors",
                    "vesko: in.O: offset 0x000013 in O module 1: \"_TWICE\" is defined a second time; its first "
                    "definition, offset 0x0000 in PROG, stays\n",
                    Left::MODULE},
        MessageCase{"different_segments",
                    SEG_DATA + name_item("_moved", 0) + END + SEG_PROG + name_item("_moved", 0) + END, {"in.O"},
                    "in.O - different segments for _MOVED\nend of VESKO    1 errors",
                    "vesko: in.O: offset 0x00000D in O module 2: \"_MOVED\" is named while PROG is selected; it was "
                    "first named while DATA was selected\n",
                    Left::MODULE}),
    [](const testing::TestParamInfo<MessageCase>& info) { return std::string(info.param.what); });

} // namespace
