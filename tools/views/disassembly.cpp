// The disassembly view (-d): code segments as x86 instructions decoded by
// Capstone, each fix-up on a line under the instruction it patches, and the
// other segments as hex and ASCII rows. Instructions are decoded one at a
// time straight from the segment's runs and written as they come.
#include "tools/views/view_print.h"

#include <capstone.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

// Instruction bytes take this many columns; longer instructions push the text on.
constexpr size_t BYTES_COLUMN = 3 * 8;
// Identical instructions after the first are one `*` line from this many on.
constexpr size_t REPEATS_STARRED = 2;
// A sequence of instructions, up to 1024 bytes, that the bytes after it
// repeat at least twice and 32 bytes, is shown once and the repeats as one
// line. It is sought from each instruction back to the latest few
// instructions with the same first byte.
constexpr RepeatRule CODE_REPEATS = {2, 32, 1024, false};

bool is_branch(const std::string& word) {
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

// The number a direct near branch's operand spells, when it is one.
bool branch_target(const std::string& operands, uint64_t& target) {
    if (operands.empty() || operands[0] < '0' || operands[0] > '9') return false;
    char* end = nullptr;
    target = std::strtoull(operands.c_str(), &end, 0);
    return end != nullptr && *end == '\0';
}

// An instruction's text. A branch through a fix-up names the fix-up's
// target rather than the number the field holds before linking; a direct
// far branch takes it from the offset or pointer fix-up of its address; a
// near branch to a place in its own segment names the label at or before it.
std::string instruction_text(const ModuleView& module, const SegmentPlaces& places, uint32_t from,
                             uint32_t to, const std::string& mnemonic, const std::string& operands) {
    std::string plain = operands.empty() ? mnemonic : mnemonic + " " + operands;
    if (!is_branch(mnemonic)) return plain;
    bool far = operands.find(':') != std::string::npos;
    const ViewFixup* fixup = branch_fixup_in(places, from, to, far);
    if (fixup != nullptr && !fixup->target.empty()) return mnemonic + " " + fixup->target;
    uint64_t target = 0;
    if (!far && branch_target(operands, target)) return plain + target_label(module, places, target);
    return plain;
}

// Decodes the instructions that start in [from, from + count) of `bytes`
// (the bytes at segment offset `from`), one at a time, and hands each to
// `take`, which returns how many bytes after the instruction's start to skip
// (0: go on after the instruction).
template <typename Take>
bool decode_bytes(const ModuleView& module, const SegmentPlaces& places, const uint8_t* bytes,
                  size_t count, uint32_t from, Take take) {
    csh handle = decoder(module.segments[places.segment].use32);
    if (handle == 0) return false;
    cs_insn* insn = cs_malloc(handle);
    const uint8_t* code = bytes;
    size_t left = count;
    uint64_t address = from;
    while (left > 0) {
        ViewInstruction decoded;
        if (cs_disasm_iter(handle, &code, &left, &address, insn)) {
            uint32_t at = static_cast<uint32_t>(insn->address);
            decoded = {at, Bytes(insn->bytes, insn->bytes + insn->size),
                       instruction_text(module, places, at, at + insn->size, insn->mnemonic,
                                        insn->op_str)};
        } else {
            // A byte that opens no instruction is shown as data, and decoding goes on after it.
            char operand[8];
            std::snprintf(operand, sizeof operand, "0x%02X", *code);
            decoded = {static_cast<uint32_t>(address), Bytes(1, *code), std::string("db ") + operand};
            ++code;
            --left;
            ++address;
        }
        uint32_t skip = take(decoded);
        if (skip != 0) {
            // The instruction is part of what is skipped, and decoding goes on after it.
            uint32_t passed = static_cast<uint32_t>(address - decoded.address);
            code += skip - passed;
            left -= skip - passed;
            address += skip - passed;
        }
    }
    cs_free(insn, 1);
    return true;
}

void put_instruction(const ModuleView& module, const SegmentPlaces& places,
                     const ViewInstruction& insn, ViewSink& out) {
    const ViewSegment& view = module.segments[places.segment];
    std::string line = "    " + offset_digits(view, insn.address) + ": ";
    size_t column = line.size() + BYTES_COLUMN;
    line += hex_bytes(insn.bytes.data(), insn.bytes.size());
    line.append(line.size() < column ? column - line.size() : 1, ' ');
    // The mnemonic in its colour, with --color.
    ListColours colours = list_colours(out.colour);
    size_t blank = std::min(insn.text.find(' '), insn.text.size());
    out += line + colours.mnemonic + insn.text.substr(0, blank) + colours.reset + insn.text.substr(blank) + "\n";
    uint32_t to = static_cast<uint32_t>(insn.address + insn.bytes.size());
    print_fixups(module, places, insn.address, to, out);
}

// The instructions of a stretch as they are shown. A run of identical
// instructions without fix-ups is shown as the first, then one `*` line; a
// sequence of plain instructions that the bytes after it repeat (iterated
// data, a fill pattern) is shown once, then one line for the repeats.
struct Repeats {
    const uint8_t* bytes;    // the stretch's bytes
    uint32_t from, to;       // the stretch
    ViewInstruction shown;   // the latest instruction shown
    bool plain = false;      // no fix-up patches it, so its like may be starred
    ViewInstruction latest;  // the latest repeat held back
    size_t held = 0;         // repeats held back since it was shown
    uint32_t plain_from = 0;  // no fix-up patches the instructions shown from here on
    std::unique_ptr<RepeatStarts> starts = std::make_unique<RepeatStarts>(); // the latest
                              // instructions shown, by first byte, as indices into `bytes`
};

void end_repeats(const ModuleView& module, const SegmentPlaces& places, Repeats& repeats,
                 ViewSink& out) {
    if (repeats.held >= REPEATS_STARRED) out += std::string("    *\n");
    else if (repeats.held == 1) put_instruction(module, places, repeats.latest, out);
    repeats.held = 0;
}

void remember(Repeats& repeats, const ViewInstruction& insn, bool plain) {
    if (!plain) repeats.plain_from = static_cast<uint32_t>(insn.address + insn.bytes.size());
    note_start(*repeats.starts, insn.bytes[0], insn.address - repeats.from);
}

// Shows `insn` or holds it back; returns the bytes after its start that a
// repeat line stands for, to be skipped.
uint32_t take_instruction(const ModuleView& module, const SegmentPlaces& places, Repeats& repeats,
                          const ViewInstruction& insn, ViewSink& out) {
    uint32_t to = static_cast<uint32_t>(insn.address + insn.bytes.size());
    bool plain = !has_fixups(places, insn.address, to);
    if (plain && repeats.plain && insn.bytes == repeats.shown.bytes &&
        insn.text == repeats.shown.text) {
        repeats.latest = insn;
        ++repeats.held;
        return 0;
    }
    end_repeats(module, places, repeats, out);
    uint64_t limit = std::min<uint64_t>(repeats.to, next_fixup_offset(places, insn.address));
    uint32_t period = 0;
    uint32_t repeated = find_repeat(*repeats.starts, CODE_REPEATS, repeats.bytes,
                                    insn.address - repeats.from, repeats.plain_from - repeats.from,
                                    limit - repeats.from, period);
    if (repeated != 0) {
        print_repeat_line(module.segments[places.segment], insn.address, repeated, period, out);
        repeats.plain = false;
        return repeated;
    }
    put_instruction(module, places, insn, out);
    repeats.shown = insn;
    repeats.plain = plain;
    remember(repeats, insn, plain);
    return 0;
}

void disassemble(const ModuleView& module, size_t segment, ViewSink& out) {
    const ViewSegment& view = module.segments[segment];
    SegmentPlaces places = segment_places(module, segment);
    print_fixups(module, places, 0, view.base, out);
    size_t next = 0;
    for (const Stretch& stretch : segment_stretches(view, places)) {
        print_labels(module, places, next, stretch.from, out);
        if (stretch.run == nullptr) {
            print_no_data(module, places, stretch, out);
            continue;
        }
        const uint8_t* bytes = stretch.run->bytes.data() + (stretch.from - stretch.run->offset);
        Repeats repeats = {bytes, stretch.from, stretch.to, {}, false, {}, 0, stretch.from};
        decode_bytes(module, places, bytes, stretch.to - stretch.from, stretch.from,
                     [&](const ViewInstruction& insn) {
                         return take_instruction(module, places, repeats, insn, out);
                     });
        end_repeats(module, places, repeats, out);
    }
    uint32_t end = std::max(view.base, data_end(view));
    print_labels(module, places, next, UINT64_MAX, out);
    print_fixups(module, places, end, UINT32_MAX, out);
}

} // namespace

bool disassembler_present() { return true; }

bool decode_instructions(const ModuleView& module, size_t segment, uint32_t from, uint32_t to,
                         std::vector<ViewInstruction>& out) {
    out.clear();
    SegmentPlaces places = segment_places(module, segment);
    Bytes image;
    read_segment_bytes(module.segments[segment], from, to, image);
    return decode_bytes(module, places, image.data(), image.size(), from,
                        [&](const ViewInstruction& insn) {
                            out.push_back(insn);
                            return 0u;
                        });
}

void print_disassembly(const ModuleView& module, const ViewChoice& choice, ViewSink& out) {
    print_module_heading(module, out);
    for (size_t segment = 0; segment < module.segments.size(); ++segment) {
        const ViewSegment& view = module.segments[segment];
        if (!segment_chosen(view, choice)) continue;
        bool code = is_code_segment(view, choice.code);
        if (view.runs.empty()) {
            out += segment_heading(view, code ? "code, no data" : "data, no data");
            print_data_rows(module, segment, out);
            continue;
        }
        out += segment_heading(view, code ? "code" : "data");
        if (code && decoder(view.use32) != 0) disassemble(module, segment, out);
        else print_data_rows(module, segment, out);
    }
}
