// --bytes: what a linker cannot see, for someone who wants to know why the
// files' bytes differ although the modules are the same: the first byte
// that differs, how many records of each type there are, records whose
// checksum is left 0, the order of the names and externals that indices
// count by, the comment classes, and where each segment's data records begin.
#include "tools/compare/compare.h"
#include "tools/omf/omf_records.h"

#include <algorithm>
#include <cstdio>
#include <map>

namespace {

constexpr size_t OFFSETS_SHOWN = 8; // data record offsets a line shows

// What the records of one OMF file show of their encoding.
struct RecordWalk {
    std::map<unsigned, size_t> types;          // record type -> how many
    size_t zero_checksums = 0;                 // records whose checksum byte is 0
    std::vector<std::string> names;            // LNAMES and LLNAMES, in index order
    std::vector<std::string> externals;        // EXTDEF and LEXTDEF names, in index order
    std::map<unsigned, size_t> comments;       // COMENT class -> how many
    std::vector<uint16_t> segment_names;       // SEGDEF name indices, in index order
    std::map<uint16_t, std::vector<uint32_t>> data_offsets; // segment index -> record offsets
};

struct Cursor {
    const uint8_t* at;  // next byte
    const uint8_t* end; // after the body
};

bool byte(Cursor& c, unsigned& value) {
    if (c.at >= c.end) return false;
    value = *c.at++;
    return true;
}

bool index(Cursor& c, unsigned& value) {
    if (!byte(c, value)) return false;
    if (value < 0x80) return true;
    unsigned low;
    if (!byte(c, low)) return false;
    value = (value & 0x7F) << 8 | low;
    return true;
}

bool counted(Cursor& c, std::string& text) {
    unsigned size;
    if (!byte(c, size) || static_cast<size_t>(c.end - c.at) < size) return false;
    text.assign(reinterpret_cast<const char*>(c.at), size);
    c.at += size;
    return true;
}

bool offset(Cursor& c, bool wide, uint32_t& value) {
    unsigned width = wide ? 4 : 2;
    if (static_cast<size_t>(c.end - c.at) < width) return false;
    value = 0;
    for (unsigned i = 0; i < width; ++i) value |= static_cast<uint32_t>(c.at[i]) << (8 * i);
    c.at += width;
    return true;
}

void read_body(RecordWalk& walk, unsigned type, Cursor c) {
    unsigned base = type & 0xFE, value;
    bool wide = type & 1;
    std::string text;
    if (base == REC_LNAMES || base == REC_LLNAMES) {
        while (counted(c, text)) walk.names.push_back(text);
    } else if (base == REC_EXTDEF || base == REC_LEXTDEF) {
        while (counted(c, text) && index(c, value)) walk.externals.push_back(text);
    } else if (base == REC_COMENT) {
        unsigned kind;
        if (byte(c, kind) && byte(c, value)) ++walk.comments[value];
    } else if (base == REC_SEGDEF) {
        unsigned acbp;
        uint32_t length;
        if (!byte(c, acbp)) return;
        if ((acbp >> 5) == 0) { // an absolute segment's frame number and offset
            if (c.end - c.at < 3) return;
            c.at += 3;
        }
        if (offset(c, wide, length) && index(c, value)) walk.segment_names.push_back(static_cast<uint16_t>(value));
    } else if (base == REC_LEDATA || base == REC_LIDATA) {
        uint32_t at;
        if (index(c, value) && offset(c, wide, at)) walk.data_offsets[static_cast<uint16_t>(value)].push_back(at);
    }
}

RecordWalk walk_records(const Bytes& file) {
    RecordWalk walk;
    size_t at = 0;
    while (file.size() - at >= 3) {
        unsigned type = file[at];
        size_t length = file[at + 1] | file[at + 2] << 8;
        if (length == 0 || file.size() - at - 3 < length) break;
        ++walk.types[type];
        if (file[at + 2 + length] == 0) ++walk.zero_checksums;
        read_body(walk, type, {&file[at + 3], &file[at + 2 + length]});
        at += 3 + length;
        if ((type & 0xFE) == REC_MODEND) break;
    }
    return walk;
}

std::string record_name(unsigned type) {
    static const std::map<unsigned, const char*> NAMES = {
        {REC_THEADR, "THEADR"}, {REC_LHEADR, "LHEADR"}, {REC_COMENT, "COMENT"}, {REC_MODEND, "MODEND"},
        {REC_EXTDEF, "EXTDEF"}, {REC_TYPDEF, "TYPDEF"}, {REC_PUBDEF, "PUBDEF"}, {REC_LINNUM, "LINNUM"},
        {REC_LNAMES, "LNAMES"}, {REC_SEGDEF, "SEGDEF"}, {REC_GRPDEF, "GRPDEF"}, {REC_FIXUPP, "FIXUPP"},
        {REC_LEDATA, "LEDATA"}, {REC_LIDATA, "LIDATA"}, {REC_COMDEF, "COMDEF"}, {REC_BAKPAT, "BAKPAT"},
        {REC_LEXTDEF, "LEXTDEF"}, {REC_LPUBDEF, "LPUBDEF"}, {REC_LCOMDEF, "LCOMDEF"},
        {REC_CEXTDEF, "CEXTDEF"}, {REC_COMDAT, "COMDAT"}, {REC_LINSYM, "LINSYM"}, {REC_ALIAS, "ALIAS"},
        {REC_NBKPAT, "NBKPAT"}, {REC_LLNAMES, "LLNAMES"}, {REC_VERNUM, "VERNUM"}, {REC_VENDEXT, "VENDEXT"}};
    auto found = NAMES.find(type & 0xFE);
    std::string name = found != NAMES.end() ? found->second : "type 0x" + hex_byte(static_cast<uint8_t>(type));
    return found != NAMES.end() && (type & 1) ? name + "32" : name;
}

std::string count_text(const std::map<unsigned, size_t>& counts, unsigned key) {
    auto found = counts.find(key);
    return std::to_string(found == counts.end() ? 0 : found->second);
}

std::string quoted(const std::string& name) {
    return quote_text(reinterpret_cast<const uint8_t*>(name.data()), name.size());
}

// The first place where two index-ordered lists part.
void order_line(const char* what, const std::vector<std::string>& a, const std::vector<std::string>& b,
                std::string& out) {
    if (a == b) return;
    size_t k = 0;
    while (k < a.size() && k < b.size() && a[k] == b[k]) ++k;
    auto at = [&](const std::vector<std::string>& list) {
        return k < list.size() ? quoted(list[k]) : std::string("none");
    };
    out += "bytes: " + std::string(what) + " " + std::to_string(k + 1) + ": " + at(a) + " in OLD, " +
           at(b) + " in NEW\n";
}

std::string offsets_text(const std::vector<uint32_t>& offsets) {
    if (offsets.empty()) return "none";
    std::string text;
    for (size_t k = 0; k < offsets.size() && k < OFFSETS_SHOWN; ++k) {
        char number[16];
        std::snprintf(number, sizeof number, "0x%04X", static_cast<unsigned>(offsets[k]));
        text += (k == 0 ? "" : ", ") + std::string(number);
    }
    if (offsets.size() > OFFSETS_SHOWN) text += ", ... (" + std::to_string(offsets.size()) + " records)";
    return text;
}

// Data records by segment name, for comparing where each segment's records begin.
std::map<std::string, std::vector<uint32_t>> data_by_segment(const RecordWalk& walk) {
    std::map<std::string, std::vector<uint32_t>> by_name;
    for (const auto& [segment, offsets] : walk.data_offsets) {
        std::string name = "segment " + std::to_string(segment);
        if (segment >= 1 && segment <= walk.segment_names.size()) {
            uint16_t lname = walk.segment_names[segment - 1];
            if (lname >= 1 && lname <= walk.names.size()) name = walk.names[lname - 1];
        }
        std::vector<uint32_t>& into = by_name[name];
        into.insert(into.end(), offsets.begin(), offsets.end());
    }
    return by_name;
}

void data_lines(const RecordWalk& a, const RecordWalk& b, std::string& out) {
    auto old_data = data_by_segment(a), new_data = data_by_segment(b);
    std::map<std::string, bool> names;
    for (const auto& entry : old_data) names[entry.first] = true;
    for (const auto& entry : new_data) names[entry.first] = true;
    for (const auto& entry : names) {
        const std::vector<uint32_t>& x = old_data[entry.first];
        const std::vector<uint32_t>& y = new_data[entry.first];
        if (x == y) continue;
        out += "bytes: data records of " + entry.first + " at " + offsets_text(x) + " in OLD, at " +
               offsets_text(y) + " in NEW\n";
    }
}

} // namespace

