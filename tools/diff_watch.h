// vesko-diff --watch: the comparison made again whenever a watched file
// changes, after an optional build command, for as long as the user looks.
//
//   diff_watch.cpp     the loop: waiting for a quiet moment, building,
//                      comparing (the page written whole each time), showing
//   watch_inotify.cpp  change notification, the build and the stop on Linux
//                      (inotify, /bin/sh, SIGINT)
//   watch_win32.cpp    the same on Windows (ReadDirectoryChangesW, cmd.exe,
//                      the console's Ctrl-C)
// The build picks one of the two platform files.
#pragma once

#include "tools/tools.h"

#include <functional>
#include <string>
#include <vector>

// One comparison, as the loop shows it.
struct WatchRound {
    int status;       // the comparison's exit status: 0 the same, 1 they differ, 2 not compared
    std::string text; // what the comparison prints
    double match;     // the share of OLD's bytes that match, in per cent; below 0 when none were compared
};
using WatchCompare = std::function<WatchRound()>;

struct WatchOptions {
    std::vector<std::string> paths; // OLD, NEW, then each --watch-path: files, or folders and what is below them
    const char* build;              // --build CMD, run through the shell; nullptr for none
    const char* page;               // --html FILE, whose own writes are no change; nullptr for none
};

// Compares, then compares again after each change of a watched path, until
// Ctrl-C; the status of the last comparison (2 when its build failed).
int watch_loop(const WatchOptions& options, const WatchCompare& compare);

// ---- watch_inotify.cpp, watch_win32.cpp ------------------------------------------
enum class WatchWait { CHANGED, QUIET, STOPPED, FAILED };

// Starts watching `paths` (a file: its folder, for changes of that name; a
// folder: all below it). Changes of names that start with `ignored` are no
// change. False with the system's reason and the path in `error`.
bool start_watching(const std::vector<std::string>& paths, const std::string& ignored, std::string& error);
// Waits until a watched path changes (CHANGED), `milliseconds` pass without
// one (QUIET; below 0 waits on), Ctrl-C is pressed (STOPPED, then at every
// later call), or the notification fails (FAILED, the reason in `error`).
WatchWait wait_for_change(int milliseconds, std::string& error);
// Whether Ctrl-C has been pressed.
bool stop_requested();

// What a build command run to its end did.
struct BuildRun {
    bool started;       // the shell could be started and waited for
    int status;         // its exit status
    std::string output; // its standard output and standard error, as they came
};
// Runs `command` through the system's shell (/bin/sh -c; cmd.exe /c), its
// standard input empty, and waits for it.
BuildRun run_build(const char* command);

// Ctrl-C's handler put back in front after a comparison: the page's writer
// sets its own at its first write (one that deletes its temporary file and
// ends the process), which would end the watch without its status.
void keep_catching_stop();
