// The symbol-level changes, each on a line of its own before any block: the
// module name, segments on one side only, segment attributes and the order
// a linker lays the segments out in, publics moved, renamed, added or
// removed, externals added or removed, communals of another size, the start
// address, imports, exports and aliases.
// Symbols are matched by name.
#include "tools/compare/compare.h"

#include <algorithm>
#include <cstdio>
#include <map>

namespace {

struct Sides {
    const std::string& old_text; // what OLD has
    const std::string& new_text; // what NEW has
};

std::string both(const Sides& sides) {
    return sides.old_text + " in OLD, " + sides.new_text + " in NEW";
}

// `segment` is `segment PROG` or `comdat _F`.
void attribute(const std::string& segment, const char* what, const std::string& old_value,
               const std::string& new_value, std::string& out, bool& changed) {
    if (old_value == new_value) return;
    out += segment + ": " + what + " " + both({old_value, new_value}) + "\n";
    changed = true;
}

std::string or_none(const std::string& name) { return name.empty() ? "none" : name; }

// A COMDAT's align byte 0 takes its segment's alignment, where no SEGDEF
// of the module gave it.
std::string alignment_text(const ViewSegment& segment) {
    if (!segment.placement.empty() && segment.align == 0) return "its segment's";
    return align_name(segment.align);
}

// A segment's length as its offsets are written; 4 GiB has one digit more.
std::string length_hex(const ViewSegment& segment) {
    if (segment.length <= UINT32_MAX) return offset_hex(segment, static_cast<uint32_t>(segment.length));
    char text[24];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(segment.length));
    return text;
}

void compare_segment(const ViewSegment& a, const ViewSegment& b, std::string& out, DiffSummary& summary) {
    bool changed = false;
    bool comdat = !a.placement.empty();
    std::string name = (comdat ? "comdat " : "segment ") + a.name;
    attribute(name, "class", or_none(a.class_name), or_none(b.class_name), out, changed);
    attribute(name, "overlay", or_none(a.overlay), or_none(b.overlay), out, changed);
    attribute(name, "alignment", alignment_text(a), alignment_text(b), out, changed);
    attribute(name, "combination", combine_name(a.combine), combine_name(b.combine), out, changed);
    attribute(name, "width", a.use32 ? "32-bit" : "16-bit", b.use32 ? "32-bit" : "16-bit", out, changed);
    attribute(name, "length", length_hex(a), length_hex(b), out, changed);
    attribute(name, "group", or_none(a.group), or_none(b.group), out, changed);
    attribute(name, "placement", or_none(a.placement), or_none(b.placement), out, changed);
    attribute(name, "selection", or_none(a.selection), or_none(b.selection), out, changed);
    if (changed) count_change(summary, comdat ? "comdat changed" : "segment changed");
}

// The segments as a linker lays them out: by class, the classes in the
// order they first appear, and in a class in the order they are declared.
// COMDAT blocks have no place of their own.
std::vector<size_t> layout_order(const ModuleView& module) {
    std::map<std::string, size_t> class_rank;
    std::vector<std::pair<size_t, size_t>> ranked;
    for (size_t i = 0; i < module.segments.size(); ++i) {
        const ViewSegment& segment = module.segments[i];
        if (!segment.placement.empty()) continue;
        size_t rank = class_rank.emplace(segment.class_name, class_rank.size()).first->second;
        ranked.push_back({rank, i});
    }
    std::sort(ranked.begin(), ranked.end());
    std::vector<size_t> order;
    for (auto [rank, i] : ranked) order.push_back(i);
    return order;
}

// The paired segments in another order: the linker puts them at other places.
void compare_order(const ModuleView& a, const ModuleView& b,
                   const std::vector<std::pair<size_t, size_t>>& pairs, std::string& out,
                   DiffSummary& summary) {
    std::vector<size_t> partner(b.segments.size(), SIZE_MAX);
    std::vector<bool> paired(a.segments.size());
    for (auto [i, j] : pairs) partner[j] = i, paired[i] = true;
    std::vector<size_t> old_order, new_order;
    for (size_t i : layout_order(a))
        if (paired[i]) old_order.push_back(i);
    for (size_t j : layout_order(b))
        if (partner[j] != SIZE_MAX) new_order.push_back(partner[j]);
    if (old_order == new_order) return;
    auto names = [&a](const std::vector<size_t>& order) {
        std::string text;
        for (size_t i : order) text += (text.empty() ? "" : " ") + a.segments[i].name;
        return text;
    };
    out += "segment order: " + both({names(old_order), names(new_order)}) + "\n";
    count_change(summary, "segment order changed");
}

