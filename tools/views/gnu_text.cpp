// x86 instruction text as GNU objdump 2.40 spells it. Capstone decodes the
// instruction (its length, registers, memory operands, immediates); the
// words are GNU's: its mnemonics and size suffixes, its operand order and
// forms, its x87 table, its names for prefixes that nothing uses.
#include "tools/views/gnu_text.h"
#include "tools/views/x86_decoder.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr size_t GNU_LONGEST = 15; // the longest x86 instruction
constexpr size_t GNU_MNEMONIC_WIDTH = 6;

std::string hex(uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
    return text;
}

// "-0x4", "0x4": a displacement as GNU prints one beside a register.
std::string signed_hex(int64_t value) {
    return value < 0 ? "-" + hex(static_cast<uint64_t>(-value)) : hex(static_cast<uint64_t>(value));
}

uint64_t mask(uint64_t value, unsigned bytes) {
    return bytes >= 8 ? value : value & ((uint64_t{1} << (8 * bytes)) - 1);
}

// What one instruction is being spelled from.
struct Decoded {
    const uint8_t* bytes; // its first byte (its prefixes included)
    size_t length;        // its bytes
    const cs_insn* insn;  // Capstone's instruction
    bool use32;           // the segment's mode
    GnuSyntax syntax;     //
    bool lock_refused = false; // a LOCK that Capstone refused before it, spelled as a word
};

const cs_x86& x86(const Decoded& d) { return d.insn->detail->x86; }

bool att(const Decoded& d) { return d.syntax == GnuSyntax::ATT; }

// The instruction's operand size in bytes, as its prefixes make it.
unsigned operand_size(const Decoded& d) {
    bool data = x86(d).prefix[2] == 0x66;
    return (d.use32 != data) ? 4 : 2;
}
unsigned address_size(const Decoded& d) { return x86(d).addr_size; }

std::string reg_name(const Decoded& d, unsigned reg) {
    const char* name = cs_reg_name(x86_decoder(d.use32), reg);
    std::string text = name == nullptr ? "?" : name;
    if (att(d) && reg >= X86_REG_DR0 && reg <= X86_REG_DR7) text = "db" + std::to_string(reg - X86_REG_DR0);
    return att(d) ? "%" + text : text;
}

// ---- operands ---------------------------------------------------------

const char* intel_size(unsigned bytes) {
    switch (bytes) {
    case 1: return "BYTE PTR ";
    case 2: return "WORD PTR ";
    case 4: return "DWORD PTR ";
    case 6: return "FWORD PTR ";
    case 8: return "QWORD PTR ";
    case 10: return "TBYTE PTR ";
    case 16: return "XMMWORD PTR ";
    default: return "";
    }
}

// Whether the memory operand's SIB byte names no index (GNU's %eiz) where
// GNU shows one anyway.
bool shows_eiz(const Decoded& d) {
    const cs_x86& x = x86(d);
    if (address_size(d) != 4 || x.encoding.modrm_offset == 0) return false;
    uint8_t modrm = d.bytes[x.encoding.modrm_offset];
    if ((modrm >> 6) == 3 || (modrm & 7) != 4) return false;
    uint8_t sib = d.bytes[x.encoding.modrm_offset + 1];
    return ((sib >> 3) & 7) == 4 && ((sib & 7) != 4 || (sib >> 6) != 0);
}

// A memory operand's parts as GNU spells them.
struct MemoryParts {
    std::string segment;     // "%es", "es"; empty: none shown
    std::string base, index; // registers; empty: none
    std::string disp;        // "-0x4"; empty: no displacement
    bool absolute;           // no base and no index
    bool scaled;             // a 32-bit address, whose index shows its scale
    int scale;               //
};

MemoryParts memory_parts(const Decoded& d, const x86_op_mem& m, unsigned default_segment) {
    MemoryParts out;
    unsigned segment = m.segment != X86_REG_INVALID ? unsigned{m.segment} : default_segment;
    if (segment != X86_REG_INVALID) out.segment = reg_name(d, segment);
    if (m.base != X86_REG_INVALID) out.base = reg_name(d, m.base);
    if (m.index != X86_REG_INVALID) out.index = reg_name(d, m.index);
    else if (shows_eiz(d)) out.index = att(d) ? "%eiz" : "eiz";
    out.absolute = m.base == X86_REG_INVALID && out.index.empty();
    out.scaled = address_size(d) == 4;
    out.scale = m.scale;
    // AT&T reads a 16-bit ModR/M address as signed; a moffs address is not.
    bool moffs = x86(d).opcode[0] >= 0xA0 && x86(d).opcode[0] <= 0xA3;
    if (!out.absolute && x86(d).encoding.disp_size != 0) out.disp = signed_hex(m.disp);
    else if (out.absolute && att(d) && address_size(d) == 2 && !moffs) out.disp = signed_hex(static_cast<int16_t>(m.disp));
    else if (out.absolute) out.disp = hex(mask(static_cast<uint64_t>(m.disp), address_size(d)));
    return out;
}

// "%es:-0x4(%bp,%si)", "0x0(,%ebx,4)".
std::string att_memory(const MemoryParts& m) {
    std::string text = m.segment.empty() ? m.disp : m.segment + ":" + m.disp;
    if (m.absolute) return text;
    text += "(" + m.base;
    if (!m.index.empty()) text += "," + m.index + (m.scaled ? "," + std::to_string(m.scale) : "");
    return text + ")";
}

// "WORD PTR es:[bp+si-0x4]", "ds:0x1234" (an address alone names its segment).
std::string intel_memory(const MemoryParts& m, const char* size) {
    std::string text = size;
    if (m.absolute) return text + (m.segment.empty() ? "ds" : m.segment) + ":" + m.disp;
    if (!m.segment.empty()) text += m.segment + ":";
    std::string inside = m.base;
    if (!m.index.empty()) inside += (inside.empty() ? "" : "+") + m.index + (m.scaled ? "*" + std::to_string(m.scale) : "");
    if (!m.disp.empty()) inside += inside.empty() || m.disp[0] == '-' ? m.disp : "+" + m.disp;
    return text + "[" + inside + "]";
}

// A memory operand, its size shown in Intel's words where `with_size`; the
// segment `default_segment` shown where no prefix names one (the string
// instructions' implied ones).
std::string memory(const Decoded& d, const cs_x86_op& op, bool with_size, unsigned default_segment) {
    MemoryParts parts = memory_parts(d, op.mem, default_segment);
    return att(d) ? att_memory(parts) : intel_memory(parts, with_size ? intel_size(op.size) : "");
}

std::string immediate(const Decoded& d, const cs_x86_op& op) {
    std::string text = hex(mask(static_cast<uint64_t>(op.imm), op.size == 0 ? 4 : op.size));
    return att(d) ? "$" + text : text;
}

// ---- instruction families ---------------------------------------------

x86_reg prefix_segment(uint8_t prefix) {
    switch (prefix) {
    case 0x26: return X86_REG_ES;
    case 0x2E: return X86_REG_CS;
    case 0x36: return X86_REG_SS;
    case 0x3E: return X86_REG_DS;
    case 0x64: return X86_REG_FS;
    case 0x65: return X86_REG_GS;
    default: return X86_REG_INVALID;
    }
}

