// One whole conversion per input: the bytes become the O file, the converter
// runs in-process on it as a user's run (or, for some inputs, as the
// compiler's temporary input), and a fatal stop jumps back here instead of
// ending the process.
//
// Built with libFuzzer this is the coverage-guided target; built with
// fuzz_replay.cpp it replays saved inputs, so that the regression inputs run
// with every test build.
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#endif

#include "driver/driver.h"
#include "platform/platform.h"

namespace {

// A private folder for the input and output of every run.
std::filesystem::path work_dir;
std::filesystem::path home_dir; // where to come back to after a run
std::jmp_buf run_end;     // where a run's process end lands
int run_status = -1;      // the status the abandoned run ended with

[[noreturn]] void end_of_run(int status) {
    run_status = status;
    std::longjmp(run_end, 1);
}

[[noreturn]] void give_up(const char* what) {
    std::perror(what);
    std::abort();
}

void make_work_dir() {
    std::error_code error;
    std::filesystem::path base;
    if (const char* chosen = std::getenv("VESKO_FUZZ_TMP")) base = chosen;
    else if (access("/dev/shm", W_OK) == 0) base = "/dev/shm";
    else base = std::filesystem::temp_directory_path(error);
    std::string prefix = "vesko-fuzz-" + std::to_string(getpid()) + "-";
    for (int attempt = 0; work_dir.empty() && attempt < 1000; ++attempt)
        if (std::filesystem::create_directory(base / (prefix + std::to_string(attempt)), error))
            work_dir = base / (prefix + std::to_string(attempt));
    if (work_dir.empty()) give_up("make the work folder");
    home_dir = std::filesystem::current_path(error);
    if (error) give_up("find the current folder");
}

void remove_work_dir() {
    std::error_code ignored;
    for (const char* name : {"in.O", "CTEMP6", "out.OBJ"})
        std::filesystem::remove(work_dir / name, ignored);
    std::filesystem::remove(work_dir, ignored);
}

void enter(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::current_path(folder, error);
    if (error) give_up("change folder");
}

void write_input(const char* name, const uint8_t* data, size_t size) {
    std::FILE* file = std::fopen(name, "wb");
    if (file == nullptr) give_up("open input");
    if (std::fwrite(data, 1, size, file) != size) give_up("write input");
    if (std::fclose(file) != 0) give_up("close input");
}

// The converter's console output is of no use here, and costs time.
void silence_console() {
#ifdef _WIN32
    HANDLE null = CreateFileA("NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    if (null != INVALID_HANDLE_VALUE) SetStdHandle(STD_OUTPUT_HANDLE, null);
#else
    int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null >= 0) {
        dup2(null, 1);
        close(null);
    }
#endif
}

// A run that ends by itself, with or without counted errors, has finished
// its module: records that follow one another to the end of the file, each
// summing to 0 with its checksum, from THEADR to MODEND.
bool complete_module(const char* name) {
    std::FILE* file = std::fopen(name, "rb");
    if (file == nullptr) return false;
    std::string bytes;
    char block[4096];
    size_t got;
    while ((got = std::fread(block, 1, sizeof block, file)) > 0) bytes.append(block, got);
    std::fclose(file);
    size_t at = 0;
    uint8_t last_type = 0;
    while (at < bytes.size()) {
        if (bytes.size() - at < 4) return false;
        size_t length = static_cast<uint8_t>(bytes[at + 1]) | static_cast<uint8_t>(bytes[at + 2]) << 8;
        if (length == 0 || bytes.size() - at - 3 < length) return false;
        uint8_t sum = 0;
        for (size_t i = at; i < at + 3 + length; ++i) sum = static_cast<uint8_t>(sum + bytes[i]);
        if (sum != 0) return false;
        last_type = static_cast<uint8_t>(bytes[at]);
        if (at == 0 && last_type != 0x80) return false;
        at += 3 + length;
    }
    return last_type == 0x8A;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (std::getenv("VESKO_FUZZ_CONSOLE") == nullptr) silence_console();
    make_work_dir();
    std::atexit(remove_work_dir);
    set_process_end_hook(end_of_run);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Inputs whose length leaves 3 modulo 4 run as the compiler's temporary
    // input, which is named without extension and deleted at the end.
    bool temp_input = size % 4 == 3;
    const char* input = temp_input ? TEMP_INPUT_NAME : "in.O";
    char word_input[16];
    char word_output[] = "-Oout";
    char word_program[] = "";
    std::strcpy(word_input, input);
    char* words[] = {word_program, word_input, word_output, nullptr};

    enter(work_dir);
    write_input(input, data, size);
    reset_run();
    run_status = -1;
    volatile bool finished = false; // set only when the run returns by itself
    if (setjmp(run_end) == 0) {
        run_status = run_converter(3, words);
        finished = true;
    }
    forget_open_files();
    bool module_complete = !finished || complete_module("out.OBJ");
    // A temporary input is deleted by a finished run and kept by a fatal stop.
    std::error_code ignored;
    bool input_kept = std::filesystem::exists(input, ignored);
    bool input_right = !temp_input || input_kept != finished;
    std::remove(input);
    std::remove("out.OBJ");
    enter(home_dir);

    // Whatever the input, a run ends with 0 or with 2, and never leaves an
    // unfinished module behind unless a fatal stop abandoned it.
    if (run_status != 0 && run_status != 2) {
        std::fprintf(stderr, "run ended with status %d\n", run_status);
        std::abort();
    }
    if (!module_complete) {
        std::fprintf(stderr, "run ended with status %d over an unfinished module\n", run_status);
        std::abort();
    }
    if (!input_right) {
        std::fprintf(stderr, "temporary input %s after status %d\n", input_kept ? "kept" : "deleted", run_status);
        std::abort();
    }
    return 0;
}
