// vesko-objdump's text: a module as GNU objdump prints an object file, in
// the shape that asm-differ and decomp.me parse. The section headers (-h),
// the symbol table (-t), the relocation records (-r) and the disassembly
// (-d) of each segment and COMDAT, every one in its own USE16 or USE32
// mode. The places decoding starts at and the fix-up fields that are data
// items come from the one plan of the code (plan_code); the instruction
// text is GNU's own (gnu_text.h).
#include "tools/views/gnu_text.h"
#include "tools/views/view_print.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr size_t GNU_BYTES_COLUMN = 3 * GNU_BYTES_PER_LINE; // "xx " a byte
// Without -z, objdump shows a run of zero bytes this long as `...`, and one
// this short at the end of a symbol's stretch not at all.
constexpr uint64_t SKIP_ZEROES = 8;
constexpr uint64_t SKIP_ZEROES_AT_END = 3;

std::string hex(uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(value));
    return text;
}

std::string byte_hex(uint8_t value) {
    char text[4];
    std::snprintf(text, sizeof text, "%02x ", unsigned{value});
    return text;
}

std::string hex8(uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "%08llx", static_cast<unsigned long long>(value));
    return text;
}

// `+0x4`, `-0x2`, "" for 0.
std::string addend_text(int64_t value) {
    if (value == 0) return "";
    uint64_t size = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    return (value < 0 ? "-0x" : "+0x") + hex(size);
}

uint64_t segment_end(const ViewSegment& segment) {
    return std::max<uint64_t>(segment.base + segment.length, data_end(segment));
}

// objdump drops leading zeros of the address column four at a time, as the
// section's end allows: 4 digits below 0x1000, else 8.
int address_width(const ViewSegment& segment) {
    return segment_end(segment) < 0x1000 ? 4 : 8;
}

// The fork's name of a fix-up's kind: OFF16, OFFPC16, SEG, FAR16, ...
std::string relocation_type(const ViewFixup& fixup) {
    struct Name {
        const char* kind;
        const char* plain;
        const char* relative;
    };
    static const Name NAMES[] = {
        {"lobyte", "8LO", "PC8LO"},       {"hibyte", "8HI", "PC8HI"},
        {"offset", "OFF16", "OFFPC16"},   {"loader offset", "OFF16L", "OFFPC16L"},
        {"base", "SEG", "SEG"},           {"pointer", "FAR16", "FAR16"},
        {"offset32", "OFF32", "OFFPC32"}, {"loader offset32", "OFF32L", "OFFPC32L"},
    };
    for (const Name& name : NAMES)
        if (fixup.kind == name.kind) return fixup.self_relative ? name.relative : name.plain;
    return "UNKNOWN";
}

// The fix-up's own displacement: what the linker adds to the target
// besides the field's value, which stays in the instruction, as in a
// relocation whose addend is in place (asm-differ adds the two).
int64_t own_displacement(const ViewSegment& segment, const ViewFixup& fixup) {
    bool wide =
        fixup.kind == "offset32" || fixup.kind == "loader offset32" || fixup.kind == "pointer48";
    unsigned width = fixup.kind == "base" || fixup.width < 2 ? 0 : wide ? 4 : 2;
    Bytes field;
    read_segment_bytes(segment, fixup.offset, fixup.offset + uint64_t{width}, field);
    uint32_t value = 0;
    for (size_t k = 0; k < field.size(); ++k)
        value |= static_cast<uint32_t>(field[k]) << (8 * k);
    int64_t own = fixup.displacement - value;
    return wide ? static_cast<int32_t>(own) : static_cast<int16_t>(own);
}

// What a fix-up's target names, as the relocation's symbol.
std::string target_symbol(const ViewSegment& segment, const ViewFixup& fixup) {
    switch (fixup.target_ref) {
    case ViewRef::SEGMENT:
    case ViewRef::GROUP:
    case ViewRef::EXTERNAL:
    case ViewRef::FRAME:
        return terminal_text(fixup.target_name) + addend_text(own_displacement(segment, fixup));
    default: return terminal_text(fixup.target);
    }
}

