// GNU objdump's instruction text: the printer against a table of what
// objdump 2.40 prints for every operand form in both modes and syntaxes
// (tests/tools/gnu/objdump_text.tsv), and the table against objdump itself
// where it runs; branch targets at addresses where they wrap.
#include "tests/tools/known_records.h"
#include "tests/tools/nasm_fixture.h"
#include "tools/views/gnu_text.h"

#include <cstdio>
#include <cstring>
#include <map>

namespace {

struct TableRow {
    int line;           // in the table
    bool use32;         //
    ByteString bytes;   // the file objdump reads
    size_t length;      // the first instruction's bytes
    std::string att;    // its text
    std::string intel;  //
};

std::vector<std::string> fields(const std::string& line) {
    std::vector<std::string> out;
    size_t at = 0;
    for (size_t tab; (tab = line.find('\t', at)) != std::string::npos; at = tab + 1)
        out.push_back(line.substr(at, tab - at));
    out.push_back(line.substr(at));
    return out;
}

std::vector<TableRow> read_table() {
    std::vector<TableRow> rows;
    std::vector<std::string> lines = split_lines(read_text(VESKO_GNU_TABLE));
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].empty() || lines[i][0] == '#') continue;
        std::vector<std::string> row = fields(lines[i]);
        EXPECT_EQ(row.size(), 4u) << "line " << i + 1;
        if (row.size() != 4) continue;
        TableRow out{static_cast<int>(i + 1), row[0] == "32", {}, 0, row[2], row[3]};
        std::string own = row[1].substr(0, row[1].find('|'));
        ByteString tail;
        EXPECT_TRUE(parse_hex(own, out.bytes) && parse_hex(row[1].substr(own.size() + (own.size() < row[1].size())), tail))
            << "line " << i + 1;
        out.length = out.bytes.size();
        out.bytes.insert(out.bytes.end(), tail.begin(), tail.end());
        rows.push_back(out);
    }
    return rows;
}

std::string row_name(const TableRow& row) {
    return "line " + std::to_string(row.line) + " (" + hex_rows(row.bytes)[0] + ")";
}

TEST(GnuText, EveryRowOfTheTableAsObjdumpPrintsIt) {
    std::vector<TableRow> rows = read_table();
    ASSERT_GT(rows.size(), 400u);
    for (const TableRow& row : rows)
        for (GnuSyntax syntax : {GnuSyntax::ATT, GnuSyntax::INTEL}) {
            GnuInstruction out = gnu_instruction(row.bytes.data(), row.bytes.size(), 0, row.use32, syntax);
            EXPECT_EQ(out.text, syntax == GnuSyntax::ATT ? row.att : row.intel) << row_name(row);
            EXPECT_EQ(out.length, row.length) << row_name(row);
        }
}

// objdump's instructions: their text and how many bytes each takes, on
// its line and on the lines that carry on its bytes.
struct Listed {
    std::string text;
    size_t length = 0;
    size_t on_first_line = 0;
};
using Listing = std::map<uint64_t, Listed>; // by address

// The listing of each file objdump disassembles, in order.
std::vector<Listing> objdump_listings(const std::string& output) {
    std::vector<Listing> out;
    Listed* last = nullptr;
    for (const std::string& line : split_lines(output)) {
        if (line.find("file format binary") != std::string::npos) {
            out.emplace_back();
            last = nullptr;
            continue;
        }
        std::vector<std::string> parts = fields(line);
        size_t colon = parts[0].find(':');
        if (out.empty() || parts.size() < 2 || colon == std::string::npos || colon + 1 != parts[0].size()) {
            last = nullptr;
            continue;
        }
        uint64_t address = std::strtoull(parts[0].c_str(), nullptr, 16);
        size_t bytes = (parts[1].find_last_not_of(' ') + 2) / 3;
        if (parts.size() == 3) {
            last = &(out.back()[address] = {parts[2], bytes, bytes});
        } else if (last != nullptr) {
            last->length += bytes; // the rest of a long instruction's bytes
        }
    }
    return out;
}

std::string objdump_program() {
    std::string objdump = VESKO_OBJDUMP_BIN;
    return !objdump.empty() && path_exists(objdump) ? objdump : "";
}

