#include "tools/tools.h"

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstring>
#ifdef _WIN32
#include <windows.h>
#else
#include <langinfo.h>
#endif

namespace {

const char HEX_DIGITS[] = "0123456789ABCDEF";

bool utf8_names = false; // show_utf8_names: valid UTF-8 in names is shown as text

bool in_range(uint8_t byte, uint8_t low, uint8_t high) { return byte >= low && byte <= high; }

// The bytes of the UTF-8 character that starts at `bytes`, 0 when none
// does: a cut or overlong sequence, a surrogate, a code past U+10FFFF.
size_t utf8_length(const uint8_t* bytes, size_t count) {
    uint8_t lead = bytes[0];
    size_t length = in_range(lead, 0xC2, 0xDF) ? 2 : in_range(lead, 0xE0, 0xEF) ? 3 : in_range(lead, 0xF0, 0xF4) ? 4 : 0;
    if (length == 0 || length > count) return 0;
    uint8_t low = 0x80, high = 0xBF; // what the second byte may be
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
    if (!in_range(bytes[1], low, high)) return 0;
    for (size_t i = 2; i < length; ++i)
        if (!in_range(bytes[i], 0x80, 0xBF)) return 0;
    return length;
}

// Characters that steer a terminal rather than show: the C1 controls, the
// line and paragraph separators, and the marks that reorder text.
bool steers_terminal(const uint8_t* bytes, size_t length) {
    if (length == 2) return bytes[0] == 0xC2 && bytes[1] < 0xA0;
    if (length != 3 || bytes[0] != 0xE2) return false;
    if (bytes[1] == 0x80) return bytes[2] == 0x8E || bytes[2] == 0x8F || in_range(bytes[2], 0xA8, 0xAE);
    return bytes[1] == 0x81 && in_range(bytes[2], 0xA6, 0xA9);
}

} // namespace

void show_utf8_names(bool on) { utf8_names = on; }

// The locale's character set, looked at and set back, so that nothing else
// of the program reads bytes by the locale. On Windows, the process's code
// page, UTF-8 where the manifest is honoured.
bool console_takes_utf8() {
#ifdef _WIN32
    return GetACP() == CP_UTF8;
#else
    if (std::setlocale(LC_CTYPE, "") == nullptr) return false;
    bool utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    std::setlocale(LC_CTYPE, "C");
    return utf8;
#endif
}

std::string hex_byte(uint8_t value) {
    return {HEX_DIGITS[value >> 4], HEX_DIGITS[value & 0x0F]};
}

std::string hex_number(uint64_t value, size_t digits) {
    // Written by hand: the listings spell a number on nearly every line.
    size_t count = 1;
    for (uint64_t rest = value >> 4; rest != 0; rest >>= 4) ++count;
    count = std::max(count, digits);
    std::string text(2 + count, '0');
    text[1] = 'x';
    for (size_t k = 0; k < count; ++k, value >>= 4) text[1 + count - k] = HEX_DIGITS[value & 0x0F];
    return text;
}

std::string hex_word(uint16_t value) { return hex_number(value, 4); }

std::string hex_offset(size_t value) { return hex_number(value, 6); }

std::string hex_bytes(const uint8_t* bytes, size_t count) {
    std::string text;
    for (size_t i = 0; i < count; ++i) {
        if (i > 0) text += ' ';
        text += hex_byte(bytes[i]);
    }
    return text;
}

size_t shown_character(const uint8_t* bytes, size_t count) {
    uint8_t c = bytes[0];
    if (c < 0x80) return c >= 0x20 && c != 0x7F ? 1 : 0;
    size_t length = utf8_names ? utf8_length(bytes, count) : 0;
    return length > 0 && !steers_terminal(bytes, length) ? length : 0;
}

std::string quote_text(const uint8_t* bytes, size_t count) {
    std::string text = "\"";
    size_t length = 0;
    for (size_t i = 0; i < count; ++i) {
        uint8_t c = bytes[i];
        if (c == '"' || c == '\\') {
            text += '\\';
            text += static_cast<char>(c);
        } else if (c >= 0x80 && utf8_names && (length = utf8_length(bytes + i, count - i)) > 0 &&
                   !steers_terminal(bytes + i, length)) {
            text.append(reinterpret_cast<const char*>(bytes + i), length);
            i += length - 1;
        } else if (c < 0x20 || c > 0x7E) {
            text += "\\x";
            text += hex_byte(c);
        } else {
            text += static_cast<char>(c);
        }
    }
    return text + "\"";
}
