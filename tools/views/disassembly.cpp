// The disassembly view (-d): code segments as x86 instructions decoded by
// Capstone, each fix-up on a line under the instruction it patches, and the
// other segments as hex and ASCII rows. Instructions are decoded one at a
// time straight from the segment's runs and written as they come, after a
// plan of the places decoding starts afresh at (tools.h, plan_code): the
// fields of fix-ups that no instruction holds are data items.
#include "tools/views/view_print.h"
#include "tools/views/x86_decoder.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

// Instruction bytes take this many columns; longer instructions push the text on.
constexpr size_t BYTES_COLUMN = 3 * 8;
// Planning decodes the segment again while branches find new places to
// start at, this many times at most: each round can only add places.
constexpr unsigned PLAN_ROUNDS = 4;
constexpr size_t LONGEST_FIELD = 6; // a 48-bit pointer

bool is_branch(const std::string& word) {
    return word[0] == 'j' || word == "call" || word == "lcall" || word == "ljmp" ||
           word.rfind("loop", 0) == 0;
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
                             uint64_t to, const std::string& mnemonic, const std::string& operands) {
    std::string plain = operands.empty() ? mnemonic : mnemonic + " " + operands;
    if (!is_branch(mnemonic)) return plain;
    // A direct far branch spells its address; `jmp word ptr cs:[bx + 0x12]` does not.
    bool far = (mnemonic == "lcall" || mnemonic == "ljmp") && operands.find('[') == std::string::npos;
    const ViewFixup* fixup = branch_fixup_in(places, from, to, far);
    if (fixup != nullptr && !fixup->target.empty()) return mnemonic + " " + terminal_text(fixup->target);
    uint64_t target = 0;
    if (!far && branch_target(operands, target)) return plain + target_label(module, places, target);
    return plain;
}

// The fix-up whose field holds `at`, or nullptr.
const ViewFixup* field_at(const SegmentPlaces& places, uint32_t at) {
    auto fixup = std::upper_bound(places.fixups.begin(), places.fixups.end(), at,
                                  [](uint32_t x, const ViewFixup* f) { return x < f->offset; });
    while (fixup != places.fixups.begin()) {
        const ViewFixup* before = *--fixup;
        if (at - uint64_t{before->offset} >= LONGEST_FIELD) break;
        if (at - uint64_t{before->offset} < before->width) return before;
    }
    return nullptr;
}

bool targets_segment(const ModuleView& module, const SegmentPlaces& places, const ViewFixup& fixup) {
    const ViewSegment& segment = module.segments[places.segment];
    return fixup.target_ref == ViewRef::SEGMENT && fixup.target_name == segment.name &&
           segment.placement.empty() && fixup.kind != "base";
}

// A field where an instruction would start: one data item that names what
// the linker writes there, and the label of a place it targets in this segment.
ViewInstruction field_item(const ModuleView& module, const SegmentPlaces& places,
                           const ViewFixup& fixup, const uint8_t* bytes) {
    const char* directive = fixup.width == 1 ? "db " : fixup.width == 2 ? "dw " : fixup.width == 4 ? "dd " : "df ";
    std::string text = directive;
    if (fixup.kind == "base") text += "seg ";
    if (fixup.kind.rfind("pointer", 0) == 0) text += "far ";
    text += terminal_text(fixup.target);
    if (fixup.self_relative) text += "-$";
    else if (targets_segment(module, places, fixup) && fixup.displacement >= 0)
        text += target_label(module, places, static_cast<uint64_t>(fixup.displacement));
    return {fixup.offset, Bytes(bytes, bytes + fixup.width), text};
}

// The bytes of a decoded instruction that a field may take: its
// displacement, and its immediate bytes (a direct far branch's address, all
// of ENTER's operands).
bool holds_field(const cs_insn& insn, uint32_t at, const ViewFixup& fixup) {
    uint64_t from = fixup.offset - uint64_t{at}, to = from + fixup.width;
    const cs_x86_encoding& code = insn.detail->x86.encoding;
    if (code.disp_size != 0 && from >= code.disp_offset && to <= uint64_t{code.disp_offset} + code.disp_size)
        return true;
    size_t size = insn.size;
    uint64_t immediate = code.imm_offset;
    for (size_t address : {size_t{4}, size_t{6}})
        if (size > address && (insn.bytes[size - address - 1] == 0x9A || insn.bytes[size - address - 1] == 0xEA) &&
            (insn.id == X86_INS_LCALL || insn.id == X86_INS_LJMP))
            immediate = size - address;
    if (insn.id == X86_INS_ENTER) immediate = size - 3;
    return immediate != 0 && from >= immediate && to <= size;
}

