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
bool write_whole_file(const char* name, const Bytes& bytes);

// Creates or truncates the file for writing as it goes; nullptr on failure.
std::FILE* create_file(const char* name);
// Removes the file, when it can.
void remove_file(const char* name);

// --help as the only word, or on Windows "/?" as well.
bool asks_for_help(int argc, char** argv);