// The frame as a WRTSEG relocation names it, or "" when the frame is the
// target's own (F4 and F5 among them).
std::string frame_symbol(const ViewFixup& fixup) {
    switch (fixup.frame_ref) {
    case ViewRef::SEGMENT:
    case ViewRef::GROUP:
    case ViewRef::EXTERNAL:
    case ViewRef::FRAME:
        if (fixup.frame_ref == fixup.target_ref && fixup.frame_name == fixup.target_name) return "";
        return terminal_text(fixup.frame_name);
    default: return "";
    }
}

// A fix-up as BFD relocations: TYPE and SYMBOL at an offset; a frame that
// is not the target adds a WRTSEG one, a 48-bit pointer is OFF32 and SEG.
struct Relocation {
    uint64_t offset;
    std::string type;
    std::string symbol;
};

void add_relocations(const ViewSegment& segment, const ViewFixup& fixup,
                     std::vector<Relocation>& out) {
    std::string symbol = target_symbol(segment, fixup);
    if (fixup.kind == "pointer48") {
        out.push_back({fixup.offset, "OFF32", symbol});
        out.push_back({fixup.offset + uint64_t{4}, "SEG", terminal_text(fixup.target_name)});
    } else {
        out.push_back({fixup.offset, relocation_type(fixup), symbol});
    }
    std::string frame = frame_symbol(fixup);
    if (!frame.empty()) out.push_back({fixup.offset, "WRTSEG", frame});
}

// What a segment's disassembly works from.
struct Dump {
    const ModuleView& module;
    const ObjdumpOptions& options;
    const ViewSegment& view;
    SegmentPlaces places;
    Bytes image; // the segment's bytes from its base, zero where no record gave any
    std::vector<ViewInstruction> data; // the plan's data items: fix-up fields no instruction holds
    int width;                         // address column
};

// The places' fix-ups whose fields start in [from, to).
std::pair<std::vector<const ViewFixup*>::const_iterator,
          std::vector<const ViewFixup*>::const_iterator>
fixups_in(const SegmentPlaces& places, uint64_t from, uint64_t to) {
    auto first =
        std::partition_point(places.fixups.begin(), places.fixups.end(),
                             [from](const ViewFixup* fixup) { return fixup->offset < from; });
    auto last = std::partition_point(first, places.fixups.end(),
                                     [to](const ViewFixup* fixup) { return fixup->offset < to; });
    return {first, last};
}

// A data item of the plan: a directive (`dw _TEXT+0x15`) in a fix-up's field.
bool is_data_item(const SegmentPlaces& places, const ViewInstruction& item) {
    if (item.text.size() < 3 || item.text[0] != 'd' || item.text[2] != ' ') return false;
    auto [first, last] = fixups_in(places, item.address, item.address + uint64_t{1});
    for (auto fixup = first; fixup != last; ++fixup)
        if ((*fixup)->width == item.bytes.size()) return true;
    return false;
}

// The symbol a place is named after: the label at or before it, else the
// first label (`_f-0x2`, as objdump names a place before every symbol);
// "" in a segment without labels.
std::string place_name(const Dump& dump, uint64_t at) {
    std::string label = target_label(dump.module, dump.places, at);
    if (!label.empty()) return label.substr(2, label.size() - 3);
    if (dump.places.labels.empty()) return "";
    const ViewSymbol* first = dump.places.labels.front();
    if (at >= first->offset) return "";
    return terminal_text(first->name) + "-0x" + hex(first->offset - at);
}

void put_label(uint64_t at, const std::string& name, ViewSink& out) {
    out += "\n" + hex8(at) + " <" + name + ">:\n";
}

std::string address_column(const Dump& dump, uint64_t at) {
    char text[24];
    std::snprintf(text, sizeof text, "%*llx:", dump.width, static_cast<unsigned long long>(at));
    return text;
}

