// FIXUPP: what a linker patches in the data record before it, and with
// what; THREAD subrecords set frames and targets that later fix-ups of any
// FIXUPP record may name by number. MODEND ends the module and may name its
// start address the same way.
#include "tools/omf/omf_records.h"

#include <cstdio>

namespace {

// A frame or target as a method and its datum.
struct Datum {
    bool frame;      // a frame method (F0..F6) rather than a target (T0..T3)
    unsigned method; // the method number
    uint16_t value;  // the index or frame number it names
    bool readable;   // a defined method, whose datum was read
};

Datum read_datum(OmfListing& listing, Body& body, bool frame, unsigned method, const char* field) {
    Datum datum = {frame, method, 0, true};
    if (frame && method > 5) {
        note_error(listing, "frame method F" + std::to_string(method) + " is not defined");
        datum.readable = false;
    } else if (method < 3) {
        datum.value = read_index(body, field);
    } else if (method == 3) {
        datum.value = read_word(body, field);
    }
    return datum;
}

std::string datum_text(OmfListing& listing, const Datum& datum) {
    std::string text = std::string(datum.frame ? "F" : "T") + std::to_string(datum.method);
    if (!datum.readable) return text;
    switch (datum.method) {
    case 0: return text + " " + segment_text(listing, datum.value);
    case 1: return text + " " + group_text(listing, datum.value);
    case 2: return text + " " + external_text(listing, datum.value);
    case 3: return text + " frame " + hex_word(datum.value);
    case 4: return text + " location";
    default: return text + " target";
    }
}

// The datum's words for the listing; a quiet listing only notes what is
// wrong with it, as the words would.
std::string datum_words(OmfListing& listing, const Datum& datum) {
    if (!listing.quiet) return datum_text(listing, datum);
    if (!datum.readable || datum.method > 2) return "";
    bool named = datum.method == 0 ? (datum.value >= 1 && datum.value <= listing.segments.size()) ||
                                         virtual_block(listing, datum.value) != SIZE_MAX
                 : datum.method == 1 ? datum.value >= 1 && datum.value <= listing.groups.size()
                                     : datum.value >= 1 && datum.value <= listing.externals.size();
    if (!named) datum_text(listing, datum);
    return "";
}

// The datum by name alone, for the views.
std::string datum_plain(const OmfListing& listing, const Datum& datum) {
    switch (datum.method) {
    case 0: return (datum.frame ? "segment " : "") + segment_plain(listing, datum.value);
    case 1: return (datum.frame ? "group " : "") + group_plain(listing, datum.value);
    case 2: return (datum.frame ? "external " : "") + external_plain(listing, datum.value);
    case 3: return "frame " + hex_word(datum.value);
    case 4: return "location";
    default: return "target";
    }
}

// The datum resolved for comparing: what it names, and that thing's name.
void datum_ref(const OmfListing& listing, const Datum& datum, ViewRef& ref, std::string& name) {
    static const ViewRef REFS[6] = {ViewRef::SEGMENT, ViewRef::GROUP,    ViewRef::EXTERNAL,
                                    ViewRef::FRAME,   ViewRef::LOCATION, ViewRef::TARGET};
    ref = datum.readable && datum.method < 6 ? REFS[datum.method] : ViewRef::UNKNOWN;
    switch (ref) {
    case ViewRef::SEGMENT: name = segment_plain(listing, datum.value); break;
    case ViewRef::GROUP: name = group_plain(listing, datum.value); break;
    case ViewRef::EXTERNAL: name = external_plain(listing, datum.value); break;
    case ViewRef::FRAME: name = hex_word(datum.value); break;
    default: name.clear(); break;
    }
}

// A thread subrecord's datum, as a fix-up that names the thread uses it.
Datum thread_datum(OmfListing& listing, bool frame, unsigned number, std::string& text) {
    const FixThread& thread = (frame ? listing.frame_threads : listing.target_threads)[number];
    text = std::string("thread ") + std::to_string(number);
    if (!thread.defined) {
        note_error(listing, std::string(frame ? "frame" : "target") + " thread " +
                                std::to_string(number) + " was never set by a THREAD subrecord");
        return {frame, 0, 0, false};
    }
    Datum datum = {frame, thread.method, thread.datum, true};
    text += " (" + datum_text(listing, datum) + ")";
    return datum;
}

// What a fix-up names: the frame and target as the listing and the views show them.
struct FixTarget {
    std::string text;    // the listing's words
    std::string frame;   // the frame for the views
    std::string target;  // the target for the views, with its displacement
    uint32_t displacement;
    ViewRef frame_ref, target_ref;       // the frame and target resolved for comparing
    std::string frame_name, target_name; //
};

// The frame and target of a fix-data byte and the datums that follow it.
FixTarget frame_and_target(OmfListing& listing, Body& body, uint8_t fixdat) {
    unsigned frame_method = (fixdat >> 4) & 7, target_method = fixdat & 3;
    bool no_displacement = fixdat & 0x04;
    FixTarget fix = {"frame ", "", "", 0, ViewRef::UNKNOWN, ViewRef::UNKNOWN, "", ""};
    Datum frame, target;
    std::string words;
    if (fixdat & 0x80) {
        frame = thread_datum(listing, true, frame_method & 3, words);
        fix.text += words;
    } else {
        frame = read_datum(listing, body, true, frame_method, "frame datum");
        fix.text += datum_words(listing, frame);
    }
    fix.text += ", target ";
    if (fixdat & 0x08) {
        target = thread_datum(listing, false, target_method, words);
        fix.text += words;
    } else {
        target = read_datum(listing, body, false, target_method, "target datum");
        std::string text = datum_words(listing, target);
        if (!listing.quiet)
            fix.text += "T" + std::to_string(target_method + (no_displacement ? 4 : 0)) + text.substr(2);
    }
    if (!no_displacement) {
        fix.displacement = read_offset(listing, body, "displacement");
        if (!listing.quiet) fix.text += ", displacement " + offset_text(listing, fix.displacement);
    }
    fix.frame = frame.readable ? datum_plain(listing, frame) : "?";
    fix.target = target.readable ? datum_plain(listing, target) : "?";
    datum_ref(listing, frame, fix.frame_ref, fix.frame_name);
    datum_ref(listing, target, fix.target_ref, fix.target_name);
    return fix;
}

struct LocationKind {
    const char* name; // as the listing shows it
    size_t width;     // patched bytes; 0 for an undefined kind
};

LocationKind location_kind(unsigned type) {
    switch (type) {
    case 0: return {"lobyte", 1};
    case 1: return {"offset", 2};
    case 2: return {"base", 2};
    case 3: return {"pointer", 4};
    case 4: return {"hibyte", 1};
    case 5: return {"loader offset", 2};
    case 9: return {"offset32", 4};
    case 11: return {"pointer48", 6};
    case 13: return {"loader offset32", 4};
    default: return {"undefined", 0};
    }
}

uint32_t little_endian(const uint8_t* at, size_t width) {
    uint32_t value = 0;
    for (size_t i = 0; i < width && i < 4; ++i) value |= static_cast<uint32_t>(at[i]) << (8 * i);
    return value;
}

const char* data_record_name(DataKind kind) {
    switch (kind) {
    case DataKind::LIDATA: return "LIDATA";
    case DataKind::COMDAT: return "COMDAT";
    default: return "LEDATA";
    }
}

// What the patched bytes of the data record hold now; `addend` gets the
// offset part that the linker adds to the target.
std::string patched_value(OmfListing& listing, unsigned offset, size_t width, bool pointer,
                          uint32_t& addend) {
    const PendingData& data = listing.data;
    addend = 0;
    if (data.kind == DataKind::NONE || width == 0) return "";
    if (offset + width > data.data.size()) {
        note_error(listing, std::string("the patched bytes lie past the data of the ") +
                                data_record_name(data.kind) + " record");
        return "";
    }
    const uint8_t* at = &data.data[offset];
    if (width == 1) return ", value 0x" + hex_byte(at[0]);
    addend = little_endian(at, width == 6 ? 4 : width);
    if (width == 2) return ", value " + hex_word(static_cast<uint16_t>(addend));
    if (width == 4 && !pointer) return ", value " + hex_dword(addend);
    if (width == 6)
        return ", value " + hex_word(static_cast<uint16_t>(at[4] | at[5] << 8)) + ":" +
               hex_dword(addend);
    return ", value " + hex_word(static_cast<uint16_t>(at[2] | at[3] << 8)) + ":" +
           hex_word(static_cast<uint16_t>(addend));
}

std::string signed_offset(int64_t value) {
    if (value == 0) return "";
    return (value < 0 ? "-" : "+") + hex_number(value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value), 1);
}

