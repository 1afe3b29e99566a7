#include "platform/win32_names.h"

namespace {

// Converts from the process's code page; invalid bytes are refused, not
// replaced, so that no other file is opened in their place.
bool to_utf16(const char* name, std::wstring& wide, DWORD& reason) {
    int length = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, name, -1, nullptr, 0);
    if (length <= 0) {
        reason = GetLastError();
        return false;
    }
    wide.assign(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, name, -1, wide.data(), length);
    wide.resize(static_cast<size_t>(length - 1));
    return true;
}

// The full path of a name: relative names against the current folder, '/'
// as '\', "." and ".." resolved. False when the system cannot make one.
bool full_path(const std::wstring& name, std::wstring& full) {
    DWORD size = GetFullPathNameW(name.c_str(), 0, nullptr, nullptr);
    if (size == 0) return false;
    full.assign(size, L'\0');
    DWORD length = GetFullPathNameW(name.c_str(), size, full.data(), nullptr);
    if (length == 0 || length >= size) return false;
    full.resize(length);
    return true;
}

bool starts_with(const std::wstring& text, const wchar_t* prefix) {
    return text.compare(0, wcslen(prefix), prefix) == 0;
}

} // namespace

bool wide_name(const char* name, std::wstring& wide, DWORD& reason) {
    if (!to_utf16(name, wide, reason)) return false;
    std::wstring full;
    if (!full_path(wide, full) || full.size() < MAX_PATH - 12)
        return true;
    // Device names (\\.\) and names already in the long form stay as they are.
    if (starts_with(full, L"\\\\?\\") || starts_with(full, L"\\\\.\\")) wide = full;
    else if (starts_with(full, L"\\\\")) wide = L"\\\\?\\UNC\\" + full.substr(2);
    else wide = L"\\\\?\\" + full;
    return true;
}

bool same_full_path(const char* first, const char* second) {
    std::wstring a, b, full_a, full_b;
    DWORD reason = 0;
    if (!to_utf16(first, a, reason) || !to_utf16(second, b, reason)) return false;
    if (!full_path(a, full_a) || !full_path(b, full_b)) return false;
    return CompareStringOrdinal(full_a.c_str(), static_cast<int>(full_a.size()), full_b.c_str(),
                                static_cast<int>(full_b.size()), TRUE) == CSTR_EQUAL;
}
