// File names as the Win32 side of the platform layer hands them to the
// system's wide interface. The names the user typed stay untouched: only
// these copies are converted, so that a name's case and separators reach
// the output and the messages as typed.
#pragma once

#include <string>
#include <windows.h>

// `name` in UTF-16, from the process's code page (UTF-8 where the manifest
// is honoured, the ANSI code page otherwise). A name whose full path passes
// the classic limit of MAX_PATH characters is given as that full path with
// the \\?\ prefix, which the system takes at any length. False, with the
// system's reason, when the name does not convert.
bool wide_name(const char* name, std::wstring& wide, DWORD& reason);

// True when both names lead to the same place: the same full path, without
// regard to letter case, as Windows names are compared.
bool same_full_path(const char* first, const char* second);