// Adds one view fix-up a place, or its first place only once the module's
// fix-up places run out.
void add_places(OmfListing& listing, std::vector<ViewFixup>& into, ViewFixup fixup,
                uint32_t start, const std::vector<uint32_t>& places) {
    if (places.empty()) return;
    if (places.size() > listing.fixup_places_left) {
        fixup.offset = start + places[0];
        fixup.repeats = places.size();
        listing.view.complete = false;
        into.push_back(std::move(fixup));
        if (listing.fixup_places_left > 0) --listing.fixup_places_left;
        return;
    }
    listing.fixup_places_left -= places.size();
    for (uint32_t place : places) {
        fixup.offset = start + place;
        into.push_back(fixup);
    }
}

// The fix-up at `offset` of the pending data record, at its place in its
// segment or COMDAT block; in iterated data, at each expansion that holds it.
void add_view_fixup(OmfListing& listing, unsigned offset, unsigned type, bool self_relative,
                    const FixTarget& fix, uint32_t addend) {
    const PendingData& data = listing.data;
    LocationKind kind = location_kind(type);
    if (type == 3) addend &= 0xFFFF;
    if (type == 2 || kind.width == 1) addend = 0;
    // The linker adds at the width of the field's offset part, so the sum
    // is signed at that width: `ext-0x4`, not `ext+0xFFFFFFFC`.
    int64_t shift = static_cast<int64_t>(fix.displacement) + addend;
    bool offset32 = type == 9 || type == 11 || type == 13;
    if (offset32) shift = static_cast<int32_t>(shift);
    else shift = static_cast<int16_t>(shift);
    ViewFixup fixup = {0, 0, kind.name, self_relative, fix.target + signed_offset(shift), fix.frame};
    fixup.target_ref = fix.target_ref;
    fixup.target_name = fix.target_name;
    fixup.displacement = shift;
    fixup.width = static_cast<unsigned>(kind.width);
    fixup.frame_ref = fix.frame_ref;
    fixup.frame_name = fix.frame_name;
    std::vector<ViewFixup>* into = &listing.view.fixups;
    size_t virtual_segment = virtual_block(listing, data.segment);
    if (data.kind == DataKind::COMDAT) {
        if (data.block >= listing.comdats.size()) return;
        fixup.segment = data.block;
        into = &listing.comdat_fixups;
    } else if (virtual_segment != SIZE_MAX) {
        fixup.segment = virtual_segment;
        into = &listing.comdat_fixups;
    } else {
        if (data.segment < 1 || data.segment > listing.view.segments.size()) return;
        fixup.segment = data.segment - 1u;
    }
    if (!data.iterated) {
        fixup.offset = data.offset + offset;
        into->push_back(std::move(fixup));
        return;
    }
    const IteratedContent* content = content_holding(data, offset, kind.width);
    if (data.expanded && content != nullptr)
        add_places(listing, *into, std::move(fixup), data.offset + (offset - content->at),
                   content->places);
}

