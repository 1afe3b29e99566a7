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
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <poll.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr uint8_t THEADR = 0x80;
constexpr uint8_t MODEND = 0x8A;
constexpr uint8_t LEDATA = 0xA0;

// ---- O files ----------------------------------------------------------------
// One O module: `data_bytes` content bytes in DATA, then a public _main and
// `prog_bytes` content bytes in PROG. Its module is small for small counts,
// and larger than the converter's output block for a few dozen kilobytes.
std::string o_file(size_t data_bytes, size_t prog_bytes) {
    std::string o;
    auto content = [&o](size_t count) {
        while (count > 0) {
            size_t here = std::min<size_t>(count, 127);
            o += static_cast<char>(0x80 + here);
            o.append(here, '\x90');
            count -= here;
        }
    };
    o += '\x04'; // DATA
    content(data_bytes);
    o += '\x05'; // PROG
    o += '\x01';
    o += "_main";
    o.append(3, '\0'); // the name's NUL, label 0
    o += '\x03';
    o.append(4, '\0'); // label 0 at the location counter
    content(prog_bytes);
    o += '\0'; // end of the O module
    return o;
}

const std::string SMALL_INPUT = o_file(4, 4);
const std::string LONG_INPUT = o_file(0, 12000);      // more than one read
const std::string LARGE_INPUT = o_file(40000, 40000); // a module of over 80 KB