void compare_segments(const ModuleView& a, const ModuleView& b,
                      const std::vector<std::pair<size_t, size_t>>& pairs, std::string& out,
                      DiffSummary& summary) {
    std::vector<bool> paired_a(a.segments.size()), paired_b(b.segments.size());
    for (auto [i, j] : pairs) {
        paired_a[i] = paired_b[j] = true;
        compare_segment(a.segments[i], b.segments[j], out, summary);
    }
    for (size_t i = 0; i < a.segments.size(); ++i)
        if (!paired_a[i]) {
            out += "segment " + a.segments[i].name + " only in OLD\n";
            count_change(summary, "segment removed");
        }
    for (size_t j = 0; j < b.segments.size(); ++j)
        if (!paired_b[j]) {
            out += "segment " + b.segments[j].name + " only in NEW\n";
            count_change(summary, "segment added");
        }
    compare_order(a, b, pairs, out, summary);
}

bool is_public(char kind) {
    return kind == 'T' || kind == 't' || kind == 'D' || kind == 'd' || kind == 'A' || kind == 'a';
}
bool is_local(char kind) { return kind >= 'a' && kind <= 'z' && kind != 'i' && kind != 'e'; }

// A public's place, `PROG+0x0011`; an absolute one's frame and offset.
std::string public_place(const ModuleView& module, const ViewSymbol& symbol) {
    if (symbol.segment >= module.segments.size()) return symbol.where;
    const ViewSegment& segment = module.segments[symbol.segment];
    return segment.name + "+" + offset_hex(segment, symbol.offset);
}

// The symbols of one family by name, the first of each name.
std::map<std::string, const ViewSymbol*> by_name(const ModuleView& module, bool (*family)(char)) {
    std::map<std::string, const ViewSymbol*> symbols;
    for (const ViewSymbol& symbol : module.symbols)
        if (family(symbol.kind)) symbols.emplace(symbol.name, &symbol);
    return symbols;
}

std::vector<const ViewSymbol*> in_order(const ModuleView& module, bool (*family)(char)) {
    std::vector<const ViewSymbol*> symbols;
    std::map<std::string, bool> seen;
    for (const ViewSymbol& symbol : module.symbols)
        if (family(symbol.kind) && seen.emplace(symbol.name, true).second) symbols.push_back(&symbol);
    return symbols;
}

void scope_line(const char* family, const ViewSymbol& a, const ViewSymbol& b, std::string& out,
                DiffSummary& summary) {
    if (is_local(a.kind) == is_local(b.kind)) return;
    std::string old_scope = is_local(a.kind) ? "local" : "global";
    std::string new_scope = is_local(b.kind) ? "local" : "global";
    out += std::string(family) + " " + a.name + ": " + both({old_scope, new_scope}) + "\n";
    count_change(summary, std::string(family) + " changed");
}

void compare_publics(const ModuleView& a, const ModuleView& b, std::string& out, DiffSummary& summary) {
    auto old_names = by_name(a, is_public), new_names = by_name(b, is_public);
    std::vector<const ViewSymbol*> removed, added;
    for (const ViewSymbol* symbol : in_order(a, is_public)) {
        auto other = new_names.find(symbol->name);
        if (other == new_names.end()) {
            removed.push_back(symbol);
            continue;
        }
        scope_line("public", *symbol, *other->second, out, summary);
        std::string old_place = public_place(a, *symbol), new_place = public_place(b, *other->second);
        if (old_place == new_place) continue;
        out += "public " + symbol->name + " moved: " + both({old_place, new_place}) + "\n";
        count_change(summary, "public moved");
    }
    for (const ViewSymbol* symbol : in_order(b, is_public))
        if (!old_names.count(symbol->name)) added.push_back(symbol);
    // A public gone from a place where another one came is the same public renamed.
    std::vector<bool> taken(added.size());
    std::multimap<std::string, size_t> added_at;
    for (size_t k = 0; k < added.size(); ++k) added_at.emplace(public_place(b, *added[k]), k);
    for (const ViewSymbol* gone : removed) {
        std::string place = public_place(a, *gone);
        auto match = added_at.find(place);
        if (match != added_at.end()) {
            taken[match->second] = true;
            out += "public " + gone->name + " renamed " + added[match->second]->name + ": " + place + "\n";
            count_change(summary, "public renamed");
            added_at.erase(match);
        } else {
            out += "public " + gone->name + " only in OLD: " + place + "\n";
            count_change(summary, "public removed");
        }
    }
    for (size_t k = 0; k < added.size(); ++k)
        if (!taken[k]) {
            out += "public " + added[k]->name + " only in NEW: " + public_place(b, *added[k]) + "\n";
            count_change(summary, "public added");
        }
}

