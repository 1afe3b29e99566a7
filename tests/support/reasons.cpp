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

bool ends_with(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The produced line when it says what `wanted` says in the system's words.
bool same_but_reason(const std::string& wanted, const std::string& produced) {
    for (const ReasonPair& pair : REASONS) {
        std::string ending = std::string(": ") + pair.c_library;
        if (!ends_with(wanted, ending)) continue;
        std::string head = wanted.substr(0, wanted.size() - std::strlen(pair.c_library));
        for (DWORD code : pair.codes)
            if (produced == head + system_error_text(code)) return true;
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
