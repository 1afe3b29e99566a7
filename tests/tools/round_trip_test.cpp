// vesko-oasm against the O file layout, and the round trip through the
// listing: text -> O file -> listing -> O file gives the same bytes.
#include "tests/tools/known_records.h"
#include "tools/tools.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <system_error>

namespace {

Bytes assemble(const std::string& text) {
    Bytes bytes;
    AsmError error = {0, {}};
    EXPECT_TRUE(assemble_o_text(text, bytes, error)) << "line " << error.line << ": " << error.message;
    return bytes;
}

Bytes hex(const std::string& text) {
    ByteString bytes;
    EXPECT_TRUE(parse_hex(text, bytes)) << text;
    return bytes;
}

// ---- every item's encoding ------------------------------------------------

struct Encoding {
    const char* text;  // one line of the text form
    const char* bytes; // the item as the O file holds it
};

const Encoding ENCODINGS[] = {
    {"end", "00"},
    {"name \"_main\" 3", "01 5F 6D 61 69 6E 00 03 00"},
    {"name \"\" 0x7CF", "01 00 CF 07"},
    {"name \"a\\\"b\\\\c\\x01\\xFF\" 1", "01 61 22 62 5C 63 01 FF 00 01 00"},
    {"reserve 5 20", "02 05 00 14 00"},
    {"define 3 0", "03 03 00 00 00"},
    {"define 1999 0xFFFF", "03 CF 07 FF FF"},
    {"seg data", "04"},
    {"seg prog", "05"},
    {"seg eseg", "13"},
    {"fix offset 3", "06 03 00"},
    {"fix relative 0x102", "07 02 01"},
    {"fix pointer 3", "15 03 00"},
    {"fix base 3", "16 03 00"},
    {"fix indirect 65535", "17 FF FF"},
    {"large", "14"},
    {"bytes B8 00 00", "83 B8 00 00"},
    {"bytes b80000 e8", "84 B8 00 00 E8"},
    {"skip block \"str\" 0x1234 AA BB", "0B 73 74 72 00 34 12 02 AA BB"},
    {"skip block 0x0D \"\" 0", "0D 00 00 00 00"},
    {"skip block 12 \"\" 1 FF", "0C 00 01 00 01 FF"},
    {"skip string \"x\"", "0E 78 00"},
    {"skip string 0x0F \"x\"", "0F 78 00"},
    {"skip word 5", "10 05 00"},
    {"skip stringword \"x\" 5", "12 78 00 05 00"},
    {"endmark", "1A"},
    {"raw 08 09", "08 09"},
    {"trailer 1A 00", "1A 00"},
    {"  bytes 90   ; a comment \"with quotes\"", "81 90"},
    {"; only a comment", ""},
    {"", ""},
};

TEST(AssemblerEncoding, EveryItemHasTheLayoutOfItsTag) {
    for (const Encoding& encoding : ENCODINGS)
        EXPECT_EQ(assemble(encoding.text), hex(encoding.bytes)) << encoding.text;
}

TEST(AssemblerEncoding, BytesItemsRunFromOneTo127Bytes) {
    std::string line = "bytes";
    for (int i = 0; i < 127; ++i) line += " 5A";
    Bytes bytes = assemble(line);
    ASSERT_EQ(bytes.size(), 128u);
    EXPECT_EQ(bytes[0], 0xFF);
}

TEST(AssemblerEncoding, SkipBlockCountsUpTo255Bytes) {
    std::string line = "skip block \"\" 0";
    for (int i = 0; i < 255; ++i) line += " 00";
    Bytes bytes = assemble(line);
    ASSERT_EQ(bytes.size(), 1u + 1 + 2 + 1 + 255);
    EXPECT_EQ(bytes[4], 0xFF);
}

// ---- errors name their line -------------------------------------------------

struct BadText {
    const char* text;    // a text with one bad line
    int line;            // the line reported
    const char* message; // a part of the message
};

const BadText BAD_TEXTS[] = {
    {"end\nbogus 1\n", 2, "unknown directive 'bogus'"},
    {"bytes\n", 1, "1 to 127 bytes"},
    {"seg data\n\nbytes 1\n", 3, "pairs of hex digits"},
    {"bytes GG\n", 1, "pairs of hex digits"},
    {"name main 3\n", 1, "double quotes"},
    {"name \"main 3\n", 1, "no closing quote"},
    {"name \"a\\x00\" 3\n", 1, "\\x00"},
    {"name \"a\\q\" 3\n", 1, "bad escape"},
    {"name \"a\"\n", 1, "missing label"},
    {"define 65536 0\n", 1, "beyond 65535"},
    {"define 1 0x10000\n", 1, "beyond 65535"},
    {"define x 0\n", 1, "want a number"},
    {"define 1 0 7\n", 1, "unexpected '7'"},
    {"seg code\n", 1, "unknown segment"},
    {"fix far 3\n", 1, "unknown fix kind"},
    {"skip string 0x0B \"x\"\n", 1, "not one of 0x0E to 0x0F"},
    {"skip block 0x0E \"x\" 0\n", 1, "not one of 0x0B to 0x0D"},
    {"skip other 1\n", 1, "unknown skip kind"},
    {"raw\n", 1, "at least one byte"},
    {"end\r\nend\r\nfix offset\r\n", 3, "missing label"},
};

TEST(AssemblerErrors, NameTheLineAndWhatIsWrong) {
    for (const BadText& bad : BAD_TEXTS) {
        Bytes bytes;
        AsmError error = {0, {}};
        EXPECT_FALSE(assemble_o_text(bad.text, bytes, error)) << bad.text;
        EXPECT_EQ(error.line, bad.line) << bad.text;
        EXPECT_NE(error.message.find(bad.message), std::string::npos)
            << bad.text << " gave: " << error.message;
    }
    std::string long_line = "bytes";
    for (int i = 0; i < 128; ++i) long_line += " 00";
    Bytes bytes;
    AsmError error = {0, {}};
    EXPECT_FALSE(assemble_o_text(long_line, bytes, error));
    EXPECT_NE(error.message.find("not 128"), std::string::npos);
}

// ---- text -> O file -> listing -> O file ------------------------------------

const char* const ROUND_TRIP_TEXTS[] = {
    "",
    "end\n",
    "end\nend\nend\n",
    "seg prog\nname \"_main\" 3\ndefine 3 0\nbytes B8 00 00\nfix offset 3\nend\n",
    "seg data\nname \"a b\\\"c\\\\d\\x7F\\x80\" 1\nreserve 1 0xFFFF\nend\nendmark\n",
    "large\nseg eseg\nbytes 01 02 03 04\nfix pointer 2\nfix base 2\nfix indirect 2\n"
    "fix relative 2\nend\n",
    "skip block \"s\" 0x1234 AA BB\nskip block 0x0C \"\" 0\nskip block 0x0D \"x\" 1 00\n"
    "skip string \"x\"\nskip string 0x0F \"\"\nskip word 0\nskip stringword \"x\" 5\nend\n",
    "end\nendmark\ntrailer 00 01 02 1A 1A FF\n",
    "end\nendmark\nendmark\n",
    // damaged files read back too: bytes that form no item are listed as raw
    "raw 1A\n",
    "seg prog\nraw 08 01 02\nend\n",
    "bytes 01\nraw 80\n",
    "raw 01 63 75 74",
    "raw 01 41 42\n",
    "seg data\nraw 86 01 02\n",
    "define 2000 0\nend\n",
    "end\nraw 03 01\n",
};

TEST(RoundTrip, ListingAssemblesBackToTheSameBytes) {
    for (const char* text : ROUND_TRIP_TEXTS) {
        Bytes first = assemble(text);
        std::string listing;
        list_o_file(first, listing);
        Bytes second;
        AsmError error = {0, {}};
        ASSERT_TRUE(assemble_o_text(listing, second, error))
            << text << "\nlisting:\n" << listing << "line " << error.line << ": " << error.message;
        EXPECT_EQ(second, first) << "text:\n" << text << "\nlisting:\n" << listing;
    }
}

TEST(RoundTrip, EveryBytesItemLengthReadsBack) {
    for (int count = 1; count <= 127; ++count) {
        Bytes file = {static_cast<uint8_t>(0x80 + count)};
        for (int i = 0; i < count; ++i) file.push_back(static_cast<uint8_t>(i * 7));
        file.push_back(0x00);
        std::string listing;
        EXPECT_TRUE(list_o_file(file, listing)) << listing;
        Bytes back;
        AsmError error = {0, {}};
        ASSERT_TRUE(assemble_o_text(listing, back, error)) << error.message;
        EXPECT_EQ(back, file) << listing;
    }
}

// A relative name of over 300 characters, past the classic limit of 260 on
// Windows: vesko-oasm writes the O file there, vesko-list reads it back,
// and vesko-diff finds it the same as itself.
TEST(LongNames, CompanionToolsTakeANamePastTheClassicLimit) {
    Scratch scratch;
    std::string part(60, 'd');
    std::string folder = part + "/" + part + "/" + part + "/" + part + "/" + part;
    std::error_code error;
    ASSERT_TRUE(std::filesystem::create_directories(utf8_path(scratch.path + "/" + folder), error))
        << error.message();
    std::string text = folder + "/long.txt", object = folder + "/long.O";
    ASSERT_GT(object.size(), 300u);
    ASSERT_TRUE(write_file(scratch.path + "/" + text, std::string("seg prog\nbytes 90 C3\nend\n")));
    RunResult assembled = run_program(VESKO_OASM_BIN, {text, "-o", object}, scratch.path);
    EXPECT_EQ(assembled.status, 0) << assembled.err;
    RunResult listed = run_program(VESKO_LIST_BIN, {object}, scratch.path);
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_NE(listed.out.find("bytes 90 C3"), std::string::npos) << listed.out;
    RunResult compared = run_program(VESKO_DIFF_BIN, {object, object}, scratch.path);
    EXPECT_EQ(compared.status, 0) << compared.out << compared.err;
}

} // namespace
