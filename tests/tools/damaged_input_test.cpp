// Damaged files: each fault is reported where it occurs, the listing goes
// on where it can, and the tools' exit statuses tell sound from damaged
// from unusable. No input, however random, crashes the listing.
#include "tests/tools/known_records.h"

#include <random>

namespace {

Bytes module_of(const std::vector<Bytes>& records) {
    Bytes module;
    for (const Bytes& record : records) module += record;
    return module;
}

struct DamagedModule {
    const char* what;       // the fault
    Bytes module;           // a module holding it
    const char* report;     // the lines that report it
    const char* goes_on_to; // a later line that shows the listing went on, or ""
};

std::vector<DamagedModule> damaged_modules() {
    Bytes theadr = hex(THEADR_TEST), lnames = hex(LNAMES_SMALL), modend = hex(MODEND_PLAIN);
    Bytes data = hex(SEGDEF_DATA_0124);
    return {
        {"a checksum that does not sum to zero", module_of({hex("80 06 00 04 54 45 53 54 37"), modend}),
         "0x000000 THEADR length 0x0006 checksum 0x37 bad, should be 0x36\n", "MODEND"},
        {"a record that runs past the end of the file",
         module_of({theadr, hex("A0 00 04 01 00 00 AA BB")}),
         "0x000009 LEDATA length 0x0400\n"
         "    error: the record runs past the end of the file: 5 bytes left\n", ""},
        {"a record header cut off", module_of({theadr, hex("8A 02")}),
         "0x000009 error: 2 bytes left, too few for a record header\n", ""},
        {"a length that leaves no room for the checksum", module_of({theadr, hex("96 00 00"), modend}),
         "0x000009 LNAMES length 0x0000\n    error: length 0 leaves no room for the checksum\n",
         "MODEND"},
        {"a SEGDEF name index that names no LNAMES name",
         module_of({theadr, lnames, omf_record(0x98, hex("48 00 00 09 02 01")), modend}),
         "    segment 1: name 9 <none>, class 2 \"DATA\", overlay 1 \"\", length 0x0000\n"
         "    error: LNAMES index 9 names nothing\n", "MODEND"},
        {"a PUBDEF segment index that names no SEGDEF",
         module_of({theadr, lnames, data, omf_record(0x90, hex("00 05 01 41 00 00 01")), modend}),
         "    base group 0, segment 5 <none>\n    error: SEGDEF index 5 names nothing\n",
         "    public \"A\" offset 0x0000 type 1\n"},
        {"a GRPDEF component that names no SEGDEF",
         module_of({theadr, lnames, data, omf_record(0x9A, hex("03 FF 01 FF 03")), modend}),
         "    component segment 3 <none>\n    error: SEGDEF index 3 names nothing\n", "MODEND"},
        {"a fix-up target external that was never declared",
         module_of({theadr, lnames, data, omf_record(0xA0, hex("01 00 00 00 00")),
                    omf_record(0x9C, hex("C4 00 16 01 04")), modend}),
         "    error: EXTDEF index 4 names nothing\n", "MODEND"},
        {"a field cut off by the end of the record body",
         module_of({theadr, omf_record(0x98, hex("48 00")), modend}),
         "    error: the record ends inside the segment length\n", "MODEND"},
        {"bytes left over in a record body", module_of({hex("80 07 00 04 54 45 53 54 00 35"), modend}),
         "    error: 1 bytes left over at the end of the record: 00\n", "MODEND"},
        {"a FIXUPP record that follows no LEDATA record",
         module_of({theadr, lnames, data, omf_record(0x9C, hex("C4 00 14 01 01")), modend}),
         "    error: FIXUPP follows no LEDATA, LIDATA or COMDAT record\n",
         "    fixup at 0x000: offset M=1, frame F1 group 1 <none>"},
        {"a fix-up whose bytes lie past the data record",
         module_of({theadr, lnames, data, omf_record(0xA0, hex("01 00 00 00 00")),
                    omf_record(0x9C, hex("CC 00 04 01 01")), modend}),
         "    error: the patched bytes lie past the data of the LEDATA record\n", "MODEND"},
        {"a module without MODEND", module_of({theadr}),
         "error: the module ends without a MODEND record\n", ""},
        {"a record after MODEND that opens no module", module_of({theadr, modend, lnames}),
         "    error: record after MODEND\n", ""},
        {"a second module cut off", module_of({theadr, modend, theadr}),
         "0x00000E THEADR length 0x0006 checksum 0x36 ok\n    module name \"TEST\"\n"
         "error: the module ends without a MODEND record\n", ""},
        {"an undefined location type and frame method",
         module_of({theadr, lnames, data, omf_record(0xA0, hex("01 00 00 00 00")),
                    omf_record(0x9C, hex("FC 00 64 01")), modend}),
         "    error: location type 15 is not defined\n    error: frame method F6 is not defined\n",
         "MODEND"},
    };
}

TEST(DamagedOmf, EachFaultIsReportedWhereItOccurs) {
    for (const DamagedModule& example : damaged_modules()) {
        std::string listing;
        EXPECT_FALSE(list_file(example.module, listing)) << example.what;
        size_t report = listing.find(example.report);
        EXPECT_NE(report, std::string::npos) << example.what << ":\n" << listing;
        if (*example.goes_on_to != '\0' && report != std::string::npos) {
            EXPECT_NE(listing.find(example.goes_on_to, report), std::string::npos)
                << example.what << ": the listing stops at the fault\n" << listing;
        }
    }
}

// ---- exit statuses of the binaries ------------------------------------------

TEST(ToolStatus, ListTellsSoundFromDamagedFromUnreadable) {
    Scratch scratch;
    write_file(scratch.path + "/sound.O", hex("05 83 B8 00 00 00"));
    write_file(scratch.path + "/cut.O", hex("05 83 B8"));
    write_file(scratch.path + "/sound.OBJ", hex(std::string(THEADR_TEST) + MODEND_PLAIN));
    write_file(scratch.path + "/bad.OBJ", hex(std::string(THEADR_TEST) + "8A 02 00 00 75"));
    struct Expect {
        std::vector<std::string> words;
        int status;
    };
    const Expect runs[] = {
        {{"sound.O"}, 0},          {{"sound.OBJ"}, 0}, {{"sound.O", "sound.OBJ"}, 0},
        {{"cut.O"}, 1},            {{"bad.OBJ"}, 1},   {{"sound.O", "bad.OBJ"}, 1},
        {{}, 2},                   {{"missing.O"}, 2}, {{"."}, 2},
        {{"bad.OBJ", "missing.O"}, 2},
    };
    for (const Expect& run : runs) {
        RunResult result = run_program(VESKO_LIST_BIN, run.words, scratch.path);
        std::string words;
        for (const std::string& word : run.words) words += " " + word;
        EXPECT_EQ(result.status, run.status) << "vesko-list" << words << "\n" << result.out << result.err;
    }
    RunResult two = run_program(VESKO_LIST_BIN, {"sound.O", "sound.OBJ"}, scratch.path);
    EXPECT_NE(two.out.find("; file sound.O\n"), std::string::npos) << two.out;
    EXPECT_NE(two.out.find("; file sound.OBJ\n"), std::string::npos) << two.out;
}

TEST(ToolStatus, OasmWritesOnlyWhatAssembles) {
    Scratch scratch;
    write_file(scratch.path + "/good.txt", std::string("seg prog\nbytes 90\nend\n"));
    write_file(scratch.path + "/bad.txt", std::string("seg prog\n\nbytes 9\nend\n"));
    RunResult good = run_program(VESKO_OASM_BIN, {"good.txt", "-o", "good.O"}, scratch.path);
    EXPECT_EQ(good.status, 0) << good.err;
    std::string bytes;
    EXPECT_TRUE(read_file(scratch.path + "/good.O", bytes));
    EXPECT_EQ(bytes, std::string("\x05\x81\x90\x00", 4));

    RunResult bad = run_program(VESKO_OASM_BIN, {"bad.txt", "-o", "bad.O"}, scratch.path);
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.err.rfind("bad.txt:3: ", 0), 0u) << bad.err;
    EXPECT_FALSE(path_exists(scratch.path + "/bad.O"));

