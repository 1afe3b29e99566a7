// The created file's output, gathered by the platform layer (POSIX or
// Win32) and handed to the system in large blocks.
#pragma once

#include <cstddef>
#include <cstdint>

// Records are small; gathering them saves a system call per record.
constexpr size_t OUTPUT_BLOCK = 64 * 1024;

struct OutputBuffer {
    int handle;                  // the created file the bytes belong to, -1 for none
    size_t used;                 // bytes waiting in `bytes`
    uint8_t bytes[OUTPUT_BLOCK]; // output not yet handed to the system
};
