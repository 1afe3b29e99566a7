// Modules in the shapes that other producers write, which every linker
// takes: each lists with status 0 and no error line, and a copy damaged in
// the same place is reported there, with status 1.
#include "tests/tools/known_records.h"

namespace {

// A record whose checksum byte is 0, as some translators leave it.
Bytes unsummed(uint8_t type, const Bytes& body) {
    Bytes record = omf_record(type, body);
    record.back() = 0;
    return record;
}

Bytes module_of(const std::vector<Bytes>& records) {
    Bytes module;
    for (const Bytes& record : records) module += record;
    return module;
}

// LNAMES "", "_TEXT", "CODE".
const char TEXT_NAMES[] = "00 05 5F 54 45 58 54 04 43 4F 44 45";

// A converter's module: overlay name index 0 in its SEGDEF.
Bytes overlay_zero(const char* overlay) {
    return module_of({hex(THEADR_TEST), omf_record(0x96, hex(TEXT_NAMES)),
                      omf_record(0x98, hex(std::string("28 04 00 02 03 ") + overlay)),
                      omf_record(0xA0, hex("01 00 00 90 90 90 C3")), hex(MODEND_PLAIN)});
}

// A C++ compiler's module, checksum 0 in every record: _TEXT calls the
// inline function @f$qv, whose code lies in a virtual segment that a COMDEF
// entry of data type 0x01 (segment 1) declares; its LEDATA names it by the
// segment index 0x4001, and it calls the external _g.
Bytes virtual_segments(const char* data_segment) {
    return module_of({
        unsummed(0x80, hex("03 43 50 50")),
        unsummed(0x96, hex(TEXT_NAMES)),
        unsummed(0x98, hex("28 03 00 02 03 00")),
        unsummed(0x8C, hex("02 5F 67 00")),
        unsummed(0xB0, hex("05 40 66 24 71 76 00 01 04")),
        unsummed(0xA0, hex(std::string(data_segment) + " 00 00 E8 00 00 C3")),
        unsummed(0x9C, hex("84 01 56 01")),
        unsummed(0xA0, hex("01 00 00 E8 00 00")),
        unsummed(0x9C, hex("84 01 54 C0 01")),
        unsummed(0x8A, hex("00")),
    });
}

// An assembler's module: the 16-bit fix-ups of one LEDATA in a FIXUPP, its
// 32-bit ones in a FIXUPP32 after it; `between` stands between the LEDATA
// and the fix-ups.
Bytes two_fixup_records(const Bytes& between, const char* wide_locat) {
    return module_of({hex(THEADR_TEST), omf_record(0x96, hex(TEXT_NAMES)),
                      omf_record(0x98, hex("28 09 00 02 03 01")), omf_record(0x8C, hex("02 5F 67 00")),
                      omf_record(0xA0, hex("01 00 00 66 B8 00 00 00 00 B8 00 00")), between,
                      omf_record(0x9C, hex("C4 07 56 01")),
                      omf_record(0x9D, hex(std::string("E4 ") + wide_locat + " 56 01")),
                      hex(MODEND_PLAIN)});
}

struct ProducerCase {
    const char* what;               // the shape
    Bytes module;                   // a module in it
    std::vector<const char*> shows; // lines of its listing
    Bytes damaged;                  // a copy damaged there
    const char* damage;             // the line that reports it
};

std::vector<ProducerCase> producer_cases() {
    Bytes coment = omf_record(0x88, hex("00 00 03 61 73 6D"));
    Bytes one_wrong = unsummed(0x80, hex("04 54 45 53 54")) + hex("8A 02 00 00 01");
    return {
        {"overlay name index 0 in a SEGDEF", overlay_zero("00"),
         {"    segment 1: name 2 \"_TEXT\", class 3 \"CODE\", overlay 0 none, length 0x0004\n"},
         overlay_zero("09"), "    error: LNAMES index 9 names nothing\n"},
        {"checksum 0 in every record, and a computed one beside it",
         unsummed(0x80, hex("04 54 45 53 54")) + hex(MODEND_PLAIN),
         {"0x000000 THEADR length 0x0006 checksum 0x00 not computed\n",
          "0x000009 MODEND length 0x0002 checksum 0x74 ok\n"},
         one_wrong, "0x000009 MODEND length 0x0002 checksum 0x01 bad, should be 0x74\n"},
        {"a C++ compiler's virtual segment", virtual_segments("C0 01"),
         {"    common 2 \"@f$qv\" type 0, data type 0x01, virtual segment 1 in segment 1 \"_TEXT\","
          " length 0x4\n",
          "    virtual segment 1 \"@f$qv\" offset 0x0000, 4 data bytes\n",
          "    fixup at 0x001, segment offset 0x0001: offset M=0, frame F5 target, target T6"
          " external 1 \"_g\", value 0x0000\n",
          "    fixup at 0x001, segment offset 0x0001: offset M=0, frame F5 target, target T4"
          " virtual segment 1 \"@f$qv\", value 0x0000\n"},
         virtual_segments("C0 02"),
         "    error: segment index 0x4002 names no SEGDEF and no virtual segment (1 declared)\n"},
        {"a FIXUPP and a FIXUPP32 after one LEDATA", two_fixup_records({}, "02"),
         {"    fixup at 0x007, segment offset 0x0007: offset M=1, frame F5 target, target T6"
          " external 1 \"_g\", value 0x0000\n",
          "    fixup at 0x002, segment offset 0x00000002: offset32 M=1, frame F5 target, target T6"
          " external 1 \"_g\", value 0x00000000\n"},
         two_fixup_records({}, "06"),
         "    error: the patched bytes lie past the data of the LEDATA record\n"},
        {"a COMENT between a data record and its fix-ups", two_fixup_records(coment, "02"),
         {"    note: other records stand between these fix-ups and the LEDATA record at 0x00002B"
          " that they patch\n    fixup at 0x007, segment offset 0x0007: "},
         two_fixup_records(coment, "07"),
         "    error: the patched bytes lie past the data of the LEDATA record\n"},
        {"a PUBDEF of a group with segment index 0 and its frame",
         module_of({hex(THEADR_TEST), omf_record(0x96, hex("00 06 44 47 52 4F 55 50")),
                    omf_record(0x9A, hex("02")),
                    omf_record(0x90, hex("01 00 34 12 01 41 08 00 00")), hex(MODEND_PLAIN)}),
         {"    base group 1 \"DGROUP\", segment 0, frame 0x1234\n"
          "    public \"A\" offset 0x0008 type 0\n"},
         module_of({hex(THEADR_TEST), omf_record(0x96, hex("00 06 44 47 52 4F 55 50")),
                    omf_record(0x9A, hex("02")),
                    omf_record(0x90, hex("01 00 34")), hex(MODEND_PLAIN)}),
         "    error: the record ends inside the base frame\n"},
        {"a type index that no TYPDEF defines, as debug information numbers its types",
         module_of({hex(THEADR_TEST), omf_record(0x8C, hex("01 41 05 01 42 06")), hex(MODEND_PLAIN)}),
         {"    external 1 \"A\" type 5\n    note: type 5 names no TYPDEF record; linkers ignore"
          " type indices (noted once a module)\n    external 2 \"B\" type 6\n0x"},
         module_of({hex(THEADR_TEST), omf_record(0x8C, hex("01 41 05 01 42")), hex(MODEND_PLAIN)}),
         "    error: the record ends inside the type index\n"},
        {"a DLL's exports and imports: by ordinal, resident, with parameter words",
         module_of({hex(THEADR_TEST),
                    omf_record(0x88, hex("00 A0 02 C3 03 45 58 50 00 07 00")),
                    omf_record(0x88, hex("00 A0 01 01 04 5F 49 4D 50 06 4B 45 52 4E 45 4C 05 00")),
                    hex(MODEND_PLAIN)}),
         {"    EXPDEF \"EXP\" internal \"\" (the exported name), flags 0xC3, ordinal 7,"
          " resident name, 3 parameter words\n",
          "    IMPDEF \"_IMP\" from module \"KERNEL\", ordinal 5\n"},
         module_of({hex(THEADR_TEST), omf_record(0x88, hex("00 A0 02 C3 03 45 58 50 00 07")),
                    hex(MODEND_PLAIN)}),
         "    error: the record ends inside the export ordinal\n"},
        {"a module that opens with LHEADR, as a librarian's modules do",
         omf_record(0x82, hex("04 54 45 53 54")) + hex(MODEND_PLAIN),
         {"0x000000 LHEADR length 0x0006 checksum 0x34 ok\n    module name \"TEST\"\n"},
         omf_record(0x82, hex("04 54 45 53 54")) + hex(MODEND_PLAIN) + omf_record(0x96, hex("00")),
         "    error: record after MODEND\n"},
        {"two modules in one file, as a linker reads them one after the other",
         overlay_zero("00") + overlay_zero("00"),
         {"0x000033 THEADR length 0x0006 checksum 0x36 ok\n    module name \"TEST\"\n"},
         overlay_zero("00") + omf_record(0x96, hex(TEXT_NAMES)),
         "    error: record after MODEND\n"},
    };
}

TEST(OtherProducers, SoundModulesListWithoutErrorAndTheirDamagedCopiesFail) {
    Scratch scratch;
    for (const ProducerCase& example : producer_cases()) {
        std::string listing;
        EXPECT_TRUE(list_file(example.module, listing)) << example.what << "\n" << listing;
        EXPECT_EQ(listing.find("error:"), std::string::npos) << example.what << "\n" << listing;
        for (const char* line : example.shows)
            EXPECT_NE(listing.find(line), std::string::npos)
                << example.what << ": missing\n" << line << "in\n" << listing;
        write_file(scratch.path + "/sound.obj", example.module);
        RunResult sound = run_program(VESKO_LIST_BIN, {"sound.obj"}, scratch.path);
        EXPECT_EQ(sound.status, 0) << example.what << "\n" << sound.out << sound.err;
        EXPECT_EQ(sound.err, "") << example.what;

        std::string damaged;
        EXPECT_FALSE(list_file(example.damaged, damaged)) << example.what << "\n" << damaged;
        EXPECT_NE(damaged.find(example.damage), std::string::npos)
            << example.what << ", damaged: missing\n" << example.damage << "in\n" << damaged;
        write_file(scratch.path + "/damaged.obj", example.damaged);
        EXPECT_EQ(run_program(VESKO_LIST_BIN, {"damaged.obj"}, scratch.path).status, 1) << example.what;
    }
}

// An O file may open with the LHEADR byte as a bytes item; it stays an O
// file unless a whole LHEADR record stands there.
TEST(OtherProducers, AnOFileOpeningWithTheLheadrByteStaysAnOFile) {
    for (const char* o_file : {"82 08 00 42 4D 4F 44 B9 8A 02 00 00 74", "82 06 00 04 54 45 53 54 00 01"}) {
        std::string listing;
        list_file(hex(o_file), listing);
        EXPECT_EQ(listing.rfind("; module 1 at 0x000000\n", 0), 0u) << o_file << "\n" << listing;
    }
}

// A compiler may describe every segment with the 32-bit SEGDEF, a 16-bit
// one too; an assembler may describe a 32-bit one with the 16-bit SEGDEF.
// The P bit alone makes a segment 32-bit.
TEST(OtherProducers, ThePBitAloneMakesASegment32Bit) {
    const std::pair<const char*, bool> cases[] = {
        {"99 28 04 00 00 00 02 03 01", false}, {"98 29 04 00 02 03 01", true},
        {"99 29 04 00 00 00 02 03 01", true},  {"98 28 04 00 02 03 01", false}};
    for (auto [segdef, use32] : cases) {
        Bytes record = hex(segdef);
        Bytes module = module_of({hex(THEADR_TEST), omf_record(0x96, hex(TEXT_NAMES)),
                                  omf_record(record[0], Bytes(record.begin() + 1, record.end())),
                                  hex(MODEND_PLAIN)});
        std::string listing;
        std::vector<ModuleView> views;
        ASSERT_TRUE(list_file(module, listing, views)) << segdef << "\n" << listing;
        ASSERT_EQ(views.size(), 1u);
        ASSERT_EQ(views[0].segments.size(), 1u);
        EXPECT_EQ(views[0].segments[0].use32, use32) << segdef;
    }
}

// The views get a segment for the virtual segment, with its bytes and the
// fix-ups of its LEDATA, and every fix-up of both FIXUPP records after one
// LEDATA at its place.
TEST(OtherProducers, ViewsPlaceVirtualSegmentsAndEveryFixupRecord) {
    std::string listing;
    std::vector<ModuleView> modules;
    ASSERT_TRUE(list_file(overlay_zero("00") + overlay_zero("00"), listing, modules)) << listing;
    ASSERT_EQ(modules.size(), 2u);
    EXPECT_EQ(modules[1].segments.size(), 1u);
    listing.clear();
    std::vector<ModuleView> views;
    ASSERT_TRUE(list_file(virtual_segments("C0 01"), listing, views)) << listing;
    ASSERT_EQ(views.size(), 1u);
    const ModuleView& cpp = views[0];
    ASSERT_EQ(cpp.segments.size(), 2u);
    EXPECT_EQ(cpp.segments[1].name, "@f$qv");
    EXPECT_EQ(cpp.segments[1].class_name, "CODE");
    EXPECT_EQ(cpp.segments[1].length, 4u);
    Bytes bytes;
    read_segment_bytes(cpp.segments[1], 0, cpp.segments[1].length, bytes);
    EXPECT_EQ(bytes, hex("E8 00 00 C3"));
    EXPECT_TRUE(is_code_segment(cpp.segments[1], {}));
    ASSERT_EQ(cpp.fixups.size(), 2u);
    EXPECT_EQ(cpp.fixups[0].segment, 0u);
    EXPECT_EQ(cpp.fixups[0].target, "@f$qv");
    EXPECT_EQ(cpp.fixups[1].segment, 1u);
    EXPECT_EQ(cpp.fixups[1].offset, 1u);
    EXPECT_EQ(cpp.fixups[1].target, "_g");

    views.clear();
    ASSERT_TRUE(list_file(two_fixup_records({}, "02"), listing, views)) << listing;
    const std::vector<ViewFixup>& fixups = views[0].fixups;
    ASSERT_EQ(fixups.size(), 2u);
    EXPECT_EQ(fixups[0].offset, 7u);
    EXPECT_EQ(fixups[0].kind, "offset");
    EXPECT_EQ(fixups[1].offset, 2u);
    EXPECT_EQ(fixups[1].kind, "offset32");
}

} // namespace
