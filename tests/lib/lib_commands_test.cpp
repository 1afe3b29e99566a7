// vesko-lib's commands end to end: the real binary in a scratch directory,
// its console text and status, the library's bytes, and every library read
// back with the lister's reader.
#include "tests/lib/lib_fixture.h"

namespace {

Bytes operator+(Bytes first, const Bytes& more) {
    first.insert(first.end(), more.begin(), more.end());
    return first;
}

} // namespace

namespace {

const char UTIL_TEXT[] = "seg prog\nname \"twice\" 1\ndefine 1 0\nbytes D1 E0 C3\nend\n";
const char UTIL_NEW_TEXT[] = "seg prog\nname \"triple\" 1\ndefine 1 0\nbytes 6B C0 03 C3\nend\n";

// CLIB.O, UTIL.OBJ (module UTIL) and new/UTIL.OBJ (module UTIL, another public).
void make_inputs(const LibScratch& scratch) {
    write_o_file(scratch, "CLIB.O", CLIB_TEXT);
    write_o_file(scratch, "UTIL.O", UTIL_TEXT);
    write_o_file(scratch, "UTILNEW.O", UTIL_NEW_TEXT);
    convert_o_file(scratch, "UTIL.O", "UTIL");
    std::filesystem::create_directory(utf8_path(scratch.at("new")));
    convert_o_file(scratch, "UTILNEW.O", "new/UTIL");
}

void expect_done(const RunResult& run, const std::string& out = "") {
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, out);
    EXPECT_EQ(run.err, "");
}

TEST(LibCommands, CreateListExtract) {
    LibScratch scratch;
    make_inputs(scratch);
    std::vector<std::string> before = directory_names(scratch.path);
    expect_done(run_lib(scratch, {"create", "lib.lib", "CLIB.O", "UTIL.OBJ"}));
    before.push_back("lib.lib");
    std::sort(before.begin(), before.end());
    EXPECT_EQ(directory_names(scratch.path), before) << "nothing is left beside the library";
    expect_done(run_lib(scratch, {"list", "lib.lib"}),
                "CLIB_1\n    PUTS\n    MSG\nCLIB_2\n    MAIN2\nCLIB_3\n    SHOWC\nUTIL\n    TWICE\n");

    std::vector<ModuleView> views;
    std::string listing = read_back(scratch.at("lib.lib"), views);
    EXPECT_NE(listing.find("page size 16, dictionary at 0x000400, 2 blocks, flags 0x01 case-sensitive"),
              std::string::npos)
        << listing;
    ASSERT_EQ(views.size(), 4u);
    EXPECT_EQ(views[1].name, "CLIB_2");

    expect_done(run_lib(scratch, {"extract", "lib.lib", "UTIL", "-o", "out.obj"}));
    EXPECT_EQ(file_bytes(scratch.at("out.obj")), file_bytes(scratch.at("UTIL.OBJ")));

    // The same inputs give the same bytes, named on the command line or in
    // @FILE, where a quote left open ends with its line.
    ASSERT_TRUE(write_file(scratch.at("inputs.rsp"), "\"CLIB.O\"\n  \"UTIL.OBJ\r\n"));
    expect_done(run_lib(scratch, {"create", "again.lib", "CLIB.O", "UTIL.OBJ"}));
    expect_done(run_lib(scratch, {"create", "at.lib", "@inputs.rsp"}));
    EXPECT_EQ(file_bytes(scratch.at("again.lib")), file_bytes(scratch.at("lib.lib")));
    EXPECT_EQ(file_bytes(scratch.at("at.lib")), file_bytes(scratch.at("lib.lib")));
}

