// vesko-nm's text: a module's symbols as GNU nm prints an object file's,
// `%08x T name` and `         U name`, sorted as nm sorts them.
//
//   T t  public (local public) in a code segment or code COMDAT
//   D d  public (local public) in a segment that data records fill
//   B b  public (local public) in a segment that no data record fills
//   A a  public (local public) at an absolute frame
//   C c  common (local common): its value is its size
//   U    external, local external
//
// Aliases, imports, exports and the start address are no symbols to nm.
#include "tools/views/view_print.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

struct NmSymbol {
    char letter;      // nm's letter
    uint64_t value;   // its value; none for U
    std::string name; // as the console gets it
};

} // namespace

uint64_t common_size(const std::string& where) {
    size_t blank = where.find(' ');
    if (blank == std::string::npos) return 0;
    const char* text = where.c_str() + blank + 1;
    char* end = nullptr;
    uint64_t size = std::strtoull(text, &end, 0);
    if (end != nullptr && *end == '*') size *= std::strtoull(end + 1, nullptr, 0);
    return size;
}

namespace {

const ViewSegment* comdat_of(const ModuleView& module, const ViewSymbol& symbol) {
    for (const ViewSegment& segment : module.segments)
        if (!segment.placement.empty() && segment.name == symbol.name) return &segment;
    return nullptr;
}

// nm's letter for a symbol, 0 for one nm does not list.
char nm_letter(const ModuleView& module, const ViewSymbol& symbol) {
    char kind = symbol.kind;
    bool local = kind >= 'a' && kind <= 'z';
    char upper = local ? static_cast<char>(kind - 'a' + 'A') : kind;
    const ViewSegment* segment =
        symbol.segment < module.segments.size() ? &module.segments[symbol.segment] : nullptr;
    char letter = 0;
    switch (upper) {
    case 'T': letter = 'T'; break;
    case 'D': letter = segment != nullptr && segment->runs.empty() ? 'B' : 'D'; break;
    case 'A': letter = 'A'; break;
    case 'C': letter = 'C'; break;
    case 'U': return 'U';
    case 'M':
        segment = comdat_of(module, symbol);
        letter = segment != nullptr && !is_code_segment(*segment, {}) ? 'D' : 'T';
        break;
    default: return 0;
    }
    return local ? static_cast<char>(letter - 'A' + 'a') : letter;
}

bool listed(char letter, const NmOptions& options) {
    bool global = letter >= 'A' && letter <= 'Z';
    if (options.external_only && !global) return false;
    if (options.undefined_only && letter != 'U') return false;
    if (options.defined_only && letter == 'U') return false;
    return true;
}

bool by_name(const NmSymbol& a, const NmSymbol& b) {
    return a.name < b.name;
}

// nm -n: the undefined first, by name; then by value, and by name at one value.
bool by_value(const NmSymbol& a, const NmSymbol& b) {
    bool a_undefined = a.letter == 'U', b_undefined = b.letter == 'U';
    if (a_undefined != b_undefined) return a_undefined;
    if (!a_undefined && a.value != b.value) return a.value < b.value;
    return a.name < b.name;
}

} // namespace

bool print_nm_module(const ModuleView& module, const NmOptions& options, const std::string& prefix,
                     ViewSink& out) {
    std::vector<NmSymbol> symbols;
    bool any = false;
    for (const ViewSymbol& symbol : module.symbols) {
        char letter = nm_letter(module, symbol);
        any = any || letter != 0;
        if (letter == 0 || !listed(letter, options)) continue;
        uint64_t value = letter == 'C' || letter == 'c' ? common_size(symbol.where) : symbol.offset;
        symbols.push_back({letter, value, terminal_text(symbol.name)});
    }
    if (options.numeric)
        std::stable_sort(symbols.begin(), symbols.end(), by_value);
    else if (!options.unsorted)
        std::stable_sort(symbols.begin(), symbols.end(), by_name);
    for (const NmSymbol& symbol : symbols) {
        char value[24] = "        ";
        if (symbol.letter != 'U')
            std::snprintf(value, sizeof value, "%08llx",
                          static_cast<unsigned long long>(symbol.value));
        out += prefix + value + " " + std::string(1, symbol.letter) + " " + symbol.name + "\n";
    }
    return any;
}
