// The services of child_process.h on POSIX and on Win32. The child's
// outputs go to files of the work folder rather than pipes, so that neither
// side can stall on a full pipe and no thread or poll loop is needed.
#include "tools/child_process.h"
#include "tools/file_io.h"

#include <cstdio>
#include <cstdlib>

namespace {

// What the child wrote into the folder's `output` and `errors`.
void read_outputs(const std::string& folder, ChildRun& run) {
    // A file that cannot be read leaves its string as the caller set it. Both versions of
    // run_child start with empty strings, so a missing file looks like a child that wrote nothing.
    Bytes bytes;
    if (read_whole_file((folder + "output").c_str(), bytes)) run.output.assign(bytes.begin(), bytes.end());
    if (read_whole_file((folder + "errors").c_str(), bytes)) run.errors.assign(bytes.begin(), bytes.end());
}

} // namespace

#ifdef _WIN32
#include "platform/win32_names.h"

namespace {

// A name that cannot be converted comes back empty and its reason is dropped, so the failure shows
// only in the Windows call that is given the result.
std::wstring widen(const std::string& text) {
    std::wstring wide;
    DWORD reason = 0;
    if (!wide_name(text.c_str(), wide, reason)) wide.clear();
    return wide;
}

std::string narrow(const std::wstring& wide) {
    // With length -1 the size counts the closing NUL: 0 is a failure and 1 an empty text. The
    // string is made one shorter, and the second call's NUL lands on its own terminator.
    int size = WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1) return "";
    std::string text(static_cast<size_t>(size - 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, text.data(), size, nullptr, nullptr);
    return text;
}

// One argument as the C runtime's command line parser reads it back:
// quoted when it holds blanks or quotes or is empty, backslashes doubled
// where a quote follows them.
std::wstring quoted(const std::wstring& word) {
    if (!word.empty() && word.find_first_of(L" \t\"") == std::wstring::npos) return word;
    std::wstring text = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : word) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are held back until the next character decides their number: `a\"b` has one
        // before a quote and gets 1 * 2 + 1 = 3, giving `a\\\"b`, while those in `a\b c` stay
        // single.
        text.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        text += c;
    }
    // The closing quote follows a trailing run, so `my dir\` becomes `"my dir\\"`. Undoubled, the
    // last backslash would escape that quote and the next word would run into this one.
    text.append(backslashes * 2, L'\\');
    return text + L"\"";
}

HANDLE inherited_file(const std::wstring& name, bool write) {
    // TRUE makes the handle inheritable; without it the child could not use the handle passed in
    // its STARTUPINFOW.
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    return CreateFileW(name.c_str(), write ? GENERIC_WRITE : GENERIC_READ,
                       FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                       write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

} // namespace

STARTUPINFOW standard_handles(HANDLE input, HANDLE output, HANDLE errors) {
    STARTUPINFOW start = {};
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdInput = input;
    start.hStdOutput = output;
    start.hStdError = errors;
    return start;
}

bool wait_for_child(PROCESS_INFORMATION& child, int& status) {
    WaitForSingleObject(child.hProcess, INFINITE);
    DWORD code = 0;
    bool ended = GetExitCodeProcess(child.hProcess, &code) != 0;
    status = static_cast<int>(code);
    // Both handles are closed even when the exit code could not be had, so the caller must not use
    // `child` afterwards.
    CloseHandle(child.hProcess);
    CloseHandle(child.hThread);
    return ended;
}

std::string own_folder(const char*) {
    std::wstring path(32768, L'\0');
    DWORD size = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    // A path that does not fit is cut and reported as the full buffer size, so that counts as
    // failure too.
    if (size == 0 || size >= path.size()) return "";
    path.resize(size);
    size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? "" : narrow(path.substr(0, slash + 1));
}

std::string make_work_folder() {
    wchar_t temp[MAX_PATH + 1];
    DWORD size = GetTempPathW(MAX_PATH + 1, temp);
    if (size == 0 || size > MAX_PATH) return "";
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        std::wstring folder = std::wstring(temp) + L"vesko-diff-" +
                              std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(attempt);
        if (CreateDirectoryW(folder.c_str(), nullptr)) return narrow(folder) + "\\";
        // Only a name already taken is worth the next number; another error, such as a missing
        // parent folder, would repeat.
        if (GetLastError() != ERROR_ALREADY_EXISTS) return "";
    }
    return "";
}