// The lines of one instruction or data item: its bytes GNU_BYTES_PER_LINE
// to a line, the text after the first, then its relocations.
void put_line(const Dump& dump, uint64_t at, size_t length, const std::string& text,
              ViewSink& out) {
    const uint8_t* bytes = dump.image.data() + (at - dump.view.base);
    std::string line = address_column(dump, at) + "\t";
    if (dump.options.raw_bytes) {
        size_t first = std::min(length, GNU_BYTES_PER_LINE);
        for (size_t k = 0; k < first; ++k)
            line += byte_hex(bytes[k]);
        line.append(GNU_BYTES_COLUMN - 3 * first, ' ');
        line += "\t";
    }
    out += line + text + "\n";
    if (dump.options.raw_bytes)
        for (size_t from = GNU_BYTES_PER_LINE; from < length; from += GNU_BYTES_PER_LINE) {
            std::string more = address_column(dump, at + from) + "\t";
            for (size_t k = from; k < length && k < from + GNU_BYTES_PER_LINE; ++k)
                more += byte_hex(bytes[k]);
            out += more + "\n";
        }
    if (!dump.options.relocations) return;
    std::vector<Relocation> relocations;
    auto [first, last] = fixups_in(dump.places, at, at + length);
    for (auto fixup = first; fixup != last; ++fixup)
        add_relocations(dump.view, **fixup, relocations);
    for (const Relocation& relocation : relocations)
        out += "\t\t\t" + hex(relocation.offset) + ": " + relocation.type + "\t" +
               relocation.symbol + "\n";
}

// A data item as objdump spells data in code: `.word 0x15`.
void put_data(const Dump& dump, const ViewInstruction& item, ViewSink& out) {
    const uint8_t* bytes = item.bytes.data();
    size_t width = item.bytes.size();
    uint32_t value = 0;
    for (size_t k = 0; k < width && k < 4; ++k)
        value |= static_cast<uint32_t>(bytes[k]) << (8 * k);
    const char* directive = width == 1 ? ".byte 0x" : width == 2 ? ".word 0x" : ".long 0x";
    put_line(dump, item.address, width, directive + hex(value), out);
}

// The offset where decoding must stop before `at`'s next place: a start of
// the plan, a data item, a label, or `limit`.
uint64_t next_cut(const Dump& dump, uint64_t at, uint64_t limit) {
    auto start = std::upper_bound(dump.places.starts.begin(), dump.places.starts.end(), at);
    if (start != dump.places.starts.end()) limit = std::min<uint64_t>(limit, *start);
    auto item = std::partition_point(dump.data.begin(), dump.data.end(),
                                     [at](const ViewInstruction& i) { return i.address <= at; });
    if (item != dump.data.end()) limit = std::min<uint64_t>(limit, item->address);
    auto label = std::partition_point(dump.places.labels.begin(), dump.places.labels.end(),
                                      [at](const ViewSymbol* l) { return l->offset <= at; });
    if (label != dump.places.labels.end()) limit = std::min<uint64_t>(limit, (*label)->offset);
    return limit;
}

// Without -z: the end of a run of zero bytes at `at` that objdump shows as
// `...` (or not at all, short at a stretch's end); `at` when it shows them.
// `stop` is the end of the symbol's stretch, `cut` where decoding stops
// before it; a run never takes in a fix-up.
uint64_t skipped_zeroes(const Dump& dump, uint64_t at, uint64_t cut, uint64_t stop) {
    if (dump.options.zeroes) return at;
    uint64_t limit = std::min(cut, next_fixup_offset(dump.places, static_cast<uint32_t>(at)));
    uint64_t end = at;
    while (end < limit && dump.image[end - dump.view.base] == 0)
        ++end;
    bool skipped =
        end - at >= SKIP_ZEROES || (end == stop && end > at && end - at < SKIP_ZEROES_AT_END);
    if (!skipped) return at;
    return end == stop ? end : at + ((end - at) & ~uint64_t{3});
}

const ViewInstruction* data_at(const Dump& dump, uint64_t at) {
    auto item =
        std::lower_bound(dump.data.begin(), dump.data.end(), at,
                         [](const ViewInstruction& i, uint64_t x) { return i.address < x; });
    return item != dump.data.end() && item->address == at ? &*item : nullptr;
}

// The branch target as objdump spells it with symbols: `12 <_f+0x12>`.
std::string with_target(const Dump& dump, const GnuInstruction& insn) {
    if (insn.target_at == std::string::npos || insn.target_at > insn.text.size()) return insn.text;
    std::string name = place_name(dump, insn.target);
    if (name.empty()) return insn.text;
    size_t end = insn.text.find_first_not_of("0123456789abcdefx", insn.target_at);
    if (end == std::string::npos) end = insn.text.size();
    return insn.text.substr(0, insn.target_at) + hex(insn.target) + " <" + name + ">" +
           insn.text.substr(end);
}