uint8_t opcode_byte(const Decoded& d) { return x86(d).opcode[0]; }

// Whether the prefixes before the opcode hold `byte`.
bool has_prefix(const Decoded& d, uint8_t byte) {
    for (size_t i = 0; i < d.length && d.bytes[i] != d.insn->detail->x86.opcode[0]; ++i)
        if (d.bytes[i] == byte) return true;
    return false;
}
// The ModR/M byte's reg field, or 8 where there is no ModR/M byte.
unsigned modrm_reg(const Decoded& d) {
    const cs_x86& x = x86(d);
    return x.encoding.modrm_offset == 0 ? 8u : (d.bytes[x.encoding.modrm_offset] >> 3) & 7u;
}

// The branches whose target is relative to the next instruction.
bool is_xbegin(const Decoded& d) {
    return opcode_byte(d) == 0xC7 && x86(d).encoding.modrm_offset != 0 && d.bytes[x86(d).encoding.modrm_offset] == 0xF8;
}
bool is_relative_branch(const Decoded& d) {
    uint8_t op = opcode_byte(d);
    if (is_xbegin(d)) return true;
    if (op == 0x0F) return (x86(d).opcode[1] & 0xF0) == 0x80;
    return op == 0xE8 || op == 0xE9 || op == 0xEB || (op >= 0x70 && op <= 0x7F) || (op >= 0xE0 && op <= 0xE3);
}
// Short branches, which the operand size does not change.
bool is_short_branch(const Decoded& d) {
    uint8_t op = opcode_byte(d);
    return op == 0xEB || (op >= 0x70 && op <= 0x7F) || (op >= 0xE0 && op <= 0xE3);
}
bool is_near_indirect(const Decoded& d) {
    return opcode_byte(d) == 0xFF && (modrm_reg(d) == 2 || modrm_reg(d) == 4);
}
bool is_far_indirect(const Decoded& d) {
    return opcode_byte(d) == 0xFF && (modrm_reg(d) == 3 || modrm_reg(d) == 5);
}
// LES, LDS, LSS, LFS and LGS, whose memory operand is a far pointer.
bool loads_pointer(const Decoded& d) {
    uint8_t op = opcode_byte(d), second = x86(d).opcode[1];
    return op == 0xC4 || op == 0xC5 || (op == 0x0F && (second == 0xB2 || second == 0xB4 || second == 0xB5));
}
bool is_far_direct(const Decoded& d) { return opcode_byte(d) == 0x9A || opcode_byte(d) == 0xEA; }

// A string instruction's GNU forms: the AT&T mnemonic keeps its size
// letter only where no register shows the size.
struct StringForm {
    unsigned id;
    const char* att;   // the AT&T mnemonic
    const char* intel; // the Intel mnemonic
    bool counts;       // F3 before it reads repz, not rep
    bool bytes;        // its operands are bytes
    bool reads_si;     // it reads at (si), where a segment prefix applies
};
constexpr StringForm STRING_FORMS[] = {
    {X86_INS_MOVSB, "movsb", "movs", false, true, true}, {X86_INS_MOVSW, "movsw", "movs", false, false, true},
    {X86_INS_MOVSD, "movsl", "movs", false, false, true}, {X86_INS_CMPSB, "cmpsb", "cmps", true, true, true},
    {X86_INS_CMPSW, "cmpsw", "cmps", true, false, true}, {X86_INS_CMPSD, "cmpsl", "cmps", true, false, true},
    {X86_INS_LODSB, "lods", "lods", false, true, true}, {X86_INS_LODSW, "lods", "lods", false, false, true},
    {X86_INS_LODSD, "lods", "lods", false, false, true}, {X86_INS_STOSB, "stos", "stos", false, true, false},
    {X86_INS_STOSW, "stos", "stos", false, false, false}, {X86_INS_STOSD, "stos", "stos", false, false, false},
    {X86_INS_SCASB, "scas", "scas", true, true, false}, {X86_INS_SCASW, "scas", "scas", true, false, false},
    {X86_INS_SCASD, "scas", "scas", true, false, false}, {X86_INS_INSB, "insb", "ins", false, true, false},
    {X86_INS_INSW, "insw", "ins", false, false, false}, {X86_INS_INSD, "insl", "ins", false, false, false},
    {X86_INS_OUTSB, "outsb", "outs", false, true, true}, {X86_INS_OUTSW, "outsw", "outs", false, false, true},
    {X86_INS_OUTSD, "outsl", "outs", false, false, true},
};

const StringForm* string_form(const Decoded& d) {
    if (opcode_byte(d) == 0x0F) return nullptr; // movsd and cmpsd of SSE
    for (const StringForm& form : STRING_FORMS)
        if (form.id == d.insn->id) return &form;
    return nullptr;
}

// What the instruction's words are: its mnemonic and operands in GNU's
// order, the target of a direct branch (`target_operand` its index).
struct Spelled {
    std::string prefixes;           // "rep ", "lock ", "es ": words before the mnemonic
    std::string mnemonic;           //
    std::string mnemonic_tail;      // a branch hint after it: ",pn"
    std::vector<std::string> operands; // in the order printed
    int target_operand = -1;        // the operand that is a branch's target
    uint64_t target = 0;            //
};

char suffix_for(unsigned bytes) {
    switch (bytes) {
    case 1: return 'b';
    case 2: return 'w';
    case 4: return 'l';
    case 8: return 'q';
    default: return '?';
    }
}

// Whether the operand size is not the mode's own (a 66 prefix).
bool other_size(const Decoded& d) { return operand_size(d) != (d.use32 ? 4u : 2u); }
// The letter GNU adds for an operand size other than the mode's.
std::string size_letter(const Decoded& d) {
    if (!other_size(d)) return "";
    if (operand_size(d) == 2) return "w";
    return att(d) ? "l" : "d";
}

bool has_operand(const Decoded& d, x86_op_type type) {
    const cs_x86& x = x86(d);
    for (unsigned i = 0; i < x.op_count; ++i)
        if (x.operands[i].type == type) return true;
    return false;
}

// Whether an operand is an SSE register.
bool has_xmm(const cs_insn* insn) {
    const cs_x86& x = insn->detail->x86;
    for (unsigned i = 0; i < x.op_count; ++i)
        if (x.operands[i].type == X86_OP_REG && x.operands[i].reg >= X86_REG_XMM0 && x.operands[i].reg <= X86_REG_XMM7)
            return true;
    return false;
}

// The 0F instructions that take a size letter in AT&T where no register shows the size.
bool sized_0f(const Decoded& d) {
    uint8_t second = x86(d).opcode[1];
    return second == 0xBA || (second >= 0x18 && second <= 0x1F && d.insn->id == X86_INS_NOP);
}

// The AT&T size letter of an instruction where no register shows the size.
std::string att_suffix(const Decoded& d) {
    const cs_x86& x = x86(d);
    uint8_t op = opcode_byte(d);
    if (op == 0x0F && !sized_0f(d)) return "";
    unsigned size = 0;
    bool shift = op == 0xD2 || op == 0xD3;
    for (unsigned i = 0; i < x.op_count; ++i) {
        const cs_x86_op& each = x.operands[i];
        if (each.type == X86_OP_REG && !(shift && each.reg == X86_REG_CL)) return "";
        if (each.type == X86_OP_MEM) size = each.size;
    }
    if (size == 0 || op == 0x8D) return "";
    return std::string(1, suffix_for(size));
}

