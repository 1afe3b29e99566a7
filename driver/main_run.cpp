// The command line, the naming of input and output, the fixed order of the
// run and its end.
#include <cstring>

#include "common/run_state.h"
#include "driver/driver.h"
#include "input/o_format.h"
#include "input/symbols.h"
#include "omf/members.h"
#include "omf/omf_record.h"
#include "omf/streams.h"
#include "platform/platform.h"

DriverState driver;

namespace {

// The words that ask about the tool instead of naming an input; on Windows
// "/?" asks for the help as well.
constexpr char WORD_HELP[] = "--help";
constexpr char WORD_HELP_SHORT[] = "-h";
constexpr char WORD_VERSION[] = "--version";
constexpr char WORD_HELP_WINDOWS[] = "/?";
// Where the manual is: the man page, or on Windows its HTML form.
// The word the usage hint names is the one a user of the platform types.
#ifdef _WIN32
constexpr bool HELP_WINDOWS_WORD = true;
constexpr char TEXT_MANUAL[] = "Manual page: vesko.html, beside vesko.exe\n";
constexpr const char* WORD_HELP_HINT = WORD_HELP_WINDOWS;
#else
constexpr bool HELP_WINDOWS_WORD = false;
constexpr char TEXT_MANUAL[] = "Manual page: man vesko (before installing: man -l man/vesko.1)\n";
constexpr const char* WORD_HELP_HINT = WORD_HELP;
#endif

constexpr char TEXT_USAGE[] =
    "\n"
    "usage: vesko INPUT [-Ooutput]\n"
    "\n"
    "Converts the O file INPUT (\".O\" is added when its name holds no '.') into\n"
    "one OMF object module. The module is named after the option's name, or\n"
    "after INPUT without one: everything before the first '.', then \".OBJ\".\n"
    "The option is one optional '-', the letter O in either case and the name,\n"
    "in one word. An output that would be the input itself is refused.\n"
    "\n"
    "Exit status: 0 when the module was written without errors, 2 otherwise.\n"
    "Standard output carries the messages; standard error explains each one.\n"
    "\n";

// --help or --version as the only word: what the tool is, and nothing else.
bool asks_about_tool(int argc, char** argv) {
    if (argc != 2) return false;
    bool help = std::strcmp(argv[1], WORD_HELP) == 0 || std::strcmp(argv[1], WORD_HELP_SHORT) == 0 ||
                (HELP_WINDOWS_WORD && std::strcmp(argv[1], WORD_HELP_WINDOWS) == 0);
    if (!help && std::strcmp(argv[1], WORD_VERSION) != 0) return false;
    print_text(TEXT_BANNER);
    print_newline();
    if (help) {
        print_text(TEXT_USAGE);
        print_text(TEXT_MANUAL);
    }
    return true;
}

} // namespace

int run_converter(int argc, char** argv) {
    if (asks_about_tool(argc, argv)) return 0;
    handle_arguments(argc, argv);
    run_pass(1);
    write_definitions();
    run_pass(2);
    finish_run();
    return error_count != 0 ? 2 : 0;
}

namespace {

// Copies a text into a name buffer, never past it.
size_t copy_name(char* into, size_t at, const char* text) {
    while (*text != '\0' && at + 1 < NAME_ROOM) into[at++] = *text++;
    into[at] = '\0';
    return at;
}

bool is_temp_input(const char* word) {
    if (word[0] != '\0' && word[1] == ':') word += 2; // a drive prefix
    return std::strcmp(word, TEMP_INPUT_NAME) == 0;
}

// The second word names the output: one optional '-', then O in either case.
void take_output_option(const char* word) {
    const char* letter = word[0] == '-' ? word + 1 : word;
    if (*letter == 'O' || *letter == 'o') {
        driver.output_option = 1;
        create_output(letter + 1);
        return;
    }
    explain("\"%s\" is not an output option: the second word is -O and the output's name, as in -Oout "
            "(vesko %s tells its usage)",
            word, WORD_HELP_HINT);
    fatal(MSG_ILLEGAL_ARGUMENT, word);
}

// A first word that looks like an option and is none of vesko's: taken as
// an input's name, it would create an output of that name.
void refuse_option_word(const char* word) {
    bool long_option = word[0] == '-' && word[1] == '-';
    bool help_word = std::strcmp(word, WORD_HELP) == 0 || std::strcmp(word, WORD_HELP_SHORT) == 0 ||
                     std::strcmp(word, WORD_VERSION) == 0;
    if (!long_option && !help_word) return;
    if (help_word)
        explain("%s takes no other word; vesko %s alone shows the %s", word, word,
                std::strcmp(word, WORD_VERSION) == 0 ? "version" : "help");
    else
        explain("\"%s\" is no option of vesko's (vesko %s tells its usage); an input of that name is given as ./%s",
                word, WORD_HELP_HINT, word);
    fatal(MSG_ILLEGAL_ARGUMENT, word);
}

void fix_input_name(const char* word) {
    size_t length = copy_name(driver.input_name, 0, word);
    if (driver.temp_input == 0 && std::strchr(driver.input_name, '.') == nullptr)
        copy_name(driver.input_name, length, ".O");
}

} // namespace