// The stretch [from, to) of the segment, each label on its line.
void disassemble_range(const Dump& dump, uint64_t from, uint64_t to, ViewSink& out) {
    GnuSyntax syntax = dump.options.intel ? GnuSyntax::INTEL : GnuSyntax::ATT;
    std::string first = place_name(dump, from);
    bool labelled = false;
    for (const ViewSymbol* label : dump.places.labels)
        labelled = labelled || label->offset == from;
    if (!labelled) put_label(from, first.empty() ? terminal_text(dump.view.name) : first, out);
    size_t next = 0;
    uint64_t at = from;
    while (at < to) {
        for (; next < dump.places.labels.size() && dump.places.labels[next]->offset <= at; ++next)
            if (dump.places.labels[next]->offset >= from)
                put_label(dump.places.labels[next]->offset,
                          terminal_text(dump.places.labels[next]->name), out);
        if (const ViewInstruction* item = data_at(dump, at)) {
            if (dump.options.objects) put_data(dump, *item, out);
            at += std::max<size_t>(item->bytes.size(), 1);
            continue;
        }
        uint64_t cut = next_cut(dump, at, to);
        uint64_t stop = to;
        if (next < dump.places.labels.size())
            stop = std::min<uint64_t>(stop, dump.places.labels[next]->offset);
        uint64_t zeroes = skipped_zeroes(dump, at, cut, stop);
        if (zeroes > at) {
            out += "\t...\n";
            at = zeroes;
            continue;
        }
        GnuInstruction insn =
            gnu_instruction(dump.image.data() + (at - dump.view.base),
                            static_cast<size_t>(cut - at), at, dump.view.use32, syntax);
        size_t length =
            static_cast<size_t>(std::min<uint64_t>(std::max<size_t>(insn.length, 1), cut - at));
        put_line(dump, at, length, with_target(dump, insn), out);
        at += length;
    }
}

// Where --disassemble=SYM's stretch lies in the segment: from SYM to the
// next label; a COMDAT is its symbol's from its start. False when SYM is
// none of these.
bool symbol_range(const Dump& dump, const std::string& name, uint64_t& from, uint64_t& to) {
    bool found = !dump.view.placement.empty() && dump.view.name == name;
    if (found) from = dump.view.base;
    for (size_t k = 0; k < dump.places.labels.size() && !found; ++k)
        if (dump.places.labels[k]->name == name) {
            from = dump.places.labels[k]->offset;
            found = true;
        }
    if (!found) return false;
    to = segment_end(dump.view);
    auto next =
        std::partition_point(dump.places.labels.begin(), dump.places.labels.end(),
                             [from](const ViewSymbol* label) { return label->offset <= from; });
    if (next != dump.places.labels.end()) to = (*next)->offset;
    return true;
}

// -d takes the code segments, and any that -j names, as objdump takes
// sections; -D all of them; a segment without data has nothing to show.
bool disassembled(const ViewSegment& segment, const ObjdumpOptions& options) {
    if (!segment_chosen(segment, {{}, options.sections}) || segment.runs.empty()) return false;
    return options.disassemble_all || !options.sections.empty() || is_code_segment(segment, {});
}

void disassemble_segment(const ModuleView& module, size_t segment, const ObjdumpOptions& options,
                         ViewSink& out) {
    const ViewSegment& view = module.segments[segment];
    Dump dump = {
        module, options, view, segment_places(module, segment), {}, {}, address_width(view)};
    uint64_t from = view.base, to = data_end(view);
    if (options.has_symbol && !symbol_range(dump, options.symbol, from, to)) return;
    from = std::max(from, options.start);
    to = std::min({to, options.stop, data_end(view)});
    out += "\nDisassembly of section " + terminal_text(view.name) + ":\n";
    if (from >= to) return;
    plan_code(module, dump.places);
    read_segment_bytes(view, view.base, data_end(view), dump.image);
    std::vector<ViewInstruction> items;
    decode_instructions(module, dump.places, view.base, data_end(view), items);
    for (ViewInstruction& item : items)
        if (is_data_item(dump.places, item)) dump.data.push_back(std::move(item));
    disassemble_range(dump, from, to, out);
}

// ---- -h, -t and -r without -d ------------------------------------------------

unsigned align_power(const ViewSegment& segment) {
    static const unsigned POWERS[8] = {0, 0, 1, 4, 8, 2, 12, 0};
    return POWERS[segment.align & 7];
}

