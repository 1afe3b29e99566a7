// An operand that spells a fix-up field's number names the fix-up's
// target instead, in every form an operand takes; other operands, branch
// distances and far addresses stay as decoding spelled them.
#include "tools/tools.h"

#include <gtest/gtest.h>

namespace {

struct OperandCase {
    const char* what;
    const char* text;       // as decoding spells it
    Bytes bytes;            // the instruction's bytes, at 0x10
    uint32_t field;         // the field's offset
    const char* kind;       // the fix-up's kind
    unsigned width;         // its field's bytes
    bool self_relative;     //
    const char* target;     // its target with displacement
    const char* named;      // the text with the operand named
};

TEST(FixupOperands, TheOperandThatSpellsTheFieldNamesItsTarget) {
    const OperandCase cases[] = {
        {"an immediate", "mov ax, 0", {0xB8, 0, 0}, 0x11, "offset", 2, false, "DATA+0xE", "mov ax, DATA+0xE"},
        {"a displacement alone", "inc word ptr [0]", {0xFF, 0x06, 0, 0}, 0x12, "offset", 2, false, "UDATA",
         "inc word ptr [UDATA]"},
        {"a displacement after a register", "mov ax, word ptr [bx + 0x12]", {0x8B, 0x87, 0x12, 0}, 0x12, "offset", 2,
         false, "_TAB", "mov ax, word ptr [bx + _TAB]"},
        {"a displacement the decoder spells negative", "mov ax, word ptr [bx - 2]", {0x8B, 0x87, 0xFE, 0xFF}, 0x12,
         "offset", 2, false, "_TAB-0x2", "mov ax, word ptr [bx + _TAB-0x2]"},
        {"a 32-bit displacement", "mov eax, dword ptr [4]", {0xA1, 4, 0, 0, 0}, 0x11, "offset32", 4, false,
         "_DATA+0x4", "mov eax, dword ptr [_DATA+0x4]"},
        {"a segment prefix", "mov ax, word ptr es:[0x10]", {0x26, 0xA1, 0x10, 0}, 0x12, "offset", 2, false, "V",
         "mov ax, word ptr es:[V]"},
        {"a base", "mov ax, 0", {0xB8, 0, 0}, 0x11, "base", 2, false, "DATA", "mov ax, seg DATA"},
        {"a low byte", "mov al, 0x12", {0xB0, 0x12}, 0x11, "lobyte", 1, false, "T", "mov al, low T"},
        {"the displacement, not the immediate of the same number", "mov word ptr [0], 0", {0xC7, 0x06, 0, 0, 0, 0},
         0x12, "offset", 2, false, "V", "mov word ptr [V], 0"},
        {"the immediate, not the displacement of the same number", "mov word ptr [0], 0", {0xC7, 0x06, 0, 0, 0, 0},
         0x14, "offset", 2, false, "V", "mov word ptr [0], V"},
        {"an indirect call", "lcall [0xe]", {0xFF, 0x1E, 0x0E, 0}, 0x12, "offset", 2, false, "DATA+0xE",
         "lcall [DATA+0xE]"},
        {"a register operand is no number", "mov ax, word ptr [bx]", {0x8B, 0x07}, 0x10, "offset", 2, false, "V",
         "mov ax, word ptr [bx]"},
        {"a number the field does not hold stays", "mov ax, 5", {0xB8, 7, 0}, 0x11, "offset", 2, false, "V",
         "mov ax, 5"},
        {"a branch's distance is named by the branch", "call _PUTS", {0xE8, 0, 0}, 0x11, "offset", 2, true, "_PUTS",
         "call _PUTS"},
        {"a far address is named by the branch", "lcall _PRINTF", {0x9A, 0, 0, 0, 0}, 0x11, "pointer", 4, false,
         "_PRINTF", "lcall _PRINTF"},
        {"a field past the instruction", "push ax", {0x50}, 0x11, "offset", 2, false, "V", "push ax"},
    };
    for (const OperandCase& c : cases) {
        ViewFixup fixup = {0, c.field, c.kind, c.self_relative, c.target, "target"};
        fixup.width = c.width;
        ViewInstruction insn = {0x10, c.bytes, c.text};
        std::string named = named_operands(insn, {&fixup});
        EXPECT_EQ(named, c.named) << c.what;
    }
}

TEST(FixupOperands, EachOfTwoFieldsNamesItsOwnOperand) {
    ViewFixup place = {0, 0x12, "offset", false, "COUNT", "target"};
    ViewFixup value = {0, 0x14, "offset", false, "DATA+0x2", "target"};
    place.width = value.width = 2;
    ViewInstruction insn = {0x10, {0xC7, 0x06, 0, 0, 0, 0}, "mov word ptr [0], 0"};
    EXPECT_EQ(named_operands(insn, {&place, &value}), "mov word ptr [COUNT], DATA+0x2");
}

} // namespace
