// vesko-diff for matching work, end to end: each range's percentage
// (--functions and the summary line), colour, the side-by-side page in a
// real browser, and the progress report in objdiff's report.json shape.
//
// The hand-made module: PROG holds _A (mov ax, 1; inc ax; ret) and after it
// _B (xor ax, ax; ret); DATA holds _MSG ("Hi!").
#include "tests/tools/known_records.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <tuple>

#ifndef _WIN32
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace {

struct Pair {
    Bytes a_code = hex("B8 01 00 40 C3");
    Bytes b_code = hex("31 C0 C3");
    Bytes message = hex("48 69 21 00");
    std::string a_name = "_A";
    std::string b_name = "_B";
};

// Built whole, not inserted behind its count byte: GCC 12's link-time
// optimisation warns of that insert of an empty name as a read of nothing
// (a false -Wstringop-overread).
Bytes counted(const std::string& name) {
    Bytes bytes(name.size() + 1);
    bytes[0] = static_cast<uint8_t>(name.size());
    std::copy(name.begin(), name.end(), bytes.begin() + 1);
    return bytes;
}

Bytes word(size_t value) { return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)}; }

Bytes scored_module(const Pair& p) {
    Bytes code = p.a_code + p.b_code;
    Bytes file = omf_record(0x80, counted("score"));
    file += omf_record(0x96, counted("") + counted("PROG") + counted("CODE") + counted("DATA"));
    file += omf_record(0x98, Bytes{0x28} + word(code.size()) + Bytes{2, 3, 1});
    file += omf_record(0x98, Bytes{0x48} + word(p.message.size()) + Bytes{4, 4, 1});
    file += omf_record(0x90, Bytes{0, 1} + counted(p.a_name) + word(0) + Bytes{0} + counted(p.b_name) +
                                 word(p.a_code.size()) + Bytes{0});
    file += omf_record(0x90, Bytes{0, 2} + counted("_MSG") + word(0) + Bytes{0});
    file += omf_record(0xA0, Bytes{1} + word(0) + code);
    file += omf_record(0xA0, Bytes{2} + word(0) + p.message);
    return file + hex(MODEND_PLAIN);
}

RunResult run_pair(const Scratch& scratch, const Pair& old_pair, const Pair& new_pair,
                   std::vector<std::string> options) {
    EXPECT_TRUE(write_file(scratch.path + "/old.obj", scored_module(old_pair)));
    EXPECT_TRUE(write_file(scratch.path + "/new.obj", scored_module(new_pair)));
    options.insert(options.end(), {"old.obj", "new.obj"});
    return run_program(VESKO_DIFF_BIN, options, scratch.path);
}

struct ScoreCase {
    const char* name;
    std::function<void(Pair&)> change;
    const char* functions;       // --functions's output
    const char* summary;         // the summary line; "" when the two are the same
    const char* plain_functions; // where the build has no disassembler and code scores by bytes
};

TEST(DiffScoreTest, EachRangeScoresTheShareThatMatches) {
    const ScoreCase cases[] = {
        {"the same", [](Pair&) {}, "_A 5 100.0%\n_B 3 100.0%\n_MSG 4 100.0%\n", "",
         "_A 5 100.0%\n_B 3 100.0%\n_MSG 4 100.0%\n"},
        {"a changed operand", [](Pair& p) { p.a_code[1] = 2; }, "_A 5 66.6%\n_B 3 100.0%\n_MSG 4 100.0%\n",
         "1 segment differs: PROG (1 block; _A 66.6%)", "_A 5 80.0%\n_B 3 100.0%\n_MSG 4 100.0%\n"},
        {"an inserted instruction", [](Pair& p) { p.a_code.insert(p.a_code.begin() + 3, 0x90); },
         "_A 5 75.0%\n_B 3 100.0%\n_MSG 4 100.0%\n", "1 segment differs: PROG (1 block; _A 75.0%); 1 segment changed; "
         "1 public moved",
         "_A 5 60.0%\n_B 3 0.0%\n_MSG 4 100.0%\n"},
        {"a removed instruction", [](Pair& p) { p.a_code.erase(p.a_code.begin() + 3); },
         "_A 5 66.6%\n_B 3 100.0%\n_MSG 4 100.0%\n", "1 segment differs: PROG (1 block; _A 66.6%); 1 segment changed; "
         "1 public moved",
         "_A 5 60.0%\n_B 3 0.0%\n_MSG 4 100.0%\n"},
        {"a byte of data", [](Pair& p) { p.message[1] = 'o'; }, "_A 5 100.0%\n_B 3 100.0%\n_MSG 4 75.0%\n",
         "1 segment differs: DATA (1 block; _MSG 75.0%)", "_A 5 100.0%\n_B 3 100.0%\n_MSG 4 75.0%\n"},
        // _B's code is all there, but a linker finds no _B in NEW.
        {"a public renamed", [](Pair& p) { p.b_name = "_C"; }, "_A 5 100.0%\n_B 3 66.6%\n_MSG 4 100.0%\n",
         "1 segment differs: PROG (_B 66.6%); 1 public renamed", "_A 5 100.0%\n_B 3 75.0%\n_MSG 4 100.0%\n"},
    };
    Scratch scratch;
    for (const ScoreCase& c : cases) {
        Pair changed;
        c.change(changed);
        RunResult listed = run_pair(scratch, Pair{}, changed, {"--functions"});
        bool same = *c.summary == '\0';
        EXPECT_EQ(listed.status, same ? 0 : 1) << c.name << "\n" << listed.err;
        EXPECT_EQ(listed.out, disassembler_present() ? c.functions : c.plain_functions) << c.name;
        EXPECT_EQ(listed.err, "") << c.name;
        if (!disassembler_present()) continue;
        RunResult run = run_pair(scratch, Pair{}, changed, {});
        std::vector<std::string> lines = split_lines(run.out);
        EXPECT_EQ(lines.empty() ? "" : lines.back(), c.summary) << c.name << "\n" << run.out;
    }
}