// The first field that an instruction decoded at `at` would hold other than
// whole in its displacement or immediate bytes, or nullptr.
const ViewFixup* split_field(const SegmentPlaces& places, const cs_insn& insn, uint32_t at) {
    auto fixup = std::upper_bound(places.fixups.begin(), places.fixups.end(), at,
                                  [](uint32_t x, const ViewFixup* f) { return x < f->offset; });
    for (; fixup != places.fixups.end() && (*fixup)->offset < at + uint64_t{insn.size}; ++fixup)
        if ((*fixup)->width != 0 && !holds_field(insn, at, **fixup)) return *fixup;
    return nullptr;
}

// The first place after `at` where decoding starts afresh, or UINT64_MAX.
uint64_t next_start(const SegmentPlaces& places, uint32_t at) {
    auto after = std::upper_bound(places.starts.begin(), places.starts.end(), at);
    return after == places.starts.end() ? UINT64_MAX : *after;
}

// What decoding at one place gives.
struct Decoded {
    ViewInstruction item;  // the instruction, data item or `db` byte
    bool near_target;      // a direct near branch outside any field, to `target`
    uint64_t target;       //
};

// Decodes one instruction at `at` of `bytes` (the bytes at segment offset
// `from`, `count` of them) as the plan allows; its text only when `texts`.
Decoded decode_one(const ModuleView& module, const SegmentPlaces& places, csh handle, cs_insn* insn,
                   const uint8_t* bytes, size_t count, uint32_t from, uint32_t at, bool texts) {
    const uint8_t* here = bytes + (at - from);
    if (const ViewFixup* field = field_at(places, at))
        if (field->offset == at && at - uint64_t{from} + field->width <= count)
            return {field_item(module, places, *field, here), false, 0};
    uint64_t limit = std::min<uint64_t>(uint64_t{from} + count, next_start(places, at));
    while (field_at(places, at) == nullptr && limit > at) {
        const uint8_t* code = here;
        size_t left = static_cast<size_t>(limit - at);
        uint64_t address = at;
        if (!cs_disasm_iter(handle, &code, &left, &address, insn)) break;
        if (const ViewFixup* split = split_field(places, *insn, at)) {
            limit = split->offset;
            continue;
        }
        Decoded decoded = {{at, Bytes(insn->bytes, insn->bytes + insn->size), ""}, false, 0};
        if (texts)
            decoded.item.text = instruction_text(module, places, at, uint64_t{at} + insn->size,
                                                 insn->mnemonic, insn->op_str);
        std::string mnemonic = insn->mnemonic;
        if (is_branch(mnemonic) && !has_fixups(places, at, uint64_t{at} + insn->size))
            decoded.near_target = branch_target(insn->op_str, decoded.target);
        return decoded;
    }
    // A byte that opens no instruction here is shown as data, and decoding goes on after it.
    char operand[8];
    std::snprintf(operand, sizeof operand, "0x%02X", *here);
    return {{at, Bytes(1, *here), std::string("db ") + operand}, false, 0};
}

// Decodes what starts in [from, from + count) of `bytes` (the bytes at
// segment offset `from`), one item at a time, and hands each to `take`,
// which returns the offset to go on from (0: after the item); the items'
// texts only when `texts`.
template <typename Take>
bool decode_bytes(const ModuleView& module, const SegmentPlaces& places, const uint8_t* bytes,
                  size_t count, uint32_t from, bool texts, Take take) {
    csh handle = x86_decoder(module.segments[places.segment].use32);
    if (handle == 0) return false;
    cs_insn* insn = cs_malloc(handle);
    uint64_t at = from, end = uint64_t{from} + count;
    while (at < end) {
        Decoded decoded = decode_one(module, places, handle, insn, bytes, count, from,
                                     static_cast<uint32_t>(at), texts);
        uint64_t next = take(decoded);
        at = next > at ? next : at + decoded.item.bytes.size();
    }
    cs_free(insn, 1);
    return true;
}

// The places of a segment's code that decoding starts afresh at, apart from
// the branch targets: its labels, and the places its fix-ups target.
std::vector<uint32_t> fixed_starts(const ModuleView& module, const SegmentPlaces& places) {
    std::vector<uint32_t> starts;
    const ViewSegment& segment = module.segments[places.segment];
    for (const ViewSymbol* label : places.labels) starts.push_back(label->offset);
    // Fix-ups target segments by name; a COMDAT's block is no segment of one.
    if (!segment.placement.empty()) return starts;
    for (const ViewFixup& fixup : module.fixups)
        if (targets_segment(module, places, fixup) && fixup.displacement >= segment.base &&
            static_cast<uint64_t>(fixup.displacement) < segment.base + segment.length)
            starts.push_back(static_cast<uint32_t>(fixup.displacement));
    return starts;
}

