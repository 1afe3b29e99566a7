// What the companion tools say on standard error when they are handed the
// wrong thing: a file that is no object file, one that cannot be read, an
// option without its name, a binary file where text belongs. Each run is
// the real program in a scratch folder: its exact standard error, its
// exit status, and nothing on standard output.
#include "tests/tools/known_records.h"

namespace {

struct ListCase {
    const char* what;
    Bytes file;      // written as `input`
    const char* err; // the line after "vesko-list: input: "
};

// A PE header behind an MZ stub: the offset at 0x3C names "PE\0\0".
Bytes pe_program() {
    Bytes file(0x48, 0);
    file[0] = 'M', file[1] = 'Z', file[0x3C] = 0x40;
    file[0x40] = 'P', file[0x41] = 'E';
    return file;
}

Bytes elf_file(uint8_t type) {
    Bytes file = hex("7F 45 4C 46 02 01 01 00 00 00 00 00 00 00 00 00");
    file.push_back(type);
    file.push_back(0);
    file.resize(4096, 0x41); // a long body, of which nothing is listed
    return file;
}

Bytes text_file(const std::string& text) { return Bytes(text.begin(), text.end()); }

TEST(ListMessages, NamesWhatIsNoObjectFileAndListsNothing) {
    const std::string neither = ", neither an O file nor an OMF module or library";
    const ListCase cases[] = {
        {"MZ", hex("4D 5A 90 00 03 00 00 00"), "an MZ executable (a DOS program)"},
        {"PE", pe_program(), "a Windows program or DLL (PE executable)"},
        {"ELF executable", elf_file(2), "an ELF executable"},
        {"ELF object", elf_file(1), "an ELF object file"},
        {"ELF shared", elf_file(3), "an ELF shared object or executable"},
        {"ar", text_file("!<arch>\n/               0           0     0     0       4         `\n"),
         "an ar archive (a Unix or COFF library)"},
        {"COFF", hex("4C 01 03 00 00 00 00 00"), "a COFF object file"},
        {"Mach-O", hex("CF FA ED FE 07 00 00 01"), "a Mach-O file"},
        {"O text form", text_file("; module 1\n    seg prog\n    end\n"), "a text file"},
        {"other bytes", hex("7E 00 01 02"), "a file that opens with byte 0x7E"},
    };
    Scratch scratch;
    for (const ListCase& c : cases) {
        write_file(scratch.path + "/input", c.file);
        RunResult run = run_program(VESKO_LIST_BIN, {"input"}, scratch.path);
        std::string err = std::string("vesko-list: input: ") + c.err + neither;
        if (std::string(c.what) == "O text form") err += "; vesko-oasm assembles the O text form";
        EXPECT_EQ(run.err, err + "\n") << c.what;
        EXPECT_EQ(run.status, 2) << c.what;
        EXPECT_EQ(run.out, "") << c.what;
    }
}

// Bytes that may open an object file are listed as one, damaged or not.
TEST(ListMessages, ListsWhatMayBeAnObjectFile) {
    const Bytes files[] = {hex("05 83 B8 00 00 00"), hex("05 83 B8"), hex(THEADR_TEST) + hex(MODEND_PLAIN), {}};
    Scratch scratch;
    for (const Bytes& file : files) {
        write_file(scratch.path + "/input", file);
        RunResult run = run_program(VESKO_LIST_BIN, {"input"}, scratch.path);
        EXPECT_NE(run.status, 2) << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_NE(run.out, "");
    }
}

// The other files are still listed, and the status says one failed.
TEST(ListMessages, GivesTheSystemsReasonAndGoesOn) {
    Scratch scratch;
    write_file(scratch.path + "/sound.O", hex("05 83 B8 00 00 00"));
    std::filesystem::create_directory(utf8_path(scratch.path + "/folder"));
    RunResult run = run_program(VESKO_LIST_BIN, {"missing.O", "folder", "sound.O"}, scratch.path);
    EXPECT_EQ(run.err,
              "vesko-list: cannot read missing.O: No such file or directory\n"
              "vesko-list: cannot read folder: Is a directory\n");
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.out.find("; file sound.O\n"), std::string::npos) << run.out;
}

TEST(ListMessages, AnOptionWithoutItsSegmentNameSaysSo) {
    const char* options[] = {"-j", "--segment", "--code"};
    Scratch scratch;
    write_file(scratch.path + "/sound.O", hex("05 83 B8 00 00 00"));
    for (const char* option : options) {
        RunResult run = run_program(VESKO_LIST_BIN, {"sound.O", option}, scratch.path);
        std::string usage = run_program(VESKO_LIST_BIN, {}, scratch.path).err;
        EXPECT_EQ(run.err, std::string("vesko-list: ") + option + " needs a segment name, as in " + option +
                               " PROG\n" + usage);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
    }
}