// PUSH and POP of a segment register.
bool pushes_segment(const Decoded& d) {
    uint8_t op = opcode_byte(d), second = x86(d).opcode[1];
    if (d.insn->id != X86_INS_PUSH && d.insn->id != X86_INS_POP) return false;
    return op == 0x06 || op == 0x07 || op == 0x0E || op == 0x16 || op == 0x17 || op == 0x1E ||
           op == 0x1F || (op == 0x0F && (second == 0xA0 || second == 0xA1 || second == 0xA8 || second == 0xA9));
}

// SGDT, SIDT, LGDT and LIDT, which GNU names by their operand size.
bool loads_table(const Decoded& d) {
    return opcode_byte(d) == 0x0F && x86(d).opcode[1] == 0x01 && modrm_reg(d) <= 3 && has_operand(d, X86_OP_MEM);
}

// GNU's name for an instruction that its opcode and operand size name,
// the same in both syntaxes but for the far ones; false for the others.
bool sized_name(const Decoded& d, const std::string& name, std::string& out) {
    uint8_t op = opcode_byte(d);
    std::string letter = size_letter(d);
    bool wide = operand_size(d) == 4;
    if (op == 0x98) out = att(d) ? (wide ? "cwtl" : "cbtw") : (wide ? "cwde" : "cbw");
    else if (op == 0x99) out = att(d) ? (wide ? "cltd" : "cwtd") : (wide ? "cdq" : "cwd");
    else if (op == 0xC2 || op == 0xC3) out = "ret" + letter;
    else if (op == 0xC8 || op == 0xC9 || op == 0xE8 || op == 0xE9) out = name + letter;
    else if (loads_table(d)) out = name + (operand_size(d) == 2 ? "w" : att(d) ? "l" : "d");
    else if (op == 0xCA || op == 0xCB) out = (att(d) ? "lret" : "retf") + letter;
    else if (is_far_direct(d) || is_far_indirect(d)) {
        const char* near = op == 0x9A || modrm_reg(d) == 3 ? "call" : "jmp";
        out = att(d) ? "l" + std::string(near) + letter : near;
    } else if (is_near_indirect(d)) {
        out = att(d) && has_operand(d, X86_OP_MEM) ? name + letter : name;
    } else {
        return false;
    }
    return true;
}

// GNU's name for an instruction that Capstone names otherwise; false for the others.
bool renamed(const Decoded& d, std::string& out) {
    uint8_t op = opcode_byte(d);
    std::string letter = size_letter(d);
    switch (d.insn->id) {
    case X86_INS_PUSHAW: case X86_INS_PUSHAL: out = "pusha" + letter; return true;
    case X86_INS_POPAW: case X86_INS_POPAL: out = "popa" + letter; return true;
    case X86_INS_PUSHF: case X86_INS_PUSHFD: out = "pushf" + letter; return true;
    case X86_INS_POPF: case X86_INS_POPFD: out = "popf" + letter; return true;
    case X86_INS_IRET: case X86_INS_IRETD: out = "iret" + letter; return true;
    case X86_INS_SAL: out = att(d) ? "shl" + att_suffix(d) : "shl"; return true;
    case X86_INS_XLATB: out = "xlat"; return true;
    case X86_INS_SALC: out = "(bad)"; return true;
    case X86_INS_WAIT: out = "fwait"; return true;
    case X86_INS_NOP:
    case X86_INS_PAUSE:
        if (op == 0x90 && has_prefix(d, 0xF3)) out = "pause";
        else if (op == 0x90 && x86(d).prefix[2] == 0x66) out = "xchg";
        else return false;
        return true;
    default: return false;
    }
}

// GNU's mnemonic for an instruction.
std::string gnu_mnemonic(const Decoded& d) {
    unsigned id = d.insn->id;
    uint8_t op = opcode_byte(d);
    if (const StringForm* string = string_form(d)) return att(d) ? string->att : string->intel;
    std::string name = cs_insn_name(x86_decoder(d.use32), id), out;
    if (sized_name(d, name, out) || renamed(d, out)) return out;
    std::string letter = size_letter(d);
    if (!att(d)) {
        bool pushes_immediate = id == X86_INS_PUSH && has_operand(d, X86_OP_IMM);
        return pushes_segment(d) || pushes_immediate ? name + letter : name;
    }
    if (id == X86_INS_MOVZX || id == X86_INS_MOVSX)
        return std::string(id == X86_INS_MOVZX ? "movz" : "movs") + suffix_for(x86(d).operands[1].size) +
               suffix_for(x86(d).operands[0].size);
    if (id == X86_INS_PUSH || id == X86_INS_POP)
        return has_operand(d, X86_OP_REG) && !pushes_segment(d) ? name : name + letter;
    if (op >= 0xE0 && op <= 0xE2 && address_size(d) != (d.use32 ? 4u : 2u))
        return name + (address_size(d) == 4 ? "l" : "w");
    if (is_relative_branch(d)) return name;
    return name + att_suffix(d);
}

// A direct branch's target as GNU computes it from the displacement: a
// short one's without wrapping, a 16-bit one's within the 64 KiB of the
// next instruction (from 0 under a 66 prefix), printed in 32 bits.
std::string branch_target(const Decoded& d, uint64_t address, Spelled& out) {
    unsigned width = is_short_branch(d) ? 1 : operand_size(d);
    const uint8_t* field = d.bytes + d.length - width;
    int64_t disp = width == 1 ? int64_t{static_cast<int8_t>(field[0])}
                 : width == 2 ? int64_t{static_cast<int16_t>(field[0] | field[1] << 8)}
                              : int64_t{static_cast<int32_t>(field[0] | field[1] << 8 | field[2] << 16 |
                                                             uint32_t{field[3]} << 24)};
    uint64_t next = address + d.length;
    uint64_t target = next + static_cast<uint64_t>(disp);
    if (width == 2) target = (target & 0xFFFF) | (x86(d).prefix[2] == 0x66 ? 0 : next & ~uint64_t{0xFFFF});
    out.target = target & 0xFFFFFFFF;
    out.target_operand = static_cast<int>(out.operands.size());
    return hex(out.target);
}

