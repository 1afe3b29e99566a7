// vesko-list [-t] [-d] [-r] [-j SEG]... [--code SEG]... [--color[=WHEN]] FILE...
//
// Lists O files, OMF modules and OMF libraries, telling them apart by the
// first record: an OMF library opens with its header record (0xF0) of one
// page, an OMF module with THEADR (0x80), which no O file can begin with.
//
// An O file is listed in the text form that vesko-oasm reads: one item a
// line, the file offset of each item as a comment, each O module headed by a
// comment; bytes that form no item are shown as `raw` lines. An OMF module is
// listed record by record: file offset, type, length and checksum, then the
// fields with their indices resolved to names. A library is listed as its
// header, its member modules and its dictionary.
//
// -t shows the symbols of each module instead, -d its segments as
// instructions and data rows with every fix-up at its place and a label at
// each public, -r its fix-ups one a line; -j limits -d and -r to the
// segments it names. Every view still shows the damage lines of the listing,
// and is written as it is made.
//
// A file is read as it is listed, module by module and record by record,
// and each module's view is printed and let go before the next is read: a
// library or a large file takes the memory of its largest module, not its
// own. The views of a file of several modules read it twice: once for the
// listing's damage lines, which come first, then for the views.
//
// Damage is reported in the listing where it is found ("error: ...").
// A file whose first bytes show it is none of the three (a program, another
// object format, text) is named for what it is on standard error, and not
// listed.
//
// Exit status: 0 all files sound, 1 something damaged, 2 usage, a file
// that cannot be read or one that is no object file, or a -j name that no
// segment of a file answers to.
#include "tools/file_io.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

// The command line is the same in every build; the help explains -d and
// --code only in a build that has the disassembler.
const char USAGE[] = "usage: vesko-list [-t] [-d] [-r] [-j SEG] [--code SEG] [--color[=WHEN]] FILE...\n";
const char HELP_HEAD[] =
    "List O files, OMF object modules and OMF libraries.\n"
    "\n"
    "  -t, --symbols     one line a symbol: kind letter, name, place\n";
const char HELP_DISASSEMBLE[] =
    "  -d, --disassemble code segments as instructions, data as hex and ASCII rows,\n"
    "                    every fix-up at its place, a label at each public\n"
    "      --color[=WHEN] colour -d's mnemonics, fix-up lines and labels: auto (on a\n"
    "                    terminal, unless NO_COLOR is set), always or never\n";
const char HELP_VIEWS[] =
    "  -r, --relocations one line a fix-up: segment+offset, kind, target, frame\n"
    "  -j, --segment SEG show only segment SEG under -d and -r (more than once allowed)\n";
const char HELP_CODE[] =
    "      --code SEG    take segment SEG as code for -d (more than once allowed)\n";
const char HELP_TAIL[] =
    "  -h, --help        show this help and end\n"
    "      --version     show the version and end\n"
    "\n"
    "Exit status: 0 sound, 1 something damaged, 2 usage, a file that cannot be read,\n"
    "one that is no object file, or a segment -j names that a file does not hold.\n"
    "\n"
#ifdef _WIN32
    "Manual page: vesko-list.html, beside vesko-list.exe\n";
#else
    "Manual page: man vesko-list (before installing: man -l man/vesko-list.1)\n";
#endif

void print_help() {
    std::fputs(USAGE, stdout);
    std::fputs(HELP_HEAD, stdout);
    if (disassembler_present()) std::fputs(HELP_DISASSEMBLE, stdout);
    std::fputs(HELP_VIEWS, stdout);
    if (disassembler_present()) std::fputs(HELP_CODE, stdout);
    std::fputs(HELP_TAIL, stdout);
}

struct Options {
    bool symbols;                    // -t
    bool disassemble;                // -d
    bool relocations;                // -r
    ViewChoice choice;               // -j SEG, --code SEG
    std::vector<const char*> files;  // the files to list
    ColourWhen colour = ColourWhen::AUTO; // --color
};

// The options that take a segment name as the next word.
bool takes_name(const char* word) {
    return std::strcmp(word, "-j") == 0 || std::strcmp(word, "--segment") == 0 || std::strcmp(word, "--code") == 0;
}

// 0 to go on, 1 to end with status 0 (help, version), 2 for a usage error.
int parse_options(int argc, char** argv, Options& options) {
    bool only_files = false;
    for (int i = 1; i < argc; ++i) {
        const char* word = argv[i];
        if (only_files || word[0] != '-' || word[1] == '\0') options.files.push_back(word);
        else if (std::strcmp(word, "--") == 0) only_files = true;
        else if (std::strcmp(word, "-t") == 0 || std::strcmp(word, "--symbols") == 0) options.symbols = true;
        else if (std::strcmp(word, "-d") == 0 || std::strcmp(word, "--disassemble") == 0) options.disassemble = true;
        else if (std::strcmp(word, "-r") == 0 || std::strcmp(word, "--relocations") == 0) options.relocations = true;
        else if ((std::strcmp(word, "-j") == 0 || std::strcmp(word, "--segment") == 0) && i + 1 < argc)
            options.choice.segments.push_back(argv[++i]);
        else if (std::strcmp(word, "--code") == 0 && i + 1 < argc) options.choice.code.push_back(argv[++i]);
        else if (takes_name(word)) {
            std::fprintf(stderr, "vesko-list: %s needs a segment name, as in %s PROG\n", word, word);
            return 2;
        }
        else if (std::strcmp(word, "--color") == 0) options.colour = ColourWhen::ALWAYS;
        else if (std::strncmp(word, "--color=", 8) == 0) {
            if (!parse_colour_when(word + 8, options.colour)) {
                std::fprintf(stderr, "vesko-list: --color takes auto, always or never, not %s\n", word + 8);
                return 2;
            }
        }
        else if (std::strcmp(word, "--help") == 0 || std::strcmp(word, "-h") == 0) { print_help(); return 1; }
        else if (std::strcmp(word, "--version") == 0) { std::puts("vesko-list " VESKO_VERSION); return 1; }
        else {
            say_unknown_option("vesko-list", word);
            return 2;
        }
    }
    return options.files.empty() ? 2 : 0;
}

