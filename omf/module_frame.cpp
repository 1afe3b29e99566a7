// The module header, which names the one output module, and its end.
#include <cstddef>
#include <cstdint>

#include "omf/omf_record.h"

char module_name[MODULE_NAME_MAX + 1];

namespace {

RecordBuffer header_record;
RecordBuffer end_record;

} // namespace

// The name is the naming text's base name: after the last separator, before
// the first '.'. Its case and a final underscore stay as typed.
void write_module_header(const char* naming_text, size_t module_start) {
    begin_record(header_record, REC_THEADR);
    put_byte(header_record, 0);
    const char* at = naming_text + module_start;
    for (size_t i = 0; at[i] != '\0' && at[i] != '.' && i < MODULE_NAME_MAX; ++i) {
        module_name[i] = at[i];
        put_counted_byte(header_record, 0, static_cast<uint8_t>(at[i]));
    }
    write_record(header_record);
}

// The module type byte 0: not a main module, no start address.
void write_module_end() {
    begin_record(end_record, REC_MODEND);
    put_byte(end_record, 0x00);
    write_record(end_record);
}
