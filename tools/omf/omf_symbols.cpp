// The names a module defines and needs: publics (PUBDEF, LPUBDEF), externals
// (EXTDEF, LEXTDEF, CEXTDEF), commons (COMDEF, LCOMDEF) and ALIAS pairs.
#include "tools/omf/omf_records.h"

#include <cstdio>

namespace {

void add_symbol(OmfListing& listing, char kind, const std::string& quoted, const std::string& where) {
    listing.view.symbols.push_back({kind, unquote(quoted), where});
}

// A common's length: one byte below 0x81, else 0x81, 0x84 or 0x88 and a
// word, three bytes or a double word.
uint32_t read_common_length(OmfListing& listing, Body& body, const char* field) {
    uint8_t first = read_byte(body, field);
    if (first <= 0x80) return first;
    unsigned bytes = first == 0x81 ? 2 : first == 0x84 ? 3 : first == 0x88 ? 4 : 0;
    if (bytes == 0) {
        note_error(listing, std::string(field) + " opens with 0x" + hex_byte(first) +
                                ", not a length byte, 0x81, 0x84 or 0x88");
        body.at = body.size;
        return 0;
    }
    uint32_t value = 0;
    for (unsigned i = 0; i < bytes; ++i)
        value |= static_cast<uint32_t>(read_byte(body, field)) << (8 * i);
    return value;
}

// Data type 0x61 is far data (a count and an element size), 0x62 near data
// (a length); 0x01..0x5F is the index of a segment, and the entry declares
// a virtual segment of that length in it.
std::string common_text(OmfListing& listing, Body& body, uint8_t data_type, std::string& where,
                        uint32_t& length) {
    char text[64];
    if (data_type == 0x61) {
        uint32_t count = read_common_length(listing, body, "number of elements");
        uint32_t size = read_common_length(listing, body, "element size");
        std::snprintf(text, sizeof text, "far %u*0x%X", static_cast<unsigned>(count),
                      static_cast<unsigned>(size));
    } else {
        if (data_type == 0 || (data_type > OMF_VIRTUAL_TYPE_LAST && data_type != 0x62))
            note_error(listing, "data type 0x" + hex_byte(data_type) + " is not defined (0x61 far, "
                                "0x62 near, 0x01..0x5F a segment index)");
        uint32_t size = read_common_length(listing, body, "communal length");
        length = size;
        std::snprintf(text, sizeof text, "near 0x%X", static_cast<unsigned>(size));
        if (data_type != 0x62)
            std::snprintf(text, sizeof text, "segment %u 0x%X", static_cast<unsigned>(data_type),
                          static_cast<unsigned>(size));
    }
    where = text;
    return text;
}

} // namespace

std::string read_base(OmfListing& listing, Body& body, std::string& where, uint16_t* index) {
    uint16_t group = read_index(body, "base group index");
    uint16_t segment = read_index(body, "base segment index");
    if (index != nullptr) *index = segment;
    std::string base = "base group " + (group == 0 ? "0" : group_text(listing, group).substr(6));
    base += ", " + (segment == 0 ? "segment 0" : segment_text(listing, segment));
    where = segment_plain(listing, segment);
    // The frame word comes whenever the segment index is 0, with a group or
    // without one.
    if (segment == 0) {
        uint16_t frame = read_word(body, "base frame");
        base += ", frame " + hex_word(frame);
        where = hex_word(frame);
    }
    return base;
}

void list_pubdef(OmfListing& listing, Body& body, bool local) {
    std::string segment;
    uint16_t index = 0;
    put_field(listing, read_base(listing, body, segment, &index));
    bool absolute = segment.rfind("0x", 0) == 0;
    bool code = false;
    for (const ViewSegment& view : listing.view.segments)
        if (view.name == segment && is_code_segment(view, {})) code = true;
    for (size_t block : listing.virtuals)
        if (listing.comdats[block].name == segment && is_code_segment(listing.comdats[block], {}))
            code = true;
    char kind = absolute ? 'A' : code ? 'T' : 'D';
    if (local) kind = static_cast<char>(kind - 'A' + 'a');
    while (body.at < body.size) {
        std::string name = read_name(body, "public name");
        uint32_t offset = read_offset(listing, body, "public offset");
        uint16_t type = read_index(body, "type index");
        put_field(listing, std::string(local ? "local public " : "public ") + name + " offset " +
                               offset_text(listing, offset) + " " + type_text(listing, type));
        add_symbol(listing, kind, name, segment + ":" + offset_text(listing, offset));
        ViewSymbol& symbol = listing.view.symbols.back();
        symbol.offset = offset;
        if (index >= 1 && index <= listing.view.segments.size()) symbol.segment = index - 1u;
        else if (virtual_block(listing, index) != SIZE_MAX)
            listing.block_publics.push_back({listing.view.symbols.size() - 1, virtual_block(listing, index)});
    }
}

void list_extdef(OmfListing& listing, Body& body, bool local) {
    while (body.at < body.size) {
        std::string name = read_name(body, "external name");
        uint16_t type = read_index(body, "type index");
        listing.externals.push_back(name);
        put_field(listing, std::string(local ? "local external " : "external ") +
                               std::to_string(listing.externals.size()) + " " + name + " " +
                               type_text(listing, type));
        add_symbol(listing, local ? 'u' : 'U', name, "");
    }
}

void list_cextdef(OmfListing& listing, Body& body) {
    while (body.at < body.size) {
        uint16_t lname = read_index(body, "logical name index");
        uint16_t type = read_index(body, "type index");
        std::string text = lname_text(listing, lname);
        std::string quoted = text.substr(text.find(' ') + 1);
        listing.externals.push_back(quoted);
        put_field(listing, "COMDAT external " + std::to_string(listing.externals.size()) +
                               " name " + text + " " + type_text(listing, type));
        add_symbol(listing, 'U', quoted, "");
    }
}

void list_comdef(OmfListing& listing, Body& body, bool local) {
    while (body.at < body.size) {
        std::string name = read_name(body, "communal name");
        uint16_t type = read_index(body, "type index");
        uint8_t data_type = read_byte(body, "data type");
        std::string where;
        uint32_t length = 0;
        std::string size = common_text(listing, body, data_type, where, length);
        if (data_type >= 1 && data_type <= OMF_VIRTUAL_TYPE_LAST)
            size = add_virtual_segment(listing, name, data_type, length);
        listing.externals.push_back(name);
        put_field(listing, std::string(local ? "local common " : "common ") +
                               std::to_string(listing.externals.size()) + " " + name + " " +
                               type_text(listing, type) + ", data type 0x" +
                               hex_byte(data_type) + ", " + size);
        add_symbol(listing, local ? 'c' : 'C', name, where);
    }
}

void list_alias(OmfListing& listing, Body& body) {
    while (body.at < body.size) {
        std::string alias = read_name(body, "alias name");
        std::string substitute = read_name(body, "substitute name");
        put_field(listing, "alias " + alias + " stands for " + substitute);
        add_symbol(listing, 'I', alias, "= " + unquote(substitute));
    }
}
