// Code compared instruction by instruction. The segment is cut into the
// ranges of the publics that both sides have, matched by name, so that code
// that moved with its public still compares against itself; within a range
// the two instruction sequences are aligned by a shortest edit script
// (Myers' diff), and each run of edits is one block. An instruction equals
// another when its bytes do, fix-up fields aside, and its fix-ups would
// make the linker write the same things at the same places.
//
// The edit script is bounded: past ALIGN_EDIT_LIMIT edits in one range the
// rest of it is paired instruction by instruction, so that no pair of
// modules can make the alignment take time quadratic in a range's length.
#include "tools/compare/compare.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <set>

namespace {

constexpr size_t ALIGN_EDIT_LIMIT = 1000; // edits the aligner searches for, a range
constexpr size_t BYTES_SHOWN = 6;         // instruction bytes before the text's column

struct Row {
    uint32_t address;                     // segment offset of the instruction
    uint64_t end;                         // segment offset after it
    std::string line;                     // `0004: E8 0A 00   call 0x11`
    Bytes shown;                          // the bytes the line shows
    bool more;                            // the instruction has more bytes than it shows
    std::string text;                     // mnemonic and operands
    std::string key;                      // what must be equal: masked bytes, fix-ups
    size_t hash;                          // of `key`
    std::vector<const ViewFixup*> fixups; // the fix-ups whose fields start in it
};

// A public's stretch of one side: from its offset to the next public's.
struct Range {
    std::string name; // the public; "" for the stretch before the first
    uint64_t from;    // first offset
    uint64_t to;      // offset after the last
};

bool covered(const SideSegment& side, uint32_t at) {
    auto [first, last] = places_in(side, at >= 8 ? at - 8 : 0, at + 1);
    for (size_t k = first; k < last; ++k)
        if (side.places[k].offset + static_cast<uint64_t>(side.places[k].width) > at) return true;
    return false;
}

// A row's line as pieces, each with its place among the pieces (`b0` a
// byte, `m` the mnemonic, `o1` an operand; "" none), so that each can
// differ on its own. Made only for a changed row.
struct RowPieces {
    std::vector<DiffPiece> pieces;
    std::vector<std::string> roles;
    size_t width = 0; // the characters so far
    void add(const std::string& text, const std::string& role) {
        pieces.push_back({text, false});
        roles.push_back(role);
        width += text.size();
    }
};

RowPieces cut_row(const ViewSegment& segment, const Row& row) {
    RowPieces out;
    out.add(address_digits(segment, row.address) + ": ", "");
    for (size_t i = 0; i < row.shown.size(); ++i) {
        if (i > 0) out.add(" ", "");
        // A fix-up field's bytes are what the fix-up makes of them: its words say whether they differ.
        bool field = false;
        for (const ViewFixup* fixup : row.fixups)
            field = field || (row.address + i >= fixup->offset && row.address + i < uint64_t{fixup->offset} + fixup->width);
        out.add(hex_byte(row.shown[i]), field ? "" : "b" + std::to_string(i));
    }
    if (row.more) out.add("+", "b+");
    // The text's column is the same for every row of a segment, 32-bit addresses or not.
    size_t column = address_digits(segment, 0).size() + 2 + 3 * BYTES_SHOWN;
    out.add(std::string(out.width < column ? column - out.width : 1, ' '), "");
    size_t blank = row.text.find(' ');
    out.add(row.text.substr(0, blank), "m");
    if (blank == std::string::npos) return out;
    out.add(" ", "");
    std::string operands = row.text.substr(blank + 1);
    size_t at = 0;
    for (int k = 0;; ++k) {
        size_t comma = operands.find(", ", at);
        out.add(operands.substr(at, comma - at), "o" + std::to_string(k));
        if (comma == std::string::npos) break;
        out.add(", ", "");
        at = comma + 2;
    }
    return out;
}

// An operand's words and the marks between them: `word`, ` `, `ptr`, ` `,
// `[`, `UDATA`, `+`, `0x4`, `]`.
std::vector<std::string> operand_words(const std::string& operand) {
    auto in_word = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
               c == '$' || c == '.' || c == '?' || c == '@' || c == '\\' || (c & 0x80) != 0;
    };
    std::vector<std::string> words;
    for (size_t at = 0; at < operand.size();) {
        size_t end = at + 1;
        if (in_word(operand[at]))
            while (end < operand.size() && in_word(operand[end])) ++end;
        words.push_back(operand.substr(at, end - at));
        at = end;
    }
    return words;
}