    EXPECT_EQ(run_program(VESKO_OASM_BIN, {"good.txt"}, scratch.path).status, 2);
    EXPECT_EQ(run_program(VESKO_OASM_BIN, {"-o", "x.O", "missing.txt"}, scratch.path).status, 2);
    EXPECT_EQ(run_program(VESKO_OASM_BIN, {"good.txt", "-o", "no/such/dir/x.O"}, scratch.path).status, 2);
}

// ---- random bytes -------------------------------------------------------------

// A sound module and a sound O file, for mutations that reach past the first record.
Bytes sound_module() {
    Bytes module = hex(THEADR_TEST);
    module += hex(LNAMES_SMALL);
    module += hex(SEGDEF_DATA_0124);
    module += omf_record(0x9A, hex("03 FF 01"));
    module += hex("8E 04 00 00 00 80 EE 8C 06 00 03 41 42 43 01 A4");
    module += omf_record(0xA0, hex("01 00 00 B8 00 00 E8 00 00 11 22 33 44"));
    module += omf_record(0x9C, hex("C4 01 14 01 01 84 04 16 01 01 CC 06 26 01 01 C8 00 04 01 01"));
    module += hex(MODEND_PLAIN);
    return module;
}

Bytes sound_o_file() {
    return hex("05 01 5F 6D 00 03 00 03 03 00 00 00 83 B8 00 00 06 03 00 0C 61 00 34 12 01 FF"
               " 0E 22 00 12 41 00 05 00 14 13 15 03 00 00 00 1A 99");
}

