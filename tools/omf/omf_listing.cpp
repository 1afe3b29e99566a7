// The listing of an OMF module: every record with its file offset, type,
// length and checksum, then its fields, with every index resolved to the
// name it stands for. A linker reads these records; the listing shows what
// it would see, and reports where a record could not be read as one.
#include "tools/omf/omf_records.h"

#include <algorithm>
#include <cstdio>

namespace {

struct RecordKind {
    uint8_t type;     // record type byte
    const char* name; // as the listing shows it
};

const RecordKind RECORD_KINDS[] = {
    {REC_THEADR, "THEADR"},   {REC_LHEADR, "LHEADR"},   {REC_COMENT, "COMENT"},
    {REC_MODEND, "MODEND"},   {0x8B, "MODEND32"},       {REC_EXTDEF, "EXTDEF"},
    {REC_TYPDEF, "TYPDEF"},   {REC_PUBDEF, "PUBDEF"},   {0x91, "PUBDEF32"},
    {REC_LINNUM, "LINNUM"},   {0x95, "LINNUM32"},       {REC_LNAMES, "LNAMES"},
    {REC_SEGDEF, "SEGDEF"},   {0x99, "SEGDEF32"},       {REC_GRPDEF, "GRPDEF"},
    {REC_FIXUPP, "FIXUPP"},   {0x9D, "FIXUPP32"},       {REC_LEDATA, "LEDATA"},
    {0xA1, "LEDATA32"},       {REC_LIDATA, "LIDATA"},   {0xA3, "LIDATA32"},
    {REC_COMDEF, "COMDEF"},   {REC_BAKPAT, "BAKPAT"},   {0xB3, "BAKPAT32"},
    {REC_LEXTDEF, "LEXTDEF"}, {0xB5, "LEXTDEF32"},      {REC_LPUBDEF, "LPUBDEF"},
    {0xB7, "LPUBDEF32"},      {REC_LCOMDEF, "LCOMDEF"}, {REC_CEXTDEF, "CEXTDEF"},
    {REC_COMDAT, "COMDAT"},   {0xC3, "COMDAT32"},       {REC_LINSYM, "LINSYM"},
    {0xC5, "LINSYM32"},       {REC_ALIAS, "ALIAS"},     {REC_NBKPAT, "NBKPAT"},
    {0xC9, "NBKPAT32"},       {REC_LLNAMES, "LLNAMES"}, {REC_VERNUM, "VERNUM"},
    {REC_VENDEXT, "VENDEXT"},
};

const char* record_name(uint8_t type) {
    for (const RecordKind& kind : RECORD_KINDS)
        if (kind.type == type) return kind.name;
    return nullptr;
}

void list_body(OmfListing& listing, uint8_t type, Body& body) {
    switch (type & 0xFE) {
    case REC_THEADR: case REC_LHEADR: list_theadr(listing, body); break;
    case REC_COMENT: list_coment(listing, body); break;
    case REC_LNAMES: case REC_LLNAMES: list_lnames(listing, body); break;
    case REC_SEGDEF: list_segdef(listing, body); break;
    case REC_GRPDEF: list_grpdef(listing, body); break;
    case REC_TYPDEF: list_typdef(listing, body); break;
    case REC_PUBDEF: list_pubdef(listing, body, false); break;
    case REC_LPUBDEF: list_pubdef(listing, body, true); break;
    case REC_EXTDEF: list_extdef(listing, body, false); break;
    case REC_LEXTDEF: list_extdef(listing, body, true); break;
    case REC_CEXTDEF: list_cextdef(listing, body); break;
    case REC_COMDEF: list_comdef(listing, body, false); break;
    case REC_LCOMDEF: list_comdef(listing, body, true); break;
    case REC_ALIAS: list_alias(listing, body); break;
    case REC_LEDATA: list_ledata(listing, body); break;
    case REC_LIDATA: list_lidata(listing, body); break;
    case REC_COMDAT: list_comdat(listing, body); break;
    case REC_BAKPAT: list_bakpat(listing, body, false); break;
    case REC_NBKPAT: list_bakpat(listing, body, true); break;
    case REC_LINNUM: list_linnum(listing, body); break;
    case REC_LINSYM: list_linsym(listing, body); break;
    case REC_FIXUPP: list_fixupp(listing, body); break;
    case REC_MODEND: list_modend(listing, body); break;
    case REC_VERNUM: list_vernum(listing, body); break;
    case REC_VENDEXT: list_vendext(listing, body); break;
    default: break;
    }
}

// A record type outside the standard: a linker may know it, so it is shown
// as it stands and is not counted as damage.
void list_unknown(OmfListing& listing, uint8_t type, Body& body) {
    put_field(listing, "note: record type 0x" + hex_byte(type) + " is outside the OMF standard");
    for (size_t row = 0; row < body.size; row += OMF_DATA_ROW)
        put_field(listing,
                  "body " + hex_bytes(body.bytes + row, std::min(OMF_DATA_ROW, body.size - row)));
    body.at = body.size;
}

std::string checksum_text(const uint8_t* record, size_t size) {
    uint8_t sum = 0;
    for (size_t i = 0; i + 1 < size; ++i) sum = static_cast<uint8_t>(sum + record[i]);
    return checksum_words(record[size - 1], static_cast<uint8_t>(-sum));
}

// A FIXUPP record patches the nearest data record before it, however many
// FIXUPP records stand between them (a 16-bit and a 32-bit one after the
// same LEDATA, say). The standard has other records come only after them;
// linkers patch the same record when one does, and the listing notes it.
void end_record(OmfListing& listing, uint8_t type, size_t at) {
    bool data = (type & 0xFE) == REC_LEDATA || (type & 0xFE) == REC_LIDATA ||
                (type & 0xFE) == REC_COMDAT;
    if (data) listing.data.record_at = at;
    else if ((type & 0xFE) != REC_FIXUPP) listing.data.apart = true;
    if ((type & 0xFE) == REC_MODEND) listing.ended = true;
}

// Lists the record at `at`; returns the size it takes, or 0 when the walk
// cannot go on past it.
size_t list_record(OmfListing& listing, size_t at, size_t end, bool first) {
    FileWindow& file = listing.file;
    // Nothing before a record is read again: what a record gives the views is kept apart.
    window_release(file, at);
    if (end - at < 3) {
        listing.out += hex_offset(at) + " error: " + std::to_string(end - at) +
                       " bytes left, too few for a record header\n";
        listing.clean = false;
        return 0;
    }
    const uint8_t* record = window_bytes(file, at, 3);
    uint8_t type = record[0];
    uint16_t length = static_cast<uint16_t>(record[1] | record[2] << 8);
    const char* name = record_name(type);
    std::string header = hex_offset(at) + " " + (name ? name : "type 0x" + hex_byte(type)) +
                         " length " + hex_word(length);
    if (end - at - 3 < length) {
        note_error(listing, "the record runs past the end of the file: " +
                                std::to_string(end - at - 3) + " bytes left");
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
    record = window_bytes(file, at, length + 3u);
    std::string checksum = checksum_text(record, length + 3u);
    if (checksum.find(" bad,") != std::string::npos) listing.clean = false;
    listing.out += header + " " + checksum + "\n";
    if (listing.ended) note_error(listing, "record after MODEND");
    if (first && type != REC_THEADR && type != REC_LHEADR)
        note_error(listing, "the module does not begin with THEADR");
    put_field(listing, "");
    Body body = {record + 3, length - 1u, 0};
    listing.wide = (type & 1) != 0;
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
    end_record(listing, type, at);
    return length + 3u;
}

} // namespace

// ---- listing lines --------------------------------------------------------

void note_error(OmfListing& listing, const std::string& message) {
    listing.pending.push_back("error: " + message);
    listing.clean = false;
}

void note_remark(OmfListing& listing, const std::string& message) {
    listing.pending.push_back("note: " + message);
}

void put_field(OmfListing& listing, const std::string& text) {
    if (!text.empty() && !listing.quiet) listing.out += "    " + text + "\n";
    for (const std::string& line : listing.pending) listing.out += "    " + line + "\n";
    listing.pending.clear();
}

void put_byte_rows(OmfListing& listing, const char* word, const uint8_t* bytes, size_t count) {
    for (size_t row = 0; row < count; row += OMF_DATA_ROW) {
        std::string text = hex_bytes(bytes + row, std::min(OMF_DATA_ROW, count - row));
        put_field(listing, *word ? std::string(word) + " " + text : text);
    }
}

// A translator may leave the checksum byte 0 instead of computing it, and
// linkers accept either; any other wrong byte is damage.
std::string checksum_words(uint8_t stored, uint8_t right) {
    std::string text = "checksum 0x" + hex_byte(stored);
    if (stored == right) return text + " ok";
    if (stored == 0) return text + " not computed";
    return text + " bad, should be 0x" + hex_byte(right);
}

// ---- field readers --------------------------------------------------------

uint8_t read_byte(Body& body, const char* field) {
    if (body.at >= body.size) throw BodyEnds{field};
    return body.bytes[body.at++];
}

uint16_t read_word(Body& body, const char* field) {
    uint8_t low = read_byte(body, field);
    return static_cast<uint16_t>(low | read_byte(body, field) << 8);
}

uint32_t read_dword(Body& body, const char* field) {
    uint32_t low = read_word(body, field);
    return low | static_cast<uint32_t>(read_word(body, field)) << 16;
}

uint32_t read_offset(OmfListing& listing, Body& body, const char* field) {
    return listing.wide ? read_dword(body, field) : read_word(body, field);
}

uint16_t read_index(Body& body, const char* field) {
    uint8_t first = read_byte(body, field);
    if ((first & 0x80) == 0) return first;
    return static_cast<uint16_t>((first & 0x7F) << 8 | read_byte(body, field));
}

std::string read_raw_name(Body& body, const char* field) {
    uint8_t count = read_byte(body, field);
    if (body.size - body.at < count) throw BodyEnds{field};
    std::string name(reinterpret_cast<const char*>(body.bytes + body.at), count);
    body.at += count;
    return name;
}

std::string read_name(Body& body, const char* field) {
    std::string name = read_raw_name(body, field);
    return quote_text(reinterpret_cast<const uint8_t*>(name.data()), name.size());
}

std::string hex_dword(uint32_t value) { return hex_number(value, 8); }

std::string offset_text(const OmfListing& listing, uint32_t value) {
    return listing.wide ? hex_dword(value) : hex_word(static_cast<uint16_t>(value));
}

Bytes rest_of_body(Body& body) {
    Bytes rest(body.bytes + body.at, body.bytes + body.size);
    body.at = body.size;
    return rest;
}

// ---- the record walk ------------------------------------------------------

OmfListing new_listing(FileWindow& file, ViewSink& out) {
    OmfListing listing = {file, out, true, {}, {}, {}, {}, {}, 0, {}, {}, {}, false, false,
                          OMF_IMAGE_BUDGET, OMF_EXPANSION_BUDGET, {}, {}, {}, OMF_FIXUP_PLACE_BUDGET};
    listing.quiet = out.discard || (out.damage_only && !out.damage_places);
    return listing;
}

ModuleView take_view(OmfListing& listing) {
    ModuleView view = std::move(listing.view);
    size_t first = view.segments.size();
    for (ViewFixup& fixup : listing.comdat_fixups) {
        fixup.segment += first;
        view.fixups.push_back(std::move(fixup));
    }
    for (auto [symbol, block] : listing.block_publics) view.symbols[symbol].segment = first + block;
    for (ViewSegment& block : listing.comdats) view.segments.push_back(std::move(block));
    listing.block_publics.clear();
    listing.comdat_fixups.clear();
    listing.comdats.clear();
    return view;
}

bool list_module_records(OmfListing& listing, size_t& at, size_t end) {
    bool first = true;
    while (at < end && !listing.ended) {
        size_t size = list_record(listing, at, end, first);
        first = false;
        if (size == 0) return false;
        at += size;
    }
    return true;
}

// A header record after a MODEND opens another module of the same file, as
// a linker reads modules one after the other; any other record there is
// damage, but is still shown as a record.
bool opens_module(FileWindow& file, size_t at) {
    return at < file.size() && (file[at] == REC_THEADR || file[at] == REC_LHEADR);
}

bool list_omf_file(FileWindow& file, ViewSink& out, const ModuleVisit* visit) {
    bool clean = true;
    size_t at = 0;
    do {
        ModulePlace place;
        place.omf = true;
        place.at = at;
        place.end = file.size();
        OmfListing listing = new_listing(file, out);
        bool walked = list_module_records(listing, at, file.size());
        while (walked && at < file.size() && !opens_module(file, at)) {
            size_t size = list_record(listing, at, file.size(), false);
            if (size == 0) walked = false;
            at += size;
        }
        ModuleView view = take_view(listing);
        if (visit != nullptr) (*visit)(view, place);
        if (!walked) return false;
        if (!listing.ended) {
            out += "error: the module ends without a MODEND record\n";
            return false;
        }
        clean = clean && listing.clean;
    } while (opens_module(file, at));
    return clean;
}

bool list_omf_file(const Bytes& file, std::string& out, std::vector<ModuleView>& views) {
    FileWindow window = window_over(file);
    ViewSink sink;
    ModuleVisit keep = [&views](ModuleView& view, const ModulePlace&) { views.push_back(std::move(view)); };
    bool clean = list_omf_file(window, sink, &keep);
    out += sink.text;
    return clean;
}

bool list_omf_file(const Bytes& file, std::string& out) {
    std::vector<ModuleView> views;
    return list_omf_file(file, out, views);
}

namespace {

// A module may open with LHEADR instead of THEADR, as a librarian's modules
// do. An O file may open with that byte too, as a two-byte bytes item, so
// it opens a module only as a whole record: its counted name fills it up to
// a checksum that holds or is 0, and a record of the standard follows.
bool opens_with_lheadr(FileWindow& file) {
    if (file.size() < 5 || file[0] != REC_LHEADR) return false;
    size_t length = file[1] | file[2] << 8;
    if (length < 2 || file[3] + 2u != length || file.size() <= length + 3) return false;
    std::string checksum = checksum_text(window_bytes(file, 0, length + 3), length + 3);
    return checksum.find(" bad,") == std::string::npos && record_name(file[length + 3]) != nullptr;
}

} // namespace

bool is_omf_file(FileWindow& file) {
    return (file.size() > 0 && file[0] == OMF_THEADR) || opens_with_lheadr(file);
}

bool is_o_file(FileWindow& file) { return file.size() > 0 && !is_omf_library(file) && !is_omf_file(file); }

bool list_file(FileWindow& file, ViewSink& out, const ModuleVisit* visit) {
    if (is_omf_library(file)) return list_omf_library(file, out, visit);
    if (is_omf_file(file)) return list_omf_file(file, out, visit);
    bool clean = list_o_file(file, out);
    if (visit != nullptr) view_o_file(file, *visit);
    return clean;
}

void view_file(FileWindow& file, const ModuleVisit& visit) {
    if (!is_omf_library(file) && !is_omf_file(file)) return view_o_file(file, visit);
    // The views of an OMF module are made as its records are listed.
    ViewSink nowhere;
    nowhere.discard = true;
    list_file(file, nowhere, &visit);
}

ModuleView view_module_at(FileWindow& file, const ModulePlace& place) {
    if (!place.omf) return view_o_module(file, place);
    ViewSink nowhere;
    nowhere.discard = true;
    OmfListing listing = new_listing(file, nowhere);
    size_t at = place.at;
    list_module_records(listing, at, place.end);
    return take_view(listing);
}

bool list_file(const Bytes& file, std::string& out, std::vector<ModuleView>& views) {
    FileWindow window = window_over(file);
    ViewSink sink;
    ModuleVisit keep = [&views](ModuleView& view, const ModulePlace&) { views.push_back(std::move(view)); };
    bool clean = list_file(window, sink, &keep);
    out += sink.text;
    return clean;
}

std::vector<std::string> damage_lines(const std::string& listing) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < listing.size()) {
        size_t end = listing.find('\n', at);
        if (end == std::string::npos) end = listing.size();
        std::string line = listing.substr(at, end - at);
        at = end + 1;
        if (is_damage_line(line)) lines.push_back(std::move(line));
    }
    return lines;
}