void spell_operands(const Decoded& d, uint64_t address, Spelled& out) {
    const cs_x86& x = x86(d);
    uint8_t op = opcode_byte(d);
    if (is_far_direct(d) && x.op_count == 2) {
        std::string segment = hex(mask(static_cast<uint64_t>(x.operands[0].imm), 2));
        std::string offset = hex(mask(static_cast<uint64_t>(x.operands[1].imm), x.operands[1].size));
        if (att(d)) out.operands = {"$" + segment, "$" + offset};
        else out.operands = {segment + ":" + offset};
        return;
    }
    if (op == 0x90 && x.prefix[2] == 0x66 && !has_prefix(d, 0xF3) && x.op_count == 0) { // 66 90: xchg of the accumulator
        std::string accumulator = reg_name(d, operand_size(d) == 4 ? X86_REG_EAX : X86_REG_AX);
        out.operands = {accumulator, accumulator};
        return;
    }
    bool hint_nop = op == 0x0F && x.opcode[1] >= 0x18 && x.opcode[1] <= 0x1F && d.insn->id == X86_INS_NOP;
    bool indirect = is_near_indirect(d) || is_far_indirect(d);
    const StringForm* string = string_form(d);
    bool port = (op >= 0xEC && op <= 0xEF) || (op >= 0x6C && op <= 0x6F);
    for (unsigned i = 0; i < x.op_count; ++i) {
        const cs_x86_op& each = x.operands[i];
        std::string text;
        if (each.type == X86_OP_REG) {
            text = reg_name(d, each.reg);
            if (port && att(d) && each.reg == X86_REG_DX) text = "(%dx)";
        } else if (each.type == X86_OP_IMM) {
            if (op == 0xD0 || op == 0xD1) { // a shift by 1: no count in AT&T, a bare 1 in Intel
                if (att(d)) continue;
                text = "1";
            } else if (d.insn->id == X86_INS_ENTER) { // a 16-bit size, an 8-bit level
                cs_x86_op field = each;
                field.size = i == 0 ? 2 : 1;
                text = immediate(d, field);
            } else {
                text = is_relative_branch(d) ? branch_target(d, address, out) : immediate(d, each);
            }
        } else if (each.type == X86_OP_MEM) {
            unsigned segment = X86_REG_INVALID;
            if (string != nullptr)
                segment = (each.mem.base == X86_REG_DI || each.mem.base == X86_REG_EDI) ? X86_REG_ES : X86_REG_DS;
            if (d.insn->id == X86_INS_XLATB) segment = X86_REG_DS;
            cs_x86_op sized = each;
            if (loads_pointer(d) || is_far_indirect(d)) sized.size = static_cast<uint8_t>(operand_size(d) + 2);
            if (loads_table(d)) sized.size = 0;
            if (hint_nop) sized.size = static_cast<uint8_t>(operand_size(d));
            if (op == 0x0F && (x.opcode[1] == 0xAE || (x.opcode[1] == 0xC7 && modrm_reg(d) != 1)))
                sized.size = 0; // state areas, of no size
            if (op == 0x0F && x.opcode[1] == 0xAE && (modrm_reg(d) == 2 || modrm_reg(d) == 3)) sized.size = 4; // MXCSR
            if (op == 0x0F && (x.opcode[1] == 0x02 || x.opcode[1] == 0x03)) sized.size = 2; // a selector

            bool moffs = op >= 0xA0 && op <= 0xA3;
            text = memory(d, sized, d.insn->id != X86_INS_LEA && !moffs, segment);
        }
        if (indirect && att(d)) text = "*" + text;
        if (hint_nop && i > 0) continue; // GNU shows the hint NOPs' ModR/M operand alone
        out.operands.push_back(text);
    }
    if (d.insn->id == X86_INS_XLATB && x.op_count == 0) {
        cs_x86_op bx{};
        bx.type = X86_OP_MEM;
        bx.size = 1;
        bx.mem.segment = prefix_segment(x.prefix[1]);
        bx.mem.base = address_size(d) == 4 ? X86_REG_EBX : X86_REG_BX;
        out.operands.push_back(memory(d, bx, true, X86_REG_DS));
    }
    if ((op == 0xD4 || op == 0xD5) && x.op_count == 0 && d.length >= 2) {
        std::string base = hex(d.bytes[d.length - 1]);
        out.operands.push_back(att(d) ? "$" + base : base);
    }
    // GNU's order for XCHG with the accumulator puts the accumulator first in AT&T.
    bool swap = op >= 0x91 && op <= 0x97;
    bool keep_order = d.insn->id == X86_INS_ENTER || d.insn->id == X86_INS_BOUND;
    if (att(d) != swap && !keep_order) {
        std::reverse(out.operands.begin(), out.operands.end());
        if (out.target_operand >= 0)
            out.target_operand = static_cast<int>(out.operands.size()) - 1 - out.target_operand;
    }
}

// ---- x87 -------------------------------------------------------------

// An x87 instruction with a memory operand: GNU's name (its AT&T size
// letters apart), the letters, and the operand's size in Intel's words.
struct X87Memory {
    const char* name;   // nullptr: (bad)
    const char* suffix; // AT&T
    unsigned size;      // Intel: 0 shows no size
};
constexpr X87Memory X87_MEMORY[8][8] = {
    {{"fadd", "s", 4}, {"fmul", "s", 4}, {"fcom", "s", 4}, {"fcomp", "s", 4},
     {"fsub", "s", 4}, {"fsubr", "s", 4}, {"fdiv", "s", 4}, {"fdivr", "s", 4}},
    {{"fld", "s", 4}, {nullptr, "", 0}, {"fst", "s", 4}, {"fstp", "s", 4},
     {"fldenv", "", 0}, {"fldcw", "", 2}, {"fnstenv", "", 0}, {"fnstcw", "", 2}},
    {{"fiadd", "l", 4}, {"fimul", "l", 4}, {"ficom", "l", 4}, {"ficomp", "l", 4},
     {"fisub", "l", 4}, {"fisubr", "l", 4}, {"fidiv", "l", 4}, {"fidivr", "l", 4}},
    {{"fild", "l", 4}, {"fisttp", "l", 4}, {"fist", "l", 4}, {"fistp", "l", 4},
     {nullptr, "", 0}, {"fld", "t", 10}, {nullptr, "", 0}, {"fstp", "t", 10}},
    {{"fadd", "l", 8}, {"fmul", "l", 8}, {"fcom", "l", 8}, {"fcomp", "l", 8},
     {"fsub", "l", 8}, {"fsubr", "l", 8}, {"fdiv", "l", 8}, {"fdivr", "l", 8}},
    {{"fld", "l", 8}, {"fisttp", "ll", 8}, {"fst", "l", 8}, {"fstp", "l", 8},
     {"frstor", "", 0}, {nullptr, "", 0}, {"fnsave", "", 0}, {"fnstsw", "", 2}},
    {{"fiadd", "s", 2}, {"fimul", "s", 2}, {"ficom", "s", 2}, {"ficomp", "s", 2},
     {"fisub", "s", 2}, {"fisubr", "s", 2}, {"fidiv", "s", 2}, {"fidivr", "s", 2}},
    {{"fild", "s", 2}, {"fisttp", "s", 2}, {"fist", "s", 2}, {"fistp", "s", 2},
     {"fbld", "", 10}, {"fild", "ll", 8}, {"fbstp", "", 10}, {"fistp", "ll", 8}},
};

