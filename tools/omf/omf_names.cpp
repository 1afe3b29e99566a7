// Names and the indices that refer to them. LNAMES and LLNAMES share one
// name index; EXTDEF, LEXTDEF, CEXTDEF, COMDEF and LCOMDEF share one
// external index, numbered in the order the records come, as a linker
// numbers them.
#include "tools/omf/omf_records.h"

namespace {

std::string resolve(OmfListing& listing, const std::vector<std::string>& table, uint16_t index,
                    const char* what) {
    if (index >= 1 && index <= table.size()) return table[index - 1];
    note_error(listing, std::string(what) + " index " + std::to_string(index) + " names nothing");
    return "<none>";
}

std::string quoted_lname(const OmfListing& listing, uint16_t lname) {
    return lname >= 1 && lname <= listing.names.size() ? listing.names[lname - 1] : "<none>";
}

} // namespace

std::string unquote(const std::string& quoted) {
    if (quoted.size() < 2 || quoted.front() != '"') return "";
    std::string text;
    for (size_t i = 1; i + 1 < quoted.size(); ++i) {
        if (quoted[i] != '\\') {
            text += quoted[i];
        } else if (quoted[i + 1] == 'x' && i + 3 < quoted.size()) {
            text += static_cast<char>(std::stoi(quoted.substr(i + 2, 2), nullptr, 16));
            i += 3;
        } else {
            text += quoted[++i];
        }
    }
    return text;
}

std::string lname_text(OmfListing& listing, uint16_t index) {
    return std::to_string(index) + " " + resolve(listing, listing.names, index, "LNAMES");
}

std::string optional_lname_text(OmfListing& listing, uint16_t index) {
    return index == 0 ? "0 none" : lname_text(listing, index);
}

size_t virtual_block(const OmfListing& listing, uint16_t index) {
    if (index <= listing.segments.size() || (index & OMF_VIRTUAL_INDEX) == 0) return SIZE_MAX;
    size_t number = index & ~OMF_VIRTUAL_INDEX;
    if (number < 1 || number > listing.virtuals.size()) return SIZE_MAX;
    return listing.virtuals[number - 1];
}

std::string segment_text(OmfListing& listing, uint16_t index) {
    std::string name = "<none>";
    size_t block = virtual_block(listing, index);
    if (index >= 1 && index <= listing.segments.size()) {
        name = quoted_lname(listing, listing.segments[index - 1].name);
    } else if (block != SIZE_MAX) {
        const std::string& plain = listing.comdats[block].name;
        return "virtual segment " + std::to_string(index & ~OMF_VIRTUAL_INDEX) + " " +
               quote_text(reinterpret_cast<const uint8_t*>(plain.data()), plain.size());
    } else if (index & OMF_VIRTUAL_INDEX) {
        note_error(listing, "segment index " + hex_word(index) + " names no SEGDEF and no virtual "
                            "segment (" + std::to_string(listing.virtuals.size()) + " declared)");
    } else {
        note_error(listing, "SEGDEF index " + std::to_string(index) + " names nothing");
    }
    return "segment " + std::to_string(index) + " " + name;
}

std::string group_text(OmfListing& listing, uint16_t index) {
    std::string name = "<none>";
    if (index >= 1 && index <= listing.groups.size())
        name = quoted_lname(listing, listing.groups[index - 1]);
    else
        note_error(listing, "GRPDEF index " + std::to_string(index) + " names nothing");
    return "group " + std::to_string(index) + " " + name;
}

std::string external_text(OmfListing& listing, uint16_t index) {
    return "external " + std::to_string(index) + " " +
           resolve(listing, listing.externals, index, "EXTDEF");
}

// Linkers do not read type indices, and a translator may number the types
// of its own debug information with them; one note a module says so.
std::string type_text(OmfListing& listing, uint16_t index) {
    if (index > listing.types && !listing.types_noted) {
        note_remark(listing, "type " + std::to_string(index) +
                                 " names no TYPDEF record; linkers ignore type indices"
                                 " (noted once a module)");
        listing.types_noted = true;
    }
    return "type " + std::to_string(index);
}

std::string lname_plain(const OmfListing& listing, uint16_t index) {
    return unquote(quoted_lname(listing, index));
}

std::string segment_plain(const OmfListing& listing, uint16_t index) {
    size_t block = virtual_block(listing, index);
    if (block != SIZE_MAX) return listing.comdats[block].name;
    if (index < 1 || index > listing.segments.size()) return "";
    return lname_plain(listing, listing.segments[index - 1].name);
}

std::string group_plain(const OmfListing& listing, uint16_t index) {
    if (index < 1 || index > listing.groups.size()) return "";
    return lname_plain(listing, listing.groups[index - 1]);
}

std::string external_plain(const OmfListing& listing, uint16_t index) {
    if (index < 1 || index > listing.externals.size()) return "";
    return unquote(listing.externals[index - 1]);
}

// ---- THEADR, LHEADR, LNAMES, LLNAMES, TYPDEF ------------------------------

void list_theadr(OmfListing& listing, Body& body) {
    std::string name = read_name(body, "module name");
    if (listing.view.name.empty()) listing.view.name = unquote(name);
    put_field(listing, "module name " + name);
}

void list_lnames(OmfListing& listing, Body& body) {
    while (body.at < body.size) {
        listing.names.push_back(read_name(body, "name"));
        put_field(listing,
                  "name " + std::to_string(listing.names.size()) + " " + listing.names.back());
    }
}

void list_typdef(OmfListing& listing, Body& body) {
    std::string name = read_name(body, "type name");
    ++listing.types;
    std::string descriptor = hex_bytes(body.bytes + body.at, body.size - body.at);
    body.at = body.size;
    put_field(listing, "type " + std::to_string(listing.types) + ": name " + name +
                           ", descriptor " + descriptor);
}
