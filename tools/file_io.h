// What the companion tools' entry points share: whole-file reading and
// writing, and the words that ask for help.
#pragma once

#include "tools/tools.h"

// Reads the whole file; false when it cannot be opened or read.
bool read_whole_file(const char* name, Bytes& bytes);

// Opens a regular file for a walk over it through its window; false when
// it cannot be opened or its size read.
bool open_window(const char* name, FileWindow& window);
// Closes the file; false when a read of it failed on the way.
bool close_window(FileWindow& window);

// Creates or truncates the file and writes all bytes; false on failure.
// Only for a program's own scratch files: a user's file goes through
// write_file_whole.
bool write_whole_file(const char* name, const Bytes& bytes);

// ---- file_write.cpp: every file a program writes for the user -----------------
// write_file_whole puts `bytes` in the file `name` whole or not at all:
//  - they go to a new temporary file beside the target (the same folder,
//    the target's name and a unique ending), which is renamed into place
//    once written and flushed to disk; on Windows ReplaceFileW replaces an
//    existing file and MoveFileExW moves a new one into place;
//  - a symbolic link is written through: its target gets the bytes and the
//    link stays, as ar does;
//  - an existing file keeps its mode, and its owner and group where the
//    process may set them (on Windows its attributes and access rules);
//  - a file the user may not open for writing is refused with the system's
//    reason, even where its folder would allow the rename; so are a folder
//    and anything else that is no regular file;
//  - on any failure, and on an interrupt (SIGINT, SIGTERM, SIGHUP, SIGQUIT;
//    on Windows Ctrl+C or the console closing), the temporary file is
//    deleted and the target is as it was.
// False with `failure` set to one sentence that names the user's file,
// never the temporary one, without the program's name: `cannot create
// nodir/x.lib: No such file or directory`, `cannot write x.O: No space left
// on device`, `cannot replace x.lib: ...` (the rename failed).
bool write_file_whole(const char* name, const Bytes& bytes, std::string& failure);

// What write_file_whole asks before it writes: true when the user may
// write `name` there; else false with `failure` as above. For a program that
// has more to do before it writes, so that it refuses first.
bool may_write_file(const char* name, std::string& failure);

// A scratch file the program writes for its own ends: an interrupt deletes
// it, as it deletes write_file_whole's temporary file. One at a time; the
// next call, or release_temporary, lets the last one go.
void guard_temporary(const std::string& name);
void release_temporary();

// No output is ever one of the program's inputs: "" when `output` is none
// of them; else the sentence that says which input it is, by name (spelt
// otherwise: "./x", "a//x"; on Windows in any letter case) or by a link
// (symbolic or hard: the same file), as the converter judges its output.
// Asked before anything is written, so that a refusal changes nothing.
std::string output_is_input(const char* output, const std::vector<const char*>& inputs);

// --help or -h as the only word, or on Windows "/?" as well.
bool asks_for_help(int argc, char** argv);

// An option the program does not know: its name, and where the options are
// told, as one line of standard error: `vesko-oasm: unknown option --frob;
// vesko-oasm --help tells the options`.
void say_unknown_option(const char* program, const char* word);