// Each step changes the library and leaves it whole.
TEST(LibCommands, AddReplaceDelete) {
    LibScratch scratch;
    make_inputs(scratch);
    struct Step {
        std::vector<std::string> words;
        const char* list; // what `list` shows afterwards
    };
    const Step steps[] = {
        {{"create", "lib.lib", "CLIB.O"}, "CLIB_1\n    PUTS\n    MSG\nCLIB_2\n    MAIN2\nCLIB_3\n    SHOWC\n"},
        {{"add", "lib.lib", "UTIL.OBJ"},
         "CLIB_1\n    PUTS\n    MSG\nCLIB_2\n    MAIN2\nCLIB_3\n    SHOWC\nUTIL\n    TWICE\n"},
        {{"replace", "lib.lib", "new/UTIL.OBJ"},
         "CLIB_1\n    PUTS\n    MSG\nCLIB_2\n    MAIN2\nCLIB_3\n    SHOWC\nUTIL\n    TRIPLE\n"},
        {{"delete", "lib.lib", "CLIB_2", "CLIB_1"}, "CLIB_3\n    SHOWC\nUTIL\n    TRIPLE\n"},
        {{"replace", "lib.lib", "CLIB.O"},
         "CLIB_3\n    SHOWC\nUTIL\n    TRIPLE\nCLIB_1\n    PUTS\n    MSG\nCLIB_2\n    MAIN2\n"},
        {{"replace", "fresh.lib", "UTIL.OBJ"}, nullptr},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.words[0] + " " + step.words[2]);
        expect_done(run_lib(scratch, step.words));
        read_back(scratch.at(step.words[1]));
        if (step.list != nullptr) expect_done(run_lib(scratch, {"list", step.words[1]}), step.list);
    }
    expect_done(run_lib(scratch, {"list", "fresh.lib"}), "UTIL\n    TWICE\n");
}

// A command that fails says why, ends with status 2 and leaves the
// library's bytes and the directory as they were.
TEST(LibCommands, FailedCommandLeavesTheLibrary) {
    LibScratch scratch;
    make_inputs(scratch);
    write_o_file(scratch, "bad.O", "seg prog\nbytes 90\nraw 08\nend\n");
    write_o_file(scratch, "twice.O",
                 "seg prog\nname \"dup\" 1\ndefine 1 0\nbytes C3\nend\nseg prog\nname \"dup\" 1\ndefine 1 0\nend\n");
    write_o_file(scratch, "rebound.O", "seg prog\nname \"a\" 1\nbytes B8 00 00\nfix offset 1\nname \"b\" 1\nend\n");
    Bytes damaged = file_bytes(scratch.at("UTIL.OBJ"));
    damaged[damaged.size() - 6] ^= 0x55; // a checksum before MODEND
    ASSERT_TRUE(write_file(scratch.at("badsum.OBJ"), damaged));
    Bytes cut = file_bytes(scratch.at("UTIL.OBJ"));
    cut.resize(cut.size() - 2); // inside MODEND
    ASSERT_TRUE(write_file(scratch.at("cut.OBJ"), cut));
    ASSERT_TRUE(write_file(scratch.at("prog.exe"), Bytes{'M', 'Z', 0x90, 0, 3, 0, 0, 0}));
    ASSERT_TRUE(write_file(scratch.at("util.otext"), std::string("; the O text form\nseg prog\nend\n")));
    expect_done(run_lib(scratch, {"create", "lib.lib", "CLIB.O", "UTIL.OBJ"}));
    Bytes library = file_bytes(scratch.at("lib.lib"));
    ASSERT_TRUE(write_file(scratch.at("UTIL.OBJ.kept"), file_bytes(scratch.at("UTIL.OBJ"))));
    std::vector<std::string> names = directory_names(scratch.path);

    struct Case {
        std::vector<std::string> words;
        const char* says; // a line, or part of one, of standard error
    };
    const Case cases[] = {
        {{"add", "lib.lib", "bad.O"}, "vesko-lib: bad object file bad.O\n"},
        {{"add", "lib.lib", "bad.O"}, "bad.O: offset 0x000003 in O module 1"},
        {{"create", "lib.lib", "UTIL.OBJ", "bad.O"}, "vesko-lib: bad object file bad.O\n"},
        {{"add", "lib.lib", "twice.O"}, "vesko-lib: twice.O - multiply defined DUP\n"},
        {{"add", "lib.lib", "rebound.O"},
         "vesko-lib: rebound.O: offset 0x00000A in O module 1: \"A\" is used here through a label that the O "
         "module binds to another name later; its member could not declare both\n"},
        {{"add", "lib.lib", "twice.O"}, "vesko-lib: twice.O: refused: vesko counted errors in it\n"},
        {{"replace", "lib.lib", "badsum.OBJ"}, " bad, should be 0x"},
        {{"replace", "lib.lib", "badsum.OBJ"}, "vesko-lib: badsum.OBJ: refused: damaged OMF\n"},
        {{"add", "lib.lib", "cut.OBJ"}, " (MODEND): the record runs past the end of the file: 0 bytes left\nvesko-lib: "
                                        "cut.OBJ: refused: damaged OMF\n"},
        {{"create", "lib.lib", "prog.exe"},
         "vesko-lib: prog.exe: an MZ executable (a DOS program), neither an O file nor an OMF module or library; "
         "a library holds OMF modules and O files\n"},
        {{"add", "lib.lib", "util.otext"},
         "vesko-lib: util.otext: a text file, neither an O file nor an OMF module or library; vesko-oasm "
         "assembles the O text form; a library holds OMF modules and O files\n"},
        {{"create", "nodir/x.lib", "CLIB.O"}, "vesko-lib: cannot create nodir/x.lib: "},
        {{"add", "lib.lib", "missing.O"}, "vesko-lib: missing.O: cannot read: No such file or directory\n"},
        {{"add", "lib.lib", "UTIL.OBJ"}, "vesko-lib: member UTIL is already in lib.lib; replace replaces it\n"},
        {{"create", "lib.lib", "UTIL.OBJ", "new/UTIL.OBJ"},
         "vesko-lib: two members would be named UTIL; a library holds each name once\n"},
        {{"replace", "lib.lib", "./lib.lib"},
         "vesko-lib: ./lib.lib: is the library itself; a library is never one of its own inputs\n"},
        {{"delete", "lib.lib", "CLIB_1", "NOPE"}, "vesko-lib: no member NOPE in lib.lib\n"},
        {{"extract", "lib.lib", "NOPE", "-o", "x.obj"}, "vesko-lib: no member NOPE in lib.lib\n"},
        {{"extract", "lib.lib", "UTIL", "-o", "lib.lib"}, "an output never replaces an input"},
        {{"add", "CLIB.O", "UTIL.OBJ"}, "vesko-lib: CLIB.O: is not an OMF library"},
        {{"create", "UTIL.OBJ", "CLIB.O"}, "vesko-lib: UTIL.OBJ: is not an OMF library; create replaces only a library\n"},
        {{"frob", "lib.lib"}, "vesko-lib: \"frob\" is not a command\nusage: vesko-lib create LIB FILE...\n"},
        {{"create", "lib.lib"}, "vesko-lib: create: no file is named\n"},
        {{"create", "lib.lib", "@missing.rsp"}, "vesko-lib: missing.rsp: cannot read"},
    };
    for (const Case& c : cases) {
        std::string command;
        for (const std::string& word : c.words) command += word + " ";
        SCOPED_TRACE(command);
        RunResult run = run_lib(scratch, c.words);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        EXPECT_EQ(file_bytes(scratch.at("lib.lib")), library);
        EXPECT_EQ(file_bytes(scratch.at("UTIL.OBJ")), file_bytes(scratch.at("UTIL.OBJ.kept")));
        EXPECT_EQ(directory_names(scratch.path), names);
    }
}

