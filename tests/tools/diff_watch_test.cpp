// vesko-diff --watch in the background: the first comparison, then one for
// each rebuilt NEW, the burst of a writer as one comparison, a file caught
// half-written compared again once whole, a build command that rebuilds NEW
// or fails, the page rewritten whole with its refresh, and Ctrl-C ending
// the watch with the status of the last comparison.
#include "tests/tools/known_records.h"

#include <chrono>
#include <cstdio>
#include <thread>

namespace {

// The shipped example's module with `inc word ptr [0]` made `dec word ptr [0]`.
std::string changed_example(const std::string& module) {
    std::string changed = module;
    size_t at = changed.find(std::string("\xFF\x06\x00\x00\xFF\x1E", 6));
    EXPECT_NE(at, std::string::npos);
    if (at == std::string::npos) return changed;
    changed[at + 1] = '\x0E';
    // Each record's checksum made again.
    for (size_t record = 0; record + 3 <= changed.size();) {
        size_t length = static_cast<uint8_t>(changed[record + 1]) | static_cast<uint8_t>(changed[record + 2]) << 8;
        uint8_t sum = 0;
        for (size_t k = record; k + 1 < record + 3 + length; ++k) sum = static_cast<uint8_t>(sum + changed[k]);
        changed[record + 2 + length] = static_cast<char>(-sum);
        record += 3 + length;
    }
    return changed;
}

size_t rounds(const std::string& out) {
    size_t count = 0;
    for (const std::string& line : split_lines(out)) count += line.rfind("---- ", 0) == 0;
    return count;
}

// The last round's separator line, without its time.
std::string last_status(const std::string& out) {
    std::vector<std::string> lines = split_lines(out);
    for (size_t k = lines.size(); k-- > 0;)
        if (lines[k].rfind("---- ", 0) == 0) return lines[k].size() > 15 ? lines[k].substr(15) : lines[k];
    return "";
}

// Waits until the watch has shown `count` rounds, ten seconds at most.
bool wait_for_rounds(const Background& watch, size_t count) {
    for (int tenth = 0; tenth < 100; ++tenth) {
        if (rounds(background_output(watch)) >= count) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ADD_FAILURE() << "no round " << count << " in:\n" << background_output(watch);
    return false;
}

// Ctrl-C, and the watch's status after it, where Ctrl-C can be sent.
RunResult interrupt(Background& watch, int status) {
    bool interrupted = false;
    RunResult run = stop_background(watch, interrupted);
    if (interrupted) EXPECT_EQ(run.status, status) << run.err;
    else std::printf("NOTE: no console to send Ctrl-C to here: the watch was ended, its status not checked\n");
    return run;
}

void pause(int milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

TEST(DiffWatchTest, ComparesAgainAtEachChangeUntilCtrlC) {
    Scratch scratch;
    std::string module = read_text(scratch.path + "/" + converted_example(scratch));
    std::string changed = changed_example(module);
    ASSERT_TRUE(write_file(scratch.path + "/new.obj", module));
    Background watch;
    ASSERT_TRUE(start_background(VESKO_DIFF_BIN, {"--watch", "--html", "page.html", "hello.OBJ", "new.obj"},
                                 scratch.path, watch));
    ASSERT_TRUE(wait_for_rounds(watch, 1));
    EXPECT_EQ(last_status(background_output(watch)), "match 100.0%  the same");
    std::string same_page = read_text(scratch.path + "/page.html");

    // A rebuilt NEW, the new result seen, and the page with it.
    ASSERT_TRUE(write_file(scratch.path + "/new.obj", changed));
    ASSERT_TRUE(wait_for_rounds(watch, 2));
    std::string out = background_output(watch);
    EXPECT_EQ(last_status(out), "match 96.7%  they differ");
    EXPECT_NE(out.find("PROG+0x0008 in _MAIN+0x8: 1 instruction differs\n"), std::string::npos) << out;
    std::string page = read_text(scratch.path + "/page.html");
    EXPECT_NE(page.find("<meta http-equiv=\"refresh\" content=\"2\">"), std::string::npos);
    EXPECT_NE(page, same_page);
    EXPECT_NE(page.find("1 instruction differs"), std::string::npos);
    // Written whole: no temporary file beside it.
    for (const auto& entry : std::filesystem::directory_iterator(utf8_path(scratch.path)))
        EXPECT_TRUE(utf8_name(entry.path().filename()).rfind("page.html", 0) != 0 ||
                    utf8_name(entry.path().filename()) == "page.html")
            << utf8_name(entry.path());

    // Half of the original, then the rest: compared once damaged, then again whole.
    ASSERT_TRUE(write_file(scratch.path + "/new.obj", module.substr(0, module.size() / 2)));
    ASSERT_TRUE(wait_for_rounds(watch, 3));
    EXPECT_EQ(last_status(background_output(watch)), "not compared");
    ASSERT_TRUE(write_file(scratch.path + "/new.obj", module));
    ASSERT_TRUE(wait_for_rounds(watch, 4));
    EXPECT_EQ(last_status(background_output(watch)), "match 100.0%  the same");

    // A burst of writes, the changed module last: one comparison.
    for (int k = 0; k < 20; ++k) ASSERT_TRUE(write_file(scratch.path + "/new.obj", k % 2 == 0 ? module : changed));
    ASSERT_TRUE(wait_for_rounds(watch, 5));
    pause(1500);
    // Ctrl-C: the status of the last comparison.
    RunResult run = interrupt(watch, 1);
    EXPECT_EQ(rounds(run.out), 5u) << run.out;
    EXPECT_EQ(last_status(run.out), "match 96.7%  they differ");
    EXPECT_NE(run.err.find("vesko-diff: new.obj: damaged"), std::string::npos) << run.err;
}

#ifdef _WIN32
const char BUILD[] = "if exist broken (echo src.c:1: error: expected ;& exit 3) else copy /y changed.obj new.obj >nul";
#else
const char BUILD[] = "if test -f broken; then echo 'src.c:1: error: expected ;'; exit 3; fi; cp changed.obj new.obj";
#endif

TEST(DiffWatchTest, BuildsAfterAChangeOfAWatchedPath) {
    Scratch scratch;
    std::string module = read_text(scratch.path + "/" + converted_example(scratch));
    ASSERT_TRUE(write_file(scratch.path + "/new.obj", module));
    ASSERT_TRUE(write_file(scratch.path + "/changed.obj", changed_example(module)));
    std::filesystem::create_directory(utf8_path(scratch.path + "/src"));
    ASSERT_TRUE(write_file(scratch.path + "/src/src.c", "int main() { return 0; }\n"));
    Background watch;
    ASSERT_TRUE(start_background(VESKO_DIFF_BIN, {"--watch", "--watch-path", "src", "--build", BUILD, "hello.OBJ",
                                                  "new.obj"},
                                 scratch.path, watch));
    ASSERT_TRUE(wait_for_rounds(watch, 1));
    EXPECT_EQ(last_status(background_output(watch)), "not built yet  match 100.0%  the same");

    // A change below the watched folder: the build rebuilds NEW, compared once.
    ASSERT_TRUE(write_file(scratch.path + "/src/src.c", "int main() { return 1; }\n"));
    ASSERT_TRUE(wait_for_rounds(watch, 2));
    EXPECT_EQ(last_status(background_output(watch)), "build ok  match 96.7%  they differ");

    // A build that fails: its output in place of the comparison.
    ASSERT_TRUE(write_file(scratch.path + "/broken", ""));
    ASSERT_TRUE(write_file(scratch.path + "/src/src.c", "int main() { return 2 }\n"));
    ASSERT_TRUE(wait_for_rounds(watch, 3));
    pause(500);
    RunResult run = interrupt(watch, 2);
    EXPECT_EQ(rounds(run.out), 3u) << run.out;
    EXPECT_EQ(last_status(run.out), "build failed (exit status 3)");
    EXPECT_EQ(split_lines(run.out).back(), "src.c:1: error: expected ;");
}

TEST(DiffWatchTest, SaysWhatCannotBeWatched) {
    Scratch scratch;
    RunResult run = run_program(VESKO_DIFF_BIN, {"--watch", "none/old.obj", "new.obj"}, scratch.path);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.rfind("vesko-diff: cannot watch none/old.obj: its folder none/: ", 0), 0u) << run.err;
    for (const std::vector<std::string>& words :
         {std::vector<std::string>{"--build", "make", "a", "b"}, {"--watch-path", "src", "a", "b"}}) {
        RunResult usage = run_program(VESKO_DIFF_BIN, words, scratch.path);
        EXPECT_EQ(usage.status, 2);
        EXPECT_EQ(usage.err.substr(0, usage.err.find('\n')), "vesko-diff: --watch-path and --build go with --watch");
    }
}

} // namespace
