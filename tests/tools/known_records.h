// Records whose bytes are known answers, and the small helpers the tools'
// tests build modules with.
#pragma once

#include "tests/support/support.h"
#include "tools/tools.h"

#include <gtest/gtest.h>

#include <string>

inline Bytes hex(const std::string& text) {
    ByteString bytes;
    EXPECT_TRUE(parse_hex(text, bytes)) << text;
    return bytes;
}

inline Bytes& operator+=(Bytes& to, const Bytes& more) {
    for (uint8_t byte : more) to.push_back(byte);
    return to;
}

inline Bytes operator+(Bytes first, const Bytes& more) {
    first += more;
    return first;
}

inline constexpr char THEADR_TEST[] = "80 06 00 04 54 45 53 54 36";
inline constexpr char LNAMES_SMALL[] =
    "96 20 00 00 04 44 41 54 41 06 44 47 52 4F 55 50 06 50 47 52 4F 55 50"
    " 04 50 52 4F 47 05 55 44 41 54 41 C2";
inline constexpr char SEGDEF_DATA_0124[] = "98 07 00 48 24 01 02 02 01 EF";
inline constexpr char MODEND_PLAIN[] = "8A 02 00 00 74";

// A scratch directory for one test, removed with everything in it.
struct Scratch {
    std::string path;
    Scratch() : path(make_scratch_directory()) {}
    ~Scratch() { remove_tree(path); }
};

inline std::string read_text(const std::string& path) {
    std::string text;
    EXPECT_TRUE(read_file(path, text)) << path;
    return text;
}

// The shipped example converted by the converter itself, in `scratch`.
inline std::string converted_example(const Scratch& scratch) {
    std::string o_file = read_text(std::string(VESKO_EXAMPLES) + "/hello.O");
    EXPECT_TRUE(write_file(scratch.path + "/hello.O", o_file));
    RunResult run = run_program(VESKO_BIN, {"hello", "-Ohello"}, scratch.path);
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    return "hello.OBJ";
}
