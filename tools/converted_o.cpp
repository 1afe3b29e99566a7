// An O file compared with an OMF module is first made into the module that
// the converter writes for it, so that the comparison answers whether an
// old toolchain's module is what the converter makes of the same O file.
// The converter runs on a copy of the O file in a folder of its own, as its
// own program or, where none can be started, inside this one: the comparer
// reads its output as it reads any module.
#include "tools/converted_o.h"
#include "tools/child_process.h"
#include "tools/file_io.h"

#include <filesystem>
#include <mutex>
#include <system_error>

#include "driver/driver.h"
#include "platform/platform.h"

namespace {

#ifdef _WIN32
constexpr const char* CONVERTER = "vesko.exe";
#else
constexpr const char* CONVERTER = "vesko";
#endif

// The name's base, as the converter takes a module name from it: without
// drive or folders, up to its first '.'.
std::string base_name(const std::string& name) {
    size_t start = name.find_last_of("/\\:");
    std::string base = name.substr(start == std::string::npos ? 0 : start + 1);
    base = base.substr(0, base.find('.'));
    return base.empty() ? "module" : base;
}

// The converter's lines, without its banner and blank lines.
void add_lines(const std::string& text, std::vector<std::string>& words) {
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line.rfind("VESKO object converter", 0) != 0) words.push_back(line);
        at = end + 1;
    }
}

// One way of running `vesko INPUT` in `folder` to its end.
using ConverterRun = ChildRun (*)(const std::string& program, const std::string& input, const std::string& folder);

// The O file copied into a fresh folder as NAME's base with ".O", converted
// there by `convert`, and its module read back; the folder goes with its files.
bool convert_in_folder(const std::string& program, ConverterRun convert, const char* name, const Bytes& o_file,
                       Bytes& module, std::vector<std::string>& words) {
    std::string folder = make_work_folder();
    if (folder.empty()) {
        words.push_back("no folder for the converter's module can be made");
        return false;
    }
    std::string base = base_name(name);
    std::string input = base + ".O", output = base + ".OBJ";
    bool done = false;
    if (!write_whole_file((folder + input).c_str(), o_file)) {
        words.push_back("the O file cannot be copied for the converter");
    } else {
        ChildRun run = convert(program, input, folder);
        if (!run.started) {
            words.push_back("cannot run " + program);
        } else if (run.status != 0) {
            add_lines(run.output, words);
            add_lines(run.errors, words);
            if (words.empty()) words.push_back("vesko ended with status " + std::to_string(run.status));
        } else {
            done = read_whole_file((folder + output).c_str(), module);
            if (!done) words.push_back("vesko wrote no module");
        }
    }
    remove_work_folder(folder, {input, output, "output", "errors"});
    return done;
}

ChildRun run_as_child(const std::string& program, const std::string& input, const std::string& folder) {
    return run_child(program, {input}, folder);
}

// ---- the converter inside this program ----

// What the process end of an in-process run throws, back to the run's caller.
struct ConverterStop {
    int status; // the status the converter ended with
};

[[noreturn]] void stop_run(int status) { throw ConverterStop{status}; }

ChildRun* console_taker = nullptr; // the run whose console text the sink gathers

void take_console(int stream, const char* text, size_t count) {
    (stream == 2 ? console_taker->errors : console_taker->output).append(text, count);
}

// The converter's state back to a new process's, and the console taken.
void begin_run(ChildRun& run) {
    forget_open_files();
    reset_run();
    console_taker = &run;
    set_console_sink(take_console);
    set_process_end_hook(stop_run);
}

// What the run left open closed, the console and the process end given back.
void end_run() {
    set_process_end_hook(nullptr);
    set_console_sink(nullptr);
    console_taker = nullptr;
    forget_open_files();
}

std::filesystem::path utf8_path(const std::string& name) {
    return std::filesystem::path(std::u8string(name.begin(), name.end()));
}

// The converter's static state serves one run at a time.
std::mutex converter_in_use;

ChildRun run_in_process(const std::string& program, const std::string& input, const std::string& folder) {
    ChildRun run = {false, -1, "", ""};
    std::lock_guard<std::mutex> one_run(converter_in_use);
    std::error_code error;
    std::filesystem::path home = std::filesystem::current_path(error);
    if (error) return run;
    std::filesystem::current_path(utf8_path(folder), error);
    if (error) return run;
    run.started = true;
    std::string word_program = program, word_input = input;
    char* words[] = {word_program.data(), word_input.data(), nullptr};
    begin_run(run);
    try {
        run.status = run_converter(2, words);
    } catch (const ConverterStop& stop) {
        run.status = stop.status;
    } catch (...) {
        end_run();
        std::filesystem::current_path(home, error);
        throw;
    }
    end_run();
    std::filesystem::current_path(home, error);
    return run;
}

} // namespace

bool convert_o_by_child(const char* argv0, const char* name, const Bytes& o_file, Bytes& module,
                        std::vector<std::string>& words) {
    return convert_in_folder(own_folder(argv0) + CONVERTER, run_as_child, name, o_file, module, words);
}

bool convert_o_in_process(const char* name, const Bytes& o_file, Bytes& module, std::vector<std::string>& words) {
    return convert_in_folder("vesko", run_in_process, name, o_file, module, words);
}

bool convert_o_file(const char* argv0, const char* name, const Bytes& o_file, Bytes& module,
                    std::vector<std::string>& words) {
#ifdef __EMSCRIPTEN__
    (void)argv0;
    return convert_o_in_process(name, o_file, module, words);
#else
    return convert_o_by_child(argv0, name, o_file, module, words);
#endif
}
