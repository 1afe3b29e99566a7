// vesko-diff end to end: pairs that a linker cannot tell apart give status
// 0 and no output, pairs that differ give status 1 and name the place of
// each difference, damaged input gives status 2 and says which file.
//
// The hand-made module below is small enough to read: PROG holds _MAIN
// (mov ax, _MSG+2; push ax; call _PUTS; ret) and _NEXT (nop; mov ax, 2; ret),
// DATA holds _MSG ("Hello"), a far pointer cell to _NEXT and eight repeated
// bytes, in DGROUP; _PUTS and _EXIT are externals, _COUNT a near communal;
// the start address is PROG's first byte.
// A Shape says how its records encode it, or what it changes.
#include "tests/tools/nasm_fixture.h"

#include <algorithm>
#include <functional>

namespace {

struct Shape {
    std::string module_name = "diff"; // THEADR's name
    // Encodings that a linker cannot tell apart.
    bool names_reordered = false;     // LNAMES in another order
    bool externals_reordered = false; // EXTDEF in another order
    bool split = false;               // each segment's data in two LEDATA records
    bool threads = false;             // the mov's fix-up through THREAD subrecords
    bool displacement_in_fixup = false; // _MSG+2's 2 in the fix-up, not in the field
    bool zero_checksums = false;      // every checksum byte 0
    bool comments = false;            // translator and library comments
    bool iterated = false;            // the repeated bytes as LIDATA
    bool pointer_split = false;       // the pointer cell as an offset and a base fix-up
    bool publics_apart = false;       // each public in a PUBDEF of its own, _MSG first
    // Changes.
    Bytes code = hex("B8 02 00 50 E8 00 00 C3 90 B8 02 00 C3");
    uint16_t call_at = 5;             // the call's fix-up field; 0: no fix-up
    uint16_t next_at = 8;             // _NEXT's offset
    std::string next_name = "_NEXT";
    Bytes message = hex("48 65 6C 6C 6F 00");
    uint8_t mov_location = 1;         // location type of the mov's fix-up
    uint8_t mov_frame = 1;            // its frame method: F1 DGROUP, F5 target
    const char* mov_target = "DATA";  // its target segment
    const char* extra_external = "";  // one more EXTDEF name
    uint8_t data_align = 2;           // DATA's SEGDEF alignment
    uint8_t communal_size = 2;        // _COUNT's length
    bool communal_far = false;        // _COUNT a far communal of one element
    std::string group = "DGROUP";     // the group's name
    uint8_t msg_segment = 2;          // the segment of _MSG's PUBDEF: 1 PROG, 2 DATA
    uint16_t start_at = 0;            // MODEND's start address, PROG+start_at
    bool start_frame_explicit = false; // its frame F0 PROG, not F5 the target's
};

Bytes counted(const std::string& name) {
    Bytes bytes = {static_cast<uint8_t>(name.size())};
    for (char c : name) bytes.push_back(static_cast<uint8_t>(c));
    return bytes;
}

Bytes word(unsigned value) { return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)}; }

uint8_t index_of(const std::vector<std::string>& list, const std::string& name) {
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i] == name) return static_cast<uint8_t>(i + 1);
    ADD_FAILURE() << name;
    return 0;
}

Bytes ledata(uint8_t segment, unsigned offset, const Bytes& bytes) {
    return omf_record(0xA0, Bytes{segment} + word(offset) + bytes);
}

// Every record's checksum byte 0, as translators may leave it.
void zero_checksums(Bytes& file) {
    for (size_t at = 0; at + 3 <= file.size();) {
        size_t length = file[at + 1] | file[at + 2] << 8;
        file[at + 2 + length] = 0;
        at += 3 + length;
    }
}

