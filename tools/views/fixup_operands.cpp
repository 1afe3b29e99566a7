// What an instruction's operands refer to: a field that a fix-up patches
// holds a number before linking (`mov ax, 0`, `inc word ptr [0]`), which
// says nothing; the operand that spells the field's number names what the
// linker writes there instead (`mov ax, DATA`, `inc word ptr [UDATA]`).
// This is text over the decoded instruction: the operand is found by the
// number the field's bytes hold, as an immediate or as the displacement
// that ends a memory operand, so where instructions start and what is
// compared stay as decoding made them.
#include "tools/tools.h"

#include <algorithm>

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex_digit(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The number that `text[from, to)` spells whole, as Capstone spells numbers
// (`12`, `0x1c`, `-0x4`); false when it spells something else.
bool spelled_number(const std::string& text, size_t from, size_t to, uint64_t& value) {
    bool negative = from < to && text[from] == '-';
    if (negative) ++from;
    bool hex = to - from > 2 && text[from] == '0' && text[from + 1] == 'x';
    size_t digits = hex ? from + 2 : from;
    if (digits >= to || to - digits > 16) return false;
    value = 0;
    for (size_t at = digits; at < to; ++at) {
        char c = text[at];
        if (!(hex ? is_hex_digit(c) : is_digit(c))) return false;
        unsigned digit = is_digit(c) ? static_cast<unsigned>(c - '0') : static_cast<unsigned>((c | 0x20) - 'a' + 10);
        value = value * (hex ? 16 : 10) + digit;
    }
    if (negative) value = ~value + 1;
    return true;
}

// A number of the operands that may be the field: where it stands in the
// text, and what it is replaced by once it is.
struct Spelled {
    size_t from, to;  // text[from, to) is replaced
    bool memory;      // a memory operand's displacement, else an immediate
    bool subtracted;  // `[bx - 0x4]`: the text replaced holds the minus
};

// The immediates and displacements that the operands spell, in their order.
std::vector<Spelled> spelled_numbers(const std::string& text, std::vector<uint64_t>& values) {
    std::vector<Spelled> found;
    size_t blank = text.find(' ');
    if (blank == std::string::npos) return found;
    for (size_t at = blank + 1; at <= text.size();) {
        size_t end = std::min(text.find(", ", at), text.size());
        size_t open = text.find('[', at), close = text.rfind(']', end);
        uint64_t value = 0;
        if (open < end && close != std::string::npos && close > open) {
            // The displacement is the last term: `[0x12]`, `[bx + 0x12]`, `[bp - 2]`.
            size_t start = close;
            while (start > open + 1 && (is_hex_digit(text[start - 1]) || text[start - 1] == 'x')) --start;
            bool whole = start == open + 1;
            bool added = !whole && start >= open + 4 && text.compare(start - 3, 3, " + ") == 0;
            bool subtracted = !whole && start >= open + 4 && text.compare(start - 3, 3, " - ") == 0;
            if ((whole || added || subtracted) && spelled_number(text, start, close, value)) {
                found.push_back({subtracted ? start - 3 : start, close, true, subtracted});
                values.push_back(subtracted ? ~value + 1 : value);
            }
        } else if (spelled_number(text, at, end, value)) {
            found.push_back({at, end, false, false});
            values.push_back(value);
        }
        at = end + 2;
    }
    return found;
}

// What the linker writes into the field, as an operand names it.
std::string field_name(const ViewFixup& fixup) {
    std::string name = terminal_text(fixup.target);
    if (fixup.kind == "base") return "seg " + name;
    if (fixup.kind == "lobyte") return "low " + name;
    if (fixup.kind == "hibyte") return "high " + name;
    if (fixup.kind == "indirect") return "indirect " + name; // an O file's far pointer cell of the name
    return name;
}

// The fix-ups that an operand may name: a field of a number, that is no
// branch's distance (the branch already names its target) and no far address.
bool names_operand(const ViewFixup& fixup) {
    return !fixup.self_relative && !fixup.target.empty() && fixup.width >= 1 && fixup.width <= 4 &&
           fixup.kind.rfind("pointer", 0) != 0;
}

// `text` with the operand that spells the field's number naming the fix-up's
// target; as it is when no operand spells it.
void name_field(uint32_t address, const uint8_t* bytes, size_t size, const ViewFixup& fixup, std::string& text) {
    uint64_t at = fixup.offset - uint64_t{address};
    if (fixup.offset < address || at + fixup.width > size) return;
    uint64_t field = 0;
    for (unsigned k = 0; k < fixup.width; ++k) field |= uint64_t{bytes[at + k]} << (8 * k);
    uint64_t mask = fixup.width >= 8 ? UINT64_MAX : (uint64_t{1} << (8 * fixup.width)) - 1;
    std::vector<uint64_t> values;
    std::vector<Spelled> spelled = spelled_numbers(text, values);
    // An immediate's bytes end the instruction, and a displacement's come
    // before an immediate's: that tells the two apart when both spell the number.
    bool at_end = at + fixup.width == size;
    const Spelled* chosen = nullptr;
    for (int pass = 0; pass < 2 && chosen == nullptr; ++pass) {
        bool want_memory = (pass == 0) != at_end;
        for (size_t k = 0; k < spelled.size(); ++k) {
            size_t i = at_end ? spelled.size() - 1 - k : k;
            if (spelled[i].memory == want_memory && (values[i] & mask) == field) {
                chosen = &spelled[i];
                break;
            }
        }
    }
    if (chosen == nullptr) return;
    std::string name = field_name(fixup);
    text.replace(chosen->from, chosen->to - chosen->from, chosen->subtracted ? " + " + name : name);
}

} // namespace

std::string named_operands(uint32_t address, const uint8_t* bytes, size_t size, const std::string& text,
                           const std::vector<const ViewFixup*>& fixups) {
    std::string named = text;
    for (const ViewFixup* fixup : fixups)
        if (names_operand(*fixup)) name_field(address, bytes, size, *fixup, named);
    return named;
}

std::string named_operands(const ViewInstruction& insn, const std::vector<const ViewFixup*>& fixups) {
    return named_operands(insn.address, insn.bytes.data(), insn.bytes.size(), insn.text, fixups);
}
