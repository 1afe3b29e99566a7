// The librarian tests' helpers: directories, generated O files, and the
// linker and DOS runs.
#include "tests/lib/lib_fixture.h"

#include <algorithm>
#include <filesystem>

std::vector<std::string> directory_names(const std::string& path) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(utf8_path(path)))
        names.push_back(utf8_name(entry.path().filename()));
    std::sort(names.begin(), names.end());
    return names;
}

std::string many_modules_text(unsigned first, unsigned modules, unsigned publics) {
    std::string text;
    for (unsigned module = first; module < first + modules; ++module) {
        std::string stem = "F" + std::to_string(module) + "_";
        text += "seg prog\n";
        for (unsigned n = 1; n <= publics; ++n) {
            text += "name \"" + stem + std::to_string(n) + "\" " + std::to_string(n) + "\n";
            text += "define " + std::to_string(n) + " 0\nbytes 90 C3\n";
        }
        unsigned call = publics + 1, common = publics + 2;
        if (module > first) {
            text += "name \"F" + std::to_string(module - 1) + "_1\" " + std::to_string(call) + "\n";
            text += "bytes E8 00 00\nfix relative " + std::to_string(call) + "\n";
        }
        text += "name \"ncom\" " + std::to_string(common) + "\nreserve " + std::to_string(common) + " 2\n";
        text += "bytes A1 00 00\nfix offset " + std::to_string(common) + "\nbytes C3\nend\n";
    }
    return text;
}

void make_many_files(const LibScratch& scratch) {
    for (unsigned file = 0; file < 4; ++file)
        write_o_file(scratch, "MANY" + std::to_string(file + 1) + ".O", many_modules_text(1 + 150 * file, 150, 8));
}

std::string on_path(const std::string& program) {
    const char* path = std::getenv("PATH");
    if (path == nullptr) return "";
#ifdef _WIN32
    const char separator = ';';
    const std::string name = program + ".exe";
#else
    const char separator = ':';
    const std::string& name = program;
#endif
    std::string all = path;
    size_t at = 0;
    while (at <= all.size()) {
        size_t end = all.find(separator, at);
        if (end == std::string::npos) end = all.size();
        std::string folder = all.substr(at, end - at);
        if (!folder.empty() && path_exists(folder + "/" + name)) return folder + "/" + name;
        at = end + 1;
    }
    return "";
}

void assemble_start(const LibScratch& scratch, bool large) {
    // The small model's start-up is the one the worked example ships.
    std::string source = large ? std::string(VESKO_LIB_FIXTURES) + "/start_large.asm"
                               : std::string(VESKO_EXAMPLES) + "/clib_start.asm";
    ASSERT_TRUE(write_file(scratch.at("start.asm"), file_text(source)));
    std::string nasm = VESKO_NASM_BIN;
    ASSERT_FALSE(nasm.empty()) << "NASM is not installed; .ci/run installs the package nasm";
    RunResult run = run_program(nasm, {"-f", "obj", "-o", "start.obj", "start.asm"}, scratch.path);
    ASSERT_EQ(run.status, 0) << run.err;
}

std::vector<std::string> run_in_dosbox(const LibScratch& scratch, const std::vector<std::string>& programs) {
    std::string dosbox = on_path("dosbox");
    EXPECT_FALSE(dosbox.empty()) << "dosbox is not installed; .ci/packages installs it";
    std::string config = "[sdl]\noutput=surface\n[cpu]\ncycles=max\n[autoexec]\nmount c \"" + scratch.path + "\"\nc:\n";
    for (const std::string& program : programs) config += program + ".EXE > " + program + ".OUT\n";
    config += "exit\n";
    EXPECT_TRUE(write_file(scratch.at("dosbox.conf"), config));
    RunResult run = run_program("/usr/bin/env",
                                {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy", "HOME=" + scratch.path, "timeout",
                                 "50", dosbox, "-conf", "dosbox.conf", "-noconsole"},
                                scratch.path);
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    std::vector<std::string> outputs;
    for (const std::string& program : programs) {
        std::string text;
        EXPECT_TRUE(read_file(scratch.at(program + ".OUT"), text)) << program << " left no output";
        outputs.push_back(text);
    }
    return outputs;
}
