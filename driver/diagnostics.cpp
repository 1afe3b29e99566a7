// Error reports and the console writers. Everything goes to standard output
// at once, so that all that was printed before a fatal stop is seen.
#include <cstring>

#include "driver/driver.h"
#include "platform/platform.h"

uint16_t error_count;

void print_char(char c) { console_write(&c, 1); }

// A line feed is this platform's line end, so texts go out unchanged.
void print_text(const char* text) { console_write(text, std::strlen(text)); }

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