Bytes module(const Shape& s) {
    std::vector<std::string> names = {"", "PROG", "DATA", s.group, "CODE"};
    if (s.names_reordered) names = {s.group, "CODE", "", "DATA", "PROG"};
    std::vector<std::string> externals = {"_PUTS", "_EXIT"};
    if (s.externals_reordered) externals = {"_EXIT", "_PUTS"};
    if (*s.extra_external) externals.push_back(s.extra_external);
    auto name = [&](const char* text) { return index_of(names, text); };
    const uint8_t PROG = 1, DATA = 2;
    Bytes body;
    Bytes file = omf_record(0x80, counted(s.module_name));
    if (s.comments) file += omf_record(0x88, hex("00 00") + Bytes{'t', 'e', 's', 't'}) +
                            omf_record(0x88, hex("80 9F") + Bytes{'L', 'I', 'B'});
    for (const std::string& n : names) body += counted(n);
    file += omf_record(0x96, body);
    uint8_t data_acbp = static_cast<uint8_t>(s.data_align << 5 | 2 << 2);
    file += omf_record(0x98, Bytes{0x28} + word(s.code.size()) + Bytes{name("PROG"), name("CODE"), name("")});
    file += omf_record(0x98, Bytes{data_acbp} + word(0x12) + Bytes{name("DATA"), name("DATA"), name("")});
    file += omf_record(0x9A, Bytes{index_of(names, s.group), 0xFF, DATA});
    Bytes msg = omf_record(0x90, Bytes{0, s.msg_segment} + counted("_MSG") + word(0) + Bytes{0});
    if (s.publics_apart)
        file += msg + omf_record(0x90, Bytes{0, PROG} + counted(s.next_name) + word(s.next_at) + Bytes{0}) +
                omf_record(0x90, Bytes{0, PROG} + counted("_MAIN") + word(0) + Bytes{0});
    else
        file += omf_record(0x90, Bytes{0, PROG} + counted("_MAIN") + word(0) + Bytes{0} + counted(s.next_name) +
                                     word(s.next_at) + Bytes{0}) + msg;
    body.clear();
    for (const std::string& n : externals) body += counted(n) + Bytes{0};
    file += omf_record(0x8C, body);
    file += omf_record(0xB0, counted("_COUNT") + (s.communal_far ? Bytes{0, 0x61, 1, s.communal_size}
                                                                  : Bytes{0, 0x62, s.communal_size}));
    uint8_t puts = index_of(externals, "_PUTS"), group = 1;
    // The code, its mov's field holding _MSG's displacement unless the fix-up does.
    Bytes code = s.code;
    if (s.displacement_in_fixup) code[1] = 0;
    Bytes fixups;
    if (s.threads) fixups += Bytes{0x44, group, 0x01, s.mov_target == std::string("DATA") ? DATA : PROG};
    uint8_t mov_locat = static_cast<uint8_t>(0xC0 | s.mov_location << 2);
    if (s.threads) fixups += Bytes{mov_locat, 0x01, 0x8D};
    else {
        uint8_t target = s.mov_target == std::string("DATA") ? DATA : PROG;
        uint8_t fixdat = static_cast<uint8_t>(s.mov_frame << 4 | (s.displacement_in_fixup ? 0 : 4));
        fixups += Bytes{mov_locat, 0x01, fixdat};
        if (s.mov_frame == 1) fixups.push_back(group);
        fixups.push_back(target);
        if (s.displacement_in_fixup) fixups += word(2);
    }
    if (s.call_at != 0) fixups += Bytes{0x84, static_cast<uint8_t>(s.call_at), 0x56, puts};
    if (s.split) {
        file += ledata(PROG, 0, Bytes(code.begin(), code.begin() + 8)) + omf_record(0x9C, fixups);
        file += ledata(PROG, 8, Bytes(code.begin() + 8, code.end()));
    } else {
        file += ledata(PROG, 0, code) + omf_record(0x9C, fixups);
    }
    // The data: the message, the pointer cell to _NEXT, eight repeated bytes.
    Bytes cell = word(s.next_at) + word(0);
    // Fix-up places count from the data record's first byte.
    uint8_t cell_at = s.split ? 3 : 6;
    Bytes pointer = s.pointer_split ? Bytes{0xC4, cell_at, 0x54, 0x01, 0xC8, static_cast<uint8_t>(cell_at + 2), 0x54, 0x01}
                                    : Bytes{0xCC, cell_at, 0x54, 0x01};
    if (s.split) {
        file += ledata(DATA, 0, Bytes(s.message.begin(), s.message.begin() + 3));
        file += ledata(DATA, 3, Bytes(s.message.begin() + 3, s.message.end()) + cell);
    } else {
        file += ledata(DATA, 0, s.message + cell);
    }
    file += omf_record(0x9C, pointer);
    if (s.iterated) file += omf_record(0xA2, Bytes{DATA} + word(10) + word(8) + word(0) + hex("01 2A"));
    else file += ledata(DATA, 10, Bytes(8, 0x2A));
    Bytes start = s.start_frame_explicit ? Bytes{0xC1, 0x00, PROG, PROG} : Bytes{0xC1, 0x50, PROG};
    file += omf_record(0x8A, start + word(s.start_at));
    if (s.zero_checksums) zero_checksums(file);
    return file;
}

RunResult run_diff(const Scratch& scratch, const Bytes& a, const Bytes& b,
                   std::vector<std::string> options = {}) {
    EXPECT_TRUE(write_file(scratch.path + "/old.obj", a));
    EXPECT_TRUE(write_file(scratch.path + "/new.obj", b));
    options.insert(options.end(), {"old.obj", "new.obj"});
    return run_program(VESKO_DIFF_BIN, options, scratch.path);
}

struct SameCase {
    const char* name;
    std::function<void(Shape&)> change;
};

TEST(DiffTest, EncodingsALinkerCannotTellApartAreTheSame) {
    const SameCase cases[] = {
        {"data records re-split", [](Shape& s) { s.split = true; }},
        {"LNAMES reordered", [](Shape& s) { s.names_reordered = true; }},
        {"EXTDEF reordered", [](Shape& s) { s.externals_reordered = true; }},
        {"THREAD fix-ups", [](Shape& s) { s.threads = true; }},
        {"displacement moved into the fix-up", [](Shape& s) { s.displacement_in_fixup = true; }},
        {"checksums 0", [](Shape& s) { s.zero_checksums = true; }},
        {"comments added", [](Shape& s) { s.comments = true; }},
        {"repeated bytes as LIDATA", [](Shape& s) { s.iterated = true; }},
        {"a pointer as an offset and a base fix-up", [](Shape& s) { s.pointer_split = true; }},
        {"publics in other PUBDEF records", [](Shape& s) { s.publics_apart = true; }},
        {"the start address's frame explicit", [](Shape& s) { s.start_frame_explicit = true; }},
        {"all of them at once", [](Shape& s) {
             s.split = s.names_reordered = s.externals_reordered = s.threads = s.zero_checksums =
                 s.comments = s.iterated = s.pointer_split = s.publics_apart = true;
         }},
    };
    Scratch scratch;
    for (const SameCase& c : cases) {
        Shape shape;
        c.change(shape);
        RunResult run = run_diff(scratch, module(Shape{}), module(shape));
        EXPECT_EQ(run.status, 0) << c.name << "\n" << run.out << run.err;
        EXPECT_EQ(run.out, "") << c.name;
        EXPECT_EQ(run.err, "") << c.name;
    }
}

struct DifferCase {
    const char* name;
    std::function<void(Shape&)> change;
    std::vector<std::string> lines; // lines the output must hold, the summary last
    // The same where the build has no disassembler and code compares as
    // data; empty when the lines are the same there.
    std::vector<std::string> plain = {};
};

// OLD for a case: the base module, with as many instructions as NEW has
// appended as `dec ax` where NEW has `inc ax`.
Bytes old_for(const Shape& changed) {
    Shape shape;
    if (changed.code.size() > shape.code.size() + 1000)
        for (size_t i = shape.code.size(); i < changed.code.size(); ++i) shape.code.push_back(0x48);
    return module(shape);
}

// A data row: its bytes (`--` where no record gave one), then their ASCII column.
std::string data_row(const std::string& bytes) {
    std::string ascii;
    size_t count = 0;
    for (size_t at = bytes.find(": ") + 2; at + 1 < bytes.size() + 1; at += 3, ++count) {
        std::string word = bytes.substr(at, 2);
        int value = word == "--" ? -1 : std::stoi(word, nullptr, 16);
        ascii += value < 0 ? ' ' : value >= 0x20 && value < 0x7F ? static_cast<char>(value) : '.';
    }
    return bytes + std::string(3 * (8 - count) + 2, ' ') + "|" + ascii + "|";
}

