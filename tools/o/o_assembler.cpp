// Reads the O text form and writes the O file, one item per line. The text
// is the one vesko-list prints; the syntax is described in vesko_oasm.cpp.
#include "tools/tools.h"

#include <cctype>

namespace {

// A line's words; a quoted word holds the bytes its escapes stand for.
struct Token {
    bool quoted;      // written between double quotes
    std::string text; // the word, or the string's bytes
};

// A word of the text as an error message quotes it: between single quotes,
// bytes outside printable ASCII as \xHH, at most QUOTED_BYTES of it, so
// that a binary file's bytes never reach the terminal raw.
constexpr size_t QUOTED_BYTES = 40;

std::string shown(const std::string& text) {
    std::string out = "'";
    for (size_t i = 0; i < text.size() && i < QUOTED_BYTES; ++i) {
        uint8_t c = static_cast<uint8_t>(text[i]);
        if (c < 0x20 || c > 0x7E || c == '\\') out += "\\x" + hex_byte(c);
        else out += static_cast<char>(c);
    }
    return out + (text.size() > QUOTED_BYTES ? "'..." : "'");
}

// Raised for the first error of a line; assemble_o_text adds the line.
struct LineError {
    std::string message;
};

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A string from its opening quote; `at` moves past the closing one.
Token read_quoted(const std::string& line, size_t& at) {
    Token token = {true, {}};
    for (++at; at < line.size(); ++at) {
        char c = line[at];
        if (c == '"') {
            ++at;
            return token;
        }
        if (c != '\\') {
            token.text += c;
            continue;
        }
        char escaped = at + 1 < line.size() ? line[at + 1] : '\0';
        if (escaped == '"' || escaped == '\\') {
            token.text += escaped;
            ++at;
        } else if (escaped == 'x' && at + 3 < line.size() && hex_value(line[at + 2]) >= 0 &&
                   hex_value(line[at + 3]) >= 0) {
            int value = hex_value(line[at + 2]) * 16 + hex_value(line[at + 3]);
            if (value == 0) throw LineError{"a string cannot hold \\x00: its NUL ends it"};
            token.text += static_cast<char>(value);
            at += 3;
        } else {
            throw LineError{"bad escape in string: use \\\", \\\\ or \\xHH"};
        }
    }
    throw LineError{"string has no closing quote"};
}

// Splits a line into words and strings; ';' outside a string starts a comment.
std::vector<Token> tokenize(const std::string& line) {
    std::vector<Token> tokens;
    size_t at = 0;
    while (at < line.size()) {
        char c = line[at];
        if (c == ';') break;
        if (c == ' ' || c == '\t' || c == '\r') {
            ++at;
        } else if (c == '"') {
            tokens.push_back(read_quoted(line, at));
        } else {
            size_t end = at;
            while (end < line.size() && line[end] != ' ' && line[end] != '\t' &&
                   line[end] != '\r' && line[end] != ';' && line[end] != '"')
                ++end;
            tokens.push_back({false, line.substr(at, end - at)});
            at = end;
        }
    }
    return tokens;
}

// The operands of one line, taken from left to right.
struct Operands {
    const std::vector<Token>& tokens; // the whole line, directive words included
    size_t next;                      // the next token to take
};

bool has_more(const Operands& ops) { return ops.next < ops.tokens.size(); }

const Token& take(Operands& ops, const char* what) {
    if (!has_more(ops)) throw LineError{std::string("missing ") + what};
    return ops.tokens[ops.next++];
}

bool is_number(const Token& token) {
    return !token.quoted && !token.text.empty() && std::isdigit(static_cast<uint8_t>(token.text[0]));
}

// A decimal number, or a hexadecimal one behind 0x.
unsigned long parse_number(const Token& token, const char* what, unsigned long max) {
    const std::string& text = token.text;
    bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    unsigned long value = 0;
    bool good = is_number(token) && text.size() <= 12;
    for (size_t i = hex ? 2 : 0; good && i < text.size(); ++i) {
        int digit = hex ? hex_value(text[i]) : (std::isdigit(static_cast<uint8_t>(text[i])) ? text[i] - '0' : -1);
        good = digit >= 0;
        value = value * (hex ? 16 : 10) + static_cast<unsigned long>(digit);
    }
    if (!good) throw LineError{std::string("bad ") + what + " " + shown(text) + ": want a number"};
    if (value > max)
        throw LineError{std::string(what) + " " + text + " is beyond " + std::to_string(max)};
    return value;
}

uint16_t take_word(Operands& ops, const char* what) {
    return static_cast<uint16_t>(parse_number(take(ops, what), what, 0xFFFF));
}

std::string take_string(Operands& ops, const char* what) {
    const Token& token = take(ops, what);
    if (!token.quoted)
        throw LineError{std::string(what) + " must be in double quotes, not " + shown(token.text)};
    return token.text;
}

// The rest of the line as hex bytes: pairs of hex digits, any number per word.
Bytes take_hex_bytes(Operands& ops) {
    Bytes bytes;
    while (has_more(ops)) {
        const Token& token = take(ops, "bytes");
        bool good = !token.quoted && token.text.size() % 2 == 0;
        for (size_t i = 0; good && i < token.text.size(); i += 2) {
            int high = hex_value(token.text[i]), low = hex_value(token.text[i + 1]);
            good = high >= 0 && low >= 0;
            bytes.push_back(static_cast<uint8_t>(high * 16 + low));
        }
        if (!good) throw LineError{"bad hex bytes " + shown(token.text) + ": want pairs of hex digits"};
    }
    return bytes;
}

void expect_end(const Operands& ops) {
    if (has_more(ops)) throw LineError{"unexpected " + shown(ops.tokens[ops.next].text)};
}

void put_word(Bytes& out, uint16_t value) {
    out.push_back(static_cast<uint8_t>(value & 0xFF));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

void put_string(Bytes& out, const std::string& text) {
    out.insert(out.end(), text.begin(), text.end());
    out.push_back(0);
}

// An optional tag ahead of the operands, for the skip items with several.
uint8_t take_skip_tag(Operands& ops, uint8_t first, uint8_t last) {
    if (!has_more(ops) || !is_number(ops.tokens[ops.next])) return first;
    unsigned long tag = parse_number(take(ops, "tag"), "tag", 0xFF);
    if (tag < first || tag > last)
        throw LineError{"tag " + ops.tokens[ops.next - 1].text + " is not one of 0x" +
                        hex_byte(first) + " to 0x" + hex_byte(last)};
    return static_cast<uint8_t>(tag);
}

void assemble_skip(Operands& ops, Bytes& out) {
    std::string kind = take(ops, "skip kind").text;
    if (kind == "block") {
        out.push_back(take_skip_tag(ops, IT_SKIP_BLOCK, IT_SKIP_BLOCK_LAST));
        put_string(out, take_string(ops, "string"));
        put_word(out, take_word(ops, "word"));
        Bytes bytes = take_hex_bytes(ops);
        if (bytes.size() > MAX_SKIP_BLOCK)
            throw LineError{"a skip block holds at most 255 bytes, not " +
                            std::to_string(bytes.size())};
        out.push_back(static_cast<uint8_t>(bytes.size()));
        out.insert(out.end(), bytes.begin(), bytes.end());
    } else if (kind == "string") {
        out.push_back(take_skip_tag(ops, IT_SKIP_STRING, IT_SKIP_STRING_LAST));
        put_string(out, take_string(ops, "string"));
    } else if (kind == "word") {
        out.push_back(IT_SKIP_WORD);
        put_word(out, take_word(ops, "word"));
    } else if (kind == "stringword") {
        out.push_back(IT_SKIP_STRING_WORD);
        put_string(out, take_string(ops, "string"));
        put_word(out, take_word(ops, "word"));
    } else {
        throw LineError{"unknown skip kind " + shown(kind) + ": block, string, word or stringword"};
    }
}

void assemble_fix(Operands& ops, Bytes& out) {
    std::string kind = take(ops, "fix kind").text;
    for (const FixKind& fix : FIX_KINDS) {
        if (kind != fix.word) continue;
        out.push_back(fix.tag);
        put_word(out, take_word(ops, "label"));
        return;
    }
    throw LineError{"unknown fix kind " + shown(kind) + ": offset, relative, pointer, base or indirect"};
}

void assemble_seg(Operands& ops, Bytes& out) {
    std::string segment = take(ops, "segment").text;
    if (segment == "data") out.push_back(IT_SEG_DATA);
    else if (segment == "prog") out.push_back(IT_SEG_PROG);
    else if (segment == "eseg") out.push_back(IT_SEG_ESEG);
    else throw LineError{"unknown segment " + shown(segment) + ": data, prog or eseg"};
}

void assemble_bytes(Operands& ops, Bytes& out) {
    Bytes bytes = take_hex_bytes(ops);
    if (bytes.empty() || bytes.size() > MAX_BYTES_ITEM)
        throw LineError{"a bytes item holds 1 to 127 bytes, not " + std::to_string(bytes.size())};
    out.push_back(static_cast<uint8_t>(IT_BYTES_BASE + bytes.size()));
    out.insert(out.end(), bytes.begin(), bytes.end());
}

// Items whose only operands are a label and perhaps one word.
void assemble_label_item(Operands& ops, uint8_t tag, bool with_word, Bytes& out) {
    out.push_back(tag);
    put_word(out, take_word(ops, "label"));
    if (with_word) put_word(out, take_word(ops, tag == IT_RESERVE ? "size" : "displacement"));
}

void assemble_line(const std::vector<Token>& tokens, Bytes& out) {
    Operands ops = {tokens, 0};
    const Token& first = take(ops, "directive");
    std::string word = first.quoted ? "\"" : first.text;
    if (word == "end") out.push_back(IT_END);
    else if (word == "large") out.push_back(IT_LARGE_MODEL);
    else if (word == "endmark") out.push_back(END_MARK);
    else if (word == "seg") assemble_seg(ops, out);
    else if (word == "fix") assemble_fix(ops, out);
    else if (word == "skip") assemble_skip(ops, out);
    else if (word == "bytes") assemble_bytes(ops, out);
    else if (word == "reserve") assemble_label_item(ops, IT_RESERVE, true, out);
    else if (word == "define") assemble_label_item(ops, IT_DEFINE, true, out);
    else if (word == "name") {
        out.push_back(IT_NAME);
        put_string(out, take_string(ops, "name"));
        put_word(out, take_word(ops, "label"));
    } else if (word == "raw" || word == "trailer") {
        Bytes bytes = take_hex_bytes(ops);
        if (bytes.empty()) throw LineError{word + " needs at least one byte"};
        out.insert(out.end(), bytes.begin(), bytes.end());
    } else {
        throw LineError{"unknown directive " + shown(word)};
    }
    expect_end(ops);
}

} // namespace

bool assemble_o_text(const std::string& text, Bytes& out, AsmError& error) {
    int number = 0;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        ++number;
        try {
            std::vector<Token> tokens = tokenize(line);
            if (!tokens.empty()) assemble_line(tokens, out);
        } catch (const LineError& failure) {
            error = {number, failure.message};
            return false;
        }
    }
    return true;
}
