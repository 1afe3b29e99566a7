// Between the passes: the storage layout of the output module and the
// records that declare it. Pointer cells go at the end of DATA, near
// commons into UDATA ahead of the local storage, far commons into segments
// of their own; every common is declared as an ordinary public.
#include <cstdint>
#include <cstring>

#include "common/run_state.h"
#include "driver/driver.h"
#include "input/symbols.h"
#include "omf/members.h"
#include "omf/omf_record.h"
#include "omf/streams.h"

namespace {

// ACBP bytes: alignment, combination, big bit, page bit.
enum : uint8_t {
    ACBP_WORD_PUBLIC = 0x48,  // DATA, UDATA
    ACBP_BYTE_PUBLIC = 0x28,  // PROG in the small model
    ACBP_BYTE_PRIVATE = 0x20, // the module's own code and extra segments
    ACBP_WORD_PRIVATE = 0x40, // far-common segments
};

// LNAMES indices of the fixed names.
enum : uint8_t {
    LN_EMPTY = 1,
    LN_DATA = 2,
    LN_DGROUP = 3,
    LN_SMALL_PGROUP = 4,
    LN_SMALL_PROG = 5,
    LN_SMALL_UDATA = 6,
    LN_LARGE_PROG_CLASS = 4,
    LN_LARGE_PROG = 5,
    LN_LARGE_ESEG = 6,
    LN_LARGE_UDATA = 7,
    LN_LARGE_ESEG_CLASS = 8,
};

// A far common's segment name has this LNAMES index beyond its SEGDEF index.
constexpr uint16_t FAR_COMMON_NAME_BIAS = 4;
constexpr uint16_t TYPE_INDEX = 1;

// A module name with "_PROG" behind it, or a symbol name with "DATA".
constexpr size_t COMPOSED_ROOM = MODULE_NAME_MAX + SYMBOL_NAME_MAX + 8;

RecordBuffer names_record;
RecordBuffer definition_record;
RecordBuffer type_record;
char composed_name[COMPOSED_ROOM];

struct DefinitionState {
    uint16_t next_segdef; // SEGDEF index of the next far common
    uint16_t next_extdef; // EXTDEF index of the next external
};
DefinitionState layout;

const char* compose(const char* first, const char* second) {
    size_t length = std::strlen(first);
    std::memcpy(composed_name, first, length);
    std::strcpy(composed_name + length, second);
    return composed_name;
}

bool is_far_common(const SymbolEntry& entry) {
    return entry.kind == SK_COMMON && entry.segment >= SEG_ESEG;
}

void place_cells() {
    run.next_cell = run.seg_offset[SEG_DATA];
    run.cell_stream_offset = run.seg_offset[SEG_DATA];
    run.seg_offset[SEG_DATA] = static_cast<uint16_t>(run.seg_offset[SEG_DATA] + CELL_SIZE * run.cell_count);
}

void write_fixed_names() {
    begin_record(names_record, REC_LNAMES);
    put_byte(names_record, 0);
    put_name(names_record, "DATA");
    put_name(names_record, "DGROUP");
    if (run.large_model == 0) {
        put_name(names_record, "PGROUP");
        put_name(names_record, "PROG");
        put_name(names_record, "UDATA");
    } else {
        put_name(names_record, "PROG");
        put_name(names_record, compose(module_name, "_PROG"));
        put_name(names_record, compose(module_name, "_ESEG"));
        put_name(names_record, "UDATA");
        if (run.eseg_used != 0) put_name(names_record, "ESEG");
    }
    write_record(names_record);
}

void place_near_common(SymbolEntry& entry) {
    uint16_t size = entry.value;
    entry.value = run.udata_cursor;
    run.udata_cursor = static_cast<uint16_t>(run.udata_cursor + size);
    entry.segment = SEG_UDATA;
    if (run.udata_size + uint32_t{size} > SEGMENT_LIMIT) {
        explain("%s: UDATA would pass %u bytes: %u bytes so far, and common \"%s\" adds %u", driver.input_name,
                SEGMENT_LIMIT, unsigned{run.udata_size}, entry_name(entry), unsigned{size});
        fatal(MSG_OVER_64K_DATA, NO_ARGUMENT);
    }
    run.udata_size = static_cast<uint16_t>(run.udata_size + size);
}

void name_far_common(SymbolEntry& entry) {
    begin_record(names_record, REC_LNAMES);
    put_name(names_record, compose(entry_name(entry), "DATA"));
    entry.segment = layout.next_segdef++;
    write_record(names_record);
}

void place_commons() {
    for (uint16_t i = 0; i < symbols.entry_count; ++i) {
        SymbolEntry& entry = entry_at(i);
        if (entry.kind != SK_COMMON) continue;
        if (entry.segment == SEG_ESEG) name_far_common(entry);
        else place_near_common(entry);
    }
}

void write_segdef(uint8_t acbp, uint16_t length, uint16_t name_index, uint8_t class_index) {
    begin_record(definition_record, REC_SEGDEF);
    put_byte(definition_record, acbp);
    put_word(definition_record, length);
    put_index(definition_record, name_index);
    put_byte(definition_record, class_index);
    put_byte(definition_record, LN_EMPTY);
    write_record(definition_record);
}

void write_module_segments() {
    bool large = run.large_model != 0;
    write_segdef(ACBP_WORD_PUBLIC, run.seg_offset[SEG_DATA], LN_DATA, LN_DATA);
    if (large)
        write_segdef(ACBP_BYTE_PRIVATE, run.seg_offset[SEG_PROG], LN_LARGE_PROG, LN_LARGE_PROG_CLASS);
    else
        write_segdef(ACBP_BYTE_PUBLIC, run.seg_offset[SEG_PROG], LN_SMALL_PROG, LN_SMALL_PROG);
    write_segdef(ACBP_WORD_PUBLIC, run.udata_size, large ? LN_LARGE_UDATA : LN_SMALL_UDATA, LN_DATA);
    if (large && run.eseg_used != 0)
        write_segdef(ACBP_BYTE_PRIVATE, run.seg_offset[SEG_ESEG], LN_LARGE_ESEG, LN_LARGE_ESEG_CLASS);
}

// Pass two starts with no symbol holding a cell; far commons get their
// segments, each holding only that common at offset 0.
void write_far_common_segments() {
    for (uint16_t i = 0; i < symbols.entry_count; ++i) {
        SymbolEntry& entry = entry_at(i);
        entry.cell = 0;
        if (run.large_model == 0 || !is_far_common(entry)) continue;
        write_segdef(ACBP_WORD_PRIVATE, entry.value,
                     static_cast<uint16_t>(entry.segment + FAR_COMMON_NAME_BIAS), LN_DATA);
        entry.value = 0;
    }
}

void write_groups() {
    begin_record(definition_record, REC_GRPDEF);
    put_byte(definition_record, LN_DGROUP);
    put_byte(definition_record, 0xFF);
    put_byte(definition_record, SEG_DATA);
    put_byte(definition_record, 0xFF);
    put_byte(definition_record, SEG_UDATA);
    write_record(definition_record);
    if (run.large_model != 0) return;
    begin_record(definition_record, REC_GRPDEF);
    put_byte(definition_record, LN_SMALL_PGROUP);
    put_byte(definition_record, 0xFF);
    put_byte(definition_record, SEG_PROG);
    write_record(definition_record);
}

// The one type every public and external names: an empty name and the null leaf.
void write_type() {
    begin_record(type_record, REC_TYPDEF);
    put_byte(type_record, 0);
    put_byte(type_record, 0);
    put_byte(type_record, 0x80);
    write_record(type_record);
}

void write_public(SymbolEntry& entry) {
    entry.external = 0;
    begin_record(definition_record, REC_PUBDEF);
    put_byte(definition_record, 0);
    put_index(definition_record, entry.segment);
    put_name(definition_record, entry_name(entry));
    put_word(definition_record, is_far_common(entry) ? 0 : entry.value);
    put_byte(definition_record, TYPE_INDEX);
    write_record(definition_record);
}

void write_external(SymbolEntry& entry) {
    entry.external = 1;
    entry.value = layout.next_extdef++;
    begin_record(definition_record, REC_EXTDEF);
    put_name(definition_record, entry_name(entry));
    put_byte(definition_record, TYPE_INDEX);
    write_record(definition_record);
}

void write_symbols() {
    for (uint16_t i = 0; i < symbols.entry_count; ++i) {
        SymbolEntry& entry = entry_at(i);
        if (entry.kind == SK_REFERENCED) write_external(entry);
        else write_public(entry);
    }
}

} // namespace