// The segments of a file's modules, by name once each, for the -j names
// that match none.
void note_segments(const ModuleView& view, std::vector<ViewSegment>& seen) {
    for (const ViewSegment& segment : view.segments)
        if (std::none_of(seen.begin(), seen.end(), [&segment](const ViewSegment& s) { return s.name == segment.name; }))
            seen.push_back({segment.name, "", false, 0, 0, {}});
}

// Each -j name that no segment of the file answers to, said; false when one
// is there.
bool segments_found(const Options& options, const char* name, const std::vector<ViewSegment>& seen) {
    bool found_all = true;
    for (const std::string& wanted : options.choice.segments) {
        ViewChoice one = {{}, {wanted}};
        if (std::any_of(seen.begin(), seen.end(), [&one](const ViewSegment& s) { return segment_chosen(s, one); }))
            continue;
        std::string names = seen.empty() ? "it has none" : "its segments are ";
        for (size_t k = 0; k < seen.size(); ++k) names.append(k == 0 ? "" : ", ").append(terminal_text(seen[k].name));
        std::fprintf(stderr, "vesko-list: %s: no segment %s; %s\n", name, terminal_text(wanted).c_str(), names.c_str());
        found_all = false;
    }
    return found_all;
}

bool list_one(const Options& options, FileWindow& file, ViewSink& out, std::vector<ViewSegment>& seen) {
    if (!options.symbols && !options.disassemble && !options.relocations) return list_file(file, out);
    flush_sink(out);
    ViewSink damage = {out.stream, ""};
    damage.damage_only = true;
    // A file of one module, as most are, is not read twice: its view is kept.
    ModuleView only;
    size_t modules = 0;
    ModuleVisit keep_only = [&only, &modules](ModuleView& view, const ModulePlace&) {
        only = ++modules == 1 ? std::move(view) : ModuleView{};
    };
    bool clean = list_file(file, damage, &keep_only);
    flush_sink(damage);
    ModuleVisit show = [&options, &out, &seen](ModuleView& view, const ModulePlace&) {
        note_segments(view, seen);
        if (options.symbols) print_symbols(view, out);
        if (options.disassemble) print_disassembly(view, options.choice, out);
        if (options.relocations) print_relocations(view, options.choice, out);
    };
    if (modules == 1) show(only, {});
    else view_file(file, show);
    return clean;
}

} // namespace

int main(int argc, char** argv) {
#ifdef __GLIBC__
    // A module's large buffers (its fix-ups, its runs) come from the system
    // and go back to it whole, so that a library's members, read one after
    // another, take the memory of the largest, not of what the allocator
    // keeps of them all.
    mallopt(M_MMAP_THRESHOLD, 64 << 10);
#endif
    if (asks_for_help(argc, argv)) {
        print_help();
        return 0;
    }
    show_utf8_names(console_takes_utf8());
    Options options = {false, false, false, {}, {}};
    int parsed = parse_options(argc, argv, options);
    if (parsed == 1) return 0;
    if (parsed == 2) {
        std::fputs(USAGE, stderr);
        return 2;
    }
    if (options.disassemble && !disassembler_present()) {
        std::fputs("vesko-list: -d needs the disassembler, which this build leaves out\n", stderr);
        return 2;
    }
    int status = 0;
    ViewSink out = {stdout, ""};
    out.colour = options.disassemble && use_colour(options.colour, stdout);
    for (const char* name : options.files) {
        FileWindow file;
        errno = 0;
        if (!open_window(name, file)) {
            const char* reason = errno != 0 ? std::strerror(errno) : "not a regular file";
            std::fprintf(stderr, "vesko-list: cannot read %s: %s\n", name, reason);
            status = 2;
            continue;
        }
        std::string foreign = foreign_file_kind(file);
        if (!foreign.empty()) {
            close_window(file);
            std::fprintf(stderr, "vesko-list: %s: %s\n", name, foreign.c_str());
            status = 2;
            continue;
        }
        if (options.files.size() > 1) out += std::string("; file ") + name + "\n";
        std::vector<ViewSegment> seen;
        bool clean = list_one(options, file, out, seen);
        if (!clean && status == 0) status = 1;
        flush_sink(out);
        if ((options.disassemble || options.relocations) && !segments_found(options, name, seen)) status = 2;
        if (!close_window(file)) {
            std::fprintf(stderr, "vesko-list: cannot read %s: a read of it failed\n", name);
            status = 2;
        }
    }
    return status;
}