void print_headers(const ModuleView& module, const ObjdumpOptions& options, ViewSink& out) {
    out += "\nSections:\nIdx Name          Size      VMA       LMA       File off  Algn\n";
    for (size_t k = 0; k < module.segments.size(); ++k) {
        const ViewSegment& segment = module.segments[k];
        if (!segment_chosen(segment, {{}, options.sections})) continue;
        char line[160];
        std::snprintf(line, sizeof line, "%3u %-13s %s  %s  %s  %s  2**%u\n",
                      static_cast<unsigned>(k), terminal_text(segment.name).c_str(),
                      hex8(segment.length).c_str(), hex8(segment.base).c_str(),
                      hex8(segment.base).c_str(), hex8(0).c_str(), align_power(segment));
        std::string flags = segment.runs.empty() ? "ALLOC" : "CONTENTS, ALLOC, LOAD";
        bool relocated = false;
        for (const ViewFixup& fixup : module.fixups)
            relocated = relocated || fixup.segment == k;
        if (relocated) flags += ", RELOC";
        if (!segment.runs.empty())
            flags += is_code_segment(segment, {}) ? ", READONLY, CODE" : ", DATA";
        out += line + std::string("                  ") + flags + "\n";
    }
}

void print_symbol_table(const ModuleView& module, ViewSink& out) {
    out += "\nSYMBOL TABLE:\n";
    for (const ViewSymbol& symbol : module.symbols) {
        char kind = symbol.kind;
        std::string section, flags = "       ";
        uint64_t value = symbol.offset, size = 0;
        if (kind == 'T' || kind == 't' || kind == 'D' || kind == 'd' || kind == 'M' ||
            kind == 'm') {
            if (symbol.segment >= module.segments.size()) continue;
            section = terminal_text(module.segments[symbol.segment].name);
        } else if (kind == 'A' || kind == 'a') {
            section = "*ABS*";
        } else if (kind == 'U' || kind == 'u') {
            section = "*UND*";
            value = 0;
        } else if (kind == 'C' || kind == 'c') {
            section = "*COM*";
            flags[6] = 'O';
            value = size = common_size(symbol.where);
        } else {
            continue;
        }
        bool local = kind >= 'a' && kind <= 'z';
        if (section != "*UND*" && section != "*COM*") flags[0] = local ? 'l' : 'g';
        out += hex8(value) + " " + flags + " " + section + "\t" + hex8(size) + " " +
               terminal_text(symbol.name) + "\n";
    }
    out += "\n\n";
}

void print_relocation_records(const ModuleView& module, const ObjdumpOptions& options,
                              ViewSink& out) {
    for (size_t k = 0; k < module.segments.size(); ++k) {
        const ViewSegment& segment = module.segments[k];
        if (!segment_chosen(segment, {{}, options.sections})) continue;
        SegmentPlaces places = segment_places(module, k);
        if (places.fixups.empty()) continue;
        out += "\nRELOCATION RECORDS FOR [" + terminal_text(segment.name) +
               "]:\nOFFSET   TYPE              VALUE\n";
        std::vector<Relocation> relocations;
        for (const ViewFixup* fixup : places.fixups)
            add_relocations(segment, *fixup, relocations);
        for (const Relocation& relocation : relocations) {
            std::string type = relocation.type;
            type.append(type.size() < 17 ? 17 - type.size() : 0, ' ');
            out += hex8(relocation.offset) + " " + type + " " + relocation.symbol + "\n";
        }
        out += "\n\n";
    }
}

} // namespace

void print_objdump_file_heading(const std::string& name, ViewSink& out) {
    out += "\n" + terminal_text(name) + ":     file format " + OBJDUMP_FORMAT + "\n";
}

void print_objdump_module(const ModuleView& module, const std::string& name,
                          const ObjdumpOptions& options, ViewSink& out) {
    print_objdump_file_heading(name, out);
    if (options.headers) print_headers(module, options, out);
    if (options.symbols) print_symbol_table(module, out);
    if (options.relocations && !options.disassemble) print_relocation_records(module, options, out);
    if (!options.disassemble) return;
    out += "\n";
    for (size_t segment = 0; segment < module.segments.size(); ++segment)
        if (disassembled(module.segments[segment], options)) {
            disassemble_segment(module, segment, options, out);
            flush_sink(out);
        }
}