void remove_work_folder(const std::string& folder, const std::vector<std::string>& names) {
    for (const std::string& name : names) DeleteFileW(widen(folder + name).c_str());
    // The trailing separator is cut off first. Only an empty folder can be removed, so a file not
    // listed in `names` keeps it in place.
    RemoveDirectoryW(widen(folder.substr(0, folder.size() - 1)).c_str());
}

ChildRun run_child(const std::string& program, const std::vector<std::string>& words,
                   const std::string& folder) {
    ChildRun run = {false, -1, "", ""};
    std::wstring wide_program = widen(program);
    // The program's own name comes first, since the child takes the first word of the line as
    // argv[0].
    std::wstring line = quoted(wide_program);
    for (const std::string& word : words) line += L" " + quoted(widen(word));
    HANDLE nothing = inherited_file(L"NUL", false);
    HANDLE output = inherited_file(widen(folder + "output"), true);
    HANDLE errors = inherited_file(widen(folder + "errors"), true);
    STARTUPINFOW start = standard_handles(nothing, output, errors);
    PROCESS_INFORMATION child = {};
    std::wstring directory = widen(folder);
    // If an output file cannot be opened, nothing is started and `run` keeps started false and
    // status -1.
    if (output != INVALID_HANDLE_VALUE && errors != INVALID_HANDLE_VALUE &&
        CreateProcessW(wide_program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                       directory.c_str(), &start, &child) &&
        child.hProcess != nullptr) {
        run.started = wait_for_child(child, run.status);
    }
    for (HANDLE handle : {nothing, output, errors})
        if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    read_outputs(folder, run);
    return run;
}

#else
#include <cerrno>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

std::string own_folder(const char* argv0) {
    std::string path;
    char link[4096];
    // readlink adds no NUL, so the text is taken by its returned length.
    ssize_t size = readlink("/proc/self/exe", link, sizeof link - 1);
    if (size > 0) path.assign(link, static_cast<size_t>(size));
    else if (argv0 != nullptr) path = argv0;
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "./" : path.substr(0, slash + 1);
}

std::string make_work_folder() {
    const char* temp = std::getenv("TMPDIR");
    std::string pattern = std::string(temp != nullptr && *temp ? temp : "/tmp") + "/vesko-diff-XXXXXX";
    // mkdtemp creates the folder and writes its real name over the X's, so `pattern` is the path
    // from here on.
    if (mkdtemp(pattern.data()) == nullptr) return "";
    return pattern + "/";
}

void remove_work_folder(const std::string& folder, const std::vector<std::string>& names) {
    for (const std::string& name : names) unlink((folder + name).c_str());
    rmdir(folder.c_str());
}

ChildRun run_child(const std::string& program, const std::vector<std::string>& words,
                   const std::string& folder) {
    ChildRun run = {false, -1, "", ""};
    // The pointers borrow from `program` and `words`. The array and both output names are built
    // before the fork, leaving the child only system calls to make.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    std::string output = folder + "output", errors = folder + "errors";
    pid_t child = fork();
    if (child < 0) return run;
    if (child == 0) {
        int nothing = open("/dev/null", O_RDONLY);
        int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // chdir comes after the opens, so a relative `folder` still resolves from the parent's
        // directory.
        if (nothing < 0 || out < 0 || err < 0 || dup2(nothing, 0) < 0 || dup2(out, 1) < 0 ||
            dup2(err, 2) < 0 || chdir(folder.c_str()) != 0)
            _exit(127);
        execv(program.c_str(), argv.data());
        // Reached only if execv fails. _exit skips the parent's copied stdio buffers, which exit
        // would flush a second time.
        _exit(127);
    }
    int status = 0;
    pid_t waited;
    // A signal can interrupt the wait while the child still runs, so EINTR waits again.
    while ((waited = waitpid(child, &status, 0)) < 0 && errno == EINTR) {
    }
    // 127 is the child's sign that its setup or execv failed, so a program that itself exits with
    // 127 also counts as not started. One ended by a signal gives started false and status -1.
    run.started = waited == child && WIFEXITED(status) && WEXITSTATUS(status) != 127;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    read_outputs(folder, run);
    return run;
}
#endif
