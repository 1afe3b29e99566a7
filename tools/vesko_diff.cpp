// vesko-diff [-q] [--ignore-name] [--bytes] OLD NEW
//
// Compares two OMF modules, two O files or two OMF libraries as a linker
// sees them: both are read into the decoded form that vesko-list's views
// print from, so that record boundaries, index order, THREAD or explicit
// fix-ups, where a displacement is stored, checksums and comments make no
// difference. Library members are paired by module name.
//
// Each file is walked once for its damage and its modules' names, then its
// modules are read again one pair at a time, compared and let go, and the
// differences are written as they are found: two libraries or large files
// take the memory of their largest modules, not their own.
//
// Exit status as cmp's and diff's: 0 the same to a linker, 1 they differ,
// 2 usage, or a file that cannot be read or is damaged (said on standard
// error in vesko-list's words).
#include "tools/file_io.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

namespace {

const char USAGE[] = "usage: vesko-diff [-q] [--ignore-name] [--bytes] OLD NEW\n";
const char HELP[] =
    "Compare two OMF object modules, two O files or two OMF libraries as a linker\n"
    "sees them, and show where they differ.\n"
    "\n"
    "  -q, --brief       only say whether they differ\n"
    "      --ignore-name leave the module name out of the comparison\n"
    "      --bytes       also show what a linker cannot see: record counts and\n"
    "                    boundaries, index order, checksums, comments\n"
    "      --help        show this help and end\n"
    "      --version     show the version and end\n"
    "\n"
    "Exit status: 0 the same to a linker, 1 they differ, 2 usage or a file that\n"
    "cannot be read or is damaged.\n"
    "\n"
#ifdef _WIN32
    "Manual page: vesko-diff.html, beside vesko-diff.exe\n";
#else
    "Manual page: man vesko-diff\n";
#endif

constexpr size_t DAMAGE_LINES_SHOWN = 3; // damage lines told for one file

struct Options {
    bool brief;                     // -q
    bool bytes;                     // --bytes
    CompareOptions compare;         // --ignore-name
    std::vector<const char*> files; // OLD and NEW
};

// 0 to go on, 1 to end with status 0 (help, version), 2 for a usage error.
int parse_options(int argc, char** argv, Options& options) {
    bool only_files = false;
    for (int i = 1; i < argc; ++i) {
        const char* word = argv[i];
        if (only_files || word[0] != '-' || word[1] == '\0') options.files.push_back(word);
        else if (std::strcmp(word, "--") == 0) only_files = true;
        else if (std::strcmp(word, "-q") == 0 || std::strcmp(word, "--brief") == 0) options.brief = true;
        else if (std::strcmp(word, "--ignore-name") == 0) options.compare.ignore_name = true;
        else if (std::strcmp(word, "--bytes") == 0) options.bytes = true;
        else if (std::strcmp(word, "--help") == 0) { std::fputs(USAGE, stdout); std::fputs(HELP, stdout); return 1; }
        else if (std::strcmp(word, "--version") == 0) { std::puts("vesko-diff " VESKO_VERSION); return 1; }
        else {
            std::fprintf(stderr, "vesko-diff: unknown option %s\n", word);
            return 2;
        }
    }
    if (options.files.size() == 1) std::fputs("vesko-diff: two files to compare are needed\n", stderr);
    if (options.files.size() > 2) std::fputs("vesko-diff: more than two files named\n", stderr);
    if (options.files.size() != 2) return 2;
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
    bool library;                    // an OMF library
    std::vector<SideModule> modules; // its modules, in file order
    ModuleView first;                // the first module's view while it is the only one
};

// Reads one side's damage and modules; false (with the reason on standard
// error) when it cannot be read or is damaged.
bool read_side(Side& side) {
    errno = 0;
    if (!open_window(side.name, side.file)) {
        const char* reason = errno != 0 ? std::strerror(errno) : "not a regular file";
        std::fprintf(stderr, "vesko-diff: cannot read %s: %s\n", side.name, reason);
        return false;
    }
    side.library = is_omf_library(side.file);
    ViewSink listing;
    listing.damage_only = true;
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
    if (clean) {
        if (!complete) {
            std::fprintf(stderr,
                         "vesko-diff: %s: module \"%s\" holds more data than can be compared "
                         "(expanded iterated data, bytes or fix-up places past what is kept)\n",
                         side.name, incomplete.c_str());
            return false;
        }
        return true;
    }
    std::vector<std::string> damage;
    // An O listing's damage stands in a comment of the text form.
    for (const std::string& line : damage_lines(listing.text))
        damage.push_back(line.substr(std::min(line.find_first_not_of(" ;"), line.size())));
    if (damage.empty()) damage.push_back("vesko-list reports it as damaged");
    for (size_t k = 0; k < damage.size() && k < DAMAGE_LINES_SHOWN; ++k)
        std::fprintf(stderr, "vesko-diff: %s: damaged: %s\n", side.name, damage[k].c_str());
    if (listing.damage_seen > DAMAGE_LINES_SHOWN)
        std::fprintf(stderr, "vesko-diff: %s: %s more damage lines; vesko-list %s shows them all\n",
                     side.name, std::to_string(listing.damage_seen - DAMAGE_LINES_SHOWN).c_str(), side.name);
    return false;
}

std::string quoted(const std::string& name) {
    return quote_text(reinterpret_cast<const uint8_t*>(name.data()), name.size());
}

// Two libraries, or files of several modules: members paired by module
// name, the first of a name with the first; each differing pair has its own
// heading and summary line. Returns the line that closes the output, ""
// when nothing differs.
std::string compare_members(Side& a, Side& b, const Options& options, ViewSink& out) {
    std::map<std::string, std::vector<size_t>> waiting;
    for (size_t j = b.modules.size(); j-- > 0;) waiting[b.modules[j].name].push_back(j);
    std::vector<bool> paired(b.modules.size());
    std::vector<std::string> differ, only_old, only_new;
    CompareOptions compare = options.compare;
    compare.ignore_name = true;
    for (const SideModule& module : a.modules) {
        auto found = waiting.find(module.name);
        if (found == waiting.end() || found->second.empty()) {
            out += "module " + quoted(module.name) + " only in OLD\n";
            only_old.push_back(quoted(module.name));
            continue;
        }
        size_t j = found->second.back();
        found->second.pop_back();
        paired[j] = true;
        std::string text;
        DiffSummary summary;
        ModuleView old_view = view_module_at(a.file, module.place);
        ModuleView new_view = view_module_at(b.file, b.modules[j].place);
        if (!compare_modules(old_view, new_view, compare, text, summary)) continue;
        out += "module " + quoted(module.name) + ":\n" + text + summary_line(summary) + "\n";
        differ.push_back(quoted(module.name));
    }
    for (size_t j = 0; j < b.modules.size(); ++j)
        if (!paired[j]) {
            out += "module " + quoted(b.modules[j].name) + " only in NEW\n";
            only_new.push_back(quoted(b.modules[j].name));
        }
    std::string line;
    auto part = [&line](const std::string& head, const std::vector<std::string>& names) {
        if (names.empty()) return;
        line += (line.empty() ? "" : "; ") + head;
        for (size_t k = 0; k < names.size(); ++k) line += (k == 0 ? " " : ", ") + names[k];
    };
    part(std::to_string(differ.size()) + (differ.size() == 1 ? " module differs:" : " modules differ:"), differ);
    part(std::to_string(only_old.size()) + (only_old.size() == 1 ? " module" : " modules") + " only in OLD:", only_old);
    part(std::to_string(only_new.size()) + (only_new.size() == 1 ? " module" : " modules") + " only in NEW:", only_new);
    return line;
}

// The differences go to `out` as they are found; returns the line that
// closes the output, "" when the two are the same to a linker.
std::string compare_sides(Side& a, Side& b, const Options& options, ViewSink& out) {
    if (a.library || b.library || a.modules.size() != 1 || b.modules.size() != 1)
        return compare_members(a, b, options, out);
    DiffSummary summary;
    std::string text;
    bool differ = compare_modules(a.first, b.first, options.compare, text, summary);
    out += text;
    return differ ? summary_line(summary) : "";
}

// --bytes: the records' encoding, for OMF files, read whole.
std::string compare_encoding(const Side& a, const Side& b) {
    Bytes old_bytes, new_bytes;
    std::string bytes;
    if (read_whole_file(a.name, old_bytes) && read_whole_file(b.name, new_bytes))
        compare_records(old_bytes, new_bytes, bytes);
    return bytes;
}

} // namespace

