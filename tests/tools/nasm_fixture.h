// Modules that another assembler writes: NASM's OMF output of the small
// sources in tests/tools/nasm/, assembled at test time. NASM is a test
// dependency; where it is missing the tests skip, except under CI (CI=true),
// where a missing NASM fails them.
#pragma once

#include "tests/tools/known_records.h"

#include <cstdlib>

struct NasmFixture {
    const char* source;             // file name in tests/tools/nasm/ (or examples/)
    std::vector<std::string> flags; // more NASM options
    const char* object;             // the module's file name in the scratch directory
    bool example = false;           // the source is one of examples/
};

inline const NasmFixture NASM_SMALL16 = {"small16.asm", {}, "small16.obj"};
inline const NasmFixture NASM_FLAT32 = {"flat32.asm", {}, "flat32.obj"};
inline const NasmFixture NASM_FAR32 = {"far32.asm", {}, "far32.obj"};
inline const NasmFixture NASM_BORLAND = {"small16.asm", {"-g", "-F", "borland"}, "debug16.obj"};
inline const NasmFixture NASM_FIXUPS16 = {"fixups16.asm", {}, "fixups16.obj"};
// A switch's jump table in the code segment, between its jump and its cases.
inline const NasmFixture NASM_SWITCH16 = {"switch16.asm", {}, "switch16.obj"};
// The shipped example's two C files written by hand for NASM.
inline const NasmFixture NASM_HELLO_TWIN = {"hello.asm", {}, "hello_twin.obj", true};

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
    std::string folder = fixture.example ? VESKO_EXAMPLES : VESKO_NASM_SOURCES;
    std::string text = read_text(folder + "/" + fixture.source);
    EXPECT_TRUE(write_file(scratch.path + "/" + fixture.source, text));
    // A cross build's test programs cannot run the host's NASM: it was run
    // at build time, and its modules are copied.
    std::string built = VESKO_NASM_OBJECTS;
    if (!built.empty()) {
        std::string bytes = read_text(built + "/" + fixture.object);
        EXPECT_FALSE(bytes.empty()) << "the build holds no " << fixture.object;
        return !bytes.empty() && write_file(scratch.path + "/" + fixture.object, bytes);
    }
    std::vector<std::string> words = {"-f", "obj"};
    words.insert(words.end(), fixture.flags.begin(), fixture.flags.end());
    words.insert(words.end(), {"-o", fixture.object, fixture.source});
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