void compare_records(const Bytes& old_file, const Bytes& new_file, std::string& out) {
    if (old_file == new_file) {
        out += "bytes: the files are the same, byte for byte\n";
        return;
    }
    size_t first = 0;
    while (first < old_file.size() && first < new_file.size() && old_file[first] == new_file[first]) ++first;
    out += "bytes: " + hex_offset(old_file.size()) + " bytes in OLD, " + hex_offset(new_file.size()) +
           " in NEW; the first difference at file offset " + hex_offset(first) + "\n";
    bool omf = !old_file.empty() && old_file[0] == OMF_THEADR && !new_file.empty() && new_file[0] == OMF_THEADR;
    if (!omf) return;
    RecordWalk a = walk_records(old_file), b = walk_records(new_file);
    std::map<unsigned, bool> types;
    for (const auto& entry : a.types) types[entry.first] = true;
    for (const auto& entry : b.types) types[entry.first] = true;
    for (const auto& entry : types)
        if (count_text(a.types, entry.first) != count_text(b.types, entry.first))
            out += "bytes: " + record_name(entry.first) + " records: " + count_text(a.types, entry.first) +
                   " in OLD, " + count_text(b.types, entry.first) + " in NEW\n";
    if (a.zero_checksums != b.zero_checksums)
        out += "bytes: records with checksum 0: " + std::to_string(a.zero_checksums) + " in OLD, " +
               std::to_string(b.zero_checksums) + " in NEW\n";
    order_line("name", a.names, b.names, out);
    order_line("external", a.externals, b.externals, out);
    std::map<unsigned, bool> classes;
    for (const auto& entry : a.comments) classes[entry.first] = true;
    for (const auto& entry : b.comments) classes[entry.first] = true;
    for (const auto& entry : classes)
        if (count_text(a.comments, entry.first) != count_text(b.comments, entry.first))
            out += "bytes: comments of class 0x" + hex_byte(static_cast<uint8_t>(entry.first)) + ": " +
                   count_text(a.comments, entry.first) + " in OLD, " + count_text(b.comments, entry.first) +
                   " in NEW\n";
    data_lines(a, b, out);
}