void list_fixup(OmfListing& listing, Body& body, uint8_t first) {
    unsigned offset = (first & 3u) << 8 | read_byte(body, "locat");
    unsigned type = (first >> 2) & 0x0F;
    LocationKind kind = location_kind(type);
    if (kind.width == 0) note_error(listing, "location type " + std::to_string(type) + " is not defined");
    std::string where;
    if (!listing.quiet) {
        where = "fixup at 0x" + hex_byte(static_cast<uint8_t>(offset >> 8)).substr(1) +
                hex_byte(static_cast<uint8_t>(offset));
        if (listing.data.kind == DataKind::LEDATA)
            where += ", segment offset " + offset_text(listing, listing.data.offset + offset);
    }
    bool self_relative = (first & 0x40) == 0;
    FixTarget fix = frame_and_target(listing, body, read_byte(body, "fix data"));
    uint32_t addend = 0;
    std::string value = patched_value(listing, offset, kind.width, type == 3, addend);
    // A linker patches iterated data in its content bytes, in each expansion.
    if (listing.data.iterated && !value.empty() &&
        content_holding(listing.data, offset, kind.width) == nullptr)
        note_error(listing, "the patched bytes are not content bytes of one iterated block");
    put_field(listing, listing.quiet ? std::string()
                                     : where + ": " + kind.name + " M=" + std::to_string((first >> 6) & 1) + ", " +
                                           fix.text + value);
    if (kind.width != 0) add_view_fixup(listing, offset, type, self_relative, fix, addend);
}

void list_thread(OmfListing& listing, Body& body, uint8_t first) {
    unsigned method = (first >> 2) & 7, number = first & 3;
    bool frame = first & 0x40;
    if (!frame) method &= 3;
    Datum datum = read_datum(listing, body, frame, method, "thread datum");
    put_field(listing, std::string("thread ") + (frame ? "frame " : "target ") +
                           std::to_string(number) + ": " + datum_text(listing, datum));
    FixThread& thread = (frame ? listing.frame_threads : listing.target_threads)[number];
    thread = {datum.readable, method, datum.value};
}

