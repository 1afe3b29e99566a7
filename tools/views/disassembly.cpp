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

// Capstone's handles for 16- and 32-bit code, opened at first use and kept
// for the run.
csh decoder(bool use32) {
    static csh handles[2];
    static bool tried[2], opened[2];
    int mode = use32 ? 1 : 0;
    if (!tried[mode]) {
        tried[mode] = true;
        opened[mode] = cs_open(CS_ARCH_X86, use32 ? CS_MODE_32 : CS_MODE_16, &handles[mode]) ==
                       CS_ERR_OK;
    }
    return opened[mode] ? handles[mode] : 0;
}

// An instruction's text; a branch through a self-relative fix-up names its
// target rather than the number the field holds before linking.
std::string instruction_text(const ModuleView& module, size_t segment, uint32_t from, uint32_t to,
                             const std::string& mnemonic, const std::string& operands) {
    const ViewFixup* target = relative_fixup_in(module, segment, from, to);
    // A direct far branch takes its target from the offset fix-up of its pointer.
    if (target == nullptr && operands.find(':') != std::string::npos)
        target = offset_fixup_in(module, segment, from, to);
    if (target != nullptr && is_branch(mnemonic.c_str())) return mnemonic + " " + target->target;
    return operands.empty() ? mnemonic : mnemonic + " " + operands;
}

void put_instruction(const ModuleView& module, size_t segment, const ViewInstruction& insn,
                     std::string& out) {
    const ViewSegment& view = module.segments[segment];
    std::string line = "    " + address_text(view, insn.address) + ": ";
    size_t column = line.size() + BYTES_COLUMN;
    line += hex_bytes(insn.bytes.data(), insn.bytes.size());
    line.append(line.size() < column ? column - line.size() : 1, ' ');
    out += line + insn.text + "\n";
    uint32_t to = static_cast<uint32_t>(insn.address + insn.bytes.size());
    print_fixups(module, segment, insn.address, to, out);
}

void disassemble(const ModuleView& module, size_t segment, std::string& out) {
    const ViewSegment& view = module.segments[segment];
    std::vector<ViewInstruction> instructions;
    decode_instructions(module, segment, view.base, data_end(view), instructions);
    for (const ViewInstruction& insn : instructions) put_instruction(module, segment, insn, out);
    print_fixups(module, segment, data_end(view), UINT32_MAX, out);
}

} // namespace

bool disassembler_present() { return true; }

bool decode_instructions(const ModuleView& module, size_t segment, uint32_t from, uint32_t to,
                         std::vector<ViewInstruction>& out) {
    out.clear();
    const ViewSegment& view = module.segments[segment];
    csh handle = decoder(view.use32);
    if (handle == 0) return false;
    Bytes image;
    read_segment_bytes(view, from, to, image);
    size_t at = 0;
    while (at < image.size()) {
        cs_insn* decoded = nullptr;
        size_t count = cs_disasm(handle, &image[at], image.size() - at, from + at, 0, &decoded);
        for (size_t i = 0; i < count; ++i) {
            const cs_insn& insn = decoded[i];
            uint32_t address = static_cast<uint32_t>(insn.address);
            out.push_back({address, Bytes(insn.bytes, insn.bytes + insn.size),
                           instruction_text(module, segment, address, address + insn.size,
                                            insn.mnemonic, insn.op_str)});
            at += insn.size;
        }
        cs_free(decoded, count);
        if (at < image.size() && count == 0) {
            // A byte that opens no instruction is shown as data, and decoding goes on after it.
            char operand[8];
            std::snprintf(operand, sizeof operand, "0x%02X", image[at]);
            uint32_t address = static_cast<uint32_t>(from + at);
            out.push_back({address, Bytes(1, image[at]), std::string("db ") + operand});
            ++at;
        }
    }
    return true;
}

void print_disassembly(const ModuleView& module, const std::vector<std::string>& forced,
                       std::string& out) {
    print_module_heading(module, out);
    for (size_t segment = 0; segment < module.segments.size(); ++segment) {
        const ViewSegment& view = module.segments[segment];
        bool code = is_code_segment(view, forced);
        if (view.runs.empty()) {
            out += segment_heading(view, code ? "code, no data" : "data, no data");
            print_fixups(module, segment, 0, UINT32_MAX, out);
            continue;
        }
        out += segment_heading(view, code ? "code" : "data");
        if (code && decoder(view.use32) != 0) disassemble(module, segment, out);
        else print_data_rows(module, segment, out);
    }
}
