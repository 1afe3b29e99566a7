// Every file a companion tool writes: never over one of its inputs, by name
// or by link, and whole or not at all, keeping what the replaced file was.
// The programs run for real in a scratch folder; the folder's names and
// the files' bytes are compared before and after.
#include "tests/tools/known_records.h"
#include "tools/file_io.h"

#include <algorithm>
#include <csignal>
#include <set>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

std::set<std::string> names_in(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(utf8_path(folder)))
        names.insert(utf8_name(entry.path().filename()));
    return names;
}

// two.otext, two.O assembled from it, say.O, and lib.lib holding two.O's member.
void make_inputs(const std::string& folder) {
    write_file(folder + "/two.otext", std::string("seg prog\nbytes C3\nend\n"));
    write_file(folder + "/say.otext", std::string("seg prog\nbytes 90 C3\nend\n"));
    ASSERT_EQ(run_program(VESKO_OASM_BIN, {"two.otext", "-o", "two.O"}, folder).status, 0);
    ASSERT_EQ(run_program(VESKO_OASM_BIN, {"say.otext", "-o", "say.O"}, folder).status, 0);
    ASSERT_EQ(run_program(VESKO_LIB_BIN, {"create", "lib.lib", "two.O"}, folder).status, 0);
}

// The input named as it is, spelt otherwise, through a symbolic link and
// through a hard link; false where this system makes no such link.
bool name_the_input(const std::string& folder, const std::string& input, const std::string& form,
                    std::string& output) {
    std::error_code error;
    if (form == "name") output = input;
    else if (form == "spelt otherwise") output = "./" + input;
    else if (form == "symbolic link") {
        output = "sym";
        std::filesystem::create_symlink(input, utf8_path(folder + "/sym"), error);
    } else {
        output = "hard";
        std::filesystem::create_hard_link(utf8_path(folder + "/" + input), utf8_path(folder + "/hard"), error);
    }
    return !error;
}

TEST(OutputIsInput, EveryProgramRefusesEveryFormAndChangesNothing) {
    struct Case {
        const char* what;
        const char* program;
        std::vector<std::string> words; // "OUT" stands for the output's name
        const char* input;              // the input that OUT names
        const char* says;               // in the one line of standard error
    } cases[] = {
        {"vesko-oasm -o", VESKO_OASM_BIN, {"two.otext", "-o", "OUT"}, "two.otext", "an output never replaces an input"},
        {"vesko-diff --html", VESKO_DIFF_BIN, {"--html", "OUT", "two.O", "say.O"}, "two.O",
         "an output never replaces an input"},
        {"vesko-diff --html=", VESKO_DIFF_BIN, {"--html=OUT", "say.O", "two.O"}, "two.O",
         "an output never replaces an input"},
        {"vesko-lib extract -o", VESKO_LIB_BIN, {"extract", "lib.lib", "two", "-o", "OUT"}, "lib.lib",
         "an output never replaces an input"},
        {"vesko-lib create", VESKO_LIB_BIN, {"create", "OUT", "lib.lib"}, "lib.lib", "is the library itself"},
        {"vesko-lib replace", VESKO_LIB_BIN, {"replace", "OUT", "say.O", "lib.lib"}, "lib.lib",
         "is the library itself"},
    };
    for (const char* form : {"name", "spelt otherwise", "symbolic link", "hard link"}) {
        for (const Case& c : cases) {
            Scratch scratch;
            make_inputs(scratch.path);
            std::string output;
            if (!name_the_input(scratch.path, c.input, form, output)) continue; // no such link here
            std::set<std::string> before = names_in(scratch.path);
            std::string bytes = read_text(scratch.path + "/" + c.input);
            std::vector<std::string> words = c.words;
            for (std::string& word : words)
                if (size_t at = word.find("OUT"); at != std::string::npos) word.replace(at, 3, output);
            RunResult run = run_program(c.program, words, scratch.path);
            std::string where = std::string(c.what) + ", " + form;
            EXPECT_EQ(run.status, 2) << where;
            EXPECT_NE(run.err.find(c.says), std::string::npos) << where << ": " << run.err;
            EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << where << ": " << run.err;
            EXPECT_EQ(read_text(scratch.path + "/" + c.input), bytes) << where;
            EXPECT_EQ(names_in(scratch.path), before) << where;
        }
    }
}

