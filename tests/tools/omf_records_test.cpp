// The OMF records that this converter does not write and NASM does not
// either, on hand-made bytes: each record's listing line by line, the
// indices they share, and the damage each can hold.
#include "tests/tools/known_records.h"

namespace {

// THEADR "TEST" and LNAMES "", "CODE", "DATA", "DGROUP" with a 16-bit
// CODE segment of 0x20 bytes (class CODE) and DATA of 0x10 (class DATA).
Bytes opening() {
    Bytes module = hex(THEADR_TEST);
    module += omf_record(0x96, hex("00 04 43 4F 44 45 04 44 41 54 41 06 44 47 52 4F 55 50"));
    module += omf_record(0x98, hex("28 20 00 02 02 01"));
    module += omf_record(0x98, hex("48 10 00 03 03 01"));
    module += omf_record(0x9A, hex("04 FF 02"));
    return module;
}

struct RecordCase {
    const char* what;     // the record and what it shows
    Bytes records;        // records after the opening, before MODEND
    const char* expected; // the listing from the first of them on
    bool clean;           // listed with status 0
};

std::string listing_from(const Bytes& module, size_t from, bool& clean) {
    std::string listing;
    clean = list_file(module, listing);
    size_t at = listing.find(hex_offset(from) + " ");
    return at == std::string::npos ? listing : listing.substr(at);
}

std::vector<RecordCase> record_cases() {
    return {
        {"LIDATA with nested blocks, in its own form and expanded",
         omf_record(0xA2, hex("01 04 00  02 00 02 00  03 00 00 00 02 AA BB  01 00 00 00 01 CC"
                              "  01 00 00 00 01 DD")),
         "0x00003A LIDATA length 0x001B checksum 0x23 ok\n"
         "    segment 1 \"CODE\" offset 0x0004, iterated data\n"
         "    repeat 2, 2 blocks:\n"
         "      repeat 3: AA BB\n"
         "      repeat 1: CC\n"
         "    repeat 1: DD\n"
         "    expanded: 15 bytes\n"
         "    0004: AA BB AA BB AA BB CC AA BB AA BB AA BB CC DD\n",
         true},
        {"LIDATA32 with 32-bit repeat counts",
         omf_record(0xA3, hex("02 00 00 00 00  02 00 00 00 00 00 01 7E")),
         "0x00003A LIDATA32 length 0x000E checksum 0xCC ok\n"
         "    segment 2 \"DATA\" offset 0x00000000, iterated data\n"
         "    repeat 2: 7E\n"
         "    expanded: 2 bytes\n"
         "    00000000: 7E 7E\n",
         true},
        {"BAKPAT and NBKPAT: the places and the values added",
         omf_record(0xB2, hex("01 01 04 00 10 00 08 00 FE FF")) +
             omf_record(0xC8, hex("00 02 06 00 01 00")),
         "0x00003A BAKPAT length 0x000B checksum 0x28 ok\n"
         "    segment 1 \"CODE\", location word\n"
         "    at 0x0004 add 0x0010\n"
         "    at 0x0008 add 0xFFFE\n"
         "0x000048 NBKPAT length 0x0007 checksum 0x28 ok\n"
         "    name 2 \"CODE\", location byte\n"
         "    at 0x0006 add 0x0001\n",
         true},
        {"COMDAT with an explicit base, its symbol, and a fix-up into its data",
         omf_record(0xC2, hex("00 10 00 08 00 00 00 01 03 C3 90")) +
             omf_record(0x9C, hex("C4 00 54 01")),
         "0x00003A COMDAT length 0x000C checksum 0xC3 ok\n"
         "    flags 0x00, selection pick any, allocation explicit, align 0, offset 0x0008, type 0\n"
         "    base group 0, segment 1 \"CODE\"\n"
         "    name 3 \"DATA\", 2 data bytes\n"
         "    0008: C3 90\n"
         "0x000049 FIXUPP length 0x0005 checksum 0x46 ok\n"
         "    fixup at 0x000: offset M=1, frame F5 target, target T4 segment 1 \"CODE\", value 0x90C3\n",
         true},
        {"THREAD subrecords set a frame and a target that fix-ups of a later FIXUPP name",
         omf_record(0x9C, hex("44 01  00 02")) + omf_record(0xA0, hex("01 00 00 B8 00 00")) +
             omf_record(0x9C, hex("C4 01 8C")),
         "0x00003A FIXUPP length 0x0005 checksum 0x18 ok\n"
         "    thread frame 0: F1 group 1 \"DGROUP\"\n"
         "    thread target 0: T0 segment 2 \"DATA\"\n"
         "0x000042 LEDATA length 0x0007 checksum 0xA0 ok\n"
         "    segment 1 \"CODE\" offset 0x0000, 3 data bytes\n"
         "    0000: B8 00 00\n"
         "0x00004C FIXUPP length 0x0004 checksum 0x0F ok\n"
         "    fixup at 0x001, segment offset 0x0001: offset M=1, frame thread 0 (F1 group 1 \"DGROUP\"), target thread 0 (T0 segment 2 \"DATA\"), value 0x0000\n",
         true},
        {"a fix-up that names a thread no THREAD subrecord set",
         omf_record(0xA0, hex("01 00 00 B8 00 00")) + omf_record(0x9C, hex("C4 01 9D")),
         "0x00003A LEDATA length 0x0007 checksum 0xA0 ok\n"
         "    segment 1 \"CODE\" offset 0x0000, 3 data bytes\n"
         "    0000: B8 00 00\n"
         "0x000044 FIXUPP length 0x0004 checksum 0xFE ok\n"
         "    fixup at 0x001, segment offset 0x0001: offset M=1, frame thread 1, target thread 1, value 0x0000\n"
         "    error: frame thread 1 was never set by a THREAD subrecord\n"
         "    error: target thread 1 was never set by a THREAD subrecord\n",
         false},
        {"LPUBDEF, LEXTDEF, CEXTDEF, COMDEF and LCOMDEF share one external index",
         omf_record(0xB6, hex("00 01 03 6C 6F 63 04 00 00")) +
             omf_record(0x8C, hex("01 41 00")) + omf_record(0xB4, hex("01 42 00")) +
             omf_record(0xBC, hex("02 00")) + omf_record(0xB0, hex("01 43 00 62 81 00 01")) +
             omf_record(0xB8, hex("01 44 00 61 02 88 00 00 01 00")) +
             omf_record(0xA0, hex("01 00 00 00 00 00 00 00 00 00 00")) +
             omf_record(0x9C, hex("C4 00 56 05")),
         "0x00003A LPUBDEF length 0x000A checksum 0xFA ok\n"
         "    base group 0, segment 1 \"CODE\"\n"
         "    local public \"loc\" offset 0x0004 type 0\n"
         "0x000047 EXTDEF length 0x0004 checksum 0x2E ok\n"
         "    external 1 \"A\" type 0\n"
         "0x00004E LEXTDEF length 0x0004 checksum 0x05 ok\n"
         "    local external 2 \"B\" type 0\n"
         "0x000055 CEXTDEF length 0x0003 checksum 0x3F ok\n"
         "    COMDAT external 3 name 2 \"CODE\" type 0\n"
         "0x00005B COMDEF length 0x0008 checksum 0x20 ok\n"
         "    common 4 \"C\" type 0, data type 0x62, near 0x100\n"
         "0x000066 LCOMDEF length 0x000B checksum 0x0C ok\n"
         "    local common 5 \"D\" type 0, data type 0x61, far 2*0x10000\n"
         "0x000074 LEDATA length 0x000C checksum 0x53 ok\n"
         "    segment 1 \"CODE\" offset 0x0000, 8 data bytes\n"
         "    0000: 00 00 00 00 00 00 00 00\n"
         "0x000083 FIXUPP length 0x0005 checksum 0x40 ok\n"
         "    fixup at 0x000, segment offset 0x0000: offset M=1, frame F5 target, target T6 external 5 \"D\", value 0x0000\n",
         true},
        {"ALIAS pairs",
         omf_record(0xC6, hex("03 6E 65 77 03 6F 6C 64")),
         "0x00003A ALIAS length 0x0009 checksum 0xA2 ok\n"
         "    alias \"new\" stands for \"old\"\n",
         true},
        {"LLNAMES go on from the LNAMES indices",
         omf_record(0xCA, hex("03 4C 4F 43")) + omf_record(0x98, hex("28 00 00 05 02 01")),
         "0x00003A LLNAMES length 0x0005 checksum 0x50 ok\n"
         "    name 5 \"LOC\"\n"
         "0x000042 SEGDEF length 0x0007 checksum 0x31 ok\n"
         "    segment 3: name 5 \"LOC\", class 2 \"CODE\", overlay 1 \"\", length 0x0000\n"
         "    acbp 0x28: align 1 byte, combine 2 public, big 0, page 0\n",
         true},
        {"SEGDEF32, PUBDEF32 and LEDATA32 with 32-bit fields; an absolute segment; the big bit",
         omf_record(0x99, hex("A9 00 00 01 00 02 02 01")) +
             omf_record(0x91, hex("00 03 01 58 10 00 01 00 00")) +
             omf_record(0xA1, hex("03 FE FF 00 00 90")) + omf_record(0x98, hex("00 00 B8 00 00 00 03 03 01")) +
             omf_record(0x98, hex("6A 00 00 02 02 01")),
         "0x00003A SEGDEF32 length 0x0009 checksum 0xAF ok\n"
         "    segment 3: name 2 \"CODE\", class 2 \"CODE\", overlay 1 \"\", length 0x00010000\n"
         "    acbp 0xA9: align 5 dword, combine 2 public, big 0, page 1, use32\n"
         "0x000046 PUBDEF32 length 0x000A checksum 0xF8 ok\n"
         "    base group 0, segment 3 \"CODE\"\n"
         "    public \"X\" offset 0x00010010 type 0\n"
         "0x000053 LEDATA32 length 0x0007 checksum 0xC8 ok\n"
         "    segment 3 \"CODE\" offset 0x0000FFFE, 1 data bytes\n"
         "    0000FFFE: 90\n"
         "0x00005D SEGDEF length 0x000A checksum 0x9F ok\n"
         "    segment 4: name 3 \"DATA\", class 3 \"DATA\", overlay 1 \"\", length 0x0000\n"
         "    acbp 0x00: align 0 absolute, combine 0 private, big 0, page 0, frame 0xB800 offset 0x00\n"
         "0x00006A SEGDEF length 0x0007 checksum 0xF2 ok\n"
         "    segment 5: name 2 \"CODE\", class 2 \"CODE\", overlay 1 \"\", length 0x10000 (big)\n"
         "    acbp 0x6A: align 3 paragraph, combine 2 public, big 1, page 0\n",
         true},
        {"COMENT classes: memory model, DOSSEG, default library, LIBMOD, weak externals",
         omf_record(0x88, hex("80 9D 33 73 4F")) + omf_record(0x88, hex("80 9E")) +
             omf_record(0x88, hex("40 9F 05 43 4C 49 42 53")) +
             omf_record(0x88, hex("40 A3 03 6D 6F 64")) + omf_record(0x8C, hex("01 57 00 01 44 00")) +
             omf_record(0x88, hex("80 A8 01 02")) + omf_record(0x88, hex("00 C0 01 02 41")),
         "0x00003A COMENT length 0x0006 checksum 0x60 ok\n"
         "    type 0x80 no purge, class 0x9D memory model\n"
         "    text \"3sO\"\n"
         "0x000043 COMENT length 0x0003 checksum 0x57 ok\n"
         "    type 0x80 no purge, class 0x9E DOSSEG\n"
         "0x000049 COMENT length 0x0009 checksum 0x1E ok\n"
         "    type 0x40 no list, class 0x9F default library\n"
         "    text \"CLIBS\"\n"
         "0x000055 COMENT length 0x0007 checksum 0x4B ok\n"
         "    type 0x40 no list, class 0xA3 LIBMOD\n"
         "    module \"mod\"\n"
         "0x00005F EXTDEF length 0x0007 checksum 0xD0 ok\n"
         "    external 1 \"W\" type 0\n"
         "    external 2 \"D\" type 0\n"
         "0x000069 COMENT length 0x0005 checksum 0x48 ok\n"
         "    type 0x80 no purge, class 0xA8 weak externals\n"
         "    weak external 1 \"W\", else external 2 \"D\"\n"
         "0x000071 COMENT length 0x0006 checksum 0x6E ok\n"
         "    type 0x00, class 0xC0\n"
         "    bytes 01 02 41\n"
         "    text \"\\x01\\x02A\"\n",
         true},
        {"COMDAT with iterated data, in its own form and expanded",
         omf_record(0xC2, hex("02 12 00 00 00 00 03  02 00 00 00 02 41 42")),
         "0x00003A COMDAT length 0x000F checksum 0x91 ok\n"
         "    flags 0x02 iterated, selection pick any, allocation far data, align 0, offset 0x0000,"
         " type 0\n"
         "    name 3 \"DATA\", iterated data\n"
         "    repeat 2: 41 42\n"
         "    expanded: 4 bytes\n"
         "    0000: 41 42 41 42\n",
         true},
        {"VERNUM and VENDEXT",
         omf_record(0xCC, hex("05 31 2E 30 2E 30")) + omf_record(0xCE, hex("07 00 41 42")),
         "0x00003A VERNUM length 0x0007 checksum 0x3B ok\n"
         "    version \"1.0.0\"\n"
         "0x000044 VENDEXT length 0x0005 checksum 0xA3 ok\n"
         "    vendor 7\n"
         "    bytes 41 42\n"
         "    text \"AB\"\n",
         true},
        {"damage: LIDATA content cut off by the end of the record",
         omf_record(0xA2, hex("01 00 00 01 00 00 00 05 AA BB")),
         "0x00003A LIDATA length 0x000B checksum 0xE7 ok\n"
         "    segment 1 \"CODE\" offset 0x0000, iterated data\n"
         "    error: the record ends inside the content\n",
         false},
        {"damage: an iterated block that counts more nested blocks than the record holds",
         omf_record(0xA2, hex("01 00 00  02 00 03 00  01 00 00 00 01 AA")),
         "0x00003A LIDATA length 0x000E checksum 0x9E ok\n"
         "    segment 1 \"CODE\" offset 0x0000, iterated data\n"
         "    error: the record ends inside the nested blocks of an iterated block\n",
         false},
        {"damage: a communal data type that is not defined",
         omf_record(0xB0, hex("01 43 00 63 02")),
         "0x00003A COMDEF length 0x0006 checksum 0x",
         false},
        {"damage: a common length that opens with no length byte",
         omf_record(0xB0, hex("01 43 00 62 85 00")),
         "0x00003A COMDEF length 0x0007 checksum 0x1E ok\n"
         "    common 1 \"C\" type 0, data type 0x62, near 0x0\n"
         "    error: communal length opens with 0x85, not a length byte, 0x81, 0x84 or 0x88\n",
         false},
        {"damage: a back-patch location type that is not defined, a CEXTDEF name that names nothing",
         omf_record(0xB2, hex("01 05")) + omf_record(0xBC, hex("09 00")),
         "0x00003A BAKPAT length 0x0003 checksum 0x",
         false},
        {"a record type outside the standard is a note, not damage",
         omf_record(0xD0, hex("01 02 03")),
         "0x00003A type 0xD0 length 0x0004 checksum 0x26 ok\n"
         "    note: record type 0xD0 is outside the OMF standard\n"
         "    body 01 02 03\n",
         true},
    };
}

TEST(OmfRecords, EachRecordListsFieldByField) {
    for (const RecordCase& record : record_cases()) {
        Bytes module = opening();
        size_t from = module.size();
        module += record.records;
        module += hex(MODEND_PLAIN);
        bool clean = false;
        std::string listing = listing_from(module, from, clean);
        EXPECT_EQ(listing.substr(0, std::string(record.expected).size()), record.expected)
            << record.what << "\n" << listing;
        EXPECT_EQ(clean, record.clean) << record.what << "\n" << listing;
    }
}

// A module type without a start address, followed by a start address's
// bytes all the same, as some compilers write it: valid, and a linker takes
// no start address from it, so it is a note that says what the bytes read as.
TEST(OmfRecords, StartAddressBytesAfterATypeWithoutOneAreANote) {
    const struct {
        const char* body; // MODEND's
        const char* note;
    } cases[] = {
        {"00 00 01 01 00 00",
         "5 bytes follow it: 00 01 01 00 00, which read as start frame F0 segment 1 \"CODE\", "
         "target T0 segment 1 \"CODE\", displacement 0x0000"},
        {"00 34 12 10 00", "4 bytes follow it: 34 12 10 00, which read as start frame 0x1234 offset 0x0010"},
        {"00 01 02 03", "3 bytes follow it: 01 02 03"},
    };
    for (const auto& c : cases) {
        Bytes module = opening() + omf_record(0x8A, hex(c.body));
        std::string listing;
        EXPECT_TRUE(list_file(module, listing)) << listing;
        std::string expected = std::string("    module type 0x00: main 0, start address 0\n"
                                           "    note: the module type names no start address, and a "
                                           "linker takes none, but ") + c.note + "\n";
        EXPECT_NE(listing.find(expected), std::string::npos) << expected << "\nin\n" << listing;
    }
}

} // namespace
