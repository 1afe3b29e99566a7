// COMENT records: notes from the translator to the linker and debugger
// (translator, memory model, libraries to search, imports and exports, weak
// externals), and the VERNUM and VENDEXT records.
#include "tools/omf/omf_records.h"

namespace {

struct CommentClass {
    uint8_t number;   // the class byte
    const char* name; // as the listing shows it
};

const CommentClass COMMENT_CLASSES[] = {
    {0x00, "translator"},         {0x01, "copyright"},       {0x81, "library specifier"},
    {0x9C, "DOS version"},        {0x9D, "memory model"},    {0x9E, "DOSSEG"},
    {0x9F, "default library"},    {0xA0, "OMF extension"},   {0xA1, "debug information"},
    {0xA2, "link pass separator"}, {0xA3, "LIBMOD"},         {0xA4, "EXESTR"},
    {0xA6, "INCERR"},             {0xA7, "NOPAD"},           {0xA8, "weak externals"},
    {0xA9, "lazy externals"},     {0xDA, "comment"},         {0xDB, "compiler"},
    {0xDC, "date"},               {0xDD, "timestamp"},       {0xDF, "user"},
    {0xE9, "dependency file"},    {0xFF, "command line"},
};

const char* class_name(uint8_t number) {
    for (const CommentClass& kind : COMMENT_CLASSES)
        if (kind.number == number) return kind.name;
    return nullptr;
}

// The rest of the comment as text, quoted; a translator that counts its
// text puts the count first.
std::string rest_as_text(Body& body) {
    if (body.at < body.size && body.bytes[body.at] == body.size - body.at - 1)
        return read_name(body, "comment text");
    std::string text = quote_text(body.bytes + body.at, body.size - body.at);
    body.at = body.size;
    return text;
}

// Bytes and text both, for classes whose layout is a translator's own.
void put_bytes_and_text(OmfListing& listing, Body& body) {
    size_t from = body.at;
    if (from == body.size) return;
    put_byte_rows(listing, "bytes", body.bytes + from, body.size - from);
    put_field(listing, "text " + rest_as_text(body));
}

void list_impdef(OmfListing& listing, Body& body) {
    uint8_t by_ordinal = read_byte(body, "ordinal flag");
    std::string internal = read_name(body, "internal name");
    std::string module = read_name(body, "module name");
    std::string entry = by_ordinal ? "ordinal " + std::to_string(read_word(body, "ordinal"))
                                   : "entry " + read_name(body, "entry name");
    // An empty entry name imports the internal name itself.
    if (entry == "entry \"\"") entry += " (the internal name)";
    put_field(listing, "IMPDEF " + internal + " from module " + module + ", " + entry);
    listing.view.symbols.push_back({'i', unquote(internal), unquote(module)});
}

void list_expdef(OmfListing& listing, Body& body) {
    uint8_t flags = read_byte(body, "exported flag");
    std::string exported = read_name(body, "exported name");
    std::string internal = read_name(body, "internal name");
    // An empty internal name exports the exported name itself.
    std::string text = "EXPDEF " + exported + " internal " + internal +
                       (internal == "\"\"" ? " (the exported name)" : "") + ", flags 0x" +
                       hex_byte(flags);
    if (flags & 0x80) text += ", ordinal " + std::to_string(read_word(body, "export ordinal"));
    if (flags & 0x40) text += ", resident name";
    if (flags & 0x20) text += ", no data";
    if (flags & 0x1F) text += ", " + std::to_string(flags & 0x1F) + " parameter words";
    put_field(listing, text);
    listing.view.symbols.push_back({'e', unquote(exported), unquote(internal)});
}

void list_omf_extension(OmfListing& listing, Body& body) {
    uint8_t subtype = read_byte(body, "extension subtype");
    switch (subtype) {
    case 0x01: list_impdef(listing, body); return;
    case 0x02: list_expdef(listing, body); return;
    case 0x03: {
        uint16_t extdef_delta = read_word(body, "EXTDEF delta");
        put_field(listing, "INCDEF EXTDEF delta " + std::to_string(extdef_delta) +
                               ", LINNUM delta " + std::to_string(read_word(body, "LINNUM delta")));
        return;
    }
    case 0x04: put_field(listing, "protected-mode library"); return;
    case 0x05: {
        uint8_t flags = read_byte(body, "LNKDIR flags");
        uint8_t pcode = read_byte(body, "pseudocode version");
        put_field(listing, "LNKDIR flags 0x" + hex_byte(flags) + ", pseudocode version " +
                               std::to_string(pcode) + ", CodeView version " +
                               std::to_string(read_byte(body, "CodeView version")));
        return;
    }
    case 0x06: put_field(listing, "big-endian"); return;
    case 0x07: put_field(listing, "PRECOMP"); return;
    default:
        put_field(listing, "subtype 0x" + hex_byte(subtype));
        put_bytes_and_text(listing, body);
        return;
    }
}

// WKEXT and LZEXT: pairs of an external and the one it falls back to.
void list_fallbacks(OmfListing& listing, Body& body, const char* what) {
    while (body.at < body.size) {
        uint16_t weak = read_index(body, "weak external index");
        uint16_t fallback = read_index(body, "default resolution index");
        put_field(listing, std::string(what) + " " + external_text(listing, weak) +
                               ", else " + external_text(listing, fallback));
    }
}

void list_class_body(OmfListing& listing, Body& body, uint8_t number) {
    switch (number) {
    case 0x00: case 0x01: case 0x81: case 0x9D: case 0x9F: case 0xA4: case 0xDA: case 0xDB:
    case 0xDC: case 0xDD: case 0xDF: case 0xFF:
        put_field(listing, "text " + rest_as_text(body));
        return;
    case 0x9E: case 0xA6: return;
    case 0xA0: list_omf_extension(listing, body); return;
    case 0xA1: {
        if (body.at == body.size) return;
        uint8_t version = read_byte(body, "debug version");
        put_field(listing, "version " + std::to_string(version) + ", style " + rest_as_text(body));
        return;
    }
    case 0xA2:
        put_field(listing, "subtype 0x" + hex_byte(read_byte(body, "separator subtype")));
        return;
    case 0xA3: put_field(listing, "module " + read_name(body, "library module name")); return;
    case 0xA7:
        while (body.at < body.size)
            put_field(listing, "no padding for " + segment_text(listing, read_index(body, "segment index")));
        return;
    case 0xA8: list_fallbacks(listing, body, "weak"); return;
    case 0xA9: list_fallbacks(listing, body, "lazy"); return;
    case 0xE9: {
        if (body.at == body.size) {
            put_field(listing, "end of the dependency list");
            return;
        }
        uint16_t time = read_word(body, "file time");
        uint16_t date = read_word(body, "file date");
        put_field(listing, "file " + read_name(body, "file name") + ", time " + hex_word(time) +
                               ", date " + hex_word(date));
        return;
    }
    default: put_bytes_and_text(listing, body); return;
    }
}

} // namespace

void list_coment(OmfListing& listing, Body& body) {
    uint8_t type = read_byte(body, "comment type");
    uint8_t number = read_byte(body, "comment class");
    const char* name = class_name(number);
    std::string text = "type 0x" + hex_byte(type) + (type & 0x80 ? " no purge" : "") +
                       (type & 0x40 ? " no list" : "") + ", class 0x" + hex_byte(number);
    put_field(listing, text + (name ? std::string(" ") + name : ""));
    list_class_body(listing, body, number);
}

void list_vernum(OmfListing& listing, Body& body) {
    put_field(listing, "version " + read_name(body, "version string"));
}

void list_vendext(OmfListing& listing, Body& body) {
    put_field(listing, "vendor " + std::to_string(read_word(body, "vendor number")));
    put_bytes_and_text(listing, body);
}
