// diff_watch.h's platform services on Linux. The folders are watched with
// inotify, a watched file through its folder, so that a file replaced by a
// rename (as linkers and editors write) stays watched; a watched folder's
// new subfolders are watched as they appear. Ctrl-C writes into a pipe that
// the wait polls beside inotify, so that it is never missed between two
// waits. The build runs as /bin/sh -c COMMAND, both its outputs into one pipe.
#include "tools/diff_watch.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <poll.h>
#include <set>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr uint32_t WATCH_EVENTS = IN_CLOSE_WRITE | IN_MODIFY | IN_ATTRIB | IN_CREATE | IN_DELETE | IN_MOVED_FROM |
                                  IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;

// A watched folder.
struct WatchedFolder {
    std::string path;            // as it was named, with its separator at the end
    bool whole;                  // everything below it counts, else only `names`
    std::set<std::string> names; // the watched files in it
};

int notify = -1;                       // the inotify descriptor
int stop_pipe[2] = {-1, -1};           // Ctrl-C's byte: read end, write end
volatile std::sig_atomic_t stopped = 0; // Ctrl-C has been pressed
std::map<int, WatchedFolder> folders;  // by watch descriptor
std::string ignored_prefix;            // changes of names that start with it are none

void on_stop(int) {
    stopped = 1;
    char byte = 1;
    if (write(stop_pipe[1], &byte, 1) < 0) {
    }
}

bool add_folder(const std::string& path, bool whole, const std::string& name, std::string& error) {
    int watch = inotify_add_watch(notify, path.c_str(), WATCH_EVENTS);
    if (watch < 0) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    WatchedFolder& folder = folders[watch];
    folder.path = path.back() == '/' ? path : path + "/";
    folder.whole = folder.whole || whole;
    if (!name.empty()) folder.names.insert(name);
    return true;
}

// A folder and every folder below it.
bool add_tree(const std::string& path, std::string& error) {
    if (!add_folder(path, true, "", error)) return false;
    std::error_code failed;
    for (auto it = std::filesystem::recursive_directory_iterator(path, failed);
         !failed && it != std::filesystem::recursive_directory_iterator(); it.increment(failed))
        if (it->is_directory(failed) && !it->is_symlink(failed)) add_folder(it->path().string(), true, "", error);
    return true;
}

// Whether one event is a change of a watched path; a new subfolder of a
// whole folder is watched from now on.
bool counts(const inotify_event& event) {
    auto found = folders.find(event.wd);
    if (found == folders.end()) return false;
    std::string name = event.len > 0 ? event.name : "";
    if (!ignored_prefix.empty() && name.rfind(ignored_prefix, 0) == 0) return false;
    WatchedFolder& folder = found->second;
    if (folder.whole && (event.mask & IN_ISDIR) != 0 && (event.mask & (IN_CREATE | IN_MOVED_TO)) != 0) {
        std::string error;
        add_tree(folder.path + name, error);
    }
    return folder.whole || folder.names.count(name) != 0 || (event.mask & (IN_DELETE_SELF | IN_MOVE_SELF)) != 0;
}

// The events waiting on the descriptor; whether one of them is a change.
bool read_events() {
    alignas(inotify_event) char buffer[16384];
    bool change = false;
    for (;;) {
        ssize_t size = read(notify, buffer, sizeof buffer);
        if (size <= 0) return change;
        for (ssize_t at = 0; at < size;) {
            const inotify_event& event = *reinterpret_cast<const inotify_event*>(buffer + at);
            change = counts(event) || change || (event.mask & IN_Q_OVERFLOW) != 0;
            at += static_cast<ssize_t>(sizeof(inotify_event) + event.len);
        }
    }
}

} // namespace

bool start_watching(const std::vector<std::string>& paths, const std::string& ignored, std::string& error) {
    ignored_prefix = ignored;
    notify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (notify < 0 || pipe2(stop_pipe, O_NONBLOCK | O_CLOEXEC) != 0) {
        error = std::string("the system's file notification: ") + std::strerror(errno);
        return false;
    }
    keep_catching_stop();
    for (const std::string& path : paths) {
        struct stat status = {};
        if (stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
            if (!add_tree(path, error)) return false;
            continue;
        }
        size_t slash = path.rfind('/');
        std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
        std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
        if (!add_folder(folder, false, name, error)) {
            error = path + ": its folder " + error;
            return false;
        }
    }
    return true;
}

WatchWait wait_for_change(int milliseconds, std::string& error) {
    for (;;) {
        if (stopped) return WatchWait::STOPPED;
        pollfd waits[2] = {{notify, POLLIN, 0}, {stop_pipe[0], POLLIN, 0}};
        int ready = poll(waits, 2, milliseconds);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) {
            error = std::string("the system's file notification: ") + std::strerror(errno);
            return WatchWait::FAILED;
        }
        if (stopped) return WatchWait::STOPPED;
        if (ready == 0) return WatchWait::QUIET;
        if (read_events()) return WatchWait::CHANGED;
    }
}

bool stop_requested() { return stopped != 0; }

BuildRun run_build(const char* command) {
    BuildRun run = {false, -1, ""};
    int output[2];
    if (pipe2(output, O_CLOEXEC) != 0) return run;
    pid_t child = fork();
    if (child == 0) {
        int nothing = open("/dev/null", O_RDONLY);
        if (nothing < 0 || dup2(nothing, 0) < 0 || dup2(output[1], 1) < 0 || dup2(output[1], 2) < 0) _exit(127);
        execl("/bin/sh", "sh", "-c", command, static_cast<char*>(nullptr));
        _exit(127);
    }
    close(output[1]);
    char block[4096];
    for (ssize_t size; child > 0 && ((size = read(output[0], block, sizeof block)) > 0 || (size < 0 && errno == EINTR));)
        if (size > 0) run.output.append(block, static_cast<size_t>(size));
    close(output[0]);
    if (child < 0) return run;
    int status = 0;
    pid_t waited;
    while ((waited = waitpid(child, &status, 0)) < 0 && errno == EINTR) {
    }
    run.started = waited == child;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    return run;
}

void keep_catching_stop() {
    struct sigaction action = {};
    action.sa_handler = on_stop;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}
