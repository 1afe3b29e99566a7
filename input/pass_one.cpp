// Pass one: sizes every segment, binds names, records definitions, commons
// and pointer cells, chooses the memory model, and finds every invalid item
// before anything but the module header has been written.
#include <cstdint>

#include "common/run_state.h"
#include "driver/driver.h"
#include "input/o_format.h"
#include "input/symbols.h"
#include "omf/members.h"

namespace {

// Cells beyond this many cannot lie in DATA, whatever else DATA holds.
constexpr uint32_t CELL_LIMIT = SEGMENT_LIMIT / CELL_SIZE;

[[noreturn]] void over_64k_of_data() { fatal(MSG_OVER_64K_OF_DATA, NO_ARGUMENT); }

// What an item adds to a total that may not pass 65,535 bytes.
[[noreturn]] void over_64k_at_item(const char* what, uint32_t so_far, uint32_t added, uint8_t tag) {
    explain_item();
    explain_more("%s would pass %u bytes: %u bytes so far, and this %s item adds %u", what, SEGMENT_LIMIT,
                 so_far, item_kind(tag), added);
    over_64k_of_data();
}

uint8_t selected_segment(uint8_t tag) {
    if (run.current_segment == SEG_NONE) refuse_item("a %s item before any segment is selected", item_kind(tag));
    return run.current_segment;
}

void count_content(uint8_t count) {
    uint8_t segment = selected_segment(static_cast<uint8_t>(IT_BYTES + count));
    if (run.seg_offset[segment] + uint32_t{count} > SEGMENT_LIMIT)
        over_64k_at_item(segment_word(segment), run.seg_offset[segment], count, static_cast<uint8_t>(IT_BYTES + count));
    run.seg_offset[segment] = static_cast<uint16_t>(run.seg_offset[segment] + count);
    skip_bytes(count);
}

void reserve_storage() {
    uint16_t label = read_label();
    uint16_t size = read_word();
    if (labels.label_kind[label] == LK_NAME) {
        SymbolEntry& entry = entry_at(labels.label_value[label]);
        if (entry.kind == SK_REFERENCED) {
            entry.kind = SK_COMMON;
            entry.value = size;
        } else if (entry.kind == SK_COMMON && entry.value < size) {
            entry.value = size;
        }
        return;
    }
    if (run.udata_size + uint32_t{size} > SEGMENT_LIMIT)
        over_64k_at_item("the local storage in UDATA", run.udata_size, size, IT_RESERVE);
    run.udata_size = static_cast<uint16_t>(run.udata_size + size);
    labels.label_kind[label] = LK_LOCAL_SET;
    labels.label_seg[label] = SEG_UDATA;
}

// A name takes the segment of its first binding; one first bound before any
// segment was selected takes the segment of its definition.
void define_label() {
    uint16_t label = read_label();
    uint16_t displacement = read_word();
    uint8_t segment = selected_segment(IT_DEFINE);
    if (labels.label_kind[label] != LK_NAME) {
        labels.label_kind[label] = LK_LOCAL_SET;
        labels.label_seg[label] = segment;
        return;
    }
    SymbolEntry& entry = entry_at(labels.label_value[label]);
    if (entry.kind == SK_DEFINED) {
        explain_item();
        explain_more("\"%s\" is defined a second time; its first definition, offset 0x%04X in %s, stays",
                     entry_name(entry), unsigned{entry.value}, segment_word(entry.segment));
        report_error(MSG_MULTIPLY_DEFINED, entry_name(entry));
        return;
    }
    entry.kind = SK_DEFINED;
    entry.value = static_cast<uint16_t>(run.seg_offset[segment] + displacement);
    if (entry.segment == SEG_NONE) entry.segment = segment;
}

// Pass two resolves a local label with the value it holds at the fix-up, so
// the label must have one by then. A local label in ESEG makes ESEG a
// segment the output must declare.
void check_fixup_label(uint16_t label) {
    uint8_t kind = labels.label_kind[label];
    if (kind == LK_LOCAL) refuse_unset_label(label);
    if (kind == LK_LOCAL_SET && labels.label_seg[label] == SEG_ESEG) run.eseg_referenced = 1;
}

// One cell per name for the whole run, one per local label per O module.
void count_cell() {
    uint16_t label = read_label();
    check_fixup_label(label);
    if (members.active) note_cell_use(label);
    if (labels.cell_offset[label] != NO_CELL) return;
    if (labels.label_kind[label] == LK_NAME) {
        SymbolEntry& entry = entry_at(labels.label_value[label]);
        if (entry.cell != 0) return;
        entry.cell = 1;
    }
    if (run.cell_count >= CELL_LIMIT)
        over_64k_at_item("DATA's pointer cells", uint32_t{CELL_SIZE} * run.cell_count, CELL_SIZE, IT_FIX_INDIRECT);
    ++run.cell_count;
    labels.cell_offset[label] = 1;
}

// The small model declares neither ESEG nor a segment for a far common; no
// O module asked for the large model.
void refuse_small_model_needs(const SymbolEntry* eseg_public, const SymbolEntry* far_common) {
    const char* NO_LARGE = "; no O module selects the large model";
    if (run.seg_offset[SEG_ESEG] != 0)
        refuse_file("ESEG holds %u byte%s, which the small model cannot declare%s", unsigned{run.seg_offset[SEG_ESEG]},
                    run.seg_offset[SEG_ESEG] == 1 ? "" : "s", NO_LARGE);
    if (far_common != nullptr)
        refuse_file("\"%s\" is a far common, which needs a segment the small model cannot declare%s",
                    entry_name(*far_common), NO_LARGE);
    if (eseg_public != nullptr)
        refuse_file("\"%s\" is defined in ESEG, which the small model cannot declare%s", entry_name(*eseg_public),
                    NO_LARGE);
    if (run.eseg_referenced != 0)
        refuse_file("a fix-up refers to a local label in ESEG, which the small model cannot declare%s", NO_LARGE);
}

} // namespace

