// Writing a user's file whole or not at all, and never over an input: the
// one way every companion tool puts a file on disk (tools/file_io.h tells
// the contract).
#include "tools/file_io.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "platform/file_identity.h"

std::string output_is_input(const char* output, const std::vector<const char*>& inputs) {
    for (const char* input : inputs) {
        if (file_names_same(output, input) != 0)
            return std::string(output) + ": is the input " + input + "; an output never replaces an input, so nothing is written";
        if (file_same(output, input) != 0)
            return std::string(output) + ": leads to the same file as the input " + input +
                   " (a link); an output never replaces an input, so nothing is written";
    }
    return "";
}

#ifdef _WIN32
#include "platform/win32_names.h"

namespace {

// The temporary file an interrupt deletes; the handler runs on a thread of
// its own, so the name is set whole before it is published.
wchar_t guarded[32768];
volatile LONG guarding = 0;

BOOL WINAPI on_console_event(DWORD) {
    if (guarding != 0) DeleteFileW(guarded);
    return FALSE; // the next handler, in the end the system's, ends the process
}

std::string system_reason(DWORD code) {
    char text[256];
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
                                  MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), text, sizeof text, nullptr);
    while (length > 0 && (text[length - 1] == '\r' || text[length - 1] == '\n' || text[length - 1] == ' '))
        --length;
    if (length == 0) return "system error " + std::to_string(code);
    return std::string(text, length);
}

bool fail(std::string& failure, const char* what, const char* name, DWORD code) {
    failure = std::string(what) + " " + name + ": " + system_reason(code);
    return false;
}

constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The file a name leads to, through any symbolic link: its final path, or
// the name itself when there is no file yet.
std::wstring final_target(const std::wstring& wide, bool& exists, DWORD& reason) {
    HANDLE file = CreateFileW(wide.c_str(), GENERIC_WRITE, SHARE_ALL, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
    exists = file != INVALID_HANDLE_VALUE;
    reason = exists ? 0 : GetLastError();
    if (!exists) return wide;
    std::wstring final(32768, L'\0');
    DWORD length = GetFinalPathNameByHandleW(file, final.data(), static_cast<DWORD>(final.size()), FILE_NAME_NORMALIZED);
    CloseHandle(file);
    if (length == 0 || length >= final.size()) return wide;
    final.resize(length);
    return final;
}

} // namespace

namespace {

void guard_wide(const std::wstring& wide) {
    if (wide.size() >= sizeof guarded / sizeof guarded[0]) return;
    static bool installed = false;
    if (!installed) installed = SetConsoleCtrlHandler(on_console_event, TRUE) != 0;
    InterlockedExchange(&guarding, 0);
    wcscpy(guarded, wide.c_str());
    InterlockedExchange(&guarding, 1);
}

} // namespace

void guard_temporary(const std::string& name) {
    std::wstring wide;
    DWORD reason = 0;
    if (wide_name(name.c_str(), wide, reason)) guard_wide(wide);
}

void release_temporary() { InterlockedExchange(&guarding, 0); }

namespace {

// The file that writing `name` replaces or makes: through every symbolic
// link, one the user may open for writing, or none yet in a folder that
// exists.
bool examine_target(const char* name, std::wstring& target, bool& exists, std::string& failure) {
    std::wstring wide;
    DWORD reason = 0;
    if (!wide_name(name, wide, reason)) return fail(failure, "cannot create", name, reason);
    target = final_target(wide, exists, reason);
    if (!exists && reason != ERROR_FILE_NOT_FOUND) return fail(failure, "cannot create", name, reason);
    return true;
}

} // namespace

bool may_write_file(const char* name, std::string& failure) {
    std::wstring target;
    bool exists = false;
    return examine_target(name, target, exists, failure);
}

bool write_file_whole(const char* name, const Bytes& bytes, std::string& failure) {
    std::wstring target;
    bool exists = false;
    if (!examine_target(name, target, exists, failure)) return false;
    std::wstring temporary;
    for (int tries = 0;; ++tries) {
        temporary = target + L"." + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(tries) + L".tmp";
        if (GetFileAttributesW(temporary.c_str()) == INVALID_FILE_ATTRIBUTES || tries > 100) break;
    }
    HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE, SHARE_ALL, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
    if (file == INVALID_HANDLE_VALUE) return fail(failure, "cannot create", name, GetLastError());
    guard_wide(temporary);
    size_t at = 0;
    bool good = true;
    while (good && at < bytes.size()) {
        DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - at, 1u << 20)), written = 0;
        good = WriteFile(file, bytes.data() + at, chunk, &written, nullptr) != 0 && written == chunk;
        at += written;
    }
    DWORD code = good ? 0 : GetLastError();
    if (good && !FlushFileBuffers(file)) good = false, code = GetLastError();
    if (!CloseHandle(file) && good) good = false, code = GetLastError();
    // An existing file is replaced as the system replaces one: its
    // attributes, owner and access rules stay; a new one is moved into place.
    if (good && exists &&
        !ReplaceFileW(target.c_str(), temporary.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)) {
        code = GetLastError();
        DeleteFileW(temporary.c_str());
        release_temporary();
        return fail(failure, "cannot replace", name, code);
    }
    if (good && !exists && !MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH)) {
        code = GetLastError();
        DeleteFileW(temporary.c_str());
        release_temporary();
        return fail(failure, "cannot create", name, code);
    }
    if (!good) DeleteFileW(temporary.c_str());
    release_temporary();
    if (!good) return fail(failure, "cannot write", name, code);
    return true;
}
#else
#include <climits>
#include <signal.h>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The temporary file an interrupt deletes, then the signal ends the
// process as it would have: unlink is safe in a handler.
char guarded[PATH_MAX + 64];
volatile std::sig_atomic_t guarding = 0;
constexpr int GUARDED_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

