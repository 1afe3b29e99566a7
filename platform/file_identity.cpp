#include "platform/file_identity.h"

#include <cstring>
#include <string>

#ifdef _WIN32
#include "platform/win32_names.h"

namespace {

// A file's identity: the serial number of its volume and its index there.
// Folders count too, as on POSIX. Nothing is asked for beyond its attributes.
bool file_identity(const char* name, BY_HANDLE_FILE_INFORMATION& info) {
    std::wstring wide;
    DWORD reason = 0;
    if (!wide_name(name, wide, reason)) return false;
    HANDLE file = CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    bool known = GetFileInformationByHandle(file, &info) != 0;
    CloseHandle(file);
    return known;
}

} // namespace

int file_same(const char* first, const char* second) {
    BY_HANDLE_FILE_INFORMATION a, b;
    if (!file_identity(first, a) || !file_identity(second, b)) return 0;
    return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
                   a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow
               ? 1
               : 0;
}

// Windows names are compared without regard to letter case.
int file_names_same(const char* first, const char* second) {
    return same_full_path(first, second) ? 1 : 0;
}
#else
#include <sys/stat.h>
#include <unistd.h>

int file_same(const char* first, const char* second) {
    struct stat a, b;
    if (::stat(first, &a) < 0 || ::stat(second, &b) < 0) return 0;
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino ? 1 : 0;
}

namespace {

// A name in the one spelling of its place: made absolute against the
// current directory, with empty and "." components dropped. ".." stays, as
// a link may lead it elsewhere than the text before it says.
std::string normal_name(const char* name) {
    std::string whole;
    if (name[0] != '/') {
        char here[4096];
        if (::getcwd(here, sizeof here) != nullptr) whole = here;
        whole += '/';
    }
    whole += name;
    std::string normal;
    size_t at = 0;
    while (at < whole.size()) {
        size_t end = whole.find('/', at);
        if (end == std::string::npos) end = whole.size();
        std::string part = whole.substr(at, end - at);
        if (!part.empty() && part != ".") normal += '/' + part;
        at = end + 1;
    }
    return normal.empty() ? "/" : normal;
}

} // namespace

int file_names_same(const char* first, const char* second) {
    if (std::strcmp(first, second) == 0) return 1;
    return normal_name(first) == normal_name(second) ? 1 : 0;
}
#endif