bool is_external(char kind) { return kind == 'U' || kind == 'u'; }
bool is_communal(char kind) { return kind == 'C' || kind == 'c'; }
bool is_import(char kind) { return kind == 'i'; }
bool is_export(char kind) { return kind == 'e'; }
bool is_alias(char kind) { return kind == 'I'; }

// A family of symbols whose place or size is their `where`: externals,
// communals, imports, exports, aliases.
void compare_family(const ModuleView& a, const ModuleView& b, bool (*family)(char), const char* word,
                    std::string& out, DiffSummary& summary) {
    auto old_names = by_name(a, family), new_names = by_name(b, family);
    for (const ViewSymbol* symbol : in_order(a, family)) {
        auto other = new_names.find(symbol->name);
        if (other == new_names.end()) {
            out += std::string(word) + " " + symbol->name + " only in OLD\n";
            count_change(summary, std::string(word) + " removed");
            continue;
        }
        scope_line(word, *symbol, *other->second, out, summary);
        if (symbol->where == other->second->where) continue;
        out += std::string(word) + " " + symbol->name + ": " +
               both({or_none(symbol->where), or_none(other->second->where)}) + "\n";
        count_change(summary, std::string(word) + " changed");
    }
    for (const ViewSymbol* symbol : in_order(b, family))
        if (!old_names.count(symbol->name)) {
            out += std::string(word) + " " + symbol->name + " only in NEW\n";
            count_change(summary, std::string(word) + " added");
        }
}

// The start address and its frame; a frame of the target in a segment is
// that segment, as an explicit frame names it, since the linker takes the same.
std::string start_text(const ModuleView& module) {
    static const std::string TARGET_FRAME = "frame target";
    for (const ViewSymbol& symbol : module.symbols) {
        if (symbol.kind != 'S') continue;
        std::string where = symbol.where;
        bool own_frame = where.size() >= TARGET_FRAME.size() &&
                         where.compare(where.size() - TARGET_FRAME.size(), std::string::npos, TARGET_FRAME) == 0;
        if (own_frame && symbol.segment < module.segments.size())
            where.replace(where.size() - TARGET_FRAME.size(), TARGET_FRAME.size(),
                          "frame segment " + module.segments[symbol.segment].name);
        return symbol.name + " (" + where + ")";
    }
    return "none";
}

// The start address as the linker takes it, however MODEND spells it: a
// frame of the target is the target's own segment, group, external or
// frame number, and a physical address is a frame number and an offset.
std::string start_key(const ModuleView& module) {
    if (!module.has_start) return "none";
    const ViewStart& start = module.start;
    ViewRef frame = start.frame_ref;
    std::string frame_name = start.frame_name;
    if (frame == ViewRef::TARGET) {
        frame = start.target_ref;
        frame_name = start.target_name;
    }
    return std::string(ref_word(start.target_ref)) + " " + start.target_name + " " +
           std::to_string(start.displacement) + ", frame " + ref_word(frame) + " " + frame_name;
}

} // namespace

void count_change(DiffSummary& summary, const std::string& change) {
    for (auto& [name, count] : summary.changes)
        if (name == change) {
            ++count;
            return;
        }
    summary.changes.push_back({change, 1});
}

void compare_symbols(const ModuleView& old_module, const ModuleView& new_module,
                     const CompareOptions& options,
                     const std::vector<std::pair<size_t, size_t>>& pairs, std::string& out,
                     DiffSummary& summary) {
    if (!options.ignore_name && old_module.name != new_module.name) {
        auto quoted = [](const std::string& name) {
            return quote_text(reinterpret_cast<const uint8_t*>(name.data()), name.size());
        };
        out += "module name: " + both({quoted(old_module.name), quoted(new_module.name)}) + "\n";
        count_change(summary, "module name changed");
    }
    compare_segments(old_module, new_module, pairs, out, summary);
    compare_publics(old_module, new_module, out, summary);
    compare_family(old_module, new_module, is_external, "external", out, summary);
    compare_family(old_module, new_module, is_communal, "communal", out, summary);
    std::string old_start = start_text(old_module), new_start = start_text(new_module);
    if (start_key(old_module) != start_key(new_module)) {
        out += "start address: " + both({old_start, new_start}) + "\n";
        count_change(summary, "start address changed");
    }
    compare_family(old_module, new_module, is_import, "import", out, summary);
    compare_family(old_module, new_module, is_export, "export", out, summary);
    compare_family(old_module, new_module, is_alias, "alias", out, summary);
}
