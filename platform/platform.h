// File and console services, and the one place where the process ends.
//
// Every file operation answers -1 on failure; callers turn that into the
// matching fatal message with the file's name. Output written through
// file_write is gathered in a buffer of this layer and handed to the system
// in large blocks; a failure of the last block shows at file_close.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/file_identity.h"

// ---- files ----------------------------------------------------------------
int file_open_read(const char* name);                // handle, or -1
int file_create(const char* name);                   // handle, truncated; or -1
int file_read(int handle, uint8_t* into, int count); // bytes delivered, 0 at end, -1
int file_write(int handle, const uint8_t* from, int count); // 0 when all were taken, -1
int file_rewind(int handle);                         // 0, or -1
int file_close(int handle);                          // 0, or -1 (pending output included)
int file_delete(const char* name);                   // 0, or -1

// file_same and file_names_same: platform/file_identity.h, which the
// companion tools share.

// The system's reason for the last file operation of this layer that
// failed, as a short text without a line end.
const char* file_failure_reason();

// ---- console --------------------------------------------------------------
// What ends a line of console text on this platform.
#ifdef _WIN32
inline constexpr char PLATFORM_LINE_END[] = "\r\n";
#else
inline constexpr char PLATFORM_LINE_END[] = "\n";
#endif

// Hand the bytes to standard output, or standard error, at once; what the
// system answers is not looked at.
void console_write(const char* text, size_t count);
void console_write_error(const char* text, size_t count);

// An in-process driver (vesko-diff where no program can be started) may take
// the console's writes: while a sink is set, every console write goes to it,
// stream 1 for standard output and 2 for standard error, and none reaches
// the console. nullptr gives the writes back to the console.
using ConsoleSink = void (*)(int stream, const char* text, size_t count);
void set_console_sink(ConsoleSink sink);

// ---- process end ----------------------------------------------------------
// Ends the process with the status. Output already handed to file_write
// reaches its file first, as the platform's own exit would do it.
[[noreturn]] void end_process(int status);

// An in-process driver (the fuzz target, vesko-lib, vesko-diff where no
// program can be started) may take over the process end: the hook must not
// return (it jumps or throws back into the driver), and the driver then
// calls forget_open_files to close what the abandoned run left open.
using ProcessEndHook = void (*)(int status);
void set_process_end_hook(ProcessEndHook hook);
void forget_open_files();
