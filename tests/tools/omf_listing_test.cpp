// The OMF listing, on records whose bytes are the converter's known
// answers: the fixed small-model definitions, the PUBDEF and EXTDEF
// examples, and the FIXUP subrecords of each reference kind.
#include "tests/tools/known_records.h"

namespace {

const char GRPDEF_DGROUP[] = "9A 06 00 03 FF 01 FF 03 5B";
const char GRPDEF_PGROUP[] = "9A 04 00 04 FF 02 5D";
const char TYPDEF_ONLY[] = "8E 04 00 00 00 80 EE";
const char PUBDEF_ABC_PROG_16[] = "90 0A 00 00 02 03 41 42 43 10 00 01 8A";
const char PUBDEF_ABC_SEG_85[] = "90 0B 00 00 80 85 03 41 42 43 00 00 01 96";
const char EXTDEF_ABC[] = "8C 06 00 03 41 42 43 01 A4";

// THEADR to TYPDEF of a small-model module: DATA 0x0124, PROG 0x0400, UDATA 0x0010.
Bytes small_definitions() {
    Bytes module = hex(THEADR_TEST);
    module += hex(LNAMES_SMALL);
    module += hex(SEGDEF_DATA_0124);
    module += omf_record(0x98, {0x28, 0x00, 0x04, 0x05, 0x05, 0x01});
    module += omf_record(0x98, {0x48, 0x10, 0x00, 0x06, 0x02, 0x01});
    module += hex(GRPDEF_DGROUP);
    module += hex(GRPDEF_PGROUP);
    module += hex(TYPDEF_ONLY);
    return module;
}

std::string listing_of(const Bytes& module, bool& clean) {
    std::string listing;
    clean = list_file(module, listing);
    return listing;
}

TEST(OmfListing, DefinitionRecordsResolveEveryIndex) {
    Bytes module = small_definitions();
    module += hex(PUBDEF_ABC_PROG_16);
    module += hex(EXTDEF_ABC);
    module += omf_record(0x8C, hex("01 42 01 00 01"));
    module += hex(MODEND_PLAIN);
    bool clean = false;
    std::string listing = listing_of(module, clean);
    const char* expected =
        "0x000000 THEADR length 0x0006 checksum 0x36 ok\n"
        "    module name \"TEST\"\n"
        "0x000009 LNAMES length 0x0020 checksum 0xC2 ok\n"
        "    name 1 \"\"\n"
        "    name 2 \"DATA\"\n"
        "    name 3 \"DGROUP\"\n"
        "    name 4 \"PGROUP\"\n"
        "    name 5 \"PROG\"\n"
        "    name 6 \"UDATA\"\n"
        "0x00002C SEGDEF length 0x0007 checksum 0xEF ok\n"
        "    segment 1: name 2 \"DATA\", class 2 \"DATA\", overlay 1 \"\", length 0x0124\n"
        "    acbp 0x48: align 2 word, combine 2 public, big 0, page 0\n"
        "0x000036 SEGDEF length 0x0007 checksum 0x2A ok\n"
        "    segment 2: name 5 \"PROG\", class 5 \"PROG\", overlay 1 \"\", length 0x0400\n"
        "    acbp 0x28: align 1 byte, combine 2 public, big 0, page 0\n"
        "0x000040 SEGDEF length 0x0007 checksum 0x00 ok\n"
        "    segment 3: name 6 \"UDATA\", class 2 \"DATA\", overlay 1 \"\", length 0x0010\n"
        "    acbp 0x48: align 2 word, combine 2 public, big 0, page 0\n"
        "0x00004A GRPDEF length 0x0006 checksum 0x5B ok\n"
        "    group 1: name 3 \"DGROUP\"\n"
        "    component segment 1 \"DATA\"\n"
        "    component segment 3 \"UDATA\"\n"
        "0x000053 GRPDEF length 0x0004 checksum 0x5D ok\n"
        "    group 2: name 4 \"PGROUP\"\n"
        "    component segment 2 \"PROG\"\n"
        "0x00005A TYPDEF length 0x0004 checksum 0xEE ok\n"
        "    type 1: name \"\", descriptor 00 80\n"
        "0x000061 PUBDEF length 0x000A checksum 0x8A ok\n"
        "    base group 0, segment 2 \"PROG\"\n"
        "    public \"ABC\" offset 0x0010 type 1\n"
        "0x00006E EXTDEF length 0x0006 checksum 0xA4 ok\n"
        "    external 1 \"ABC\" type 1\n"
        "0x000077 EXTDEF length 0x0006 checksum 0x29 ok\n"
        "    external 2 \"B\" type 1\n"
        "    external 3 \"\" type 1\n"
        "0x000080 MODEND length 0x0002 checksum 0x74 ok\n"
        "    module type 0x00: main 0, start address 0\n";
    EXPECT_TRUE(clean);
    std::string diff = line_diff(split_lines(expected), split_lines(listing));
    EXPECT_TRUE(diff.empty()) << diff;
}

TEST(OmfListing, TwoByteSegmentIndexOfAPublic) {
    Bytes module = small_definitions();
    for (int i = 4; i <= 0x85; ++i) module += omf_record(0x98, {0x40, 0x02, 0x00, 0x02, 0x02, 0x01});
    module += hex(PUBDEF_ABC_SEG_85);
    module += hex(MODEND_PLAIN);
    bool clean = false;
    std::string listing = listing_of(module, clean);
    EXPECT_TRUE(clean) << listing;
    EXPECT_NE(listing.find(" PUBDEF length 0x000B checksum 0x96 ok\n"
                           "    base group 0, segment 133 \"DATA\"\n"
                           "    public \"ABC\" offset 0x0000 type 1\n"),
              std::string::npos)
        << listing;
}

// ---- FIXUP subrecords -------------------------------------------------------

// An LEDATA record of `size` bytes, each the low byte of its data-record
// offset, except the bytes set in `patch`.
Bytes ledata(uint8_t segment, uint16_t offset, size_t size, size_t at = 0, const Bytes& patch = {}) {
    Bytes body = {segment, static_cast<uint8_t>(offset), static_cast<uint8_t>(offset >> 8)};
    for (size_t i = 0; i < size; ++i) body.push_back(static_cast<uint8_t>(i));
    for (size_t i = 0; i < patch.size(); ++i) body[3 + at + i] = patch[i];
    return omf_record(0xA0, body);
}

Bytes externals(int count) {
    Bytes records;
    for (int i = 1; i <= count; ++i) {
        std::string name = "X" + std::to_string(i);
        Bytes body;
        body.push_back(static_cast<uint8_t>(name.size()));
        for (char c : name) body.push_back(static_cast<uint8_t>(c));
        body.push_back(0x01);
        records += omf_record(0x8C, body);
    }
    return records;
}

// Far-common segments 4 up to `last`, each named by LNAMES index 7 ("FARDATA").
Bytes far_segments(int last) {
    Bytes records = omf_record(0x96, hex("07 46 41 52 44 41 54 41"));
    for (int i = 4; i <= last; ++i) records += omf_record(0x98, {0x40, 0x08, 0x00, 0x07, 0x02, 0x01});
    return records;
}

struct FixupExample {
    const char* what;     // the reference the subrecord stands for
    Bytes declarations;   // records after the small definitions
    Bytes data;           // the LEDATA record the fix-up patches
    const char* subrecord;
    const char* line;     // its line in the listing
};

std::vector<FixupExample> fixup_examples() {
    return {
        {"offset from the code segment to a local label in DATA", {},
         ledata(2, 0x0010, 0x110, 0x105, {0x34, 0x12}), "C5 05 14 01 01",
         "    fixup at 0x105, segment offset 0x0115: offset M=1, frame F1 group 1 \"DGROUP\", "
         "target T4 segment 1 \"DATA\", value 0x1234"},
        {"offset to external 3 bound in PROG, small model", externals(3), ledata(2, 0, 0x22),
         "C4 20 16 02 03",
         "    fixup at 0x020, segment offset 0x0020: offset M=1, frame F1 group 2 \"PGROUP\", "
         "target T6 external 3 \"X3\", value 0x2120"},
        {"offset to external 3 bound in PROG, large model", externals(3), ledata(2, 0x0100, 0x22),
         "C4 20 26 03 03",
         "    fixup at 0x020, segment offset 0x0120: offset M=1, frame F2 external 3 \"X3\", "
         "target T6 external 3 \"X3\", value 0x2120"},
        {"pointer to external 200", externals(200), ledata(2, 0, 0x302), "CE FE 26 80 C8 80 C8",
         "    fixup at 0x2FE, segment offset 0x02FE: pointer M=1, frame F2 external 200 \"X200\", "
         "target T6 external 200 \"X200\", value 0x0100:0xFFFE"},
        {"base of far common segment 130", far_segments(130), ledata(2, 0, 0x12), "C8 10 04 80 82 80 82",
         "    fixup at 0x010, segment offset 0x0010: base M=1, frame F0 segment 130 \"FARDATA\", "
         "target T4 segment 130 \"FARDATA\", value 0x1110"},
        {"pointer to a procedure 0x1234 into PROG", {},
         ledata(2, 0, 10, 6, {0x34, 0x12, 0x00, 0x00}), "CC 06 14 02 02",
         "    fixup at 0x006, segment offset 0x0006: pointer M=1, frame F1 group 2 \"PGROUP\", "
         "target T4 segment 2 \"PROG\", value 0x0000:0x1234"},
        {"self-relative to an external bound in DATA", externals(1), ledata(2, 0, 4), "84 02 16 01 01",
         "    fixup at 0x002, segment offset 0x0002: offset M=0, frame F1 group 1 \"DGROUP\", "
         "target T6 external 1 \"X1\", value 0x0302"},
    };
}

TEST(OmfListing, FixupSubrecordsShowKindFrameTargetAndPatchedValue) {
    for (const FixupExample& example : fixup_examples()) {
        Bytes module = small_definitions();
        module += example.declarations;
        module += example.data;
        module += omf_record(0x9C, hex(example.subrecord));
        module += hex(MODEND_PLAIN);
        bool clean = false;
        std::string listing = listing_of(module, clean);
        EXPECT_TRUE(clean) << example.what << "\n" << listing;
        EXPECT_NE(listing.find(std::string(example.line) + "\n"), std::string::npos)
            << example.what << ": no line\n" << example.line << "\nin\n"
            << listing.substr(listing.find("LEDATA"));
    }
}

TEST(OmfListing, LedataShowsItsSegmentAndRowsOf16BySegmentOffset) {
    Bytes module = small_definitions();
    module += ledata(1, 0x00F8, 18);
    module += hex(MODEND_PLAIN);
    bool clean = false;
    std::string listing = listing_of(module, clean);
    EXPECT_TRUE(clean);
    EXPECT_NE(listing.find(" LEDATA length 0x0016 checksum 0x"), std::string::npos) << listing;
    EXPECT_NE(listing.find("    segment 1 \"DATA\" offset 0x00F8, 18 data bytes\n"
                           "    00F8: 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F\n"
                           "    0108: 10 11\n"),
              std::string::npos)
        << listing;
}

TEST(OmfListing, SubrecordsTwoBytesApartShareTheRecord) {
    // The locat bytes C4 FF and C5 00 are the data-record offsets 0xFF and 0x100.
    Bytes module = small_definitions();
    module += ledata(2, 0, 0x102);
    module += omf_record(0x9C, hex("C4 FF 14 02 02 C5 00 14 02 02"));
    module += hex(MODEND_PLAIN);
    bool clean = false;
    std::string listing = listing_of(module, clean);
    EXPECT_TRUE(clean) << listing;
    EXPECT_NE(listing.find("    fixup at 0x0FF, segment offset 0x00FF: offset M=1, frame F1 group 2 "
                           "\"PGROUP\", target T4 segment 2 \"PROG\", value 0x00FF\n"
                           "    fixup at 0x100, segment offset 0x0100: offset M=1, frame F1 group 2 "
                           "\"PGROUP\", target T4 segment 2 \"PROG\", value 0x0100\n"),
              std::string::npos)
        << listing;
}

} // namespace