void pass_one_module() {
    for (;;) {
        uint8_t tag = next_general_tag(1);
        switch (tag) {
        case IT_END: return;
        case IT_NAME: bind_name(1); break;
        case IT_RESERVE: reserve_storage(); break;
        case IT_DEFINE: define_label(); break;
        case IT_SEG_DATA: run.current_segment = SEG_DATA; break;
        case IT_SEG_PROG: run.current_segment = SEG_PROG; break;
        case IT_SEG_ESEG: run.current_segment = SEG_ESEG; break;
        case IT_LARGE_MODEL: run.large_model = 1; break;
        case IT_FIX_OFFSET:
        case IT_FIX_RELATIVE:
        case IT_FIX_POINTER:
        case IT_FIX_BASE: check_fixup_label(read_label()); break;
        case IT_FIX_INDIRECT: count_cell(); break;
        default:
            if (tag <= IT_BYTES) refuse_invalid_tag(tag);
            count_content(static_cast<uint8_t>(tag - IT_BYTES));
        }
    }
}

// The small model declares no ESEG and no far-common segments, so input
// that needs them cannot be converted in it. In the large model ESEG is
// declared when it has contents or when something lies in it.
void finish_pass_one() {
    uint32_t cells = uint32_t{CELL_SIZE} * run.cell_count;
    if (run.seg_offset[SEG_DATA] + cells > SEGMENT_LIMIT) {
        explain("%s: DATA with its pointer cells would pass %u bytes: %u bytes of contents and %u cell%s of %u bytes",
                driver.input_name, SEGMENT_LIMIT, unsigned{run.seg_offset[SEG_DATA]}, unsigned{run.cell_count},
                run.cell_count == 1 ? "" : "s", unsigned{CELL_SIZE});
        over_64k_of_data();
    }
    const SymbolEntry* far_common = nullptr;
    const SymbolEntry* eseg_public = nullptr;
    for (uint16_t i = 0; i < symbols.entry_count; ++i) {
        const SymbolEntry& entry = entry_at(i);
        if (entry.segment != SEG_ESEG) continue;
        if (entry.kind == SK_DEFINED && eseg_public == nullptr) eseg_public = &entry;
        if (entry.kind == SK_COMMON && far_common == nullptr) far_common = &entry;
    }
    if (eseg_public != nullptr) run.eseg_referenced = 1;
    bool eseg_contents = run.seg_offset[SEG_ESEG] != 0;
    if (run.large_model == 0) refuse_small_model_needs(eseg_public, far_common);
    run.eseg_used = eseg_contents || run.eseg_referenced != 0;
}
