// GNU's instruction text in a build without the disassembler: every byte
// is data, as objdump spells a byte it cannot decode whole.
#include "tools/views/gnu_text.h"

#include <cstdio>

GnuInstruction gnu_instruction(const uint8_t* bytes, size_t count, uint64_t, bool, GnuSyntax) {
    GnuInstruction out;
    out.length = 1;
    char text[16];
    std::snprintf(text, sizeof text, ".byte 0x%x", count == 0 ? 0u : unsigned{bytes[0]});
    out.text = text;
    return out;
}