// A damaged library is refused in the lister's words and left as it is.
TEST(LibCommands, DamagedLibraryIsRefused) {
    LibScratch scratch;
    make_inputs(scratch);
    expect_done(run_lib(scratch, {"create", "lib.lib", "CLIB.O"}));
    Bytes library = file_bytes(scratch.at("lib.lib"));
    library.resize(library.size() / 2);
    ASSERT_TRUE(write_file(scratch.at("cut.lib"), library));
    for (std::vector<std::string> words : {std::vector<std::string>{"add", "cut.lib", "UTIL.OBJ"},
                                           {"delete", "cut.lib", "CLIB_1"}, {"list", "cut.lib"},
                                           {"extract", "cut.lib", "CLIB_1", "-o", "x.obj"}}) {
        SCOPED_TRACE(words[0]);
        RunResult run = run_lib(scratch, words);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find("vesko-lib: cut.lib: "), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("vesko-lib: cut.lib: refused: damaged OMF\n"), std::string::npos) << run.err;
        EXPECT_EQ(file_bytes(scratch.at("cut.lib")), library);
        EXPECT_FALSE(path_exists(scratch.at("x.obj")));
    }
}

// A name two members define: a warning naming both, and the dictionary
// leads to the first.
TEST(LibCommands, NameOfTwoMembersKeepsTheFirst) {
    LibScratch scratch;
    write_o_file(scratch, "UTIL.O", UTIL_TEXT);
    convert_o_file(scratch, "UTIL.O", "ALPHA");
    convert_o_file(scratch, "UTIL.O", "BETA");
    RunResult run = run_lib(scratch, {"create", "lib.lib", "ALPHA.OBJ", "BETA.OBJ"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err,
              "vesko-lib: warning: \"TWICE\" is defined by members ALPHA and BETA; the dictionary leads to ALPHA\n");
    std::string listing = read_back(scratch.at("lib.lib"));
    EXPECT_NE(listing.find(": \"TWICE\" -> page 1 module \"ALPHA\"\n"), std::string::npos) << listing;
    EXPECT_EQ(listing.find("\"TWICE\" -> page 3"), std::string::npos) << listing;
}

// COMDAT names and aliases go into the dictionary as publics do; a COMDAT
// that several members define is no duplicate, since a linker picks one.
TEST(LibCommands, ComdatsAndAliasesInTheDictionary) {
    LibScratch scratch;
    Bytes end = omf_record(0x8A, {0});
    auto module = [&](const std::string& name, const Bytes& records) {
        Bytes bytes = omf_record(0x80, Bytes{static_cast<uint8_t>(name.size())} + Bytes(name.begin(), name.end()));
        return bytes + records + end;
    };
    // LNAMES "FN"; COMDAT pick any, far code, byte aligned, at 0, named by LNAMES 1, one byte C3.
    Bytes comdat = omf_record(0x96, {2, 'F', 'N'}) + omf_record(0xC2, {0x00, 0x11, 0x01, 0, 0, 0, 1, 0xC3});
    Bytes alias = omf_record(0xC6, {5, 'A', 'L', 'I', 'A', 'S', 2, 'F', 'N'});
    ASSERT_TRUE(write_file(scratch.at("ca.obj"), module("CA", comdat)));
    ASSERT_TRUE(write_file(scratch.at("cb.obj"), module("CB", comdat)));
    ASSERT_TRUE(write_file(scratch.at("al.obj"), module("AL", alias)));
    expect_done(run_lib(scratch, {"create", "lib.lib", "ca.obj", "cb.obj", "al.obj"}));
    expect_done(run_lib(scratch, {"list", "lib.lib"}), "CA\n    FN\nCB\n    FN\nAL\n    ALIAS\n");
    std::string listing = read_back(scratch.at("lib.lib"));
    EXPECT_NE(listing.find(": \"FN\" -> page 1 module \"CA\"\n"), std::string::npos) << listing;
    EXPECT_NE(listing.find(": \"ALIAS\" -> page "), std::string::npos) << listing;
}

// list and the messages show names as the lister does: UTF-8 as text on a
// UTF-8 console, control bytes and other bytes that are no text escaped.
TEST(LibCommands, ListEscapesWhatIsNoText) {
#ifdef _WIN32
    GTEST_SKIP() << "on Windows the code page is the process's own, set by its manifest";
#else
    LibScratch scratch;
    // THEADR "café"; LNAMES "", "C"; SEGDEF C; PUBDEF "fü" and "x<FF><ESC>[2J"; MODEND.
    Bytes module = omf_record(0x80, {5, 'c', 'a', 'f', 0xC3, 0xA9}) + omf_record(0x96, {0, 1, 'C'}) +
                   omf_record(0x98, {0x48, 1, 0, 2, 2, 1}) +
                   omf_record(0x90, {0, 1, 3, 'f', 0xC3, 0xBC, 0, 0, 0, 6, 'x', 0xFF, 0x1B, '[', '2', 'J', 0, 0, 0}) +
                   omf_record(0x8A, {0});
    ASSERT_TRUE(write_file(scratch.at("u.obj"), module));
    expect_done(run_lib(scratch, {"create", "lib.lib", "u.obj"}));
    const char* kept = std::getenv("LC_ALL");
    std::string before = kept != nullptr ? kept : "";
    struct Run {
        const char* locale;
        const char* out;
    } runs[] = {
        {"C", "caf\\xC3\\xA9\n    f\\xC3\\xBC\n    x\\xFF\\x1B[2J\n"},
        {"C.UTF-8", "café\n    fü\n    x\\xFF\\x1B[2J\n"},
    };
    for (const Run& run : runs) {
        SCOPED_TRACE(run.locale);
        setenv("LC_ALL", run.locale, 1);
        expect_done(run_lib(scratch, {"list", "lib.lib"}), run.out);
    }
    setenv("LC_ALL", "C", 1);
    RunResult again = run_lib(scratch, {"add", "lib.lib", "u.obj"});
    EXPECT_EQ(again.status, 2);
    EXPECT_EQ(again.err, "vesko-lib: member caf\\xC3\\xA9 is already in lib.lib; replace replaces it\n");
    if (kept != nullptr) setenv("LC_ALL", before.c_str(), 1);
    else unsetenv("LC_ALL");
#endif
}

// The smallest page size at which every member's page number fits a word:
// a member past 16 x 65535 bytes needs pages of 32.
TEST(LibCommands, SmallestPageSizeThatFits) {
    struct Case {
        size_t comments; // 1000-byte comment records in the first member
        size_t page;
    };
    for (Case c : {Case{4, 16}, Case{1100, 32}}) {
        SCOPED_TRACE(c.comments);
        LibScratch scratch;
        Bytes big = omf_record(0x80, {3, 'B', 'I', 'G'});
        for (size_t i = 0; i < c.comments; ++i) {
            Bytes body(1000, 0x20);
            body[0] = 0x80;
            body[1] = 0xFE; // a comment class of no meaning to a linker
            Bytes record = omf_record(0x88, body);
            big.insert(big.end(), record.begin(), record.end());
        }
        Bytes end = omf_record(0x8A, {0});
        big.insert(big.end(), end.begin(), end.end());
        ASSERT_TRUE(write_file(scratch.at("big.obj"), big));
        Bytes tail = omf_record(0x80, {4, 'T', 'A', 'I', 'L'});
        tail.insert(tail.end(), end.begin(), end.end());
        ASSERT_TRUE(write_file(scratch.at("tail.obj"), tail));
        expect_done(run_lib(scratch, {"create", "lib.lib", "big.obj", "tail.obj"}));
        Bytes library = file_bytes(scratch.at("lib.lib"));
        EXPECT_EQ(library[1] | library[2] << 8, c.page - 3);
        read_back(scratch.at("lib.lib"));
    }
}

// 600 members with 4,800 publics, from four O files (the converter's
// symbol table holds some 1,800 names a file): each one where the hash
// leads, in a prime number of blocks.
TEST(LibCommands, SixHundredMembersAllInTheDictionary) {
    LibScratch scratch;
    make_many_files(scratch);
    expect_done(run_lib(scratch, {"create", "many.lib", "MANY1.O", "MANY2.O", "MANY3.O", "MANY4.O"}));
    std::vector<ModuleView> views;
    read_back(scratch.at("many.lib"), views);
    ASSERT_EQ(views.size(), 600u);
    EXPECT_EQ(views[599].name, "MANY4_150");
    Bytes library = file_bytes(scratch.at("many.lib"));
    unsigned blocks = library[7] | library[8] << 8;
    for (unsigned divisor = 2; divisor * divisor <= blocks; ++divisor) EXPECT_NE(blocks % divisor, 0u) << blocks;
}

TEST(LibCommands, HelpAndVersion) {
    LibScratch scratch;
    RunResult help = run_lib(scratch, {"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    EXPECT_TRUE(help.platform_line_ends);
    EXPECT_EQ(help.out.find("usage: vesko-lib create LIB FILE...\n"), 0u) << help.out;
#ifdef _WIN32
    const std::string manual = "Manual page: vesko-lib.html, beside vesko-lib.exe\n";
    RunResult slash = run_lib(scratch, {"/?"});
    EXPECT_EQ(slash.status, 0);
    EXPECT_EQ(slash.out, help.out);
#else
    const std::string manual = "Manual page: man vesko-lib (before installing: man -l man/vesko-lib.1)\n";
#endif
    ASSERT_GE(help.out.size(), manual.size());
    EXPECT_EQ(help.out.substr(help.out.size() - manual.size()), manual);
    RunResult version = run_lib(scratch, {"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("vesko-lib ", 0), 0u) << version.out;
    RunResult none = run_lib(scratch, {});
    EXPECT_EQ(none.status, 2);
    EXPECT_NE(none.err.find("usage: vesko-lib"), std::string::npos);
}

} // namespace