// A file that is no text, given in the place of the text: one line says
// what it is and which program reads it, and nothing is written.
TEST(OasmMessages, AFileThatIsNoTextIsNamedForWhatItIs) {
    Scratch scratch;
    write_file(scratch.path + "/hello.O", hex("04 03 01 00 00 00 8E 48 65 6C 6C 6F 5C 0A 00"));
    write_file(scratch.path + "/long.O", Bytes(100, 0x01));
    write_file(scratch.path + "/hello.OBJ", hex(THEADR_TEST) + hex(MODEND_PLAIN));
    Bytes library = hex("F0 0D 00 00 00 00 00 00 00 00 00 00 00 00 00 00") + hex(THEADR_TEST) + hex(MODEND_PLAIN);
    library.resize(32, 0);
    library.insert(library.end(), {0xF1, 0x00, 0x00});
    write_file(scratch.path + "/util.lib", library);
    write_file(scratch.path + "/prog", elf_file(2));
    const char* o_file = ": is an O file, not its text form; vesko-list ";
    struct Case {
        const char* file;
        std::string err;
    } cases[] = {
        {"hello.O", std::string("vesko-oasm: hello.O") + o_file + "hello.O prints an O file as the text this program reads\n"},
        {"long.O", std::string("vesko-oasm: long.O") + o_file + "long.O prints an O file as the text this program reads\n"},
        {"hello.OBJ", "vesko-oasm: hello.OBJ: is an OMF module, not the O text form; vesko-list hello.OBJ lists it\n"},
        {"util.lib",
         "vesko-oasm: util.lib: is an OMF library, not the O text form; vesko-lib list util.lib lists its members\n"},
        {"prog", "vesko-oasm: prog: an ELF executable, neither an O file nor an OMF module or library; this "
                 "program reads the O text form\n"},
    };
    for (const Case& c : cases) {
        RunResult run = run_program(VESKO_OASM_BIN, {c.file, "-o", "out.O"}, scratch.path);
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(run.status, 1);
        EXPECT_FALSE(path_exists(scratch.path + "/out.O"));
    }
    // A text without an end item is written, and the warning says vesko refuses it.
    write_file(scratch.path + "/open.txt", std::string("seg prog\nbytes 90 ; no end\n\n"));
    RunResult open = run_program(VESKO_OASM_BIN, {"open.txt", "-o", "out.O"}, scratch.path);
    EXPECT_EQ(open.err, "vesko-oasm: warning: open.txt ends without an end item; vesko refuses an O module without one\n");
    EXPECT_EQ(open.status, 0);
    EXPECT_TRUE(path_exists(scratch.path + "/out.O"));
    for (const char* closed : {"seg prog\nend\n; done\n", "end\nendmark\n", "end\nendmark\ntrailer 00\n"}) {
        write_file(scratch.path + "/closed.txt", std::string(closed));
        EXPECT_EQ(run_program(VESKO_OASM_BIN, {"closed.txt", "-o", "out.O"}, scratch.path).err, "") << closed;
    }
    // A text with a mistake in it is no binary file: one line only.
    write_file(scratch.path + "/bad.txt", std::string("seg prog\nbytes 9\n"));
    RunResult text = run_program(VESKO_OASM_BIN, {"bad.txt", "-o", "out.O"}, scratch.path);
    EXPECT_EQ(text.err, "bad.txt:2: bad hex bytes '9': want pairs of hex digits\n");
}

} // namespace

