#include "tests/support/case_file.h"

#include <cstdio>

const char BANNER_PREFIX[] = "VESKO object converter ";
#ifdef _WIN32
const char MANUAL_LINE[] = "Manual page: vesko.html, beside vesko.exe";
const char HELP_WORD[] = "/?";
#else
const char MANUAL_LINE[] = "Manual page: man vesko (before installing: man -l man/vesko.1)";
const char HELP_WORD[] = "--help";
#endif

namespace {

const char HEADER[] = "== ";

std::string trim(const std::string& text) {
    size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

bool is_blank(const std::string& line) { return trim(line).empty(); }

bool is_header(const std::string& line) { return line.compare(0, 3, HEADER) == 0; }

CaseSection parse_header(const std::string& line) {
    std::string rest = trim(line.substr(3));
    size_t space = rest.find_first_of(" \t");
    if (space == std::string::npos) return {rest, {}, {}, 0};
    return {rest.substr(0, space), trim(rest.substr(space)), {}, 0};
}

void drop_trailing_blanks(std::vector<std::string>& lines) {
    while (!lines.empty() && is_blank(lines.back())) lines.pop_back();
}

std::string escape_line(const std::string& line) {
    std::string text;
    for (size_t i = 0; i < line.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(line[i]);
        if (c < 0x20 || c > 0x7E || c == '{' || (i == 0 && c == '=')) {
            char code[8];
            std::snprintf(code, sizeof code, "{x%02X}", c);
            text += code;
        } else {
            text += static_cast<char>(c);
        }
    }
    return text;
}

// Undoes escape_line: every "{xHH}" becomes its byte.
std::string unescape_line(const std::string& line) {
    std::string text;
    for (size_t i = 0; i < line.size(); ++i) {
        unsigned value;
        if (line.compare(i, 2, "{x") == 0 && i + 5 <= line.size() && line[i + 4] == '}' &&
            std::sscanf(line.substr(i + 2, 2).c_str(), "%2x", &value) == 1) {
            text += static_cast<char>(value);
            i += 4;
        } else {
            text += line[i];
        }
    }
    return text;
}

} // namespace

bool parse_case_file(const std::string& text, CaseFile& file, std::string& error) {
    file = {};
    size_t at = 0;
    int number = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        at = end + 1;
        ++number;
        if (is_header(line)) {
            file.sections.push_back(parse_header(line));
            file.sections.back().first_line = number + 1;
            if (file.sections.back().name.empty()) {
                error = "line " + std::to_string(number) + ": a header without a section name";
                return false;
            }
        } else if (file.sections.empty()) {
            file.preamble.push_back(line);
        } else {
            file.sections.back().lines.push_back(line);
        }
    }
    for (CaseSection& section : file.sections) drop_trailing_blanks(section.lines);
    drop_trailing_blanks(file.preamble);
    return true;
}

std::string format_case_file(const CaseFile& file) {
    std::string text;
    for (const std::string& line : file.preamble) text += line + "\n";
    if (!file.preamble.empty()) text += "\n";
    for (size_t i = 0; i < file.sections.size(); ++i) {
        const CaseSection& section = file.sections[i];
        text += HEADER + section.name;
        if (!section.argument.empty()) text += " " + section.argument;
        text += "\n";
        for (const std::string& line : section.lines) text += line + "\n";
        if (i + 1 < file.sections.size()) text += "\n";
    }
    return text;
}

const CaseSection* find_section(const CaseFile& file, const std::string& name) {
    for (const CaseSection& section : file.sections)
        if (section.name == name) return &section;
    return nullptr;
}

std::vector<std::string> console_lines(const std::string& output) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < output.size()) {
        size_t end = output.find('\n', at);
        bool ended = end != std::string::npos;
        if (!ended) end = output.size();
        std::string raw = output.substr(at, end - at);
        std::string line = raw.compare(0, sizeof BANNER_PREFIX - 1, BANNER_PREFIX) == 0 ? "{banner}"
                           : raw == MANUAL_LINE                                              ? "{manual}"
                                                                                             : escape_line(raw);
        lines.push_back(ended ? line : line + "{noeol}");
        at = end + 1;
    }
    if (!lines.empty() && lines.back().empty()) lines.back() = "{empty}";
    return lines;
}

std::vector<std::string> normalize_console(const std::vector<std::string>& lines) {
    static const std::string NO_END = "{noeol}";
    std::vector<std::string> normal;
    for (const std::string& line : lines) {
        if (line == "{banner}" || line == "{manual}" || line == "{empty}") {
            normal.push_back(line == "{empty}" ? "" : line);
            continue;
        }
        bool open_end = line.size() >= NO_END.size() &&
                        line.compare(line.size() - NO_END.size(), NO_END.size(), NO_END) == 0;
        std::string body = open_end ? line.substr(0, line.size() - NO_END.size()) : line;
        normal.push_back(escape_line(unescape_line(body)) + (open_end ? NO_END : ""));
    }
    if (!normal.empty() && normal.back().empty()) normal.back() = "{empty}";
    return normal;
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    if (from.empty()) return text;
    for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
    return text;
}

namespace {

const char DIR_PLACE[] = "{dir}";
const char HELP_PLACE[] = "{help}";

} // namespace

std::vector<std::string> output_lines(const std::string& output, const std::string& dir) {
    std::vector<std::string> lines = console_lines(output);
    for (std::string& line : lines) line = replaced(line, dir, DIR_PLACE);
    return lines;
}

std::vector<std::string> normalize_output_lines(const std::vector<std::string>& lines, const std::string& dir) {
    std::vector<std::string> expanded;
    for (const std::string& line : lines)
        expanded.push_back(replaced(replaced(line, DIR_PLACE, dir), HELP_PLACE, HELP_WORD));
    std::vector<std::string> normal = normalize_console(expanded);
    for (std::string& line : normal) line = replaced(line, dir, DIR_PLACE);
    return normal;
}