std::string pad(std::string left, char mark, const std::string& right) {
    left = "    " + left;
    left.append(left.size() < 48 ? 48 - left.size() : 1, ' ');
    return left + mark + (right.empty() ? "" : " " + right);
}

TEST(DiffTest, EachDifferenceNamesItsPlace) {
    const DifferCase cases[] = {
        {"a byte of code", [](Shape& s) { s.code[10] = 3; },
         {"PROG+0x0009 in _NEXT+0x1: 1 instruction differs",
          pad("0009: B8 02 00          mov ax, 2", '|', "0009: B8 03 00          mov ax, 3"),
          "1 segment differs: PROG (1 block; _NEXT 66.6%)"},
         {"PROG+0x000A in _NEXT+0x2: 1 byte differs", pad(data_row("000A: 02"), '|', data_row("000A: 03")),
          "1 segment differs: PROG (1 block; _NEXT 80.0%)"}},
        {"a byte of data", [](Shape& s) { s.message[1] = 'a'; },
         {"DATA+0x0001 in _MSG+0x1: 1 byte differs", pad(data_row("0001: 65"), '|', data_row("0001: 61")),
          "1 segment differs: DATA (1 block; _MSG 94.4%)"}},
        {"a fix-up's target", [](Shape& s) { s.mov_target = "PROG"; },
         {"PROG+0x0000 in _MAIN: 1 instruction differs",
          pad("  0001: offset DATA+0x2, frame group DGROUP", '|', "  0001: offset PROG+0x2, frame group DGROUP"),
          "1 segment differs: PROG (1 block; _MAIN 75.0%)"},
         {"PROG+0x0001 in _MAIN+0x1: 1 fix-up differs",
          pad("0001: offset DATA+0x2, frame group DGROUP", '|', "0001: offset PROG+0x2, frame group DGROUP"),
          "1 segment differs: PROG (1 block; _MAIN 75.0%)"}},
        {"a fix-up's kind", [](Shape& s) { s.mov_location = 5; },
         {"PROG+0x0000 in _MAIN: 1 instruction differs",
          pad("  0001: offset DATA+0x2, frame group DGROUP", '|',
              "  0001: loader offset DATA+0x2, frame group DGROUP"),
          "1 segment differs: PROG (1 block; _MAIN 75.0%)"},
         {"PROG+0x0001 in _MAIN+0x1: 1 fix-up differs",
          pad("0001: offset DATA+0x2, frame group DGROUP", '|', "0001: loader offset DATA+0x2, frame group DGROUP"),
          "1 segment differs: PROG (1 block; _MAIN 75.0%)"}},
        {"a fix-up's frame", [](Shape& s) { s.mov_frame = 5; },
         {"PROG+0x0000 in _MAIN: 1 instruction differs",
          pad("  0001: offset DATA+0x2, frame group DGROUP", '|', "  0001: offset DATA+0x2, frame target"),
          "1 segment differs: PROG (1 block; _MAIN 75.0%)"},
         {"PROG+0x0001 in _MAIN+0x1: 1 fix-up differs",
          pad("0001: offset DATA+0x2, frame group DGROUP", '|', "0001: offset DATA+0x2, frame target"),
          "1 segment differs: PROG (1 block; _MAIN 75.0%)"}},
        {"a fix-up removed", [](Shape& s) { s.call_at = 0; },
         {"PROG+0x0004 in _MAIN+0x4: 1 instruction differs",
          pad("0004: E8 00 00          call _PUTS", '|', "0004: E8 00 00          call 7 <_MAIN+0x7>"),
          pad("  0005: self-relative offset _PUTS, frame target", '<', ""),
          "1 segment differs: PROG (1 block; _MAIN 75.0%)"},
         {"PROG+0x0005 in _MAIN+0x5: 1 fix-up differs",
          pad("0005: self-relative offset _PUTS, frame target", '<', ""), "1 segment differs: PROG (1 block; _MAIN 75.0%)"}},
        // The nop leaves _NEXT's range for _MAIN's, and the pointer to _NEXT follows it.
        {"a public's offset", [](Shape& s) { s.next_at = 9; },
         {"public _NEXT moved: PROG+0x0008 in OLD, PROG+0x0009 in NEW",
          "PROG+0x0008 in _MAIN+0x8: 1 instruction inserted",
          "PROG+0x0008 in _NEXT: 1 instruction removed",
          "DATA+0x0006 in _MSG+0x6: 1 fix-up differs",
          pad("0006: pointer PROG+0x8, frame target", '|', "0006: pointer PROG+0x9, frame target"),
          "2 segments differ: PROG (2 blocks; _MAIN 80.0%, _NEXT 66.6%), DATA (1 block; _MSG 88.8%); 1 public moved"},
         {"public _NEXT moved: PROG+0x0008 in OLD, PROG+0x0009 in NEW",
          "DATA+0x0006 in _MSG+0x6: 1 fix-up differs", "1 segment differs: DATA (1 block; _MSG 88.8%); 1 public moved"}},
        {"a public's name", [](Shape& s) { s.next_name = "_LAST"; },
         // _NEXT's code is all there, but not its public.
         {"public _NEXT renamed _LAST: PROG+0x0008", "1 segment differs: PROG (_NEXT 75.0%); 1 public renamed"},
         {"public _NEXT renamed _LAST: PROG+0x0008", "1 segment differs: PROG (_NEXT 83.3%); 1 public renamed"}},
        {"an external added", [](Shape& s) { s.extra_external = "_FREE"; },
         {"external _FREE only in NEW", "1 external added"}},
        {"a segment's alignment", [](Shape& s) { s.data_align = 3; },
         {"segment DATA: alignment word in OLD, paragraph in NEW", "1 segment changed"}},
        {"a communal's size", [](Shape& s) { s.communal_size = 4; },
         {"communal _COUNT: near 0x2 in OLD, near 0x4 in NEW", "1 communal changed"}},
        {"a communal far", [](Shape& s) { s.communal_far = true; },
         {"communal _COUNT: near 0x2 in OLD, far 1*0x2 in NEW", "1 communal changed"}},
        {"the start address", [](Shape& s) { s.start_at = 8; },
         {"start address: PROG (start address, frame segment PROG) in OLD, "
          "PROG+0x8 (start address, frame segment PROG) in NEW",
          "1 start address changed"}},
        {"a public in another segment", [](Shape& s) { s.msg_segment = 1; },
         {"public _MSG moved: DATA+0x0000 in OLD, PROG+0x0000 in NEW",
          "1 segment differs: DATA (_MSG 94.7%); 1 public moved"}},
        {"the group", [](Shape& s) { s.group = "DATAGRP"; },
         {"segment DATA: group DGROUP in OLD, DATAGRP in NEW", "PROG+0x0000 in _MAIN: 1 instruction differs",
          "1 segment differs: PROG (1 block; _MAIN 75.0%); 1 segment changed"},
         {"segment DATA: group DGROUP in OLD, DATAGRP in NEW", "PROG+0x0001 in _MAIN+0x1: 1 fix-up differs",
          "1 segment differs: PROG (1 block; _MAIN 75.0%); 1 segment changed"}},
        {"an inserted instruction",
         [](Shape& s) {
             s.code.insert(s.code.begin() + 3, 0x90);
             s.call_at = 6;
             s.next_at = 9;
         },
         {"public _NEXT moved: PROG+0x0008 in OLD, PROG+0x0009 in NEW",
          "PROG+0x0003 in _MAIN+0x3: 1 instruction inserted",
          pad("", '>', "0003: 90                nop"),
          "2 segments differ: PROG (1 block; _MAIN 80.0%), DATA (1 block; _MSG 88.8%); 1 segment changed; "
          "1 public moved"},
         {"public _NEXT moved: PROG+0x0008 in OLD, PROG+0x0009 in NEW",
          "PROG+0x0003 in _MAIN+0x3: 8 bytes and 2 fix-ups differ",
          pad(data_row("0003: 50 E8 00 00 C3 90 B8 02"), '|', data_row("0003: 90 50 E8 00 00 C3 90 B8")),
          pad(data_row("000B: 00 C3 --"), '|', data_row("000B: 02 00 C3")),
          "2 segments differ: PROG (1 block; _MAIN 37.5%, _NEXT 0.0%), DATA (1 block; _MSG 88.8%); "
          "1 segment changed; 1 public moved"}},
        // 6000 edits: past what the aligner searches for, the rest pairs up in order.
        {"more edits than the aligner searches for",
         [](Shape& s) {
             for (int i = 0; i < 3000; ++i) s.code.push_back(0x40);
         },
         {"PROG+0x000D in _NEXT+0x5: 3000 instructions differ",
          pad("000D: 48                dec ax", '|', "000D: 40                inc ax"),
          "    ... 2984 more rows",
          "1 segment differs: PROG (1 block; _NEXT 0.0%)"},
         {"PROG+0x000D in _NEXT+0x5: 3000 bytes differ", "    ... 359 more rows",
          "1 segment differs: PROG (1 block; _NEXT 0.1%)"}},
    };
    Scratch scratch;
    for (const DifferCase& c : cases) {
        Shape shape;
        c.change(shape);
        RunResult run = run_diff(scratch, old_for(shape), module(shape));
        EXPECT_EQ(run.status, 1) << c.name << "\n" << run.out << run.err;
        std::vector<std::string> lines = split_lines(run.out);
        const std::vector<std::string>& wanted = disassembler_present() || c.plain.empty() ? c.lines : c.plain;
        for (const std::string& line : wanted)
            EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end())
                << c.name << ": no line\n" << line << "\nin\n" << run.out;
        ASSERT_FALSE(lines.empty()) << c.name;
        EXPECT_EQ(lines.back(), wanted.back()) << c.name;
        EXPECT_EQ(run.err, "") << c.name;
    }
}

