// File faults, end to end: the real vesko binary in a scratch folder whose
// files fail the way they fail in a build: a missing or unwritable folder, a
// missing input, an input that is a folder or a pipe, a full device, a file
// size limit, and a temporary input that is gone before it can be deleted.
// Every fault ends the run with its one line and status 2, and leaves the
// files as the run left them: what was written stays, incomplete, and a
// temporary input stays after a fatal stop.
//
// These run as root in CI, where permission bits stop nothing; every fault
// here is made in a way that also stops root.
#include "vesko_run.h"

namespace {

using namespace faults;

// The line on standard error that explains a failed file operation: the
// file's name and the system's reason.
std::string reason_line(const std::string& name, int error) {
    return "vesko: " + name + ": " + std::strerror(error) + "\n";
}

// The line after it when the stop leaves the output without its end.
std::string incomplete_line(const std::string& output) {
    return "vesko: " + output + ": left incomplete, without its end record; delete it\n";
}

// ---- the output cannot be created ---------------------------------------------
struct CreateCase {
    const char* what;
    std::function<void(const Scratch&)> setup;
    std::vector<std::string> words;
    const char* shown; // the fatal line's message and output name
    int error;         // the system's reason, explained on standard error
    bool temp_input;   // the compiler's temporary input: no banner, not deleted
};

// Tests are listed by the name of their case.
void PrintTo(const CreateCase& c, std::ostream* out) { *out << c.what; }

class OutputCannotBeCreated : public testing::TestWithParam<CreateCase> {};

TEST_P(OutputCannotBeCreated, StopsBeforeTheInputIsRead) {
    const CreateCase& c = GetParam();
    Scratch scratch;
    std::string input_name = c.temp_input ? "CTEMP6" : "in.O";
    write_file(scratch.path(input_name), SMALL_INPUT);
    if (c.setup) c.setup(scratch);
    std::vector<std::string> before = entries(scratch);

    RunResult result = run_vesko(scratch, c.words);

    EXPECT_EQ(result.status, 2);
    std::string console = c.temp_input ? result.out : after_banner(result.out);
    EXPECT_EQ(console, fatal_line(c.shown));
    EXPECT_EQ(result.err, reason_line(c.shown + std::strlen("cannot create"), c.error));
    EXPECT_EQ(entries(scratch), before);
    EXPECT_EQ(read_file(scratch.path(input_name)), SMALL_INPUT);
}

void make_folder(const Scratch& scratch, const char* name) { fs::create_directory(scratch.path(name)); }

INSTANTIATE_TEST_SUITE_P(
    Cases, OutputCannotBeCreated,
    testing::Values(
        CreateCase{"missing_folder", nullptr, {"in.O", "-Onowhere/out"}, "cannot createnowhere/out.OBJ", ENOENT, false},
        // A plain file where the output's folder should be.
        CreateCase{"file_as_folder", [](const Scratch& s) { write_file(s.path("plain"), "x"); },
                   {"in.O", "-Oplain/out"}, "cannot createplain/out.OBJ", ENOTDIR, false},
        // A folder under /proc takes no new files, not even from root.
        CreateCase{"read_only_folder", nullptr, {"in.O", "-O/proc/vesko"}, "cannot create/proc/vesko.OBJ", ENOENT, false},
        CreateCase{"folder_of_that_name", [](const Scratch& s) { make_folder(s, "out.OBJ"); },
                   {"in.O", "-Oout"}, "cannot createout.OBJ", EISDIR, false},
        // Named after the input when no option is given.
        CreateCase{"folder_named_after_input", [](const Scratch& s) { make_folder(s, "in.OBJ"); },
                   {"in.O"}, "cannot createin.OBJ", EISDIR, false},
        CreateCase{"temporary_input_stays", nullptr, {"CTEMP6", "-Onowhere/out"}, "cannot createnowhere/out.OBJ", ENOENT, true}),
    [](const testing::TestParamInfo<CreateCase>& info) { return std::string(info.param.what); });

// ---- the input cannot be opened, read or rewound ------------------------------------
struct InputCase {
    const char* what;
    std::function<void(const Scratch&)> setup;
    std::vector<std::string> words;
    const char* shown;  // the fatal line's message and input name
    const char* output; // the output left behind, THEADR only
    int error;          // the system's reason, explained on standard error
    bool temp_input;
};

void PrintTo(const InputCase& c, std::ostream* out) { *out << c.what; }

class InputFault : public testing::TestWithParam<InputCase> {};

// The output is created before the input is opened, so it stays behind
// holding the module header and nothing else.
TEST_P(InputFault, LeavesTheModuleHeaderBehind) {
    const InputCase& c = GetParam();
    Scratch scratch;
    if (c.setup) c.setup(scratch);

    RunResult result = run_vesko(scratch, c.words);

    EXPECT_EQ(result.status, 2);
    std::string console = c.temp_input ? result.out : after_banner(result.out);
    EXPECT_EQ(console, fatal_line(c.shown));
    std::string shown = c.shown;
    EXPECT_EQ(result.err, reason_line(shown.substr(shown.rfind(' ') + 1), c.error) + incomplete_line(c.output));
    std::vector<int> types = record_types(read_file(scratch.path(c.output)));
    EXPECT_EQ(types, std::vector<int>{THEADR});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InputFault,
    testing::Values(
        InputCase{"missing_input", nullptr, {"missing"}, "cannot open missing.O", "missing.OBJ", ENOENT, false},
        InputCase{"missing_temporary_input", nullptr, {"CTEMP6"}, "cannot open CTEMP6", "CTEMP6.OBJ", ENOENT, true},
        InputCase{"missing_folder_of_input", nullptr, {"nowhere/in.O", "-Oout"}, "cannot open nowhere/in.O",
                  "out.OBJ", ENOENT, false},
        // A folder opens like a file, but its first read fails.
        InputCase{"input_is_a_folder", [](const Scratch& s) { make_folder(s, "folder.O"); }, {"folder"},
                  "cannot read folder.O", "folder.OBJ", EISDIR, false},
        InputCase{"temporary_input_is_a_folder", [](const Scratch& s) { make_folder(s, "CTEMP6"); },
                  {"CTEMP6", "-Oout"}, "cannot read CTEMP6", "out.OBJ", EISDIR, true}),
    [](const testing::TestParamInfo<InputCase>& info) { return std::string(info.param.what); });

// A pipe cannot be rewound. An input of more than one read is read again
// for pass two, so pass one and the definition records complete and the
// rewind then fails; an input of one read is converted from the window.
TEST(InputPipe, LongerThanOneReadCannotBeRewound) {
    Scratch scratch;
    PipeWriter writer(scratch.path("pipe.O"), LONG_INPUT, false);

    RunResult result = run_vesko(scratch, {"pipe.O", "-Oout"});

    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(after_banner(result.out), fatal_line("cannot seek pipe.O"));
    EXPECT_EQ(result.err, reason_line("pipe.O", ESPIPE) + incomplete_line("out.OBJ"));
    std::string left = read_file(scratch.path("out.OBJ"));
    std::vector<int> types = record_types(left);
    ASSERT_FALSE(types.empty());
    EXPECT_EQ(types.front(), THEADR);
    EXPECT_FALSE(holds(types, LEDATA));
    EXPECT_FALSE(holds(types, MODEND));
    std::string complete = complete_module(LONG_INPUT);
    EXPECT_EQ(complete.compare(0, left.size(), left), 0) << "not the start of the module";
}

TEST(InputPipe, OfOneReadIsConverted) {
    Scratch scratch;
    PipeWriter writer(scratch.path("pipe.O"), SMALL_INPUT, false);

    RunResult result = run_vesko(scratch, {"pipe.O", "-Oout"});

    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(after_banner(result.out), "end of VESKO    ");
    EXPECT_EQ(read_file(scratch.path("out.OBJ")), complete_module(SMALL_INPUT));
}

// ---- a write or the close of the output fails ------------------------------------
// Output is handed to the system in large blocks: a module that fits in one
// block fails when the output is closed, a larger one at the write of its
// first block.
enum class Medium { FULL_DEVICE, SIZE_LIMIT };

struct WriteCase {
    const char* what;
    Medium medium;
    const std::string* input;
    const char* shown; // the fatal line's message and output name
    bool temp_input;
};

// A full device and a file size limit fail a write each in its own way.
int write_error(Medium medium) { return medium == Medium::FULL_DEVICE ? ENOSPC : EFBIG; }

void PrintTo(const WriteCase& c, std::ostream* out) { *out << c.what; }

constexpr rlim_t SIZE_LIMIT = 4096;

class OutputFault : public testing::TestWithParam<WriteCase> {};

TEST_P(OutputFault, KeepsWhatWasWritten) {
    const WriteCase& c = GetParam();
    Scratch scratch;
    std::string input_name = c.temp_input ? "CTEMP6" : "in.O";
    write_file(scratch.path(input_name), *c.input);
    rlim_t limit = RLIM_INFINITY;
    if (c.medium == Medium::FULL_DEVICE) {
        // The output's name leads to a device that is always full.
        fs::create_symlink("/dev/full", scratch.path("out.OBJ"));
    } else {
        limit = c.input == &SMALL_INPUT ? 16 : SIZE_LIMIT;
    }

    RunResult result = run_vesko(scratch, {input_name, "-Oout"}, limit);

    EXPECT_EQ(result.status, 2);
    std::string console = c.temp_input ? result.out : after_banner(result.out);
    EXPECT_EQ(console, fatal_line(c.shown));
    EXPECT_EQ(result.err, reason_line("out.OBJ", write_error(c.medium)) + incomplete_line("out.OBJ"));
    EXPECT_EQ(read_file(scratch.path(input_name)), *c.input) << "a temporary input stays after a fatal stop";
    if (c.medium == Medium::FULL_DEVICE) {
        EXPECT_TRUE(fs::is_symlink(scratch.path("out.OBJ")));
    } else {
        // The file holds the start of the module, as far as the limit let it.
        std::string left = read_file(scratch.path("out.OBJ"));
        EXPECT_EQ(left.size(), limit);
        EXPECT_EQ(left, complete_module(*c.input).substr(0, limit));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OutputFault,
    testing::Values(
        WriteCase{"full_device_at_close", Medium::FULL_DEVICE, &SMALL_INPUT, "cannot close out.OBJ", false},
        WriteCase{"full_device_at_write", Medium::FULL_DEVICE, &LARGE_INPUT, "cannot writeout.OBJ", false},
        WriteCase{"size_limit_at_close", Medium::SIZE_LIMIT, &SMALL_INPUT, "cannot close out.OBJ", false},
        WriteCase{"size_limit_at_write", Medium::SIZE_LIMIT, &LARGE_INPUT, "cannot writeout.OBJ", false},
        WriteCase{"temporary_input_at_close", Medium::FULL_DEVICE, &SMALL_INPUT, "cannot close out.OBJ", true},
        WriteCase{"temporary_input_at_write", Medium::SIZE_LIMIT, &LARGE_INPUT, "cannot writeout.OBJ", true}),
    [](const testing::TestParamInfo<WriteCase>& info) { return std::string(info.param.what); });

// ---- the input cannot be closed ------------------------------------------------------
// No file system at hand fails the close of a file that was only read, so
// the failure is injected: a preloaded library makes the close of in.O fail.
// The module is complete by then; the output is not closed by the tool, but
// what it wrote reaches the file as the process ends. A build without the
// library (the web programs' tests: node closes a file with the system
// call itself, which no preloaded library sees) leaves these out.
#ifdef CLOSE_FAULT_LIB
std::vector<std::string> failing_close_of(const std::string& name) {
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    return {std::string("LD_PRELOAD=") + CLOSE_FAULT_LIB, "VESKO_FAIL_CLOSE=/" + name,
            // A sanitizer runtime wants to be loaded first; here it cannot be.
            std::string("ASAN_OPTIONS=") + (sanitizer != nullptr ? sanitizer : "") + ":verify_asan_link_order=0"};
}

TEST(InputClose, FailsAfterTheModuleIsComplete) {
    Scratch scratch;
    write_file(scratch.path("in.O"), SMALL_INPUT);

    RunResult result = run_vesko(scratch, {"in.O", "-Oout"}, RLIM_INFINITY, failing_close_of("in.O"));

    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(after_banner(result.out), fatal_line("cannot close in.O"));
    EXPECT_EQ(result.err, reason_line("in.O", EIO));
    EXPECT_EQ(read_file(scratch.path("out.OBJ")), complete_module(SMALL_INPUT));
}

TEST(InputClose, OfTheTemporaryInputLeavesItInPlace) {
    Scratch scratch;
    write_file(scratch.path("CTEMP6"), SMALL_INPUT);

    RunResult result = run_vesko(scratch, {"CTEMP6", "-Oout"}, RLIM_INFINITY, failing_close_of("CTEMP6"));

    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, fatal_line("cannot close CTEMP6"));
    EXPECT_EQ(result.err, reason_line("CTEMP6", EIO));
    EXPECT_EQ(entries(scratch), (std::vector<std::string>{"CTEMP6", "out.OBJ"}));
}
#endif

// ---- the temporary input cannot be deleted ----------------------------------------
// The compiler's temporary input arrives through a pipe whose name is removed
// before the last byte is read: the run converts it all, then finds nothing
// to delete. The module is complete and closed by then.
TEST(TemporaryInput, GoneBeforeItCanBeDeleted) {
    // node's host files look a file's kind up by its name right after opening
    // it, and the writer may have removed the name by then: the run would
    // not get as far as the deletion.
    if (vesko_under_node()) GTEST_SKIP() << "vesko under node looks the name up again";
    Scratch scratch;
    PipeWriter writer(scratch.path("CTEMP6"), SMALL_INPUT, true);

    RunResult result = run_vesko(scratch, {"CTEMP6", "-Oout"});

    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, fatal_line("cannot deleteCTEMP6"));
    EXPECT_EQ(result.err, reason_line("CTEMP6", ENOENT));
    EXPECT_EQ(entries(scratch), std::vector<std::string>{"out.OBJ"});
    EXPECT_EQ(read_file(scratch.path("out.OBJ")), complete_module(SMALL_INPUT));
}

