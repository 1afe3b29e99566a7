// vesko-lib create LIB FILE...     a new library from the files
// vesko-lib add LIB FILE...        adds members; one of a name already there is refused
// vesko-lib replace LIB FILE...    adds members, or replaces those of the same name
// vesko-lib delete LIB MEMBER...   deletes members
// vesko-lib extract LIB MEMBER -o FILE   writes one member's bytes
// vesko-lib list LIB               each member's name, and the publics it defines
// vesko-lib --help | --version
//
// @FILE anywhere reads more words from FILE. A command that fails leaves
// the library as it was: the new one is written beside it and renamed into
// place only when whole. Exit status 0, or 2 for any failure.
#include "tools/file_io.h"
#include "tools/lib/library.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>


namespace {

constexpr int STATUS_FAILED = 2;
constexpr int AT_FILE_DEPTH = 16; // @FILE inside @FILE, this deep at most

const char USAGE[] =
    "usage: vesko-lib create LIB FILE...\n"
    "       vesko-lib add LIB FILE...\n"
    "       vesko-lib replace LIB FILE...\n"
    "       vesko-lib delete LIB MEMBER...\n"
    "       vesko-lib extract LIB MEMBER -o FILE\n"
    "       vesko-lib list LIB\n";

const char HELP[] =
    "\n"
    "Makes and changes OMF libraries that linkers search. An OMF module (.OBJ)\n"
    "becomes one member, byte for byte, named by its module name; an O file one\n"
    "member per O module, as vesko converts it, named after the file's base name\n"
    "and, when it holds more than one O module, \"_\" and the O module's number.\n"
    "@FILE anywhere reads more words from FILE, one or more a line.\n"
    "\n"
    "  -h, --help        show this help and end\n"
    "      --version     show the version and end\n"
    "\n"
    "A command that fails leaves the library exactly as it was.\n"
    "Exit status: 0 done, 2 anything refused or failed; standard error says why.\n"
    "\n"
#ifdef _WIN32
    "Manual page: vesko-lib.html, beside vesko-lib.exe\n";
#else
    "Manual page: man vesko-lib (before installing: man -l man/vesko-lib.1)\n";
#endif

int usage_error(const std::string& why) {
    lib_say(why);
    std::fputs(USAGE, stderr);
    return STATUS_FAILED;
}

// Words of a line, split at blanks; a word in double quotes may hold blanks,
// and ends at the line's end where its closing quote is missing.
void split_words(const std::string& text, std::vector<std::string>& words) {
    size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && std::strchr(" \t\r\n", text[at]) != nullptr) ++at;
        if (at >= text.size()) break;
        std::string word;
        if (text[at] == '"') {
            size_t end = text.find_first_of("\"\r\n", at + 1);
            if (end == std::string::npos) end = text.size();
            word = text.substr(at + 1, end - at - 1);
            at = end < text.size() && text[end] == '"' ? end + 1 : end;
        } else {
            while (at < text.size() && std::strchr(" \t\r\n", text[at]) == nullptr) word += text[at++];
        }
        words.push_back(word);
    }
}

bool expand_words(const std::vector<std::string>& in, std::vector<std::string>& out, int depth) {
    for (const std::string& word : in) {
        if (word.size() < 2 || word[0] != '@') {
            out.push_back(word);
            continue;
        }
        if (depth >= AT_FILE_DEPTH) {
            lib_say(word + ": @FILE nested more than " + std::to_string(AT_FILE_DEPTH) + " deep");
            return false;
        }
        Bytes bytes;
        if (!read_whole_file(word.c_str() + 1, bytes)) {
            lib_say(word.substr(1) + ": cannot read: " + std::strerror(errno));
            return false;
        }
        std::vector<std::string> more;
        split_words(std::string(bytes.begin(), bytes.end()), more);
        if (!expand_words(more, out, depth + 1)) return false;
    }
    return true;
}

// What a command that needs the library finds there; `missing_is_empty`
// lets a library that does not exist yet stand for one without members.
bool read_library(const std::string& name, std::vector<LibMember>& members, bool missing_is_empty = false) {
    Bytes file;
    if (!read_whole_file(name.c_str(), file)) {
        if (missing_is_empty && errno == ENOENT) return true;
        lib_say(name + ": cannot read: " + std::strerror(errno));
        return false;
    }
    if (!is_omf_library(file)) {
        lib_say(name + ": is not an OMF library: it opens with no library header record (0xF0)");
        return false;
    }
    return members_from_library(name.c_str(), file, members);
}

// The library is never one of its own inputs: it would be read while it is
// being replaced.
bool gather_inputs(const std::string& library, const std::vector<std::string>& files,
                   std::vector<LibMember>& members) {
    std::string failure;
    if (!may_write_file(library.c_str(), failure)) {
        lib_say(failure);
        return false;
    }
    std::string scratch = beside(library.c_str(), "o");
    for (const std::string& file : files) {
        if (!output_is_input(library.c_str(), {file.c_str()}).empty()) {
            lib_say(file + ": is the library itself; a library is never one of its own inputs");
            return false;
        }
        if (!members_from_file(file.c_str(), scratch, members)) return false;
    }
    return true;
}

size_t find_member(const std::vector<LibMember>& members, const std::string& name) {
    for (size_t i = 0; i < members.size(); ++i)
        if (members[i].name == name) return i;
    return SIZE_MAX;
}