extern "C" void on_signal(int number) {
    if (guarding != 0) ::unlink(guarded);
    std::signal(number, SIG_DFL);
    std::raise(number);
}

bool fail(std::string& failure, const char* what, const char* name, int code) {
    failure = std::string(what) + " " + name + ": " + std::strerror(code);
    return false;
}

// The file a name leads to through symbolic links, each read against the
// folder of the link that holds it; the name itself when it is no link.
// False (errno set) for a chain of links that does not end.
bool final_target(const char* name, std::string& target) {
    target = name;
    for (int depth = 0; depth < 40; ++depth) {
        struct stat info;
        if (::lstat(target.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return true;
        std::string link(static_cast<size_t>(info.st_size > 0 ? info.st_size : PATH_MAX) + 1, '\0');
        ssize_t length = ::readlink(target.c_str(), link.data(), link.size());
        if (length < 0) return false;
        link.resize(static_cast<size_t>(length));
        size_t slash = target.rfind('/');
        target = link[0] == '/' || slash == std::string::npos ? link : target.substr(0, slash + 1) + link;
    }
    errno = ELOOP;
    return false;
}

bool write_all(int file, const Bytes& bytes) {
    size_t at = 0;
    while (at < bytes.size()) {
        ssize_t done = ::write(file, bytes.data() + at, bytes.size() - at);
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) return false;
        at += static_cast<size_t>(done);
    }
    return true;
}

// The new file takes what the old one was: owner and group where the
// process may set them (a group alone where only that is allowed), then its
// mode, which a change of owner may have cleared of set-id bits. A file
// made new gets what creat would give it under the umask.
void take_over(int file, bool existed, const struct stat& old) {
    if (existed) {
        if (::fchown(file, old.st_uid, old.st_gid) != 0) (void)!::fchown(file, static_cast<uid_t>(-1), old.st_gid);
        ::fchmod(file, old.st_mode & 07777);
        return;
    }
    mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(file, 0666 & ~mask);
}

} // namespace

void guard_temporary(const std::string& name) {
    if (name.size() >= sizeof guarded) return;
    static bool installed = false;
    if (!installed) {
        for (int number : GUARDED_SIGNALS)
            if (std::signal(number, on_signal) == SIG_IGN) std::signal(number, SIG_IGN); // kept ignored
        installed = true;
    }
    guarding = 0;
    std::memcpy(guarded, name.c_str(), name.size() + 1);
    guarding = 1;
}

void release_temporary() { guarding = 0; }

namespace {

// The file that writing `name` replaces or makes, and what it is now.
struct Target {
    std::string path;  // through every symbolic link
    bool existed;      // a file is there to replace
    struct stat old;   // what it is, when it exists
};

// The user may write the file: it is a regular file they may open for
// writing (whatever its folder would allow), or it may be made in a
// folder that exists and that they may write.
bool examine_target(const char* name, Target& target, std::string& failure) {
    if (!final_target(name, target.path)) return fail(failure, "cannot create", name, errno);
    target.existed = ::stat(target.path.c_str(), &target.old) == 0;
    if (!target.existed) {
        if (errno != ENOENT) return fail(failure, "cannot create", name, errno);
        size_t slash = target.path.rfind('/');
        std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : target.path.substr(0, slash);
        if (::access(folder.c_str(), W_OK | X_OK) != 0) return fail(failure, "cannot create", name, errno);
        return true;
    }
    if (S_ISDIR(target.old.st_mode)) return fail(failure, "cannot create", name, EISDIR);
    if (!S_ISREG(target.old.st_mode)) {
        failure = std::string("cannot create ") + name + ": not a regular file; only a regular file is replaced";
        return false;
    }
    int probe = ::open(target.path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (probe < 0) return fail(failure, "cannot create", name, errno);
    ::close(probe);
    return true;
}

} // namespace

bool may_write_file(const char* name, std::string& failure) {
    Target target;
    return examine_target(name, target, failure);
}

bool write_file_whole(const char* name, const Bytes& bytes, std::string& failure) {
    Target place;
    if (!examine_target(name, place, failure)) return false;
    const std::string& target = place.path;
    bool existed = place.existed;
    const struct stat& old = place.old;
    // No interrupt comes between the temporary file's making and its guard.
    std::string temporary = target + ".XXXXXX";
    sigset_t held, before;
    sigemptyset(&held);
    for (int number : GUARDED_SIGNALS) sigaddset(&held, number);
    sigprocmask(SIG_BLOCK, &held, &before);
    int file = ::mkstemp(temporary.data());
    int code = errno;
    if (file >= 0) guard_temporary(temporary);
    sigprocmask(SIG_SETMASK, &before, nullptr);
    if (file < 0) return fail(failure, "cannot create", name, code);
    take_over(file, existed, old);
    bool good = write_all(file, bytes) && ::fsync(file) == 0;
    code = errno;
    if (::close(file) != 0 && good) good = false, code = errno;
    if (good && ::rename(temporary.c_str(), target.c_str()) != 0) {
        code = errno;
        ::unlink(temporary.c_str());
        release_temporary();
        return fail(failure, "cannot replace", name, code);
    }
    if (!good) ::unlink(temporary.c_str());
    release_temporary();
    if (!good) return fail(failure, "cannot write", name, code);
    return true;
}
#endif
