// Modules that another assembler writes: NASM's OMF output of the small
// sources that tests/tools/nasm/fixtures.txt lists, assembled at test time. NASM is a test
// dependency; where it is missing the tests skip, except under CI (CI=true),
// where a missing NASM fails them.
#pragma once

#include "tests/tools/known_records.h"

#include <algorithm>
#include <cstdlib>

// A module of tests/tools/nasm/fixtures.txt, which says how it is made.
struct NasmFixture {
    const char* object; // the module's file name, in the list and in the scratch directory
};

inline const NasmFixture NASM_SMALL16 = {"small16.obj"};
inline const NasmFixture NASM_FLAT32 = {"flat32.obj"};
inline const NasmFixture NASM_FAR32 = {"far32.obj"};
inline const NasmFixture NASM_BORLAND = {"debug16.obj"};
inline const NasmFixture NASM_FIXUPS16 = {"fixups16.obj"};
// A switch's jump table in the code segment, between its jump and its cases.
inline const NasmFixture NASM_SWITCH16 = {"switch16.obj"};
// Shapes of real compilers' code: x87 instructions with an emulator's
// fix-ups on their opcode bytes; text in code; a 32-bit module whose data
// segment holds a table of pointers to its functions.
inline const NasmFixture NASM_EMU16 = {"emu16.obj"};
inline const NasmFixture NASM_TEXT16 = {"text16.obj"};
inline const NasmFixture NASM_MULTI32 = {"multi32.obj"};
// The shipped example's two C files written by hand for NASM.
inline const NasmFixture NASM_HELLO_TWIN = {"hello_twin.obj"};

// The fixture's line of the list, as words: the module, its source (a path
// from tests/tools/nasm/) and more NASM options; empty when it is not listed.
inline std::vector<std::string> fixture_line(const NasmFixture& fixture) {
    std::string list = read_text(std::string(VESKO_NASM_SOURCES) + "/fixtures.txt");
    size_t at = 0;
    while (at < list.size()) {
        size_t end = list.find('\n', at);
        if (end == std::string::npos) end = list.size();
        std::vector<std::string> words;
        size_t word = list.find_first_not_of(" \t", at);
        while (word < end) {
            size_t stop = std::min(list.find_first_of(" \t\n", word), end);
            words.push_back(list.substr(word, stop - word));
            word = list.find_first_not_of(" \t", stop);
        }
        at = end + 1;
        if (words.size() >= 2 && words[0] == fixture.object) return words;
    }
    return {};
}

inline bool under_ci() {
    const char* ci = std::getenv("CI");
    return ci != nullptr && std::string(ci) == "true";
}

// Assembles the fixture into `scratch`; false (with the test failed or
// skipped) when NASM is missing or fails.
inline bool assemble_fixture(const NasmFixture& fixture, const Scratch& scratch) {
    std::string nasm = VESKO_NASM_BIN;
    if (nasm.empty() || !path_exists(nasm)) {
        if (under_ci()) ADD_FAILURE() << "NASM is not installed; .ci/run installs the package nasm";
        return false;
    }
    std::vector<std::string> line = fixture_line(fixture);
    EXPECT_FALSE(line.empty()) << fixture.object << " is not in tests/tools/nasm/fixtures.txt";
    if (line.empty()) return false;
    std::string source = line[1].substr(line[1].rfind('/') + 1);
    std::string text = read_text(std::string(VESKO_NASM_SOURCES) + "/" + line[1]);
    EXPECT_TRUE(write_file(scratch.path + "/" + source, text));
    // A cross build's test programs cannot run the host's NASM: it was run
    // at build time, and its modules are copied.
    std::string built = VESKO_NASM_OBJECTS;
    if (!built.empty()) {
        std::string bytes = read_text(built + "/" + fixture.object);
        EXPECT_FALSE(bytes.empty()) << "the build holds no " << fixture.object;
        return !bytes.empty() && write_file(scratch.path + "/" + fixture.object, bytes);
    }
    std::vector<std::string> words = {"-f", "obj"};
    words.insert(words.end(), line.begin() + 2, line.end());
    words.insert(words.end(), {"-o", fixture.object, source});
    RunResult run = run_program(nasm, words, scratch.path);
    EXPECT_EQ(run.status, 0) << run.err;
    return run.status == 0;
}

#define ASSEMBLE_OR_SKIP(fixture, scratch)                                  \
    do {                                                                    \
        if (!assemble_fixture(fixture, scratch)) {                          \
            if (!under_ci()) GTEST_SKIP() << "NASM is not installed";       \
            return;                                                         \
        }                                                                   \
    } while (0)
