// The converter's module for an O file, made inside vesko-diff (as the
// browser build must, with no program to start) and by `vesko` run as a
// child: the same module bytes and the same words, run after run in one
// process, whatever the run before it did, with nothing of the converter's
// on this process's console.
#include "tests/tools/known_records.h"
#include "tools/converted_o.h"
#include "tools/file_io.h"

#include <cstdio>
#include <cstdlib>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

// This process's standard output and error held in a file while `work` runs;
// what reached them.
template <typename Work> std::string console_during(const std::string& file, Work work) {
    std::fflush(nullptr);
#ifdef _WIN32
    HANDLE caught = CreateFileW(utf8_path(file).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE), err = GetStdHandle(STD_ERROR_HANDLE);
    SetStdHandle(STD_OUTPUT_HANDLE, caught);
    SetStdHandle(STD_ERROR_HANDLE, caught);
    work();
    SetStdHandle(STD_OUTPUT_HANDLE, out);
    SetStdHandle(STD_ERROR_HANDLE, err);
    CloseHandle(caught);
#else
    int caught = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int out = dup(1), err = dup(2);
    dup2(caught, 1);
    dup2(caught, 2);
    work();
    std::fflush(nullptr);
    dup2(out, 1);
    dup2(err, 2);
    for (int handle : {caught, out, err}) close(handle);
#endif
    return read_text(file);
}

// How many files this process holds open: the same after the runs as
// before, when they closed all they opened. (Not told on Win32.)
int open_handles() {
    int count = 0;
#ifndef _WIN32
    for (int handle = 0; handle < 1024; ++handle) count += fcntl(handle, F_GETFD) != -1;
#endif
    return count;
}

// Where new work folders go: `folder`, or where they went before for nullptr.
void set_temp_folder(const char* folder) {
#ifdef _WIN32
    const char* variable = "TMP";
#else
    const char* variable = "TMPDIR";
#endif
    static const char* before = std::getenv(variable);
    static std::string kept = before != nullptr ? before : "";
    const char* value = folder != nullptr ? folder : kept.c_str();
#ifdef _WIN32
    _putenv_s(variable, value);
#else
    if (folder == nullptr && before == nullptr) unsetenv(variable);
    else setenv(variable, value, 1);
#endif
}

// vesko's own lines, as the comparer keeps them: standard output's, then
// standard error's, without banner and blank lines.
std::vector<std::string> vesko_words(const RunResult& run) {
    std::vector<std::string> words;
    for (const std::string* text : {&run.out, &run.err})
        for (const std::string& line : split_lines(*text))
            if (!line.empty() && line.rfind("VESKO object converter", 0) != 0) words.push_back(line);
    return words;
}

TEST(ConvertedO, InProcessRunsGiveTheModuleAndWordsOfTheChildRun) {
    Scratch scratch;
    write_file(scratch.path + "/hello.O", read_text(std::string(VESKO_EXAMPLES) + "/hello.O"));
    write_file(scratch.path + "/twice.otext", std::string("seg prog\nname \"a\" 1\ndefine 1 0\ndefine 1 0\nend\n"));
    write_file(scratch.path + "/early.otext", std::string("seg prog\nbytes 00 00\nfix offset 4\ndefine 4 0\nend\n"));
    for (const char* name : {"twice", "early"})
        ASSERT_EQ(run_program(VESKO_OASM_BIN, {name + std::string(".otext"), "-o", name + std::string(".O")},
                              scratch.path).status, 0);
    write_file(scratch.path + "/cut.O", hex("01 05 41"));
    const struct {
        const char* name; // the O file in the scratch folder
        bool made;        // vesko writes its module without counted errors
    } cases[] = {
        {"hello.O", true},  {"twice.O", false}, // counted errors
        {"early.O", false}, {"cut.O", false},   // fatal stops, the module unfinished
        {"hello.O", true},  {"sub/twice.O", false}, // a name with a folder, converted under its base
    };
    std::filesystem::create_directory(utf8_path(scratch.path + "/sub"));
    write_file(scratch.path + "/sub/twice.O", read_text(scratch.path + "/twice.O"));
    std::filesystem::path home = std::filesystem::current_path();
    int held = open_handles();
    // The work folders of both ways made where they can be looked at.
    std::string temp = scratch.path + "/temp";
    std::filesystem::create_directory(utf8_path(temp));
    set_temp_folder(temp.c_str());
    for (const auto& c : cases) {
        std::string path = scratch.path + "/" + c.name;
        Bytes o_file, child_module, module;
        ASSERT_TRUE(read_whole_file(path.c_str(), o_file)) << path;
        std::vector<std::string> child_words, words;
        bool child_made = convert_o_by_child(VESKO_BIN, c.name, o_file, child_module, child_words);
        bool made = false;
        std::string console = console_during(scratch.path + "/console", [&] {
            made = convert_o_in_process(c.name, o_file, module, words);
        });
        EXPECT_EQ(console, "") << c.name;
        EXPECT_EQ(made, c.made) << c.name;
        EXPECT_EQ(child_made, c.made) << c.name;
        EXPECT_EQ(module, child_module) << c.name;
        EXPECT_EQ(words, child_words) << c.name << ":\n" << line_diff(child_words, words);
        EXPECT_EQ(std::filesystem::current_path(), home) << c.name;
        // And what vesko itself writes and says for the file where it lies.
        std::string folder = utf8_name(utf8_path(path).parent_path());
        std::string base = utf8_name(utf8_path(path).stem());
        RunResult vesko = run_program(VESKO_BIN, {base + ".O"}, folder);
        EXPECT_EQ(vesko.status, c.made ? 0 : 2) << c.name;
        Bytes written;
        if (c.made) {
            EXPECT_TRUE(read_whole_file((folder + "/" + base + ".OBJ").c_str(), written));
            EXPECT_EQ(module, written) << c.name;
            EXPECT_EQ(words, std::vector<std::string>()) << c.name;
        } else {
            EXPECT_EQ(words, vesko_words(vesko)) << c.name << ":\n" << line_diff(vesko_words(vesko), words);
        }
    }
    set_temp_folder(nullptr);
    // What the fatal stops left open is closed, and no work folder is left.
    EXPECT_EQ(open_handles(), held);
    EXPECT_TRUE(std::filesystem::is_empty(utf8_path(temp)));
}

} // namespace
