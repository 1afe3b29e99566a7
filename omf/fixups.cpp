// Fix-up encoding: every reference either folds the target's offset into
// the data word and leaves a FIXUP subrecord for the linker, or, for a
// self-relative reference inside the module, is resolved in place.
#include <cstddef>
#include <cstdint>

#include "common/run_state.h"
#include "input/o_format.h"
#include "input/symbols.h"
#include "omf/members.h"
#include "omf/omf_record.h"
#include "omf/streams.h"

namespace {

// What a label stands for: an external, or a place in one of this module's
// segments.
struct Target {
    bool external;
    bool group_frame; // an external whose frame is its group, as if it were in this module
    uint16_t segment; // segment number / SEGDEF index; for an external, its segment at first binding
    uint16_t value;   // offset, or EXTDEF index
};

Target target_of(uint16_t label) {
    if (is_name_label(label)) {
        uint16_t index = name_entry(label);
        if (members.active) [[unlikely]]
            check_member_symbol(index);
        const SymbolEntry& entry = entry_at(index);
        return Target{entry.external != 0, entry.group_frame != 0, entry.segment, entry.value};
    }
    if (labels.label_kind[label] != LK_LOCAL_SET) refuse_unset_label(label);
    return Target{false, false, labels.label_seg[label], labels.label_value[label]};
}

uint8_t external_fixdat(const Target& target) {
    return run.large_model != 0 && !target.group_frame ? FIX_EXTERNAL : FIX_GROUP_EXTERNAL;
}

// A base or a far pointer takes the target's own frame, or its group's.
uint8_t far_fixdat(const Target& target) { return target.group_frame ? FIX_GROUP_EXTERNAL : FIX_EXTERNAL; }

// Fix data and datums for a target in segment number `segment` of this module.
void put_segment_target(RecordBuffer& fixupp, uint16_t segment) {
    if (segment == SEG_DATA || segment == SEG_UDATA) {
        put_byte(fixupp, FIX_GROUP_SEGMENT);
        put_byte(fixupp, GROUP_DGROUP);
    } else if (segment == SEG_PROG && run.large_model == 0) {
        put_byte(fixupp, FIX_GROUP_SEGMENT);
        put_byte(fixupp, GROUP_PGROUP);
    } else {
        put_byte(fixupp, FIX_SEGMENT);
        put_index(fixupp, segment);
    }
    put_index(fixupp, segment);
}

void put_external_target(RecordBuffer& fixupp, uint8_t fixdat, uint16_t frame, uint16_t target) {
    put_byte(fixupp, fixdat);
    if (fixdat == FIX_EXTERNAL) put_index(fixupp, target);
    else put_byte(fixupp, (frame & 0xFF) == SEG_DATA ? GROUP_DGROUP : GROUP_PGROUP);
    put_index(fixupp, target);
}

// Why the bytes a fix-up patches are not where it can reach them: in the
// pending record of the current segment's stream.
[[noreturn, gnu::cold, gnu::noinline]] void refuse_field(const DataStream& stream) {
    const char* kind = item_kind(tag_in_hand());
    if (fix_location.stream == nullptr) refuse_item("%s comes before any bytes item", kind);
    if (fix_location.stream != &stream)
        refuse_item("%s follows a change of segment: the last bytes item lies in %s, and %s is selected", kind,
                    segment_word(fix_location.stream->segment), segment_word(run.current_segment));
    if (fix_location.serial != stream.serial)
        refuse_item("the bytes that %s patches went out in an earlier LEDATA record of %s", kind,
                    segment_word(stream.segment));
    refuse_item("the bytes that %s patches would span two LEDATA records of %s", kind, segment_word(stream.segment));
}

uint8_t* data_byte(DataStream& stream, int32_t pos) {
    return body_at(stream.ledata, LEDATA_HEADER + static_cast<size_t>(pos));
}

} // namespace

uint8_t* fix_field(bool pointer) {
    DataStream& stream = fixup_stream(run.current_segment);
    int32_t first = fix_location.pos - (pointer ? 2 : 0);
    if (fix_location.stream != &stream || fix_location.serial != stream.serial || first < 0 ||
        fix_location.pos + 2 > int32_t{data_count(stream)})
        refuse_field(stream);
    return data_byte(stream, first);
}

void add_to_word(uint8_t* field, uint16_t addend) {
    uint16_t word = static_cast<uint16_t>(field[0] | field[1] << 8);
    word = static_cast<uint16_t>(word + addend);
    field[0] = static_cast<uint8_t>(word & 0xFF);
    field[1] = static_cast<uint8_t>(word >> 8);
}

void write_fixup(uint8_t locat, uint8_t fixdat, uint16_t frame, uint16_t target) {
    DataStream& stream = fixup_stream(run.current_segment);
    if (body_length(stream.fixupp) + FIXUP_MAX + RECORD_FRAME + 1 > stream.room)
        refuse_item("too many fix-ups for one bytes item: the FIXUPP record of %s would pass its %u bytes",
                    segment_word(stream.segment), unsigned{stream.room});
    int32_t offset = fix_location.pos - (locat == LOCAT_POINTER ? 2 : 0);
    put_byte(stream.fixupp, static_cast<uint8_t>(locat + (offset >> 8)));
    put_byte(stream.fixupp, static_cast<uint8_t>(offset & 0xFF));
    if (fixdat == FIX_SEGMENT) put_segment_target(stream.fixupp, frame);
    else put_external_target(stream.fixupp, fixdat, frame, target);
}

void fix_offset(uint16_t label) {
    uint8_t* field = fix_field(false);
    Target target = target_of(label);
    if (target.external) {
        write_fixup(LOCAT_OFFSET, external_fixdat(target), target.segment, target.value);
        return;
    }
    add_to_word(field, target.value);
    write_fixup(LOCAT_OFFSET, FIX_SEGMENT, target.segment, 0);
}

// Inside the module the displacement is known now: the location counter
// already points past the data item that holds the field.
void fix_relative(uint16_t label) {
    uint8_t* field = fix_field(false);
    Target target = target_of(label);
    if (target.external) {
        write_fixup(LOCAT_RELATIVE, external_fixdat(target), target.segment, target.value);
        return;
    }
    add_to_word(field, static_cast<uint16_t>(target.value - run.seg_offset[run.current_segment]));
}

void fix_base(uint16_t label) {
    fix_field(false);
    Target target = target_of(label);
    if (target.external) write_fixup(LOCAT_BASE, far_fixdat(target), target.segment, target.value);
    else write_fixup(LOCAT_BASE, FIX_SEGMENT, target.segment, 0);
}

void fix_pointer(uint16_t label) {
    uint8_t* offset_word = fix_field(true);
    Target target = target_of(label);
    if (target.external) {
        write_fixup(LOCAT_POINTER, far_fixdat(target), target.segment, target.value);
        return;
    }
    add_to_word(offset_word, target.value);
    write_fixup(LOCAT_POINTER, FIX_SEGMENT, target.segment, 0);
}
