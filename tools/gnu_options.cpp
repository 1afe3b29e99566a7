// A command line read as GNU getopt_long reads it, for the programs that
// stand in for GNU binutils: options and file names in any order, short
// options clustered, long ones by any unambiguous prefix, and getopt's own
// words for what it does not take.
#include "tools/tools.h"

#include <cstring>

namespace {

void say(const char* program, const std::string& text) {
    std::fprintf(stderr, "%s: %s\n", program, text.c_str());
}

// The long option `word` names (after `--`, before any `=`): the exact name,
// else the only one it begins; nullptr, said on standard error, otherwise.
const GnuOption* long_option(const std::vector<GnuOption>& options, const std::string& word,
                             const char* program) {
    std::vector<const GnuOption*> begun;
    for (const GnuOption& option : options) {
        if (option.name == nullptr) continue;
        if (word == option.name) return &option;
        if (std::strncmp(option.name, word.c_str(), word.size()) == 0) begun.push_back(&option);
    }
    if (begun.size() == 1) return begun[0];
    if (begun.empty()) {
        say(program, "unrecognized option '--" + word + "'");
        return nullptr;
    }
    std::string text = "option '--" + word + "' is ambiguous; possibilities:";
    for (const GnuOption* option : begun)
        text += std::string(" '--") + option->name + "'";
    say(program, text);
    return nullptr;
}

bool read_long(int argc, char** argv, int& i, const std::vector<GnuOption>& options,
               const char* program, std::vector<GnuWord>& out) {
    std::string word = argv[i] + 2;
    size_t equals = word.find('=');
    std::string name = word.substr(0, equals);
    const GnuOption* option = long_option(options, name, program);
    if (option == nullptr) return false;
    GnuWord taken = {option->id, "", false};
    if (equals != std::string::npos) {
        if (option->argument == GnuArgument::NONE) {
            say(program, std::string("option '--") + option->name + "' doesn't allow an argument");
            return false;
        }
        taken.value = word.substr(equals + 1);
        taken.has_value = true;
    } else if (option->argument == GnuArgument::REQUIRED) {
        if (i + 1 >= argc) {
            say(program, std::string("option '--") + option->name + "' requires an argument");
            return false;
        }
        taken.value = argv[++i];
        taken.has_value = true;
    }
    out.push_back(taken);
    return true;
}

bool read_short(int argc, char** argv, int& i, const std::vector<GnuOption>& options,
                const char* program, std::vector<GnuWord>& out) {
    const char* word = argv[i];
    for (size_t k = 1; word[k] != '\0'; ++k) {
        const GnuOption* option = nullptr;
        for (const GnuOption& known : options)
            if (known.letter != 0 && known.letter == word[k]) option = &known;
        if (option == nullptr) {
            say(program, std::string("invalid option -- '") + word[k] + "'");
            return false;
        }
        if (option->argument != GnuArgument::REQUIRED) {
            out.push_back({option->id, "", false});
            continue;
        }
        // The rest of the word is the value, else the next word.
        if (word[k + 1] != '\0') {
            out.push_back({option->id, word + k + 1, true});
        } else if (i + 1 < argc) {
            out.push_back({option->id, argv[++i], true});
        } else {
            say(program, std::string("option requires an argument -- '") + word[k] + "'");
            return false;
        }
        return true;
    }
    return true;
}

} // namespace

bool read_gnu_options(int argc, char** argv, const std::vector<GnuOption>& options,
                      const char* program, std::vector<GnuWord>& out) {
    bool names_only = false;
    for (int i = 1; i < argc; ++i) {
        const char* word = argv[i];
        if (names_only || word[0] != '-' || word[1] == '\0') {
            out.push_back({0, word, true});
        } else if (std::strcmp(word, "--") == 0) {
            names_only = true;
        } else if (word[1] == '-') {
            if (!read_long(argc, argv, i, options, program, out)) return false;
        } else if (!read_short(argc, argv, i, options, program, out)) {
            return false;
        }
    }
    return true;
}