void write_definitions() {
    place_cells();
    run.udata_cursor = 0;
    layout.next_extdef = 1;
    layout.next_segdef = run.eseg_used != 0 ? SEG_ESEG + 1 : SEG_ESEG;
    write_fixed_names();
    place_commons();
    write_module_segments();
    write_far_common_segments();
    write_groups();
    write_type();
    write_symbols();
    run.seg_offset[SEG_ESEG] = 0;
    run.seg_offset[SEG_PROG] = 0;
    run.seg_offset[SEG_DATA] = 0;
    start_streams();
}

// ---- member mode ----------------------------------------------------------
// A member declares the segments of its own O module's share, and each name
// its O module binds as the whole file has it: defined here, a public at
// its offset in this share; a common, a communal; anything else, an
// external.

namespace {

enum : uint8_t {
    COMDEF_FAR = 0x61,  // number of elements, then element size
    COMDEF_NEAR = 0x62, // size in bytes
};

// A communal length: one byte below 0x80, else 0x81 and a word.
void put_communal_length(RecordBuffer& record, uint16_t length) {
    if (length < 0x80) {
        put_byte(record, static_cast<uint8_t>(length));
        return;
    }
    put_byte(record, 0x81);
    put_word(record, length);
}

// A near communal lies in DGROUP, as a near common's UDATA storage does:
// its segment stands as DATA, which makes its fix-ups' frame DGROUP.
void write_communal(SymbolEntry& entry, const FileSymbol& file) {
    bool far = file.segment == SEG_ESEG;
    entry.external = 1;
    entry.value = layout.next_extdef++;
    entry.segment = far ? SEG_ESEG : SEG_DATA;
    entry.group_frame = far ? 0 : 1;
    begin_record(definition_record, REC_COMDEF);
    put_name(definition_record, entry_name(entry));
    put_byte(definition_record, 0);
    if (far) {
        put_byte(definition_record, COMDEF_FAR);
        put_communal_length(definition_record, file.value);
        put_communal_length(definition_record, 1);
    } else {
        put_byte(definition_record, COMDEF_NEAR);
        put_communal_length(definition_record, file.value);
    }
    write_record(definition_record);
}

// A group frame for what one module would reach through its group: data in
// DGROUP, and in the small model code in PGROUP.
uint8_t in_file_group_frame(uint16_t segment) {
    if (segment == SEG_DATA) return 1;
    return segment == SEG_PROG && run.large_model == 0 ? 1 : 0;
}

void write_member_symbol(uint16_t index, const ModuleShare& share) {
    SymbolEntry& entry = entry_at(index);
    const FileSymbol& file = members.file[index];
    entry.cell = 0;
    entry.cell_placed = 0;
    entry.group_frame = 0;
    entry.segment = file.segment;
    if (file.kind == SK_COMMON) return write_communal(entry, file);
    if (file.defined_in == window.module_number) {
        entry.value = static_cast<uint16_t>(file.value - share.start[file.segment]);
        return write_public(entry);
    }
    if (file.defined_in != 0) entry.group_frame = in_file_group_frame(file.segment);
    write_external(entry);
}

} // namespace

