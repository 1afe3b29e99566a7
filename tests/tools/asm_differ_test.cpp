// asm-differ (the public simonlindholm/asm-differ, a checkout outside this
// repository) with vesko-objdump as its objdump_executable, in its object
// mode (-o), on pairs of NASM's modules: the base and one changed
// immediate, register, relocation target, far call, and a case behind a
// jump table under --no-objects. Each pair must show the rows and the
// score that asm-differ gives that change, every other row the same.
//
// The tests run where ASM_DIFFER names asm-differ's diff.py, with the
// Python of ASM_DIFFER_PYTHON, else /usr/bin/python3 (Debian's
// python3-colorama, python3-watchdog and python3-levenshtein); elsewhere
// they print a SKIP line and are skipped, under CI too.
#include "tests/tools/nasm_fixture.h"

#include <cstdio>

namespace {

const NasmFixture NASM_DIFFER16 = {"differ16.obj"};

struct Differ {
    std::string script; // diff.py
    std::string python; // the Python that runs it
};

// A Windows build's tests leave asm-differ to the Linux build's: it runs
// host programs, which a test under Wine cannot wait for.
#ifdef _WIN32
#define ASM_DIFFER_OR_SKIP(differ)                                                                 \
    Differ differ;                                                                                 \
    GTEST_SKIP() << "SKIP: asm-differ runs with the Linux build's programs"
#else
#define ASM_DIFFER_OR_SKIP(differ)                                                                 \
    Differ differ;                                                                                 \
    {                                                                                              \
        const char* script = std::getenv("ASM_DIFFER");                                            \
        if (script == nullptr || *script == '\0') {                                                \
            std::printf("SKIP: ASM_DIFFER does not name asm-differ's diff.py\n");                  \
            GTEST_SKIP() << "ASM_DIFFER is not set";                                               \
        }                                                                                          \
        const char* python = std::getenv("ASM_DIFFER_PYTHON");                                     \
        differ = {script, python != nullptr && *python != '\0' ? python : "/usr/bin/python3"};     \
    }
#endif

// One row of asm-differ's plain output: its mark (' ' for the same) and both sides.
struct Row {
    char mark;
    std::string target;
    std::string current;
    bool operator==(const Row& other) const {
        return mark == other.mark && target == other.target && current == other.current;
    }
};

std::ostream& operator<<(std::ostream& out, const Row& row) {
    return out << "'" << row.mark << "' [" << row.target << "] [" << row.current << "]";
}

std::string trimmed(const std::string& text) {
    size_t from = text.find_first_not_of(' '), to = text.find_last_not_of(' ');
    return from == std::string::npos ? "" : text.substr(from, to - from + 1);
}

// The score from the heading `TARGET ... CURRENT (5)`, and the rows: the
// mark stands seven columns before the column of CURRENT.
struct Outcome {
    int score = -1;
    std::vector<Row> rows;
};

Outcome read_outcome(const std::string& out) {
    Outcome outcome;
    std::vector<std::string> lines = split_lines(out);
    if (lines.empty()) return outcome;
    size_t current = lines[0].find("CURRENT (");
    if (current == std::string::npos || current < 8) return outcome;
    outcome.score = std::atoi(lines[0].c_str() + current + 9);
    for (size_t k = 1; k < lines.size(); ++k) {
        const std::string& line = lines[k];
        if (trimmed(line).empty()) continue;
        std::string left = line.substr(0, std::min(line.size(), current - 7));
        char mark = line.size() > current - 7 ? line[current - 7] : ' ';
        std::string right = line.size() > current ? line.substr(current) : "";
        outcome.rows.push_back({mark, trimmed(left), trimmed(right)});
    }
    return outcome;
}

// asm-differ's run on OLD (its target) and NEW (current) for FUNCTION, in a
// project whose diff_settings.py names vesko-objdump and --no-objects.
Outcome run_differ(const Differ& differ, const Scratch& scratch, const std::string& old_module,
                   const std::string& new_module, const std::string& function,
                   const std::string& arch = "x86") {
    std::string settings = "def apply(config, args):\n"
                           "    config[\"arch\"] = \"" +
                           arch +
                           "\"\n"
                           "    config[\"objdump_executable\"] = \"" VESKO_DUMP_COMMAND "\"\n"
                           "    config[\"objdump_flags\"] = [\"--no-objects\"]\n";
    EXPECT_TRUE(write_file(scratch.path + "/diff_settings.py", settings));
    RunResult run = run_program(differ.python,
                                {differ.script, "-o", "-f", new_module, "-F", old_module,
                                 "--section", "_TEXT", "--format", "plain", "--no-pager", function},
                                scratch.path);
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    Outcome outcome = read_outcome(run.out);
    EXPECT_GE(outcome.score, 0) << run.out << run.err;
    for (const Row& row : outcome.rows)
        EXPECT_EQ(row.target.find("ERROR"), std::string::npos) << run.out;
    return outcome;
}

std::vector<Row> changed_rows(const Outcome& outcome) {
    std::vector<Row> rows;
    for (const Row& row : outcome.rows)
        if (row.mark != ' ') rows.push_back(row);
    return rows;
}

struct Change {
    NasmFixture module;    // the base with one change
    const char* function;  // the function asm-differ shows
    std::vector<Row> rows; // the rows that differ
    int score;             // asm-differ's score for them
};

TEST(AsmDiffer, EachChangeShowsItsRowAndScore) {
    ASM_DIFFER_OR_SKIP(differ);
    Scratch scratch;
    ASSEMBLE_OR_SKIP(NASM_DIFFER16, scratch);
    const Change changes[] = {
        {{"differ_imm.obj"},
         "_greet",
         {{'|', "3:    mov     $0x4,%ax", "3:    mov     $0x5,%ax"}},
         5},
        {{"differ_reg.obj"},
         "_greet",
         {{'i', "6:    mov     %ax,%cx", "6:    mov     %ax,%dx"}},
         5},
        {{"differ_sym.obj"}, "_greet", {{'i', "b:    call    _puts", "b:    call    _putc"}}, 5},
        {{"differ_far.obj"},
         "_greet",
         {{'i', "11:    lcall   _far_helper", "11:    lcall   _other_helper"}},
         5},
        {{"differ_tab.obj"},
         "_pick",
         {{'|', "35:    mov     $0xb,%ax", "35:    mov     $0xd,%ax"}},
         5},
    };
    for (const Change& change : changes) {
        ASSEMBLE_OR_SKIP(change.module, scratch);
        Outcome outcome =
            run_differ(differ, scratch, "differ16.obj", change.module.object, change.function);
        EXPECT_EQ(changed_rows(outcome), change.rows) << change.module.object;
        EXPECT_EQ(outcome.score, change.score) << change.module.object;
    }
}

// A 32-bit module under asm-differ's 32-bit architecture, whose -m i386
// vesko-objdump takes: USE32 code decodes as 32-bit.
TEST(AsmDiffer, ThirtyTwoBitModulesUnderI686) {
    ASM_DIFFER_OR_SKIP(differ);
    Scratch scratch;
    const NasmFixture base = {"differ32.obj"}, changed = {"differ32_imm.obj"};
    ASSEMBLE_OR_SKIP(base, scratch);
    ASSEMBLE_OR_SKIP(changed, scratch);
    Outcome outcome = run_differ(differ, scratch, base.object, changed.object, "_greet32", "i686");
    EXPECT_EQ(changed_rows(outcome),
              (std::vector<Row>{{'|', "3:    mov     $0x4,%eax", "3:    mov     $0x5,%eax"}}));
    EXPECT_EQ(outcome.score, 5);
    ASSERT_EQ(outcome.rows.size(), 8u);
    EXPECT_EQ(outcome.rows[4].target, "d:    call    _puts");
}

// The same module scores 0, every row the same; the jump table is no row,
// and the case code after it keeps its places.
TEST(AsmDiffer, SameModuleIsAPerfectMatchRowByRow) {
    ASM_DIFFER_OR_SKIP(differ);
    Scratch scratch;
    ASSEMBLE_OR_SKIP(NASM_DIFFER16, scratch);
    Outcome outcome = run_differ(differ, scratch, "differ16.obj", "differ16.obj", "_pick");
    EXPECT_EQ(outcome.score, 0);
    EXPECT_TRUE(changed_rows(outcome).empty());
    std::vector<std::string> targets;
    for (const Row& row : outcome.rows)
        targets.push_back(row.target);
    EXPECT_EQ(
        targets,
        (std::vector<std::string>{
            "18:    push    %bp", "19:    mov     %sp,%bp", "1b:    mov     0x4(%bp),%bx",
            "1e:    cmp     $0x3,%bx", "21:    jae     3f ~>", "23:    shl     %bx",
            "25:    jmp     *%cs:_TEXT(%bx)", "30:    mov     $0xa,%ax", "33:    jmp     41 ~>",
            "35:    mov     $0xb,%ax", "38:    jmp     41 ~>", "3a:    mov     $0xc,%ax",
            "3d:    jmp     41 ~>", "3f: ~> xor     %ax,%ax", "41: ~> pop     %bp", "42:    ret"}));
}

} // namespace
