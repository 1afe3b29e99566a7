// The linker is the judge: libraries that vesko-lib makes, linked by
// JWlink into DOS programs that dosbox runs. Where jwlink is not on PATH
// these tests print a SKIP line and are skipped.
#include "tests/lib/lib_fixture.h"

#include <set>

namespace {

// CLIB_TEXT for the large model, which only its second O module declares:
// far calls through pointer fix-ups, far returns; and a near call from the
// third O module to a near routine of the second, which the one module
// holds in its one code segment.
const char CLIB_LARGE_TEXT[] = R"(seg prog
name "puts" 1
define 1 0
bytes B4 09 CD 21 CB
seg data
name "msg" 2
define 2 0
bytes 41 42 0D 0A 24
end
large
seg prog
name "main2" 1
define 1 0
seg data
name "msg" 2
seg prog
bytes BA 00 00
fix offset 2
name "puts" 3
bytes 9A 00 00 00 00
fix pointer 3
name "ncom" 4
reserve 4 8
bytes C6 06 00 00
fix offset 4
bytes 58 CB
name "putch" 5
define 5 0
bytes B4 02 CD 21 C3
end
seg prog
name "showc" 1
define 1 0
name "ncom" 2
reserve 2 2
bytes 8A 16 00 00
fix offset 2
name "putch" 3
bytes E8 00 00
fix relative 3
bytes CB
end
)";

const char PROG_SMALL_TEXT[] = "seg prog\nname \"main\" 1\ndefine 1 0\nname \"main2\" 2\nbytes E8 00 00\n"
                               "fix relative 2\nname \"showc\" 3\nbytes E8 00 00\nfix relative 3\nbytes C3\nend\n";
const char PROG_LARGE_TEXT[] = "large\nseg prog\nname \"main\" 1\ndefine 1 0\nname \"main2\" 2\nbytes 9A 00 00 00 00\n"
                               "fix pointer 2\nname \"showc\" 3\nbytes 9A 00 00 00 00\nfix pointer 3\nbytes CB\nend\n";

// A command that changes a library, which the lister then reads back.
void run_lib_ok(const LibScratch& scratch, const std::vector<std::string>& words) {
    RunResult run = run_lib(scratch, words);
    ASSERT_EQ(run.status, 0) << run.err;
    read_back(scratch.at(words[1]));
}

RunResult link(const std::string& jwlink, const LibScratch& scratch, const std::string& files,
               const std::string& library, const std::string& program) {
    std::vector<std::string> words = {"format", "dos", "file", files};
    if (!library.empty()) words.insert(words.end(), {"library", library});
    words.insert(words.end(), {"name", program + ".EXE", "option", "map=" + program + ".MAP,quiet"});
    return run_program(jwlink, words, scratch.path);
}

