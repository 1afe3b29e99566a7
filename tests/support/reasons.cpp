#include "tests/support/support.h"

#ifdef _WIN32
#include <windows.h>

#include <cstddef>
#include <cstring>

namespace {

// A reason as the C library spells it, and the system errors that Windows
// reports for the same failure of a file operation.
struct ReasonPair {
    const char* c_library;
    DWORD codes[2];
};

constexpr ReasonPair REASONS[] = {
    {"No such file or directory", {ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND}},
    {"Is a directory", {ERROR_INVALID_FUNCTION, ERROR_ACCESS_DENIED}},
    {"Permission denied", {ERROR_ACCESS_DENIED, ERROR_SHARING_VIOLATION}},
    {"No space left on device", {ERROR_DISK_FULL, ERROR_HANDLE_DISK_FULL}},
};

// The produced line when it says what `wanted` says in the system's words:
// the reason ends the line, or a ';' follows it and more explanation.
bool same_but_reason(const std::string& wanted, const std::string& produced) {
    for (const ReasonPair& pair : REASONS) {
        std::string reason = std::string(": ") + pair.c_library;
        size_t at = wanted.find(reason);
        if (at == std::string::npos) continue;
        size_t after = at + reason.size();
        if (after != wanted.size() && wanted[after] != ';') continue;
        std::string head = wanted.substr(0, at + 2);
        std::string tail = wanted.substr(after);
        for (DWORD code : pair.codes)
            if (produced == head + system_error_text(code) + tail) return true;
    }
    return false;
}

} // namespace

std::string system_error_text(unsigned long code) {
    char text[256];
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, static_cast<DWORD>(code), MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), text,
                                  sizeof text, nullptr);
    while (length > 0 && (text[length - 1] == '\r' || text[length - 1] == '\n' ||
                          text[length - 1] == ' '))
        --length;
    return std::string(text, length);
}

void accept_platform_reasons(std::vector<std::string>& wanted,
                             const std::vector<std::string>& produced) {
    for (size_t at = 0; at < wanted.size() && at < produced.size(); ++at)
        if (same_but_reason(wanted[at], produced[at])) wanted[at] = produced[at];
}

#else

// The C library's texts are this platform's own.
void accept_platform_reasons(std::vector<std::string>&, const std::vector<std::string>&) {}

#endif
