// diff_watch.h's platform services on Windows. Each watched folder is
// opened for ReadDirectoryChangesW with a read always pending on it, a
// watched file through its folder, so that a file replaced by a rename stays
// watched, and a watched folder with all below it. The wait waits on the
// reads' events beside the event that the console's Ctrl-C sets. The build
// runs as %COMSPEC% /d /s /c "COMMAND", both its outputs into one pipe.
#include "tools/child_process.h"
#include "tools/diff_watch.h"
#include "platform/win32_names.h"

#include <cwchar>
#include <memory>
#include <set>

namespace {

constexpr DWORD WATCH_CHANGES = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME |
                                FILE_NOTIFY_CHANGE_SIZE | FILE_NOTIFY_CHANGE_LAST_WRITE |
                                FILE_NOTIFY_CHANGE_CREATION;
constexpr DWORD CHANGE_BUFFER = 16384; // bytes of notices one read holds

// A watched folder with its pending read.
struct WatchedFolder {
    std::wstring path;            // the folder, as the system takes it
    bool whole;                   // everything below it counts, else only `names`
    std::set<std::wstring> names; // the watched files in it, in upper case
    HANDLE handle;                // the open folder
    OVERLAPPED read;              // the pending read; its event is signalled when it completes
    alignas(DWORD) BYTE notices[CHANGE_BUFFER]; // what the read delivers
};

std::vector<std::unique_ptr<WatchedFolder>> folders;
HANDLE stop_event = nullptr;  // set by Ctrl-C
std::wstring ignored_prefix;  // changes of names that start with it are none, in upper case

std::wstring upper(std::wstring text) {
    for (wchar_t& c : text) c = static_cast<wchar_t>(std::towupper(c));
    return text;
}

std::string system_reason(DWORD code) {
    char* text = nullptr;
    FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                   nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string reason = text != nullptr ? text : "error " + std::to_string(code);
    LocalFree(text);
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' || reason.back() == '.'))
        reason.pop_back();
    return reason;
}

BOOL WINAPI on_console_event(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
    SetEvent(stop_event);
    return TRUE;
}

bool start_read(WatchedFolder& folder) {
    ResetEvent(folder.read.hEvent);
    return ReadDirectoryChangesW(folder.handle, folder.notices, CHANGE_BUFFER, folder.whole, WATCH_CHANGES,
                                 nullptr, &folder.read, nullptr) != 0;
}

// The folder `name` (UTF-8) watched, or the one already watched there.
bool add_folder(const std::string& name, bool whole, const std::wstring& file, std::string& error) {
    std::wstring path;
    DWORD reason = 0;
    if (!wide_name(name.c_str(), path, reason)) {
        error = name + ": " + system_reason(reason);
        return false;
    }
    for (auto& folder : folders)
        if (upper(folder->path) == upper(path) && folder->whole == whole) {
            if (!file.empty()) folder->names.insert(upper(file));
            return true;
        }
    auto folder = std::make_unique<WatchedFolder>();
    folder->path = path;
    folder->whole = whole;
    if (!file.empty()) folder->names.insert(upper(file));
    folder->handle = CreateFileW(path.c_str(), FILE_LIST_DIRECTORY,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr);
    folder->read = {};
    folder->read.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (folder->handle == INVALID_HANDLE_VALUE || folder->read.hEvent == nullptr || !start_read(*folder)) {
        error = name + ": " + system_reason(GetLastError());
        return false;
    }
    folders.push_back(std::move(folder));
    return true;
}

// Whether the notices of a completed read hold a change of a watched path.
bool holds_change(const WatchedFolder& folder, DWORD size) {
    if (size == 0) return true; // more notices than the buffer held
    for (DWORD at = 0; at + sizeof(FILE_NOTIFY_INFORMATION) <= size;) {
        const auto* notice = reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(folder.notices + at);
        std::wstring name = upper(std::wstring(notice->FileName, notice->FileNameLength / sizeof(wchar_t)));
        size_t slash = name.find_last_of(L"\\/");
        std::wstring last = slash == std::wstring::npos ? name : name.substr(slash + 1);
        bool ignored = !ignored_prefix.empty() && last.rfind(ignored_prefix, 0) == 0;
        if (!ignored && (folder.whole || folder.names.count(name) != 0)) return true;
        if (notice->NextEntryOffset == 0) break;
        at += notice->NextEntryOffset;
    }
    return false;
}

std::wstring widen(const std::string& text) {
    int size = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
    std::wstring wide(size > 0 ? static_cast<size_t>(size) : 1, L'\0');
    if (size > 0) MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, wide.data(), size);
    wide.resize(wide.size() - 1);
    return wide;
}

} // namespace

