#include "tests/support/support.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr unsigned RUN_LIMIT_SECONDS = 60;

// In the child: the working directory, no input, both outputs to the pipes,
// and an alarm that survives exec so that a hung binary ends by itself.
[[noreturn]] void start_child(const std::string& program, const std::vector<std::string>& words,
                              const std::string& directory, int out_pipe, int err_pipe) {
    if (!directory.empty() && chdir(directory.c_str()) != 0) _exit(127);
    int nothing = open("/dev/null", O_RDONLY);
    if (nothing < 0 || dup2(nothing, 0) < 0 || dup2(out_pipe, 1) < 0 || dup2(err_pipe, 2) < 0)
        _exit(127);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    alarm(RUN_LIMIT_SECONDS);
    execv(program.c_str(), argv.data());
    _exit(127);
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

RunResult run_program(const std::string& program, const std::vector<std::string>& words,
                      const std::string& directory) {
    RunResult result = {-1, 0, {}, {}, true, true};
    int out_pipe[2], err_pipe[2];
    if (pipe(out_pipe) != 0) return result;
    if (pipe(err_pipe) != 0) {
        close(out_pipe[0]);
        close(out_pipe[1]);
        return result;
    }
    pid_t child = fork();
    if (child == 0) {
        close(out_pipe[0]);
        close(err_pipe[0]);
        start_child(program, words, directory, out_pipe[1], err_pipe[1]);
    }
    close(out_pipe[1]);
    close(err_pipe[1]);
    if (child < 0) {
        close(out_pipe[0]);
        close(err_pipe[0]);
        return result;
    }
    collect_output(out_pipe[0], err_pipe[0], result);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
    else if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    bool out_ends = to_line_feeds(result.out);
    bool err_ends = to_line_feeds(result.err);
    result.platform_line_ends = out_ends && err_ends;
    return result;
}
