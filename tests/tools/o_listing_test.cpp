// The O file listing: one item a line with its file offset, module
// boundaries, the end mark and what follows it, and damage where it is.
#include "tests/support/support.h"
#include "tools/tools.h"

#include <gtest/gtest.h>

namespace {

Bytes hex(const std::string& text) {
    ByteString bytes;
    EXPECT_TRUE(parse_hex(text, bytes)) << text;
    return bytes;
}

struct OListingCase {
    const char* what;    // what the case shows
    const char* bytes;   // the O file
    bool clean;          // whether the file is sound
    const char* listing; // the expected listing
};

const OListingCase O_LISTINGS[] = {
    {"two modules, an end mark and bytes after it",
     "05 01 5F 6D 00 03 00 03 03 00 00 00 83 B8 00 00 06 03 00 00"
     " 04 02 07 00 14 00 00 1A 41 42",
     true,
     "; module 1 at 0x000000\n"
     "    seg prog                            ; 0x000000\n"
     "    name \"_m\" 3                         ; 0x000001\n"
     "    define 3 0x0000                     ; 0x000007\n"
     "    bytes B8 00 00                      ; 0x00000C\n"
     "    fix offset 3                        ; 0x000010\n"
     "    end                                 ; 0x000013\n"
     "; module 2 at 0x000014\n"
     "    seg data                            ; 0x000014\n"
     "    reserve 7 0x0014                    ; 0x000015\n"
     "    end                                 ; 0x00001A\n"
     "    endmark                             ; 0x00001B\n"
     "    trailer 41 42                       ; 0x00001C\n"},
    {"a module that holds only its end item, then the end of the data",
     "00 00", true,
     "; module 1 at 0x000000\n"
     "    end                                 ; 0x000000\n"
     "; module 2 at 0x000001\n"
     "    end                                 ; 0x000001\n"},
    {"the skip items with their tags, and names with bytes to escape",
     "0C 61 00 34 12 01 FF 0E 22 5C 00 0F 00 10 05 00 12 7F 00 06 00 00", true,
     "; module 1 at 0x000000\n"
     "    skip block 0x0C \"a\" 0x1234 FF       ; 0x000000\n"
     "    skip string \"\\\"\\\\\"                  ; 0x000007\n"
     "    skip string 0x0F \"\"                 ; 0x00000B\n"
     "    skip word 0x0005                    ; 0x00000D\n"
     "    skip stringword \"\\x7F\" 0x0006       ; 0x000010\n"
     "    end                                 ; 0x000015\n"},
    {"the first byte is never an end mark: 0x1A there is an invalid tag",
     "1A 00", false,
     "; module 1 at 0x000000\n"
     "    raw 1A                              ; 0x000000\n"
     "; error: invalid tag 0x1A: no item can be read past it\n"
     "    raw 00                              ; 0x000001\n"},
    {"tag 0x80 is a bytes item of no bytes, which does not exist",
     "04 80 81 00", false,
     "; module 1 at 0x000000\n"
     "    seg data                            ; 0x000000\n"
     "    raw 80                              ; 0x000001\n"
     "; error: invalid tag 0x80: no item can be read past it\n"
     "    raw 81 00                           ; 0x000002\n"},
    {"the data ends inside a name item",
     "14 01 41 42", false,
     "; module 1 at 0x000000\n"
     "    large                               ; 0x000000\n"
     "    raw 01 41 42                        ; 0x000001\n"
     "; error: O module 1 is cut off by the end of the data inside a name item\n"},
    {"the data ends between items, before the end item",
     "00 13", false,
     "; module 1 at 0x000000\n"
     "    end                                 ; 0x000000\n"
     "; module 2 at 0x000001\n"
     "    seg eseg                            ; 0x000001\n"
     "; error: O module 2 is cut off by the end of the data: no end item\n"},
    {"a label beyond the label maps",
     "15 D0 07 00", false,
     "; module 1 at 0x000000\n"
     "    fix pointer 2000                    ; 0x000000\n"
     "; error: label 2000 is beyond 1999\n"
     "    end                                 ; 0x000003\n"},
    {"an empty file holds no O module", "", false,
     "; module 1 at 0x000000\n"
     "; error: O module 1 is cut off by the end of the data: no end item\n"},
};

TEST(OListing, ShowsItemsModulesAndDamage) {
    for (const OListingCase& example : O_LISTINGS) {
        std::string listing;
        bool clean = list_o_file(hex(example.bytes), listing);
        EXPECT_EQ(clean, example.clean) << example.what;
        std::string diff = line_diff(split_lines(example.listing), split_lines(listing));
        EXPECT_TRUE(diff.empty()) << example.what << "\n" << diff;
    }
}

TEST(OListing, RowsOfBytesAfterTheEndMarkHold16Each) {
    Bytes file = {0x00, 0x1A};
    for (int i = 0; i < 20; ++i) file.push_back(static_cast<uint8_t>(i));
    std::string listing;
    EXPECT_TRUE(list_o_file(file, listing));
    EXPECT_NE(listing.find("    trailer 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F ; 0x000002\n"
                           "    trailer 10 11 12 13                 ; 0x000012\n"),
              std::string::npos)
        << listing;
}

} // namespace