namespace {

// ---- names in UTF-8 ------------------------------------------------------------
struct QuoteCase {
    const char* bytes;   // the name's bytes, in hex
    const char* escaped; // as every console sees it
    const char* utf8;    // as a UTF-8 console sees it
};

const QuoteCase QUOTES[] = {
    {"63 61 66 C3 A9", "\"caf\\xC3\\xA9\"", "\"café\""},
    {"E6 97 A5 E6 9C AC", "\"\\xE6\\x97\\xA5\\xE6\\x9C\\xAC\"", "\"日本\""},
    {"F0 9F 98 80", "\"\\xF0\\x9F\\x98\\x80\"", "\"😀\""},
    {"FF 41", "\"\\xFFA\"", "\"\\xFFA\""},                                  // no UTF-8 lead byte
    {"C3 41", "\"\\xC3A\"", "\"\\xC3A\""},                                  // a cut character
    {"C0 AF", "\"\\xC0\\xAF\"", "\"\\xC0\\xAF\""},                          // overlong '/'
    {"ED A0 80", "\"\\xED\\xA0\\x80\"", "\"\\xED\\xA0\\x80\""},              // a surrogate
    {"F4 90 80 80", "\"\\xF4\\x90\\x80\\x80\"", "\"\\xF4\\x90\\x80\\x80\""}, // past U+10FFFF
    {"C2 85", "\"\\xC2\\x85\"", "\"\\xC2\\x85\""},                          // C1 control NEL
    {"E2 80 AE 78", "\"\\xE2\\x80\\xAEx\"", "\"\\xE2\\x80\\xAEx\""},        // right-to-left override
    {"E2 80 A8", "\"\\xE2\\x80\\xA8\"", "\"\\xE2\\x80\\xA8\""},              // line separator
    {"22 5C 01", "\"\\\"\\\\\\x01\"", "\"\\\"\\\\\\x01\""},
};

TEST(Utf8Names, ShownAsTextOnlyWhereTheConsoleTakesUtf8) {
    for (bool utf8 : {false, true}) {
        show_utf8_names(utf8);
        for (const QuoteCase& c : QUOTES) {
            Bytes name = hex(c.bytes);
            EXPECT_EQ(quote_text(name.data(), name.size()), utf8 ? c.utf8 : c.escaped) << c.bytes;
        }
    }
    show_utf8_names(false);
}

// The listing in a UTF-8 locale shows the name as text and still
// assembles back to the file's bytes.
TEST(Utf8Names, TheListerShowsThemByTheLocaleAndTheAssemblerReadsThemBack) {
#ifdef _WIN32
    GTEST_SKIP() << "on Windows the code page is the process's own, set by its manifest";
#else
    Scratch scratch;
    Bytes o = hex("05 01 63 61 66 C3 A9 00 01 00 01 FF 00 02 00 03 01 00 00 00 81 90 00");
    write_file(scratch.path + "/names.O", o);
    Bytes omf = hex("80 07 00 05 63 61 66 C3 A9 DE") + hex(MODEND_PLAIN);
    write_file(scratch.path + "/names.OBJ", omf);
    struct Run {
        const char* locale;
        const char* o_name;   // the first name item as listed
        const char* omf_name; // the THEADR's module name as listed
    } runs[] = {
        {"C", "name \"caf\\xC3\\xA9\" 1", "module name \"caf\\xC3\\xA9\""},
        {"C.UTF-8", "name \"café\" 1", "module name \"café\""},
    };
    const char* kept = std::getenv("LC_ALL");
    std::string before = kept != nullptr ? kept : "";
    for (const Run& run : runs) {
        setenv("LC_ALL", run.locale, 1);
        RunResult listed = run_program(VESKO_LIST_BIN, {"names.O"}, scratch.path);
        RunResult module = run_program(VESKO_LIST_BIN, {"names.OBJ"}, scratch.path);
        EXPECT_EQ(listed.status, 0) << listed.out;
        EXPECT_NE(listed.out.find(run.o_name), std::string::npos) << run.locale << "\n" << listed.out;
        EXPECT_NE(listed.out.find("name \"\\xFF\" 2"), std::string::npos) << run.locale << "\n" << listed.out;
        EXPECT_NE(module.out.find(run.omf_name), std::string::npos) << run.locale << "\n" << module.out;
        write_file(scratch.path + "/names.otext", listed.out);
        RunResult back = run_program(VESKO_OASM_BIN, {"names.otext", "-o", "back.O"}, scratch.path);
        EXPECT_EQ(back.status, 0) << back.err;
        std::string bytes;
        EXPECT_TRUE(read_file(scratch.path + "/back.O", bytes));
        EXPECT_EQ(Bytes(bytes.begin(), bytes.end()), o) << run.locale;
    }
    if (kept != nullptr) setenv("LC_ALL", before.c_str(), 1);
    else unsetenv("LC_ALL");
#endif
}

} // namespace

namespace {

// The comparer names a file that is no object file as the lister does, and
// the assembler gives the system's reason for a file it cannot use.
TEST(DiffAndOasmMessages, NameTheFileAndTheReason) {
    Scratch scratch;
    write_file(scratch.path + "/sound.O", hex("05 83 B8 00 00 00"));
    write_file(scratch.path + "/prog.exe", hex("4D 5A 90 00 03 00 00 00"));
    write_file(scratch.path + "/good.txt", std::string("seg prog\nbytes 90\nend\n"));
    struct Case {
        const char* program;
        std::vector<std::string> words;
        const char* err;
    } cases[] = {
        {VESKO_DIFF_BIN, {"sound.O", "prog.exe"},
         "vesko-diff: prog.exe: an MZ executable (a DOS program), neither an O file nor an OMF module or library\n"},
        {VESKO_OASM_BIN, {"missing.txt", "-o", "x.O"}, "vesko-oasm: cannot read missing.txt: No such file or directory\n"},
        {VESKO_OASM_BIN, {"good.txt", "-o", "no/such/x.O"},
         "vesko-oasm: cannot create no/such/x.O: No such file or directory\n"},
    };
    for (const Case& c : cases) {
        RunResult run = run_program(c.program, c.words, scratch.path);
        // The writer gives the system's own reason, on Windows in its words.
        std::vector<std::string> wanted = split_lines(c.err), produced = split_lines(run.err);
        accept_platform_reasons(wanted, produced);
        EXPECT_EQ(produced, wanted);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
    }
}

} // namespace
