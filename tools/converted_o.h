// The module the converter writes for an O file, for vesko-diff to compare
// with an OMF module. Where programs can be started, `vesko` beside the
// running program converts a copy of the O file in a folder of its own
// (child_process.h); where none can be (the browser build), the converter
// linked into vesko-diff runs in-process on the same copy, with the same
// words, in the same kind of folder.
//
//   converted_o.cpp  both ways, and the choice between them
#pragma once

#include "tools/tools.h"

#include <string>
#include <vector>

// The module that vesko writes for the O file `name` (its bytes `o_file`),
// named as `vesko NAME` names it. False when vesko refuses the file or
// cannot be run, with its words (or ours) in `words`, one line each: its
// standard output's lines, then its standard error's, without its banner
// and blank lines. In-process in a build without processes, else by the
// program beside the running one.
bool convert_o_file(const char* argv0, const char* name, const Bytes& o_file, Bytes& module,
                    std::vector<std::string>& words);

// The same by `vesko` in the folder of the program `argv0`, run as a child.
bool convert_o_by_child(const char* argv0, const char* name, const Bytes& o_file, Bytes& module,
                        std::vector<std::string>& words);

// The same by the converter linked into this program. Its state is set back
// before the run, its console text taken, a fatal stop brought back here
// and the current folder set back after it; the files it left open are
// closed. It enters the work folder for the run, so it is not for a time
// when other threads open files by relative names; runs wait for one
// another.
bool convert_o_in_process(const char* name, const Bytes& o_file, Bytes& module,
                          std::vector<std::string>& words);
