// vesko-objdump [-d|-D] [-r] [-z] [-t] [-h] [-j SEG] [-M intel] ... FILE...
//
// GNU objdump for OMF modules and libraries: the same command line, read
// as getopt reads it, and the same text, line for line, so that asm-differ
// and decomp.me can run it where they run the OMF fork of binutils
// (`omf-objdump`). It reads the files as vesko-list does (view_file), tells
// them apart by their bytes, never by their names, and prints each module
// with views/objdump_view.cpp; a library is an archive, its members one by
// one behind `In archive FILE:`.
//
// Exit status: 0 success, 1 a file damaged, unreadable or no OMF file,
// 2 usage.
#include "tools/file_io.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

const char USAGE[] = "usage: vesko-objdump <option(s)> FILE...\n";
const char HELP[] =
    "Show OMF object modules and libraries as GNU objdump shows object files.\n"
    "At least one of -d, -D, -r, -t or -h must be given.\n"
    "\n"
    "  -d, --disassemble          the code segments and COMDATs as instructions\n"
    "      --disassemble=SYM      only SYM's code, up to the next symbol of its segment\n"
    "  -D, --disassemble-all      every segment with data as instructions\n"
    "  -r, --reloc                the relocations: under -d at their instructions\n"
    "  -z, --disassemble-zeroes   decode runs of zero bytes rather than show `...`\n"
    "  -l, --line-numbers         taken; OMF line numbers are not shown\n"
    "  -S, --source, --source-comment[=TEXT], --inlines, -C, --demangle[=STYLE]\n"
    "                             taken; no source is shown, names stay as they are\n"
    "      --no-show-raw-insn     no instruction bytes before the text\n"
    "      --no-objects           leave out data in code (jump tables), keep its labels\n"
    "  -j, --section SEG          only segment or COMDAT SEG (more than once allowed)\n"
    "  -m, --architecture i8086|i386  taken; each segment decodes in its own USE16/USE32\n"
    "  -M, --disassembler-options intel|att  the instruction syntax (AT&T by default)\n"
    "      --start-address=ADDR   only from ADDR on\n"
    "      --stop-address=ADDR    only up to ADDR\n"
    "  -t, --syms                 the symbol table\n"
    "  -h, --section-headers      the segments' headers\n"
    "  -H, --help                 show this help and end\n"
    "  -v, --version              show the version and end\n"
    "\n"
    "Exit status: 0 success, 1 a file damaged, unreadable or no OMF file, 2 usage.\n"
    "\n"
#ifdef _WIN32
    "Manual page: vesko-objdump.html, beside vesko-objdump.exe\n";
#else
    "Manual page: man vesko-objdump (before installing: man -l man/vesko-objdump.1)\n";
#endif

enum : int {
    OPT_DISASSEMBLE = 1,
    OPT_DISASSEMBLE_ALL,
    OPT_RELOC,
    OPT_ZEROES,
    OPT_LINES,
    OPT_TAKEN,
    OPT_NO_RAW,
    OPT_RAW,
    OPT_NO_OBJECTS,
    OPT_SECTION,
    OPT_MACHINE,
    OPT_SYNTAX,
    OPT_START,
    OPT_STOP,
    OPT_SYMS,
    OPT_HEADERS,
    OPT_HELP,
    OPT_VERSION,
};

const std::vector<GnuOption> OPTIONS = {
    {'d', "disassemble", GnuArgument::OPTIONAL, OPT_DISASSEMBLE},
    {'D', "disassemble-all", GnuArgument::NONE, OPT_DISASSEMBLE_ALL},
    {'r', "reloc", GnuArgument::NONE, OPT_RELOC},
    {'z', "disassemble-zeroes", GnuArgument::NONE, OPT_ZEROES},
    {'l', "line-numbers", GnuArgument::NONE, OPT_LINES},
    {'S', "source", GnuArgument::NONE, OPT_TAKEN},
    {0, "source-comment", GnuArgument::OPTIONAL, OPT_TAKEN},
    {0, "inlines", GnuArgument::NONE, OPT_TAKEN},
    {'C', "demangle", GnuArgument::OPTIONAL, OPT_TAKEN},
    {0, "no-show-raw-insn", GnuArgument::NONE, OPT_NO_RAW},
    {0, "show-raw-insn", GnuArgument::NONE, OPT_RAW},
    {0, "no-objects", GnuArgument::NONE, OPT_NO_OBJECTS},
    {'j', "section", GnuArgument::REQUIRED, OPT_SECTION},
    {'m', "architecture", GnuArgument::REQUIRED, OPT_MACHINE},
    {'M', "disassembler-options", GnuArgument::REQUIRED, OPT_SYNTAX},
    {0, "start-address", GnuArgument::REQUIRED, OPT_START},
    {0, "stop-address", GnuArgument::REQUIRED, OPT_STOP},
    {'t', "syms", GnuArgument::NONE, OPT_SYMS},
    {'h', "section-headers", GnuArgument::NONE, OPT_HEADERS},
    {0, "headers", GnuArgument::NONE, OPT_HEADERS},
    {'H', "help", GnuArgument::NONE, OPT_HELP},
    {'v', "version", GnuArgument::NONE, OPT_VERSION},
};

