#include "tools/file_io.h"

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
    return argc == 2 && std::strcmp(argv[1], "--help") == 0;
}