// Only a range that is the same shows 100.0%: percentages are rounded
// down, and a range whose rows all match but that still differs counts
// that as one row more.
TEST(DiffScoreTest, OnlyTheSameScoresAHundred) {
    struct Case {
        uint64_t matched, total;
        bool same;
        const char* shown;
    };
    const Case cases[] = {
        {7, 7, true, "100.0%"}, {0, 0, true, "100.0%"}, {9999, 10000, false, "99.9%"},
        {2, 3, false, "66.6%"}, {0, 5, false, "0.0%"}, {3, 3, false, "75.0%"}, {0, 0, false, "0.0%"},
    };
    for (const Case& c : cases) {
        RangeScore range = {"PROG", "_A", true, 0, 8, c.matched, c.total, c.same};
        EXPECT_EQ(percent_text(score_percent(range)), c.shown) << c.matched << " of " << c.total;
        EXPECT_EQ(score_percent(range) == 100.0, c.same) << c.matched << " of " << c.total;
    }
}

TEST(DiffScoreTest, ColourMarksOnlyWhatDiffers) {
    Scratch scratch;
    Pair changed;
    changed.a_code[1] = 2;
    RunResult coloured = run_pair(scratch, Pair{}, changed, {"--color=always"});
    EXPECT_EQ(coloured.status, 1) << coloured.err;
    std::string red = "\x1b[31m", green = "\x1b[32m", reset = "\x1b[m";
    if (!disassembler_present()) {
        EXPECT_NE(coloured.out.find("0001: " + red + "01" + reset), std::string::npos) << coloured.out;
        return;
    }
    // The byte and the operand that differ, not the row.
    EXPECT_NE(coloured.out.find("0000: B8 " + red + "01" + reset + " 00"), std::string::npos) << coloured.out;
    EXPECT_NE(coloured.out.find("mov ax, " + green + "2" + reset), std::string::npos) << coloured.out;
    EXPECT_EQ(coloured.out.find(red + "mov"), std::string::npos) << coloured.out;
    // A row on one side only is all in its colour, the mark with it.
    Pair inserted;
    inserted.a_code.insert(inserted.a_code.begin(), 0x90);
    RunResult added = run_pair(scratch, Pair{}, inserted, {"--color"});
    EXPECT_NE(added.out.find(green + ">" + reset + " " + green + "0000: 90"), std::string::npos) << added.out;
    // Not on a pipe unless asked for, and never with never.
    for (const char* when : {"--color=auto", "--color=never"}) {
        RunResult plain = run_pair(scratch, Pair{}, changed, {when});
        EXPECT_EQ(plain.status, 1) << when;
        EXPECT_EQ(plain.out.find('\x1b'), std::string::npos) << when;
    }
    RunResult bad = run_pair(scratch, Pair{}, changed, {"--color=sometimes"});
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(bad.err.rfind("vesko-diff: --color takes auto, always or never, not sometimes\n", 0), 0u) << bad.err;
}

