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
        {"an external's word that decoding reaches on no x87 opcode is data", "90 00 00 C3", "C4 01 56 01",
         "    0000: 90                      nop\n"
         "    0001: 00 00                   dw F\n"
         "              0001: offset F, frame target\n"
         "    0003: C3                      ret\n"},
        {"an external's word on FWAIT and an ESC opcode is the instructions' own", "90 9B D9 C0 C3", "C4 01 56 01",
         "    0000: 90                      nop\n"
         "    0001: 9B                      wait\n"
         "              0001: offset F-0x2665, frame target\n"
         "    0002: D9 C0                   fld st(0)\n"
         "    0004: C3                      ret\n"},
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
        {"a branch decoded after a jump splits no instruction that a stronger place starts",
         "EB 02 70 01 B8 90 90 C3", "",
         "    0000: EB 02                   jmp 4\n"
         "    0002: 70 01                   jo 5\n"
         "    0004: B8 90 90                mov ax, 0x9090\n"
         "    0007: C3                      ret\n"},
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

// Each of `wanted` stands in `lines` as it is, and no byte is a stray `db`.
void expect_code_lines(const std::string& lines, std::initializer_list<const char*> wanted) {
    for (const char* line : wanted) EXPECT_NE(lines.find(line), std::string::npos) << line << "in\n" << lines;
    EXPECT_EQ(lines.find("db 0x"), std::string::npos) << lines;
}

// The lines of the disassembly after the heading of the segment named `segment`, up to the next heading.
std::string segment_lines(const std::string& listing, const std::string& segment) {
    size_t heading = listing.find("segment " + segment + " ");
    if (heading == std::string::npos) return "";
    size_t from = listing.find('\n', heading) + 1;
    size_t to = listing.find("\nsegment ", from);
    return listing.substr(from, to == std::string::npos ? std::string::npos : to + 1 - from);
}

// The lines of `segment` in the disassembly of the module `object` in `scratch`.
std::string disassembled(const char* object, const std::string& segment, const Scratch& scratch) {
    RunResult run = run_program(VESKO_LIST_BIN, {"-d", object}, scratch.path);
    EXPECT_EQ(run.status, 0) << run.err;
    return segment_lines(run.out, segment);
}

TEST(CodeData, EmulatorFixupsOnOpcodeBytesKeepTheirInstructions) {
    Scratch scratch;
    ASSEMBLE_OR_SKIP(NASM_EMU16, scratch);
    EXPECT_EQ(disassembled("emu16.obj", "_TEXT", scratch),
              "0000 <_area>:\n"
              "    0000: 55                      push bp\n"
              "    0001: 89 E5                   mov bp, sp\n"
              "    0003: 9B                      wait\n"
              "              0003: offset FIDRQQ-0x2265, frame target\n"
              "    0004: DD 06 00 00             fld qword ptr [_DATA]\n"
              "              0006: offset _DATA, frame group DGROUP\n"
              "    0008: 9B                      wait\n"
              "              0008: offset FIDRQQ-0x2765, frame target\n"
              "    0009: D8 C8                   fmul st(0)\n"
              "    000B: 9B                      wait\n"
              "              000B: offset FIDRQQ-0x2365, frame target\n"
              "    000C: DC 0E 08 00             fmul qword ptr [_DATA+0x8]\n"
              "              000E: offset _DATA+0x8, frame group DGROUP\n"
              "    0010: 9B                      wait\n"
              "              0010: offset FIERQQ+0x269B, frame target\n"
              "    0011: 26 DD 1F                fstp qword ptr es:[bx]\n"
              "    0014: 90                      nop\n"
              "              0014: offset FIWRQQ-0x6470, frame target\n"
              "    0015: 9B                      wait\n"
              "    0016: 83 7E 04 00             cmp word ptr [bp + 4], 0\n"
              "    001A: 74 03                   je 0x1f <_area+0x1f>\n"
              "    001C: B8 01 00                mov ax, 1\n"
              "    001F: 5D                      pop bp\n"
              "    0020: C3                      ret\n");
    // The comparer takes the field as the linker writes it: another opcode
    // under the fix-up is a difference at the instruction the field starts in.
    std::string text = read_text(scratch.path + "/emu16.obj");
    Bytes module(text.begin(), text.end());
    size_t data = 0;
    while (data < module.size() && module[data] != 0xA0) data += 3 + (module[data + 1] | module[data + 2] << 8);
    ASSERT_LT(data + 10, module.size());
    module[data + 6 + 4] = 0xDC;                // `fld` becomes `fmul`
    module[data + 2 + (module[data + 1] | module[data + 2] << 8)] += 0xDD - 0xDC; // the checksum
    write_file(scratch.path + "/other.obj", module);
    RunResult differ = run_program(VESKO_DIFF_BIN, {"emu16.obj", "other.obj"}, scratch.path);
    EXPECT_EQ(differ.status, 1) << differ.err;
    EXPECT_EQ(differ.out.rfind("_TEXT+0x0003 in _area+0x3: 1 instruction differs\n", 0), 0u) << differ.out;
    RunResult same = run_program(VESKO_DIFF_BIN, {"emu16.obj", "emu16.obj"}, scratch.path);
    EXPECT_EQ(same.out, "");
}