void expect_linked(const RunResult& run) {
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(run.out.find("rror!"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("arning!"), std::string::npos) << run.out;
}

// The members the map shows the library gave: "Module: lib.lib(NAME)".
std::set<std::string> members_linked(const LibScratch& scratch, const std::string& map) {
    std::set<std::string> names;
    for (const std::string& line : split_lines(file_text(scratch.at(map)))) {
        size_t open = line.find(".lib(");
        if (line.rfind("Module: ", 0) != 0 || open == std::string::npos) continue;
        names.insert(line.substr(open + 5, line.find(')', open) - open - 5));
    }
    return names;
}

// A multi-module O file as a library links and runs as the one module
// that vesko writes for the whole file does: the common one storage, the
// large model declared only by a later O module.
TEST(LibLink, OFileLibraryRunsAsTheOneModule) {
    JWLINK_OR_SKIP(jwlink);
    for (bool large : {false, true}) {
        SCOPED_TRACE(large ? "large" : "small");
        LibScratch scratch;
        assemble_start(scratch, large);
        write_o_file(scratch, "CLIB.O", large ? CLIB_LARGE_TEXT : CLIB_TEXT);
        write_o_file(scratch, "PROG.O", large ? PROG_LARGE_TEXT : PROG_SMALL_TEXT);
        convert_o_file(scratch, "CLIB.O", "CLIB");
        convert_o_file(scratch, "PROG.O", "PROG");
        run_lib_ok(scratch, {"create", "clib.lib", "CLIB.O"});
        expect_linked(link(jwlink, scratch, "start.obj,PROG.OBJ", "clib.lib", "LIB"));
        expect_linked(link(jwlink, scratch, "start.obj,PROG.OBJ,CLIB.OBJ", "", "ONE"));
        EXPECT_EQ(members_linked(scratch, "LIB.MAP"), (std::set<std::string>{"CLIB_1", "CLIB_2", "CLIB_3"}));
        std::vector<std::string> outputs = run_in_dosbox(scratch, {"LIB", "ONE"});
        ASSERT_EQ(outputs.size(), 2u);
        EXPECT_EQ(outputs[0], "AB\r\nX");
        EXPECT_EQ(outputs[1], outputs[0]);
    }
}

// Forty functions, one an O module, each printing its letter.
std::string forty_text() {
    std::string text;
    for (unsigned k = 1; k <= 40; ++k) {
        char letter = static_cast<char>(k <= 26 ? 'A' + k - 1 : 'a' + k - 27);
        text += "seg prog\nname \"f" + std::to_string(k) + "\" 1\ndefine 1 0\nbytes B2 " + hex_byte(uint8_t(letter)) +
                " B4 02 CD 21 C3\nend\n";
    }
    return text;
}

// A program that needs 3 of the 40 members pulls exactly those, and its own
// F5 links beside the library's without a duplicate.
TEST(LibLink, PullsOnlyWhatItNeeds) {
    JWLINK_OR_SKIP(jwlink);
    LibScratch scratch;
    assemble_start(scratch, false);
    write_o_file(scratch, "FORTY.O", forty_text());
    std::string program = "seg prog\nname \"main\" 1\ndefine 1 0\n";
    unsigned label = 2;
    for (const char* called : {"f3", "f17", "f40", "f5"}) {
        program += "name \"" + std::string(called) + "\" " + std::to_string(label) + "\nbytes E8 00 00\nfix relative " +
                   std::to_string(label) + "\n";
        ++label;
    }
    program += "bytes C3\nname \"f5\" 9\ndefine 9 0\nbytes B2 35 B4 02 CD 21 C3\nend\n";
    write_o_file(scratch, "PROG.O", program);
    convert_o_file(scratch, "PROG.O", "PROG");
    run_lib_ok(scratch, {"create", "forty.lib", "FORTY.O"});
    expect_linked(link(jwlink, scratch, "start.obj,PROG.OBJ", "forty.lib", "PULL"));
    EXPECT_EQ(members_linked(scratch, "PULL.MAP"), (std::set<std::string>{"FORTY_3", "FORTY_17", "FORTY_40"}));
    std::vector<std::string> outputs = run_in_dosbox(scratch, {"PULL"});
    ASSERT_EQ(outputs.size(), 1u);
    EXPECT_EQ(outputs[0], "CQn5");
}

// Every public of a 600-member library resolves through the dictionary: a
// module that refers to all 4,800 links, taking all 600 members.
TEST(LibLink, EveryPublicOfSixHundredMembersResolves) {
    JWLINK_OR_SKIP(jwlink);
    LibScratch scratch;
    assemble_start(scratch, false);
    make_many_files(scratch);
    run_lib_ok(scratch, {"create", "many.lib", "MANY1.O", "MANY2.O", "MANY3.O", "MANY4.O"});
    std::string refs = "segment PROG public class=PROG\ngroup PGROUP PROG\nglobal MAIN\nMAIN: ret\n"
                       "segment REFS public align=2 class=DATA\n";
    for (unsigned module = 1; module <= 600; ++module)
        for (unsigned n = 1; n <= 8; ++n) {
            std::string name = "F" + std::to_string(module) + "_" + std::to_string(n);
            refs += "extern " + name + "\ndw " + name + "\n";
        }
    ASSERT_TRUE(write_file(scratch.at("refs.asm"), refs));
    RunResult nasm = run_program(VESKO_NASM_BIN, {"-f", "obj", "-o", "refs.obj", "refs.asm"}, scratch.path);
    ASSERT_EQ(nasm.status, 0) << nasm.err;
    expect_linked(link(jwlink, scratch, "start.obj,refs.obj", "many.lib", "ALL"));
    EXPECT_EQ(members_linked(scratch, "ALL.MAP").size(), 600u);
}

// replace, delete and add, each judged by a link and a run.
TEST(LibLink, ReplaceDeleteAdd) {
    JWLINK_OR_SKIP(jwlink);
    LibScratch scratch;
    assemble_start(scratch, false);
    write_o_file(scratch, "CLIB.O", CLIB_TEXT);
    std::filesystem::create_directory(utf8_path(scratch.at("new")));
    std::string changed = CLIB_TEXT;
    changed.replace(changed.find("41 42 0D 0A 24"), 14, "43 44 0D 0A 24");
    write_o_file(scratch, "new/CLIB.O", changed);
    write_o_file(scratch, "SHOWC.O", "seg prog\nname \"showc\" 1\ndefine 1 0\nname \"ncom\" 2\nreserve 2 2\n"
                                     "bytes 8A 16 00 00\nfix offset 2\nbytes B4 02 CD 21 B2 21 B4 02 CD 21 C3\nend\n");
    write_o_file(scratch, "PROG.O", PROG_SMALL_TEXT);
    convert_o_file(scratch, "PROG.O", "PROG");
    run_lib_ok(scratch, {"create", "clib.lib", "CLIB.O"});

    run_lib_ok(scratch, {"replace", "clib.lib", "new/CLIB.O"});
    expect_linked(link(jwlink, scratch, "start.obj,PROG.OBJ", "clib.lib", "NEW"));
    run_lib_ok(scratch, {"delete", "clib.lib", "CLIB_3"});
    RunResult missing = link(jwlink, scratch, "start.obj,PROG.OBJ", "clib.lib", "GONE");
    EXPECT_NE(missing.out.find("SHOWC"), std::string::npos) << missing.out;
    EXPECT_NE(missing.status, 0);
    run_lib_ok(scratch, {"add", "clib.lib", "SHOWC.O"});
    expect_linked(link(jwlink, scratch, "start.obj,PROG.OBJ", "clib.lib", "ADDED"));
    EXPECT_EQ(members_linked(scratch, "ADDED.MAP"), (std::set<std::string>{"CLIB_1", "CLIB_2", "SHOWC"}));
    std::vector<std::string> outputs = run_in_dosbox(scratch, {"NEW", "ADDED"});
    ASSERT_EQ(outputs.size(), 2u);
    EXPECT_EQ(outputs[0], "CD\r\nX");
    EXPECT_EQ(outputs[1], "CD\r\nX!");
}

} // namespace
