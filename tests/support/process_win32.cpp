// Running a built binary on Windows: CreateProcess with both outputs on
// pipes, each read by a thread of its own so that neither can fill and
// stall the child. A process that runs for more than a minute is ended.
#include "tests/support/support.h"

#include <gtest/gtest.h>
#include <thread>
#include <windows.h>

namespace {

constexpr DWORD RUN_LIMIT_MILLISECONDS = 60 * 1000;

// One argument as the C runtime's command line parser reads it back:
// quoted when it holds blanks or quotes or is empty, backslashes doubled
// where a quote follows them.
std::string quoted(const std::string& word) {
    if (!word.empty() && word.find_first_of(" \t\"") == std::string::npos) return word;
    std::string text = "\"";
    size_t backslashes = 0;
    for (char c : word) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        text.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        backslashes = 0;
        text += c;
    }
    text.append(backslashes * 2, '\\');
    return text + "\"";
}

std::string command_line(const std::string& program, const std::vector<std::string>& words) {
    std::string line = quoted(program);
    for (const std::string& word : words) line += " " + quoted(word);
    return line;
}

void drain(HANDLE pipe, std::string* sink) {
    char block[4096];
    DWORD count = 0;
    while (ReadFile(pipe, block, sizeof block, &count, nullptr) && count > 0)
        sink->append(block, count);
}

// A pipe whose write end the child inherits and whose read end stays here.
bool output_pipe(HANDLE& read_end, HANDLE& write_end) {
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    if (!CreatePipe(&read_end, &write_end, &inherit, 0)) return false;
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    return true;
}

// The system's words for an error code, or a word for none.
std::string system_reason(DWORD code) {
    std::string text = system_error_text(code);
    return text.empty() ? "unknown error" : text;
}

// An exit code in the range of the system's exception codes (an access
// violation is 0xC0000005) is a crash: it is reported as the "signal".
void set_outcome(HANDLE process, bool timed_out, RunResult& result) {
    DWORD code = 0;
    if (!GetExitCodeProcess(process, &code)) {
        DWORD reason = GetLastError();
        ADD_FAILURE() << "no exit status: " << system_reason(reason) << " (error " << reason << ")";
        return;
    }
    if (timed_out) result.signal = static_cast<int>(WAIT_TIMEOUT);
    else if (code >= 0xC0000000u) result.signal = static_cast<int>(code);
    else result.status = static_cast<int>(code);
}

// A program that never ran fails the test with what failed and why; its
// result keeps status -1 and says it did not start.
void report_start_failure(const std::string& program, const char* step, DWORD code,
                          RunResult& result) {
    result.started = false;
    ADD_FAILURE() << "cannot start " << program << ": " << step << " failed: "
                  << system_reason(code) << " (error " << code << ")";
}

// The child's standard handles.
STARTUPINFOA standard_handles(HANDLE input, HANDLE output, HANDLE errors) {
    STARTUPINFOA start = {};
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdInput = input;
    start.hStdOutput = output;
    start.hStdError = errors;
    return start;
}

} // namespace

RunResult run_program(const std::string& program, const std::vector<std::string>& words,
                      const std::string& directory) {
    RunResult result = {-1, 0, {}, {}, true};
    HANDLE out_read, out_write, err_read, err_write;
    if (!output_pipe(out_read, out_write)) {
        report_start_failure(program, "CreatePipe", GetLastError(), result);
        return result;
    }
    if (!output_pipe(err_read, err_write)) {
        report_start_failure(program, "CreatePipe", GetLastError(), result);
        CloseHandle(out_read);
        CloseHandle(out_write);
        return result;
    }
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE nothing = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                 OPEN_EXISTING, 0, nullptr);
    STARTUPINFOA start = standard_handles(nothing, out_write, err_write);
    PROCESS_INFORMATION child = {};
    std::string line = command_line(program, words);
    BOOL started = CreateProcessA(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                  directory.empty() ? nullptr : directory.c_str(), &start, &child);
    if (!started) report_start_failure(program, "CreateProcess", GetLastError(), result);
    // Wine starts a host (non-Windows) program detached and hands back no
    // process: it could be neither waited for nor asked for its status.
    if (started && child.hProcess == nullptr) {
        started = FALSE;
        report_start_failure(program, "CreateProcess (a host program, no process to wait for)",
                             ERROR_INVALID_HANDLE, result);
    }
    CloseHandle(out_write);
    CloseHandle(err_write);
    if (nothing != INVALID_HANDLE_VALUE) CloseHandle(nothing);
    if (started) {
        std::thread out_reader(drain, out_read, &result.out);
        std::thread err_reader(drain, err_read, &result.err);
        bool timed_out = WaitForSingleObject(child.hProcess, RUN_LIMIT_MILLISECONDS) == WAIT_TIMEOUT;
        if (timed_out) TerminateProcess(child.hProcess, 1);
        out_reader.join();
        err_reader.join();
        set_outcome(child.hProcess, timed_out, result);
        CloseHandle(child.hProcess);
        CloseHandle(child.hThread);
    }
    CloseHandle(out_read);
    CloseHandle(err_read);
    bool out_ends = to_line_feeds(result.out);
    bool err_ends = to_line_feeds(result.err);
    result.platform_line_ends = out_ends && err_ends;
    return result;
}

bool start_background(const std::string& program, const std::vector<std::string>& words,
                      const std::string& directory, Background& background) {
    background.out_file = directory + "\\out";
    background.err_file = directory + "\\err";
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    auto output = [&inherit](const std::string& name) {
        return CreateFileA(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    };
    HANDLE out = output(background.out_file), err = output(background.err_file);
    HANDLE nothing = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                 OPEN_EXISTING, 0, nullptr);
    STARTUPINFOA start = standard_handles(nothing, out, err);
    PROCESS_INFORMATION child = {};
    std::string line = command_line(program, words);
    BOOL started = out != INVALID_HANDLE_VALUE && err != INVALID_HANDLE_VALUE &&
                   CreateProcessA(program.c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_NEW_PROCESS_GROUP,
                                  nullptr, directory.c_str(), &start, &child);
    DWORD reason = GetLastError();
    for (HANDLE handle : {out, err, nothing})
        if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    RunResult result = {-1, 0, {}, {}, true};
    if (!started || child.hProcess == nullptr) {
        report_start_failure(program, "CreateProcess", started ? ERROR_INVALID_HANDLE : reason, result);
        return false;
    }
    CloseHandle(child.hThread);
    background.process = reinterpret_cast<long long>(child.hProcess);
    return true;
}


RunResult stop_background(Background& background, bool& interrupted) {
    RunResult result = {-1, 0, {}, {}, true};
    HANDLE process = reinterpret_cast<HANDLE>(background.process);
    // Without a console (Wine's, under a test runner) there is no Ctrl-Break
    // to send: the program is ended, and the caller told so.
    interrupted = GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, GetProcessId(process)) != 0;
    if (!interrupted) TerminateProcess(process, 1);
    bool timed_out = WaitForSingleObject(process, 20000) == WAIT_TIMEOUT;
    if (timed_out) {
        TerminateProcess(process, 1);
        WaitForSingleObject(process, INFINITE);
        ADD_FAILURE() << "the program did not end at Ctrl-Break";
    }
    set_outcome(process, timed_out, result);
    CloseHandle(process);
    read_background_outputs(background, result);
    return result;
}