// Two operands that differ but are spelled alike word for word (the same
// form, another target or number) are cut into their words, so that only
// the words that differ are marked: `[UDATA]` against `[DATA]` marks the name.
void cut_operands(RowPieces& left, RowPieces& right) {
    for (size_t k = 0; k < left.pieces.size(); ++k) {
        const std::string role = left.roles[k];
        if (role.empty() || role[0] != 'o') continue;
        auto other = std::find(right.roles.begin(), right.roles.end(), role);
        if (other == right.roles.end()) continue;
        size_t j = static_cast<size_t>(other - right.roles.begin());
        if (left.pieces[k].text == right.pieces[j].text) continue;
        std::vector<std::string> lw = operand_words(left.pieces[k].text), rw = operand_words(right.pieces[j].text);
        if (lw.size() != rw.size() || lw.size() < 2) continue;
        auto replace = [&role](RowPieces& side, size_t at, const std::vector<std::string>& words) {
            std::vector<DiffPiece> pieces;
            std::vector<std::string> roles;
            for (size_t w = 0; w < words.size(); ++w) {
                pieces.push_back({words[w], false});
                roles.push_back(role + "." + std::to_string(w));
            }
            side.pieces.erase(side.pieces.begin() + static_cast<long>(at));
            side.roles.erase(side.roles.begin() + static_cast<long>(at));
            side.pieces.insert(side.pieces.begin() + static_cast<long>(at), pieces.begin(), pieces.end());
            side.roles.insert(side.roles.begin() + static_cast<long>(at), roles.begin(), roles.end());
        };
        replace(left, k, lw);
        replace(right, j, rw);
        k += lw.size() - 1;
    }
}

Row make_row(const SideSegment& side, const ViewInstruction& insn) {
    const ViewSegment& segment = segment_of(side);
    Row row = {insn.address, insn.address + uint64_t{insn.bytes.size()}, "", {}, false, "", "", 0, {}};
    size_t shown = std::min(insn.bytes.size(), BYTES_SHOWN);
    row.shown.assign(insn.bytes.begin(), insn.bytes.begin() + static_cast<long>(shown));
    row.more = insn.bytes.size() > shown;
    for (size_t i = 0; i < insn.bytes.size(); ++i)
        row.key += covered(side, static_cast<uint32_t>(insn.address + i)) ? ".." : hex_byte(insn.bytes[i]);
    auto [first, last] = places_in(side, insn.address, row.end);
    for (size_t k = first; k < last; ++k) {
        const FixPlace& place = side.places[k];
        row.key += " @" + std::to_string(place.offset - insn.address) + " " + place.key;
        if (row.fixups.empty() || row.fixups.back() != place.fixup) row.fixups.push_back(place.fixup);
    }
    // The text names what each fix-up field refers to; only the key above is compared.
    row.text = named_operands(insn, row.fixups);
    row.line = address_digits(segment, insn.address) + ": " + hex_bytes(insn.bytes.data(), shown);
    if (row.more) row.line += "+";
    size_t column = address_digits(segment, 0).size() + 2 + 3 * BYTES_SHOWN;
    row.line.append(row.line.size() < column ? column - row.line.size() : 1, ' ');
    row.line += row.text;
    row.hash = std::hash<std::string>{}(row.key);
    return row;
}

