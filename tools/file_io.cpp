#include "tools/file_io.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#ifdef _WIN32
// Names go to the system's wide interface as the converter's own platform
// layer hands them: UTF-8 names, and long ones as full paths behind \\?\.
#include "platform/win32_names.h"

namespace {

bool regular_file(const char* name) {
    std::wstring wide;
    DWORD reason = 0;
    if (!wide_name(name, wide, reason)) return false;
    DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        // The reason as stat gives it on POSIX, for the callers' messages.
        DWORD code = GetLastError();
        errno = code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ? ENOENT : EACCES;
        return false;
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return true;
    errno = EISDIR;
    return false;
}

std::FILE* open_file(const char* name, const char* mode) {
    std::wstring wide, wide_mode(mode, mode + std::strlen(mode));
    DWORD reason = 0;
    if (!wide_name(name, wide, reason)) return nullptr;
    return _wfopen(wide.c_str(), wide_mode.c_str());
}

bool seek_to(std::FILE* file, uint64_t at) { return _fseeki64(file, static_cast<__int64>(at), SEEK_SET) == 0; }

bool file_length(std::FILE* file, uint64_t& length) {
    if (_fseeki64(file, 0, SEEK_END) != 0) return false;
    __int64 end = _ftelli64(file);
    if (end < 0) return false;
    length = static_cast<uint64_t>(end);
    return seek_to(file, 0);
}

} // namespace
#else
#include <sys/stat.h>

namespace {

// A folder fails with the reason the system gives for reading one.
bool regular_file(const char* name) {
    struct stat info;
    if (stat(name, &info) != 0) return false;
    if (S_ISDIR(info.st_mode)) errno = EISDIR;
    return S_ISREG(info.st_mode);
}

std::FILE* open_file(const char* name, const char* mode) { return std::fopen(name, mode); }

bool seek_to(std::FILE* file, uint64_t at) { return fseeko(file, static_cast<off_t>(at), SEEK_SET) == 0; }

bool file_length(std::FILE* file, uint64_t& length) {
    if (fseeko(file, 0, SEEK_END) != 0) return false;
    off_t end = ftello(file);
    if (end < 0) return false;
    length = static_cast<uint64_t>(end);
    return seek_to(file, 0);
}

} // namespace
#endif

bool read_whole_file(const char* name, Bytes& bytes) {
    if (!regular_file(name)) return false;
    std::FILE* file = open_file(name, "rb");
    if (file == nullptr) return false;
    bytes.clear();
    uint8_t block[4096];
    size_t count;
    while ((count = std::fread(block, 1, sizeof block, file)) > 0)
        bytes.insert(bytes.end(), block, block + count);
    bool good = !std::ferror(file);
    std::fclose(file);
    return good;
}

bool write_whole_file(const char* name, const Bytes& bytes) {
    std::FILE* file = open_file(name, "wb");
    if (file == nullptr) return false;
    bool good = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && good;
}

bool asks_for_help(int argc, char** argv) {
#ifdef _WIN32
    if (argc == 2 && std::strcmp(argv[1], "/?") == 0) return true;
#endif
    return argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0);
}

void say_unknown_option(const char* program, const char* word) {
    std::fprintf(stderr, "%s: unknown option %s; %s --help tells the options\n", program, word, program);
}

bool open_window(const char* name, FileWindow& window) {
    window = {};
    if (!regular_file(name)) return false;
    window.stream = open_file(name, "rb");
    if (window.stream == nullptr) return false;
    uint64_t length = 0;
    if (!file_length(window.stream, length) || length > SIZE_MAX) {
        close_window(window);
        return false;
    }
    window.length = static_cast<size_t>(length);
    return true;
}

bool close_window(FileWindow& window) {
    bool good = !window.failed;
    if (window.stream != nullptr) good = std::fclose(window.stream) == 0 && good;
    window = {};
    return good;
}

// ---- the window's reads -----------------------------------------------------

FileWindow window_over(const Bytes& file) {
    FileWindow window;
    window.length = file.size();
    window.bytes = file;
    return window;
}

namespace {

// Reads the file from the window's end on until it reaches `to`, a read at
// a time; what the walk has released before `from` goes first.
void read_on(FileWindow& file, size_t from, size_t to) {
    size_t drop = std::min(file.keep, from);
    if (drop > file.base) {
        file.bytes.erase(file.bytes.begin(), file.bytes.begin() + static_cast<long>(drop - file.base));
        file.base = drop;
    }
    size_t have = file.base + file.bytes.size();
    size_t until = std::min(file.length, std::max(to, have + WINDOW_READ));
    file.bytes.resize(until - file.base);
    size_t got = std::fread(file.bytes.data() + (have - file.base), 1, until - have, file.stream);
    if (got < until - have) {
        // The file shrank or could not be read: what is missing stays 0,
        // and the program says the file could not be read.
        std::fill(file.bytes.begin() + static_cast<long>(have - file.base + got), file.bytes.end(), 0);
        file.failed = true;
        seek_to(file.stream, until);
    }
}

// Starts the window again at `at`, for a walk that goes back or leaps ahead.
void read_from(FileWindow& file, size_t at) {
    file.bytes.clear();
    file.base = at;
    file.keep = at;
    if (!seek_to(file.stream, at)) file.failed = true;
}

} // namespace

const uint8_t* window_bytes(FileWindow& file, size_t at, size_t count) {
    size_t end = file.base + file.bytes.size();
    if (at >= file.base && at + count <= end) return file.bytes.data() + (at - file.base);
    if (file.stream == nullptr) return file.bytes.data() + (at - file.base); // never outside the file
    if (at < file.base || at > end) read_from(file, at);
    read_on(file, at, at + count);
    return file.bytes.data() + (at - file.base);
}

uint8_t FileWindow::slow_byte(size_t at) { return *window_bytes(*this, at, 1); }

void window_release(FileWindow& file, size_t at) { file.keep = std::max(file.keep, at); }

size_t window_find(FileWindow& file, size_t from, uint8_t value) {
    size_t at = from;
    while (at < file.length) {
        size_t held = file.base + file.bytes.size();
        size_t count = at >= file.base && at < held ? held - at : std::min(WINDOW_READ, file.length - at);
        const uint8_t* bytes = window_bytes(file, at, count);
        if (const void* hit = std::memchr(bytes, value, count))
            return at + static_cast<size_t>(static_cast<const uint8_t*>(hit) - bytes);
        at += count;
        // A long stretch without it is not held: the caller reads it again if it needs it.
        if (at - from > WINDOW_READ) window_release(file, at);
    }
    return file.length;
}
