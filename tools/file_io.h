// Whole-file reading and writing for the two tools' entry points.
#pragma once

#include "tools/tools.h"

// Reads the whole file; false when it cannot be opened or read.
bool read_whole_file(const char* name, Bytes& bytes);

// Creates or truncates the file and writes all bytes; false on failure.
bool write_whole_file(const char* name, const Bytes& bytes);
