// Running the real vesko binary end to end: scratch folders, O files built
// byte by byte, the run itself with its console and exit status, and the
// files it leaves behind.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>
#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace faults {

namespace fs = std::filesystem;


inline constexpr uint8_t THEADR = 0x80;
inline constexpr uint8_t MODEND = 0x8A;
inline constexpr uint8_t LEDATA = 0xA0;

// ---- O files ----------------------------------------------------------------
// One O module: `data_bytes` content bytes in DATA, then a public _main and
// `prog_bytes` content bytes in PROG. Its module is small for small counts,
// and larger than the converter's output block for a few dozen kilobytes.
inline std::string o_file(size_t data_bytes, size_t prog_bytes) {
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

inline const std::string SMALL_INPUT = o_file(4, 4);
inline const std::string LONG_INPUT = o_file(0, 12000);      // more than one read
inline const std::string LARGE_INPUT = o_file(40000, 40000); // a module of over 80 KB

// ---- scratch folders and files -------------------------------------------------
#ifdef _WIN32
std::string make_scratch_folder(); // run_vesko_win32.cpp
#endif

struct Scratch {
    std::string dir;
#ifdef _WIN32
    Scratch() : dir(make_scratch_folder()) {
        if (dir.empty()) std::abort();
    }
#else
    Scratch() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/vesko-faults-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        dir = pattern;
    }
#endif
    ~Scratch() {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
    std::string path(const std::string& name) const { return dir + "/" + name; }
};

inline void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    ASSERT_TRUE(out.good()) << path;
}

inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The folder's entries by name, with a mark for what is not a plain file.
inline std::vector<std::string> entries(const Scratch& scratch) {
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
inline std::vector<int> record_types(const std::string& module) {
    std::vector<int> types;
    size_t at = 0;
    while (at + 3 <= module.size()) {
        types.push_back(static_cast<uint8_t>(module[at]));
        at += 3 + (static_cast<uint8_t>(module[at + 1]) | static_cast<uint8_t>(module[at + 2]) << 8);
    }
    return types;
}

inline bool holds(const std::vector<int>& types, int type) {
    return std::find(types.begin(), types.end(), type) != types.end();
}

// ---- running vesko ------------------------------------------------------------
struct RunResult {
    int status;      // exit status, -1 when ended by a signal
    std::string out; // standard output, byte for byte
    std::string err; // standard error: the lines that explain the reports
};

#ifdef _WIN32
// Runs vesko with `words` in the scratch folder, with no standard input,
// through the test support's CreateProcess (run_vesko_win32.cpp); console
// text comes with line feeds for the platform's line ends.
RunResult run_vesko(const Scratch& scratch, const std::vector<std::string>& words);
#else
// The web build's vesko is a node program (VESKO_BIN names vesko.js), which
// runs under node from PATH.
inline bool vesko_under_node() { return std::string(VESKO_BIN).ends_with(".js"); }

// Runs vesko with `words` in the scratch folder, with no standard input. A
// file size limit, when given, comes with SIGXFSZ ignored, so that a write
// beyond it fails instead of ending the process. `environment` holds
// NAME=value texts added to the run's environment.
inline RunResult run_vesko(const Scratch& scratch, const std::vector<std::string>& words,
                           rlim_t file_size_limit = RLIM_INFINITY,
                           const std::vector<std::string>& environment = {}) {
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
        for (const std::string& setting : environment) putenv(strdup(setting.c_str()));
        alarm(60); // a hang ends the run instead of the test
        std::vector<std::string> copies = {VESKO_BIN};
        if (vesko_under_node()) copies.insert(copies.begin(), "node");
        copies.insert(copies.end(), words.begin(), words.end());
        std::vector<char*> argv;
        for (auto& word : copies) argv.push_back(word.data());
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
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

#endif

// A user's run shows the banner first; its wording is the tool's own.
inline std::string after_banner(const std::string& out) {
    size_t end = out.find('\n');
    EXPECT_EQ(out.rfind("VESKO ", 0), 0u) << out;
    return end == std::string::npos ? out : out.substr(end + 1);
}

inline std::string fatal_line(const std::string& message_and_argument) {
    return "\n" + message_and_argument + "     VESKO abandoned\n";
}

// The module a clean run writes for `input`, for comparing what a failed
// run left behind.
inline std::string complete_module(const std::string& input) {
    Scratch scratch;
    write_file(scratch.path("in.O"), input);
    RunResult result = run_vesko(scratch, {"in.O", "-Oout"});
    EXPECT_EQ(result.status, 0) << result.out;
    return read_file(scratch.path("out.OBJ"));
}

} // namespace faults