// How an x87 register form's operands read: none, st(i) alone, "st(i),st"
// (AT&T order) or "st,st(i)".
enum X87Operands : uint8_t { X87_NONE, X87_ONE, X87_TO_ST, X87_FROM_ST };
struct X87Register {
    const char* att;   // nullptr: (bad), or named per rm in X87_NAMED
    const char* intel; //
    X87Operands operands;
};
constexpr X87Register X87_BAD = {nullptr, nullptr, X87_NONE};
constexpr X87Register X87_REGISTER[8][8] = {
    {{"fadd", "fadd", X87_TO_ST}, {"fmul", "fmul", X87_TO_ST}, {"fcom", "fcom", X87_ONE},
     {"fcomp", "fcomp", X87_ONE}, {"fsub", "fsub", X87_TO_ST}, {"fsubr", "fsubr", X87_TO_ST},
     {"fdiv", "fdiv", X87_TO_ST}, {"fdivr", "fdivr", X87_TO_ST}},
    {{"fld", "fld", X87_ONE}, {"fxch", "fxch", X87_ONE}, X87_BAD, X87_BAD, X87_BAD, X87_BAD, X87_BAD, X87_BAD},
    {{"fcmovb", "fcmovb", X87_TO_ST}, {"fcmove", "fcmove", X87_TO_ST}, {"fcmovbe", "fcmovbe", X87_TO_ST},
     {"fcmovu", "fcmovu", X87_TO_ST}, X87_BAD, X87_BAD, X87_BAD, X87_BAD},
    {{"fcmovnb", "fcmovnb", X87_TO_ST}, {"fcmovne", "fcmovne", X87_TO_ST},
     {"fcmovnbe", "fcmovnbe", X87_TO_ST}, {"fcmovnu", "fcmovnu", X87_TO_ST}, X87_BAD,
     {"fucomi", "fucomi", X87_TO_ST}, {"fcomi", "fcomi", X87_TO_ST}, X87_BAD},
    {{"fadd", "fadd", X87_FROM_ST}, {"fmul", "fmul", X87_FROM_ST}, X87_BAD, X87_BAD,
     {"fsub", "fsubr", X87_FROM_ST}, {"fsubr", "fsub", X87_FROM_ST},
     {"fdiv", "fdivr", X87_FROM_ST}, {"fdivr", "fdiv", X87_FROM_ST}},
    {{"ffree", "ffree", X87_ONE}, X87_BAD, {"fst", "fst", X87_ONE}, {"fstp", "fstp", X87_ONE},
     {"fucom", "fucom", X87_ONE}, {"fucomp", "fucomp", X87_ONE}, X87_BAD, X87_BAD},
    {{"faddp", "faddp", X87_FROM_ST}, {"fmulp", "fmulp", X87_FROM_ST}, X87_BAD, X87_BAD,
     {"fsubp", "fsubrp", X87_FROM_ST}, {"fsubrp", "fsubp", X87_FROM_ST},
     {"fdivp", "fdivrp", X87_FROM_ST}, {"fdivrp", "fdivp", X87_FROM_ST}},
    {{"ffreep", "ffreep", X87_ONE}, X87_BAD, X87_BAD, X87_BAD, X87_BAD,
     {"fucomip", "fucomip", X87_TO_ST}, {"fcomip", "fcomip", X87_TO_ST}, X87_BAD},
};

// The x87 register forms that take no operand, by their two bytes.
struct X87Named {
    uint8_t opcode, modrm;
    const char* name;
};
constexpr X87Named X87_NAMED[] = {
    {0xD9, 0xD0, "fnop"},   {0xD9, 0xE0, "fchs"},    {0xD9, 0xE1, "fabs"},    {0xD9, 0xE4, "ftst"},
    {0xD9, 0xE5, "fxam"},   {0xD9, 0xE8, "fld1"},    {0xD9, 0xE9, "fldl2t"},  {0xD9, 0xEA, "fldl2e"},
    {0xD9, 0xEB, "fldpi"},  {0xD9, 0xEC, "fldlg2"},  {0xD9, 0xED, "fldln2"},  {0xD9, 0xEE, "fldz"},
    {0xD9, 0xF0, "f2xm1"},  {0xD9, 0xF1, "fyl2x"},   {0xD9, 0xF2, "fptan"},   {0xD9, 0xF3, "fpatan"},
    {0xD9, 0xF4, "fxtract"}, {0xD9, 0xF5, "fprem1"}, {0xD9, 0xF6, "fdecstp"}, {0xD9, 0xF7, "fincstp"},
    {0xD9, 0xF8, "fprem"},  {0xD9, 0xF9, "fyl2xp1"}, {0xD9, 0xFA, "fsqrt"},   {0xD9, 0xFB, "fsincos"},
    {0xD9, 0xFC, "frndint"}, {0xD9, 0xFD, "fscale"}, {0xD9, 0xFE, "fsin"},    {0xD9, 0xFF, "fcos"},
    {0xDA, 0xE9, "fucompp"}, {0xDB, 0xE0, "fneni(8087 only)"}, {0xDB, 0xE1, "fndisi(8087 only)"},
    {0xDB, 0xE2, "fnclex"}, {0xDB, 0xE3, "fninit"},  {0xDB, 0xE4, "fnsetpm(287 only)"},
    {0xDB, 0xE5, "frstpm(287 only)"}, {0xDE, 0xD9, "fcompp"}, {0xDF, 0xE0, "fnstsw"},
};

// The instructions that 9B (fwait) folded in front of names without their `n`.
bool waits_by_name(const std::string& name) {
    static const char* const NAMES[] = {"fnstcw", "fnstsw", "fnsave", "fnstenv", "fnclex",
                                        "fninit", "fneni(8087 only)", "fndisi(8087 only)",
                                        "fnsetpm(287 only)"};
    for (const char* each : NAMES)
        if (name == each) return true;
    return false;
}

std::string st(const Decoded& d, int i) {
    std::string text = i < 0 ? "st" : "st(" + std::to_string(i) + ")";
    return att(d) ? "%" + text : text;
}

// An x87 instruction (D8-DF) from its opcode and ModR/M bytes; false: (bad).
bool spell_x87(const Decoded& d, uint8_t opcode, Spelled& out) {
    const cs_x86& x = x86(d);
    if (x.encoding.modrm_offset == 0) return false;
    uint8_t modrm = d.bytes[x.encoding.modrm_offset];
    unsigned row = opcode - 0xD8u, reg = (modrm >> 3) & 7u;
    if ((modrm >> 6) != 3) {
        const X87Memory& form = X87_MEMORY[row][reg];
        if (form.name == nullptr) return false;
        const cs_x86_op* mem = nullptr;
        for (unsigned i = 0; i < x.op_count; ++i)
            if (x.operands[i].type == X86_OP_MEM) mem = &x.operands[i];
        if (mem == nullptr) return false;
        out.mnemonic = form.name;
        if (att(d)) out.mnemonic += form.suffix;
        if ((row == 1 || row == 5) && (reg == 4 || reg == 6) && other_size(d)) // the layout
            out.mnemonic += operand_size(d) == 4 ? (att(d) ? "l" : "d") : (att(d) ? "s" : "w");
        cs_x86_op sized = *mem;
        sized.size = static_cast<uint8_t>(form.size);
        out.operands.push_back(memory(d, sized, form.size != 0, X86_REG_INVALID));
        return true;
    }
    for (const X87Named& named : X87_NAMED)
        if (named.opcode == opcode && named.modrm == modrm) {
            out.mnemonic = named.name;
            if (opcode == 0xDF) out.operands.push_back(att(d) ? "%ax" : "ax");
            return true;
        }
    const X87Register& form = X87_REGISTER[row][reg];
    if (form.att == nullptr) return false;
    out.mnemonic = att(d) ? form.att : form.intel;
    int i = modrm & 7;
    switch (form.operands) {
    case X87_NONE: break;
    case X87_ONE: out.operands = {st(d, i)}; break;
    case X87_TO_ST:
        out.operands = att(d) ? std::vector<std::string>{st(d, i), st(d, -1)}
                              : std::vector<std::string>{st(d, -1), st(d, i)};
        break;
    case X87_FROM_ST:
        out.operands = att(d) ? std::vector<std::string>{st(d, -1), st(d, i)}
                              : std::vector<std::string>{st(d, i), st(d, -1)};
        break;
    }
    return true;
}