// ---- scratch folders and files -------------------------------------------------
struct Scratch {
    std::string dir;
    Scratch() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/vesko-faults-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        dir = pattern;
    }
    ~Scratch() {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
    std::string path(const std::string& name) const { return dir + "/" + name; }
};

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    ASSERT_TRUE(out.good()) << path;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The folder's entries by name, with a mark for what is not a plain file.
std::vector<std::string> entries(const Scratch& scratch) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(scratch.dir)) {
        std::string name = entry.path().filename().string();
        if (entry.is_symlink()) name += " -> " + fs::read_symlink(entry.path()).string();
        else if (entry.is_directory()) name += "/";
        else if (entry.is_fifo()) name += "|";
        names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The record types of an OMF module, in order.
std::vector<int> record_types(const std::string& module) {
    std::vector<int> types;
    size_t at = 0;
    while (at + 3 <= module.size()) {
        types.push_back(static_cast<uint8_t>(module[at]));
        at += 3 + (static_cast<uint8_t>(module[at + 1]) | static_cast<uint8_t>(module[at + 2]) << 8);
    }
    return types;
}

bool holds(const std::vector<int>& types, int type) {
    return std::find(types.begin(), types.end(), type) != types.end();
}

// ---- running vesko ------------------------------------------------------------
struct RunResult {
    int status;      // exit status, -1 when ended by a signal
    std::string out; // standard output, byte for byte
    std::string err; // standard error: the converter writes nothing there
};

// Runs vesko with `words` in the scratch folder, with no standard input. A
// file size limit, when given, comes with SIGXFSZ ignored, so that a write
// beyond it fails instead of ending the process.
RunResult run_vesko(const Scratch& scratch, const std::vector<std::string>& words,
                    rlim_t file_size_limit = RLIM_INFINITY) {
    int out_pipe[2], err_pipe[2];
    if (pipe(out_pipe) < 0 || pipe(err_pipe) < 0) std::abort();
    pid_t child = fork();
    if (child < 0) std::abort();
    if (child == 0) {
        if (chdir(scratch.dir.c_str()) < 0) _exit(127);
        int null = open("/dev/null", O_RDONLY);
        dup2(null, 0);
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        close(out_pipe[0]);
        close(err_pipe[0]);
        if (file_size_limit != RLIM_INFINITY) {
            rlimit limit = {file_size_limit, file_size_limit};
            if (setrlimit(RLIMIT_FSIZE, &limit) < 0) _exit(127);
            signal(SIGXFSZ, SIG_IGN);
        }
        alarm(60); // a hang ends the run instead of the test
        std::vector<char*> argv;
        std::string program = VESKO_BIN;
        argv.push_back(program.data());
        std::vector<std::string> copies = words;
        for (auto& word : copies) argv.push_back(word.data());
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    close(out_pipe[1]);
    close(err_pipe[1]);
    RunResult result{-1, {}, {}};
    pollfd polls[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    std::string* into[2] = {&result.out, &result.err};
    int open_count = 2;
    while (open_count > 0) {
        if (poll(polls, 2, -1) < 0) {
            if (errno == EINTR) continue;
            std::abort();
        }
        for (int i = 0; i < 2; ++i) {
            if (polls[i].fd < 0 || polls[i].revents == 0) continue;
            char block[4096];
            ssize_t got = read(polls[i].fd, block, sizeof block);
            if (got > 0) {
                into[i]->append(block, static_cast<size_t>(got));
            } else {
                close(polls[i].fd);
                polls[i].fd = -1;
                --open_count;
            }
        }
    }
    int wait_status = 0;
    waitpid(child, &wait_status, 0);
    if (WIFEXITED(wait_status)) result.status = WEXITSTATUS(wait_status);
    return result;
}

// Feeds `bytes` into the FIFO `path` from a process of its own, as a
// compiler's pipe would. With `remove_name`, the writer removes the FIFO's
// name before it ends the data, so that the reader still reads it all but
// finds the name gone afterwards.
struct PipeWriter {
    pid_t pid = -1;
    PipeWriter(const std::string& path, const std::string& bytes, bool remove_name) {
        if (mkfifo(path.c_str(), 0644) < 0) std::abort();
        pid = fork();
        if (pid < 0) std::abort();
        if (pid != 0) return;
        signal(SIGPIPE, SIG_IGN);
        int handle = open(path.c_str(), O_WRONLY); // waits for the reader
        if (handle < 0) _exit(1);
        const char* from = bytes.data();
        size_t left = bytes.size();
        while (left > 0) {
            ssize_t done = write(handle, from, left);
            if (done <= 0) _exit(1);
            from += done;
            left -= static_cast<size_t>(done);
        }
        if (remove_name) unlink(path.c_str());
        close(handle);
        _exit(0);
    }
    // Stopped and reaped whatever became of the reader.
    ~PipeWriter() {
        if (pid <= 0) return;
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
};

// A user's run shows the banner first; its wording is the tool's own.
std::string after_banner(const std::string& out) {
    size_t end = out.find('\n');
    EXPECT_EQ(out.rfind("VESKO ", 0), 0u) << out;
    return end == std::string::npos ? out : out.substr(end + 1);
}

std::string fatal_line(const std::string& message_and_argument) {
    return "\n" + message_and_argument + "     VESKO abandoned\n";
}

// The module a clean run writes for `input`, for comparing what a failed
// run left behind.
std::string complete_module(const std::string& input) {
    Scratch scratch;
    write_file(scratch.path("in.O"), input);
    RunResult result = run_vesko(scratch, {"in.O", "-Oout"});
    EXPECT_EQ(result.status, 0) << result.out;
    return read_file(scratch.path("out.OBJ"));
}

// ---- the output cannot be created ---------------------------------------------
struct CreateCase {
    const char* what;
    std::function<void(const Scratch&)> setup;
    std::vector<std::string> words;
    const char* shown; // the fatal line's message and output name
    bool temp_input;   // the compiler's temporary input: no banner, not deleted
};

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
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(entries(scratch), before);
    EXPECT_EQ(read_file(scratch.path(input_name)), SMALL_INPUT);
}

void make_folder(const Scratch& scratch, const char* name) { fs::create_directory(scratch.path(name)); }

INSTANTIATE_TEST_SUITE_P(
    Cases, OutputCannotBeCreated,
    testing::Values(
        CreateCase{"missing_folder", nullptr, {"in.O", "-Onowhere/out"}, "cannot createnowhere/out.OBJ", false},
        // A plain file where the output's folder should be.
        CreateCase{"file_as_folder", [](const Scratch& s) { write_file(s.path("plain"), "x"); },
                   {"in.O", "-Oplain/out"}, "cannot createplain/out.OBJ", false},
        // A folder under /proc takes no new files, not even from root.
        CreateCase{"read_only_folder", nullptr, {"in.O", "-O/proc/vesko"}, "cannot create/proc/vesko.OBJ", false},
        CreateCase{"folder_of_that_name", [](const Scratch& s) { make_folder(s, "out.OBJ"); },
                   {"in.O", "-Oout"}, "cannot createout.OBJ", false},
        // Named after the input when no option is given.
        CreateCase{"folder_named_after_input", [](const Scratch& s) { make_folder(s, "in.OBJ"); },
                   {"in.O"}, "cannot createin.OBJ", false},
        CreateCase{"temporary_input_stays", nullptr, {"CTEMP6", "-Onowhere/out"}, "cannot createnowhere/out.OBJ", true}),
    [](const testing::TestParamInfo<CreateCase>& info) { return std::string(info.param.what); });

// ---- the input cannot be opened, read or rewound ------------------------------------
struct InputCase {
    const char* what;
    std::function<void(const Scratch&)> setup;
    std::vector<std::string> words;
    const char* shown;  // the fatal line's message and input name
    const char* output; // the output left behind, THEADR only
    bool temp_input;
};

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
    EXPECT_EQ(result.err, "");
    std::vector<int> types = record_types(read_file(scratch.path(c.output)));
    EXPECT_EQ(types, std::vector<int>{THEADR});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InputFault,
    testing::Values(
        InputCase{"missing_input", nullptr, {"missing"}, "cannot open missing.O", "missing.OBJ", false},
        InputCase{"missing_temporary_input", nullptr, {"CTEMP6"}, "cannot open CTEMP6", "CTEMP6.OBJ", true},
        InputCase{"missing_folder_of_input", nullptr, {"nowhere/in.O", "-Oout"}, "cannot open nowhere/in.O",
                  "out.OBJ", false},
        // A folder opens like a file, but its first read fails.
        InputCase{"input_is_a_folder", [](const Scratch& s) { make_folder(s, "folder.O"); }, {"folder"},
                  "cannot read folder.O", "folder.OBJ", false},
        InputCase{"temporary_input_is_a_folder", [](const Scratch& s) { make_folder(s, "CTEMP6"); },
                  {"CTEMP6", "-Oout"}, "cannot read CTEMP6", "out.OBJ", true}),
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
    EXPECT_EQ(result.err, "");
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
    EXPECT_EQ(result.err, "");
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

// ---- the temporary input cannot be deleted ----------------------------------------
// The compiler's temporary input arrives through a pipe whose name is removed
// before the last byte is read: the run converts it all, then finds nothing
// to delete. The module is complete and closed by then.
TEST(TemporaryInput, GoneBeforeItCanBeDeleted) {
    Scratch scratch;
    PipeWriter writer(scratch.path("CTEMP6"), SMALL_INPUT, true);

    RunResult result = run_vesko(scratch, {"CTEMP6", "-Oout"});

    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, fatal_line("cannot deleteCTEMP6"));
    EXPECT_EQ(result.err, "");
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
