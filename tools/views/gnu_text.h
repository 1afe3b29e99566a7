// x86 instruction text as GNU objdump (binutils 2.40) prints it, in AT&T or
// Intel syntax, for 16- and 32-bit code: printed from Capstone's decoded
// operands by rules of GNU's own, since Capstone's text rarely agrees with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

enum class GnuSyntax { ATT, INTEL };

struct GnuInstruction {
    size_t length = 0;   // bytes the instruction takes, a folded 9B (fwait) included; at least 1
    std::string text;    // what objdump prints after the raw bytes' tab: "mov    %sp,%bp", "(bad)"
    size_t target_at = std::string::npos; // where in `text` a direct branch's target begins; npos: none
    uint64_t target = 0; // that target address
};

// objdump prints at most this many of an x86 instruction's bytes on its
// line, and the rest on lines of their own (address, tab, bytes) under it.
constexpr size_t GNU_BYTES_PER_LINE = 7;

// The instruction at segment offset `address`, decoded from bytes[0, count)
// as 16- or 32-bit code and spelled as GNU objdump spells it. `count` may be
// cut short (decoding stops at the next label, as objdump -d stops at the
// next symbol): what cannot decode whole within `count` is spelled as
// objdump spells it then (a prefix's name, or `.byte 0xNN`), one byte long.
GnuInstruction gnu_instruction(const uint8_t* bytes, size_t count, uint64_t address, bool use32,
                               GnuSyntax syntax);
