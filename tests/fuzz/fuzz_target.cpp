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
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "driver/driver.h"
#include "platform/platform.h"

namespace {

// A private folder for the input and output of every run.
std::string work_dir;
int home_dir = -1;        // where to come back to after a run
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
    const char* base = std::getenv("VESKO_FUZZ_TMP");
    if (base == nullptr) base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : std::getenv("TMPDIR");
    if (base == nullptr) base = "/tmp";
    std::string pattern = std::string(base) + "/vesko-fuzz-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) give_up("mkdtemp");
    work_dir = pattern;
    home_dir = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (home_dir < 0) give_up("open .");
}

void remove_work_dir() {
    std::string name = work_dir + "/in.O";
    unlink(name.c_str());
    name = work_dir + "/CTEMP6";
    unlink(name.c_str());
    name = work_dir + "/out.OBJ";
    unlink(name.c_str());
    rmdir(work_dir.c_str());
}

void write_input(const char* name, const uint8_t* data, size_t size) {
    int handle = open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (handle < 0) give_up("open input");
    while (size > 0) {
        ssize_t done = write(handle, data, size);
        if (done <= 0) give_up("write input");
        data += done;
        size -= static_cast<size_t>(done);
    }
    close(handle);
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
    // The converter's console output is of no use here, and costs time.
    if (std::getenv("VESKO_FUZZ_CONSOLE") == nullptr) {
        int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null >= 0) {
            dup2(null, 1);
            close(null);
        }
    }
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

    if (chdir(work_dir.c_str()) < 0) give_up("chdir");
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
    bool input_kept = access(input, F_OK) == 0;
    bool input_right = !temp_input || input_kept != finished;
    unlink(input);
    unlink("out.OBJ");
    if (fchdir(home_dir) < 0) give_up("fchdir");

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
