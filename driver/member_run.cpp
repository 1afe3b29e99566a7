// The run that writes one OMF module per O module, for a librarian: the same
// passes as one conversion, with member mode on (omf/members.h).
#include <cstring>

#include "driver/driver.h"
#include "input/o_format.h"
#include "input/symbols.h"
#include "omf/members.h"
#include "platform/platform.h"

namespace {

// Member names start with the input's base name: after the last separator,
// up to the first '.', as typed.
char member_stem[NAME_ROOM];

void take_stem(const char* input) {
    const char* start = input;
    for (const char* at = input; *at != '\0'; ++at)
        if (*at == '\\' || *at == '/' || *at == ':') start = at + 1;
    size_t length = 0;
    while (start[length] != '\0' && start[length] != '.' && length + 1 < sizeof member_stem) ++length;
    std::memcpy(member_stem, start, length);
    member_stem[length] = '\0';
    members.stem = member_stem;
}

void copy_name(char* into, const char* name) {
    size_t length = std::strlen(name);
    if (length + 1 > NAME_ROOM) length = NAME_ROOM - 1;
    std::memcpy(into, name, length);
    into[length] = '\0';
}

} // namespace

int run_member_conversion(const char* input, const char* output) {
    setup_arena();
    members.active = true;
    take_stem(input);
    copy_name(driver.input_name, input);
    copy_name(driver.output_name, output);
    if (file_same(driver.output_name, driver.input_name) != 0) {
        explain("%s: is the input file; it would be overwritten", driver.output_name);
        fatal(MSG_CANNOT_CREATE, driver.output_name);
    }
    driver.output_handle = file_create(driver.output_name);
    if (driver.output_handle < 0) fatal_file(MSG_CANNOT_CREATE, driver.output_name);
    run_pass(1);
    keep_file_symbols();
    if (error_count != 0) return 2;
    run_pass(2);
    if (file_close(driver.input_handle) < 0) fatal_file(MSG_CANNOT_CLOSE_INPUT, driver.input_name);
    if (file_close(driver.output_handle) < 0) fatal_file(MSG_CANNOT_CLOSE_OUTPUT, driver.output_name);
    return error_count != 0 ? 2 : 0;
}
