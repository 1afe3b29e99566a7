// vesko-diff [-q] [--ignore-name] [--bytes] [--functions] [--color[=WHEN]] [--html FILE] OLD NEW
// vesko-diff --report PROJECT [--jobs N]
// vesko-diff --report-changes OLD.json NEW.json
// vesko-diff --watch [--watch-path P]... [--build CMD] [options] OLD NEW
//
// Compares two OMF modules, two O files or two OMF libraries as a linker
// sees them: both are read into the decoded form that vesko-list's views
// print from, so that record boundaries, index order, THREAD or explicit
// fix-ups, where a displacement is stored, checksums and comments make no
// difference. Library members are paired by module name.
//
// An O file beside an OMF module or library is compared as the module that
// vesko, beside vesko-diff, writes for it (tools/converted_o.cpp).
//
// Each file is walked once for its damage and its modules' names, then its
// modules are read again one pair at a time, compared and let go: two
// libraries or large files take the memory of their largest modules and of
// what differs, not their own.
//
// Exit status as cmp's and diff's: 0 the same to a linker, 1 they differ,
// 2 usage, or a file that cannot be read or is damaged (said on standard
// error in vesko-list's words), or an O file that vesko refuses (in its words).
#include "tools/converted_o.h"
#include "tools/diff_watch.h"
#include "tools/file_io.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>