#define OBJDUMP_OR_SKIP(objdump)                                                              \
    do {                                                                                      \
        if (std::string(VESKO_CROSS_BUILD) == "1")                                            \
            GTEST_SKIP() << "SKIP: objdump is a Linux program; the Linux build's test runs it"; \
        if (objdump.empty()) {                                                                \
            if (under_ci()) FAIL() << "objdump is not installed (binutils, which g++ brings)"; \
            GTEST_SKIP() << "SKIP: objdump is not installed";                                 \
        }                                                                                     \
    } while (0)

TEST(GnuText, TheTableIsWhatObjdumpPrints) {
    std::string objdump = objdump_program();
    OBJDUMP_OR_SKIP(objdump);
    std::vector<TableRow> rows = read_table();
    Scratch scratch;
    for (bool use32 : {false, true})
        for (GnuSyntax syntax : {GnuSyntax::ATT, GnuSyntax::INTEL}) {
            std::vector<std::string> words = {"-D", "-b", "binary", "-m", use32 ? "i386" : "i8086"};
            if (syntax == GnuSyntax::INTEL) words.insert(words.end(), {"-M", "intel"});
            std::vector<const TableRow*> mine;
            for (const TableRow& row : rows) {
                if (row.use32 != use32) continue;
                std::string name = "r" + std::to_string(mine.size()) + ".bin";
                ASSERT_TRUE(write_file(scratch.path + "/" + name, row.bytes));
                words.push_back(name);
                mine.push_back(&row);
            }
            RunResult run = run_program(objdump, words, scratch.path);
            ASSERT_EQ(run.status, 0) << run.err;
            std::vector<Listing> listings = objdump_listings(run.out);
            ASSERT_EQ(listings.size(), mine.size());
            for (size_t i = 0; i < mine.size(); ++i) {
                const TableRow& row = *mine[i];
                Listed first = listings[i][0];
                EXPECT_EQ(first.text, syntax == GnuSyntax::ATT ? row.att : row.intel) << row_name(row);
                EXPECT_EQ(first.length, row.length) << row_name(row);
                EXPECT_EQ(first.on_first_line, std::min(row.length, GNU_BYTES_PER_LINE)) << row_name(row);
            }
        }
}

// Every opcode of the one-byte map (the prefixes and 0F apart) with every
// ModR/M byte, followed by the same bytes, each case 16 bytes from the
// last, as objdump -D reads them one after another.
TEST(GnuText, EveryOneByteOpcodeAndModrmAsObjdumpPrintsThem) {
    std::string objdump = objdump_program();
    OBJDUMP_OR_SKIP(objdump);
    static const uint8_t PREFIXES[] = {0x0F, 0x26, 0x2E, 0x36, 0x3E, 0x64, 0x65, 0x66, 0x67, 0xF0, 0xF2, 0xF3};
    constexpr size_t CASE = 16;
    ByteString corpus;
    for (unsigned opcode = 0; opcode < 256; ++opcode) {
        if (std::memchr(PREFIXES, static_cast<int>(opcode), sizeof PREFIXES) != nullptr) continue;
        for (unsigned modrm = 0; modrm < 256; ++modrm) {
            ByteString one = {static_cast<uint8_t>(opcode), static_cast<uint8_t>(modrm), 0x34, 0x12, 0x78, 0x56, 0x11, 0x22};
            one.resize(CASE, 0x90);
            corpus.insert(corpus.end(), one.begin(), one.end());
        }
    }
    Scratch scratch;
    ASSERT_TRUE(write_file(scratch.path + "/all.bin", corpus));
    for (bool use32 : {false, true})
        for (GnuSyntax syntax : {GnuSyntax::ATT, GnuSyntax::INTEL}) {
            std::vector<std::string> words = {"-D", "-b", "binary", "-m", use32 ? "i386" : "i8086"};
            if (syntax == GnuSyntax::INTEL) words.insert(words.end(), {"-M", "intel"});
            words.push_back("all.bin");
            RunResult run = run_program(objdump, words, scratch.path);
            ASSERT_EQ(run.status, 0) << run.err;
            std::vector<Listing> listings = objdump_listings(run.out);
            ASSERT_EQ(listings.size(), 1u);
            size_t wrong = 0;
            for (size_t at = 0; at < corpus.size(); at += CASE) {
                GnuInstruction mine = gnu_instruction(corpus.data() + at, corpus.size() - at, at, use32, syntax);
                auto gnu = listings[0].find(at);
                bool same = gnu != listings[0].end() && gnu->second.text == mine.text && gnu->second.length == mine.length;
                if (!same && ++wrong <= 10)
                    ADD_FAILURE() << (use32 ? "32" : "16") << "-bit " << hex_rows(ByteString(corpus.begin() + at, corpus.begin() + at + 8))[0]
                                  << ": objdump \"" << (gnu == listings[0].end() ? "" : gnu->second.text) << "\", printed \""
                                  << mine.text << "\"";
            }
            EXPECT_EQ(wrong, 0u);
        }
}