bool read_address(const std::string& text, uint64_t& value) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtoull(text.c_str(), &end, 0);
    return errno == 0 && end != nullptr && *end == '\0';
}

// -M's words, comma-separated: intel or att choose the syntax; the mode
// words are taken, since each segment says its own.
bool read_syntax(const std::string& words, ObjdumpOptions& options) {
    size_t at = 0;
    while (at <= words.size()) {
        size_t comma = std::min(words.find(',', at), words.size());
        std::string word = words.substr(at, comma - at);
        if (word == "intel" || word == "intel-mnemonic")
            options.intel = true;
        else if (word == "att" || word == "att-mnemonic")
            options.intel = false;
        else if (word != "i8086" && word != "i386" && word != "addr16" && word != "addr32" &&
                 word != "data16" && word != "data32") {
            std::fprintf(stderr, "vesko-objdump: -M takes intel or att, not %s\n", word.c_str());
            return false;
        }
        at = comma + 1;
    }
    return true;
}

// 0 to go on, 1 to end with status 0 (help, version), 2 for a usage error.
int parse_options(int argc, char** argv, ObjdumpOptions& options, std::vector<std::string>& files) {
    std::vector<GnuWord> words;
    if (!read_gnu_options(argc, argv, OPTIONS, "vesko-objdump", words)) return 2;
    bool asked = false;
    for (const GnuWord& word : words) {
        switch (word.id) {
        case 0: files.push_back(word.value); break;
        case OPT_DISASSEMBLE:
            options.disassemble = asked = true;
            if (word.has_value) {
                options.has_symbol = true;
                options.symbol = word.value;
            }
            break;
        case OPT_DISASSEMBLE_ALL:
            options.disassemble = options.disassemble_all = asked = true;
            break;
        case OPT_RELOC: options.relocations = asked = true; break;
        case OPT_ZEROES: options.zeroes = true; break;
        case OPT_LINES:
        case OPT_TAKEN: break;
        case OPT_NO_RAW: options.raw_bytes = false; break;
        case OPT_RAW: options.raw_bytes = true; break;
        case OPT_NO_OBJECTS: options.objects = false; break;
        case OPT_SECTION: options.sections.push_back(word.value); break;
        case OPT_MACHINE:
            if (word.value != "i8086" && word.value != "i386") {
                std::fprintf(stderr, "vesko-objdump: -m takes i8086 or i386, not %s\n",
                             word.value.c_str());
                return 2;
            }
            break;
        case OPT_SYNTAX:
            if (!read_syntax(word.value, options)) return 2;
            break;
        case OPT_START:
        case OPT_STOP:
            if (!read_address(word.value, word.id == OPT_START ? options.start : options.stop)) {
                std::fprintf(stderr, "vesko-objdump: bad address %s\n", word.value.c_str());
                return 2;
            }
            break;
        case OPT_SYMS: options.symbols = asked = true; break;
        case OPT_HEADERS: options.headers = asked = true; break;
        case OPT_HELP:
            std::fputs(USAGE, stdout);
            std::fputs(HELP, stdout);
            return 1;
        case OPT_VERSION: std::puts("vesko-objdump " VESKO_VERSION); return 1;
        default: break;
        }
    }
    if (!asked)
        std::fputs("vesko-objdump: at least one of -d, -D, -r, -t or -h must be given\n", stderr);
    if (asked && files.empty()) std::fputs("vesko-objdump: no file named\n", stderr);
    return asked && !files.empty() ? 0 : 2;
}

} // namespace

int main(int argc, char** argv) {
    if (asks_for_help(argc, argv)) {
        std::fputs(USAGE, stdout);
        std::fputs(HELP, stdout);
        return 0;
    }
    show_utf8_names(console_takes_utf8());
    ObjdumpOptions options;
    std::vector<std::string> files;
    int parsed = parse_options(argc, argv, options, files);
    if (parsed == 1) return 0;
    if (parsed == 2) {
        std::fputs(USAGE, stderr);
        return 2;
    }
    if (options.disassemble && !disassembler_present()) {
        std::fputs("vesko-objdump: -d needs the disassembler, which this build leaves out\n",
                   stderr);
        return 2;
    }
    int status = 0;
    ViewSink out = {stdout, ""};
    for (const std::string& name : files) {
        bool library = false;
        auto opened = [&](bool is_library) {
            library = is_library;
            if (library) out += "In archive " + terminal_text(name) + ":\n";
        };
        ModuleVisit show = [&](ModuleView& view, const ModulePlace&) {
            print_objdump_module(view, library ? view.name : name, options, out);
            flush_sink(out);
        };
        if (read_binutils_file("vesko-objdump", name.c_str(), opened, show) != 0) status = 1;
        flush_sink(out);
    }
    return status;
}