// In the large model the one module's code and extra segments are its own;
// the members of a file of several O modules share them instead, as
// public segments named after the file, so that the linker joins the
// pulled members' code into one segment as the one module holds it, and a
// near reference between O modules stays near.
void write_member_definitions(const ModuleShare& share) {
    bool shared = members.share_count > 1;
    if (shared) {
        std::memset(module_name, 0, sizeof module_name);
        std::strncpy(module_name, members.stem, MODULE_NAME_MAX);
    }
    uint8_t own_acbp = shared ? ACBP_BYTE_PUBLIC : ACBP_BYTE_PRIVATE;
    run.eseg_used = share.eseg_used;
    run.next_cell = share.size[SEG_DATA];
    run.cell_stream_offset = share.size[SEG_DATA];
    run.udata_cursor = 0;
    layout.next_extdef = 1;
    bool large = run.large_model != 0;
    write_fixed_names();
    write_segdef(ACBP_WORD_PUBLIC, static_cast<uint16_t>(share.size[SEG_DATA] + CELL_SIZE * share.cells), LN_DATA,
                 LN_DATA);
    if (large)
        write_segdef(own_acbp, share.size[SEG_PROG], LN_LARGE_PROG, LN_LARGE_PROG_CLASS);
    else
        write_segdef(ACBP_BYTE_PUBLIC, share.size[SEG_PROG], LN_SMALL_PROG, LN_SMALL_PROG);
    write_segdef(ACBP_WORD_PUBLIC, share.udata, large ? LN_LARGE_UDATA : LN_SMALL_UDATA, LN_DATA);
    if (large && run.eseg_used != 0)
        write_segdef(own_acbp, share.size[SEG_ESEG], LN_LARGE_ESEG, LN_LARGE_ESEG_CLASS);
    write_groups();
    write_type();
    for (uint32_t i = 0; i < share.symbol_count; ++i)
        write_member_symbol(members.symbols[share.first_symbol + i], share);
    run.seg_offset[SEG_ESEG] = 0;
    run.seg_offset[SEG_PROG] = 0;
    run.seg_offset[SEG_DATA] = 0;
    start_streams();
}
