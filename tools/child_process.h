// Running another program of the suite to its end: vesko-diff runs the
// converter that stands beside it on an O file, in a folder of its own.
//
//   child_process.cpp  the folders and the run, on POSIX and on Win32
//                      (the converter's module for an O file: converted_o.h)
#pragma once

#include "tools/tools.h"

#include <string>
#include <vector>

// The folder that holds the running program, with its separator at the
// end ("/usr/bin/"); "" when it cannot be told.
std::string own_folder(const char* argv0);

// A fresh, empty folder for one run's files, its path with the separator
// at the end; "" when none can be made.
std::string make_work_folder();
// Removes the folder and the files `names` in it.
void remove_work_folder(const std::string& folder, const std::vector<std::string>& names);

// What a program run to its end did.
struct ChildRun {
    bool started;       // the program could be started and waited for
    int status;         // its exit status
    std::string output; // its standard output
    std::string errors; // its standard error
};
// Runs `program` with `words` in `folder` (which has its separator at the
// end), standard input empty, its outputs kept in files of the folder
// named `output` and `errors`, and waits for it.
ChildRun run_child(const std::string& program, const std::vector<std::string>& words,
                   const std::string& folder);

#ifdef _WIN32
#include <windows.h>
// A child's standard handles, as CreateProcessW takes them (--watch's build too).
STARTUPINFOW standard_handles(HANDLE input, HANDLE output, HANDLE errors);
// Waits for a started child to end and lets go of its handles; its exit
// status in `status`, false when it cannot be had.
bool wait_for_child(PROCESS_INFORMATION& child, int& status);
#endif