void handle_arguments(int argc, char** argv) {
    setup_arena();
    if (argc > 1 && is_temp_input(argv[1])) driver.temp_input = 1;
    if (driver.temp_input == 0) {
        print_text(TEXT_BANNER);
        print_newline();
    }
    if (argc <= 1) {
        explain("no input is named; usage: vesko INPUT [-Ooutput], or vesko %s", WORD_HELP_HINT);
        fatal(MSG_MISSING_FILENAME, NO_ARGUMENT);
    }
    if (argc > 3) {
        explain("%d words given; vesko takes the input's name and at most one -O option", argc - 1);
        fatal(MSG_TOO_MANY_ARGUMENTS, NO_ARGUMENT);
    }
    refuse_option_word(argv[1]);
    // Known before the output is created, so that the output is never the input.
    fix_input_name(argv[1]);
    if (argc == 2) create_output(argv[1]);
    else take_output_option(argv[2]);
}

// The output keeps the drive and directories of the naming text and takes
// ".OBJ" in place of whatever followed its first '.'.
void create_output(const char* naming_text) {
    size_t length = 0;
    size_t module_start = 0;
    for (const char* at = naming_text; *at != '\0' && *at != '.'; ++at) {
        if (length + 1 < NAME_ROOM) driver.output_name[length++] = *at;
        if (*at == '\\' || *at == '/' || *at == ':')
            module_start = static_cast<size_t>(at - naming_text) + 1;
    }
    copy_name(driver.output_name, length, ".OBJ");
    // Creating the output truncates it: were it the input, the input would
    // be lost; a missing input would be read back as the empty new output.
    if (file_same(driver.output_name, driver.input_name) != 0) {
        explain("%s: is the input file; it would be overwritten", driver.output_name);
        fatal(MSG_CANNOT_CREATE, driver.output_name);
    }
    if (file_names_same(driver.output_name, driver.input_name) != 0) {
        explain("%s: the output would be the input (%s); nothing is created",
                driver.output_name, driver.input_name);
        fatal(MSG_CANNOT_CREATE, driver.output_name);
    }
    driver.output_handle = file_create(driver.output_name);
    if (driver.output_handle < 0) fatal_file(MSG_CANNOT_CREATE, driver.output_name);
    driver.output_unfinished = 1;
    driver.naming_text = naming_text;
    write_module_header(naming_text, module_start);
}

namespace {

// A '.' in a directory part of the naming text ends the output's stem
// there, and an -O without a name names the output ".OBJ": seldom what was
// meant. The hint fits the way the output was named.
void warn_of_output_name() {
    const char* text = driver.naming_text;
    if (text == nullptr) return;
    if (driver.output_option != 0 && text[0] == '\0') {
        explain("warning: the output is named %s, as -O names nothing; name it as in -Ofoo", driver.output_name);
        print_explanation();
        return;
    }
    const char* dot = std::strchr(text, '.');
    if (dot == nullptr || std::strpbrk(dot, "\\/:") == nullptr) return;
    if (driver.output_option != 0)
        explain("warning: the output is named %s, cut at the '.' in \"%s\"; the name ends at its first '.', so "
                "give -O a path whose folders hold none",
                driver.output_name, text);
    else
        explain("warning: the output is named %s, cut at the '.' in \"%s\"; name it with -O", driver.output_name,
                text);
    print_explanation();
}

} // namespace

// ".O" is added only to a name without a '.'; one in a directory part,
// as in ../src/foo, keeps the name as typed, which is seldom what was meant.
void cannot_open_input() {
    const char* name = driver.input_name;
    explain("%s: %s", name, file_failure_reason());
    const char* base = name;
    for (const char* at = name; *at != '\0'; ++at)
        if (*at == '\\' || *at == '/' || *at == ':') base = at + 1;
    if (driver.temp_input == 0 && std::strchr(base, '.') == nullptr)
        explain_more("; \".O\" is added only to a name without a '.', and this one holds one: "
                     "name the file whole, as in %s.O", name);
    fatal(MSG_CANNOT_OPEN, name);
}

void finish_run() {
    flush_streams(0);
    flush_cell_stream(0);
    write_module_end();
    // The module is whole: what the file layer still holds reaches the file
    // at the process end as well, should closing the input fail.
    driver.output_unfinished = 0;
    if (file_close(driver.input_handle) < 0) fatal_file(MSG_CANNOT_CLOSE_INPUT, driver.input_name);
    if (file_close(driver.output_handle) < 0) {
        driver.output_unfinished = 1;
        fatal_file(MSG_CANNOT_CLOSE_OUTPUT, driver.output_name);
    }
    warn_of_output_name();
    if (driver.temp_input != 0) {
        if (file_delete(driver.input_name) < 0) fatal_file(MSG_CANNOT_DELETE, driver.input_name);
    } else {
        print_text(TEXT_END_OF_RUN);
    }
    if (error_count != 0) {
        print_decimal(error_count);
        print_text(TEXT_ERRORS);
    }
}

void reset_run() {
    driver.input_name[0] = '\0';
    driver.output_name[0] = '\0';
    driver.input_handle = 0;
    driver.output_handle = 0;
    driver.temp_input = 0;
    driver.output_unfinished = 0;
    driver.naming_text = nullptr;
    driver.output_option = 0;
    error_count = 0;
    explanation.length = 0;
    explanation.text[0] = '\0';
    run = RunState{};
    window = InputWindow{};
    symbols = SymbolTable{};
    labels = LabelMaps{};
    std::memset(module_name, 0, sizeof module_name);
    data_stream = prog_stream = eseg_stream = cell_stream = DataStream{};
    fix_location = FixLocation{};
    forget_members();
    report_route = ReportRoute{"vesko: ", false};
}
