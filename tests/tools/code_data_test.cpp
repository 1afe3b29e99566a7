// Code with data in it: what -d decodes depends on where fix-ups' fields
// are and what they target, never on what a field holds before linking, so
// a jump table is data, the code after it decodes at its labels, and
// vesko-diff finds a module that keeps the table's displacements in its
// fields the same as one that keeps them in its fix-ups.
#include "tests/tools/nasm_fixture.h"

namespace {

// A code segment CODE of 0x20 bytes and an external F, for `data`'s bytes
// at 0 and the FIXUPP `fixups` after them.
RunResult show_code(const char* data, const char* fixups, Scratch& scratch) {
    Bytes records = omf_record(0x96, hex("00 04 43 4F 44 45")) + omf_record(0x98, hex("28 20 00 02 02 01")) +
                    omf_record(0x8C, hex("01 46 00")) + omf_record(0xA0, hex(std::string("01 00 00 ") + data));
    if (*fixups) records += omf_record(0x9C, hex(fixups));
    write_file(scratch.path + "/code.obj", hex(THEADR_TEST) + records + hex(MODEND_PLAIN));
    return run_program(VESKO_LIST_BIN, {"-d", "code.obj"}, scratch.path);
}

TEST(CodeData, FieldsAndTargetsDecideWhereInstructionsStart) {
    const struct {
        const char* what;
        const char* data;
        const char* fixups;
        const char* lines; // after the segment's heading
    } cases[] = {
        {"a field within a displacement belongs to its instruction", "A1 00 00 C3", "C4 01 56 01",
         "    0000: A1 00 00                mov ax, word ptr [F]\n"
         "              0001: offset F, frame target\n"
         "    0003: C3                      ret\n"},
        {"a word field past a byte immediate is data, and the byte before it too", "B0 00 00 C3",
         "C4 01 56 01",
         "    0000: B0                      db 0xB0\n"
         "    0001: 00 00                   dw F\n"
         "              0001: offset F, frame target\n"
         "    0003: C3                      ret\n"},
        {"a near branch's target starts an instruction", "EB 01 B8 90 C3", "",
         "    0000: EB 01                   jmp 3\n"
         "    0002: B8                      db 0xB8\n"
         "    0003: 90                      nop\n"
         "    0004: C3                      ret\n"},
        {"a fix-up's target in the segment starts an instruction", "B8 90 C3 00 00", "C4 03 50 01 02 00",
         "    0000: B8                      db 0xB8\n"
         "    0001: 90                      nop\n"
         "    0002: C3                      ret\n"
         "    0003: 00 00                   dw CODE+0x2\n"
         "              0003: offset CODE+0x2, frame target\n"},
        {"padding that a record spells out is a line a byte", "90 90 90 C3", "",
         "    0000: 90                      nop\n"
         "    0001: 90                      nop\n"
         "    0002: 90                      nop\n"
         "    0003: C3                      ret\n"},
    };
    for (const auto& c : cases) {
        Scratch scratch;
        RunResult run = show_code(c.data, c.fixups, scratch);
        size_t heading = run.out.find("16-bit\n");
        ASSERT_NE(heading, std::string::npos) << c.what << "\n" << run.out;
        EXPECT_EQ(run.out.substr(heading + 7), c.lines) << c.what;
        EXPECT_EQ(run.status, 0) << c.what;
    }
}

// NASM's module with each table entry's displacement moved from its field
// into its fix-up: every fix-up of NASM's `frame F5, target T4 segment`
// becomes `target T0 segment, displacement`, and its field 0; the entry at
// `aimed` (a data offset) aimed 5 bytes further.
Bytes displacements_in_fixups(const Bytes& module, size_t aimed = SIZE_MAX) {
    Bytes out;
    Bytes data; // the latest LEDATA's body
    size_t data_at = 0;
    for (size_t at = 0; at + 3 <= module.size();) {
        uint8_t type = module[at];
        size_t length = module[at + 1] | module[at + 2] << 8;
        Bytes body(module.begin() + static_cast<long>(at + 3), module.begin() + static_cast<long>(at + 2 + length));
        at += 3 + length;
        if (type == 0xA0) {
            data_at = out.size();
            data = body;
        }
        if (type == 0x9C) {
            Bytes moved;
            for (size_t k = 0; k + 4 <= body.size(); k += 4) {
                EXPECT_EQ(body[k + 2], 0x54) << "a fix-up NASM did not write this way";
                size_t offset = (body[k] & 3u) << 8 | body[k + 1], field = 3 + offset;
                uint8_t low = static_cast<uint8_t>(data[field] + (offset == aimed ? 5 : 0));
                moved += Bytes{body[k], body[k + 1], 0x50, body[k + 3], low, data[field + 1]};
                data[field] = data[field + 1] = 0;
            }
            Bytes rewritten = omf_record(0xA0, data);
            out.erase(out.begin() + static_cast<long>(data_at), out.end());
            out += rewritten;
            body = moved;
        }
        out += omf_record(type, body);
    }
    return out;
}

TEST(CodeData, AJumpTableIsDataWhereverItsDisplacementsAre) {
    Scratch scratch;
    ASSEMBLE_OR_SKIP(NASM_SWITCH16, scratch);
    std::string text = read_text(scratch.path + "/switch16.obj");
    Bytes nasm(text.begin(), text.end());
    ASSERT_FALSE(nasm.empty());
    write_file(scratch.path + "/moved.obj", displacements_in_fixups(nasm));
    const struct {
        const char* file;
        const char* table; // the first entry's bytes
    } forms[] = {{"switch16.obj", "18 00"}, {"moved.obj", "00 00"}};
    for (const auto& form : forms) {
        RunResult run = run_program(VESKO_LIST_BIN, {"-d", form.file}, scratch.path);
        EXPECT_EQ(run.status, 0) << form.file << "\n" << run.out;
        for (std::string line : {std::string("    0012: ") + form.table + "                   dw _TEXT+0x18 <_pick+0x18>\n"
                                     "              0012: offset _TEXT+0x18, frame target\n",
                                 std::string("    0016: ") + (form.table[0] == '0' ? "00 00" : "22 00") +
                                     "                   dw _TEXT+0x22 <_pick+0x22>\n",
                                 std::string("    0018: B8 0A 00                mov ax, 0xa\n"
                                             "    001B: EB 0C                   jmp 0x29 <_pick+0x29>\n"
                                             "    001D: B8 0B 00                mov ax, 0xb\n")})
            EXPECT_NE(run.out.find(line), std::string::npos) << form.file << ": " << line << "\nin\n" << run.out;
    }
    RunResult same = run_program(VESKO_DIFF_BIN, {"switch16.obj", "moved.obj"}, scratch.path);
    EXPECT_EQ(same.out, "");
    EXPECT_EQ(same.status, 0);
    // One entry aimed at another case is a difference, named at its place.
    write_file(scratch.path + "/other.obj", displacements_in_fixups(nasm, 0x14));
    RunResult differ = run_program(VESKO_DIFF_BIN, {"switch16.obj", "other.obj"}, scratch.path);
    EXPECT_EQ(differ.status, 1) << differ.err;
    EXPECT_EQ(differ.out.rfind("_TEXT+0x0014 in _pick+0x14: 1 instruction differs\n", 0), 0u) << differ.out;
}

} // namespace