bool start_watching(const std::vector<std::string>& paths, const std::string& ignored, std::string& error) {
    ignored_prefix = upper(widen(ignored));
    stop_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(on_console_event, TRUE);
    for (const std::string& path : paths) {
        std::wstring wide;
        DWORD reason = 0;
        DWORD attributes = wide_name(path.c_str(), wide, reason) ? GetFileAttributesW(wide.c_str())
                                                                 : INVALID_FILE_ATTRIBUTES;
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            if (!add_folder(path, true, std::wstring(), error)) return false;
            continue;
        }
        size_t slash = path.find_last_of("/\\:");
        std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
        std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
        if (!add_folder(folder, false, widen(name), error)) {
            error = path + ": its folder " + error;
            return false;
        }
    }
    return true;
}

WatchWait wait_for_change(int milliseconds, std::string& error) {
    std::vector<HANDLE> events = {stop_event};
    for (auto& folder : folders) events.push_back(folder->read.hEvent);
    for (;;) {
        DWORD woken = WaitForMultipleObjects(static_cast<DWORD>(events.size()), events.data(), FALSE,
                                             milliseconds < 0 ? INFINITE : static_cast<DWORD>(milliseconds));
        if (woken == WAIT_TIMEOUT) return WatchWait::QUIET;
        if (woken == WAIT_OBJECT_0) return WatchWait::STOPPED;
        if (woken < WAIT_OBJECT_0 || woken >= WAIT_OBJECT_0 + events.size()) {
            error = "the system's file notification: " + system_reason(GetLastError());
            return WatchWait::FAILED;
        }
        WatchedFolder& folder = *folders[woken - WAIT_OBJECT_0 - 1];
        DWORD size = 0;
        bool read = GetOverlappedResult(folder.handle, &folder.read, &size, FALSE) != 0;
        bool change = !read || holds_change(folder, size);
        if (!start_read(folder)) {
            error = "the system's file notification: " + system_reason(GetLastError());
            return WatchWait::FAILED;
        }
        if (change) return WatchWait::CHANGED;
    }
}

bool stop_requested() { return stop_event != nullptr && WaitForSingleObject(stop_event, 0) == WAIT_OBJECT_0; }

BuildRun run_build(const char* command) {
    BuildRun run = {false, -1, ""};
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE read_end = nullptr, write_end = nullptr;
    if (!CreatePipe(&read_end, &write_end, &inherit, 0)) return run;
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    HANDLE nothing = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    wchar_t shell[MAX_PATH + 1] = L"";
    DWORD length = GetEnvironmentVariableW(L"COMSPEC", shell, MAX_PATH + 1);
    std::wstring program = length > 0 && length <= MAX_PATH ? shell : L"cmd.exe";
    std::wstring line = L"\"" + program + L"\" /d /s /c \"" + widen(command) + L"\"";
    STARTUPINFOW start = standard_handles(nothing, write_end, write_end);
    PROCESS_INFORMATION child = {};
    bool started = CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &start,
                                  &child) != 0 && child.hProcess != nullptr;
    CloseHandle(write_end);
    if (nothing != INVALID_HANDLE_VALUE) CloseHandle(nothing);
    char block[4096];
    DWORD count = 0;
    while (started && ReadFile(read_end, block, sizeof block, &count, nullptr) && count > 0) run.output.append(block, count);
    CloseHandle(read_end);
    // The shell's lines end in CR LF; standard output adds its own CR.
    std::string lines;
    for (size_t at = 0; at < run.output.size(); ++at)
        if (run.output[at] != '\r' || at + 1 >= run.output.size() || run.output[at + 1] != '\n') lines += run.output[at];
    run.output = std::move(lines);
    if (started) run.started = wait_for_child(child, run.status);
    return run;
}

// The page's writer adds its console handler after this one's; it deletes
// its temporary file and passes the event on, to this one, which keeps the
// process.
void keep_catching_stop() {}