TEST(DiffScoreTest, TheNewOptionsRefuseWhatTheyCannotDo) {
    Scratch scratch;
    ASSERT_TRUE(write_file(scratch.path + "/old.obj", scored_module(Pair{})));
    ASSERT_TRUE(write_file(scratch.path + "/new.obj", scored_module(Pair{})));
    const std::pair<std::vector<std::string>, const char*> cases[] = {
        {{"old.obj", "new.obj", "--html"}, "vesko-diff: --html needs a file name"},
        {{"--html=", "old.obj", "new.obj"}, "vesko-diff: --html needs a file name"},
        {{"--report"}, "vesko-diff: --report needs a file name"},
        {{"--report", "p.json", "old.obj", "new.obj"},
         "vesko-diff: --report reads its files from the project, not from the command line"},
        {{"--html", "no/such/page.html", "old.obj", "new.obj"},
         "vesko-diff: cannot create no/such/page.html: No such file or directory"},
    };
    for (const auto& [words, message] : cases) {
        RunResult run = run_program(VESKO_DIFF_BIN, words, scratch.path);
        EXPECT_EQ(run.status, 2) << message;
        EXPECT_EQ(run.out, "") << message;
        std::vector<std::string> wanted = {message}, produced = split_lines(run.err);
        accept_platform_reasons(wanted, produced);
        ASSERT_FALSE(produced.empty()) << message;
        EXPECT_EQ(produced[0], wanted[0]);
    }
}

// vesko-list -d --color: mnemonics, fix-up lines and labels, as objdump
// colours its disassembly; the text between the colours is as without them.
TEST(DiffScoreTest, ListColoursMnemonicsFixupsAndLabels) {
    if (!disassembler_present()) GTEST_SKIP() << "SKIP: this build has no disassembler";
    Scratch scratch;
    std::string module = converted_example(scratch);
    RunResult plain = run_program(VESKO_LIST_BIN, {"-d", module}, scratch.path);
    RunResult coloured = run_program(VESKO_LIST_BIN, {"-d", "--color=always", module}, scratch.path);
    ASSERT_EQ(coloured.status, 0) << coloured.err;
    for (const char* line : {"    0000: B8 00 00                \x1b[34mmov\x1b[m ax, DATA\n",
                             "\x1b[35m              0001: offset DATA, frame group DGROUP\x1b[m\n",
                             "\x1b[1m0011 <_GREET>:\x1b[m\n"})
        EXPECT_NE(coloured.out.find(line), std::string::npos) << line << "\n" << coloured.out;
    std::string stripped = coloured.out;
    for (const char* code : {"\x1b[34m", "\x1b[35m", "\x1b[1m", "\x1b[m"})
        for (size_t at; (at = stripped.find(code)) != std::string::npos;) stripped.erase(at, std::strlen(code));
    EXPECT_EQ(stripped, plain.out);
    for (const char* when : {"--color=never", "--color=auto"}) {
        RunResult run = run_program(VESKO_LIST_BIN, {"-d", when, module}, scratch.path);
        EXPECT_EQ(run.out, plain.out) << when;
    }
}

