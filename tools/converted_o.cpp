// An O file compared with an OMF module is first made into the module that
// the converter writes for it, so that the comparison answers whether an
// old toolchain's module is what the converter makes of the same O file.
// The converter runs as its own program, on a copy of the O file in a
// folder of its own: the comparer reads its output as it reads any module.
#include "tools/child_process.h"
#include "tools/file_io.h"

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

} // namespace

bool convert_o_file(const char* argv0, const char* name, const Bytes& o_file, Bytes& module,
                    std::vector<std::string>& words) {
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
        std::string program = own_folder(argv0) + CONVERTER;
        ChildRun run = run_child(program, {input}, folder);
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
