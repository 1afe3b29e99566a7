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
    if (setjmp(run_end) == 0) run_status = run_converter(3, words);
    forget_open_files();
    unlink(input);
    unlink("out.OBJ");
    if (fchdir(home_dir) < 0) give_up("fchdir");

    // Whatever the input, a run ends with 0 or with 2.
    if (run_status != 0 && run_status != 2) {
        std::fprintf(stderr, "run ended with status %d\n", run_status);
        std::abort();
    }
    return 0;
}