// The instructions of a range, decoded run by run as the segment's plan
// says: bytes that no record gave hold no instruction.
bool range_rows(const SideSegment& side, const SegmentPlaces& plan, const Range& range,
                std::vector<Row>& rows) {
    rows.clear();
    const ViewSegment& segment = segment_of(side);
    std::vector<ViewInstruction> insns;
    for (const ViewRun& run : segment.runs) {
        uint64_t from = std::max<uint64_t>(range.from, run.offset);
        uint64_t to = std::min<uint64_t>(range.to, run.offset + static_cast<uint64_t>(run.bytes.size()));
        if (from >= to) continue;
        if (!decode_instructions(*side.module, plan, static_cast<uint32_t>(from), to, insns))
            return false;
        for (const ViewInstruction& insn : insns) rows.push_back(make_row(side, insn));
    }
    return true;
}

// The publics that start a range on both sides: at each offset the first
// by name, of the names both sides have. The range before the first of
// them has the empty name, so a public without a name starts none.
std::set<std::string> range_names(const SideSegment& a, const SideSegment& b) {
    auto owners = [](const SideSegment& side) {
        std::set<std::string> names;
        const ViewSymbol* owner = nullptr;
        for (const ViewSymbol* symbol : side.publics) {
            if (symbol->name.empty() || (owner != nullptr && owner->offset == symbol->offset)) continue;
            owner = symbol;
            names.insert(symbol->name);
        }
        return names;
    };
    std::set<std::string> names_a = owners(a), names_b = owners(b), both;
    for (const std::string& name : names_a)
        if (names_b.count(name)) both.insert(name);
    return both;
}

std::vector<Range> side_ranges(const SideSegment& side, const std::set<std::string>& names) {
    std::vector<Range> ranges = {{"", 0, UINT64_MAX}};
    std::set<std::string> seen;
    for (const ViewSymbol* symbol : side.publics) {
        if (!names.count(symbol->name) || !seen.insert(symbol->name).second) continue;
        ranges.back().to = symbol->offset;
        ranges.push_back({symbol->name, symbol->offset, UINT64_MAX});
    }
    return ranges;
}

bool same_row(const Row& a, const Row& b) { return a.hash == b.hash && a.key == b.key; }

// The edit script of `a` into `b`: 'E' equal, 'D' in `a` only, 'I' in `b` only.
std::vector<char> align(const std::vector<Row>& a, const std::vector<Row>& b) {
    size_t head = 0;
    while (head < a.size() && head < b.size() && same_row(a[head], b[head])) ++head;
    size_t tail = 0;
    while (tail < a.size() - head && tail < b.size() - head &&
           same_row(a[a.size() - 1 - tail], b[b.size() - 1 - tail]))
        ++tail;
    long n = static_cast<long>(a.size() - head - tail), m = static_cast<long>(b.size() - head - tail);
    auto eq = [&](long x, long y) { return same_row(a[head + x], b[head + y]); };
    std::vector<char> middle;
    // Myers: v[k] is the furthest x on diagonal k after d edits; a snapshot a round.
    long limit = static_cast<long>(std::min<size_t>(ALIGN_EDIT_LIMIT, static_cast<size_t>(n + m)));
    std::vector<std::vector<long>> rounds;
    std::vector<long> v(2 * limit + 3, 0);
    long offset = limit + 1, found = -1;
    for (long d = 0; d <= limit && found < 0; ++d) {
        for (long k = -d; k <= d; k += 2) {
            long x = d == 0 ? 0
                     : (k == -d || (k != d && v[offset + k - 1] < v[offset + k + 1])) ? v[offset + k + 1]
                                                                                      : v[offset + k - 1] + 1;
            long y = x - k;
            while (x < n && y < m && eq(x, y)) ++x, ++y;
            v[offset + k] = x;
            if (x >= n && y >= m) found = d;
        }
        rounds.emplace_back(v.begin() + (offset - d), v.begin() + (offset + d + 1));
    }
    if (found >= 0) {
        long x = n, y = m;
        for (long d = found; d > 0; --d) {
            const std::vector<long>& before = rounds[d - 1];
            auto at = [&](long k) { return before[k + d - 1]; };
            long k = x - y;
            bool down = k == -d || (k != d && at(k - 1) < at(k + 1));
            long prev_k = down ? k + 1 : k - 1;
            long prev_x = at(prev_k), prev_y = prev_x - prev_k;
            while (x > prev_x + (down ? 0 : 1) && y > prev_y + (down ? 1 : 0)) middle.push_back('E'), --x, --y;
            middle.push_back(down ? 'I' : 'D');
            x = prev_x;
            y = prev_y;
        }
        while (x > 0 && y > 0) middle.push_back('E'), --x, --y;
        std::reverse(middle.begin(), middle.end());
    } else {
        // Too many edits to search for: the rest pairs up in order.
        for (long i = 0; i < std::max(n, m); ++i) {
            if (i < n && i < m && eq(i, i)) middle.push_back('E');
            else {
                if (i < n) middle.push_back('D');
                if (i < m) middle.push_back('I');
            }
        }
    }
    std::vector<char> ops(head, 'E');
    ops.insert(ops.end(), middle.begin(), middle.end());
    ops.insert(ops.end(), tail, 'E');
    return ops;
}

