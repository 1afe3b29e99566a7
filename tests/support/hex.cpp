#include "tests/support/support.h"

#include <cstdio>

namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace

bool parse_hex(const std::string& text, ByteString& bytes) {
    bytes.clear();
    for (size_t at = 0; at < text.size();) {
        char c = text[at];
        if (c == ';') {
            while (at < text.size() && text[at] != '\n') ++at;
        } else if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            ++at;
        } else {
            if (at + 1 >= text.size()) return false;
            int high = hex_digit(c), low = hex_digit(text[at + 1]);
            if (high < 0 || low < 0) return false;
            bytes.push_back(static_cast<uint8_t>(high * 16 + low));
            at += 2;
        }
    }
    return true;
}

std::vector<std::string> hex_rows(const ByteString& bytes) {
    std::vector<std::string> rows;
    for (size_t row = 0; row < bytes.size(); row += 16) {
        char head[24];
        std::snprintf(head, sizeof head, "%04zX:", row);
        std::string line = head;
        for (size_t i = row; i < bytes.size() && i < row + 16; ++i) {
            char cell[4];
            std::snprintf(cell, sizeof cell, " %02X", static_cast<unsigned>(bytes[i]));
            line += cell;
        }
        rows.push_back(line);
    }
    return rows;
}

ByteString omf_record(uint8_t type, const ByteString& body) {
    size_t length = body.size() + 1;
    ByteString record;
    record.reserve(body.size() + 4);
    record.push_back(type);
    record.push_back(static_cast<uint8_t>(length & 0xFF));
    record.push_back(static_cast<uint8_t>(length >> 8));
    for (uint8_t byte : body) record.push_back(byte);
    unsigned sum = 0;
    for (uint8_t byte : record) sum += byte;
    record.push_back(static_cast<uint8_t>((256 - sum % 256) % 256));
    return record;
}
