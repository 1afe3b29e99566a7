// The disassembly view (-d): code segments as x86 instructions decoded by
// Capstone, each fix-up on a line under the instruction it patches, and the
// other segments as hex and ASCII rows. Instructions are decoded one at a
// time straight from the segment's runs and written as they come, after a
// plan of the places decoding starts afresh at (tools.h, plan_code): the
// fields of fix-ups that no instruction holds are data items. The plan
// decodes each byte once, from the strongest places first, and the view
// decodes it again by the same rules, so both give the same items.
#include "tools/views/view_print.h"
#include "tools/views/x86_decoder.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>

namespace {

// Instruction bytes take this many columns; longer instructions push the text on.
constexpr size_t BYTES_COLUMN = 3 * 8;
constexpr size_t LONGEST_FIELD = 6; // a 48-bit pointer

bool is_branch(const char* word) {
    return word[0] == 'j' || std::strcmp(word, "call") == 0 || std::strcmp(word, "lcall") == 0 ||
           std::strcmp(word, "ljmp") == 0 || std::strncmp(word, "loop", 4) == 0;
}

// After these, what follows is reached from elsewhere or not at all.
bool ends_flow(unsigned id) {
    return id == X86_INS_JMP || id == X86_INS_LJMP || id == X86_INS_RET || id == X86_INS_RETF ||
           id == X86_INS_IRET || id == X86_INS_IRETD;
}

// The number a direct near branch's operand spells, when it is one.
bool branch_target(const char* operands, uint64_t& target) {
    if (operands[0] < '0' || operands[0] > '9') return false;
    char* end = nullptr;
    target = std::strtoull(operands, &end, 0);
    return end != nullptr && *end == '\0';
}

// An instruction's text. A branch through a fix-up names the fix-up's
// target rather than the number the field holds before linking; a direct
// far branch takes it from the offset or pointer fix-up of its address; a
// near branch to a place in its own segment names the label at or before it.
void instruction_text(const ModuleView& module, const SegmentPlaces& places, uint32_t from,
                      uint64_t to, const char* mnemonic, const char* operands, std::string& text) {
    text = mnemonic;
    if (*operands != '\0') text.append(" ").append(operands);
    if (!is_branch(mnemonic)) return;
    // A direct far branch spells its address; `jmp word ptr cs:[bx + 0x12]` does not.
    bool far = (std::strcmp(mnemonic, "lcall") == 0 || std::strcmp(mnemonic, "ljmp") == 0) &&
               std::strchr(operands, '[') == nullptr;
    const ViewFixup* fixup = branch_fixup_in(places, from, to, far);
    if (fixup != nullptr && !fixup->target.empty()) {
        text = std::string(mnemonic) + " " + terminal_text(fixup->target);
        return;
    }
    uint64_t target = 0;
    if (!far && branch_target(operands, target)) text += target_label(module, places, target);
}

bool targets_segment(const ModuleView& module, const SegmentPlaces& places, const ViewFixup& fixup) {
    const ViewSegment& segment = module.segments[places.segment];
    return fixup.target_ref == ViewRef::SEGMENT && fixup.target_name == segment.name &&
           segment.placement.empty() && fixup.kind != "base";
}

// A fix-up that may patch opcode bytes: an emulator's names an external,
// adds at most a word and is not relative to its field.
bool may_patch(const ViewFixup& fixup) {
    return fixup.target_ref == ViewRef::EXTERNAL && !fixup.self_relative && fixup.width <= 2 &&
           fixup.width != 0 && fixup.kind != "base";
}

// The bytes an emulator's fix-up patches: FWAIT (9B), an ESC opcode
// (D8..DF), a segment override before one, or NOP before FWAIT.
bool x87_bytes(const uint8_t* at, size_t left) {
    auto esc = [](uint8_t byte) { return byte >= 0xD8 && byte <= 0xDF; };
    if (left == 0) return false;
    if (at[0] == 0x9B || esc(at[0])) return true;
    bool prefix = at[0] == 0x26 || at[0] == 0x2E || at[0] == 0x36 || at[0] == 0x3E;
    return left > 1 && ((prefix && esc(at[1])) || (at[0] == 0x90 && at[1] == 0x9B));
}

// A field where an instruction would start: one data item that names what
// the linker writes there, and the label of a place it targets in this segment.
std::string field_text(const ModuleView& module, const SegmentPlaces& places, const ViewFixup& fixup) {
    const char* directive = fixup.width == 1 ? "db " : fixup.width == 2 ? "dw " : fixup.width == 4 ? "dd " : "df ";
    std::string text = directive;
    if (fixup.kind == "base") text += "seg ";
    if (fixup.kind.rfind("pointer", 0) == 0) text += "far ";
    text += terminal_text(fixup.target);
    if (fixup.self_relative) text += "-$";
    else if (targets_segment(module, places, fixup) && fixup.displacement >= 0)
        text += target_label(module, places, static_cast<uint64_t>(fixup.displacement));
    return text;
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

// A patching field the instruction at `at` holds: one that starts at it, or
// lies within its bytes before its displacement and immediate.
bool patches_opcode(const cs_insn& insn, uint32_t at, const ViewFixup& fixup) {
    if (fixup.offset == at) return true;
    const cs_x86_encoding& code = insn.detail->x86.encoding;
    uint64_t opcode_end = insn.size;
    if (code.disp_size != 0) opcode_end = std::min<uint64_t>(opcode_end, code.disp_offset);
    if (code.imm_offset != 0) opcode_end = std::min<uint64_t>(opcode_end, code.imm_offset);
    return fixup.offset - uint64_t{at} + fixup.width <= opcode_end;
}

// A decoding's place among the segment's fix-ups and starts; it moves on
// as decoding does, and looks a place up afresh when sent back.
struct Cursor {
    const SegmentPlaces& places;
    size_t fix = 0;   // the first fix-up at or after the place
    size_t start = 0; // the first start after the place
};

void seek(Cursor& cursor, uint32_t at) {
    const auto& fixups = cursor.places.fixups;
    if (cursor.fix > 0 && fixups[cursor.fix - 1]->offset >= at) cursor.fix = 0;
    for (int step = 0; cursor.fix < fixups.size() && fixups[cursor.fix]->offset < at; ++step, ++cursor.fix)
        if (step == 4) {
            cursor.fix = static_cast<size_t>(
                std::lower_bound(fixups.begin() + static_cast<long>(cursor.fix), fixups.end(), at,
                                 [](const ViewFixup* f, uint32_t x) { return f->offset < x; }) -
                fixups.begin());
            break;
        }
}

// The first place of `starts` after `at`, or UINT64_MAX.
uint64_t next_start(Cursor& cursor, uint32_t at) {
    const auto& starts = cursor.places.starts;
    if (cursor.start > 0 && starts[cursor.start - 1] > at) cursor.start = 0;
    for (int step = 0; cursor.start < starts.size() && starts[cursor.start] <= at; ++step, ++cursor.start)
        if (step == 4) {
            cursor.start = static_cast<size_t>(
                std::upper_bound(starts.begin() + static_cast<long>(cursor.start), starts.end(), at) - starts.begin());
            break;
        }
    return cursor.start == starts.size() ? UINT64_MAX : starts[cursor.start];
}

// What decoding at one place gives.
struct Decoded {
    uint32_t address = 0;          // its first byte's segment offset
    const uint8_t* bytes = nullptr; // its bytes, in the segment's run
    size_t size = 0;               //
    std::string text;              // its text, when asked for
    bool instruction = false;      // an instruction, not a data item or a `db` byte
    bool field = false;            // a field's data item
    bool near_target = false;      // a direct near branch outside any field, to `target`
    uint64_t target = 0;           //
    bool ends_flow = false;        // an unconditional jump or a return
    bool tried_patch = false;      // patching fields were let be held
    std::vector<uint32_t> held;    // the patching fields it holds that were not in the plan

    ViewInstruction item() const { return {address, Bytes(bytes, bytes + size), text}; }
};

// How one decoding asks the plan: the first place after `at` it must not
// reach across, and whether a patching field is held.
struct Rules {
    uint64_t limit;                                       // decoding stops before it
    bool patching;                                        // fields at `at` may patch its opcode bytes
    const std::function<bool(const ViewFixup&)>* patched; // a field in the plan's patches
};

void byte_item(uint32_t at, const uint8_t* here, bool texts, Decoded& out) {
    out.address = at;
    out.bytes = here;
    out.size = 1;
    out.instruction = out.field = out.near_target = out.ends_flow = false;
    if (!texts) return;
    char operand[8];
    std::snprintf(operand, sizeof operand, "0x%02X", *here);
    out.text = std::string("db ") + operand;
}

// Decodes one instruction at `at` of `bytes` (the bytes at segment offset
// `from`, `count` of them) as the rules allow; its text only when `texts`.
void decode_one(const ModuleView& module, const X86Decoder& coder, Cursor& cursor, const uint8_t* bytes,
                size_t count, uint32_t from, uint32_t at, const Rules& rules, bool texts, Decoded& out) {
    const SegmentPlaces& places = cursor.places;
    const auto& fixups = places.fixups;
    const uint8_t* here = bytes + (at - from);
    out.held.clear();
    out.tried_patch = false;
    seek(cursor, at);
    // No instruction starts inside a field, unless the field patches opcode bytes.
    for (size_t k = cursor.fix; k-- > 0;) {
        uint64_t into = at - uint64_t{fixups[k]->offset};
        if (into >= LONGEST_FIELD) break;
        if (into < fixups[k]->width && !(*rules.patched)(*fixups[k])) return byte_item(at, here, texts, out);
    }
    const ViewFixup* field = nullptr;
    for (size_t k = cursor.fix; k < fixups.size() && fixups[k]->offset == at && field == nullptr; ++k)
        if (fixups[k]->width != 0) field = fixups[k];
    auto patching = [&](const ViewFixup& f) {
        if ((*rules.patched)(f)) return true;
        bool may = rules.patching && may_patch(f) && f.offset >= from && f.offset - uint64_t{from} < count &&
                   x87_bytes(bytes + (f.offset - from), static_cast<size_t>(uint64_t{from} + count - f.offset));
        out.tried_patch = out.tried_patch || may;
        return may;
    };
    bool fits = field != nullptr && at - uint64_t{from} + field->width <= count;
    if (field == nullptr || patching(*field)) {
        uint64_t limit = std::min<uint64_t>(uint64_t{from} + count, rules.limit);
        while (limit > at) {
            const uint8_t* code = here;
            size_t left = static_cast<size_t>(limit - at);
            uint64_t address = at;
            cs_insn* insn = coder.brief;
            if (!cs_disasm_iter(coder.plain, &code, &left, &address, insn)) break;
            uint64_t end = uint64_t{at} + insn->size;
            bool has_fields = cursor.fix < fixups.size() && fixups[cursor.fix]->offset < end;
            if (has_fields) {
                // The fields in it decide whether it stands: decoded again with its details.
                code = here;
                left = insn->size;
                address = at;
                insn = coder.full;
                if (!cs_disasm_iter(coder.detailed, &code, &left, &address, insn)) break;
                const ViewFixup* split = nullptr;
                out.held.clear();
                for (size_t k = cursor.fix; k < fixups.size() && fixups[k]->offset < end && split == nullptr; ++k) {
                    const ViewFixup& f = *fixups[k];
                    if (f.width == 0 || holds_field(*insn, at, f)) continue;
                    if (patching(f) && patches_opcode(*insn, at, f)) {
                        if (!(*rules.patched)(f)) out.held.push_back(f.offset);
                        continue;
                    }
                    split = &f;
                }
                if (split != nullptr) {
                    limit = split->offset;
                    continue;
                }
            }
            out.address = at;
            out.bytes = here;
            out.size = insn->size;
            out.instruction = true;
            out.field = false;
            out.ends_flow = ends_flow(insn->id);
            out.near_target = false;
            if (texts) instruction_text(module, places, at, end, insn->mnemonic, insn->op_str, out.text);
            if (!has_fields && is_branch(insn->mnemonic)) out.near_target = branch_target(insn->op_str, out.target);
            return;
        }
        out.held.clear();
    }
    if (field != nullptr && fits) {
        out.address = at;
        out.bytes = here;
        out.size = field->width;
        out.field = true;
        out.instruction = out.near_target = out.ends_flow = false;
        if (texts) out.text = field_text(module, places, *field);
        return;
    }
    byte_item(at, here, texts, out);
}

// The plan's patching fields, by offset.
bool in_patches(const SegmentPlaces& places, const ViewFixup& fixup) {
    return !places.patches.empty() &&
           std::binary_search(places.patches.begin(), places.patches.end(), fixup.offset) && may_patch(fixup);
}

// Decodes what starts in [from, from + count) of `bytes` (the bytes at
// segment offset `from`) as the plan says, one item at a time, and hands
// each to `take`; the items' texts only when `texts`.
template <typename Take>
bool decode_bytes(const ModuleView& module, const SegmentPlaces& places, const uint8_t* bytes,
                  size_t count, uint32_t from, bool texts, Take take) {
    const X86Decoder* coder = x86_decoders(module.segments[places.segment].use32);
    if (coder == nullptr) return false;
    Cursor cursor = {places};
    std::function<bool(const ViewFixup&)> patched = [&](const ViewFixup& f) { return in_patches(places, f); };
    Decoded decoded;
    uint64_t at = from, end = uint64_t{from} + count;
    while (at < end) {
        uint32_t here = static_cast<uint32_t>(at);
        Rules rules = {next_start(cursor, here), false, &patched};
        decode_one(module, *coder, cursor, bytes, count, from, here, rules, texts, decoded);
        take(decoded);
        at += decoded.size;
    }
    return true;
}

// ---- the plan -------------------------------------------------------------------

enum : uint8_t { PLACE_STRONG = 0, PLACE_TARGET = 1, PLACE_GUESS = 2 };

// A place to decode from: how strong, and whether decoding reached it from
// an instruction before it (so that a patching field there may be held).
struct Place {
    uint32_t at;
    bool flow;
};

// The plan as it grows: which bytes of each run an item covers, the places
// taken, the patching fields held, and the places still to decode from.
struct Planner {
    const ModuleView& module;
    SegmentPlaces& places;
    const ViewSegment& view;
    const X86Decoder& coder;
    std::vector<std::vector<bool>> covered = {}; // by run, a flag a byte
    std::set<uint32_t> taken = {};
    std::set<uint32_t> patches = {};
    std::vector<Place> queues[3] = {};           // by strength, PLACE_STRONG first
};

// The run that holds `at`, or SIZE_MAX.
size_t run_holding(const ViewSegment& view, uint32_t at) {
    auto after = std::upper_bound(view.runs.begin(), view.runs.end(), at,
                                  [](uint32_t x, const ViewRun& run) { return x < run.offset; });
    if (after == view.runs.begin()) return SIZE_MAX;
    size_t run = static_cast<size_t>(after - view.runs.begin()) - 1;
    return at - uint64_t{view.runs[run].offset} < view.runs[run].bytes.size() ? run : SIZE_MAX;
}

// Where a stretch that holds `at` ends: its run's end, the next label or iterated copy.
uint64_t stretch_end(const ViewSegment& view, const SegmentPlaces& places, size_t run, uint32_t at) {
    uint64_t end = view.runs[run].offset + uint64_t{view.runs[run].bytes.size()};
    auto label = std::upper_bound(places.labels.begin(), places.labels.end(), at,
                                  [](uint32_t x, const ViewSymbol* l) { return x < l->offset; });
    if (label != places.labels.end()) end = std::min<uint64_t>(end, (*label)->offset);
    return std::min(end, next_repeat(view, at));
}

// Inside a field that no instruction holds.
bool inside_data_field(const SegmentPlaces& places, const std::set<uint32_t>& patches, uint32_t at) {
    auto fixup = std::lower_bound(places.fixups.begin(), places.fixups.end(), at,
                                  [](const ViewFixup* f, uint32_t x) { return f->offset < x; });
    while (fixup != places.fixups.begin()) {
        const ViewFixup& before = **--fixup;
        if (at - uint64_t{before.offset} >= LONGEST_FIELD) break;
        if (at - uint64_t{before.offset} < before.width && !(patches.count(before.offset) && may_patch(before)))
            return true;
    }
    return false;
}

// Decodes on from `place` until an item decoded before, the end of its
// stretch, an unconditional transfer or a byte that opens no instruction;
// the branches it meets and the places after it wait in the queues.
void sweep(Planner& plan, Place place, unsigned strength) {
    const ViewSegment& view = plan.view;
    size_t run = run_holding(view, place.at);
    if (run == SIZE_MAX || repeat_at(view, place.at) != nullptr) return;
    std::vector<bool>& covered = plan.covered[run];
    uint32_t base = view.runs[run].offset;
    if (covered[place.at - base]) return;
    if (strength != PLACE_STRONG) {
        if (inside_data_field(plan.places, plan.patches, place.at)) return;
        plan.taken.insert(place.at);
    }
    uint64_t end = stretch_end(view, plan.places, run, place.at);
    auto next = plan.taken.upper_bound(place.at);
    uint64_t limit = next == plan.taken.end() ? UINT64_MAX : *next;
    uint64_t stop = std::min(end, limit); // a place taken is decoded from itself
    std::function<bool(const ViewFixup&)> patched = [&](const ViewFixup& f) {
        return plan.patches.count(f.offset) != 0 && may_patch(f);
    };
    Cursor cursor = {plan.places};
    Decoded decoded;
    const uint8_t* bytes = view.runs[run].bytes.data() + (place.at - base);
    size_t count = static_cast<size_t>(end - place.at);
    bool flow = place.flow;
    for (uint64_t at = place.at; at < stop && !covered[at - base];) {
        uint32_t here = static_cast<uint32_t>(at);
        decode_one(plan.module, plan.coder, cursor, bytes, count, place.at, here, {limit, flow, &patched}, false,
                   decoded);
        if (decoded.tried_patch && decoded.held.empty())
            decode_one(plan.module, plan.coder, cursor, bytes, count, place.at, here, {limit, false, &patched},
                       false, decoded);
        plan.patches.insert(decoded.held.begin(), decoded.held.end());
        for (size_t k = 0; k < decoded.size; ++k) covered[at - base + k] = true;
        at += decoded.size;
        if (decoded.near_target && decoded.target >= view.base && decoded.target < uint64_t{view.base} + view.length)
            plan.queues[strength == PLACE_GUESS ? PLACE_GUESS : PLACE_TARGET].push_back(
                {static_cast<uint32_t>(decoded.target), true});
        // What follows is reached by no decoding: it holds no patching field.
        if ((!decoded.instruction && !decoded.field) || decoded.ends_flow) {
            if (at < stop) plan.queues[PLACE_GUESS].push_back({static_cast<uint32_t>(at), false});
            return;
        }
        flow = true;
    }
}

// The strongest places: each stretch's start (segment, runs, labels), the
// places fix-ups target in the segment, the ends of self-relative fields
// and both ends of each iterated copy.
std::vector<uint32_t> strong_places(const ModuleView& module, const SegmentPlaces& places) {
    std::vector<uint32_t> starts;
    const ViewSegment& segment = module.segments[places.segment];
    for (const ViewRun& run : segment.runs) starts.push_back(run.offset);
    for (const ViewSymbol* label : places.labels) starts.push_back(label->offset);
    for (const ViewFixup* fixup : places.fixups)
        if (fixup->self_relative && (fixup->width == 2 || fixup->width == 4))
            starts.push_back(fixup->offset + fixup->width);
    for (const ViewRepeat& repeat : segment.repeats) {
        starts.push_back(repeat.offset);
        starts.push_back(repeat.offset + repeat.length);
    }
    // Fix-ups target segments by name; a COMDAT's block is no segment of one.
    if (!segment.placement.empty()) return starts;
    for (const ViewFixup& fixup : module.fixups)
        if (targets_segment(module, places, fixup) && fixup.displacement >= segment.base &&
            static_cast<uint64_t>(fixup.displacement) < segment.base + segment.length)
            starts.push_back(static_cast<uint32_t>(fixup.displacement));
    return starts;
}

void put_instruction(const ModuleView& module, const SegmentPlaces& places, const Decoded& insn,
                     std::string& line, ViewSink& out) {
    static const char DIGITS[] = "0123456789ABCDEF";
    const ViewSegment& view = module.segments[places.segment];
    line.assign("    ").append(offset_digits(view, insn.address)).append(": ");
    size_t column = line.size() + BYTES_COLUMN;
    for (size_t i = 0; i < insn.size; ++i) {
        if (i > 0) line += ' ';
        line += DIGITS[insn.bytes[i] >> 4];
        line += DIGITS[insn.bytes[i] & 15];
    }
    line.append(line.size() < column ? column - line.size() : 1, ' ');
    // The mnemonic in its colour, with --color.
    ListColours colours = list_colours(out.colour);
    uint64_t end = insn.address + uint64_t{insn.size};
    bool fixed = has_fixups(places, insn.address, end);
    // An operand that spells a fix-up field's number names its target instead.
    std::string named = fixed ? named_operands(insn.address, insn.bytes, insn.size, insn.text,
                                               fixups_starting_in(places, insn.address, end))
                              : std::string();
    const std::string& text = fixed ? named : insn.text;
    size_t blank = std::min(text.find(' '), text.size());
    line.append(colours.mnemonic).append(text, 0, blank).append(colours.reset);
    line.append(text, blank, std::string::npos) += '\n';
    out += line;
    if (fixed) print_fixups(module, places, insn.address, end, out);
}

// A stretch's instructions, each on its line; an iterated block's later
// copies are one line with their fix-ups, and decoding goes on after them.
void disassemble_stretch(const ModuleView& module, const SegmentPlaces& places, const Stretch& stretch,
                         ViewSink& out) {
    const ViewSegment& view = module.segments[places.segment];
    const uint8_t* bytes = stretch.run->bytes.data() + (stretch.from - stretch.run->offset);
    std::string line;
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
                     [&](const Decoded& decoded) {
                         put_instruction(module, places, decoded, line, out);
                         reached = decoded.address + uint64_t{decoded.size};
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
    places.starts.clear();
    places.patches.clear();
    const X86Decoder* coder = x86_decoders(view.use32);
    if (coder == nullptr) return;
    Planner plan = {module, places, view, *coder};
    for (const ViewRun& run : view.runs) plan.covered.emplace_back(run.bytes.size(), false);
    // A place inside a field is none; a stretch is still decoded from its start.
    std::vector<uint32_t> strong = strong_places(module, places);
    for (uint32_t at : strong)
        if (!inside_data_field(places, plan.patches, at)) plan.taken.insert(at);
    strong.assign(plan.taken.begin(), plan.taken.end());
    for (const Stretch& stretch : segment_stretches(view, places))
        if (stretch.run != nullptr) strong.push_back(stretch.from);
    std::sort(strong.begin(), strong.end());
    strong.erase(std::unique(strong.begin(), strong.end()), strong.end());
    for (uint32_t at : strong) sweep(plan, {at, true}, PLACE_STRONG);
    // Each queue grows as its own places are decoded; a weaker one waits for the stronger.
    for (unsigned strength : {PLACE_TARGET, PLACE_GUESS})
        for (size_t k = 0; k < plan.queues[strength].size(); ++k) sweep(plan, plan.queues[strength][k], strength);
    places.patches.assign(plan.patches.begin(), plan.patches.end());
    for (uint32_t at : plan.taken)
        if (!inside_data_field(places, plan.patches, at)) places.starts.push_back(at);
}

bool decode_instructions(const ModuleView& module, const SegmentPlaces& places, uint32_t from,
                         uint64_t to, std::vector<ViewInstruction>& out) {
    out.clear();
    Bytes image;
    read_segment_bytes(module.segments[places.segment], from, to, image);
    return decode_bytes(module, places, image.data(), image.size(), from, true,
                        [&](const Decoded& decoded) { out.push_back(decoded.item()); });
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
        if (code && x86_decoders(view.use32) != nullptr) disassemble(module, segment, out);
        else print_data_rows(module, segment, out);
    }
}
