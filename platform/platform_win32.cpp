// The Win32 side of the platform layer: files, console and process end
// through the system's own services, with the same rules as the POSIX side.
// Names go to the system's wide interface as the user typed them, drive
// prefixes and backslashes included; long ones as full paths in the long
// form, behind the \\?\ prefix (win32_names.h).
#include "platform/platform.h"
#include "platform/output_buffer.h"
#include "platform/win32_names.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <windows.h>

namespace {

OutputBuffer output = {-1, 0, {}};
DWORD last_failure = 0; // GetLastError of the last failed file operation
ProcessEndHook process_end_hook = nullptr;
ConsoleSink console_sink = nullptr; // takes the console writes while set

// The layer's handles are slots of this table, so that they stay small
// numbers as on POSIX and an abandoned run can be cleaned up by an
// in-process driver. A run holds two at the most.
constexpr int HANDLE_SLOTS = 4;
HANDLE open_handles[HANDLE_SLOTS] = {INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE,
                                     INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE};

// Keeps the system's reason of a failure, and answers -1.
int failed() {
    last_failure = GetLastError();
    return -1;
}

int failed_with(DWORD reason) {
    last_failure = reason;
    return -1;
}

HANDLE system_handle(int handle) {
    if (handle < 0 || handle >= HANDLE_SLOTS) return INVALID_HANDLE_VALUE;
    return open_handles[handle];
}

// A slot for a freshly opened file; the file is closed again when all are taken.
int remember_handle(HANDLE file) {
    if (file == INVALID_HANDLE_VALUE) return failed();
    for (int slot = 0; slot < HANDLE_SLOTS; ++slot) {
        if (open_handles[slot] != INVALID_HANDLE_VALUE) continue;
        open_handles[slot] = file;
        return slot;
    }
    CloseHandle(file);
    return failed_with(ERROR_TOO_MANY_OPEN_FILES);
}

// Writes all bytes or fails; a write that makes no progress is a failure.
int write_all(HANDLE file, const uint8_t* from, size_t count) {
    while (count > 0) {
        DWORD chunk = count > 0x40000000 ? 0x40000000 : static_cast<DWORD>(count);
        DWORD done = 0;
        if (!WriteFile(file, from, chunk, &done, nullptr)) return failed();
        if (done == 0) return failed_with(ERROR_DISK_FULL);
        from += done;
        count -= done;
    }
    return 0;
}

int flush_output() {
    if (output.handle < 0 || output.used == 0) return 0;
    size_t count = output.used;
    output.used = 0;
    return write_all(system_handle(output.handle), output.bytes, count);
}

// Nothing is locked against others, as on POSIX.
constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// CreateFileW on the name in the system's form; a name that does not
// convert fails with its reason, as a failed open does.
HANDLE open_named(const char* name, DWORD access, DWORD creation, DWORD flags) {
    std::wstring wide;
    DWORD reason = 0;
    if (!wide_name(name, wide, reason)) {
        SetLastError(reason);
        return INVALID_HANDLE_VALUE;
    }
    return CreateFileW(wide.c_str(), access, SHARE_ALL, nullptr, creation, flags, nullptr);
}

} // namespace

// A folder opens too, as on POSIX, and fails at its first read.
int file_open_read(const char* name) {
    return remember_handle(open_named(name, GENERIC_READ, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS));
}

int file_create(const char* name) {
    int handle = remember_handle(open_named(name, GENERIC_WRITE, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL));
    if (handle < 0) return -1;
    output.handle = handle;
    output.used = 0;
    return handle;
}

// Reads until `count` bytes or the end of the file, so that a short count
// always means the end of the data, whatever kind of file it is. A pipe
// whose writer has gone is at its end.
int file_read(int handle, uint8_t* into, int count) {
    HANDLE file = system_handle(handle);
    int got = 0;
    while (got < count) {
        DWORD done = 0;
        if (!ReadFile(file, into + got, static_cast<DWORD>(count - got), &done, nullptr)) {
            if (GetLastError() == ERROR_BROKEN_PIPE) break;
            return failed();
        }
        if (done == 0) break;
        got += static_cast<int>(done);
    }
    return got;
}

int file_write(int handle, const uint8_t* from, int count) {
    size_t size = static_cast<size_t>(count);
    if (handle != output.handle) return write_all(system_handle(handle), from, size);
    if (output.used + size > OUTPUT_BLOCK) {
        if (flush_output() < 0) return -1;
        if (size > OUTPUT_BLOCK) return write_all(system_handle(handle), from, size);
    }
    std::memcpy(output.bytes + output.used, from, size);
    output.used += size;
    return 0;
}

// Only a file on a disk can be read a second time; a pipe or a device cannot.
int file_rewind(int handle) {
    HANDLE file = system_handle(handle);
    if (GetFileType(file) != FILE_TYPE_DISK) return failed_with(ERROR_SEEK_ON_DEVICE);
    LARGE_INTEGER start;
    start.QuadPart = 0;
    return SetFilePointerEx(file, start, nullptr, FILE_BEGIN) ? 0 : failed();
}

int file_close(int handle) {
    int status = 0;
    if (handle == output.handle) {
        status = flush_output();
        output.handle = -1;
    }
    HANDLE file = system_handle(handle);
    if (file == INVALID_HANDLE_VALUE) return failed_with(ERROR_INVALID_HANDLE);
    open_handles[handle] = INVALID_HANDLE_VALUE;
    if (!CloseHandle(file)) status = failed();
    return status;
}

int file_delete(const char* name) {
    std::wstring wide;
    DWORD reason = 0;
    if (!wide_name(name, wide, reason)) return failed_with(reason);
    return DeleteFileW(wide.c_str()) ? 0 : failed();
}

// The system's message in its own words, without the line end it comes with.
const char* file_failure_reason() {
    static char reason[256];
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, last_failure, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                                  reason, sizeof reason, nullptr);
    if (length == 0) {
        std::snprintf(reason, sizeof reason, "system error %lu",
                      static_cast<unsigned long>(last_failure));
        return reason;
    }
    while (length > 0 && (reason[length - 1] == '\r' || reason[length - 1] == '\n' ||
                          reason[length - 1] == ' '))
        reason[--length] = '\0';
    return reason;
}

namespace {

// A console write that fails leaves the reason of the last file failure be.
void write_console(DWORD which, const char* text, size_t count) {
    if (console_sink) return console_sink(which == STD_OUTPUT_HANDLE ? 1 : 2, text, count);
    DWORD kept = last_failure;
    HANDLE console = GetStdHandle(which);
    if (console != nullptr && console != INVALID_HANDLE_VALUE)
        (void)write_all(console, reinterpret_cast<const uint8_t*>(text), count);
    last_failure = kept;
}

} // namespace

void console_write(const char* text, size_t count) { write_console(STD_OUTPUT_HANDLE, text, count); }

void console_write_error(const char* text, size_t count) {
    write_console(STD_ERROR_HANDLE, text, count);
}

void set_console_sink(ConsoleSink sink) { console_sink = sink; }

void end_process(int status) {
    if (process_end_hook) process_end_hook(status);
    (void)flush_output();
    // The C runtime's exit, so that the start-up's handlers run (the
    // console's code page is set back).
    std::exit(status);
}

void set_process_end_hook(ProcessEndHook hook) { process_end_hook = hook; }

void forget_open_files() {
    output.handle = -1;
    output.used = 0;
    for (HANDLE& slot : open_handles) {
        if (slot != INVALID_HANDLE_VALUE) CloseHandle(slot);
        slot = INVALID_HANDLE_VALUE;
    }
}