// ---- prefixes ----------------------------------------------------------

const char* prefix_name(uint8_t byte, bool use32) {
    switch (byte) {
    case 0x26: return "es";
    case 0x2E: return "cs";
    case 0x36: return "ss";
    case 0x3E: return "ds";
    case 0x64: return "fs";
    case 0x65: return "gs";
    case 0x66: return use32 ? "data16" : "data32";
    case 0x67: return use32 ? "addr16" : "addr32";
    case 0xF0: return "lock";
    case 0xF2: return "repnz";
    case 0xF3: return "repz";
    case 0x9B: return "fwait";
    default: return nullptr;
    }
}

// Whether an operand-size prefix changes the instruction.
bool data_used(const Decoded& d) {
    if (is_short_branch(d) || opcode_byte(d) == 0xCD) return false;
    if (opcode_byte(d) >= 0xD8 && opcode_byte(d) <= 0xDF) { // only the environment's layout
        unsigned reg = modrm_reg(d);
        return has_operand(d, X86_OP_MEM) && (opcode_byte(d) == 0xD9 || opcode_byte(d) == 0xDD) &&
               (reg == 4 || reg == 6);
    }
    if (const StringForm* string = string_form(d)) return !string->bytes;
    const cs_x86& x = x86(d);
    uint8_t op = opcode_byte(d);
    if ((op >= 0xE4 && op <= 0xE7) || (op >= 0xEC && op <= 0xEF)) return (op & 1) != 0; // the accumulator's size
    if (op == 0x63 || ((op == 0x8C || op == 0x8E) && has_operand(d, X86_OP_MEM))) return false;
    if (op == 0x0F) { // the control and debug registers' moves, and the selectors stored to memory
        uint8_t second = x.opcode[1];
        if (second >= 0x20 && second <= 0x23) return false;
        if (second == 0x00 && has_operand(d, X86_OP_MEM)) return false;
    }
    if (opcode_byte(d) == 0x90 && has_prefix(d, 0xF3)) return false; // pause
    if (x.op_count == 0) {
        static const uint8_t SIZED[] = {0x60, 0x61, 0x90, 0x98, 0x99, 0x9C, 0x9D, 0xC3, 0xC9, 0xCB, 0xCF};
        return std::memchr(SIZED, opcode_byte(d), sizeof SIZED) != nullptr;
    }
    for (unsigned i = 0; i < x.op_count; ++i)
        if (x.operands[i].size != 1) return true;
    return false;
}
// Whether an address-size prefix changes the instruction.
bool address_used(const Decoded& d) {
    uint8_t op = opcode_byte(d);
    if (op >= 0xA0 && op <= 0xA3) return false; // GNU names it before a moffs address all the same
    const cs_x86& x = x86(d);
    for (unsigned i = 0; i < x.op_count && !d.use32; ++i) // and before a 32-bit address alone in 16-bit code
        if (x.operands[i].type == X86_OP_MEM && x.operands[i].mem.base == X86_REG_INVALID &&
            x.operands[i].mem.index == X86_REG_INVALID)
            return false;
    return has_operand(d, X86_OP_MEM) || string_form(d) != nullptr || op == 0xD7 || op == 0xE3 ||
           (op >= 0xE0 && op <= 0xE2 && att(d));
}

// The words for prefixes: rep and lock as GNU names them before the
// mnemonic, and the name of a segment or size prefix nothing uses.
void spell_prefixes(const Decoded& d, size_t count, Spelled& out) {
    unsigned id = d.insn->id;
    const StringForm* string = string_form(d);
    // A segment prefix is used by a memory operand, the last one only; the
    // string instructions that read only es:(di) use none.
    bool memory_operand = (has_operand(d, X86_OP_MEM) || id == X86_INS_XLATB) &&
                          (string == nullptr || string->reads_si);
    size_t last_segment = count, last_data = count, last_address = count;
    for (size_t i = 0; i < count; ++i) {
        if (prefix_segment(d.bytes[i]) != X86_REG_INVALID) last_segment = i;
        if (d.bytes[i] == 0x66) last_data = i;
        if (d.bytes[i] == 0x67) last_address = i;
    }
    // F2 and F3 before XCHG with memory, or with LOCK, are the lock elision hints.
    uint8_t op = opcode_byte(d);
    bool elides = has_operand(d, X86_OP_MEM) &&
                  (op == 0x86 || op == 0x87 || (std::memchr(d.bytes, 0xF0, count) != nullptr && !d.lock_refused));
    bool releases = has_operand(d, X86_OP_MEM) && (op == 0x88 || op == 0x89 || op == 0xC6 || op == 0xC7);
    // CS and DS before a conditional jump are its branch hints in AT&T.
    bool hints = att(d) && is_relative_branch(d) && op != 0xE8 && op != 0xE9 && op != 0xEB;
    bool branch = (is_relative_branch(d) && (op < 0xE0 || op > 0xE3)) || is_near_indirect(d) || op == 0xC2 ||
                  op == 0xC3;
    for (size_t i = 0; i < count; ++i) {
        uint8_t byte = d.bytes[i];
        const char* name = prefix_name(byte, d.use32);
        if (byte == 0xF3 && op == 0x90) continue; // pause's own
        if ((byte == 0xF2 || byte == 0xF3) && op == 0x0F && has_xmm(d.insn)) continue; // part of the opcode
        if (byte == 0xF3 && (elides || releases)) out.prefixes += "xrelease ";
        else if (hints && (byte == 0x2E || byte == 0x3E) && i == last_segment) out.mnemonic_tail = byte == 0x2E ? ",pn" : ",pt";
        else if (byte == 0xF2 && elides) out.prefixes += "xacquire ";
        else if (byte == 0xF3) out.prefixes += string != nullptr && !string->counts ? "rep " : "repz ";
        else if (byte == 0xF2) out.prefixes += branch ? "bnd " : "repnz ";
        else if (byte == 0xF0) out.prefixes += "lock ";
        else if (byte == 0x66) {
            if (!data_used(d) || i != last_data) out.prefixes += std::string(name) + " ";
        } else if (byte == 0x67) {
            if (!address_used(d) || i != last_address) out.prefixes += std::string(name) + " ";
        } else if (!memory_operand || i != last_segment) {
            out.prefixes += std::string(name) + " ";
        }
    }
}

// The prefix bytes before the opcode.
size_t prefix_count(const Decoded& d) {
    size_t count = 0;
    while (count < d.length && d.bytes[count] != 0x9B && prefix_name(d.bytes[count], d.use32) != nullptr)
        ++count;
    return count;
}

// ---- assembly of the text ----------------------------------------------

