// Error reports and the console writers. Everything goes to standard output
// at once, so that all that was printed before a fatal stop is seen.
#include <cstring>

#include "driver/driver.h"
#include "platform/platform.h"

uint16_t error_count;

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

void fatal(const char* message, const char* argument) {
    print_newline();
    print_text(message);
    print_text(argument);
    print_text(TEXT_ABANDONED);
    print_newline();
    end_process(2);
}

void report_error(const char* message, const char* argument) {
    print_text(driver.input_name);
    print_text(" - ");
    print_text(message);
    print_char(' ');
    print_text(argument);
    print_newline();
    ++error_count;
}
