// The end-to-end cases: every *.case file under the cases folder is one
// test. Each runs the built converter in a fresh directory, as a user would
// from a shell, on an input assembled by vesko-oasm, and compares the
// console text, the exit status, the files left behind and the vesko-list
// listing of the output with what the case expects.
//
// The console text is compared with the platform's line ends as line feeds
// (CR LF on Windows), so one set of cases holds for every platform.
//
// VESKO_UPDATE_CASES=1 rewrites the expectations of failing cases with what
// was produced, for writing new cases; check the result before committing.
#include "tests/support/case_file.h"
#include "tests/support/support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <set>

namespace {

const char DEFAULT_INPUT[] = "test.O";

// On Windows a ':' in a name is a drive prefix (or names a stream), not a
// character of the name: the cases whose files or words hold one, such as
// "B:CTEMP6" made in the working directory, can only run on POSIX.
#ifdef _WIN32
constexpr bool COLON_IN_NAMES = false;
#else
constexpr bool COLON_IN_NAMES = true;
#endif

struct CasePath {
    std::string path;     // the case file
    std::string relative; // its path below the cases folder, for the test name
};

// Names the case in gtest's messages instead of dumping its bytes.
void PrintTo(const CasePath& where, std::ostream* out) { *out << where.relative; }

std::vector<CasePath> find_cases() {
    std::vector<CasePath> cases;
    std::error_code error;
    std::filesystem::path root = VESKO_CASES_DIR;
    for (auto it = std::filesystem::recursive_directory_iterator(root, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        if (it->is_regular_file() && it->path().extension() == ".case")
            cases.push_back({it->path().string(),
                             std::filesystem::relative(it->path(), root).string()});
    }
    std::sort(cases.begin(), cases.end(),
              [](const CasePath& a, const CasePath& b) { return a.relative < b.relative; });
    return cases;
}

// command_line/no_words.case -> command_line_no_words
std::string case_test_name(const testing::TestParamInfo<CasePath>& info) {
    std::string name = info.param.relative.substr(0, info.param.relative.size() - 5);
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

// ---- one run of a case ----------------------------------------------------

struct CaseRun {
    CaseFile file;           // the case, rewritten in update mode
    std::string root;        // scratch directory of this run
    std::string work;        // the converter's working directory, inside root
    std::string input_name;  // what {in} stands for
    bool failed;             // a check did not hold
};

std::string expand(const CaseRun& run, const std::string& text) {
    return replaced(replaced(text, "{in}", run.input_name), "{dir}", run.work);
}

std::vector<std::string> words_of(const std::string& text) {
    std::vector<std::string> words;
    size_t at = 0;
    while ((at = text.find_first_not_of(" \t", at)) != std::string::npos) {
        size_t end = text.find_first_of(" \t", at);
        words.push_back(text.substr(at, end == std::string::npos ? end : end - at));
        at = end;
    }
    return words;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

void fail(CaseRun& run, const std::string& message) {
    run.failed = true;
    ADD_FAILURE() << message;
}

// Assembles a section's O text into a file of the working directory.
void assemble_into(CaseRun& run, const CaseSection& section, const std::string& name) {
    std::string source = run.root + "/text.o-text";
    write_file(source, joined(section.lines));
    RunResult result = run_program(VESKO_OASM_BIN, {source, "-o", run.work + "/" + name}, run.root);
    if (!result.started) run.failed = true;
    else if (result.status != 0)
        fail(run, "the '" + section.name + "' section (case line " +
                      std::to_string(section.first_line) + " is its line 1) does not assemble:\n" +
                      result.err);
}

void create_file(CaseRun& run, const CaseSection& section) {
    std::string name = expand(run, section.argument);
    std::string path = run.work + "/" + name;
    if (section.name == "file") {
        assemble_into(run, section, name);
    } else if (section.name == "hexfile") {
        ByteString bytes;
        if (!parse_hex(joined(section.lines), bytes)) fail(run, "bad hex in hexfile " + name);
        write_file(path, bytes);
    } else if (section.name == "textfile") {
        write_file(path, joined(section.lines));
    } else {
        std::filesystem::create_directories(utf8_path(path));
    }
}

// Everything the case asks for before the converter runs.
void set_up(CaseRun& run) {
    const CaseSection* input = find_section(run.file, "input");
    run.input_name = input && !input->argument.empty() ? input->argument : DEFAULT_INPUT;
    if (input) assemble_into(run, *input, run.input_name);
    for (const CaseSection& section : run.file.sections) {
        static const std::set<std::string> FILES = {"file", "hexfile", "textfile", "mkdir"};
        if (FILES.count(section.name) == 0) continue;
        if (section.argument.empty()) fail(run, "'" + section.name + "' needs a name");
        else create_file(run, section);
    }
}

CaseSection* expectation(CaseRun& run, const std::string& name, const std::string& argument) {
    for (CaseSection& section : run.file.sections)
        if (section.name == name && section.argument == argument) return &section;
    return nullptr;
}

void check_status(CaseRun& run, const RunResult& result) {
    CaseSection* status = nullptr;
    for (CaseSection& section : run.file.sections)
        if (section.name == "status" && status == nullptr) status = &section;
    if (result.signal != 0) fail(run, "vesko was ended by signal " + std::to_string(result.signal));
    if (status == nullptr) {
        fail(run, "the case has no 'status' section; vesko exited with " +
                      std::to_string(result.status));
        return;
    }
    if (status->argument == std::to_string(result.status)) return;
    fail(run, "exit status: expected " + status->argument + ", got " +
                  std::to_string(result.status));
    status->argument = std::to_string(result.status);
}

// Without a stderr section nothing may appear there.
void check_error_output(CaseRun& run, const RunResult& result) {
    CaseSection* expected = expectation(run, "stderr", "");
    std::vector<std::string> actual = output_lines(result.err, run.work);
    std::vector<std::string> wanted = expected ? normalize_output_lines(expected->lines, run.work)
                                               : std::vector<std::string>{};
    accept_platform_reasons(wanted, actual);
    std::string diff = line_diff(wanted, actual);
    if (diff.empty()) return;
    fail(run, "standard error differs:\n" + diff);
    if (expected != nullptr) {
        expected->lines = actual;
        return;
    }
    auto console = std::find_if(run.file.sections.begin(), run.file.sections.end(),
                                [](const CaseSection& section) { return section.name == "console"; });
    if (console != run.file.sections.end()) ++console;
    run.file.sections.insert(console, {"stderr", {}, actual, 0});
}

void check_console(CaseRun& run, const RunResult& result) {
    if (!result.platform_line_ends)
        fail(run, "vesko ended a console line with a bare line feed, not the platform's line end");
    check_error_output(run, result);
    CaseSection* console = expectation(run, "console", "");
    std::vector<std::string> actual = output_lines(result.out, run.work);
    if (console == nullptr) {
        fail(run, "the case has no 'console' section; vesko printed:\n" + joined(actual));
        return;
    }
    std::string diff = line_diff(normalize_output_lines(console->lines, run.work), actual);
    if (diff.empty()) return;
    fail(run, "console text differs:\n" + diff);
    console->lines = actual;
}

// Hex rows that read back as a bytes section: 16 bytes and their offset.
std::vector<std::string> bytes_section(const ByteString& bytes) {
    std::vector<std::string> lines;
    for (const std::string& row : hex_rows(bytes))
        lines.push_back(row.substr(6) + std::string(48 - row.substr(6).size() + 1, ' ') + "; " +
                        row.substr(0, 4));
    return lines;
}

void check_listing(CaseRun& run, CaseSection& section) {
    std::string path = run.work + "/" + expand(run, section.argument);
    if (!path_exists(path)) {
        fail(run, "listing of " + section.argument + ": the file was not produced");
        return;
    }
    RunResult listed = run_program(VESKO_LIST_BIN, {path}, run.work);
    if (listed.status == 2 || listed.signal != 0)
        fail(run, "vesko-list could not list " + section.argument + ":\n" + listed.err);
    std::vector<std::string> actual = split_lines(listed.out);
    std::string diff = line_diff(section.lines, actual);
    if (diff.empty()) return;
    fail(run, "listing of " + section.argument + " differs:\n" + diff);
    section.lines = actual;
}

void check_bytes(CaseRun& run, CaseSection& section) {
    std::string path = run.work + "/" + expand(run, section.argument);
    std::string content;
    ByteString expected;
    if (!parse_hex(joined(section.lines), expected)) {
        fail(run, "bad hex in the bytes section of " + section.argument);
        return;
    }
    if (!read_file(path, content)) {
        fail(run, "bytes of " + section.argument + ": the file was not produced");
        return;
    }
    ByteString actual(content.begin(), content.end());
    if (actual == expected) return;
    fail(run, "bytes of " + section.argument + " differ:\n" +
                  line_diff(hex_rows(expected), hex_rows(actual)));
    section.lines = bytes_section(actual);
}

void check_presence(CaseRun& run, const CaseSection& section) {
    std::vector<std::string> names = words_of(section.argument);
    for (const std::string& line : section.lines)
        for (const std::string& word : words_of(line)) names.push_back(word);
    bool wanted = section.name == "exists";
    for (const std::string& name : names)
        if (path_exists(run.work + "/" + expand(run, name)) != wanted)
            fail(run, name + (wanted ? " should exist and does not" : " should not exist and does"));
}

// The working directory holds exactly the names listed, nothing else.
void check_only(CaseRun& run, const CaseSection& section) {
    std::set<std::string> wanted;
    for (const std::string& word : words_of(section.argument)) wanted.insert(expand(run, word));
    for (const std::string& line : section.lines)
        for (const std::string& word : words_of(line)) wanted.insert(expand(run, word));
    std::set<std::string> present;
    for (const auto& entry : std::filesystem::directory_iterator(utf8_path(run.work)))
        present.insert(utf8_name(entry.path().filename()));
    if (present == wanted) return;
    std::string listed;
    for (const std::string& name : present) listed += " " + name;
    fail(run, "the working directory holds:" + (listed.empty() ? std::string(" nothing") : listed));
}

void check_outcome(CaseRun& run, const RunResult& result) {
    if (!result.started) return; // the test has failed with the system's reason
    check_status(run, result);
    check_console(run, result);
    for (CaseSection& section : run.file.sections) {
        if (section.name == "listing") check_listing(run, section);
        else if (section.name == "bytes") check_bytes(run, section);
        else if (section.name == "exists" || section.name == "absent") check_presence(run, section);
        else if (section.name == "only") check_only(run, section);
    }
}

bool known_sections(CaseRun& run) {
    static const std::set<std::string> KNOWN = {
        "description", "input", "file",  "hexfile", "textfile", "mkdir",  "args",
        "status",      "console", "stderr", "listing", "bytes", "exists", "absent", "only"};
    for (const CaseSection& section : run.file.sections)
        if (KNOWN.count(section.name) == 0) fail(run, "unknown section '" + section.name + "'");
    return !run.failed;
}

bool names_hold_colon(const CaseFile& file) {
    static const std::set<std::string> NAMED = {"file",    "hexfile", "textfile", "mkdir",
                                                "args",    "listing", "bytes",    "exists",
                                                "absent",  "only"};
    for (const CaseSection& section : file.sections) {
        if (NAMED.count(section.name) == 0) continue;
        if (section.argument.find(':') != std::string::npos) return true;
        bool listed_names = section.name == "exists" || section.name == "absent" || section.name == "only";
        for (const std::string& line : section.lines)
            if (listed_names && line.find(':') != std::string::npos) return true;
    }
    return false;
}

std::vector<std::string> command_words(const CaseRun& run) {
    const CaseSection* args = find_section(run.file, "args");
    std::vector<std::string> words = words_of(args ? args->argument : "{in}");
    for (std::string& word : words) word = expand(run, word);
    return words;
}

bool update_wanted() {
    const char* value = std::getenv("VESKO_UPDATE_CASES");
    return value != nullptr && std::string(value) == "1";
}

void run_case(const CasePath& where) {
    CaseRun run = {{}, {}, {}, {}, false};
    std::string text, error;
    ASSERT_TRUE(read_file(where.path, text)) << "cannot read " << where.path;
    ASSERT_TRUE(parse_case_file(text, run.file, error)) << where.path << ": " << error;
    if (!known_sections(run)) return;
    if (!COLON_IN_NAMES && names_hold_colon(run.file))
        GTEST_SKIP() << "a ':' in a name is a drive prefix on this platform";
    ASSERT_TRUE(path_exists(VESKO_BIN)) << "build the converter first: " << VESKO_BIN;
    run.root = make_scratch_directory();
    ASSERT_FALSE(run.root.empty()) << "cannot make a scratch directory";
    run.work = run.root + "/work";
    std::filesystem::create_directory(run.work);
    set_up(run);
    if (!run.failed) check_outcome(run, run_program(VESKO_BIN, command_words(run), run.work));
    if (run.failed && update_wanted()) {
        write_file(where.path, format_case_file(run.file));
        std::cout << "rewrote the expectations of " << where.path << "\n";
    }
    remove_tree(run.root);
}

struct E2E : testing::TestWithParam<CasePath> {};

TEST_P(E2E, Case) { run_case(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Cases, E2E, testing::ValuesIn(find_cases()), case_test_name);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(E2E);

} // namespace