// What the bytes after a module type read as, when they are exactly one
// start address: a logical one (end data, datums, displacement) or a
// physical one (frame and offset), the form the type's L bit names first;
// "" when they are neither. Nothing is reported while trying.
std::string start_words(OmfListing& listing, Body body, bool logical) {
    size_t pending = listing.pending.size();
    bool clean = listing.clean;
    std::string words;
    try {
        if (logical) {
            FixTarget fix = frame_and_target(listing, body, read_byte(body, "end data"));
            words = "start " + fix.text;
        } else {
            uint16_t frame = read_word(body, "start frame");
            words = "start frame " + hex_word(frame) + " offset " + hex_word(read_word(body, "start offset"));
        }
    } catch (const BodyEnds&) {
        words.clear();
    }
    if (body.at != body.size || listing.pending.size() != pending) words.clear();
    listing.pending.resize(pending);
    listing.clean = clean;
    return words;
}

// A module type that names no start address, with a start address's bytes
// after it all the same, as some compilers write them. A linker goes by the
// type and takes no start address from them, so they are only shown, with
// what they say.
void note_unused_start(OmfListing& listing, Body& body, uint8_t type) {
    bool logical = type & 1;
    std::string words = start_words(listing, body, logical);
    if (words.empty()) words = start_words(listing, body, !logical);
    size_t left = body.size - body.at;
    note_remark(listing, "the module type names no start address, and a linker takes none, but " +
                             std::to_string(left) + " bytes follow it: " +
                             hex_bytes(body.bytes + body.at, left) +
                             (words.empty() ? std::string() : ", which read as " + words));
    body.at = body.size;
    put_field(listing, "");
}

} // namespace

void list_fixupp(OmfListing& listing, Body& body) {
    bool reported = false;
    while (body.at < body.size) {
        uint8_t first = read_byte(body, "subrecord");
        if ((first & 0x80) == 0) {
            list_thread(listing, body, first);
            continue;
        }
        if (!reported && listing.data.kind == DataKind::NONE) {
            note_error(listing, "FIXUPP follows no LEDATA, LIDATA or COMDAT record");
            put_field(listing, "");
        } else if (!reported && listing.data.apart) {
            note_remark(listing, std::string("other records stand between these fix-ups and the ") +
                                     data_record_name(listing.data.kind) + " record at " +
                                     hex_offset(listing.data.record_at) + " that they patch");
            put_field(listing, "");
            listing.data.apart = false;
        }
        reported = true;
        list_fixup(listing, body, first);
    }
}

void list_modend(OmfListing& listing, Body& body) {
    uint8_t type = read_byte(body, "module type");
    put_field(listing, "module type 0x" + hex_byte(type) + ": main " + std::to_string(type >> 7) +
                           ", start address " + std::to_string((type >> 6) & 1));
    if ((type & 0x40) == 0) {
        if (body.at < body.size) note_unused_start(listing, body, type);
        return;
    }
    if (type & 0x01) {
        FixTarget fix = frame_and_target(listing, body, read_byte(body, "end data"));
        put_field(listing, "start " + fix.text);
        ViewSymbol start = {'S', fix.target + signed_offset(fix.displacement),
                            "start address, frame " + fix.frame};
        listing.view.has_start = true;
        listing.view.start = {fix.target_ref, fix.target_name, fix.displacement, fix.frame_ref,
                              fix.frame_name};
        if (fix.target_ref == ViewRef::SEGMENT)
            for (size_t i = 0; i < listing.view.segments.size(); ++i)
                if (listing.view.segments[i].name == fix.target_name && start.segment == SIZE_MAX) {
                    start.segment = i;
                    start.offset = fix.displacement;
                }
        listing.view.symbols.push_back(std::move(start));
    } else {
        uint16_t frame = read_word(body, "start frame");
        uint16_t offset = read_word(body, "start offset");
        put_field(listing, "start frame " + hex_word(frame) + " offset " + hex_word(offset));
        listing.view.symbols.push_back({'S', hex_word(frame) + ":" + hex_word(offset), "start address, physical"});
        listing.view.has_start = true;
        listing.view.start = {ViewRef::FRAME, hex_word(frame), offset, ViewRef::FRAME, hex_word(frame)};
    }
}
