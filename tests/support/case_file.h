// The end-to-end case file: sections headed by "== NAME ARGUMENT" lines.
// tests/cases/README.md describes the sections; this reads and writes them.
#pragma once

#include <string>
#include <vector>

struct CaseSection {
    std::string name;               // the header's first word: "input", "console", ...
    std::string argument;           // the rest of the header line, trimmed
    std::vector<std::string> lines; // the lines up to the next header, trailing blank ones dropped
    int first_line;                 // line number in the case file of the section's first line
};

struct CaseFile {
    std::vector<std::string> preamble; // lines before the first header (comments)
    std::vector<CaseSection> sections; // in file order
};

// Splits a case file into its sections; false with `error` on a malformed file.
bool parse_case_file(const std::string& text, CaseFile& file, std::string& error);

// The case file as text again, one blank line between sections.
std::string format_case_file(const CaseFile& file);

// The first section of that name, or nullptr.
const CaseSection* find_section(const CaseFile& file, const std::string& name);

// ---- the console notation ------------------------------------------------
// Console output as the lines of a console section: every line stands for
// one line of output with its line end; "{noeol}" ends a last line that has
// none; "{empty}" is an empty line (needed only last, where a blank line
// would be dropped); "{xHH}" is any byte outside printable ASCII, a '{' and
// a leading '='; a line "{banner}" is the converter's banner line.
std::vector<std::string> console_lines(const std::string& output);

// Expected console lines in the form console_lines gives, for comparison.
std::vector<std::string> normalize_console(const std::vector<std::string>& lines);

// `text` with every `from` in it replaced by `to`, left to right.
std::string replaced(std::string text, const std::string& from, const std::string& to);

// Output of either stream in the console notation, with the working
// directory's path `dir` written as "{dir}" wherever it appears.
std::vector<std::string> output_lines(const std::string& output, const std::string& dir);

// Expected console or stderr lines, "{dir}" standing for `dir` and
// "{help}" for HELP_WORD, in the form
// output_lines gives, for comparison.
std::vector<std::string> normalize_output_lines(const std::vector<std::string>& lines, const std::string& dir);

// The first words of the converter's banner line, whatever the version.
extern const char BANNER_PREFIX[];
// The line of the help that names the manual, which differs by platform.
extern const char MANUAL_LINE[];
// The word that asks the converter for its help on this platform.
extern const char HELP_WORD[];