// A row of the two sides with the fix-up lines under it; in a changed row
// only the pieces that differ are marked.
void put_row_pair(const SideSegment& a, const SideSegment& b, const Row* left, const Row* right,
                  SegmentOut& out, uint8_t shown, size_t range) {
    char mark = left == nullptr ? '>' : right == nullptr ? '<' : '|';
    std::vector<DiffPiece> l, r;
    if (left != nullptr && right != nullptr) {
        RowPieces lp = cut_row(segment_of(a), *left), rp = cut_row(segment_of(b), *right);
        cut_operands(lp, rp);
        mark_pieces(lp.pieces, lp.roles, rp.pieces, rp.roles);
        l = std::move(lp.pieces);
        r = std::move(rp.pieces);
    } else {
        if (left != nullptr) l = {{left->line, true}};
        if (right != nullptr) r = {{right->line, true}};
    }
    put_row(out, mark, std::move(l), std::move(r), shown, range);
    size_t lines = std::max(left != nullptr ? left->fixups.size() : 0,
                            right != nullptr ? right->fixups.size() : 0);
    // A fix-up line under each instruction: the same on both sides it is
    // an equal row, else only its words that differ are marked.
    for (size_t k = 0; k < lines; ++k)
        put_fixup_row(out, a, left != nullptr && k < left->fixups.size() ? left->fixups[k] : nullptr, b,
                      right != nullptr && k < right->fixups.size() ? right->fixups[k] : nullptr, "  ", shown, range);
}

// One run of edits: the removed and inserted instructions side by side,
// each pair of them a row of the range that holds OLD's instruction (or,
// for an insertion, the instruction before it) that does not match.
void print_hunk(const SideSegment& a, const SideSegment& b, const std::vector<const Row*>& removed,
                const std::vector<const Row*>& inserted, const std::string& place, SegmentOut& out,
                size_t& range) {
    size_t pairs = std::max(removed.size(), inserted.size());
    std::string words = removed.empty()    ? count_noun(inserted.size(), "instruction") + " inserted"
                        : inserted.empty() ? count_noun(removed.size(), "instruction") + " removed"
                                           : count_verb(pairs, "instruction", "differ");
    if (!removed.empty()) range = range_at(out, removed[0]->address);
    head_ranges_upto(out, range);
    put_text_line(out, place + ": " + words, DIFF_TEXT | DIFF_PAGE, range);
    for (size_t k = 0; k < pairs; ++k) {
        if (k < removed.size()) range = range_at(out, removed[k]->address);
        head_ranges_upto(out, range);
        ++out.diff->ranges[range].total;
        uint8_t shown = k < DIFF_BLOCK_ROWS ? DIFF_TEXT | DIFF_PAGE : DIFF_PAGE;
        if ((shown & DIFF_TEXT) != 0 || out.page)
            put_row_pair(a, b, k < removed.size() ? removed[k] : nullptr,
                         k < inserted.size() ? inserted[k] : nullptr, out, shown, range);
    }
    if (pairs > DIFF_BLOCK_ROWS)
        put_text_line(out, "    ... " + count_noun(pairs - DIFF_BLOCK_ROWS, "more row"), DIFF_TEXT, range);
}

