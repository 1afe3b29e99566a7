#include "tests/support/support.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr unsigned RUN_LIMIT_SECONDS = 60;

// What a child that cannot become the program tells its parent, through a
// pipe that exec closes: the step that failed and its errno.
struct StartFailure {
    const char* step; // a text of this program, the same in the parent
    int error;
};

[[noreturn]] void child_failed(int report_pipe, const char* step) {
    StartFailure failure = {step, errno};
    (void)!write(report_pipe, &failure, sizeof failure);
    _exit(127);
}

// In the child: the working directory, no input, both outputs to the pipes,
// and an alarm that survives exec so that a hung binary ends by itself.
[[noreturn]] void start_child(const std::vector<std::string>& command, const std::string& directory,
                              int out_pipe, int err_pipe, int report_pipe) {
    if (!directory.empty() && chdir(directory.c_str()) != 0) child_failed(report_pipe, "chdir");
    int nothing = open("/dev/null", O_RDONLY);
    if (nothing < 0 || dup2(nothing, 0) < 0 || dup2(out_pipe, 1) < 0 || dup2(err_pipe, 2) < 0)
        child_failed(report_pipe, "the standard handles");
    std::vector<char*> argv;
    for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    alarm(RUN_LIMIT_SECONDS);
    execv(argv[0], argv.data());
    child_failed(report_pipe, "execv");
}

bool ends_with(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The first executable file `name` in a folder of PATH, or "".
std::string find_on_path(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string folders = path != nullptr ? path : "";
    for (size_t from = 0; from <= folders.size();) {
        size_t end = std::min(folders.find(':', from), folders.size());
        std::string folder = end > from ? folders.substr(from, end - from) : ".";
        std::string file = folder + "/" + name;
        if (access(file.c_str(), X_OK) == 0) return file;
        from = end + 1;
    }
    return "";
}

// The child's report, if it sent one: the test fails with the reason.
void check_start(const std::string& program, int report_pipe, RunResult& result) {
    StartFailure failure = {};
    ssize_t count;
    while ((count = read(report_pipe, &failure, sizeof failure)) < 0 && errno == EINTR) {
    }
    close(report_pipe);
    if (count != static_cast<ssize_t>(sizeof failure)) return;
    result.started = false;
    ADD_FAILURE() << "cannot start " << program << ": " << failure.step
                  << " failed: " << std::strerror(failure.error) << " (errno " << failure.error << ")";
}

// Reads both pipes until both are closed, so that neither can fill and stall the child.
void collect_output(int out_fd, int err_fd, RunResult& result) {
    struct pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open_count = 2;
    while (open_count > 0) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char block[4096];
            ssize_t count = read(fds[i].fd, block, sizeof block);
            if (count > 0) {
                sinks[i]->append(block, static_cast<size_t>(count));
            } else if (count == 0 || errno != EINTR) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open_count;
            }
        }
    }
}

} // namespace

bool is_node_program(const std::string& program) { return ends_with(program, ".js"); }

bool command_line(const std::string& program, const std::vector<std::string>& words,
                  std::vector<std::string>& command) {
    command.clear();
    if (is_node_program(program)) {
        static const std::string node = find_on_path("node");
        if (node.empty()) {
            ADD_FAILURE() << "cannot start " << program << ": it runs under node, and no node is on PATH";
            return false;
        }
        command = {node, program};
    } else {
        command = {program};
    }
    command.insert(command.end(), words.begin(), words.end());
    return true;
}

RunResult run_program(const std::string& program, const std::vector<std::string>& words,
                      const std::string& directory) {
    RunResult result = {-1, 0, {}, {}, true};
    std::vector<std::string> command;
    if (!command_line(program, words, command)) {
        result.started = false;
        return result;
    }
    int out_pipe[2] = {-1, -1}, err_pipe[2] = {-1, -1}, report_pipe[2] = {-1, -1};
    if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0 || pipe2(report_pipe, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "cannot start " << program << ": pipe failed: " << std::strerror(errno)
                      << " (errno " << errno << ")";
        result.started = false;
        for (int end : {out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]})
            if (end >= 0) close(end);
        return result;
    }
    pid_t child = fork();
    if (child == 0) {
        close(out_pipe[0]);
        close(err_pipe[0]);
        close(report_pipe[0]);
        start_child(command, directory, out_pipe[1], err_pipe[1], report_pipe[1]);
    }
    close(out_pipe[1]);
    close(err_pipe[1]);
    close(report_pipe[1]);
    if (child < 0) {
        ADD_FAILURE() << "cannot start " << program << ": fork failed: " << std::strerror(errno)
                      << " (errno " << errno << ")";
        result.started = false;
        close(out_pipe[0]);
        close(err_pipe[0]);
        close(report_pipe[0]);
        return result;
    }
    check_start(program, report_pipe[0], result);
    collect_output(out_pipe[0], err_pipe[0], result);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (result.started && WIFEXITED(status)) result.status = WEXITSTATUS(status);
    else if (result.started && WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    bool out_ends = to_line_feeds(result.out);
    bool err_ends = to_line_feeds(result.err);
    result.platform_line_ends = out_ends && err_ends;
    return result;
}

bool start_background(const std::string& program, const std::vector<std::string>& words,
                      const std::string& directory, Background& background) {
    std::vector<std::string> command;
    if (!command_line(program, words, command)) return false;
    background.out_file = directory + "/out";
    background.err_file = directory + "/err";
    int report_pipe[2] = {-1, -1};
    int out = open(background.out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    int err = open(background.err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    pid_t child = out < 0 || err < 0 || pipe2(report_pipe, O_CLOEXEC) != 0 ? -1 : fork();
    if (child == 0) start_child(command, directory, out, err, report_pipe[1]);
    for (int end : {out, err, report_pipe[1]})
        if (end >= 0) close(end);
    if (child < 0) {
        ADD_FAILURE() << "cannot start " << program << ": " << std::strerror(errno);
        return false;
    }
    RunResult result = {-1, 0, {}, {}, true};
    check_start(program, report_pipe[0], result);
    background.process = child;
    return result.started;
}


RunResult stop_background(Background& background, bool& interrupted) {
    RunResult result = {-1, 0, {}, {}, true};
    pid_t child = static_cast<pid_t>(background.process);
    interrupted = kill(child, SIGINT) == 0;
    int status = 0;
    pid_t waited = 0;
    for (int tenth = 0; tenth < 200 && (waited = waitpid(child, &status, WNOHANG)) == 0; ++tenth) usleep(100000);
    if (waited == 0) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        ADD_FAILURE() << "the program did not end at Ctrl-C";
    }
    if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
    else if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    read_background_outputs(background, result);
    return result;
}
