// Text for a terminal: whether it gets colour, the one escaping of names
// from a file on their way there, and the comparison's lines as plain or
// coloured text, removed red and added green as diff and git colour them.
#include "tools/compare/compare.h"

#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif
#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#endif

namespace {

const char SGR_RED[] = "\x1b[31m";
const char SGR_GREEN[] = "\x1b[32m";
const char SGR_BLUE[] = "\x1b[34m";
const char SGR_MAGENTA[] = "\x1b[35m";
const char SGR_BOLD[] = "\x1b[1m";
const char SGR_RESET[] = "\x1b[m";

#ifdef _WIN32
DWORD console_mode_before = 0; // the console's mode before the escape sequences were turned on
HANDLE console = INVALID_HANDLE_VALUE;

void restore_console() { SetConsoleMode(console, console_mode_before); }

// Windows' console shows escape sequences as colours only when asked to;
// the mode it had is given back when the program ends.
void turn_on_escape_sequences(std::FILE* stream) {
    if (console != INVALID_HANDLE_VALUE) return;
    HANDLE handle = GetStdHandle(stream == stderr ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode)) return;
    if (!SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING)) return;
    console = handle;
    console_mode_before = mode;
    std::atexit(restore_console);
}

bool is_terminal(std::FILE* stream) { return _isatty(_fileno(stream)) != 0; }
#elif defined(__EMSCRIPTEN__)
// Under node the web build reaches the host's files through node, and its C
// library takes every standard stream for a terminal, a pipe or a file as
// well: node itself knows which is one. A page has no terminal.
EM_JS(int, host_terminal, (int descriptor), {
    if (typeof process !== 'object' || !process.versions || !process.versions.node) return 0;
    return require('tty').isatty(descriptor) ? 1 : 0;
});
void turn_on_escape_sequences(std::FILE*) {}
bool is_terminal(std::FILE* stream) { return host_terminal(fileno(stream)) != 0; }
#else
void turn_on_escape_sequences(std::FILE*) {}
bool is_terminal(std::FILE* stream) { return isatty(fileno(stream)) != 0; }
#endif

// One side of a row: its text as the terminal shows it, and with colour.
struct SideText {
    std::string plain;    // what takes the columns
    std::string coloured; // the same with escape sequences around the differing pieces
};

SideText side_text(const std::vector<DiffPiece>& pieces, const char* colour) {
    SideText side;
    for (const DiffPiece& piece : pieces) {
        std::string text = terminal_text(piece.text);
        side.plain += text;
        side.coloured += piece.differs && colour != nullptr ? colour + text + SGR_RESET : text;
    }
    return side;
}

std::string row_text(const DiffLine& line, bool colour) {
    if (line.mark == 0) return side_text(line.left, nullptr).plain + "\n";
    SideText left = side_text(line.left, SGR_RED), right = side_text(line.right, SGR_GREEN);
    size_t column = 4 + DIFF_COLUMN, width = 4 + left.plain.size();
    std::string text = "    " + (colour ? left.coloured : left.plain);
    text.append(width < column ? column - width : 1, ' ');
    const char* mark_colour = line.mark == '<' ? SGR_RED : line.mark == '>' ? SGR_GREEN : nullptr;
    text += colour && mark_colour != nullptr ? mark_colour + std::string(1, line.mark) + SGR_RESET
                                             : std::string(1, line.mark);
    if (!right.plain.empty()) text += " " + (colour ? right.coloured : right.plain);
    return text + "\n";
}

} // namespace

bool parse_colour_when(const char* word, ColourWhen& when) {
    if (std::strcmp(word, "auto") == 0) when = ColourWhen::AUTO;
    else if (std::strcmp(word, "always") == 0) when = ColourWhen::ALWAYS;
    else if (std::strcmp(word, "never") == 0) when = ColourWhen::NEVER;
    else return false;
    return true;
}

bool terminal_for_escapes(std::FILE* stream) {
    if (!is_terminal(stream)) return false;
    turn_on_escape_sequences(stream);
    return true;
}

bool use_colour(ColourWhen when, std::FILE* stream) {
    bool colour = when == ColourWhen::ALWAYS;
    if (when == ColourWhen::AUTO) {
        const char* no_colour = std::getenv("NO_COLOR");
        colour = (no_colour == nullptr || *no_colour == '\0') && is_terminal(stream);
    }
    if (colour) turn_on_escape_sequences(stream);
    return colour;
}

std::string terminal_text(const std::string& text) {
    std::string out;
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(text.data());
    for (size_t i = 0; i < text.size();) {
        size_t length = shown_character(bytes + i, text.size() - i);
        if (length == 0) {
            out += "\\x" + hex_byte(bytes[i++]);
            continue;
        }
        out.append(text, i, length);
        i += length;
    }
    return out;
}

std::string diff_text(const ModuleDiff& diff, bool colour) {
    std::string text;
    for (const DiffLine& line : diff.lines)
        if ((line.shown & DIFF_TEXT) != 0) text += row_text(line, colour);
    return text;
}

ListColours list_colours(bool colour) {
    if (!colour) return {"", "", "", ""};
    return {SGR_BLUE, SGR_MAGENTA, SGR_BOLD, SGR_RESET};
}