GnuInstruction spelled_text(const Spelled& spelled, size_t length) {
    GnuInstruction out;
    out.length = length;
    std::string head = spelled.prefixes + spelled.mnemonic + spelled.mnemonic_tail;
    if (spelled.operands.empty()) {
        out.text = head;
        return out;
    }
    if (head.size() < GNU_MNEMONIC_WIDTH) head.resize(GNU_MNEMONIC_WIDTH, ' ');
    out.text = head + " ";
    for (size_t i = 0; i < spelled.operands.size(); ++i) {
        if (i != 0) out.text += ",";
        if (static_cast<int>(i) == spelled.target_operand) {
            out.target_at = out.text.size();
            out.target = spelled.target;
        }
        out.text += spelled.operands[i];
    }
    return out;
}

GnuInstruction one_byte(const char* word, size_t length) {
    GnuInstruction out;
    out.length = length;
    out.text = word;
    return out;
}

// What a byte that opens no whole instruction within `count` reads as:
// a prefix's name, or the byte as data.
GnuInstruction cut_short(const uint8_t* bytes, bool use32) {
    const char* name = prefix_name(bytes[0], use32);
    if (name != nullptr) return one_byte(name, 1);
    char text[16];
    std::snprintf(text, sizeof text, ".byte 0x%x", unsigned{bytes[0]});
    return one_byte(text, 1);
}

// (bad) after the words of the prefixes before it.
GnuInstruction bad(const uint8_t* bytes, size_t prefixes, size_t length, bool use32) {
    std::string words;
    for (size_t i = 0; i < prefixes; ++i)
        words += std::string(bytes[i] == 0xF3 ? "repz" : prefix_name(bytes[i], use32)) + " ";
    return one_byte((words + "(bad)").c_str(), length);
}

// Decodes one instruction; 0 when Capstone finds none.
size_t decode(csh handle, const uint8_t* bytes, size_t count, uint64_t address, cs_insn* insn) {
    const uint8_t* code = bytes;
    size_t left = count;
    uint64_t at = address;
    if (!cs_disasm_iter(handle, &code, &left, &at, insn)) return 0;
    return insn->size;
}

// Whether bytes[0, count) open an instruction that runs past `count`.
bool runs_past(csh handle, const uint8_t* bytes, size_t count, uint64_t address, cs_insn* insn) {
    std::array<uint8_t, GNU_LONGEST> padded{};
    std::memcpy(padded.data(), bytes, std::min(count, padded.size()));
    return decode(handle, padded.data(), padded.size(), address, insn) > count;
}

// The words of a decoded instruction; false: GNU reads it as (bad).
bool spell(const Decoded& d, uint64_t address, Spelled& spelled) {
    uint8_t opcode = x86(d).opcode[0];
    spell_prefixes(d, prefix_count(d), spelled);
    if (opcode >= 0xD8 && opcode <= 0xDF && x86(d).opcode[1] == 0) return spell_x87(d, opcode, spelled);
    spelled.mnemonic = gnu_mnemonic(d);
    spell_operands(d, address, spelled);
    return true;
}

// The calling thread's instruction record for the mode's detailed handle.
cs_insn* scratch(bool use32) { return x86_decoders(use32)->full; }

size_t leading_prefixes(const uint8_t* bytes, size_t count, bool use32) {
    size_t prefixes = 0;
    while (prefixes < count && bytes[prefixes] != 0x9B && prefix_name(bytes[prefixes], use32) != nullptr)
        ++prefixes;
    return prefixes;
}

// What is decoded from a copy of the instruction's bytes, changed so that
// Capstone takes it.
struct Substitute {
    std::array<uint8_t, GNU_LONGEST> bytes{}; //
    size_t length = 0;                        // 0: Capstone refuses it still
};

Substitute substitute(const uint8_t* bytes, size_t count, uint64_t address, bool use32,
                      cs_insn* insn, size_t drop, size_t at, uint8_t value, uint8_t keep) {
    Substitute out;
    size_t taken = 0;
    for (size_t i = 0; i < count && taken < out.bytes.size(); ++i)
        if (i != drop) out.bytes[taken++] = bytes[i];
    if (at < taken) out.bytes[at] = static_cast<uint8_t>((out.bytes[at] & keep) | value);
    out.length = decode(x86_decoder(use32), out.bytes.data(), taken, address, insn);
    return out;
}

// UD0, UD1 and the hint NOPs of a register, which Capstone reads without
// their ModR/M operands or not at all: their operands are decoded as
// IMUL's (0F AF) with the same ModR/M byte.
bool with_imul_operands(const uint8_t* bytes, size_t count, uint64_t address, bool use32, GnuSyntax syntax,
                        cs_insn* insn, GnuInstruction& out) {
    size_t prefixes = leading_prefixes(bytes, count, use32);
    if (prefixes + 2 >= count || bytes[prefixes] != 0x0F) return false;
    uint8_t second = bytes[prefixes + 1], modrm = bytes[prefixes + 2];
    bool ud = second == 0xB9 || second == 0xFF;
    bool nop = second >= 0x1D && second <= 0x1F && (modrm >> 6) == 3;
    if (!ud && !nop) return false;
    Substitute sub = substitute(bytes, count, address, use32, insn, GNU_LONGEST, prefixes + 1, 0xAF, 0);
    if (sub.length == 0 || insn->detail->x86.op_count != 2) return false;
    Decoded d{sub.bytes.data(), sub.length, insn, use32, syntax};
    Spelled spelled;
    spell_prefixes(d, prefixes, spelled);
    spelled.mnemonic = nop ? "nop" : second == 0xB9 ? "ud1" : "ud0";
    for (unsigned i = nop ? 1 : 0; i < 2; ++i) {
        const cs_x86_op& op = x86(d).operands[i];
        spelled.operands.push_back(op.type == X86_OP_REG ? reg_name(d, op.reg) : memory(d, op, true, X86_REG_INVALID));
    }
    if (att(d)) std::reverse(spelled.operands.begin(), spelled.operands.end());
    out = spelled_text(spelled, sub.length);
    return true;
}