TEST(CodeData, BranchesDecodedFromTextSplitNoCodeAfterIt) {
    Scratch scratch;
    ASSEMBLE_OR_SKIP(NASM_TEXT16, scratch);
    std::string lines = disassembled("text16.obj", "_TEXT", scratch);
    // The text's bytes decode as what they are to the processor; its branches into the code after it start nothing.
    expect_code_lines(lines, {"    0011: 79 20                   jns 0x33 <_prompt+0x33>\n",
                             "    002E: 31 D2                   xor dx, dx\n"
                             "    0030: B4 00                   mov ah, 0\n"
                             "    0032: CD 16                   int 0x16\n"
                             "    0034: 3C 1B                   cmp al, 0x1b\n"
                             "    0036: 75 F6                   jne 0x2e <_prompt+0x2e>\n"
                             "    0038: C3                      ret\n"});
}

TEST(CodeData, EachSegmentDecodesFromItsOwnFixupsAndLabels) {
    Scratch scratch;
    ASSEMBLE_OR_SKIP(NASM_MULTI32, scratch);
    // The table's fix-ups at data+0, +4, +8, ... name the functions; the code keeps its own instructions.
    std::string lines = disassembled("multi32.obj", "text", scratch);
    expect_code_lines(lines, {"00000000 <_first>:\n"
                             "    00000000: 55                      push ebp\n"
                             "    00000001: 89 E5                   mov ebp, esp\n"
                             "    00000003: 83 EC 10                sub esp, 0x10\n"
                             "    00000006: C7 45 FC 00 00 00 00    mov dword ptr [ebp - 4], 0\n",
                             "    00000015: 83 EC 10                sub esp, 0x10\n"
                             "    00000018: C7 45 F8 00 00 00 00    mov dword ptr [ebp - 8], rodata\n"
                             "              0000001B: offset32 rodata, frame target\n",
                             "    00000029: 83 EC 10                sub esp, 0x10\n"
                             "    0000002C: A1 08 00 00 00          mov eax, dword ptr [data+0x8]\n"
                             "              0000002D: offset32 data+0x8, frame target\n"});
    std::string data = disassembled("multi32.obj", "data", scratch);
    EXPECT_NE(data.find("              00000008: offset32 text+0x26, frame target\n"), std::string::npos) << data;
    RunResult same = run_program(VESKO_DIFF_BIN, {"multi32.obj", "multi32.obj"}, scratch.path);
    EXPECT_EQ(same.out, "");
}

} // namespace