// Keeps each place once, in order, and none inside a field: a field is whole.
void settle_starts(const SegmentPlaces& places, std::vector<uint32_t>& starts) {
    std::sort(starts.begin(), starts.end());
    starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
    starts.erase(std::remove_if(starts.begin(), starts.end(),
                                [&](uint32_t at) {
                                    const ViewFixup* field = field_at(places, at);
                                    return field != nullptr && field->offset != at;
                                }),
                 starts.end());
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
    print_fixups(module, places, insn.address, insn.address + uint64_t{insn.bytes.size()}, out);
}

// A stretch's instructions, each on its line; an iterated block's later
// copies are one line with their fix-ups, and decoding goes on after them.
void disassemble_stretch(const ModuleView& module, const SegmentPlaces& places, const Stretch& stretch,
                         ViewSink& out) {
    const ViewSegment& view = module.segments[places.segment];
    const uint8_t* bytes = stretch.run->bytes.data() + (stretch.from - stretch.run->offset);
    uint64_t from = stretch.from;
    while (from < stretch.to) {
        uint32_t at = static_cast<uint32_t>(from);
        if (const ViewRepeat* repeat = repeat_at(view, at)) {
            uint64_t end = std::min<uint64_t>(uint64_t{repeat->offset} + repeat->length, stretch.to);
            print_repeat_line(view, at, static_cast<uint32_t>(end - from), repeat->period, out);
            print_fixups(module, places, from, end, out);
            from = end;
            continue;
        }
        uint64_t to = std::min<uint64_t>(stretch.to, next_repeat(view, at));
        uint64_t reached = to;
        decode_bytes(module, places, bytes + (from - stretch.from), static_cast<size_t>(to - from), at, true,
                     [&](const Decoded& decoded) -> uint64_t {
                         put_instruction(module, places, decoded.item, out);
                         reached = decoded.item.address + uint64_t{decoded.item.bytes.size()};
                         return 0;
                     });
        from = std::max(reached, to);
    }
}

void disassemble(const ModuleView& module, size_t segment, ViewSink& out) {
    const ViewSegment& view = module.segments[segment];
    SegmentPlaces places = segment_places(module, segment);
    plan_code(module, places);
    print_fixups(module, places, 0, view.base, out);
    size_t next = 0;
    for (const Stretch& stretch : segment_stretches(view, places)) {
        print_labels(module, places, next, stretch.from, out);
        if (stretch.run == nullptr) print_no_data(module, places, stretch, out);
        else disassemble_stretch(module, places, stretch, out);
    }
    uint64_t end = std::max<uint64_t>(view.base, data_end(view));
    print_labels(module, places, next, UINT64_MAX, out);
    print_fixups(module, places, end, UINT64_MAX, out);
}

} // namespace

bool disassembler_present() { return true; }

void plan_code(const ModuleView& module, SegmentPlaces& places) {
    const ViewSegment& view = module.segments[places.segment];
    std::vector<uint32_t> fixed = fixed_starts(module, places);
    places.starts = fixed;
    settle_starts(places, places.starts);
    // The branches decoded from one round's places start the next round;
    // iterated copies are left out, as the disassembly shows them. A place
    // where the round's decoding already put an item's start changes
    // nothing, so the plan is whole once every new place is one.
    for (unsigned round = 0; round < PLAN_ROUNDS; ++round) {
        std::vector<uint32_t> found = fixed, items;
        for (const Stretch& stretch : segment_stretches(view, places)) {
            if (stretch.run == nullptr) continue;
            const uint8_t* bytes = stretch.run->bytes.data() + (stretch.from - stretch.run->offset);
            decode_bytes(module, places, bytes, static_cast<size_t>(stretch.to - stretch.from), stretch.from,
                         false, [&](const Decoded& decoded) -> uint64_t {
                             uint64_t target = decoded.target;
                             items.push_back(decoded.item.address);
                             if (decoded.near_target && target >= view.base &&
                                 target < uint64_t{view.base} + view.length)
                                 found.push_back(static_cast<uint32_t>(target));
                             const ViewRepeat* repeat = repeat_at(view, decoded.item.address);
                             return repeat == nullptr ? 0 : repeat->offset + uint64_t{repeat->length};
                         });
        }
        settle_starts(places, found);
        bool settled = true;
        for (uint32_t at : found)
            if (!std::binary_search(places.starts.begin(), places.starts.end(), at) &&
                !std::binary_search(items.begin(), items.end(), at))
                settled = false;
        places.starts = std::move(found);
        if (settled) break;
    }
}

bool decode_instructions(const ModuleView& module, const SegmentPlaces& places, uint32_t from,
                         uint64_t to, std::vector<ViewInstruction>& out) {
    out.clear();
    Bytes image;
    read_segment_bytes(module.segments[places.segment], from, to, image);
    return decode_bytes(module, places, image.data(), image.size(), from, true,
                        [&](const Decoded& decoded) -> uint64_t {
                            out.push_back(decoded.item);
                            return 0;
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
        if (code && x86_decoder(view.use32) != 0) disassemble(module, segment, out);
        else print_data_rows(module, segment, out);
    }
}