// The instructions Capstone refuses that GNU reads: a LOCK before an
// instruction that cannot take one, MOV with a segment register that does
// not exist, an x87 operation with no memory form; else (bad) over the
// prefixes and the opcode.
GnuInstruction refused(const uint8_t* bytes, size_t count, uint64_t address, bool use32,
                       GnuSyntax syntax, cs_insn* insn, size_t fwait) {
    size_t prefixes = leading_prefixes(bytes, count, use32);
    uint8_t op = prefixes < count ? bytes[prefixes] : 0;
    const uint8_t* lock = static_cast<const uint8_t*>(std::memchr(bytes, 0xF0, prefixes));
    Spelled spelled;
    if (lock != nullptr) {
        Substitute sub = substitute(bytes, count, address + 1, use32, insn, lock - bytes, GNU_LONGEST, 0, 0);
        if (sub.length != 0) {
            Decoded d{sub.bytes.data(), sub.length, insn, use32, syntax, true};
            if (spell(d, address + 1, spelled)) {
                Decoded original{bytes, sub.length + 1, insn, use32, syntax, true};
                spelled.prefixes.clear();
                spell_prefixes(original, prefixes, spelled);
                return spelled_text(spelled, sub.length + 1 + fwait);
            }
        }
    } else if ((op == 0x8C || op == 0x8E) && fwait == 0) {
        Substitute sub = substitute(bytes, count, address, use32, insn, GNU_LONGEST, prefixes, 0x8B, 0);
        if (sub.length != 0 && insn->detail->x86.op_count == 2) {
            Decoded d{sub.bytes.data(), sub.length, insn, use32, syntax};
            spell_prefixes(d, prefixes, spelled);
            spelled.mnemonic = "mov";
            cs_x86_op rm = x86(d).operands[1];
            rm.size = 2;
            std::string place = rm.type == X86_OP_REG ? reg_name(d, rm.reg) : memory(d, rm, true, X86_REG_INVALID);
            std::string none = syntax == GnuSyntax::ATT ? "%?" : "?";
            bool to_segment = (op == 0x8E) == (syntax == GnuSyntax::INTEL);
            spelled.operands = to_segment ? std::vector<std::string>{none, place}
                                          : std::vector<std::string>{place, none};
            return spelled_text(spelled, sub.length);
        }
    } else if (op >= 0xD8 && op <= 0xDF && prefixes + 1 < count && (bytes[prefixes + 1] >> 6) != 3) {
        Substitute sub = substitute(bytes, count, address, use32, insn, GNU_LONGEST, prefixes + 1, 0, 0xC7);
        if (sub.length != 0 && insn->detail->x86.op_count >= 1) {
            Decoded d{sub.bytes.data(), sub.length, insn, use32, syntax};
            spell_prefixes(d, prefixes, spelled);
            spelled.mnemonic = "(bad)";
            for (unsigned i = 0; i < x86(d).op_count; ++i)
                if (x86(d).operands[i].type == X86_OP_MEM)
                    spelled.operands = {memory(d, x86(d).operands[i], false, X86_REG_INVALID)};
            return spelled_text(spelled, sub.length + fwait);
        }
    }
    if (op >= 0xD8 && op <= 0xDF && prefixes + 1 < count) {
        Substitute sub = substitute(bytes, count, address, use32, insn, GNU_LONGEST, prefixes + 1, 0xC0, 0);
        Decoded d{bytes, sub.length, insn, use32, syntax};
        if (sub.length == prefixes + 2 && spell_x87(d, op, spelled)) {
            spell_prefixes(d, prefixes, spelled);
            return spelled_text(spelled, sub.length + fwait);
        }
    }
    size_t opcode = op == 0x0F || (op >= 0xD8 && op <= 0xDF) ? 2 : 1;
    // VEX, EVEX and XOP prefixes, which GNU reads through their opcode byte.
    uint8_t next = prefixes + 1 < count ? bytes[prefixes + 1] : 0;
    unsigned map = next & 0x1Fu;
    if ((next >> 6) == 3) {
        if (op == 0xC5) opcode = 3;
        if (op == 0xC4 && map >= 1 && map <= 3) opcode = 4;
        unsigned evex_map = next & 7u;
        if (op == 0x62 && (next & 0x08) == 0 && evex_map != 0 && evex_map != 4 && evex_map != 7) opcode = 5;
    }
    if (op == 0x8F && map >= 8 && map <= 10) opcode = 4;
    return bad(bytes, prefixes, std::min(count, prefixes + opcode) + fwait, use32);
}


// Capstone reads an SSE instruction's mandatory 66, F2 or F3 wrong in
// 16-bit code: such an instruction is decoded as 32-bit code instead, its
// address size kept (67 taken away or added where it has a memory
// operand); `length` the bytes it takes as 16-bit code. False where the
// bytes open no such instruction.
bool sse_in_16_bit(const uint8_t* bytes, size_t count, Substitute& wide, size_t& length) {
    size_t prefixes = leading_prefixes(bytes, count, false);
    if (prefixes >= count || bytes[prefixes] != 0x0F) return false;
    auto has = [&](uint8_t byte) { return std::memchr(bytes, byte, prefixes) != nullptr; };
    if (!has(0x66) && !has(0xF2) && !has(0xF3)) return false;
    cs_insn* insn = scratch(true);
    if (const uint8_t* address = static_cast<const uint8_t*>(std::memchr(bytes, 0x67, prefixes))) {
        wide = substitute(bytes, count, 0, true, insn, address - bytes, GNU_LONGEST, 0, 0);
        length = wide.length + 1;
        return wide.length != 0 && has_xmm(insn);
    }
    wide = substitute(bytes, count, 0, true, insn, GNU_LONGEST, GNU_LONGEST, 0, 0);
    length = wide.length;
    if (wide.length == 0 || !has_xmm(insn)) return false;
    const cs_x86& x = insn->detail->x86;
    bool memory = false;
    for (unsigned i = 0; i < x.op_count; ++i) memory = memory || x.operands[i].type == X86_OP_MEM;
    if (!memory) return true;
    std::array<uint8_t, GNU_LONGEST> longer{0x67};
    std::memcpy(longer.data() + 1, bytes, std::min(count, GNU_LONGEST - 1));
    wide = substitute(longer.data(), std::min(count + 1, GNU_LONGEST), 0, true, insn, GNU_LONGEST, GNU_LONGEST, 0, 0);
    length = wide.length - 1;
    return wide.length != 0 && has_xmm(insn);
}

} // namespace

GnuInstruction gnu_instruction(const uint8_t* bytes, size_t count, uint64_t address, bool use32,
                               GnuSyntax syntax) {
    if (count == 0) return one_byte("(bad)", 1);
    csh handle = x86_decoder(use32);
    if (handle == 0) return cut_short(bytes, use32);
    cs_insn* insn = scratch(use32);
    // 9B before an x87 instruction is its wait, folded in, across segment
    // prefixes; a second 9B ends the prefixes, so the x87 opcode must follow
    // it. Elsewhere 9B is fwait alone.
    size_t waits = bytes[0] != 0x9B ? 0 : count > 1 && bytes[1] == 0x9B ? 2 : 1;
    size_t after = waits;
    while (waits == 1 && after < count && bytes[after] != 0x9B && prefix_name(bytes[after], use32) != nullptr)
        ++after;
    bool fwait = waits > 0 && after < count && bytes[after] >= 0xD8 && bytes[after] <= 0xDF;
    if (waits > 0 && !fwait) return one_byte("fwait", 1);
    size_t skip = fwait ? waits : 0;
    Substitute wide;
    size_t length = 0;
    if (!use32 && sse_in_16_bit(bytes + skip, count - skip, wide, length)) {
        Decoded d{wide.bytes.data(), wide.length, scratch(true), true, syntax};
        Spelled spelled;
        if (!spell(d, address + skip, spelled)) return bad(bytes + skip, prefix_count(d), length + skip, use32);
        return spelled_text(spelled, length + skip);
    }
    GnuInstruction special;
    if (skip == 0 && with_imul_operands(bytes, count, address, use32, syntax, insn, special)) return special;
    length = decode(handle, bytes + skip, count - skip, address + skip, insn);
    if (length == 0) {
        if (runs_past(handle, bytes + skip, count - skip, address + skip, insn)) return cut_short(bytes, use32);
        return refused(bytes + skip, count - skip, address + skip, use32, syntax, insn, skip);
    }
    Decoded d{bytes + skip, length, insn, use32, syntax};
    Spelled spelled;
    if (!spell(d, address + skip, spelled)) return bad(d.bytes, prefix_count(d), length + skip, use32);
    if (fwait && waits_by_name(spelled.mnemonic)) spelled.mnemonic.erase(1, 1);
    return spelled_text(spelled, length + skip);
}
