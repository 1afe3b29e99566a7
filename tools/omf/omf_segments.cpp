// SEGDEF and GRPDEF: the segments a module contributes to, and the groups
// that a linker addresses them through.
#include "tools/omf/omf_records.h"

#include <algorithm>
#include <cstdio>

const char* align_name(unsigned align) {
    static const char* const NAMES[8] = {"absolute", "byte", "word", "paragraph",
                                         "page",     "dword", "4K page", "undefined"};
    return NAMES[align & 7];
}

const char* combine_name(unsigned combine) {
    static const char* const NAMES[8] = {"private", "reserved", "public", "reserved",
                                         "public",  "stack",    "common", "public"};
    return NAMES[combine & 7];
}

namespace {

std::string length_text(const OmfListing& listing, uint32_t length, bool big) {
    if (!big) return offset_text(listing, length);
    return listing.wide ? "0x100000000 (big)" : "0x10000 (big)";
}

void add_view_segment(OmfListing& listing, const SegmentDef& segment, uint32_t length, bool big,
                      uint8_t acbp, uint16_t overlay) {
    ViewSegment view;
    view.name = lname_plain(listing, segment.name);
    view.class_name = lname_plain(listing, segment.class_name);
    // The P bit, not the record's form, makes a segment 32-bit: a 32-bit
    // SEGDEF only widens the length field, and may describe a 16-bit segment.
    view.use32 = (acbp & 1) != 0;
    uint64_t full = big ? (listing.wide ? 0x100000000ull : 0x10000ull) : length;
    view.length = full;
    view.base = 0;
    view.overlay = lname_plain(listing, overlay);
    view.align = acbp >> 5;
    view.combine = (acbp >> 2) & 7;
    listing.view.segments.push_back(std::move(view));
}

} // namespace

void list_segdef(OmfListing& listing, Body& body) {
    uint8_t acbp = read_byte(body, "ACBP");
    unsigned align = acbp >> 5, combine = (acbp >> 2) & 7;
    bool big = (acbp >> 1) & 1;
    std::string frame;
    if (align == 0) {
        uint16_t number = read_word(body, "frame number");
        frame = ", frame " + hex_word(number) + " offset 0x" +
                hex_byte(read_byte(body, "frame offset"));
    }
    uint32_t length = read_offset(listing, body, "segment length");
    SegmentDef segment = {read_index(body, "segment name index"), 0};
    segment.class_name = read_index(body, "class name index");
    uint16_t overlay = read_index(body, "overlay name index");
    listing.segments.push_back(segment);
    add_view_segment(listing, segment, length, big, acbp, overlay);
    put_field(listing, "segment " + std::to_string(listing.segments.size()) + ": name " +
                           lname_text(listing, segment.name) + ", class " +
                           optional_lname_text(listing, segment.class_name) + ", overlay " +
                           optional_lname_text(listing, overlay) + ", length " +
                           length_text(listing, length, big));
    std::string use = (acbp & 1) ? ", use32" : "";
    put_field(listing, "acbp 0x" + hex_byte(acbp) + ": align " + std::to_string(align) + " " +
                           align_name(align) + ", combine " + std::to_string(combine) + " " +
                           combine_name(combine) + ", big " + std::to_string(big ? 1 : 0) +
                           ", page " + std::to_string(acbp & 1) + use + frame);
}

void list_grpdef(OmfListing& listing, Body& body) {
    uint16_t name = read_index(body, "group name index");
    listing.groups.push_back(name);
    put_field(listing, "group " + std::to_string(listing.groups.size()) + ": name " +
                           lname_text(listing, name));
    while (body.at < body.size) {
        uint8_t kind = read_byte(body, "component type");
        if (kind != 0xFF) {
            note_error(listing, "component type 0x" + hex_byte(kind) +
                                    " is not a segment index (0xFF)");
            body.at = body.size;
            put_field(listing, "");
            return;
        }
        uint16_t segment = read_index(body, "segment index");
        put_field(listing, "component " + segment_text(listing, segment));
        if (segment >= 1 && segment <= listing.view.segments.size())
            listing.view.segments[segment - 1u].group = lname_plain(listing, name);
    }
}

std::string add_virtual_segment(OmfListing& listing, const std::string& quoted, uint8_t parent,
                                uint32_t length) {
    char size[24];
    std::snprintf(size, sizeof size, "0x%X", static_cast<unsigned>(length));
    std::string text = "virtual segment " + std::to_string(listing.virtuals.size() + 1) + " in " +
                       segment_text(listing, parent) + ", length " + size;
    ViewSegment view;
    view.name = unquote(quoted);
    view.use32 = false;
    if (parent <= listing.view.segments.size()) {
        view.class_name = listing.view.segments[parent - 1].class_name;
        const ViewSegment& home = listing.view.segments[parent - 1];
        view.use32 = home.use32;
        view.align = home.align;
        view.combine = home.combine;
        view.group = home.group;
    }
    view.length = length;
    view.base = 0;
    listing.virtuals.push_back(listing.comdats.size());
    listing.comdats.push_back(std::move(view));
    return text;
}
