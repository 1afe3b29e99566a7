// vesko-diff with an O file on one side and an OMF module on the other:
// the O file is compared as the module that the converter beside
// vesko-diff writes for it, and an O file the converter refuses is told in
// the converter's words, with status 2.
#include "tests/tools/nasm_fixture.h"

#include <nlohmann/json.hpp>

namespace {

TEST(DiffConverted, AnOFileBesideAModuleIsComparedAsTheConvertersModule) {
    Scratch scratch;
    std::string converted = converted_example(scratch);
    ASSEMBLE_OR_SKIP(NASM_HELLO_TWIN, scratch);
    // The twin with one instruction changed, so that the two compare unlike.
    std::string twin = read_text(scratch.path + "/" + NASM_HELLO_TWIN.object);
    size_t inc = twin.find("\xFF\x06");
    ASSERT_NE(inc, std::string::npos);
    twin[inc + 1] = '\x0E';
    twin[twin.size() - 1] = 0; // MODEND's checksum, not computed
    write_file(scratch.path + "/changed.obj", twin);
    const struct {
        std::vector<std::string> words; // with the O file
        std::vector<std::string> as;    // the same with the converter's module
    } cases[] = {
        {{"hello.O", converted}, {converted, converted}},
        {{converted, "hello.O"}, {converted, converted}},
        {{"--ignore-name", "hello.O", NASM_HELLO_TWIN.object}, {"--ignore-name", converted, NASM_HELLO_TWIN.object}},
        {{"--ignore-name", "hello.O", "changed.obj"}, {"--ignore-name", converted, "changed.obj"}},
        {{"changed.obj", "hello.O"}, {"changed.obj", converted}},
    };
    for (const auto& c : cases) {
        RunResult run = run_program(VESKO_DIFF_BIN, c.words, scratch.path);
        RunResult as = run_program(VESKO_DIFF_BIN, c.as, scratch.path);
        EXPECT_EQ(run.out, as.out) << c.words[0] << " " << c.words[1];
        EXPECT_EQ(run.err, as.err) << c.words[0] << " " << c.words[1];
        EXPECT_EQ(run.status, as.status) << c.words[0] << " " << c.words[1];
    }
    // Two O files compare as they stand: the converter is not asked.
    RunResult both = run_program(VESKO_DIFF_BIN, {"hello.O", "hello.O"}, scratch.path);
    EXPECT_EQ(both.out, "");
    EXPECT_EQ(both.status, 0);
}

TEST(DiffConverted, AnOFileTheConverterRefusesEndsWithItsWords) {
    Scratch scratch;
    std::string converted = converted_example(scratch);
    // A name item cut off in the middle: no module comes of it.
    write_file(scratch.path + "/bad.O", hex("01 05 41"));
    RunResult run = run_program(VESKO_DIFF_BIN, {"bad.O", converted}, scratch.path);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.rfind("vesko-diff: bad.O: vesko makes no module of it:\n", 0), 0u) << run.err;
    RunResult vesko = run_program(VESKO_BIN, {"bad.O"}, scratch.path);
    ASSERT_EQ(vesko.status, 2);
    for (const std::string& line : split_lines(vesko.err)) {
        if (line.empty()) continue;
        EXPECT_NE(run.err.find("vesko-diff: bad.O: " + line + "\n"), std::string::npos) << line << "\nin\n" << run.err;
    }
}

TEST(DiffConverted, AReportScoresAnOFileBesideAModuleAsTheConvertersModule) {
    Scratch scratch;
    std::string converted = converted_example(scratch);
    write_file(scratch.path + "/bad.O", hex("01 05 41"));
    write_file(scratch.path + "/p.json", R"({"units": [
        {"name": "o_target", "target_path": "hello.O", "base_path": ")" + converted + R"("},
        {"name": "o_base", "target_path": ")" + converted + R"(", "base_path": "hello.O"},
        {"name": "both_o", "target_path": "hello.O", "base_path": "hello.O"}]})");
    RunResult run = run_program(VESKO_DIFF_BIN, {"--report", "p.json"}, scratch.path);
    ASSERT_EQ(run.status, 0) << run.err;
    nlohmann::json report = nlohmann::json::parse(run.out, nullptr, false);
    ASSERT_FALSE(report.is_discarded()) << run.out;
    ASSERT_EQ(report["units"].size(), 3u);
    for (const nlohmann::json& unit : report["units"])
        EXPECT_EQ(unit["measures"]["fuzzy_match_percent"], 100.0) << unit["name"];
    // An O file the converter refuses ends the report in its words.
    write_file(scratch.path + "/p.json", R"({"units": [{"name": "x", "target_path": ")" + converted +
                                             R"(", "base_path": "bad.O"}]})");
    RunResult refused = run_program(VESKO_DIFF_BIN, {"--report", "p.json"}, scratch.path);
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err.rfind("vesko-diff: bad.O: vesko makes no module of it:\n", 0), 0u) << refused.err;
}

} // namespace