Shape named(const std::string& name, std::function<void(Shape&)> change = nullptr) {
    Shape shape;
    shape.module_name = name;
    if (change) change(shape);
    return shape;
}

// A library of the modules, pages of 16 bytes, with an empty dictionary.
Bytes library(const std::vector<Bytes>& modules) {
    Bytes file = omf_record(0xF0, Bytes(12, 0)); // a page of 16; dictionary place set below
    for (const Bytes& member : modules) {
        file += member;
        while (file.size() % 16 != 0) file.push_back(0);
    }
    size_t end_at = file.size(), dictionary = (end_at + 4 + 511) / 512 * 512;
    file += omf_record(0xF1, Bytes(dictionary - end_at - 4, 0));
    Bytes block(512, 0);
    block[37] = 19;
    file += block;
    for (int i = 0; i < 4; ++i) file[3 + i] = static_cast<uint8_t>(dictionary >> (8 * i));
    file[7] = 1;
    Bytes header(file.begin(), file.begin() + 15);
    file[15] = omf_record(0xF0, Bytes(header.begin() + 3, header.end())).back();
    return file;
}

// Of a fix-up that differs only in its target, kind or frame, colour marks
// that word alone, and the instruction's operand that names the target.
TEST(DiffTest, OnlyTheWordOfAFixupThatDiffersIsMarked) {
    Scratch scratch;
    std::string red = "\x1b[31m", green = "\x1b[32m", reset = "\x1b[m";
    const struct {
        std::function<void(Shape&)> change;
        std::string old_word, new_word; // the fix-up line's words that differ
    } cases[] = {
        {[](Shape& s) { s.mov_target = "PROG"; }, "DATA+0x2", "PROG+0x2"},
        {[](Shape& s) { s.mov_location = 5; }, "offset", "loader offset"},
        {[](Shape& s) { s.mov_frame = 5; }, "group DGROUP", "target"},
    };
    for (const auto& c : cases) {
        Shape shape;
        c.change(shape);
        RunResult run = run_diff(scratch, module(Shape{}), module(shape), {"--color=always"});
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_NE(run.out.find(red + c.old_word + reset), std::string::npos) << c.old_word << "\n" << run.out;
        EXPECT_NE(run.out.find(green + c.new_word + reset), std::string::npos) << c.new_word << "\n" << run.out;
        for (const char* same : {"offset DATA", "frame group", "0001: "})
            EXPECT_EQ(run.out.find(red + same), std::string::npos) << same << "\n" << run.out;
    }
    if (!disassembler_present()) return;
    Shape moved;
    moved.mov_target = "PROG";
    RunResult run = run_diff(scratch, module(Shape{}), module(moved), {"--color=always"});
    EXPECT_NE(run.out.find("mov ax, " + red + "DATA" + reset + "+0x2"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("mov ax, " + green + "PROG" + reset + "+0x2"), std::string::npos) << run.out;
    // The field's bytes are the fix-up's to judge, even where they hold another number.
    moved.displacement_in_fixup = true;
    run = run_diff(scratch, module(Shape{}), module(moved), {"--color=always"});
    EXPECT_NE(run.out.find("0000: B8 02 00 "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("0000: B8 00 00 "), std::string::npos) << run.out;
    // Its displacement in the fix-up rather than in the field: the same to a linker, and the same text.
    Shape in_fixup;
    in_fixup.displacement_in_fixup = true;
    RunResult same = run_diff(scratch, module(Shape{}), module(in_fixup), {"--html", "page.html"});
    EXPECT_EQ(same.status, 0) << same.out;
    EXPECT_NE(read_text(scratch.path + "/page.html").find("mov ax, DATA+0x2\n"), std::string::npos);
}

// The page's data rows have their fix-up lines under them, equal where the
// linker writes the same, a pointer or an offset and a base.
TEST(DiffTest, ThePagesDataRowsSayWhatTheyReferTo) {
    Scratch scratch;
    Shape split;
    split.pointer_split = true;
    RunResult same = run_diff(scratch, module(Shape{}), module(split), {"--html", "page.html"});
    EXPECT_EQ(same.status, 0) << same.out;
    std::string page = read_text(scratch.path + "/page.html");
    size_t data = page.find("<span id=\"r0-");
    data = page.find("DATA:", data);
    ASSERT_NE(data, std::string::npos) << page;
    std::string rows = page.substr(data);
    for (const char* line : {"  0006: pointer ", "  0006: offset ", "  0008: base "})
        EXPECT_NE(rows.find(line), std::string::npos) << line << "\n" << rows;
    EXPECT_EQ(rows.find("<del>"), std::string::npos) << rows;
}

TEST(DiffTest, LibrariesPairTheirMembersByModuleName) {
    Scratch scratch;
    Bytes old_library = library({module(named("A")), module(named("B"))});
    // B re-encoded, A with a byte of data changed, C added: only A and C differ.
    Bytes new_library = library({module(named("B", [](Shape& s) { s.split = s.threads = true; })),
                                 module(named("A", [](Shape& s) { s.message[0] = 'J'; })),
                                 module(named("C"))});
    RunResult run = run_diff(scratch, old_library, new_library);
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_EQ(run.out, "module \"A\":\n"
                       "DATA+0x0000 in _MSG: 1 byte differs\n" +
                           pad(data_row("0000: 48"), '|', data_row("0000: 4A")) + "\n"
                       "1 segment differs: DATA (1 block; _MSG 94.4%)\n"
                       "module \"C\" only in NEW\n"
                       "1 module differs: \"A\"; 1 module only in NEW: \"C\"\n");
    EXPECT_EQ(run.err, "");
    // The page gives each pair's match, and its text is the same.
    RunResult paged = run_diff(scratch, old_library, new_library, {"--html", "page.html"});
    EXPECT_EQ(paged.out, run.out);
    std::string page = read_text(scratch.path + "/page.html");
    for (const char* row : {"<tr class=d><td>module &quot;A&quot;<td>code 100.0% (", "), data 0.0% (0 of ",
                            "<tr class=s><td>module &quot;B&quot;<td>code 100.0% (", "<h2>module &quot;A&quot;</h2>",
                            "<p class=summary>1 module differs: &quot;A&quot;; 1 module only in NEW: &quot;C&quot;</p>"})
        EXPECT_NE(page.find(row), std::string::npos) << row << "\n" << page;
    RunResult same = run_diff(scratch, old_library,
                              library({module(named("B")), module(named("A", [](Shape& s) {
                                                               s.zero_checksums = s.iterated = true;
                                                           }))}));
    EXPECT_EQ(same.status, 0) << same.out << same.err;
    EXPECT_EQ(same.out, "");
}

struct DamageCase {
    const char* name;
    Bytes file;
    const char* words; // standard error's line, whole, after the program's name
};

TEST(DiffTest, DamagedInputEndsWithStatusTwoNamingTheFile) {
    Bytes sound = module(Shape{});
    Bytes cut(sound.begin(), sound.begin() + 40);
    Bytes bad_sum = sound;
    bad_sum[sound[1] + 2] ^= 0x01; // THEADR's checksum, neither right nor 0
    const DamageCase cases[] = {
        {"cut off", cut, "new.obj: damaged at 0x000024 (SEGDEF): the record runs past the end of the file: 1 bytes left"},
        {"an empty O file", Bytes{}, "new.obj: damaged at 0x000000: O module 1 is cut off by the end of the data: no end item"},
        {"a bad checksum", bad_sum, "new.obj: damaged at 0x000000 (THEADR): checksum 0xDC bad, should be 0xDD"},
    };
    Scratch scratch;
    for (const DamageCase& c : cases) {
        RunResult run = run_diff(scratch, sound, c.file);
        EXPECT_EQ(run.status, 2) << c.name;
        EXPECT_EQ(run.out, "") << c.name;
        EXPECT_EQ(run.err, std::string("vesko-diff: ") + c.words + "\n") << c.name;
    }
    RunResult missing = run_program(VESKO_DIFF_BIN, {"old.obj", "nothing.obj"}, scratch.path);
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(missing.err, "vesko-diff: cannot read nothing.obj: No such file or directory\n");
}

// A sound module whose iterated data expands past what the views keep (2 MiB
// of one byte, from a record of a few bytes) cannot be vouched for: a byte
// that differed there would be in no view.
TEST(DiffTest, DataPastWhatIsKeptIsRefusedNotCalledTheSame) {
    Bytes big = hex(THEADR_TEST) + omf_record(0x96, hex("00 05 5F 44 41 54 41 04 44 41 54 41")) +
                omf_record(0x99, hex("69 00 00 20 00 02 03 01")) +
                omf_record(0xA3, hex("01 00 00 00 00 00 80 00 00 01 00 40 00 00 00 00 00 01 AA")) +
                hex(MODEND_PLAIN);
    std::string listing;
    ASSERT_TRUE(list_file(big, listing)) << listing;
    Scratch scratch;
    RunResult run = run_diff(scratch, big, module(Shape{}));
    EXPECT_EQ(run.status, 2) << run.out;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "vesko-diff: old.obj: module \"TEST\" holds more data than can be compared "
                       "(expanded iterated data, bytes or fix-up places past what is kept)\n");
}

TEST(DiffTest, OptionsBriefIgnoreNameAndBytes) {
    Scratch scratch;
    Bytes base = module(Shape{});
    RunResult brief = run_diff(scratch, base, module(named("diff", [](Shape& s) { s.code[10] = 3; })), {"-q"});
    EXPECT_EQ(brief.status, 1);
    EXPECT_EQ(brief.out, "old.obj and new.obj differ\n");
    RunResult renamed = run_diff(scratch, base, module(named("other")));
    EXPECT_EQ(renamed.status, 1);
    EXPECT_EQ(renamed.out, "module name: \"diff\" in OLD, \"other\" in NEW\n1 module name changed\n");
    RunResult ignored = run_diff(scratch, base, module(named("other")), {"--ignore-name"});
    EXPECT_EQ(ignored.status, 0);
    EXPECT_EQ(ignored.out, "");
    // What a linker cannot see, for a pair that is the same to it.
    RunResult bytes = run_diff(scratch, base, module(named("diff", [](Shape& s) {
                                   s.split = s.comments = s.zero_checksums = s.externals_reordered = true;
                               })),
                               {"--bytes"});
    EXPECT_EQ(bytes.status, 0) << bytes.err;
    for (const char* line : {"bytes: COMENT records: 0 in OLD, 2 in NEW", "bytes: LEDATA records: 3 in OLD, 5 in NEW",
                             "bytes: records with checksum 0: 1 in OLD, 19 in NEW",
                             "bytes: external 1: \"_PUTS\" in OLD, \"_EXIT\" in NEW",
                             "bytes: data records of PROG at 0x0000 in OLD, at 0x0000, 0x0008 in NEW"})
        EXPECT_NE(bytes.out.find(std::string(line) + "\n"), std::string::npos) << line << "\n" << bytes.out;
    RunResult usage = run_program(VESKO_DIFF_BIN, {"old.obj"}, scratch.path);
    EXPECT_EQ(usage.status, 2);
    EXPECT_EQ(usage.out, "");
    EXPECT_EQ(usage.err, "vesko-diff: two files to compare are needed\n"
                         "usage: vesko-diff [-q] [--ignore-name] [--bytes] [--functions] [--color[=WHEN]]\n"
                         "                  [--html FILE] OLD NEW\n"
                         "       vesko-diff --report PROJECT [--jobs N]\n"
                         "       vesko-diff --report-changes OLD.json NEW.json\n"
                         "       vesko-diff --watch [--watch-path P]... [--build CMD] [options] OLD NEW\n");
}

TEST(DiffTest, TheConvertersModuleAgainstItsNasmTwin) {
    Scratch scratch;
    std::string converted = converted_example(scratch);
    ASSEMBLE_OR_SKIP(NASM_HELLO_TWIN, scratch);
    // `inc word [_calls]` (FF 06) counts down instead (FF 0E); checksum 0 is
    // a checksum not computed.
    std::string twin = read_text(scratch.path + "/" + NASM_HELLO_TWIN.object);
    Bytes changed_file(twin.begin(), twin.end());
    const uint8_t inc_word[] = {0xFF, 0x06};
    auto inc = std::search(changed_file.begin(), changed_file.end(), std::begin(inc_word), std::end(inc_word));
    ASSERT_NE(inc, changed_file.end());
    inc[1] = 0x0E;
    zero_checksums(changed_file);
    EXPECT_TRUE(write_file(scratch.path + "/changed.obj", changed_file));
    RunResult same = run_program(VESKO_DIFF_BIN, {"--ignore-name", converted, NASM_HELLO_TWIN.object}, scratch.path);
    EXPECT_EQ(same.status, 0) << same.out << same.err;
    EXPECT_EQ(same.out, "");
    RunResult changed = run_program(VESKO_DIFF_BIN, {"--ignore-name", converted, "changed.obj"}, scratch.path);
    EXPECT_EQ(changed.status, 1) << changed.err;
    std::string code = disassembler_present()
                           ? "PROG+0x0008 in _MAIN+0x8: 1 instruction differs\n" +
                                 pad("0008: FF 06 00 00       inc word ptr [UDATA]", '|',
                                     "0008: FF 0E 00 00       dec word ptr [UDATA]") + "\n" +
                                 pad("  000A: offset UDATA, frame group DGROUP", ' ',
                                     "  000A: offset UDATA, frame group DGROUP")
                           : "PROG+0x0009 in _MAIN+0x9: 1 byte differs\n" + pad(data_row("0009: 06"), '|', data_row("0009: 0E"));
    // Code scores by instructions, or without the disassembler by bytes.
    const char* score = disassembler_present() ? "_MAIN 85.7%" : "_MAIN 94.1%";
    EXPECT_EQ(changed.out, code + "\n1 segment differs: PROG (1 block; " + score + ")\n");
    // The converter's module with its checksums left 0 and a comment added.
    Bytes bytes;
    std::string text = read_text(scratch.path + "/" + converted);
    bytes.assign(text.begin(), text.end());
    size_t after_header = 3 + (bytes[1] | bytes[2] << 8);
    Bytes recoded(bytes.begin(), bytes.begin() + static_cast<long>(after_header));
    recoded += omf_record(0x88, hex("00 00 41 42"));
    recoded.insert(recoded.end(), bytes.begin() + static_cast<long>(after_header), bytes.end());
    zero_checksums(recoded);
    EXPECT_TRUE(write_file(scratch.path + "/recoded.obj", recoded));
    RunResult recoded_run = run_program(VESKO_DIFF_BIN, {converted, "recoded.obj"}, scratch.path);
    EXPECT_EQ(recoded_run.status, 0) << recoded_run.out << recoded_run.err;
}

TEST(DiffTest, NasmDebugInformationIsNoDifference) {
    Scratch scratch;
    ASSEMBLE_OR_SKIP(NASM_SMALL16, scratch);
    ASSEMBLE_OR_SKIP(NASM_BORLAND, scratch);
    // THEADR names the source file, which is another for each; the rest is the same.
    RunResult run = run_program(VESKO_DIFF_BIN, {"--ignore-name", NASM_SMALL16.object, NASM_BORLAND.object},
                                scratch.path);
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(run.out, "");
}

TEST(DiffTest, OFilesCompareModuleByModule) {
    Scratch scratch;
    std::string text = read_text(std::string(VESKO_EXAMPLES) + "/hello.O");
    Bytes old_file(text.begin(), text.end());
    Bytes new_file = old_file;
    // greet.c's `push bp` (an item of one content byte) becomes `push bx`.
    const uint8_t push_bp[] = {0x81, 0x55};
    auto at = std::search(new_file.begin(), new_file.end(), std::begin(push_bp), std::end(push_bp));
    ASSERT_NE(at, new_file.end());
    at[1] = 0x53;
    RunResult run = run_diff(scratch, old_file, new_file);
    EXPECT_EQ(run.status, 1) << run.err;
    std::string code = disassembler_present()
                           ? "PROG+0x0011 in _greet: 1 instruction differs\n" +
                                 pad("0011: 55                push bp", '|', "0011: 53                push bx")
                           : "PROG+0x0011 in _greet: 1 byte differs\n" + pad(data_row("0011: 55"), '|', data_row("0011: 53"));
    EXPECT_EQ(run.out, "module \"O module 2\":\n" + code +
                           "\n1 segment differs: PROG (1 block; " +
                           (disassembler_present() ? "_greet 87.5%" : "_greet 95.0%") +
                           ")\n1 module differs: \"O module 2\"\n");
}

Bytes dword(uint32_t value) { return word(value & 0xFFFF) + word(value >> 16); }

// A small module of code in PROG: `call 5; ret; nop; ret` at _MAIN, the
// call resolved in place (`E8 02 00`), or `E8 field` with a self-relative
// fix-up: its fix-data byte and the datums after it.
Bytes near_call(const Bytes& field, const Bytes& fixup_data) {
    Bytes file = omf_record(0x80, counted("call")) + omf_record(0x96, counted("") + counted("PROG") + counted("CODE") +
                                                                       counted("DATA") + counted("PGROUP"));
    file += omf_record(0x98, Bytes{0x28} + word(6) + Bytes{2, 3, 1});
    file += omf_record(0x98, Bytes{0x48} + word(2) + Bytes{4, 4, 1});
    file += omf_record(0x9A, Bytes{5, 0xFF, 1});
    file += omf_record(0x90, Bytes{0, 1} + counted("_MAIN") + word(0) + Bytes{0});
    file += omf_record(0xA0, Bytes{1} + word(0) + Bytes{0xE8} + field + hex("C3 90 C3"));
    if (!fixup_data.empty()) file += omf_record(0x9C, Bytes{0x84, 0x01} + fixup_data);
    return file + hex(MODEND_PLAIN);
}

// The distance from a field to a place of its own segment is known before
// linking: a linker writes the same there whether the translator resolved
// it or left a self-relative fix-up, in whatever frame holds the segment.
TEST(DiffTest, ASelfRelativeFixupInItsOwnSegmentIsTheValueItResolvesTo) {
    Scratch scratch;
    Bytes resolved = near_call(word(2), {});
    const std::pair<const char*, Bytes> same[] = {
        {"frame location, displacement in the fix-up", near_call(word(0), Bytes{0x40, 1} + word(5))},
        {"frame target, displacement in the field", near_call(word(5), Bytes{0x54, 1})},
        {"frame segment PROG", near_call(word(0), Bytes{0x00, 1, 1} + word(5))},
        {"frame group PGROUP", near_call(word(0), Bytes{0x10, 1, 1} + word(5))},
    };
    for (const auto& [name, fixed] : same) {
        RunResult run = run_diff(scratch, resolved, fixed);
        EXPECT_EQ(run.status, 0) << name << "\n" << run.out << run.err;
        EXPECT_EQ(run.out, "") << name;
    }
    // Resolved to another place, or a fix-up to DATA: the linker writes something else.
    RunResult other = run_diff(scratch, near_call(word(3), {}), same[0].second);
    EXPECT_EQ(other.status, 1);
    std::string code = disassembler_present()
                           ? "PROG+0x0000 in _MAIN: 1 instruction differs\n" +
                                 pad("0000: E8 03 00          call 6", '|', "0000: E8 02 00          call 5 <_MAIN+0x5>")
                           : "PROG+0x0001 in _MAIN+0x1: 1 byte differs\n" + pad(data_row("0001: 03"), '|', data_row("0001: 02"));
    EXPECT_EQ(other.out, code + "\n1 segment differs: PROG (1 block; " +
                             (disassembler_present() ? "_MAIN 75.0%" : "_MAIN 83.3%") + ")\n");
    RunResult data = run_diff(scratch, resolved, near_call(word(0), Bytes{0x10, 1, 2} + word(5)));
    EXPECT_EQ(data.status, 1);
    EXPECT_NE(data.out.find("self-relative offset DATA+0x5, frame group PGROUP"), std::string::npos) << data.out;
}

// A 32-bit module: CODE32 (`mov eax, DATA32+4; call CODE32; ret; nop; nop`)
// and DATA32 in the group FLAT, OTHER_TEXT of class CODE too.
struct Wide {
    bool split = false;           // CODE32's data cut inside its first instruction
    bool iterated = false;        // DATA32's repeats as nested LIDATA32 blocks
    bool resolved = false;        // the call resolved in place, with no fix-up
    bool other_first = false;     // OTHER_TEXT declared before DATA32: the same layout
    bool data_first = false;      // DATA32 declared first: its class, and so it, goes first
    uint8_t last = 0x90;          // the last byte of CODE32
};

Bytes wide_module(const Wide& w) {
    std::vector<std::string> order = {"CODE32", "DATA32", "OTHER_TEXT"};
    if (w.other_first) order = {"CODE32", "OTHER_TEXT", "DATA32"};
    if (w.data_first) order = {"DATA32", "CODE32", "OTHER_TEXT"};
    auto number = [&](const char* name) { return index_of(order, name); };
    Bytes file = omf_record(0x80, counted("wide")) +
                 omf_record(0x96, counted("") + counted("CODE32") + counted("CODE") + counted("DATA32") +
                                      counted("DATA") + counted("OTHER_TEXT") + counted("FLAT"));
    for (const std::string& name : order) {
        uint8_t lname = name == "CODE32" ? 2 : name == "DATA32" ? 4 : 6;
        uint32_t length = name == "CODE32" ? 13 : name == "DATA32" ? 24 : 1;
        file += omf_record(0x99, Bytes{0xA9} + dword(length) + Bytes{lname, static_cast<uint8_t>(lname == 4 ? 5 : 3), 1});
    }
    uint8_t code32 = number("CODE32"), data32 = number("DATA32");
    file += omf_record(0x9A, Bytes{7, 0xFF, code32, 0xFF, data32});
    file += omf_record(0x91, Bytes{1, code32} + counted("start") + dword(0) + Bytes{0});
    Bytes code = hex("B8 00 00 00 00 E8 00 00 00 00 C3 90") + Bytes{w.last};
    if (w.resolved) code = hex("B8 00 00 00 00 E8 F6 FF FF FF C3 90") + Bytes{w.last};
    // offset32 DATA32+4 in FLAT; the call self-relative to CODE32 in its own frame.
    Bytes mov = {0xE4, 0x01, 0x10, 1, data32};
    mov += dword(4);
    Bytes call = {0xA4, 0x06, 0x50, code32};
    call += dword(0);
    auto at_1 = [](Bytes fixup) { --fixup[1]; return fixup; };
    if (w.split)
        file += omf_record(0xA1, Bytes{code32} + dword(0) + Bytes{0xB8}) +
                omf_record(0xA1, Bytes{code32} + dword(1) + Bytes(code.begin() + 1, code.end())) +
                omf_record(0x9D, at_1(mov) + (w.resolved ? Bytes{} : at_1(call)));
    else
        file += omf_record(0xA1, Bytes{code32} + dword(0) + code) + omf_record(0x9D, mov + (w.resolved ? Bytes{} : call));
    if (w.iterated) // 4 * 11, 2 * (3 * (01 02 03)), 2 * 44
        file += omf_record(0xA3, Bytes{data32} + dword(0) + dword(4) + word(0) + hex("01 11") + dword(2) + word(1) +
                                     dword(3) + word(0) + hex("03 01 02 03") + dword(2) + word(0) + hex("01 44"));
    else
        file += omf_record(0xA1, Bytes{data32} + dword(0) + hex("11 11 11 11") + hex("01 02 03 01 02 03 01 02 03") +
                                     hex("01 02 03 01 02 03 01 02 03 44 44"));
    file += omf_record(0xA1, Bytes{number("OTHER_TEXT")} + dword(0) + hex("C3"));
    return file + hex(MODEND_PLAIN);
}

TEST(DiffTest, ThirtyTwoBitModules) {
    const std::pair<const char*, std::function<void(Wide&)>> same[] = {
        {"code cut inside an instruction", [](Wide& w) { w.split = true; }},
        {"nested LIDATA32", [](Wide& w) { w.iterated = true; }},
        {"the call resolved in place", [](Wide& w) { w.resolved = true; }},
        {"segments of a class in the same order", [](Wide& w) { w.other_first = true; }},
        {"all of them", [](Wide& w) { w.split = w.iterated = w.resolved = w.other_first = true; }},
    };
    Scratch scratch;
    for (const auto& [name, change] : same) {
        Wide wide;
        change(wide);
        RunResult run = run_diff(scratch, wide_module(Wide{}), wide_module(wide));
        EXPECT_EQ(run.status, 0) << name << "\n" << run.out << run.err;
        EXPECT_EQ(run.out, "") << name;
    }
    Wide data_first, changed;
    data_first.data_first = true;
    RunResult order = run_diff(scratch, wide_module(Wide{}), wide_module(data_first));
    EXPECT_EQ(order.status, 1);
    EXPECT_EQ(order.out, "segment order: CODE32 OTHER_TEXT DATA32 in OLD, DATA32 CODE32 OTHER_TEXT in NEW\n"
                         "1 segment order changed\n");
    // A 32-bit row's text stands as far from its address as a 16-bit row's.
    changed.last = 0x40;
    RunResult code = run_diff(scratch, wide_module(Wide{}), wide_module(changed));
    EXPECT_EQ(code.status, 1);
    std::string block = disassembler_present()
                            ? "CODE32+0x0000000C in start+0xC: 1 instruction differs\n" +
                                  pad("0000000C: 90                nop", '|', "0000000C: 40                inc eax")
                            : "CODE32+0x0000000C in start+0xC: 1 byte differs\n" +
                                  pad(data_row("0000000C: 90"), '|', data_row("0000000C: 40"));
    EXPECT_EQ(code.out, block + "\n1 segment differs: CODE32 (1 block; " +
                            (disassembler_present() ? "start 80.0%" : "start 92.3%") + ")\n");
}

} // namespace
