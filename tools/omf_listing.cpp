// The listing of an OMF module: every record with its file offset, type,
// length and checksum, then its fields, with every index resolved to the
// name it stands for. A linker reads these records; the listing shows what
// it would see, and reports where a record could not be read as one.
#include "tools/tools.h"

#include <algorithm>

namespace {

constexpr size_t DATA_ROW = 16;

// The record types a module of this converter may hold.
enum : uint8_t {
    REC_THEADR = 0x80,
    REC_MODEND = 0x8A,
    REC_EXTDEF = 0x8C,
    REC_TYPDEF = 0x8E,
    REC_PUBDEF = 0x90,
    REC_LNAMES = 0x96,
    REC_SEGDEF = 0x98,
    REC_GRPDEF = 0x9A,
    REC_FIXUPP = 0x9C,
    REC_LEDATA = 0xA0,
};

struct RecordKind {
    uint8_t type;     // record type byte
    const char* name; // as the listing shows it
};

const RecordKind RECORD_KINDS[] = {
    {REC_THEADR, "THEADR"}, {REC_MODEND, "MODEND"}, {REC_EXTDEF, "EXTDEF"}, {REC_TYPDEF, "TYPDEF"},
    {REC_PUBDEF, "PUBDEF"}, {REC_LNAMES, "LNAMES"}, {REC_SEGDEF, "SEGDEF"}, {REC_GRPDEF, "GRPDEF"},
    {REC_FIXUPP, "FIXUPP"}, {REC_LEDATA, "LEDATA"},
};

// What the records so far have declared, for resolving later indices.
struct SegmentDef {
    uint16_t name;       // LNAMES index of the segment name
    uint16_t class_name; // LNAMES index of the class name
};

// The data record that a FIXUPP record's subrecords patch.
struct PendingData {
    bool present;     // the record just before was an LEDATA record
    uint16_t segment; // its segment index
    uint16_t offset;  // segment offset of its first data byte
    Bytes data;       // its data bytes
};

struct OmfListing {
    const Bytes& file;                  // the whole module
    std::string& out;                   // the listing so far
    bool clean;                         // nothing reported as damaged yet
    std::vector<std::string> pending;   // errors found in the line being built
    std::vector<std::string> names;     // LNAMES names, quoted, index 1 first
    std::vector<SegmentDef> segments;   // SEGDEF records, index 1 first
    std::vector<uint16_t> groups;       // GRPDEF name indices, index 1 first
    std::vector<std::string> externals; // EXTDEF names, quoted, index 1 first
    uint16_t types;                     // TYPDEF records so far
    PendingData ledata;                 // for the FIXUPP record that may follow
    bool ended;                         // a MODEND record has been read
};

// One record's body, read field by field; the checksum is not part of it.
struct Body {
    const uint8_t* bytes; // first body byte
    size_t size;          // body bytes
    size_t at;            // next byte to read
};

// Raised when a field reaches past the end of the record body.
struct BodyEnds {
    const char* field; // the field that did not fit
};

// ---- listing lines --------------------------------------------------------

void note_error(OmfListing& listing, const std::string& message) {
    listing.pending.push_back(message);
    listing.clean = false;
}

// A line of a record's fields, followed by the errors found while building it.
void put_field(OmfListing& listing, const std::string& text) {
    if (!text.empty()) listing.out += "    " + text + "\n";
    for (const std::string& message : listing.pending) listing.out += "    error: " + message + "\n";
    listing.pending.clear();
}

std::string four_hex(uint16_t value) { return hex_word(value).substr(2); }

// ---- field readers --------------------------------------------------------

uint8_t read_byte(Body& body, const char* field) {
    if (body.at >= body.size) throw BodyEnds{field};
    return body.bytes[body.at++];
}

uint16_t read_word(Body& body, const char* field) {
    uint8_t low = read_byte(body, field);
    return static_cast<uint16_t>(low | read_byte(body, field) << 8);
}

// An index: one byte below 0x80, else two with the high bits in the first.
uint16_t read_index(Body& body, const char* field) {
    uint8_t first = read_byte(body, field);
    if ((first & 0x80) == 0) return first;
    return static_cast<uint16_t>((first & 0x7F) << 8 | read_byte(body, field));
}

// A counted name, quoted.
std::string read_name(Body& body, const char* field) {
    uint8_t count = read_byte(body, field);
    if (body.size - body.at < count) throw BodyEnds{field};
    std::string quoted = quote_text(body.bytes + body.at, count);
    body.at += count;
    return quoted;
}

// ---- index resolution -----------------------------------------------------

std::string resolve(OmfListing& listing, const std::vector<std::string>& table, uint16_t index,
                    const char* what) {
    if (index >= 1 && index <= table.size()) return table[index - 1];
    note_error(listing, std::string(what) + " index " + std::to_string(index) + " names nothing");
    return "<none>";
}

std::string lname_text(OmfListing& listing, uint16_t index) {
    return std::to_string(index) + " " + resolve(listing, listing.names, index, "LNAMES");
}

std::string segment_text(OmfListing& listing, uint16_t index) {
    std::string name = "<none>";
    if (index >= 1 && index <= listing.segments.size()) {
        uint16_t lname = listing.segments[index - 1].name;
        name = lname >= 1 && lname <= listing.names.size() ? listing.names[lname - 1] : "<none>";
    } else {
        note_error(listing, "SEGDEF index " + std::to_string(index) + " names nothing");
    }
    return "segment " + std::to_string(index) + " " + name;
}

std::string group_text(OmfListing& listing, uint16_t index) {
    std::string name = "<none>";
    if (index >= 1 && index <= listing.groups.size()) {
        uint16_t lname = listing.groups[index - 1];
        name = lname >= 1 && lname <= listing.names.size() ? listing.names[lname - 1] : "<none>";
    } else {
        note_error(listing, "GRPDEF index " + std::to_string(index) + " names nothing");
    }
    return "group " + std::to_string(index) + " " + name;
}

std::string external_text(OmfListing& listing, uint16_t index) {
    return "external " + std::to_string(index) + " " +
           resolve(listing, listing.externals, index, "EXTDEF");
}

std::string type_text(OmfListing& listing, uint16_t index) {
    if (index > listing.types)
        note_error(listing, "TYPDEF index " + std::to_string(index) + " names nothing");
    return "type " + std::to_string(index);
}

// ---- definition records ---------------------------------------------------

void list_theadr(OmfListing& listing, Body& body) {
    put_field(listing, "module name " + read_name(body, "module name"));
}

void list_lnames(OmfListing& listing, Body& body) {
    while (body.at < body.size) {
        listing.names.push_back(read_name(body, "name"));
        put_field(listing,
                  "name " + std::to_string(listing.names.size()) + " " + listing.names.back());
    }
}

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

void list_segdef(OmfListing& listing, Body& body) {
    uint8_t acbp = read_byte(body, "ACBP");
    unsigned align = acbp >> 5, combine = (acbp >> 2) & 7;
    std::string frame;
    if (align == 0) {
        uint16_t number = read_word(body, "frame number");
        frame = ", frame " + hex_word(number) + " offset 0x" +
                hex_byte(read_byte(body, "frame offset"));
    }
    uint16_t length = read_word(body, "segment length");
    SegmentDef segment = {read_index(body, "segment name index"), 0};
    segment.class_name = read_index(body, "class name index");
    uint16_t overlay = read_index(body, "overlay name index");
    listing.segments.push_back(segment);
    put_field(listing, "segment " + std::to_string(listing.segments.size()) + ": name " +
                           lname_text(listing, segment.name) + ", class " +
                           lname_text(listing, segment.class_name) + ", overlay " +
                           lname_text(listing, overlay) + ", length " + hex_word(length));
    put_field(listing, "acbp 0x" + hex_byte(acbp) + ": align " + std::to_string(align) + " " +
                           align_name(align) + ", combine " + std::to_string(combine) + " " +
                           combine_name(combine) + ", big " + std::to_string((acbp >> 1) & 1) +
                           ", page " + std::to_string(acbp & 1) + frame);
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
        put_field(listing, "component " + segment_text(listing, read_index(body, "segment index")));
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

void list_pubdef(OmfListing& listing, Body& body) {
    uint16_t group = read_index(body, "base group index");
    uint16_t segment = read_index(body, "base segment index");
    std::string base = "base group " + (group == 0 ? "0" : group_text(listing, group).substr(6));
    base += ", " + (segment == 0 ? "segment 0" : segment_text(listing, segment));
    if (group == 0 && segment == 0) base += ", frame " + hex_word(read_word(body, "base frame"));
    put_field(listing, base);
    while (body.at < body.size) {
        std::string name = read_name(body, "public name");
        uint16_t offset = read_word(body, "public offset");
        uint16_t type = read_index(body, "type index");
        put_field(listing, "public " + name + " offset " + hex_word(offset) + " " +
                               type_text(listing, type));
    }
}

void list_extdef(OmfListing& listing, Body& body) {
    while (body.at < body.size) {
        std::string name = read_name(body, "external name");
        uint16_t type = read_index(body, "type index");
        listing.externals.push_back(name);
        put_field(listing, "external " + std::to_string(listing.externals.size()) + " " + name +
                               " " + type_text(listing, type));
    }
}

// ---- data and fix-ups -----------------------------------------------------

void list_ledata(OmfListing& listing, Body& body) {
    PendingData data = {true, read_index(body, "segment index"), 0, {}};
    data.offset = read_word(body, "data offset");
    data.data.assign(body.bytes + body.at, body.bytes + body.size);
    body.at = body.size;
    put_field(listing, segment_text(listing, data.segment) + " offset " + hex_word(data.offset) +
                           ", " + std::to_string(data.data.size()) + " data bytes");
    for (size_t row = 0; row < data.data.size(); row += DATA_ROW) {
        size_t count = std::min(DATA_ROW, data.data.size() - row);
        put_field(listing, four_hex(static_cast<uint16_t>(data.offset + row)) + ": " +
                               hex_bytes(&data.data[row], count));
    }
    listing.ledata = data;
}

// A frame or target datum by its method: an index of the kind the method
// names, a frame number, or nothing.
std::string datum_text(OmfListing& listing, Body& body, unsigned method, const char* field) {
    switch (method) {
    case 0: return segment_text(listing, read_index(body, field));
    case 1: return group_text(listing, read_index(body, field));
    case 2: return external_text(listing, read_index(body, field));
    case 3: return "frame " + hex_word(read_word(body, field));
    default: return "";
    }
}

// The frame and target of a fix-data byte and the datums that follow it.
std::string frame_and_target(OmfListing& listing, Body& body, uint8_t fixdat) {
    unsigned frame = (fixdat >> 4) & 7, target = fixdat & 3;
    bool no_displacement = fixdat & 0x04;
    std::string text = "frame ";
    if (fixdat & 0x80) {
        text += "thread " + std::to_string(frame & 3);
    } else {
        text += "F" + std::to_string(frame);
        if (frame == 4) text += " location";
        else if (frame == 5) text += " target";
        else if (frame > 5) note_error(listing, "frame method F" + std::to_string(frame) + " is not defined");
        else text += " " + datum_text(listing, body, frame, "frame datum");
    }
    text += ", target ";
    if (fixdat & 0x08) text += "thread " + std::to_string(target);
    else text += "T" + std::to_string(target + (no_displacement ? 4 : 0)) + " " +
                 datum_text(listing, body, target, "target datum");
    if (!no_displacement) text += ", displacement " + hex_word(read_word(body, "displacement"));
    return text;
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
    default: return {"undefined", 0};
    }
}

// What the patched bytes of the data record hold now.
std::string patched_value(OmfListing& listing, unsigned offset, size_t width) {
    const PendingData& data = listing.ledata;
    if (!data.present || width == 0) return "";
    if (offset + width > data.data.size()) {
        note_error(listing, "the patched bytes lie past the data of the LEDATA record");
        return "";
    }
    const uint8_t* at = &data.data[offset];
    if (width == 1) return ", value 0x" + hex_byte(at[0]);
    uint16_t low = static_cast<uint16_t>(at[0] | at[1] << 8);
    if (width == 2) return ", value " + hex_word(low);
    return ", value " + hex_word(static_cast<uint16_t>(at[2] | at[3] << 8)) + ":" + hex_word(low);
}

void list_fixup(OmfListing& listing, Body& body, uint8_t first) {
    unsigned offset = (first & 3u) << 8 | read_byte(body, "locat");
    unsigned type = (first >> 2) & 0x0F;
    LocationKind kind = location_kind(type);
    if (kind.width == 0) note_error(listing, "location type " + std::to_string(type) + " is not defined");
    std::string where = "fixup at 0x" + hex_byte(static_cast<uint8_t>(offset >> 8)).substr(1) +
                        hex_byte(static_cast<uint8_t>(offset));
    if (listing.ledata.present)
        where += ", segment offset " + hex_word(static_cast<uint16_t>(listing.ledata.offset + offset));
    std::string text = where + ": " + kind.name + " M=" + std::to_string((first >> 6) & 1) + ", " +
                       frame_and_target(listing, body, read_byte(body, "fix data"));
    put_field(listing, text + patched_value(listing, offset, kind.width));
}

void list_thread(OmfListing& listing, Body& body, uint8_t first) {
    unsigned method = (first >> 2) & 7, number = first & 3;
    bool frame = first & 0x40;
    std::string text = std::string("thread ") + (frame ? "frame " : "target ") +
                       std::to_string(number) + ": " + (frame ? "F" : "T") + std::to_string(method);
    if (frame && method >= 4) text += method == 4 ? " location" : method == 5 ? " target" : "";
    else text += " " + datum_text(listing, body, frame ? method : method & 3, "thread datum");
    put_field(listing, text);
}

void list_fixupp(OmfListing& listing, Body& body) {
    if (!listing.ledata.present) {
        note_error(listing, "FIXUPP does not follow an LEDATA record");
        put_field(listing, "");
    }
    while (body.at < body.size) {
        uint8_t first = read_byte(body, "subrecord");
        if (first & 0x80) list_fixup(listing, body, first);
        else list_thread(listing, body, first);
    }
}

void list_modend(OmfListing& listing, Body& body) {
    uint8_t type = read_byte(body, "module type");
    put_field(listing, "module type 0x" + hex_byte(type) + ": main " + std::to_string(type >> 7) +
                           ", start address " + std::to_string((type >> 6) & 1));
    if ((type & 0x40) == 0) return;
    if (type & 0x01) {
        put_field(listing, "start " + frame_and_target(listing, body, read_byte(body, "end data")));
    } else {
        uint16_t frame = read_word(body, "start frame");
        put_field(listing, "start frame " + hex_word(frame) + " offset " +
                               hex_word(read_word(body, "start offset")));
    }
}

// ---- the record walk ------------------------------------------------------

const char* record_name(uint8_t type) {
    for (const RecordKind& kind : RECORD_KINDS)
        if (kind.type == type) return kind.name;
    return nullptr;
}

void list_body(OmfListing& listing, uint8_t type, Body& body) {
    switch (type) {
    case REC_THEADR: list_theadr(listing, body); break;
    case REC_LNAMES: list_lnames(listing, body); break;
    case REC_SEGDEF: list_segdef(listing, body); break;
    case REC_GRPDEF: list_grpdef(listing, body); break;
    case REC_TYPDEF: list_typdef(listing, body); break;
    case REC_PUBDEF: list_pubdef(listing, body); break;
    case REC_EXTDEF: list_extdef(listing, body); break;
    case REC_LEDATA: list_ledata(listing, body); break;
    case REC_FIXUPP: list_fixupp(listing, body); break;
    case REC_MODEND: list_modend(listing, body); break;
    default: break;
    }
}

void list_unknown(OmfListing& listing, uint8_t type, Body& body) {
    note_error(listing, "unknown record type 0x" + hex_byte(type));
    put_field(listing, "");
    for (size_t row = 0; row < body.size; row += DATA_ROW)
        put_field(listing, "body " + hex_bytes(body.bytes + row, std::min(DATA_ROW, body.size - row)));
    body.at = body.size;
}

std::string checksum_text(const uint8_t* record, size_t size) {
    uint8_t sum = 0;
    for (size_t i = 0; i + 1 < size; ++i) sum = static_cast<uint8_t>(sum + record[i]);
    uint8_t right = static_cast<uint8_t>(-sum);
    uint8_t stored = record[size - 1];
    if (stored == right) return "checksum 0x" + hex_byte(stored) + " ok";
    return "checksum 0x" + hex_byte(stored) + " bad, should be 0x" + hex_byte(right);
}

// Lists the record at `at`; returns the size it takes, or 0 when the walk
// cannot go on past it.
size_t list_record(OmfListing& listing, size_t at) {
    const Bytes& file = listing.file;
    if (file.size() - at < 3) {
        listing.out += hex_offset(at) + " error: " + std::to_string(file.size() - at) +
                       " bytes left, too few for a record header\n";
        listing.clean = false;
        return 0;
    }
    uint8_t type = file[at];
    uint16_t length = static_cast<uint16_t>(file[at + 1] | file[at + 2] << 8);
    const char* name = record_name(type);
    std::string header = hex_offset(at) + " " + (name ? name : "type 0x" + hex_byte(type)) +
                         " length " + hex_word(length);
    if (file.size() - at - 3 < length) {
        note_error(listing, "the record runs past the end of the file: " +
                                std::to_string(file.size() - at - 3) + " bytes left");
        listing.out += header + "\n";
        put_field(listing, "");
        return 0;
    }
    if (length == 0) {
        note_error(listing, "length 0 leaves no room for the checksum");
        listing.out += header + "\n";
        put_field(listing, "");
        return 3;
    }
    std::string checksum = checksum_text(&file[at], length + 3u);
    if (checksum.find("bad") != std::string::npos) listing.clean = false;
    listing.out += header + " " + checksum + "\n";
    if (listing.ended) note_error(listing, "record after MODEND");
    if (at == 0 && type != REC_THEADR) note_error(listing, "the module does not begin with THEADR");
    put_field(listing, "");
    Body body = {&file[at + 3], length - 1u, 0};
    try {
        if (name) list_body(listing, type, body);
        else list_unknown(listing, type, body);
        if (body.at < body.size)
            note_error(listing, std::to_string(body.size - body.at) +
                                    " bytes left over at the end of the record: " +
                                    hex_bytes(body.bytes + body.at, body.size - body.at));
    } catch (const BodyEnds& ends) {
        note_error(listing, std::string("the record ends inside the ") + ends.field);
    }
    put_field(listing, "");
    if (type != REC_LEDATA) listing.ledata.present = false;
    if (type == REC_MODEND) listing.ended = true;
    return length + 3u;
}

} // namespace

bool list_omf_file(const Bytes& file, std::string& out) {
    OmfListing listing = {file, out, true, {}, {}, {}, {}, {}, 0, {false, 0, 0, {}}, false};
    size_t at = 0;
    while (at < file.size()) {
        size_t size = list_record(listing, at);
        if (size == 0) return false;
        at += size;
    }
    if (!listing.ended) {
        out += "error: the module ends without a MODEND record\n";
        return false;
    }
    return listing.clean;
}

bool list_file(const Bytes& file, std::string& out) {
    if (!file.empty() && file[0] == OMF_THEADR) return list_omf_file(file, out);
    return list_o_file(file, out);
}