// What cannot be written is named as the user named it, with the system's
// reason, and leaves nothing behind.
TEST(WriteFileWhole, AFailureNamesTheUsersFileAndLeavesNothing) {
    Scratch scratch;
    make_inputs(scratch.path);
    std::filesystem::create_directory(utf8_path(scratch.path + "/folder"));
    struct Case {
        const char* program;
        std::vector<std::string> words;
        const char* err;
    } cases[] = {
        {VESKO_LIB_BIN, {"create", "nodir/x.lib", "two.O"}, "vesko-lib: cannot create nodir/x.lib: No such file or directory\n"},
        {VESKO_LIB_BIN, {"extract", "lib.lib", "two", "-o", "nodir/two.O"},
         "vesko-lib: cannot create nodir/two.O: No such file or directory\n"},
        {VESKO_OASM_BIN, {"two.otext", "-o", "folder"}, "vesko-oasm: cannot create folder: Is a directory\n"},
        {VESKO_DIFF_BIN, {"--html", "nodir/page.html", "two.O", "say.O"},
         "vesko-diff: cannot create nodir/page.html: No such file or directory\n"},
    };
    std::set<std::string> before = names_in(scratch.path);
    for (const Case& c : cases) {
        RunResult run = run_program(c.program, c.words, scratch.path);
        std::vector<std::string> wanted = split_lines(c.err), produced = split_lines(run.err);
        accept_platform_reasons(wanted, produced);
        EXPECT_EQ(produced, wanted);
        EXPECT_EQ(run.status, 2) << run.err;
        EXPECT_EQ(names_in(scratch.path), before) << c.err;
        EXPECT_TRUE(names_in(scratch.path + "/folder").empty());
    }
}

#ifndef _WIN32
mode_t mode_of(const std::string& path) {
    struct stat info;
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode;
}

// Replacing keeps the mode, and the owner where the process may set it; a
// symbolic link keeps being one, and its target gets the bytes.
TEST(WriteFileWhole, KeepsModeOwnerAndLinks) {
    Scratch scratch;
    make_inputs(scratch.path);
    std::string lib = scratch.path + "/lib.lib";
    ASSERT_EQ(::chmod(lib.c_str(), 0600), 0);
    bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chown(lib.c_str(), 65534, 65534), 0);
    }
    std::filesystem::create_symlink("lib.lib", utf8_path(scratch.path + "/link.lib"));
    RunResult run = run_program(VESKO_LIB_BIN, {"add", "link.lib", "say.O"}, scratch.path);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(S_ISLNK(mode_of(scratch.path + "/link.lib")));
    EXPECT_EQ(mode_of(lib) & 07777, 0600u);
    struct stat info;
    ASSERT_EQ(::stat(lib.c_str(), &info), 0);
    if (root) {
        EXPECT_EQ(info.st_uid, 65534u);
    }
    RunResult list = run_program(VESKO_LIB_BIN, {"list", "lib.lib"}, scratch.path);
    EXPECT_EQ(list.out, "two\nsay\n");
    // A new file gets the mode the umask leaves.
    mode_t mask = ::umask(022);
    EXPECT_EQ(run_program(VESKO_OASM_BIN, {"two.otext", "-o", "new.O"}, scratch.path).status, 0);
    ::umask(mask);
    EXPECT_EQ(mode_of(scratch.path + "/new.O") & 07777, 0644u);
    EXPECT_EQ(names_in(scratch.path),
              (std::set<std::string>{"lib.lib", "link.lib", "new.O", "say.O", "say.otext", "two.O", "two.otext"}));
}

// A file the user may not open for writing is refused with the system's
// reason, though the folder would let a new file be renamed over it. Root
// opens any file, so the run is made as the user nobody.
TEST(WriteFileWhole, RefusesAFileTheUserMayNotWrite) {
    Scratch scratch;
    make_inputs(scratch.path);
    std::string out = scratch.path + "/two.O";
    std::string bytes = read_text(out);
    ASSERT_EQ(::chmod(out.c_str(), 0444), 0);
    std::string program = VESKO_OASM_BIN;
    std::vector<std::string> words = {"two.otext", "-o", "two.O"};
    if (::geteuid() == 0) {
        if (::access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "setpriv is missing to run as another user";
        ASSERT_EQ(::chmod(scratch.path.c_str(), 0777), 0);
        std::vector<std::string> command;
        ASSERT_TRUE(command_line(program, words, command));
        words = {"--reuid=65534", "--regid=65534", "--clear-groups"};
        words.insert(words.end(), command.begin(), command.end());
        program = "/usr/bin/setpriv";
    }
    RunResult run = run_program(program, words, scratch.path);
    EXPECT_EQ(run.err, "vesko-oasm: cannot create two.O: Permission denied\n");
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(read_text(out), bytes);
    EXPECT_EQ(names_in(scratch.path), (std::set<std::string>{"lib.lib", "say.O", "say.otext", "two.O", "two.otext"}));
}

// An interrupt deletes the temporary file, then ends the process as the
// signal would have.
TEST(WriteFileWhole, AnInterruptDeletesTheTemporaryFile) {
    Scratch scratch;
    std::string temporary = scratch.path + "/x.O.tmp";
    for (int number : {SIGINT, SIGTERM}) {
        write_file(temporary, std::string("partial"));
        EXPECT_EXIT(
            {
                guard_temporary(temporary);
                std::raise(number);
            },
            testing::KilledBySignal(number), "");
        EXPECT_FALSE(path_exists(temporary));
    }
}
#endif

} // namespace
