#include "tools/tools.h"

#include <cstdio>

namespace {

const char HEX_DIGITS[] = "0123456789ABCDEF";

} // namespace

std::string hex_byte(uint8_t value) {
    return {HEX_DIGITS[value >> 4], HEX_DIGITS[value & 0x0F]};
}

std::string hex_word(uint16_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(value));
    return text;
}

std::string hex_offset(size_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%06zX", value);
    return text;
}

std::string hex_bytes(const uint8_t* bytes, size_t count) {
    std::string text;
    for (size_t i = 0; i < count; ++i) {
        if (i > 0) text += ' ';
        text += hex_byte(bytes[i]);
    }
    return text;
}

std::string quote_text(const uint8_t* bytes, size_t count) {
    std::string text = "\"";
    for (size_t i = 0; i < count; ++i) {
        uint8_t c = bytes[i];
        if (c == '"' || c == '\\') {
            text += '\\';
            text += static_cast<char>(c);
        } else if (c < 0x20 || c > 0x7E) {
            text += "\\x";
            text += hex_byte(c);
        } else {
            text += static_cast<char>(c);
        }
    }
    return text + "\"";
}
