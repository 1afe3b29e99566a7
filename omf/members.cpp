// Member mode: each O module's share of the whole file, noted by pass one,
// and the member that pass two writes for it.
#include "omf/members.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "driver/driver.h"
#include "input/o_format.h"
#include "omf/omf_record.h"
#include "omf/streams.h"

MemberState members;

namespace {

// Room for `needed` items of `size` bytes in a block that grows by half.
void* grown(void* block, uint32_t& room, uint32_t needed, size_t size) {
    if (needed <= room) return block;
    uint32_t more = room < 64 ? 64 : room + room / 2;
    if (more < needed) more = needed;
    void* bigger = std::realloc(block, size_t{more} * size);
    if (bigger == nullptr) {
        explain("%s: the members' tables need %lu bytes more", driver.input_name,
                static_cast<unsigned long>(size_t{more - room} * size));
        fatal(TEXT_NOT_ENOUGH_MEMORY, NO_ARGUMENT);
    }
    room = more;
    return bigger;
}

ModuleShare& share_in_hand() { return members.shares[window.module_number - 1]; }

// Lists the entry in the share in hand, once, in arena order.
void list_in_share(ModuleShare& share, uint16_t entry) {
    uint32_t module = window.module_number;
    if (members.bind_mark[entry] == module) return;
    members.bind_mark[entry] = module;
    members.symbols = static_cast<uint16_t*>(
        grown(members.symbols, members.symbol_room, members.symbol_count + 1, sizeof *members.symbols));
    uint32_t at = members.symbol_count++;
    while (at > share.first_symbol && members.symbols[at - 1] > entry) {
        members.symbols[at] = members.symbols[at - 1];
        --at;
    }
    members.symbols[at] = entry;
}

// The names the O module bound are the name labels its label maps hold.
void collect_share_symbols(ModuleShare& share) {
    for (uint16_t label = 0; label < LABEL_COUNT; ++label)
        if (labels.label_kind[label] == LK_NAME) list_in_share(share, labels.label_value[label]);
    share.symbol_count = members.symbol_count - share.first_symbol;
}

// A name is defined by the first O module that binds it and leaves it
// defined: a definition needs the name bound in its own O module.
void note_definitions(ModuleShare& share) {
    for (uint32_t i = 0; i < share.symbol_count; ++i) {
        uint16_t index = members.symbols[share.first_symbol + i];
        const SymbolEntry& entry = entry_at(index);
        FileSymbol& file = members.file[index];
        if (entry.kind != SK_DEFINED || file.defined_in != 0) continue;
        file.defined_in = window.module_number;
        if (entry.segment == SEG_ESEG) share.eseg_used = 1;
    }
}

} // namespace

void begin_share() {
    members.shares = static_cast<ModuleShare*>(
        grown(members.shares, members.share_room, members.share_count + 1, sizeof *members.shares));
    ModuleShare& share = members.shares[members.share_count++];
    share = ModuleShare{};
    std::memcpy(share.start, run.seg_offset, sizeof share.start);
    share.first_symbol = members.symbol_count;
    members.udata_at_start = run.udata_size;
    members.eseg_referenced_before = run.eseg_referenced;
    run.eseg_referenced = 0;
}

void end_share() {
    ModuleShare& share = share_in_hand();
    for (int segment = 0; segment < SEG_COUNT; ++segment)
        share.size[segment] = static_cast<uint16_t>(run.seg_offset[segment] - share.start[segment]);
    share.udata = static_cast<uint16_t>(run.udata_size - members.udata_at_start);
    if (share.size[SEG_ESEG] != 0 || run.eseg_referenced != 0) share.eseg_used = 1;
    run.eseg_referenced = static_cast<uint8_t>(run.eseg_referenced | members.eseg_referenced_before);
    collect_share_symbols(share);
    note_definitions(share);
}

// The share lists its entries in arena order: a binary search finds one.
void check_member_symbol(uint16_t entry) {
    const ModuleShare& share = share_in_hand();
    const uint16_t* first = members.symbols + share.first_symbol;
    uint32_t low = 0, high = share.symbol_count;
    while (low < high) {
        uint32_t middle = low + (high - low) / 2;
        if (first[middle] < entry) low = middle + 1;
        else high = middle;
    }
    if (low < share.symbol_count && first[low] == entry) return;
    refuse_item("\"%s\" is used here through a label that the O module binds to another name later; "
                "its member could not declare both", entry_name(entry_at(entry)));
}

// Each member holds its own cells: one per local label, as in one module,
// and one per name, which one module shares between its O modules.
void note_cell_use(uint16_t label) {
    if (labels.cell_offset[label] != NO_CELL) return;
    if (labels.label_kind[label] == LK_NAME) {
        uint16_t entry = labels.label_value[label];
        if (members.cell_mark[entry] == window.module_number) return;
        members.cell_mark[entry] = window.module_number;
    }
    ++share_in_hand().cells;
}

void keep_file_symbols() {
    for (uint16_t i = 0; i < symbols.entry_count; ++i) {
        const SymbolEntry& entry = entry_at(i);
        FileSymbol& file = members.file[i];
        file.kind = entry.kind;
        file.segment = entry.segment;
        file.value = entry.value;
    }
}

void forget_members() {
    std::free(members.shares);
    std::free(members.symbols);
    std::memset(&members, 0, sizeof members);
}

void member_name(uint32_t module, char* into, uint32_t room) {
    if (members.share_count > 1) std::snprintf(into, room, "%s_%u", members.stem, unsigned{module});
    else std::snprintf(into, room, "%s", members.stem);
}

void begin_member() {
    char name[MODULE_NAME_MAX + 1];
    member_name(window.module_number, name, sizeof name);
    std::memset(module_name, 0, sizeof module_name);
    write_module_header(name, 0);
    write_member_definitions(share_in_hand());
}

void end_member() {
    flush_streams(0);
    flush_cell_stream(0);
    write_module_end();
}