int main(int argc, char** argv) {
    if (asks_for_help(argc, argv)) {
        std::fputs(USAGE, stdout);
        std::fputs(HELP, stdout);
        return 0;
    }
    Options options = {false, false, {false}, {}};
    int parsed = parse_options(argc, argv, options);
    if (parsed == 1) return 0;
    if (parsed == 2) {
        std::fputs(USAGE, stderr);
        return 2;
    }
    Side sides[2] = {{options.files[0], {}, false, {}, {}}, {options.files[1], {}, false, {}, {}}};
    bool readable = read_side(sides[0]);
    readable = read_side(sides[1]) && readable;
    if (!readable) return 2;
    ViewSink out = {stdout, ""};
    out.discard = options.brief;
    std::string closing = compare_sides(sides[0], sides[1], options, out);
    bool differ = !closing.empty();
    out.discard = false;
    if (options.brief) {
        if (differ) out += std::string(sides[0].name) + " and " + sides[1].name + " differ\n";
    } else {
        // The encoding's lines come before the summary line that closes the output.
        if (options.bytes) out += compare_encoding(sides[0], sides[1]);
        if (differ) out += closing + "\n";
    }
    flush_sink(out);
    bool read = close_window(sides[0].file);
    if (!close_window(sides[1].file) || !read) {
        std::fputs("vesko-diff: a file could not be read to its end\n", stderr);
        return 2;
    }
    return differ ? 1 : 0;
}
