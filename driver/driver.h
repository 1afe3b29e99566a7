// The driver: command line, file names, the order of the run, its end, and
// every text the tool prints.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

// ---- message texts --------------------------------------------------------
// A fatal report prints the message and its argument back to back; a counted
// report puts one blank between them. Trailing blanks are part of the texts.
inline constexpr char MSG_MISSING_FILENAME[] = "missing filename";
inline constexpr char MSG_ILLEGAL_ARGUMENT[] = "illegal argument";
inline constexpr char MSG_TOO_MANY_ARGUMENTS[] = "too many arguments";
inline constexpr char MSG_CANNOT_CREATE[] = "cannot create";
inline constexpr char MSG_CANNOT_OPEN[] = "cannot open ";
inline constexpr char MSG_CANNOT_SEEK[] = "cannot seek ";
inline constexpr char MSG_CANNOT_READ[] = "cannot read ";
inline constexpr char MSG_BAD_OBJECT_FILE[] = "bad object file ";
inline constexpr char MSG_TOO_MANY_LABELS[] = "too many labels in ";
inline constexpr char MSG_OVER_64K_OF_DATA[] = "over 64K of data";
inline constexpr char MSG_MULTIPLY_DEFINED[] = "multiply defined";
inline constexpr char MSG_DIFFERENT_SEGMENTS[] = "different segments for";
inline constexpr char MSG_TOO_MANY_PUBLICS[] = "too many total PUBLICs in ";
inline constexpr char MSG_OVER_64K_DATA[] = "over 64K data";
inline constexpr char MSG_CANNOT_WRITE[] = "cannot write";
inline constexpr char MSG_CANNOT_CLOSE_INPUT[] = "cannot close ";
inline constexpr char MSG_CANNOT_CLOSE_OUTPUT[] = "cannot close ";
inline constexpr char MSG_CANNOT_DELETE[] = "cannot delete";

inline constexpr char TEXT_ABANDONED[] = "     VESKO abandoned";
inline constexpr char TEXT_END_OF_RUN[] = "end of VESKO    ";
inline constexpr char TEXT_ERRORS[] = " errors";
inline constexpr char TEXT_BANNER[] = "VESKO object converter " VESKO_VERSION ": O files to OMF modules";
inline constexpr char NO_ARGUMENT[] = "";
// Member mode's tables grow with the file (omf/members.h); the heap may say no.
inline constexpr char TEXT_NOT_ENOUGH_MEMORY[] = "not enough memory";

// The temporary object file the compiler's driver hands over.
inline constexpr char TEMP_INPUT_NAME[] = "CTEMP6";

// ---- main_run.cpp: command line and run sequence --------------------------
// Names are held whole. This platform passes no single argument longer than
// 128 KiB, so a name with ".OBJ" behind it always fits.
constexpr size_t NAME_ROOM = 128 * 1024 + 8;

struct DriverState {
    char input_name[NAME_ROOM];  // as typed, ".O" appended when it holds no '.'
    char output_name[NAME_ROOM]; // stem of the naming text, then ".OBJ"
    int input_handle;            // opened at the start of pass one
    int output_handle;           // created before anything is read
    uint8_t temp_input;          // 1 for the compiler's temporary input
    uint8_t output_unfinished;   // 1 from the output's creation until MODEND is written, and
                                 // again when closing it fails: a fatal stop leaves it incomplete
    const char* naming_text;     // the word the output is named after, for the warning at the end
    uint8_t output_option;       // 1 when -O named the output, for the same warning
};

extern DriverState driver;

// The whole run in its fixed order; the exit status it ends with.
int run_converter(int argc, char** argv);
void handle_arguments(int argc, char** argv);
void create_output(const char* naming_text);
void finish_run();
// The input cannot be opened at the start of pass one: the fatal report,
// explained by the system's reason and, for a name the ".O" rule left
// alone, by that rule.
[[noreturn]] void cannot_open_input();
// Back to the state of a new process, for drivers that run many conversions.
void reset_run();

// ---- member_run.cpp: one OMF module per O module --------------------------
// Converts the O file `input` into one OMF module for each of its O modules,
// written one after the other into `output`, each named as member_name
// says (omf/members.h) after the input's base name. No banner and no end
// line; reports go where report_route sends them. The status: 0, or 2 when
// errors were counted (pass one's, before anything but the file is made).
int run_member_conversion(const char* input, const char* output);

// ---- diagnostics.cpp: reports and console writers -------------------------
extern uint16_t error_count; // counted errors so far

// Where the reports go. vesko prints them on standard output and explains
// them on standard error; a program that converts for its own ends has
// each report as a line of standard error, under its own name.
struct ReportRoute {
    const char* program;  // heads every line on standard error: "vesko: "
    bool reports_on_error; // the reports themselves go to standard error too
};
extern ReportRoute report_route;

// The line that tells where and why, for the report about to be made. The
// report writes it to standard error after its own line, then forgets it.
struct Explanation {
    char text[NAME_ROOM + 1024]; // without the program's name and the line end
    size_t length;               // 0: nothing to explain
};
extern Explanation explanation;

void print_char(char c);
void print_text(const char* text);
void print_newline();
void print_decimal(uint16_t count);

[[noreturn]] void fatal(const char* message, const char* argument);
void report_error(const char* message, const char* argument);
// A failed file operation: the fatal report with the file's name, explained
// by the system's reason.
[[noreturn]] void fatal_file(const char* message, const char* name);

// Starts the explanation of the next report; explain_more adds to it.
[[gnu::format(printf, 1, 2)]] void explain(const char* format, ...);
[[gnu::format(printf, 1, 2)]] void explain_more(const char* format, ...);
[[gnu::format(printf, 1, 0)]] void explain_more_list(const char* format, va_list values);
// Writes the pending explanation, if there is one, as a line of its own.
void print_explanation();
// One line on standard error, headed by the program's name. Every line
// there goes through here, and only here is its line end written.
void print_error_line(const char* text);