Bytes random_input(std::mt19937& random, const Bytes& omf, const Bytes& o) {
    Bytes input;
    unsigned kind = random() % 4;
    if (kind < 2) {
        size_t size = random() % 300;
        for (size_t i = 0; i < size; ++i) input.push_back(static_cast<uint8_t>(random()));
        if (kind == 1 && !input.empty()) input[0] = OMF_THEADR;
        return input;
    }
    input = kind == 2 ? omf : o;
    for (unsigned flips = 1 + random() % 4; flips > 0; --flips)
        input[random() % input.size()] = static_cast<uint8_t>(random());
    if (random() % 3 == 0) input.resize(random() % input.size());
    return input;
}

TEST(RandomInput, ListingNeverFailsAndOFilesReadBack) {
    std::mt19937 random(20261218);
    Bytes omf = sound_module(), o = sound_o_file();
    std::string listing;
    ASSERT_TRUE(list_file(omf, listing)) << listing;
    listing.clear();
    ASSERT_TRUE(list_file(o, listing)) << listing;
    for (int round = 0; round < 4000; ++round) {
        Bytes input = random_input(random, omf, o);
        listing.clear();
        list_file(input, listing);
        if (!input.empty() && input[0] == OMF_THEADR) continue;
        Bytes back;
        AsmError error = {0, {}};
        ASSERT_TRUE(assemble_o_text(listing, back, error))
            << "round " << round << ", line " << error.line << ": " << error.message;
        ASSERT_EQ(back, input) << "round " << round << "\n" << listing;
    }
}

TEST(RandomInput, ListExitsWithZeroOrOneUnlessItIsNoObjectFile) {
    std::mt19937 random(7);
    Bytes omf = sound_module(), o = sound_o_file();
    Scratch scratch;
    for (int round = 0; round < 60; ++round) {
        Bytes input = random_input(random, omf, o);
        write_file(scratch.path + "/input", input);
        RunResult result = run_program(VESKO_LIST_BIN, {"input"}, scratch.path);
        ASSERT_EQ(result.signal, 0) << "round " << round;
        // 2 only for bytes that cannot open an object file, said so.
        bool foreign = !foreign_file_kind(input.data(), input.size()).empty();
        ASSERT_EQ(result.status == 2, foreign) << "round " << round << ": " << result.err;
        if (!foreign) ASSERT_TRUE(result.status == 0 || result.status == 1) << "round " << round;
        else ASSERT_EQ(result.out, "") << "round " << round;
    }
}

} // namespace