// Where a run of edits is, in OLD: its first removed instruction, or the
// instruction it comes before; past the range's last instruction, the end
// of that instruction in the range's public.
std::string hunk_place(const SideSegment& a, const std::vector<Row>& old_rows, size_t i,
                       const std::vector<const Row*>& removed, const Range& range) {
    if (!removed.empty()) return place_text(a, removed[0]->address);
    if (i < old_rows.size()) return place_text(a, old_rows[i].address);
    uint32_t end = static_cast<uint32_t>(
        std::min<uint64_t>(old_rows.empty() ? range.from : old_rows.back().end, UINT32_MAX));
    std::string text = segment_of(a).name + "+" + offset_hex(segment_of(a), end);
    if (range.name.empty()) return text;
    char more[16];
    std::snprintf(more, sizeof more, "+0x%X", static_cast<unsigned>(end - range.from));
    return text + " in " + range.name + (end > range.from ? more : "");
}

size_t compare_rows(const SideSegment& a, const SideSegment& b, const std::vector<Row>& old_rows,
                    const std::vector<Row>& new_rows, const Range& old_range, SegmentOut& out) {
    std::vector<char> ops = align(old_rows, new_rows);
    size_t i = 0, j = 0, hunks = 0, k = 0;
    size_t range = range_at(out, old_range.from);
    while (k < ops.size()) {
        if (ops[k] == 'E') {
            range = range_at(out, old_rows[i].address);
            RangeScore& score = out.diff->ranges[range];
            ++score.matched;
            ++score.total;
            if (out.page) {
                head_ranges_upto(out, range);
                put_row(out, ' ', {{old_rows[i].line, false}}, {{new_rows[j].line, false}}, DIFF_PAGE, range);
            }
            ++i, ++j, ++k;
            continue;
        }
        std::vector<const Row*> removed, inserted;
        size_t first = i;
        for (; k < ops.size() && ops[k] != 'E'; ++k) {
            if (ops[k] == 'D') removed.push_back(&old_rows[i++]);
            else inserted.push_back(&new_rows[j++]);
        }
        print_hunk(a, b, removed, inserted, hunk_place(a, old_rows, first, removed, old_range), out, range);
        ++hunks;
    }
    return hunks;
}

} // namespace

bool compare_code(const SideSegment& old_side, const SideSegment& new_side, SegmentOut& out,
                  size_t& blocks) {
    blocks = 0;
    if (!disassembler_present()) return false;
    std::set<std::string> names = range_names(old_side, new_side);
    std::vector<Range> old_ranges = side_ranges(old_side, names);
    std::vector<Range> new_ranges = side_ranges(new_side, names);
    std::map<std::string, const Range*> by_name;
    for (const Range& range : new_ranges) by_name[range.name] = &range;
    SegmentPlaces old_plan = segment_places(*old_side.module, old_side.index);
    SegmentPlaces new_plan = segment_places(*new_side.module, new_side.index);
    plan_code(*old_side.module, old_plan);
    plan_code(*new_side.module, new_plan);
    std::vector<Row> old_rows, new_rows;
    for (const Range& old_range : old_ranges) {
        auto paired = by_name.find(old_range.name);
        if (paired == by_name.end()) continue;
        const Range* new_range = paired->second;
        if (!range_rows(old_side, old_plan, old_range, old_rows) ||
            !range_rows(new_side, new_plan, *new_range, new_rows))
            return false;
        blocks += compare_rows(old_side, new_side, old_rows, new_rows, old_range, out);
    }
    if (out.count > 0) head_ranges_upto(out, out.first + out.count - 1);
    return true;
}
