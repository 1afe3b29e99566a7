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
// their bytes outside printable ASCII as \xHH; a text that holds control
// bytes gets one more line that names vesko-list. Exit status: 0 written,
// 1 an error in the text, 2 usage or a file that cannot be read or written.
#include "tools/file_io.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

// Accepts the text name and "-o FILE" in either order, nothing else.
bool parse_arguments(int argc, char** argv, const char*& text_name, const char*& out_name) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-o") == 0 && i + 1 < argc && out_name == nullptr)
            out_name = argv[++i];
        else if (text_name == nullptr && argv[i][0] != '-')
            text_name = argv[i];
        else
            return false;
    }
    return text_name != nullptr && out_name != nullptr;
}

// Control bytes other than tabs and line ends: the file is no text, most
// likely an O file given in the place of its text form.
bool holds_binary(const Bytes& text) {
    for (uint8_t c : text)
        if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f') || c == 0x7F) return true;
    return false;
}

const char HELP[] =
    "Assemble an O file from the O text form that vesko-list prints.\n"
    "\n"
    "      --help        show this help and end\n"
    "      --version     show the version and end\n"
    "\n"
    "Exit status: 0 written, 1 an error in the text, 2 usage or a file that cannot be\n"
    "read or written.\n"
    "\n"
#ifdef _WIN32
    "Manual page: vesko-oasm.html, beside vesko-oasm.exe\n";
#else
    "Manual page: man vesko-oasm\n";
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
    if (!assemble_o_text(std::string(text.begin(), text.end()), object, error)) {
        std::fprintf(stderr, "%s:%d: %s\n", text_name, error.line, error.message.c_str());
        if (holds_binary(text))
            std::fprintf(stderr,
                         "vesko-oasm: %s holds bytes that are no text, as an O file does; "
                         "vesko-list %s prints an O file as the text this program reads\n",
                         text_name, text_name);
        return 1;
    }
    std::string failure;
    if (!write_file_whole(out_name, object, failure)) {
        std::fprintf(stderr, "vesko-oasm: %s\n", failure.c_str());
        return 2;
    }
    return 0;
}