// Two inputs that give members of one name: a library holds no other name
// to tell them apart by.
bool names_unique(const std::vector<LibMember>& members) {
    for (size_t i = 0; i < members.size(); ++i) {
        size_t first = find_member(members, members[i].name);
        if (first != i) {
            lib_say("two members would be named " + terminal_text(members[i].name) + "; a library holds each name once");
            return false;
        }
    }
    return true;
}

bool write_library(const std::string& library, const std::vector<LibMember>& members) {
    if (!names_unique(members)) return false;
    Bytes bytes;
    return library_bytes(members, bytes) && replace_file(library.c_str(), bytes);
}

// create replaces a library, never another kind of file that a slip of
// the words would put in the library's place.
int create_library(const std::string& library, const std::vector<std::string>& files) {
    Bytes old;
    if (read_whole_file(library.c_str(), old) && !is_omf_library(old)) {
        lib_say(library + ": is not an OMF library; create replaces only a library");
        return STATUS_FAILED;
    }
    std::vector<LibMember> members;
    if (!gather_inputs(library, files, members)) return STATUS_FAILED;
    return write_library(library, members) ? 0 : STATUS_FAILED;
}

// add: a name already there is refused; replace: it is replaced in place.
int add_members(const std::string& library, const std::vector<std::string>& files, bool replace) {
    std::vector<LibMember> members;
    if (!read_library(library, members, replace)) return STATUS_FAILED;
    std::vector<LibMember> added;
    if (!gather_inputs(library, files, added)) return STATUS_FAILED;
    for (LibMember& member : added) {
        size_t there = find_member(members, member.name);
        if (there == SIZE_MAX) {
            members.push_back(std::move(member));
        } else if (replace) {
            members[there] = std::move(member);
        } else {
            lib_say("member " + terminal_text(member.name) + " is already in " + library + "; replace replaces it");
            return STATUS_FAILED;
        }
    }
    return write_library(library, members) ? 0 : STATUS_FAILED;
}

int delete_members(const std::string& library, const std::vector<std::string>& names) {
    std::vector<LibMember> members;
    if (!read_library(library, members)) return STATUS_FAILED;
    for (const std::string& name : names) {
        size_t there = find_member(members, name);
        if (there == SIZE_MAX) {
            lib_say("no member " + name + " in " + library);
            return STATUS_FAILED;
        }
        members.erase(members.begin() + static_cast<long>(there));
    }
    return write_library(library, members) ? 0 : STATUS_FAILED;
}

int extract_member(const std::string& library, const std::string& name, const std::string& output) {
    std::vector<LibMember> members;
    if (!read_library(library, members)) return STATUS_FAILED;
    size_t there = find_member(members, name);
    if (there == SIZE_MAX) {
        lib_say("no member " + name + " in " + library);
        return STATUS_FAILED;
    }
    std::string same = output_is_input(output.c_str(), {library.c_str()});
    if (!same.empty()) {
        lib_say(same);
        return STATUS_FAILED;
    }
    return replace_file(output.c_str(), members[there].bytes) ? 0 : STATUS_FAILED;
}

int list_library(const std::string& library) {
    std::vector<LibMember> members;
    if (!read_library(library, members)) return STATUS_FAILED;
    std::string out;
    for (const LibMember& member : members) {
        out += terminal_text(member.name) + "\n";
        for (const std::string& name : member.publics) out += "    " + terminal_text(name) + "\n";
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    return std::fflush(stdout) == 0 ? 0 : STATUS_FAILED;
}

int run_command(const std::vector<std::string>& words) {
    if (words.empty()) return usage_error("no command is given");
    const std::string& command = words[0];
    if (command.size() > 1 && command[0] == '-') {
        say_unknown_option("vesko-lib", command.c_str());
        std::fputs(USAGE, stderr);
        return STATUS_FAILED;
    }
    if (words.size() < 2) return usage_error(command + ": the library is not named");
    const std::string& library = words[1];
    std::vector<std::string> rest(words.begin() + 2, words.end());
    if (command == "list") {
        if (!rest.empty()) return usage_error("list takes the library's name alone");
        return list_library(library);
    }
    if (command == "extract") {
        if (rest.size() != 3 || rest[1] != "-o") return usage_error("extract takes LIB MEMBER -o FILE");
        return extract_member(library, rest[0], rest[2]);
    }
    if (command == "delete") {
        if (rest.empty()) return usage_error("delete: no member is named");
        return delete_members(library, rest);
    }
    bool create = command == "create", add = command == "add", replace = command == "replace";
    if (!create && !add && !replace) return usage_error("\"" + command + "\" is not a command");
    if (rest.empty()) return usage_error(command + ": no file is named");
    if (create) return create_library(library, rest);
    return add_members(library, rest, replace);
}

} // namespace

void lib_say(const std::string& line) {
    std::string text = "vesko-lib: " + line + "\n";
    std::fwrite(text.data(), 1, text.size(), stderr);
}

int main(int argc, char** argv) {
    if (asks_for_help(argc, argv)) {
        std::fputs(USAGE, stdout);
        std::fputs(HELP, stdout);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::puts("vesko-lib " VESKO_VERSION);
        return 0;
    }
    // Names from the files leave as vesko-list shows them: a byte that is no
    // text as \xHH, valid UTF-8 as text on a UTF-8 console.
    show_utf8_names(console_takes_utf8());
    std::vector<std::string> words;
    if (!expand_words(std::vector<std::string>(argv + 1, argv + argc), words, 0)) return STATUS_FAILED;
    return run_command(words);
}
