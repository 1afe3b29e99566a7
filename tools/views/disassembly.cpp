// The disassembly view (-d): code segments as x86 instructions decoded by
// Capstone, each fix-up on a line under the instruction it patches, and the
// other segments as hex and ASCII rows.
#include "tools/tools.h"

#include <capstone.h>

#include <cstdio>

namespace {

// Instruction bytes take this many columns; longer instructions push the text on.
constexpr size_t BYTES_COLUMN = 3 * 8;

std::string address_text(const ViewSegment& segment, uint64_t address) {
    char text[12];
    if (segment.use32) std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(address));
    else std::snprintf(text, sizeof text, "%04X", static_cast<unsigned>(address));
    return text;
}

bool is_branch(const char* mnemonic) {
    std::string word = mnemonic;
    return word[0] == 'j' || word == "call" || word == "lcall" || word == "ljmp" ||
           word.rfind("loop", 0) == 0;
}

// One instruction line; a branch through a self-relative fix-up names its
// target rather than the number the field holds before linking.
void put_instruction(const ModuleView& module, size_t segment, uint64_t address,
                     const uint8_t* bytes, size_t size, const std::string& mnemonic,
                     const std::string& operands, std::string& out) {
    const ViewSegment& view = module.segments[segment];
    std::string line = "    " + address_text(view, address) + ": ";
    size_t column = line.size() + BYTES_COLUMN;
    line += hex_bytes(bytes, size);
    line.append(line.size() < column ? column - line.size() : 1, ' ');
    uint32_t from = static_cast<uint32_t>(address), to = static_cast<uint32_t>(address + size);
    const ViewFixup* target = relative_fixup_in(module, segment, from, to);
    // A direct far branch takes its target from the offset fix-up of its pointer.
    if (target == nullptr && operands.find(':') != std::string::npos)
        target = offset_fixup_in(module, segment, from, to);
    line += mnemonic;
    if (target != nullptr && is_branch(mnemonic.c_str())) line += " " + target->target;
    else if (!operands.empty()) line += " " + operands;
    out += line + "\n";
    print_fixups(module, segment, from, to, out);
}

void disassemble(csh handle, const ModuleView& module, size_t segment, std::string& out) {
    const ViewSegment& view = module.segments[segment];
    Bytes image;
    read_segment_bytes(view, view.base, data_end(view), image);
    size_t at = 0;
    while (at < image.size()) {
        cs_insn* instructions = nullptr;
        size_t count = cs_disasm(handle, &image[at], image.size() - at, view.base + at, 0,
                                 &instructions);
        for (size_t i = 0; i < count; ++i) {
            const cs_insn& insn = instructions[i];
            put_instruction(module, segment, insn.address, insn.bytes, insn.size, insn.mnemonic,
                            insn.op_str, out);
            at += insn.size;
        }
        cs_free(instructions, count);
        if (at < image.size() && count == 0) {
            // A byte that opens no instruction is shown as data, and decoding goes on after it.
            char operand[8];
            std::snprintf(operand, sizeof operand, "0x%02X", image[at]);
            put_instruction(module, segment, view.base + at, &image[at], 1, "db", operand, out);
            ++at;
        }
    }
    uint32_t end = static_cast<uint32_t>(view.base + image.size());
    print_fixups(module, segment, end, UINT32_MAX, out);
}

} // namespace

bool disassembler_present() { return true; }

void print_disassembly(const ModuleView& module, const std::vector<std::string>& forced,
                       std::string& out) {
    print_module_heading(module, out);
    csh handles[2] = {0, 0};
    bool opened[2] = {cs_open(CS_ARCH_X86, CS_MODE_16, &handles[0]) == CS_ERR_OK,
                      cs_open(CS_ARCH_X86, CS_MODE_32, &handles[1]) == CS_ERR_OK};
    for (size_t segment = 0; segment < module.segments.size(); ++segment) {
        const ViewSegment& view = module.segments[segment];
        bool code = is_code_segment(view, forced);
        if (view.runs.empty()) {
            out += segment_heading(view, code ? "code, no data" : "data, no data");
            print_fixups(module, segment, 0, UINT32_MAX, out);
            continue;
        }
        out += segment_heading(view, code ? "code" : "data");
        int mode = view.use32 ? 1 : 0;
        if (code && opened[mode]) disassemble(handles[mode], module, segment, out);
        else print_data_rows(module, segment, out);
    }
    for (int mode = 0; mode < 2; ++mode)
        if (opened[mode]) cs_close(&handles[mode]);
}
