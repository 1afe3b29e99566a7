// vesko-nm [-g] [-u] [--defined-only] [-A] [-n] [-p] FILE...
//
// GNU nm for OMF modules and libraries: the same command line, read as
// getopt reads it, and nm's default format and order (views/nm_view.cpp),
// so that tools that run the OMF fork of binutils (`omf-nm`) can run it.
// A library lists its members one by one under `\nMEMBER:\n`, as nm lists
// an archive's; more than one file, each under `\nFILE:\n`.
//
// Exit status: 0 success, 1 a file damaged, unreadable or no OMF file,
// 2 usage.
#include "tools/file_io.h"

namespace {

const char USAGE[] = "usage: vesko-nm [option(s)] FILE...\n";
const char HELP[] =
    "List the symbols of OMF object modules and libraries as GNU nm lists them.\n"
    "\n"
    "  -g, --extern-only      only the global symbols\n"
    "  -u, --undefined-only   only the undefined symbols\n"
    "      --defined-only     only the defined symbols\n"
    "  -A, -o, --print-file-name  each line behind its file (and member) name\n"
    "  -n, --numeric-sort     by value, the undefined first\n"
    "  -p, --no-sort          in the order the module holds them\n"
    "  -h, --help             show this help and end\n"
    "  -V, --version          show the version and end\n"
    "\n"
    "Letters: T code, D data, B uninitialised data, A absolute, C common,\n"
    "U undefined; lower case for a local public.\n"
    "\n"
    "Exit status: 0 success, 1 a file damaged, unreadable or no OMF file, 2 usage.\n"
    "\n"
#ifdef _WIN32
    "Manual page: vesko-nm.html, beside vesko-nm.exe\n";
#else
    "Manual page: man vesko-nm (before installing: man -l man/vesko-nm.1)\n";
#endif

enum : int {
    OPT_EXTERN = 1,
    OPT_UNDEFINED,
    OPT_DEFINED,
    OPT_FILE_NAMES,
    OPT_NUMERIC,
    OPT_NO_SORT,
    OPT_HELP,
    OPT_VERSION
};

const std::vector<GnuOption> OPTIONS = {
    {'g', "extern-only", GnuArgument::NONE, OPT_EXTERN},
    {'u', "undefined-only", GnuArgument::NONE, OPT_UNDEFINED},
    {0, "defined-only", GnuArgument::NONE, OPT_DEFINED},
    {'A', "print-file-name", GnuArgument::NONE, OPT_FILE_NAMES},
    {'o', nullptr, GnuArgument::NONE, OPT_FILE_NAMES},
    {'n', "numeric-sort", GnuArgument::NONE, OPT_NUMERIC},
    {'p', "no-sort", GnuArgument::NONE, OPT_NO_SORT},
    {'h', "help", GnuArgument::NONE, OPT_HELP},
    {'V', "version", GnuArgument::NONE, OPT_VERSION},
};

} // namespace

int main(int argc, char** argv) {
    if (asks_for_help(argc, argv)) {
        std::fputs(USAGE, stdout);
        std::fputs(HELP, stdout);
        return 0;
    }
    show_utf8_names(console_takes_utf8());
    std::vector<GnuWord> words;
    if (!read_gnu_options(argc, argv, OPTIONS, "vesko-nm", words)) {
        std::fputs(USAGE, stderr);
        return 2;
    }
    NmOptions options;
    bool file_names = false;
    std::vector<std::string> files;
    for (const GnuWord& word : words) {
        switch (word.id) {
        case 0: files.push_back(word.value); break;
        case OPT_EXTERN: options.external_only = true; break;
        case OPT_UNDEFINED: options.undefined_only = true; break;
        case OPT_DEFINED: options.defined_only = true; break;
        case OPT_FILE_NAMES: file_names = true; break;
        case OPT_NUMERIC: options.numeric = true; break;
        case OPT_NO_SORT: options.unsorted = true; break;
        case OPT_HELP:
            std::fputs(USAGE, stdout);
            std::fputs(HELP, stdout);
            return 0;
        case OPT_VERSION: std::puts("vesko-nm " VESKO_VERSION); return 0;
        default: break;
        }
    }
    if (files.empty()) {
        std::fputs("vesko-nm: no file named\n", stderr);
        std::fputs(USAGE, stderr);
        return 2;
    }
    int status = 0;
    ViewSink out = {stdout, ""};
    for (const std::string& name : files) {
        std::string shown = terminal_text(name);
        bool library = false;
        auto opened = [&](bool is_library) {
            library = is_library;
            if (!file_names && files.size() > 1) out += "\n" + shown + ":\n";
        };
        ModuleVisit show = [&](ModuleView& view, const ModulePlace&) {
            std::string member = terminal_text(view.name);
            if (library && !file_names) out += "\n" + member + ":\n";
            std::string prefix = !file_names ? ""
                                 : library   ? shown + ":" + member + ":"
                                             : shown + ":";
            if (!print_nm_module(view, options, prefix, out)) {
                // As nm tells it: on standard error, after what came before.
                flush_sink(out);
                std::fprintf(stderr, "vesko-nm: %s: no symbols\n", library ? member.c_str() : shown.c_str());
            }
            flush_sink(out);
        };
        if (read_binutils_file("vesko-nm", name.c_str(), opened, show) != 0) status = 1;
        flush_sink(out);
    }
    return status;
}
