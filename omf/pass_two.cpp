// Pass two: walks every O module again and writes its contents. Local
// labels get their values here, local storage its place in UDATA after the
// commons, and indirect references their pointer cells.
#include <cstdint>

#include "common/run_state.h"
#include "input/o_format.h"
#include "input/symbols.h"
#include "omf/streams.h"

namespace {

void reserve_local(uint16_t label, uint16_t size) {
    labels.label_kind[label] = LK_LOCAL_SET;
    labels.label_value[label] = run.udata_cursor;
    labels.label_seg[label] = SEG_UDATA;
    run.udata_cursor = static_cast<uint16_t>(run.udata_cursor + size);
}

void reserve_storage() {
    uint16_t label = read_label();
    uint16_t size = read_word();
    if (!is_name_label(label)) reserve_local(label, size);
}

void define_label() {
    uint16_t label = read_label();
    uint16_t displacement = read_word();
    if (is_name_label(label)) return;
    labels.label_kind[label] = LK_LOCAL_SET;
    labels.label_value[label] =
        static_cast<uint16_t>(run.seg_offset[run.current_segment] + displacement);
    labels.label_seg[label] = run.current_segment;
}

// The flush test runs before anything of the item is appended, so a record
// written here ends before this item and the next begins at its offset.
void append_data_item(uint8_t count) {
    if (count >= 2) flush_streams(FLUSH_RESERVE);
    need_bytes(count);
    append_content(window.buffer + window.read_pos, count);
    window.read_pos += count;
}

// A name's cell serves the whole run; a local label's only its O module.
uint16_t cell_for(uint16_t label) {
    uint16_t& cell = labels.cell_offset[label];
    if (cell != NO_CELL) return cell;
    if (is_name_label(label)) {
        SymbolEntry& entry = entry_at(name_entry(label));
        if (entry.cell_placed != 0) return cell = entry.cell;
        entry.cell = run.next_cell;
        entry.cell_placed = 1;
    }
    cell = run.next_cell;
    emit_cell(label);
    return cell;
}

// The cell is made in its own stream, so the field stays where it is.
void fix_indirect(uint16_t label) {
    uint8_t* field = fix_field(false);
    add_to_word(field, cell_for(label));
    write_fixup(LOCAT_OFFSET, FIX_SEGMENT, SEG_DATA, 0);
}

} // namespace

// Pass one let only the known kinds through.
void pass_two_module() {
    for (;;) {
        uint8_t tag = next_general_tag(2);
        switch (tag) {
        case IT_END: return;
        case IT_NAME: bind_name(2); break;
        case IT_RESERVE: reserve_storage(); break;
        case IT_DEFINE: define_label(); break;
        case IT_SEG_DATA: run.current_segment = SEG_DATA; break;
        case IT_SEG_PROG: run.current_segment = SEG_PROG; break;
        case IT_SEG_ESEG: run.current_segment = SEG_ESEG; break;
        case IT_LARGE_MODEL: break;
        case IT_FIX_OFFSET: fix_offset(read_label()); break;
        case IT_FIX_RELATIVE: fix_relative(read_label()); break;
        case IT_FIX_POINTER: fix_pointer(read_label()); break;
        case IT_FIX_BASE: fix_base(read_label()); break;
        case IT_FIX_INDIRECT: fix_indirect(read_label()); break;
        default: append_data_item(static_cast<uint8_t>(tag - IT_BYTES)); break;
        }
    }
}
