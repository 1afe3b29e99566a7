// Error reports and the console writers. The reports and the summary go to
// standard output at once, so that all that was printed before a fatal stop
// is seen; the line that explains a report goes to standard error.
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "driver/driver.h"
#include "platform/platform.h"

uint16_t error_count;
Explanation explanation;
ReportRoute report_route = {"vesko: ", false};

namespace {

// A report as one line of standard error: its parts back to back.
void print_report_line(const char* first, const char* second, const char* third, const char* fourth,
                       const char* fifth) {
    console_write_error(report_route.program, std::strlen(report_route.program));
    const char* parts[] = {first, second, third, fourth, fifth};
    for (const char* part : parts) console_write_error(part, std::strlen(part));
    console_write_error(PLATFORM_LINE_END, sizeof PLATFORM_LINE_END - 1);
}

} // namespace

// A line feed is written as the platform's line end.
void print_char(char c) {
    if (c == '\n') console_write(PLATFORM_LINE_END, sizeof PLATFORM_LINE_END - 1);
    else console_write(&c, 1);
}

// Runs of text go out at once; every line feed in them as the line end.
void print_text(const char* text) {
    for (const char* end; *text != '\0'; text = end) {
        end = std::strchr(text, '\n');
        if (end == nullptr) end = text + std::strlen(text);
        if (end != text) console_write(text, static_cast<size_t>(end - text));
        if (*end == '\n') print_char(*end++);
    }
}

void print_newline() { print_char('\n'); }

void print_decimal(uint16_t count) {
    if (count > 9) print_decimal(static_cast<uint16_t>(count / 10));
    print_char(static_cast<char>('0' + count % 10));
}

// Adds to the explanation; what does not fit its room is cut.
void explain_more_list(const char* format, va_list values) {
    size_t room = sizeof explanation.text - explanation.length;
    int added = std::vsnprintf(explanation.text + explanation.length, room, format, values);
    if (added < 0) return;
    explanation.length += static_cast<size_t>(added) < room ? static_cast<size_t>(added) : room - 1;
}

void explain(const char* format, ...) {
    explanation.length = 0;
    explanation.text[0] = '\0';
    va_list values;
    va_start(values, format);
    explain_more_list(format, values);
    va_end(values);
}

void explain_more(const char* format, ...) {
    va_list values;
    va_start(values, format);
    explain_more_list(format, values);
    va_end(values);
}

// Every line on standard error: the program's name, the text, one line end.
void print_error_line(const char* text) {
    console_write_error(report_route.program, std::strlen(report_route.program));
    console_write_error(text, std::strlen(text));
    console_write_error(PLATFORM_LINE_END, sizeof PLATFORM_LINE_END - 1);
}

void print_explanation() {
    if (explanation.length == 0) return;
    print_error_line(explanation.text);
    explanation.length = 0;
    explanation.text[0] = '\0';
}

void fatal(const char* message, const char* argument) {
    if (report_route.reports_on_error) {
        // As one line, the message and a name are parted by a blank.
        size_t length = std::strlen(message);
        bool apart = length > 0 && message[length - 1] != ' ' && argument[0] != '\0';
        print_report_line(message, apart ? " " : "", argument, "", "");
        print_explanation();
        end_process(2);
    }
    print_newline();
    print_text(message);
    print_text(argument);
    print_text(TEXT_ABANDONED);
    print_newline();
    print_explanation();
    if (driver.output_unfinished != 0) {
        // Nothing is deleted on this path; a user or make must know.
        explain("%s: left incomplete, without its end record; delete it", driver.output_name);
        print_explanation();
    }
    end_process(2);
}

void fatal_file(const char* message, const char* name) {
    explain("%s: %s", name, file_failure_reason());
    fatal(message, name);
}

void report_error(const char* message, const char* argument) {
    if (report_route.reports_on_error) {
        print_report_line(driver.input_name, " - ", message, " ", argument);
        print_explanation();
        ++error_count;
        return;
    }
    print_text(driver.input_name);
    print_text(" - ");
    print_text(message);
    print_char(' ');
    print_text(argument);
    print_newline();
    print_explanation();
    ++error_count;
}
