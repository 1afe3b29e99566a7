// Member mode: one OMF module for each O module of the file, as a library
// holds them, instead of the one module for the whole file.
//
// Pass one runs over the whole file as always, so the memory model, the
// symbols and every fault are those of the one-module conversion; it also
// notes each O module's own share: its bytes in each segment, its local
// storage, its pointer cells, the names it binds. Pass two then writes,
// before each O module, a module header and the definitions of that share
// alone, and after it the module's end. The current segment carries over
// from one O module to the next as in one conversion.
//
// A linker must see the same program through the members as through the
// one module, so:
//   - a name that one O module defines and another uses is a public in the
//     first member and an external in the second, and a fix-up to it keeps
//     the frame it has inside one module (DGROUP for data, PGROUP for small
//     code);
//   - a common is declared by every member that binds it as a communal
//     (COMDEF) of the whole file's largest size, which the linker allocates
//     once, where the one module would declare one public.
#pragma once

#include <cstdint>

#include "common/run_state.h"
#include "input/symbols.h"

// One O module's share of the whole file, noted by pass one.
struct ModuleShare {
    uint16_t start[SEG_COUNT];  // location counters when the O module began
    uint16_t size[SEG_COUNT];   // content bytes it gave DATA, PROG and ESEG
    uint16_t udata;             // local storage it reserved in UDATA
    uint16_t cells;             // pointer cells its member holds: one per local label, one per name
    uint8_t eseg_used;          // its member must declare ESEG
    uint32_t first_symbol;      // its names in MemberState::symbols, from here
    uint32_t symbol_count;      // how many
};

// What a symbol is in the whole file, kept from the end of pass one, since
// each member rewrites the entry for its own fix-ups.
struct FileSymbol {
    uint8_t kind;        // SK_REFERENCED, SK_DEFINED or SK_COMMON over the whole file
    uint16_t segment;    // segment at first binding
    uint16_t value;      // offset in the combined segment when defined; largest size when common
    uint32_t defined_in; // the O module (from 1) that defines it; 0 for none
};

// The shares and their names grow with the file, in blocks from the C
// heap; the rest has a room per symbol entry.
struct MemberState {
    bool active;                      // the run writes members, not one module
    const char* stem;                 // what member names start with: the input's base name
    ModuleShare* shares;              // one per O module, in file order
    uint32_t share_count;             // O modules so far
    uint32_t share_room;              // shares the block holds
    uint16_t* symbols;                // each share's entries, in arena order within the share
    uint32_t symbol_count;            // entries listed so far, over all shares
    uint32_t symbol_room;             // entries the block holds
    FileSymbol file[ENTRY_MAX];       // per entry, as the whole file has it
    uint32_t cell_mark[ENTRY_MAX];    // per entry: the O module that last counted its cell
    uint32_t bind_mark[ENTRY_MAX];    // per entry: the O module that last listed it
    uint16_t udata_at_start;          // UDATA's local storage when the O module in hand began
    uint8_t eseg_referenced_before;   // the whole file's mark, set aside during an O module
};

extern MemberState members;

// ---- members.cpp: the shares and the members ----------------------------
// Pass one, around each O module: the share's counters, and its names from
// the label maps that the O module leaves.
void begin_share();
void end_share();
// Pass two, for each name a fix-up or a pointer cell uses: the member must
// have declared it. Only a label bound to a second name in one O module
// hides the first from the share; such an O module is refused.
[[gnu::cold, gnu::noinline]] void check_member_symbol(uint16_t entry);
// Pass one's IT_FIX_INDIRECT, before it counts a cell for the whole file.
void note_cell_use(uint16_t label);
// After pass one: what each symbol is in the whole file.
void keep_file_symbols();
// Gives back the blocks, and leaves member mode.
void forget_members();
// Pass two, around each O module: the member's header and definitions,
// then its contents' last records and its end.
void begin_member();
void end_member();
// A member's name: the stem, and "_" with the O module's number when the
// file holds more than one.
void member_name(uint32_t module, char* into, uint32_t room);

// ---- definitions.cpp ----------------------------------------------------
// The member's definitions: its segments, its publics, externals and
// communals; rewrites its symbols for pass two and starts the streams.
void write_member_definitions(const ModuleShare& share);
