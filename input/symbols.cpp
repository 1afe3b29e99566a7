// The symbol table and the per-module label maps.
#include <cstring>

#include "common/run_state.h"
#include "driver/driver.h"
#include "input/symbols.h"

SymbolTable symbols;
LabelMaps labels;

namespace {

constexpr uint8_t NAME_GUARD = 0x21;

struct ScratchName {
    uint32_t length; // characters, without the NUL
    uint8_t sum;     // 8-bit sum of the folded characters
};

// Reads the name, folding every byte from 0x61 up by 0x20, not only the
// letters: names that differ so are one symbol.
ScratchName read_folded_name() {
    ScratchName name = {0, 0};
    for (;;) {
        uint8_t c = read_byte();
        if (c == 0) break;
        if (name.length == SYMBOL_NAME_MAX) bad_object_file();
        if (c >= 0x61) c = static_cast<uint8_t>(c - 0x20);
        symbols.name_scratch[name.length++] = c;
        name.sum = static_cast<uint8_t>(name.sum + c);
    }
    symbols.name_scratch[name.length] = 0;
    symbols.name_scratch[name.length + 1] = NAME_GUARD;
    return name;
}

uint16_t find_entry(uint32_t chain, uint32_t length) {
    for (uint16_t at = symbols.chain_head[chain]; at != NO_ENTRY; at = entry_at(at).next) {
        const SymbolEntry& entry = entry_at(at);
        if (entry.name_size == length + 1 &&
            std::memcmp(entry_name(entry), symbols.name_scratch, length) == 0)
            return at;
    }
    return NO_ENTRY;
}

// Enters the name at the end of the arena and of its chain. The entry that
// fills the arena is still written; then the run stops.
uint16_t create_entry(uint32_t chain, uint32_t length) {
    uint16_t index = symbols.entry_count++;
    SymbolEntry& entry = entry_at(index);
    entry = SymbolEntry{};
    entry.next = NO_ENTRY;
    entry.name_at = symbols.names_used;
    entry.name_size = static_cast<uint8_t>(length + 1);
    entry.kind = SK_REFERENCED;
    entry.segment = run.current_segment;
    std::memcpy(symbols.names + symbols.names_used, symbols.name_scratch, length + 1);
    symbols.names_used += length + 1;
    if (symbols.chain_head[chain] == NO_ENTRY) symbols.chain_head[chain] = index;
    else entry_at(symbols.chain_tail[chain]).next = index;
    symbols.chain_tail[chain] = index;
    symbols.arena_next += ENTRY_FIXED_BYTES + length;
    if (symbols.arena_next >= symbols.arena_limit) fatal(MSG_TOO_MANY_PUBLICS, driver.input_name);
    return index;
}

} // namespace

void setup_arena() {
    symbols.arena_next = 0;
    symbols.arena_limit = ARENA_CAPACITY;
    symbols.entry_count = 0;
    symbols.names_used = 0;
    for (int chain = 0; chain < SYMBOL_CHAINS; ++chain)
        symbols.chain_head[chain] = symbols.chain_tail[chain] = NO_ENTRY;
}

void bind_name(int pass) {
    ScratchName name = read_folded_name();
    uint16_t label = read_label();
    uint32_t chain = (name.sum + name.length + 1) % SYMBOL_CHAINS;
    uint16_t index = find_entry(chain, name.length);
    if (index == NO_ENTRY) {
        index = create_entry(chain, name.length);
    } else if (pass == 1 && entry_at(index).segment != run.current_segment) {
        report_error(MSG_DIFFERENT_SEGMENTS, reinterpret_cast<const char*>(symbols.name_scratch));
    }
    labels.label_kind[label] = LK_NAME;
    labels.label_value[label] = index;
}

void clear_label_maps() {
    std::memset(labels.label_kind, LK_LOCAL, sizeof labels.label_kind);
    for (uint16_t& cell : labels.cell_offset) cell = NO_CELL;
}