namespace {

const char USAGE[] = "usage: vesko-diff [-q] [--ignore-name] [--bytes] [--functions] [--color[=WHEN]]\n"
                     "                  [--html FILE] OLD NEW\n"
                     "       vesko-diff --report PROJECT [--jobs N]\n"
                     "       vesko-diff --report-changes OLD.json NEW.json\n"
                     "       vesko-diff --watch [--watch-path P]... [--build CMD] [options] OLD NEW\n";
const char HELP[] =
    "Compare two OMF object modules, two O files or two OMF libraries as a linker\n"
    "sees them, and show where they differ. An O file beside an OMF module is\n"
    "compared as the module that the vesko beside vesko-diff writes for it.\n"
    "\n"
    "  -q, --brief       only say whether they differ\n"
    "      --ignore-name leave the module name out of the comparison\n"
    "      --bytes       also show what a linker cannot see: record counts and\n"
    "                    boundaries, index order, checksums, comments\n"
    "      --functions   list every range of OLD with its size and how much of it\n"
    "                    matches NEW, in per cent\n"
    "      --color[=WHEN] colour removed text red and added text green: auto (on a\n"
    "                    terminal, unless NO_COLOR is set), always or never\n"
    "      --html FILE   also write the comparison as a side-by-side page\n"
    "      --report PROJECT  score every unit of an objdiff.json project and write\n"
    "                    a report.json to standard output\n"
    "      --jobs N      --report compares N units at once (default: one a core)\n"
    "      --report-changes OLD.json NEW.json  list the units, sections and\n"
    "                    functions whose match went up or down between two reports\n"
    "      --watch       compare again whenever OLD, NEW or a watched path changes,\n"
    "                    until Ctrl-C\n"
    "      --watch-path P  also watch P: a file, or a folder and all below it\n"
    "      --build CMD   with --watch, run CMD through the shell after a change and\n"
    "                    before comparing; when it fails, show its output instead\n"
    "  -h, --help        show this help and end\n"
    "      --version     show the version and end\n"
    "\n"
    "Exit status: 0 the same to a linker, 1 they differ, 2 usage or a file that\n"
    "cannot be read or is damaged.\n"
    "\n"
#ifdef _WIN32
    "Manual page: vesko-diff.html, beside vesko-diff.exe\n";
#else
    "Manual page: man vesko-diff (before installing: man -l man/vesko-diff.1)\n";
#endif

constexpr size_t DAMAGE_LINES_SHOWN = 3; // damage lines told for one file
const char WATCH_REFRESH[] = "<meta http-equiv=\"refresh\" content=\"2\">\n"; // --watch's page, read again

struct Options {
    bool brief;                     // -q
    bool bytes;                     // --bytes
    CompareOptions compare;         // --ignore-name; --html makes the page's lines too
    std::vector<const char*> files; // OLD and NEW
    bool functions = false;         // --functions
    ColourWhen colour = ColourWhen::AUTO; // --color
    const char* html = nullptr;     // --html FILE
    const char* report = nullptr;   // --report PROJECT
    unsigned jobs = 0;              // --jobs N; 0: one a core
    bool report_changes = false;    // --report-changes: OLD and NEW are reports
    bool watch = false;             // --watch
    std::vector<const char*> watch_paths = {}; // --watch-path P, each
    const char* build = nullptr;    // --build CMD
};

// The value of `--name VALUE` or `--name=VALUE`; nullptr when `word` is another option.
const char* option_value(int argc, char** argv, int& i, const char* name, const char* needs = "a file name") {
    size_t length = std::strlen(name);
    if (std::strncmp(argv[i], name, length) != 0) return nullptr;
    if (argv[i][length] != '\0' && argv[i][length] != '=') return nullptr;
    const char* value = argv[i][length] == '=' ? argv[i] + length + 1 : i + 1 < argc ? argv[++i] : "";
    if (*value == '\0') {
        std::fprintf(stderr, "vesko-diff: %s needs %s\n", name, needs);
        return "";
    }
    return value;
}

// 0 to go on, 1 to end with status 0 (help, version), 2 for a usage error,
// 3 for a page that would be an input.
int parse_options(int argc, char** argv, Options& options) {
    bool only_files = false;
    for (int i = 1; i < argc; ++i) {
        const char* word = argv[i];
        if (only_files || word[0] != '-' || word[1] == '\0') options.files.push_back(word);
        else if (std::strcmp(word, "--") == 0) only_files = true;
        else if (std::strcmp(word, "-q") == 0 || std::strcmp(word, "--brief") == 0) options.brief = true;
        else if (std::strcmp(word, "--ignore-name") == 0) options.compare.ignore_name = true;
        else if (std::strcmp(word, "--bytes") == 0) options.bytes = true;
        else if (std::strcmp(word, "--functions") == 0) options.functions = true;
        else if (std::strcmp(word, "--color") == 0) options.colour = ColourWhen::ALWAYS;
        else if (std::strncmp(word, "--color=", 8) == 0) {
            if (!parse_colour_when(word + 8, options.colour)) {
                std::fprintf(stderr, "vesko-diff: --color takes auto, always or never, not %s\n", word + 8);
                return 2;
            }
        } else if (const char* html = option_value(argc, argv, i, "--html")) {
            if (*html == '\0') return 2;
            options.html = html;
            options.compare.page = true;
        } else if (const char* report = option_value(argc, argv, i, "--report")) {
            if (*report == '\0') return 2;
            options.report = report;
        } else if (std::strcmp(word, "--report-changes") == 0) options.report_changes = true;
        else if (std::strcmp(word, "--watch") == 0) options.watch = true;
        else if (const char* path = option_value(argc, argv, i, "--watch-path", "a file or folder name")) {
            if (*path == '\0') return 2;
            options.watch_paths.push_back(path);
        } else if (const char* build = option_value(argc, argv, i, "--build", "a command")) {
            if (*build == '\0') return 2;
            options.build = build;
        } else if (const char* jobs = option_value(argc, argv, i, "--jobs", "a number")) {
            char* end = nullptr;
            unsigned long count = *jobs == '\0' ? 0 : std::strtoul(jobs, &end, 10);
            if (*jobs == '\0' || *end != '\0' || count == 0 || count > 1024 || !std::isdigit(*jobs)) {
                if (*jobs != '\0') std::fprintf(stderr, "vesko-diff: --jobs takes a number from 1 to 1024, not %s\n", jobs);
                return 2;
            }
            options.jobs = static_cast<unsigned>(count);
        }
        else if (std::strcmp(word, "--help") == 0 || std::strcmp(word, "-h") == 0) {
            std::fputs(USAGE, stdout);
            std::fputs(HELP, stdout);
            return 1;
        }
        else if (std::strcmp(word, "--version") == 0) { std::puts("vesko-diff " VESKO_VERSION); return 1; }
        else {
            say_unknown_option("vesko-diff", word);
            return 2;
        }
    }
    if ((options.build != nullptr || !options.watch_paths.empty()) && !options.watch) {
        std::fputs("vesko-diff: --watch-path and --build go with --watch\n", stderr);
        return 2;
    }
    if (options.jobs != 0 && options.report == nullptr) {
        std::fputs("vesko-diff: --jobs goes with --report\n", stderr);
        return 2;
    }
    if (options.watch && (options.report != nullptr || options.report_changes)) {
        std::fputs("vesko-diff: --watch compares two files, not a project or reports\n", stderr);
        return 2;
    }
    if (options.report_changes && options.files.size() != 2) {
        std::fputs("vesko-diff: --report-changes needs two reports, OLD.json and NEW.json\n", stderr);
        return 2;
    }
    if (options.report != nullptr) {
        if (options.files.empty()) return 0;
        std::fputs("vesko-diff: --report reads its files from the project, not from the command line\n", stderr);
        return 2;
    }
    if (options.files.size() == 1) std::fputs("vesko-diff: two files to compare are needed\n", stderr);
    if (options.files.size() > 2) std::fputs("vesko-diff: more than two files named\n", stderr);
    if (options.files.size() != 2) return 2;
    std::string same = options.html == nullptr ? "" : output_is_input(options.html, options.files);
    if (!same.empty()) {
        std::fprintf(stderr, "vesko-diff: --html %s\n", same.c_str());
        return 3;
    }
    return 0;
}

// A module of a side: its name, and where to read it again.
struct SideModule {
    std::string name;  // the module name
    ModulePlace place; // where it starts in the file
};

// A file as the comparer reads it.
struct Side {
    const char* name;                // as it was named
    FileWindow file;                 // the file, read a module at a time
    Bytes converted;                 // an O file beside OMF: the module vesko writes for it
    bool library;                    // an OMF library
    std::vector<SideModule> modules; // its modules, in file order
    ModuleView first;                // the first module's view while it is the only one
};

// Opens one side; false (with the reason on standard error) when it cannot
// be read or is no object file.
bool open_side(Side& side) {
    errno = 0;
    if (!open_window(side.name, side.file)) {
        const char* reason = errno != 0 ? std::strerror(errno) : "not a regular file";
        std::fprintf(stderr, "vesko-diff: cannot read %s: %s\n", side.name, reason);
        return false;
    }
    std::string foreign = foreign_file_kind(side.file);
    if (!foreign.empty()) {
        std::fprintf(stderr, "vesko-diff: %s: %s\n", side.name, foreign.c_str());
        return false;
    }
    return true;
}

// The module vesko writes for an O file; false (with vesko's words on
// standard error) when vesko refuses it.
bool converted(const char* argv0, const std::string& name, const Bytes& o_file, Bytes& module, std::string& errors) {
    std::vector<std::string> words;
    if (convert_o_file(argv0, name.c_str(), o_file, module, words)) return true;
    errors += "vesko-diff: " + name + ": vesko makes no module of it:\n";
    for (const std::string& line : words) errors += "vesko-diff: " + name + ": " + line + "\n";
    return false;
}

bool convert_o(const char* argv0, const std::string& name, const Bytes& o_file, Bytes& module) {
    std::string errors;
    bool made = converted(argv0, name, o_file, module, errors);
    std::fputs(errors.c_str(), stderr);
    return made;
}

// The O file of a pair of an O file and OMF becomes the module vesko writes
// for it; false (with vesko's words on standard error) when vesko refuses it.
bool convert_o_side(Side sides[2], const char* argv0) {
    for (int k = 0; k < 2; ++k) {
        Side& side = sides[k];
        FileWindow& other = sides[1 - k].file;
        if (!is_o_file(side.file) || other.size() == 0 || is_o_file(other)) continue;
        Bytes o_file;
        if (!read_whole_file(side.name, o_file)) {
            std::fprintf(stderr, "vesko-diff: cannot read %s: %s\n", side.name, "a read of it failed");
            return false;
        }
        if (!convert_o(argv0, side.name, o_file, side.converted)) return false;
        close_window(side.file);
        side.file = window_over(side.converted);
    }
    return true;
}

// Tells one side's damage, in vesko-list's words with each place named once.
void tell_damage(const Side& side, const ViewSink& listing) {
    std::vector<DamageLine> damage = damage_report(listing.text);
    if (damage.empty()) damage.push_back({"", "vesko-list reports it as damaged"});
    for (size_t k = 0; k < damage.size() && k < DAMAGE_LINES_SHOWN; ++k) {
        std::string place = damage[k].place.empty() ? "" : " at " + damage[k].place;
        std::fprintf(stderr, "vesko-diff: %s: damaged%s: %s\n", side.name, place.c_str(), damage[k].text.c_str());
    }
    if (listing.damage_seen > DAMAGE_LINES_SHOWN)
        std::fprintf(stderr, "vesko-diff: %s: %s more damage lines; vesko-list %s shows them all\n",
                     side.name, std::to_string(listing.damage_seen - DAMAGE_LINES_SHOWN).c_str(), side.name);
}

// Walks one side for its damage and its modules; false (with the reason on
// standard error) when it cannot be read or is damaged.
bool list_side(Side& side) {
    side.library = is_omf_library(side.file);
    ViewSink listing;
    listing.damage_only = true;
    listing.damage_places = true;
    listing.damage_kept = DAMAGE_LINES_SHOWN;
    std::string incomplete; // the first module that holds more than its view keeps
    bool complete = true;
    ModuleVisit note = [&side, &incomplete, &complete](ModuleView& view, const ModulePlace& place) {
        if (!view.complete && complete) incomplete = view.name;
        complete = complete && view.complete;
        // A file of one module, as most are, is not read twice.
        side.modules.push_back({view.name, place});
        side.first = side.modules.size() == 1 ? std::move(view) : ModuleView{};
    };
    bool clean = list_file(side.file, listing, &note);
    if (side.file.failed) {
        std::fprintf(stderr, "vesko-diff: cannot read %s: %s\n", side.name, "a read of it failed");
        return false;
    }
    if (!clean) {
        tell_damage(side, listing);
        return false;
    }
    if (!complete) {
        std::fprintf(stderr,
                     "vesko-diff: %s: module \"%s\" holds more data than can be compared "
                     "(expanded iterated data, bytes or fix-up places past what is kept)\n",
                     side.name, incomplete.c_str());
        return false;
    }
    return true;
}

std::string quoted(const std::string& name) {
    return quote_text(reinterpret_cast<const uint8_t*>(name.data()), name.size());
}

// One entry of the comparison: a pair of modules, or a module on one side only.
struct PairResult {
    std::string title;   // `module "A"`; "" for the only pair of two files of one module each
    bool paired;         // false: `line` says which side alone holds the module
    std::string line;    // `module "C" only in NEW`
    ModuleDiff diff;     // the pair's lines and ranges
    DiffSummary summary; // the pair's summary
    bool differ;         // a linker could tell the two apart
};

struct Comparison {
    std::vector<PairResult> entries; // in OLD's order, then NEW's modules of its own
    std::string last_line;           // for several modules: which differ; "" when none
    bool differ;                     // a linker could tell the files apart
};

// Two libraries, or files of several modules: members paired by module
// name, the first of a name with the first; each differing pair has its own
// heading and summary line. Each pair is read again alone, compared, handed
// to `compared` and let go.
using PairDone = std::function<void(PairResult& entry)>;
void compare_members(Side& a, Side& b, const Options& options, Comparison& out, const PairDone& compared) {
    std::map<std::string, std::vector<size_t>> waiting;
    for (size_t j = b.modules.size(); j-- > 0;) waiting[b.modules[j].name].push_back(j);
    std::vector<bool> paired(b.modules.size());
    std::vector<std::string> differ, only_old, only_new;
    CompareOptions compare = options.compare;
    compare.ignore_name = true;
    for (const SideModule& module : a.modules) {
        auto found = waiting.find(module.name);
        if (found == waiting.end() || found->second.empty()) {
            out.entries.push_back({"", false, "module " + quoted(module.name) + " only in OLD", {}, {}, true});
            only_old.push_back(quoted(module.name));
            continue;
        }
        size_t j = found->second.back();
        found->second.pop_back();
        paired[j] = true;
        out.entries.push_back({"module " + quoted(module.name), true, "", {}, {}, false});
        PairResult& entry = out.entries.back();
        ModuleView old_view = view_module_at(a.file, module.place);
        ModuleView new_view = view_module_at(b.file, b.modules[j].place);
        entry.differ = compare_modules(old_view, new_view, compare, entry.diff, entry.summary);
        if (entry.differ) differ.push_back(quoted(module.name));
        compared(entry);
    }
    for (size_t j = 0; j < b.modules.size(); ++j)
        if (!paired[j]) {
            out.entries.push_back({"", false, "module " + quoted(b.modules[j].name) + " only in NEW", {}, {}, true});
            only_new.push_back(quoted(b.modules[j].name));
        }
    std::string& line = out.last_line;
    auto part = [&line](const std::string& head, const std::vector<std::string>& names) {
        if (names.empty()) return;
        line += (line.empty() ? "" : "; ") + head;
        for (size_t k = 0; k < names.size(); ++k) line += (k == 0 ? " " : ", ") + names[k];
    };
    part(std::to_string(differ.size()) + (differ.size() == 1 ? " module differs:" : " modules differ:"), differ);
    part(std::to_string(only_old.size()) + (only_old.size() == 1 ? " module" : " modules") + " only in OLD:", only_old);
    part(std::to_string(only_new.size()) + (only_new.size() == 1 ? " module" : " modules") + " only in NEW:", only_new);
    out.differ = !line.empty();
}

void compare_sides(Side& a, Side& b, const Options& options, Comparison& out, const PairDone& compared) {
    if (a.library || b.library || a.modules.size() != 1 || b.modules.size() != 1) {
        compare_members(a, b, options, out, compared);
        return;
    }
    out.entries.push_back({"", true, "", {}, {}, false});
    PairResult& entry = out.entries.back();
    entry.differ = compare_modules(a.first, b.first, options.compare, entry.diff, entry.summary);
    out.differ = entry.differ;
    compared(entry);
}

// The comparison as text: each pair that differs with its lines and its
// summary line, or with --functions each pair's ranges.
std::string comparison_text(const Comparison& comparison, const Options& options, bool colour) {
    std::string out;
    for (const PairResult& entry : comparison.entries) {
        std::string heading = entry.title.empty() ? "" : entry.title + ":\n";
        if (!entry.paired) out += entry.line + "\n";
        else if (options.functions) out += heading + range_lines(entry.diff);
        else if (entry.differ)
            out += heading + diff_text(entry.diff, colour) + terminal_text(summary_line(entry.summary)) + "\n";
    }
    if (!comparison.last_line.empty()) out += comparison.last_line + "\n";
    return out;
}

// --html: the page, written beside the comparison as each pair is compared,
// into a temporary file that takes the page's place once it is whole.
struct PageOut {
    WholeFile file = {};    // the page's file; its stream nullptr without --html
    PageWriter writer = {}; // what it has written
};

// Opens the page's file and writes its head; false (said on standard error) when it cannot.
bool open_page(const Options& options, PageOut& page) {
    if (options.html == nullptr) return true;
    std::string failure;
    if (!begin_file_whole(options.html, page.file, failure)) {
        std::fprintf(stderr, "vesko-diff: %s\n", failure.c_str());
        return false;
    }
    // While watching, the page shows each new comparison by itself.
    begin_page(page.writer, page.file.stream, {options.files[0], options.files[1], options.watch ? WATCH_REFRESH : ""});
    return true;
}

// A pair's part of the page; then only what the text shows is kept of it.
void put_page_pair(PageOut& page, PairResult& entry) {
    if (page.file.stream == nullptr) return;
    put_page_module(page.writer, {entry.title, &entry.diff, summary_line(entry.summary)});
    std::vector<DiffLine>& lines = entry.diff.lines;
    lines.erase(std::remove_if(lines.begin(), lines.end(), [](const DiffLine& line) { return (line.shown & DIFF_TEXT) == 0; }),
                lines.end());
    lines.shrink_to_fit();
}

// A page left unfinished is not put in place.
void drop_page(const Options& options, PageOut& page) {
    std::string failure;
    if (page.file.stream != nullptr) end_file_whole(options.html, page.file, false, failure);
}

// Ends the page with its top and puts it in place; false (said on standard
// error) when it could not be written.
bool close_page(const Comparison& comparison, const Options& options, PageOut& page) {
    if (page.file.stream == nullptr) return true;
    std::string summary = comparison.last_line;
    if (summary.empty() && comparison.entries.size() == 1) summary = summary_line(comparison.entries[0].summary);
    end_page(page.writer, summary);
    std::string failure;
    if (end_file_whole(options.html, page.file, true, failure)) return true;
    std::fprintf(stderr, "vesko-diff: %s\n", failure.c_str());
    return false;
}

// --bytes: the records' encoding of the two files, read whole (an O file
// beside OMF as the module vesko writes for it).
std::string compare_encoding(const Side& a, const Side& b) {
    Bytes old_bytes = a.converted, new_bytes = b.converted;
    std::string bytes;
    if ((!old_bytes.empty() || read_whole_file(a.name, old_bytes)) &&
        (!new_bytes.empty() || read_whole_file(b.name, new_bytes)))
        compare_records(old_bytes, new_bytes, bytes);
    return bytes;
}

// The share of OLD's listed ranges that matches: each range's percentage
// weighted by its bytes, over the module pairs.
double overall_match(const Comparison& comparison) {
    double weighted = 0, bytes = 0;
    for (const PairResult& entry : comparison.entries)
        for (const RangeScore& range : entry.diff.ranges)
            if (entry.paired && range_listed(range)) {
                weighted += score_percent(range) * static_cast<double>(range.size);
                bytes += static_cast<double>(range.size);
            }
    return bytes == 0 ? 100 : weighted / bytes;
}

// One comparison of OLD and NEW: the exit status, what goes to standard
// output in `out` and how much matches in `match`; the page too with --html.
int compare_files(const Options& options, const char* argv0, std::string& out, double& match) {
    Side sides[2] = {{options.files[0], {}, {}, false, {}, {}}, {options.files[1], {}, {}, false, {}, {}}};
    bool readable = open_side(sides[0]);
    readable = open_side(sides[1]) && readable;
    if (!readable || !convert_o_side(sides, argv0)) return 2;
    readable = list_side(sides[0]);
    readable = list_side(sides[1]) && readable;
    if (!readable) return 2;
    PageOut page;
    if (!open_page(options, page)) return 2;
    Comparison comparison;
    compare_sides(sides[0], sides[1], options, comparison, [&page](PairResult& entry) { put_page_pair(page, entry); });
    bool differ = comparison.differ;
    bool read = close_window(sides[0].file);
    if (!close_window(sides[1].file) || !read) {
        std::fputs("vesko-diff: a file could not be read to its end\n", stderr);
        drop_page(options, page);
        return 2;
    }
    if (!close_page(comparison, options, page)) return 2;
    match = overall_match(comparison);
    out = comparison_text(comparison, options, !options.brief && use_colour(options.colour, stdout));
    if (options.brief) {
        out.clear();
        if (differ) out = std::string(sides[0].name) + " and " + sides[1].name + " differ\n";
    } else if (options.bytes && !options.functions) {
        std::string bytes = compare_encoding(sides[0], sides[1]);
        // The encoding's lines come before the summary line that closes the output.
        size_t last = out.empty() ? 0 : out.rfind('\n', out.size() - 2);
        last = out.empty() ? 0 : last == std::string::npos ? 0 : last + 1;
        out.insert(last, bytes);
    }
    return differ ? 1 : 0;
}

} // namespace

