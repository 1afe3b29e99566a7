// The symbol table, which holds every public and external name of the run
// once, and the label maps, which translate the label numbers of the
// current O module into symbols or local places.
#pragma once

#include <cstdint>

#include "input/o_format.h"
#include "input/words.h"

// ---- symbol kinds ---------------------------------------------------------
enum : uint8_t {
    SK_REFERENCED = 0, // named only: an external
    SK_DEFINED = 1,    // defined by IT_DEFINE: a public
    SK_COMMON = 2,     // reserved and never defined: common storage, declared as a public
};

// ---- label kinds ----------------------------------------------------------
enum : uint8_t {
    LK_LOCAL = 0,      // a local label without a value in this O module yet
    LK_NAME = 1,       // bound to a symbol by IT_NAME
    LK_LOCAL_SET = 2,  // a local label defined or reserved earlier in this O module
    LK_NAME_HELD = 3,  // pass two: bound by IT_NAME to a short name held in held_name, looked up at first use
};

// The arena's capacity, and what an entry costs in it: 12 bytes besides its
// name's characters. The run stops when an entry reaches the limit.
constexpr uint32_t ARENA_CAPACITY = 32500;
constexpr uint32_t ENTRY_FIXED_BYTES = 12;
constexpr uint32_t ENTRY_MAX = ARENA_CAPACITY / ENTRY_FIXED_BYTES + 1;
// Longest name held; a far common's segment name, the name and "DATA", must
// still fit a counted OMF name.
constexpr uint32_t SYMBOL_NAME_MAX = 251;
constexpr uint16_t NO_ENTRY = 0xFFFF;
// Names padded to whole words take up to 7 bytes each beyond their charge.
constexpr uint32_t NAME_POOL_ROOM = ARENA_CAPACITY + SYMBOL_NAME_MAX + 8 + 8 * ENTRY_MAX;
// Slots of the name index: a power of two, three times the entries the
// arena can hold, so that a probe seldom passes more than one slot.
constexpr uint32_t NAME_INDEX_BITS = 13;
constexpr uint32_t NAME_INDEX_SLOTS = 1u << NAME_INDEX_BITS;
constexpr uint16_t NO_CELL = 0xFFFF;

// Half a cache line, aligned, so that finding a name touches one line.
struct alignas(32) SymbolEntry {
    uint64_t head[2];     // the folded name's first 16 bytes, zero behind its end: finds a short name alone
    uint16_t name_at;     // offset of the folded name, NUL-terminated, in SymbolTable::names
    uint8_t name_size;    // the name's length with its NUL
    uint8_t kind;         // SK_REFERENCED, SK_DEFINED or SK_COMMON
    uint8_t external;     // set between the passes: 1 EXTDEF, 0 PUBDEF
    uint8_t cell_placed;  // pass two: the name's pointer cell exists, at `cell`
    uint16_t segment;     // segment at first binding; a common's SEGDEF index after the definitions
    uint16_t value;       // offset when defined, size when common; UDATA offset or EXTDEF index later
    uint16_t cell;        // pass one: 1 once a cell is counted; pass two: the cell's DATA offset
    uint8_t group_frame;  // member mode: 1 for an external that another O module of the file
                          // defines, whose fix-ups keep the group frame they have inside one module
};
static_assert(sizeof(SymbolEntry) == 32);
static_assert(NAME_POOL_ROOM <= 0x10000, "name_at is 16 bits");

struct SymbolTable {
    uint32_t arena_next;                 // bytes of the arena used so far
    uint32_t arena_limit;                // where the arena is full
    uint16_t entry_count;                // entries[0 .. entry_count) in arena order
    uint32_t names_used;                 // bytes of `names` taken
    uint16_t name_index[NAME_INDEX_SLOTS]; // entry + 1 by the name's hash, 0 for an empty slot
    SymbolEntry entries[ENTRY_MAX];      // in the order the names were first bound
    char names[NAME_POOL_ROOM];          // the entries' names, back to back, each padded to whole words
    uint8_t name_scratch[SYMBOL_NAME_MAX + 8]; // the name being bound, folded, zero-padded to whole words
};

struct LabelMaps {
    uint8_t label_kind[LABEL_COUNT];   // LK_LOCAL, LK_NAME, LK_LOCAL_SET or LK_NAME_HELD
    uint16_t label_value[LABEL_COUNT]; // name label: its entry; local label: its offset
    uint8_t label_seg[LABEL_COUNT];    // local label: its segment number
    uint16_t cell_offset[LABEL_COUNT]; // NO_CELL, or the label's cell in this O module
    uint8_t held_name[LABEL_COUNT][HEAD_SIZE]; // LK_NAME_HELD: the item's 16 bytes from the name's start, as read
};

extern SymbolTable symbols;
extern LabelMaps labels;

void setup_arena();
// Handles any IT_NAME: reads the name and the label and binds the two,
// entering the name when it is new.
void bind_name(int pass);
// Pass one's way with most names: binds the IT_NAME whose operands lie at
// `at`, `room` bytes of them in the window, when it is a short name already
// entered and nothing is to be reported of it, and gives the operands'
// size; otherwise 0, and nothing has changed: bind_name then takes the item.
uint32_t bind_known_short_name(const uint8_t* at, uint32_t room);
// Pass two needs a name's entry only where a fix-up or a pointer cell
// uses the name, which few bound names are. So hold_short_name keeps the
// bytes of any short name whose item lies in the window at its label, and
// gives the operands' size, or 0 as bind_known_short_name does; name_entry
// looks the name up at the label's first use.
uint32_t hold_short_name(const uint8_t* at, uint32_t room);
// The entry a label bound by IT_NAME stands for.
uint16_t name_entry(uint16_t label);
inline bool is_name_label(uint16_t label) {
    return labels.label_kind[label] == LK_NAME || labels.label_kind[label] == LK_NAME_HELD;
}
// Clears what the label maps say of the previous O module.
void clear_label_maps();

inline SymbolEntry& entry_at(uint16_t index) { return symbols.entries[index]; }
inline const char* entry_name(const SymbolEntry& entry) { return symbols.names + entry.name_at; }