// A name is bytes from the file: on a terminal its control bytes show as
// text, so that it cannot clear the screen or set colours.
TEST(DiffScoreTest, NamesReachTheTerminalEscaped) {
    Scratch scratch;
    Pair named;
    named.a_name = "_A\x1b[2J";
    Pair changed = named;
    changed.a_code[1] = 2;
    RunResult run = run_pair(scratch, named, changed, {"--color=always"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("in _A\\x1B[2J"), std::string::npos) << run.out;
    std::string score = disassembler_present() ? " 66.6%)" : " 80.0%)";
    EXPECT_NE(run.out.find("; _A\\x1B[2J" + score), std::string::npos) << run.out;
    RunResult listed = run_pair(scratch, named, changed, {"--functions"});
    EXPECT_EQ(listed.out.rfind("_A\\x1B[2J 5 ", 0), 0u) << listed.out;
    EXPECT_EQ(listed.out.find("\x1b[2J"), std::string::npos);
}

#ifndef _WIN32
// Chromium's headless shell, or "" when it is missing.
std::string chromium() {
    for (const char* path : {"/usr/bin/chromium", "/usr/bin/chromium-browser"})
        if (path_exists(path)) return path;
    return "";
}

RunResult run_browser(const std::string& browser, const Scratch& scratch, const std::string& what,
                      const std::string& page) {
    std::string profile = make_scratch_directory();
    std::vector<std::string> words = {"--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                                      "--disable-background-networking", "--disable-component-update",
                                      "--disable-sync", "--user-data-dir=" + profile, "--window-size=1100,700"};
    if (geteuid() == 0) words.push_back("--no-sandbox"); // its sandbox refuses to run as root
    words.push_back(what);
    words.push_back("file://" + page);
    RunResult run = run_program(browser, words, scratch.path);
    remove_tree(profile);
    return run;
}
#endif

TEST(DiffScoreTest, ThePageRendersInABrowserWithEveryNameEscaped) {
#ifdef _WIN32
    GTEST_SKIP() << "SKIP: the browser is a Linux program; the Linux build's test runs it";
#else
    std::string browser = chromium();
    if (browser.empty()) {
        if (std::getenv("CI") != nullptr && std::string(std::getenv("CI")) == "true")
            FAIL() << "Chromium is not installed; .ci/packages installs the package chromium";
        GTEST_SKIP() << "SKIP: Chromium is not installed";
    }
    Scratch scratch;
    Pair named;
    named.a_name = "<s>x";
    Pair changed = named;
    changed.a_code[1] = 2;
    RunResult run = run_pair(scratch, named, changed, {"--html", "page.html"});
    EXPECT_EQ(run.status, 1) << run.err;
    std::string page = read_text(scratch.path + "/page.html");
    // Nothing that could load from elsewhere: no address, no source, no link.
    for (const char* word : {"://", "src=", "<link", "url(", "@import", "<script", "<s>"})
        EXPECT_EQ(page.find(word), std::string::npos) << word;
    RunResult dom = run_browser(browser, scratch, "--dump-dom", scratch.path + "/page.html");
    ASSERT_EQ(dom.status, 0) << dom.err;
    // Code scores by instructions, or without the disassembler by bytes.
    std::string score = disassembler_present() ? "66.6%" : "80.0%";
    for (std::string shown : {std::string("Content-Security-Policy\" content=\"default-src 'none'"),
                              std::string("<a href=\"#r0-0\">&lt;s&gt;x</a>"),
                              "<span id=\"r0-0\">PROG: &lt;s&gt;x " + score + "</span>",
                              std::string("<span class=\"o\">"), std::string("<del>01</del>"),
                              std::string("<ins>02</ins>"),
                              "1 segment differs: PROG (1 block; &lt;s&gt;x " + score + ")"})
        EXPECT_NE(dom.out.find(shown), std::string::npos) << shown << "\n" << dom.out;
    EXPECT_EQ(dom.out.find("<s>"), std::string::npos);
    // A picture for a person to look at, in the build folder.
    std::string picture = std::string(VESKO_BUILD_DIR) + "/vesko-diff-page.png";
    std::remove(picture.c_str());
    RunResult shot = run_browser(browser, scratch, "--screenshot=" + picture, scratch.path + "/page.html");
    EXPECT_EQ(shot.status, 0) << shot.err;
    std::string png;
    EXPECT_TRUE(read_file(picture, png));
    EXPECT_EQ(png.substr(0, 4), "\x89PNG");
#endif
}

// The page of a pair whose two functions both differ: the overall match,
// the ranges worst first with the matched one folded, the blocks linked
// one to the next, and the pair's rows folded where they match.
TEST(DiffScoreTest, ThePageOpensWithTheMatchAndTheWorstRanges) {
    Scratch scratch;
    Pair changed;
    changed.a_code[1] = 2;         // _A: one instruction of three, or one byte of five
    changed.b_code = hex("31 DB C3"); // _B: one of two, or one byte of three
    RunResult run = run_pair(scratch, Pair{}, changed, {"--html", "page.html"});
    EXPECT_EQ(run.status, 1) << run.err;
    std::string page = read_text(scratch.path + "/page.html");
    std::vector<std::string> in_order = {
        "<h1 id=top>", "<div id=columns>", "<main>",
        // _A's rows, with its block linked back to the page's top and on to _B's.
        "<span id=\"r0-0\">PROG: _A ", "<div class=h id=b0><a href=\"#top\">&#8593; previous</a> <a href=\"#b1\">",
        "<div class=h id=b1><a href=\"#b0\">&#8593; previous</a> <a href=\"#b2\">",
        "<details><summary><span id=\"r0-2\">DATA: _MSG 100.0%</span></summary>", "</main>",
        "<p class=end id=b2>",
        // The top, written last: its styles put it first.
        "<section id=summary>", "Matched: code 0.0% (0 of 8 bytes), data 100.0% (4 of 4 bytes).",
        "<a href=\"#r0-1\">_B</a>", "<a href=\"#r0-0\">_A</a>", "<details><summary>1 matched range</summary>",
        "<a href=\"#r0-2\">_MSG</a>", "</body></html>\n"};
    size_t at = 0;
    for (const std::string& part : in_order) {
        size_t found = page.find(part, at);
        EXPECT_NE(found, std::string::npos) << part << "\n" << page.substr(at);
        if (found != std::string::npos) at = found + part.size();
    }
    EXPECT_NE(page.find("#summary{order:1}#columns{order:2}main{order:3}"), std::string::npos);
    EXPECT_NE(page.find("#columns{position:sticky;top:0"), std::string::npos);
    // The three columns of a stretch have one line a row.
    size_t stretch = page.find("<div class=s>");
    ASSERT_NE(stretch, std::string::npos);
    std::string columns = page.substr(stretch, page.find("</div>", stretch) - stretch);
    std::vector<size_t> lines;
    for (size_t pre = columns.find("<pre"); pre != std::string::npos; pre = columns.find("<pre", pre + 1)) {
        size_t end = columns.find("</pre>", pre);
        lines.push_back(static_cast<size_t>(std::count(columns.begin() + static_cast<long>(pre),
                                                       columns.begin() + static_cast<long>(end), '\n')));
    }
    ASSERT_EQ(lines.size(), 3u) << columns;
    EXPECT_EQ(lines[0], lines[1]);
    EXPECT_EQ(lines[1], lines[2]);
}

// While watching, the page refreshes itself: one more element of its head.
TEST(DiffScoreTest, ThePageTakesMoreElementsForItsHead) {
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    PageWriter writer;
    begin_page(writer, out, {"a.obj", "b.obj", "<meta http-equiv=\"refresh\" content=\"1\">\n"});
    end_page(writer, "");
    std::string page(static_cast<size_t>(std::ftell(out)), '\0');
    std::rewind(out);
    EXPECT_EQ(std::fread(page.data(), 1, page.size(), out), page.size());
    std::fclose(out);
    size_t refresh = page.find("<meta http-equiv=\"refresh\" content=\"1\">");
    EXPECT_NE(refresh, std::string::npos) << page;
    EXPECT_LT(refresh, page.find("</head>"));
    EXPECT_NE(page.find("The same to a linker."), std::string::npos) << page;
    EXPECT_NE(page.find("<p class=end id=b0><a href=\"#top\">Nothing differs</a>"), std::string::npos) << page;
}

using Json = nlohmann::json;

TEST(DiffScoreTest, TheReportHasObjdiffsShape) {
    Scratch scratch;
    Pair changed;
    changed.a_code[1] = 2;
    ASSERT_TRUE(write_file(scratch.path + "/a.obj", scored_module(Pair{})));
    ASSERT_TRUE(write_file(scratch.path + "/b.obj", scored_module(changed)));
    std::filesystem::create_directories(utf8_path(scratch.path + "/p"));
    // Paths count from the project's folder.
    ASSERT_TRUE(write_file(scratch.path + "/p/objdiff.json",
                           std::string(R"({"units": [
        {"name": "same", "target_path": "../a.obj", "base_path": "../a.obj"},
        {"name": "changed", "target_path": "../a.obj", "base_path": "../b.obj"},
        {"name": "unbuilt", "target_path": "../a.obj", "base_path": "../not_yet.obj"}]})")));
    RunResult run = run_program(VESKO_DIFF_BIN, {"--report", "p/objdiff.json"}, scratch.path);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    Json report = Json::parse(run.out, nullptr, false);
    ASSERT_FALSE(report.is_discarded()) << run.out;
    EXPECT_EQ(report["version"], 2);
    ASSERT_EQ(report["units"].size(), 3u);
    struct Want {
        const char* name;
        float fuzzy;
        const char* matched_code; // 64-bit counts are strings in proto3's JSON
        unsigned matched_functions;
        float a_percent; // _A's
    };
    const Want wants[] = {
        {"same", 100.0f, "8", 2, 100.0f},
        {"changed", disassembler_present() ? (5 * 200.0f / 3 + 300) / 8 : (5 * 80.0f + 300) / 8, "3", 1,
         disassembler_present() ? 200.0f / 3 : 80.0f},
        {"unbuilt", 0.0f, "0", 0, 0.0f},
    };
    for (size_t k = 0; k < 3; ++k) {
        const Json& unit = report["units"][k];
        const Want& want = wants[k];
        EXPECT_EQ(unit["name"], want.name);
        const Json& m = unit["measures"];
        EXPECT_NEAR(m["fuzzy_match_percent"].get<double>(), want.fuzzy, 0.01) << want.name;
        EXPECT_EQ(m["total_code"], "8") << want.name;
        EXPECT_EQ(m["matched_code"], want.matched_code) << want.name;
        EXPECT_EQ(m["total_functions"], 2) << want.name;
        EXPECT_EQ(m["matched_functions"], want.matched_functions) << want.name;
        EXPECT_EQ(m["total_data"], "4") << want.name;
        EXPECT_EQ(m["total_units"], 1) << want.name;
        for (const char* key : {"matched_code_percent", "matched_data", "matched_data_percent",
                                "matched_functions_percent"})
            EXPECT_TRUE(m.contains(key)) << key;
        ASSERT_EQ(unit["functions"].size(), 2u) << want.name;
        EXPECT_EQ(unit["functions"][0]["name"], "_A");
        EXPECT_EQ(unit["functions"][0]["size"], "5");
        EXPECT_NEAR(unit["functions"][0]["fuzzy_match_percent"].get<double>(), want.a_percent, 0.01) << want.name;
        ASSERT_EQ(unit["sections"].size(), 2u) << want.name;
        EXPECT_EQ(unit["sections"][0]["name"], "PROG");
        EXPECT_EQ(unit["sections"][1]["name"], "DATA");
    }
    EXPECT_EQ(report["measures"]["total_units"], 3);
    EXPECT_EQ(report["measures"]["total_code"], "24");
    EXPECT_EQ(report["measures"]["matched_code"], "11");
    EXPECT_EQ(report["measures"]["matched_functions"], 3);
}

TEST(DiffScoreTest, AReportThatCannotBeMadeSaysWhy) {
    Scratch scratch;
    ASSERT_TRUE(write_file(scratch.path + "/a.obj", scored_module(Pair{})));
    ASSERT_TRUE(write_file(scratch.path + "/bad.obj", std::string("\x80\x02\x00\x00", 4)));
    ASSERT_TRUE(write_file(scratch.path + "/notes.txt", "; the unit's notes\n"));
    const std::pair<const char*, const char*> cases[] = {
        {"not json", "vesko-diff: p.json: not a project: JSON with an array \"units\" is needed\n"},
        {R"({"units": 3})", "vesko-diff: p.json: not a project: JSON with an array \"units\" is needed\n"},
        {R"({"units": [{"name": "x", "target_path": "a.obj", "base_path": "a.obj"}, 7]})",
         "vesko-diff: p.json: not a project: unit 2 is not an object\n"},
        {R"({"units": [{"name": "x", "target_path": ["a.obj"], "base_path": "a.obj"}]})",
         "vesko-diff: p.json: not a project: unit 1's \"target_path\" is not a string\n"},
        {R"({"units": [{"name": "x", "target_path": "gone.obj", "base_path": "a.obj"}]})",
         "vesko-diff: cannot read gone.obj: No such file or directory\n"},
        // The same words and the same place as when the two are compared alone.
        {R"({"units": [{"name": "x", "target_path": "a.obj", "base_path": "bad.obj"}]})",
         "vesko-diff: bad.obj: damaged at 0x000000 (THEADR): the record runs past the end of the file: 1 bytes left\n"},
        {R"({"units": [{"name": "x", "target_path": "notes.txt", "base_path": "a.obj"}]})",
         "vesko-diff: notes.txt: a text file, neither an O file nor an OMF module or library; "
         "vesko-oasm assembles the O text form\n"},
    };
    for (const auto& [project, message] : cases) {
        ASSERT_TRUE(write_file(scratch.path + "/p.json", std::string(project)));
        RunResult run = run_program(VESKO_DIFF_BIN, {"--report", "p.json"}, scratch.path);
        EXPECT_EQ(run.status, 2) << project;
        EXPECT_EQ(run.out, "") << project;
        std::vector<std::string> wanted = {message}, produced = split_lines(run.err);
        accept_platform_reasons(wanted, produced);
        EXPECT_EQ(run.err.rfind(wanted[0], 0), 0u) << project << "\n" << run.err;
    }
    RunResult missing = run_program(VESKO_DIFF_BIN, {"--report", "none.json"}, scratch.path);
    EXPECT_EQ(missing.status, 2);
    std::vector<std::string> wanted = {"vesko-diff: cannot read none.json: No such file or directory"};
    std::vector<std::string> produced = split_lines(missing.err);
    accept_platform_reasons(wanted, produced);
    EXPECT_EQ(produced, wanted);
}

// The units of a project compared at once by several workers: the same
// report to the byte for any number of them, and the same first failure.
TEST(DiffScoreTest, TheReportIsTheSameForAnyNumberOfWorkers) {
    Scratch scratch;
    Pair changed;
    changed.a_code[1] = 2;
    ASSERT_TRUE(write_file(scratch.path + "/a.obj", scored_module(Pair{})));
    ASSERT_TRUE(write_file(scratch.path + "/b.obj", scored_module(changed)));
    ASSERT_TRUE(write_file(scratch.path + "/bad.obj", std::string("\x80\x02\x00\x00", 4)));
    std::string example = converted_example(scratch);
    std::string units, failing;
    const char* bases[] = {"a.obj", "b.obj", "not_yet.obj"};
    for (int k = 0; k < 40; ++k) {
        std::string unit = "{\"name\": \"u" + std::to_string(k) + "\", ";
        // Every fifth unit an O file beside the module vesko writes for it, converted by each worker.
        unit += k % 5 == 4 ? "\"target_path\": \"hello.O\", \"base_path\": \"" + example + "\"}"
                           : "\"target_path\": \"a.obj\", \"base_path\": \"" + std::string(bases[k % 3]) + "\"}";
        units += (k == 0 ? "" : ",\n") + unit;
        failing += (k == 0 ? "" : ",\n") + (k == 25 || k == 33 ? "{\"name\": \"bad\", \"target_path\": \"bad.obj\"}" : unit);
    }
    ASSERT_TRUE(write_file(scratch.path + "/p.json", "{\"units\": [" + units + "]}"));
    ASSERT_TRUE(write_file(scratch.path + "/failing.json", "{\"units\": [" + failing + "]}"));
    RunResult one = run_program(VESKO_DIFF_BIN, {"--report", "p.json", "--jobs", "1"}, scratch.path);
    ASSERT_EQ(one.status, 0) << one.err;
    EXPECT_EQ(Json::parse(one.out)["units"].size(), 40u);
    for (const char* jobs : {"3", "16"}) {
        RunResult many = run_program(VESKO_DIFF_BIN, {"--report", "p.json", "--jobs", jobs}, scratch.path);
        EXPECT_EQ(many.status, 0) << many.err;
        EXPECT_TRUE(many.out == one.out) << jobs << " workers:\n" << line_diff(split_lines(one.out), split_lines(many.out));
    }
    RunResult cores = run_program(VESKO_DIFF_BIN, {"--report", "p.json"}, scratch.path);
    EXPECT_TRUE(cores.out == one.out);
#ifndef _WIN32
    // Where no worker can be started, the calling thread scores every unit.
    // Here each would want a stack of a terabyte, the limit its program
    // inherits for its main one, which the system will not give (unless it
    // promises all memory asked for, when the workers start after all). A
    // node program is left out: node itself starts threads of its own, and
    // cannot start at all under that limit.
    const rlim_t terabyte = rlim_t{1} << 40;
    struct rlimit stack;
    if (!is_node_program(VESKO_DIFF_BIN) && getrlimit(RLIMIT_STACK, &stack) == 0 &&
        (stack.rlim_max == RLIM_INFINITY || stack.rlim_max >= terabyte)) {
        struct rlimit huge = {terabyte, stack.rlim_max};
        ASSERT_EQ(setrlimit(RLIMIT_STACK, &huge), 0);
        RunResult alone = run_program(VESKO_DIFF_BIN, {"--report", "p.json", "--jobs", "16"}, scratch.path);
        setrlimit(RLIMIT_STACK, &stack);
        EXPECT_EQ(alone.status, 0) << alone.err;
        EXPECT_TRUE(alone.out == one.out) << line_diff(split_lines(one.out), split_lines(alone.out));
    }
#endif
    for (const char* jobs : {"1", "8"}) {
        RunResult failed = run_program(VESKO_DIFF_BIN, {"--report", "failing.json", "--jobs", jobs}, scratch.path);
        EXPECT_EQ(failed.status, 2);
        EXPECT_EQ(failed.out, "");
        EXPECT_EQ(failed.err, "vesko-diff: bad.obj: damaged at 0x000000 (THEADR): the record runs past the end of "
                              "the file: 1 bytes left\n")
            << jobs;
    }
    for (const char* jobs : {"0", "x", "2000"}) {
        RunResult usage = run_program(VESKO_DIFF_BIN, {"--report", "p.json", "--jobs", jobs}, scratch.path);
        EXPECT_EQ(usage.status, 2);
        EXPECT_EQ(usage.err.substr(0, usage.err.find('\n')),
                  std::string("vesko-diff: --jobs takes a number from 1 to 1024, not ") + jobs);
    }
}

// Two reports of one project, before and after a change: the units and
// functions whose figures moved, as objdiff's `report changes` lists them.
TEST(DiffScoreTest, ReportChangesListWhatWentUpOrDown) {
    Scratch scratch;
    Pair changed;
    changed.a_code[1] = 2;
    ASSERT_TRUE(write_file(scratch.path + "/a.obj", scored_module(Pair{})));
    ASSERT_TRUE(write_file(scratch.path + "/b.obj", scored_module(changed)));
    ASSERT_TRUE(write_file(scratch.path + "/before.json", std::string(R"({"units": [
        {"name": "up", "target_path": "a.obj", "base_path": "b.obj"},
        {"name": "kept", "target_path": "a.obj", "base_path": "a.obj"},
        {"name": "down", "target_path": "a.obj", "base_path": "a.obj"},
        {"name": "gone", "target_path": "a.obj", "base_path": "a.obj"}]})")));
    ASSERT_TRUE(write_file(scratch.path + "/after.json", std::string(R"({"units": [
        {"name": "up", "target_path": "a.obj", "base_path": "a.obj"},
        {"name": "kept", "target_path": "a.obj", "base_path": "a.obj"},
        {"name": "down", "target_path": "a.obj", "base_path": "b.obj"},
        {"name": "new", "target_path": "a.obj", "base_path": "b.obj"}]})")));
    for (const char* name : {"before", "after"}) {
        RunResult report = run_program(VESKO_DIFF_BIN, {"--report", std::string(name) + ".json"}, scratch.path);
        ASSERT_EQ(report.status, 0) << report.err;
        ASSERT_TRUE(write_file(scratch.path + "/" + name + "-report.json", report.out));
    }
    RunResult run = run_program(VESKO_DIFF_BIN, {"--report-changes", "before-report.json", "after-report.json"},
                                scratch.path);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    Json changes = Json::parse(run.out, nullptr, false);
    ASSERT_FALSE(changes.is_discarded()) << run.out;
    EXPECT_EQ(changes["from"]["total_units"], 4);
    EXPECT_EQ(changes["to"]["matched_code"], "22");
    ASSERT_EQ(changes["units"].size(), 4u) << run.out;
    float changed_a = disassembler_present() ? 200.0f / 3 : 80.0f;
    // Each unit in the new report's order, then those gone; each function with its figures.
    const std::tuple<const char*, bool, bool, float, float> wants[] = {
        {"up", true, true, changed_a, 100.0f},
        {"down", true, true, 100.0f, changed_a},
        {"new", false, true, 0, changed_a},
        {"gone", true, false, 100.0f, 0},
    };
    for (size_t k = 0; k < 4; ++k) {
        auto [name, before, after, from, to] = wants[k];
        const Json& unit = changes["units"][k];
        EXPECT_EQ(unit["name"], name);
        EXPECT_EQ(unit.contains("from"), before) << name;
        EXPECT_EQ(unit.contains("to"), after) << name;
        // _A moved; _B, the same throughout, is listed only where the unit came or went.
        ASSERT_EQ(unit["functions"].size(), before && after ? 1u : 2u) << name << "\n" << unit.dump(1);
        const Json& a = unit["functions"][0];
        EXPECT_EQ(a["name"], "_A");
        EXPECT_NEAR(a.value("from", Json::object()).value("fuzzy_match_percent", 0.0), from, 0.01) << name;
        EXPECT_NEAR(a.value("to", Json::object()).value("fuzzy_match_percent", 0.0), to, 0.01) << name;
        EXPECT_EQ((before ? a["from"] : a["to"])["size"], "5") << name;
    }
    ASSERT_TRUE(write_file(scratch.path + "/notes.txt", "; the unit's notes\n"));
    RunResult missing = run_program(VESKO_DIFF_BIN, {"--report-changes", "none.json", "notes.txt"}, scratch.path);
    EXPECT_EQ(missing.status, 2);
    std::vector<std::string> wanted = {"vesko-diff: cannot read none.json: No such file or directory",
                                       "vesko-diff: notes.txt: not a report: JSON with an array \"units\" is needed"};
    std::vector<std::string> produced = split_lines(missing.err);
    accept_platform_reasons(wanted, produced);
    EXPECT_EQ(produced, wanted);
    RunResult one = run_program(VESKO_DIFF_BIN, {"--report-changes", "before.json"}, scratch.path);
    EXPECT_EQ(one.status, 2);
    EXPECT_EQ(one.err.substr(0, one.err.find('\n')),
              "vesko-diff: --report-changes needs two reports, OLD.json and NEW.json");
}

} // namespace
