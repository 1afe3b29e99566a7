// What the librarian's tests share: O files written in the O text form,
// vesko-lib and the other programs run in a scratch directory, and every
// library read back with the lister's own reader.
#pragma once

#include "tests/support/support.h"
#include "tools/tools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

// A run-time library of three O modules: PUTS and MSG; MAIN2, which uses
// both and sets the common NCOM; SHOWC, which prints NCOM.
inline const char CLIB_TEXT[] = R"(seg prog
name "puts" 1
define 1 0
bytes B4 09 CD 21 C3
seg data
name "msg" 2
define 2 0
bytes 41 42 0D 0A 24
end
seg prog
name "main2" 1
define 1 0
seg data
name "msg" 2
seg prog
bytes BA 00 00
fix offset 2
name "puts" 3
bytes E8 00 00
fix relative 3
name "ncom" 4
reserve 4 8
bytes C6 06 00 00
fix offset 4
bytes 58 C3
end
seg prog
name "showc" 1
define 1 0
name "ncom" 2
reserve 2 2
bytes 8A 16 00 00
fix offset 2
bytes B4 02 CD 21 C3
end
)";

// A scratch directory for one test, removed with everything in it.
struct LibScratch {
    std::string path;
    LibScratch() : path(make_scratch_directory()) {}
    ~LibScratch() { remove_tree(path); }
    std::string at(const std::string& name) const { return path + "/" + name; }
};

inline RunResult run_lib(const LibScratch& scratch, const std::vector<std::string>& words) {
    return run_program(VESKO_LIB_BIN, words, scratch.path);
}

inline std::string file_text(const std::string& path) {
    std::string text;
    EXPECT_TRUE(read_file(path, text)) << path;
    return text;
}

inline Bytes file_bytes(const std::string& path) {
    std::string text = file_text(path);
    return Bytes(text.begin(), text.end());
}

// Assembles O text into the O file `name`.
inline void write_o_file(const LibScratch& scratch, const std::string& name, const std::string& text) {
    ASSERT_TRUE(write_file(scratch.at(name + ".txt"), text));
    RunResult run = run_program(VESKO_OASM_BIN, {name + ".txt", "-o", name}, scratch.path);
    ASSERT_EQ(run.status, 0) << run.err;
}

// Converts an O file into one OMF module with vesko, as `output` (no extension).
inline void convert_o_file(const LibScratch& scratch, const std::string& input, const std::string& output) {
    RunResult run = run_program(VESKO_BIN, {input, "-O" + output}, scratch.path);
    ASSERT_EQ(run.status, 0) << run.out << run.err;
}

// The lister's listing of a library, which must read without damage and
// without a note on its dictionary.
inline std::string read_back(const std::string& path, std::vector<ModuleView>& views) {
    Bytes file = file_bytes(path);
    std::string listing;
    EXPECT_TRUE(is_omf_library(file)) << path;
    EXPECT_TRUE(list_file(file, listing, views)) << listing;
    EXPECT_EQ(listing.find("note: dictionary"), std::string::npos) << listing;
    return listing;
}

inline std::string read_back(const std::string& path) {
    std::vector<ModuleView> views;
    return read_back(path, views);
}

// The names of the files a directory holds, sorted.
std::vector<std::string> directory_names(const std::string& path);

// An O file of `modules` O modules, numbered from `first`, each defining
// `publics` functions F<module>_<n> in PROG, calling the first function of
// the O module before it and using the common NCOM.
std::string many_modules_text(unsigned first, unsigned modules, unsigned publics);
// MANY1.O to MANY4.O: 600 O modules of 8 publics each.
void make_many_files(const LibScratch& scratch);

// ---- jwlink and dosbox ----------------------------------------------------
// A program on PATH, or "".
std::string on_path(const std::string& program);

// Where jwlink is not on PATH the linker tests print a SKIP line and are
// skipped, under CI too.
#define JWLINK_OR_SKIP(jwlink)                                                   \
    std::string jwlink = on_path("jwlink");                                      \
    if (jwlink.empty()) {                                                        \
        std::printf("SKIP: jwlink is not on PATH; the linker tests need it\n");  \
        GTEST_SKIP() << "jwlink is not on PATH";                                 \
    }

// The DOS start-up module for the linked programs, assembled by NASM from
// examples/clib_start.asm (small) or tests/lib/start_large.asm as start.obj.
void assemble_start(const LibScratch& scratch, bool large);
// Runs each DOS program in one dosbox session, its output in NAME.OUT;
// the outputs, in order.
std::vector<std::string> run_in_dosbox(const LibScratch& scratch, const std::vector<std::string>& programs);
