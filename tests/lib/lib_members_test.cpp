// What an O file becomes in a library: one member per O module, each the
// module vesko writes for that O module alone, from the state the earlier
// O modules leave.
#include "tests/lib/lib_fixture.h"

namespace {

// The library's members as the lister lists each of them.
std::vector<std::string> member_listings(const LibScratch& scratch, const std::string& library) {
    std::vector<ModuleView> views;
    std::string all = read_back(scratch.at(library), views);
    std::vector<std::string> listings;
    size_t at = 0;
    while ((at = all.find("; member ", at)) != std::string::npos) {
        size_t end = all.find("; member ", at + 1);
        if (end == std::string::npos) end = all.find(" LIBEND ", at);
        listings.push_back(all.substr(at, end - at));
        at = end;
    }
    return listings;
}

struct MemberLines {
    size_t member;              // from 0
    std::vector<const char*> lines; // each must stand in the member's listing
};

void expect_members(const std::vector<std::string>& listings, const std::vector<MemberLines>& expected) {
    for (const MemberLines& member : expected) {
        ASSERT_LT(member.member, listings.size());
        for (const char* line : member.lines)
            EXPECT_NE(listings[member.member].find(line), std::string::npos)
                << "member " << member.member + 1 << " lacks: " << line << "\n" << listings[member.member];
    }
}

// A name defined in one O module and used in another is a public in the
// one and an external in the other, reached through the group frame one
// module gives it; a common is a communal of the largest size in every
// member that names it; publics stand at their offsets in their own share.
TEST(LibMembers, NamesAcrossOModules) {
    LibScratch scratch;
    write_o_file(scratch, "CLIB.O", CLIB_TEXT);
    ASSERT_EQ(run_lib(scratch, {"create", "clib.lib", "CLIB.O"}).status, 0);
    std::vector<std::string> listings = member_listings(scratch, "clib.lib");
    ASSERT_EQ(listings.size(), 3u);
    expect_members(listings, {
        {0, {"module name \"CLIB_1\"", "public \"PUTS\" offset 0x0000", "public \"MSG\" offset 0x0000",
             "SEGDEF length 0x0007 checksum 0x0F ok\n    segment 1: name 2 \"DATA\", class 2 \"DATA\", overlay 1 \"\", length 0x0005"}},
        {1, {"module name \"CLIB_2\"", "external 1 \"PUTS\"", "external 2 \"MSG\"", "public \"MAIN2\" offset 0x0000",
             "common 3 \"NCOM\" type 0, data type 0x62, near 0x8",
             "frame F1 group 1 \"DGROUP\", target T6 external 2 \"MSG\"",
             "offset M=0, frame F1 group 2 \"PGROUP\", target T6 external 1 \"PUTS\"",
             "frame F1 group 1 \"DGROUP\", target T6 external 3 \"NCOM\""}},
        {2, {"module name \"CLIB_3\"", "common 1 \"NCOM\" type 0, data type 0x62, near 0x8",
             "public \"SHOWC\" offset 0x0000"}},
    });
    EXPECT_EQ(listings[1].find("public \"PUTS\""), std::string::npos) << "a name has one definition";
}

// An O file of one O module gives the module vesko writes for it, byte for
// byte, in either model.
TEST(LibMembers, OneOModuleIsVeskosModule) {
    const char* BODY = "seg data\ndefine 1 0\nbytes 11 22\nseg prog\nname \"entry\" 2\ndefine 2 0\n"
                       "name \"ext\" 3\nreserve 4 6\nbytes B8 00 00\nfix offset 1\nbytes E8 00 00\n"
                       "fix relative 3\nbytes A1 00 00\nfix offset 4\nbytes 9A 00 00 00 00\nfix pointer 3\n"
                       "bytes FF 1E 00 00\nfix indirect 3\nbytes C3\nend\n";
    for (bool large : {false, true}) {
        SCOPED_TRACE(large ? "large" : "small");
        LibScratch scratch;
        write_o_file(scratch, "SOLO.O", std::string(large ? "large\n" : "") + BODY);
        convert_o_file(scratch, "SOLO.O", "SOLO");
        ASSERT_EQ(run_lib(scratch, {"create", "solo.lib", "SOLO.O"}).status, 0);
        read_back(scratch.at("solo.lib"));
        ASSERT_EQ(run_lib(scratch, {"extract", "solo.lib", "SOLO", "-o", "member.obj"}).status, 0);
        EXPECT_EQ(file_bytes(scratch.at("member.obj")), file_bytes(scratch.at("SOLO.OBJ")));
    }
}

// The current segment carries over into the next O module, and the large
// model that a later O module declares holds for every member; their code
// segment is one public segment named after the file, as the one module's
// code is one segment.
TEST(LibMembers, StateOfEarlierOModules) {
    LibScratch scratch;
    write_o_file(scratch, "CARRY.O",
                 "seg data\nbytes 11 22\nend\nbytes 33\nend\nseg prog\nname \"f\" 1\ndefine 1 0\nbytes CB\nlarge\nend\n");
    ASSERT_EQ(run_lib(scratch, {"create", "carry.lib", "CARRY.O"}).status, 0);
    std::vector<std::string> listings = member_listings(scratch, "carry.lib");
    ASSERT_EQ(listings.size(), 3u);
    expect_members(listings, {
        {0, {"name 5 \"CARRY_PROG\"", "segment 1: name 2 \"DATA\", class 2 \"DATA\", overlay 1 \"\", length 0x0002"}},
        {1, {"name 5 \"CARRY_PROG\"", "segment 1 \"DATA\" offset 0x0000, 1 data bytes\n    0000: 33\n"}},
        {2, {"module name \"CARRY_3\"", "segment 2: name 5 \"CARRY_PROG\", class 4 \"PROG\", overlay 1 \"\", length 0x0001\n"
             "    acbp 0x28: align 1 byte, combine 2 public", "public \"F\" offset 0x0000"}},
    });
}

// A far common of the large model is a far communal of the largest size.
TEST(LibMembers, FarCommonIsFarCommunal) {
    LibScratch scratch;
    write_o_file(scratch, "FAR.O",
                 "large\nseg eseg\nname \"fc\" 1\nreserve 1 16\nend\nseg eseg\nname \"fc\" 1\nreserve 1 300\n"
                 "seg prog\nbytes 9A 00 00 00 00\nfix pointer 1\nend\n");
    ASSERT_EQ(run_lib(scratch, {"create", "far.lib", "FAR.O"}).status, 0);
    std::vector<std::string> listings = member_listings(scratch, "far.lib");
    ASSERT_EQ(listings.size(), 2u);
    expect_members(listings, {
        {0, {"common 1 \"FC\" type 0, data type 0x61, far 300*0x1"}},
        {1, {"common 1 \"FC\" type 0, data type 0x61, far 300*0x1", "pointer M=1, frame F2 external 1 \"FC\", target T6 external 1 \"FC\""}},
    });
}

} // namespace