// Direct branches at addresses where their targets wrap, or do not.
struct Branch {
    bool use32;
    uint64_t address;
    const char* bytes;
    const char* text;    // AT&T; the Intel text differs only before the target
    uint64_t target;
};

const Branch BRANCHES[] = {
    {false, 0xFFFD, "76 51", "jbe    0x10050", 0x10050},     // a short jump does not wrap
    {false, 0x1234, "e8 00 f0", "call   0x237", 0x237},       // a near one wraps in 64 KiB
    {false, 0x12FF0, "e9 20 00", "jmp    0x13013", 0x13013},  // within the next instruction's
    {false, 0xFFF0, "0f 84 20 00", "je     0x14", 0x14},
    {false, 0x100, "66 e8 00 00 01 00", "calll  0x10106", 0x10106},
    {false, 0x10, "e2 fe", "loop   0x10", 0x10},
    {true, 0x1000, "e8 fb ef ff ff", "call   0x0", 0},
    {true, 0x10, "66 e8 f0 ff", "callw  0x4", 0x4},
    {true, 0x0, "eb fa", "jmp    0xfffffffc", 0xFFFFFFFC},
};

TEST(GnuText, BranchTargetsWrapAsObjdumpWrapsThem) {
    std::string objdump = objdump_program();
    Scratch scratch;
    for (const Branch& branch : BRANCHES) {
        ByteString bytes;
        ASSERT_TRUE(parse_hex(branch.bytes, bytes));
        GnuInstruction out = gnu_instruction(bytes.data(), bytes.size(), branch.address, branch.use32, GnuSyntax::ATT);
        EXPECT_EQ(out.text, branch.text) << branch.bytes;
        EXPECT_EQ(out.target, branch.target) << branch.bytes;
        ASSERT_NE(out.target_at, std::string::npos) << branch.bytes;
        std::string tail = out.text.substr(out.target_at);
        EXPECT_EQ(tail.substr(0, 2), "0x");
        EXPECT_EQ(std::strtoull(tail.c_str(), nullptr, 16), branch.target) << branch.bytes;
        GnuInstruction intel = gnu_instruction(bytes.data(), bytes.size(), branch.address, branch.use32, GnuSyntax::INTEL);
        EXPECT_EQ(intel.text.substr(intel.target_at), tail) << branch.bytes;
        if (objdump.empty() || std::string(VESKO_CROSS_BUILD) == "1") continue;
        ASSERT_TRUE(write_file(scratch.path + "/b.bin", bytes));
        char vma[32];
        std::snprintf(vma, sizeof vma, "--adjust-vma=0x%llx", static_cast<unsigned long long>(branch.address));
        RunResult run = run_program(objdump, {"-D", "-b", "binary", "-m", branch.use32 ? "i386" : "i8086", vma, "b.bin"},
                                    scratch.path);
        EXPECT_NE(run.out.find(std::string("\t") + branch.text + "\n"), std::string::npos) << run.out;
    }
}

TEST(GnuText, NoTargetOutsideDirectBranches) {
    for (const char* text : {"ff d0", "ff 16 34 12", "9a 00 00 00 00", "c3", "b8 34 12"}) {
        ByteString bytes;
        ASSERT_TRUE(parse_hex(text, bytes));
        GnuInstruction out = gnu_instruction(bytes.data(), bytes.size(), 0x100, false, GnuSyntax::ATT);
        EXPECT_EQ(out.target_at, std::string::npos) << text << ": " << out.text;
    }
}

} // namespace
