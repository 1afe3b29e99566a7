// OMF libraries: the header with its page size and dictionary place, each
// member module at its page, the dictionary from names to modules, and the
// extended dictionary of which module needs which.
#include "tests/tools/known_records.h"

#include <utility>

namespace {

constexpr size_t PAGE = 16;
constexpr size_t BLOCK = 512;

void pad_to(Bytes& bytes, size_t boundary) {
    while (bytes.size() % boundary != 0) bytes.push_back(0);
}

// A record whose length makes it end on a boundary; its checksum is right.
Bytes padded_record(uint8_t type, Bytes body, size_t at, size_t boundary) {
    size_t end = (at + 3 + body.size() + 1 + boundary - 1) / boundary * boundary;
    body.resize(end - at - 4, 0);
    return omf_record(type, body);
}

// Member 1 "A" defines _FOO; member 2 "B" defines _BAR and needs _FOO.
struct LibraryParts {
    Bytes members;   // from page 1 to the end record
    size_t second;   // page of member 2
};

LibraryParts members() {
    LibraryParts parts;
    parts.members = omf_record(0x80, hex("01 41")) +
                    omf_record(0x90, hex("00 00 00 00 04 5F 46 4F 4F 00 00 00")) + hex(MODEND_PLAIN);
    pad_to(parts.members, PAGE);
    parts.second = 1 + parts.members.size() / PAGE;
    parts.members += omf_record(0x80, hex("01 42")) + omf_record(0x8C, hex("04 5F 46 4F 4F 00")) +
                     omf_record(0x90, hex("00 00 00 00 04 5F 42 41 52 02 00 00")) + hex(MODEND_PLAIN);
    pad_to(parts.members, PAGE);
    return parts;
}

// One dictionary block: bucket i leads to entry i, which names a page.
Bytes dictionary_block(const std::vector<std::pair<std::string, uint16_t>>& entries) {
    Bytes block(BLOCK, 0);
    size_t at = 38;
    for (size_t i = 0; i < entries.size(); ++i) {
        block[i] = static_cast<uint8_t>(at / 2);
        const std::string& name = entries[i].first;
        block[at] = static_cast<uint8_t>(name.size());
        for (size_t c = 0; c < name.size(); ++c) block[at + 1 + c] = static_cast<uint8_t>(name[c]);
        block[at + 1 + name.size()] = static_cast<uint8_t>(entries[i].second);
        block[at + 2 + name.size()] = static_cast<uint8_t>(entries[i].second >> 8);
        at += 3 + name.size();
        at += at % 2;
    }
    block[37] = static_cast<uint8_t>(at / 2);
    return block;
}

// Two modules, module 2 (at page `second`) needs module 1. The length word
// counts the bytes after it, and the list offsets count from there: from the
// module count, past the table of two entries and its null entry, module 1's
// list (empty) is at 14 and module 2's at `needs_at`, 16.
Bytes extended_dictionary(size_t second, uint8_t needs_at) {
    Bytes table = hex("02 00");
    table += {1, 0, 14, 0, static_cast<uint8_t>(second), 0, needs_at, 0};
    table += hex("00 00 00 00");
    table += hex("00 00  01 00 00 00");
    return Bytes{0xF2, static_cast<uint8_t>(table.size()), 0} + table;
}

Bytes library(const std::vector<std::pair<std::string, uint16_t>>& entries, bool extended) {
    LibraryParts parts = members();
    size_t dictionary = (PAGE + parts.members.size() + 3 + 1 + BLOCK - 1) / BLOCK * BLOCK;
    Bytes header_body = {static_cast<uint8_t>(dictionary), static_cast<uint8_t>(dictionary >> 8), 0, 0,
                         1, 0, 0x01};
    Bytes bytes = padded_record(0xF0, header_body, 0, PAGE);
    bytes += parts.members;
    bytes += padded_record(0xF1, {}, bytes.size(), BLOCK);
    bytes += dictionary_block(entries);
    if (extended) bytes += extended_dictionary(parts.second, 16);
    return bytes;
}

TEST(OmfLibrary, HeaderMembersAndDictionary) {
    Bytes file = library({{"_FOO", 1}, {"_BAR", 3}, {"A!", 1}, {"B!", 3}}, true);
    ASSERT_EQ(members().second, 3u);
    std::string listing;
    std::vector<ModuleView> views;
    EXPECT_TRUE(list_file(file, listing, views)) << listing;
    const char* expected =
        "0x000000 LIBHDR length 0x000D checksum 0x";
    EXPECT_EQ(listing.find(expected), 0u) << listing;
    const char* parts[] = {
        "    page size 16, dictionary at 0x000200, 1 blocks, flags 0x01 case-sensitive\n"
        "; member 1 at page 1, 0x000010\n"
        "0x000010 THEADR length 0x0003 checksum 0x3B ok\n"
        "    module name \"A\"\n",
        "    public \"_FOO\" offset 0x0000 type 0\n",
        "; member 2 at page 3, 0x000030\n"
        "0x000030 THEADR length 0x0003 checksum 0x3A ok\n"
        "    module name \"B\"\n",
        "0x000060 LIBEND length 0x019D\n"
        "0x000200 dictionary, 1 blocks\n"
        "    block 0 bucket 0: \"_FOO\" -> page 1 module \"A\"\n"
        "    block 0 bucket 1: \"_BAR\" -> page 3 module \"B\"\n"
        "    block 0 bucket 2: \"A!\" -> page 1 module \"A\"\n"
        "    block 0 bucket 3: \"B!\" -> page 3 module \"B\"\n"
        "0x000400 extended dictionary length 0x0014, 2 modules\n"
        "    module 1 page 1 \"A\", needs nothing\n"
        "    module 2 page 3 \"B\", needs 1\n",
    };
    for (const char* part : parts) EXPECT_NE(listing.find(part), std::string::npos) << part << "\nin\n" << listing;
    ASSERT_EQ(views.size(), 2u);
    EXPECT_EQ(views[1].name, "B");
    ASSERT_EQ(views[1].symbols.size(), 2u);
    EXPECT_EQ(views[1].symbols[0].kind, 'U');
}

// The last byte of a library header is padding, not a checksum: 0, the
// sum of the page, or any other byte, the library lists without damage.
TEST(OmfLibrary, HeaderLastByteIsNoChecksumAndNeverDamage) {
    Bytes file = library({{"_FOO", 1}}, false);
    uint8_t right = file[PAGE - 1];
    ASSERT_NE(right, 0u);
    uint8_t wrong = right == 0x5A ? 0x5B : 0x5A;
    const std::pair<uint8_t, const char*> cases[] = {{right, " ok\n"}, {0, " not computed\n"},
                                                     {wrong, " not computed\n"}};
    for (auto [last, words] : cases) {
        file[PAGE - 1] = last;
        std::string listing;
        EXPECT_TRUE(list_file(file, listing)) << listing;
        EXPECT_EQ(listing.find("0x000000 LIBHDR length 0x000D checksum 0x" + hex_byte(last) + words),
                  0u) << listing;
        EXPECT_EQ(listing.find("error:"), std::string::npos) << listing;
    }
}

struct DamagedLibrary {
    const char* what;   // the fault
    Bytes file;         // a library holding it
    const char* report; // the line that reports it
};

TEST(OmfLibrary, DamageIsReportedWhereItIs) {
    Bytes sound = library({{"_FOO", 1}}, false);
    Bytes cut_dictionary(sound.begin(), sound.end() - 100);
    Bytes bad_member = sound;
    bad_member[PAGE + 4] ^= 0x01; // the name of module A: its checksum no longer holds
    Bytes no_module = sound;
    no_module[PAGE] = 0x55;
    const DamagedLibrary cases[] = {
        {"a dictionary entry that leads to no member", library({{"_FOO", 2}}, false),
         "    block 0 bucket 0: \"_FOO\" -> page 2\n    error: no member module starts at page 2\n"},
        {"a dictionary that runs past the end of the file", cut_dictionary,
         "    error: the dictionary runs past the end of the file\n"},
        {"a member record with a bad checksum", bad_member, " bad, should be 0x"},
        {"an extended dictionary list that runs past its end",
         library({{"_FOO", 1}}, false) + extended_dictionary(3, 20),
         "    module 2 page 3 \"B\", needs nothing\n"
         "    error: the list of the modules that module 2 needs runs past the extended dictionary\n"},
    };
    for (const DamagedLibrary& damaged : cases) {
        std::string listing;
        EXPECT_FALSE(list_file(damaged.file, listing)) << damaged.what;
        EXPECT_NE(listing.find(damaged.report), std::string::npos) << damaged.what << "\n" << listing;
    }
    // A first member that is no module makes the file no library: it is read as an O file.
    std::string listing;
    EXPECT_FALSE(is_omf_library(no_module));
}

} // namespace