namespace {

// "0x0000AE LEDATA length ...": a record, or a part of a library, heads its
// lines with its file offset.
bool heads_record(const std::string& line) {
    return line.size() > 9 && line.compare(0, 2, "0x") == 0 && line[8] == ' ';
}

// The text behind "error: " where a line of the listing opens with it,
// after the indentation of a record's fields or the "; " of an O comment.
bool error_text(const std::string& line, std::string& text) {
    static const std::string ERROR = "error: ";
    size_t start = line.find_first_not_of(" ;");
    if (start == std::string::npos || line.compare(start, ERROR.size(), ERROR) != 0) return false;
    text = line.substr(start + ERROR.size());
    return true;
}

} // namespace

bool is_place_line(const std::string& line) {
    size_t comment = line.rfind("; 0x");
    return heads_record(line) || (comment != std::string::npos && comment + 10 == line.size() && line[0] == ' ') ||
           (line.compare(0, 9, "; module ") == 0 && line.rfind(" at 0x") != std::string::npos);
}

std::vector<DamageLine> damage_report(const std::string& listing) {
    std::vector<DamageLine> report;
    std::string place;
    size_t at = 0;
    while (at < listing.size()) {
        size_t end = listing.find('\n', at);
        if (end == std::string::npos) end = listing.size();
        std::string line = listing.substr(at, end - at);
        at = end + 1;
        std::string text;
        if (heads_record(line)) {
            std::string offset = line.substr(0, 8), rest = line.substr(9);
            if (error_text(rest, text)) {
                report.push_back({offset, text});
                continue;
            }
            place = offset + " (" + rest.substr(0, std::min(rest.find(" length"), rest.find(','))) + ")";
            size_t checksum = rest.find("checksum ");
            if (rest.find(" bad, should be ") != std::string::npos && checksum != std::string::npos)
                report.push_back({place, rest.substr(checksum)});
            continue;
        }
        size_t comment = line.rfind("; 0x");
        if (comment != std::string::npos && comment + 10 == line.size() && line[0] == ' ') {
            place = line.substr(comment + 2); // an O item, its offset in its comment
            continue;
        }
        size_t heading = line.rfind(" at 0x");
        if (line.compare(0, 9, "; module ") == 0 && heading != std::string::npos) {
            place = line.substr(heading + 4); // an O module opens here
            continue;
        }
        // The end of a module or member lies past its last record.
        if (error_text(line, text)) report.push_back({line[0] == 'e' ? "" : place, text});
    }
    return report;
}

bool is_damage_line(const std::string& line) {
    return line.find("error: ") != std::string::npos || line.find(" bad, should be ") != std::string::npos;
}

bool list_file(const Bytes& file, std::string& out) {
    std::vector<ModuleView> views;
    return list_file(file, out, views);
}
