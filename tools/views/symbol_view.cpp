// The symbol view (-t): one line a symbol, as nm prints them.
//
//   T t  public (local public) in a code segment     A a  public at an absolute frame
//   D d  public (local public) in any other segment  U u  external (local external)
//   C c  common (local common), near or far          M m  COMDAT (local COMDAT)
//   I    alias                                        i e  import, export
//   S    the start address
//
// Sorted by name, then kind letter, then place, so that two listings of
// like modules compare line by line.
#include "tools/views/view_print.h"

#include <algorithm>

namespace {

constexpr size_t NAME_COLUMN = 24;

bool symbol_order(const ViewSymbol& a, const ViewSymbol& b) {
    if (a.name != b.name) return a.name < b.name;
    if (a.kind != b.kind) return a.kind < b.kind;
    return a.where < b.where;
}

} // namespace

void print_symbols(const ModuleView& module, ViewSink& out) {
    out += "; module " + quote_text(reinterpret_cast<const uint8_t*>(module.name.data()),
                                    module.name.size()) + "\n";
    std::vector<ViewSymbol> symbols = module.symbols;
    std::stable_sort(symbols.begin(), symbols.end(), symbol_order);
    for (const ViewSymbol& symbol : symbols) {
        std::string line = std::string(1, symbol.kind) + " " +
                           quote_text(reinterpret_cast<const uint8_t*>(symbol.name.data()),
                                      symbol.name.size());
        if (!symbol.where.empty()) {
            line.append(line.size() < NAME_COLUMN ? NAME_COLUMN - line.size() : 1, ' ');
            line += symbol.where;
        }
        out += line + "\n";
    }
}
