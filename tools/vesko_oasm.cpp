// vesko-oasm TEXT -o FILE
// vesko-oasm --help | --version
//
// Assembles the O text form into an O file. The text form is the one that
// vesko-list prints, so a listing assembles back to the bytes it came from.
//
// One item a line; ';' starts a comment; blank lines are ignored. Numbers
// are decimal or hexadecimal behind 0x (labels 0..65535, words 0..0xFFFF);
// hex bytes are pairs of hex digits without 0x, one or more pairs a word
// ("B8 00 00" or "B80000"). Strings are in double quotes, with \" \\ and
// \xHH for any other byte; the NUL that ends a string is added.
//
//   end                          0x00  end of the O module
//   name "STR" LABEL             0x01
//   reserve LABEL SIZE           0x02
//   define LABEL DISPLACEMENT    0x03
//   seg data | seg prog | seg eseg        0x04 0x05 0x13
//   fix offset LABEL             0x06    fix relative LABEL   0x07
//   fix pointer LABEL            0x15    fix base LABEL       0x16
//   fix indirect LABEL           0x17
//   large                        0x14
//   bytes HEX...                 0x81..0xFF: one item of 1 to 127 bytes
//   skip block [TAG] "STR" WORD [HEX...]   TAG 0x0B (default) to 0x0D; count from the bytes
//   skip string [TAG] "STR"      TAG 0x0E (default) or 0x0F
//   skip word WORD               0x10
//   skip stringword "STR" WORD   0x12
//   endmark                      0x1A, the end mark after an end item
//   raw HEX...                   the bytes as they are: invalid tags, cut-off items
//   trailer HEX...               the same; vesko-list shows bytes after the end mark so
//
// Errors name the line: "TEXT:LINE: message", the words they quote with
// their bytes outside printable ASCII as \xHH; a file that holds control
// bytes and does not assemble is named for what it is instead (an O file,
// an OMF module or library, a program), with the program that reads it. A
// text whose last item is no end item is written with a warning. The O file
// is written whole or not at all, never over the text (tools/file_io.h).
// Exit status: 0 written, 1 an error in the text, 2 usage or a file that
// cannot be read or written.
#include "tools/file_io.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

// Accepts the text name and "-o FILE" in either order, nothing else; false
// with what is wrong said on standard error (nothing when no word is given,
// for the usage line alone).
bool parse_arguments(int argc, char** argv, const char*& text_name, const char*& out_name) {
    for (int i = 1; i < argc; ++i) {
        const char* word = argv[i];
        if (std::strcmp(word, "-o") == 0) {
            if (i + 1 >= argc) {
                std::fputs("vesko-oasm: -o needs the O file's name, as in -o hello.O\n", stderr);
                return false;
            }
            if (out_name != nullptr) {
                std::fputs("vesko-oasm: -o is given twice; one text makes one O file\n", stderr);
                return false;
            }
            out_name = argv[++i];
        } else if (word[0] == '-' && word[1] != '\0') {
            say_unknown_option("vesko-oasm", word);
            return false;
        } else if (text_name != nullptr) {
            std::fprintf(stderr, "vesko-oasm: %s: one text is assembled at a time, and %s is named already\n", word,
                         text_name);
            return false;
        } else {
            text_name = word;
        }
    }
    if (argc > 1 && text_name == nullptr) std::fputs("vesko-oasm: no text is named\n", stderr);
    else if (argc > 1 && out_name == nullptr)
        std::fputs("vesko-oasm: no O file is named: -o FILE names it, as in -o hello.O\n", stderr);
    return text_name != nullptr && out_name != nullptr;
}

// Control bytes other than tabs and line ends: the file is no text, most
// likely an O file given in the place of its text form.
bool holds_binary(const Bytes& text) {
    for (uint8_t c : text)
        if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f') || c == 0x7F) return true;
    return false;
}

// A file that is no text, told as every program tells it, with the
// program that reads it.
std::string what_instead(const char* name, const Bytes& file) {
    FileWindow window = window_over(file);
    std::string file_name = name;
    if (is_omf_library(window))
        return file_name + ": is an OMF library, not the O text form; vesko-lib list " + file_name + " lists its members";
    std::string foreign = foreign_file_kind(window);
    if (!foreign.empty()) return file_name + ": " + foreign + "; this program reads the O text form";
    if (is_omf_file(window))
        return file_name + ": is an OMF module, not the O text form; vesko-list " + file_name + " lists it";
    return file_name + ": is an O file, not its text form; vesko-list " + file_name +
           " prints an O file as the text this program reads";
}

// The last item of the text, or "" for none: the first word of its last
// line that holds one.
std::string last_item(const std::string& text) {
    std::string word;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        size_t first = text.find_first_not_of(" \t\r\f", at);
        if (first < end && text[first] != ';') {
            size_t last = text.find_first_of(" \t\r\f;", first);
            word = text.substr(first, std::min(last, end) - first);
        }
        at = end + 1;
    }
    return word;
}

const char HELP[] =
    "Assemble an O file from the O text form that vesko-list prints.\n"
    "\n"
    "  -h, --help        show this help and end\n"
    "      --version     show the version and end\n"
    "\n"
    "Exit status: 0 written, 1 an error in the text, 2 usage or a file that cannot be\n"
    "read or written.\n"
    "\n"
#ifdef _WIN32
    "Manual page: vesko-oasm.html, beside vesko-oasm.exe\n";
#else
    "Manual page: man vesko-oasm (before installing: man -l man/vesko-oasm.1)\n";
#endif

int main(int argc, char** argv) {
    if (asks_for_help(argc, argv)) {
        std::fputs("usage: vesko-oasm TEXT -o FILE\n", stdout);
        std::fputs(HELP, stdout);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::puts("vesko-oasm " VESKO_VERSION);
        return 0;
    }
    const char* text_name = nullptr;
    const char* out_name = nullptr;
    if (!parse_arguments(argc, argv, text_name, out_name)) {
        std::fputs("usage: vesko-oasm TEXT -o FILE\n", stderr);
        return 2;
    }
    std::string same = output_is_input(out_name, {text_name});
    if (!same.empty()) {
        std::fprintf(stderr, "vesko-oasm: %s\n", same.c_str());
        return 2;
    }
    Bytes text;
    errno = 0;
    if (!read_whole_file(text_name, text)) {
        const char* reason = errno != 0 ? std::strerror(errno) : "not a regular file";
        std::fprintf(stderr, "vesko-oasm: cannot read %s: %s\n", text_name, reason);
        return 2;
    }
    Bytes object;
    AsmError error;
    std::string source(text.begin(), text.end());
    if (!assemble_o_text(source, object, error)) {
        if (holds_binary(text)) std::fprintf(stderr, "vesko-oasm: %s\n", what_instead(text_name, text).c_str());
        else std::fprintf(stderr, "%s:%d: %s\n", text_name, error.line, error.message.c_str());
        return 1;
    }
    // What a listing of a cut file gives back assembles, but no converter
    // takes it: said, and written all the same.
    std::string last = last_item(source);
    if (last != "end" && last != "endmark" && last != "trailer")
        std::fprintf(stderr,
                     "vesko-oasm: warning: %s ends without an end item; vesko refuses an O module without one\n",
                     text_name);
    std::string failure;
    if (!write_file_whole(out_name, object, failure)) {
        std::fprintf(stderr, "vesko-oasm: %s\n", failure.c_str());
        return 2;
    }
    return 0;
}
