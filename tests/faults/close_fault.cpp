// A fault no file system here produces on its own: closing the input fails.
// Preloaded into the converter, this makes close fail with EIO for the one
// handle whose file name ends in the text of VESKO_FAIL_CLOSE; every other
// handle closes as usual.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <unistd.h>

namespace {

bool names_failing_file(int handle) {
    const char* suffix = std::getenv("VESKO_FAIL_CLOSE");
    if (suffix == nullptr || *suffix == '\0') return false;
    char link[64];
    char target[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", handle);
    ssize_t length = readlink(link, target, sizeof target - 1);
    if (length < 0) return false;
    target[length] = '\0';
    size_t suffix_length = std::strlen(suffix);
    return static_cast<size_t>(length) >= suffix_length &&
           std::strcmp(target + length - suffix_length, suffix) == 0;
}

} // namespace

extern "C" int close(int handle) {
    using CloseFunction = int (*)(int);
    static CloseFunction real_close = reinterpret_cast<CloseFunction>(dlsym(RTLD_NEXT, "close"));
    if (names_failing_file(handle)) {
        real_close(handle);
        errno = EIO;
        return -1;
    }
    return real_close(handle);
}
