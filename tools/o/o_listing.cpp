// The listing of an O file, written in the O text form so that vesko-oasm
// reads it back to the same bytes. Every item is one line with its file
// offset as a comment; damage is reported in comments where it is found,
// and bytes that form no item are shown as `raw` so that nothing is lost.
#include "tools/tools.h"

#include <algorithm>

namespace {

constexpr size_t COMMENT_COLUMN = 40;
constexpr size_t RAW_ROW = 16;

struct OListing {
    FileWindow& file; // the O file
    ViewSink& out;    // where the listing goes
    bool clean;       // nothing reported as damaged yet
};

void put_line(OListing& listing, const std::string& text, size_t offset) {
    std::string line = "    " + text;
    line.append(line.size() < COMMENT_COLUMN ? COMMENT_COLUMN - line.size() : 1, ' ');
    listing.out += line + "; " + hex_offset(offset) + "\n";
}

void put_error(OListing& listing, const std::string& message) {
    listing.out += "; error: " + message + "\n";
    listing.clean = false;
}

// Bytes from `from` to the end of the file, RAW_ROW to a line.
void put_rows(OListing& listing, const char* word, size_t from) {
    for (size_t at = from; at < listing.file.size(); at += RAW_ROW) {
        size_t count = std::min(RAW_ROW, listing.file.size() - at);
        window_release(listing.file, at);
        put_line(listing, std::string(word) + " " + hex_bytes(window_bytes(listing.file, at, count), count), at);
    }
}

// ---- operand readers: false when the file ends first ----------------------

bool read_byte(FileWindow& file, size_t& at, uint8_t& value) {
    if (at >= file.size()) return false;
    value = file[at++];
    return true;
}

bool read_word(FileWindow& file, size_t& at, uint16_t& value) {
    if (at > file.size() || file.size() - at < 2) return false;
    value = static_cast<uint16_t>(file[at] | file[at + 1] << 8);
    at += 2;
    return true;
}

// A string runs up to and including its NUL; the text shows it without.
bool read_string(FileWindow& file, size_t& at, std::string& quoted) {
    size_t end = window_find(file, at, 0);
    if (end >= file.size()) return false;
    quoted = quote_text(window_bytes(file, at, end - at), end - at);
    at = end + 1;
    return true;
}

bool read_label(FileWindow& file, size_t& at, std::string& text, std::vector<uint16_t>& labels) {
    uint16_t label;
    if (!read_word(file, at, label)) return false;
    labels.push_back(label);
    text += std::to_string(label);
    return true;
}

enum class ItemResult { DECODED, CUT_OFF, INVALID };

const char* item_word(uint8_t tag) {
    if (tag > IT_BYTES_BASE) return "bytes";
    if (const char* fix = fix_kind_word(tag)) return fix;
    switch (tag) {
    case IT_END: return "end";
    case IT_NAME: return "name";
    case IT_RESERVE: return "reserve";
    case IT_DEFINE: return "define";
    case IT_SEG_DATA: case IT_SEG_PROG: case IT_SEG_ESEG: return "seg";
    case IT_SKIP_WORD: return "skip word";
    case IT_SKIP_STRING_WORD: return "skip stringword";
    case IT_LARGE_MODEL: return "large";
    default: break;
    }
    if (tag >= IT_SKIP_BLOCK && tag <= IT_SKIP_BLOCK_LAST) return "skip block";
    if (tag >= IT_SKIP_STRING && tag <= IT_SKIP_STRING_LAST) return "skip string";
    return nullptr;
}

// The skip items may carry any of several tags; the usual one is left out.
std::string skip_word_with_tag(uint8_t tag, uint8_t usual) {
    std::string text = item_word(tag);
    if (tag != usual) {
        text += " 0x";
        text += hex_byte(tag);
    }
    return text;
}

ItemResult decode_skip_block(FileWindow& file, size_t& at, uint8_t tag, std::string& text) {
    std::string name;
    uint16_t word;
    uint8_t count;
    if (!read_string(file, at, name) || !read_word(file, at, word) || !read_byte(file, at, count))
        return ItemResult::CUT_OFF;
    if (file.size() - at < count) return ItemResult::CUT_OFF;
    text = skip_word_with_tag(tag, IT_SKIP_BLOCK) + " " + name + " " + hex_word(word);
    if (count > 0) text += " " + hex_bytes(window_bytes(file, at, count), count);
    at += count;
    return ItemResult::DECODED;
}

// Reads one item at `at` and spells it in `text`; `at` moves past it.
ItemResult decode_item(FileWindow& file, size_t& at, std::string& text,
                       std::vector<uint16_t>& labels) {
    uint8_t tag = file[at++];
    const char* word = item_word(tag);
    if (word == nullptr) return ItemResult::INVALID;
    text = word;
    std::string name;
    uint16_t value;
    if (tag > IT_BYTES_BASE) {
        size_t count = tag - IT_BYTES_BASE;
        if (file.size() - at < count) return ItemResult::CUT_OFF;
        text += " " + hex_bytes(window_bytes(file, at, count), count);
        at += count;
        return ItemResult::DECODED;
    }
    if (fix_kind_word(tag) != nullptr) {
        text = "fix " + text + " ";
        return read_label(file, at, text, labels) ? ItemResult::DECODED : ItemResult::CUT_OFF;
    }
    switch (tag) {
    case IT_END:
    case IT_LARGE_MODEL: return ItemResult::DECODED;
    case IT_SEG_DATA: text += " data"; return ItemResult::DECODED;
    case IT_SEG_PROG: text += " prog"; return ItemResult::DECODED;
    case IT_SEG_ESEG: text += " eseg"; return ItemResult::DECODED;
    case IT_NAME:
        if (!read_string(file, at, name)) return ItemResult::CUT_OFF;
        text += " " + name + " ";
        return read_label(file, at, text, labels) ? ItemResult::DECODED : ItemResult::CUT_OFF;
    case IT_RESERVE:
    case IT_DEFINE:
        text += " ";
        if (!read_label(file, at, text, labels) || !read_word(file, at, value))
            return ItemResult::CUT_OFF;
        text += " " + hex_word(value);
        return ItemResult::DECODED;
    case IT_SKIP_WORD:
        if (!read_word(file, at, value)) return ItemResult::CUT_OFF;
        text += " " + hex_word(value);
        return ItemResult::DECODED;
    case IT_SKIP_STRING_WORD:
        if (!read_string(file, at, name) || !read_word(file, at, value))
            return ItemResult::CUT_OFF;
        text += " " + name + " " + hex_word(value);
        return ItemResult::DECODED;
    default: break;
    }
    if (tag >= IT_SKIP_BLOCK && tag <= IT_SKIP_BLOCK_LAST)
        return decode_skip_block(file, at, tag, text);
    if (!read_string(file, at, name)) return ItemResult::CUT_OFF;
    text = skip_word_with_tag(tag, IT_SKIP_STRING) + " " + name;
    return ItemResult::DECODED;
}

// Lists the items of one O module from `at`; false when the listing cannot
// go on past it (the data ended inside it, or an invalid tag was met).
bool list_module(OListing& listing, size_t& at, int number) {
    FileWindow& file = listing.file;
    listing.out += "; module " + std::to_string(number) + " at " + hex_offset(at) + "\n";
    for (;;) {
        if (at >= file.size()) {
            put_error(listing, "O module " + std::to_string(number) +
                                   " is cut off by the end of the data: no end item");
            return false;
        }
        size_t start = at;
        window_release(file, start);
        std::string text;
        std::vector<uint16_t> labels;
        ItemResult result = decode_item(file, at, text, labels);
        if (result == ItemResult::INVALID) {
            put_line(listing, "raw " + hex_byte(file[start]), start);
            put_error(listing, "invalid tag 0x" + hex_byte(file[start]) +
                                   ": no item can be read past it");
            put_rows(listing, "raw", start + 1);
            return false;
        }
        if (result == ItemResult::CUT_OFF) {
            put_rows(listing, "raw", start);
            put_error(listing, "O module " + std::to_string(number) + " is cut off by the end" +
                                   " of the data inside a " + item_word(file[start]) + " item");
            return false;
        }
        put_line(listing, text, start);
        for (uint16_t label : labels)
            if (label >= LABEL_LIMIT)
                put_error(listing, "label " + std::to_string(label) + " is beyond 1999");
        if (file[start] == IT_END) return true;
    }
}

} // namespace

bool list_o_file(FileWindow& file, ViewSink& out) {
    OListing listing = {file, out, true};
    size_t at = 0;
    for (int number = 1;; ++number) {
        if (!list_module(listing, at, number)) return listing.clean;
        if (at >= file.size()) return listing.clean;
        if (file[at] == END_MARK) {
            put_line(listing, "endmark", at);
            put_rows(listing, "trailer", at + 1);
            return listing.clean;
        }
    }
}

bool list_o_file(const Bytes& file, std::string& out) {
    FileWindow window = window_over(file);
    ViewSink sink;
    bool clean = list_o_file(window, sink);
    out += sink.text;
    return clean;
}