int main(int argc, char** argv) {
    if (asks_for_help(argc, argv)) {
        std::fputs(USAGE, stdout);
        std::fputs(HELP, stdout);
        return 0;
    }
    show_utf8_names(console_takes_utf8());
    Options options = {false, false, {false}, {}};
    int parsed = parse_options(argc, argv, options);
    if (parsed == 1) return 0;
    if (parsed == 2) {
        std::fputs(USAGE, stderr);
        return 2;
    }
    if (parsed == 3) return 2; // refused, said on standard error
    if (options.report != nullptr) {
        const char* argv0 = argv[0];
        return write_report(options.report, options.jobs, stdout,
                            [argv0](const std::string& name, const Bytes& o_file, Bytes& module, std::string& errors) {
                                return converted(argv0, name, o_file, module, errors);
                            });
    }
    if (options.report_changes) return write_report_changes(options.files[0], options.files[1], stdout);
    if (!options.watch) {
        std::string out;
        double match = 0;
        int status = compare_files(options, argv[0], out, match);
        std::fwrite(out.data(), 1, out.size(), stdout);
        return status;
    }
    WatchOptions watch = {{options.files[0], options.files[1]}, options.build, options.html};
    watch.paths.insert(watch.paths.end(), options.watch_paths.begin(), options.watch_paths.end());
    const char* argv0 = argv[0];
    return watch_loop(watch, [&options, argv0]() {
        WatchRound round = {2, "", -1};
        round.status = compare_files(options, argv0, round.text, round.match);
        if (round.status == 2) round.match = -1;
        return round;
    });
}