TEST(TemporaryInput, DeletedAfterACompleteRun) {
    Scratch scratch;
    write_file(scratch.path("CTEMP6"), SMALL_INPUT);

    RunResult result = run_vesko(scratch, {"CTEMP6", "-Oout"});

    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(entries(scratch), std::vector<std::string>{"out.OBJ"});
}

} // namespace

namespace {

// ---- the output would be the input ------------------------------------------------
// Creating the output truncates it, so an output that is the input file
// itself, by its name or through a link, is refused before it is created:
// the input keeps its bytes and no file is made or changed.
struct SameFileCase {
    const char* what;
    std::function<void(const Scratch&)> setup; // makes the output's name lead to in.OBJ
    std::vector<std::string> words;
    const char* output; // the output's name
};

void PrintTo(const SameFileCase& c, std::ostream* out) { *out << c.what; }

class OutputIsInput : public testing::TestWithParam<SameFileCase> {};

TEST_P(OutputIsInput, LeavesTheInputUntouched) {
    const SameFileCase& c = GetParam();
    Scratch scratch;
    write_file(scratch.path("in.OBJ"), SMALL_INPUT);
    if (c.setup) c.setup(scratch);
    std::vector<std::string> before = entries(scratch);

    RunResult result = run_vesko(scratch, c.words);

    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(after_banner(result.out), fatal_line(std::string("cannot create") + c.output));
    EXPECT_EQ(result.err, std::string("vesko: ") + c.output + ": is the input file; it would be overwritten\n");
    EXPECT_EQ(read_file(scratch.path("in.OBJ")), SMALL_INPUT);
    EXPECT_EQ(entries(scratch), before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OutputIsInput,
    testing::Values(
        SameFileCase{"same_name", nullptr, {"in.OBJ"}, "in.OBJ"},
        SameFileCase{"symbolic_link", [](const Scratch& s) { fs::create_symlink("in.OBJ", s.path("link.OBJ")); },
                     {"in.OBJ", "-Olink"}, "link.OBJ"},
        SameFileCase{"hard_link", [](const Scratch& s) { fs::create_hard_link(s.path("in.OBJ"), s.path("hard.OBJ")); },
                     {"in.OBJ", "-Ohard"}, "hard.OBJ"},
        // The input named through a link, the output by the file's own name.
        SameFileCase{"input_through_a_link",
                     [](const Scratch& s) { fs::create_symlink("in.OBJ", s.path("link.O")); },
                     {"link.O", "-Oin"}, "in.OBJ"}),
    [](const testing::TestParamInfo<SameFileCase>& info) { return std::string(info.param.what); });

} // namespace
