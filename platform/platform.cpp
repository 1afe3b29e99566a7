#include "platform/platform.h"
#include "platform/output_buffer.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

OutputBuffer output = {-1, 0, {}};
int last_failure = 0; // errno of the last failed file operation
ProcessEndHook process_end_hook = nullptr;
ConsoleSink console_sink = nullptr; // takes the console writes while set

// Handles opened here and not yet closed, so that an abandoned run can be
// cleaned up by an in-process driver. A run holds two at the most.
constexpr int HANDLE_SLOTS = 4;
int open_handles[HANDLE_SLOTS] = {-1, -1, -1, -1};

void remember_handle(int handle) {
    for (int& slot : open_handles)
        if (slot < 0) { slot = handle; return; }
}

void forget_handle(int handle) {
    for (int& slot : open_handles)
        if (slot == handle) slot = -1;
}

// Keeps the system's reason of a failure, and answers -1.
int failed() {
    last_failure = errno;
    return -1;
}

// Writes all bytes or fails; a short write that makes no progress is a failure.
int write_all(int handle, const uint8_t* from, size_t count) {
    while (count > 0) {
        ssize_t done = ::write(handle, from, count);
        if (done < 0 && errno == EINTR) continue;
        if (done == 0) errno = ENOSPC;
        if (done <= 0) return failed();
        from += done;
        count -= static_cast<size_t>(done);
    }
    return 0;
}

int flush_output() {
    if (output.handle < 0 || output.used == 0) return 0;
    size_t count = output.used;
    output.used = 0;
    return write_all(output.handle, output.bytes, count);
}

} // namespace

int file_open_read(const char* name) {
    int handle;
    do handle = ::open(name, O_RDONLY | O_CLOEXEC);
    while (handle < 0 && errno == EINTR);
    if (handle < 0) return failed();
    remember_handle(handle);
    return handle;
}

int file_create(const char* name) {
    int handle;
    do handle = ::open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    while (handle < 0 && errno == EINTR);
    if (handle < 0) return failed();
    remember_handle(handle);
    output.handle = handle;
    output.used = 0;
    return handle;
}

// Reads until `count` bytes or the end of the file, so that a short count
// always means the end of the data, whatever kind of file it is.
int file_read(int handle, uint8_t* into, int count) {
    int got = 0;
    while (got < count) {
        ssize_t done = ::read(handle, into + got, static_cast<size_t>(count - got));
        if (done < 0 && errno == EINTR) continue;
        if (done < 0) return failed();
        if (done == 0) break;
        got += static_cast<int>(done);
    }
    return got;
}

int file_write(int handle, const uint8_t* from, int count) {
    size_t size = static_cast<size_t>(count);
    if (handle != output.handle) return write_all(handle, from, size);
    if (output.used + size > OUTPUT_BLOCK) {
        if (flush_output() < 0) return -1;
        if (size > OUTPUT_BLOCK) return write_all(handle, from, size);
    }
    std::memcpy(output.bytes + output.used, from, size);
    output.used += size;
    return 0;
}

int file_rewind(int handle) { return ::lseek(handle, 0, SEEK_SET) < 0 ? failed() : 0; }

int file_close(int handle) {
    int status = 0;
    if (handle == output.handle) {
        status = flush_output();
        output.handle = -1;
    }
    forget_handle(handle);
    if (::close(handle) < 0 && errno != EINTR) status = failed();
    return status;
}

int file_delete(const char* name) { return ::unlink(name) < 0 ? failed() : 0; }

const char* file_failure_reason() { return std::strerror(last_failure); }

namespace {

// A console write that fails leaves the reason of the last file failure be.
void write_console(int handle, const char* text, size_t count) {
    if (console_sink) return console_sink(handle, text, count);
    int kept = last_failure;
    (void)write_all(handle, reinterpret_cast<const uint8_t*>(text), count);
    last_failure = kept;
}

} // namespace

void console_write(const char* text, size_t count) { write_console(1, text, count); }

void console_write_error(const char* text, size_t count) { write_console(2, text, count); }

void set_console_sink(ConsoleSink sink) { console_sink = sink; }

void end_process(int status) {
    if (process_end_hook) process_end_hook(status);
    (void)flush_output();
    std::_Exit(status);
}

void set_process_end_hook(ProcessEndHook hook) { process_end_hook = hook; }

void forget_open_files() {
    output.handle = -1;
    output.used = 0;
    for (int& slot : open_handles) {
        if (slot >= 0) ::close(slot);
        slot = -1;
    }
}
