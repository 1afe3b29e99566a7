// Files far larger than the window the tools read them through: the window
// hands out the file's bytes wherever the walk goes, forward, back or
// ahead, and holds no more than the walk needs; vesko-list and vesko-diff,
// which read files that way module by module, print exactly what the same
// walk over the whole file in memory gives.
#include "tests/tools/known_records.h"
#include "tools/file_io.h"

#include <functional>

namespace {

// Byte i of the test file: never 0, except at the places a test puts one.
uint8_t pattern(size_t i) { return static_cast<uint8_t>(1 + (i * 7 + i / 251) % 255); }

Bytes patterned(size_t size, const std::vector<size_t>& zeros) {
    Bytes bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = pattern(i);
    for (size_t at : zeros) bytes[at] = 0;
    return bytes;
}

// One step of a walk: read [at, at + count), or first let go of what lies before `release`.
struct Step {
    size_t at;
    size_t count;
    size_t release; // 0: nothing let go
};

TEST(FileWindow, HandsOutTheFileWhereverTheWalkGoes) {
    const size_t size = 3 * WINDOW_READ + 123, far = 2 * WINDOW_READ + 77;
    Bytes file = patterned(size, {far});
    Scratch scratch;
    ASSERT_TRUE(write_file(scratch.path + "/file", file));
    const Step steps[] = {
        {0, 1, 0},                             // the first byte
        {10, 100, 0},                          // within what was read
        {WINDOW_READ - 5, 10, 0},              // across the first read's end
        {WINDOW_READ + 9, 2 * WINDOW_READ, 0}, // more than a read at once
        {5, 3, 0},                             // back, nothing let go yet
        {WINDOW_READ * 2, 8, WINDOW_READ * 2}, // on, after letting go
        {100, 50, 0},                          // back past what was let go
        {size - 4, 4, 0},                      // a leap to the file's end
        {size, 0, 0},                          // nothing, at the end
    };
    FileWindow disk;
    ASSERT_TRUE(open_window((scratch.path + "/file").c_str(), disk));
    FileWindow memory = window_over(file);
    for (FileWindow* window : {&disk, &memory})
        for (const Step& step : steps) {
            if (step.release != 0) window_release(*window, step.release);
            const uint8_t* bytes = window_bytes(*window, step.at, step.count);
            ASSERT_EQ(Bytes(bytes, bytes + step.count), Bytes(file.begin() + step.at, file.begin() + step.at + step.count))
                << "at " << step.at << ", " << step.count << " bytes";
            if (step.count > 0) {
                EXPECT_EQ((*window)[step.at + step.count - 1], file[step.at + step.count - 1]);
            }
        }
    // A search past several reads finds the byte, and finds none after it.
    EXPECT_EQ(window_find(disk, 3, 0), far);
    EXPECT_EQ(window_find(disk, far + 1, 0), size);
    EXPECT_EQ(window_find(memory, 3, 0), far);
    EXPECT_EQ(window_find(memory, far + 1, 0), size);
    EXPECT_EQ(disk.size(), size);
    EXPECT_TRUE(close_window(disk));
}

TEST(FileWindow, HoldsOnlyWhatTheWalkHasNotLetGo) {
    const size_t size = 40 * WINDOW_READ;
    Scratch scratch;
    ASSERT_TRUE(write_file(scratch.path + "/file", patterned(size, {})));
    FileWindow window;
    ASSERT_TRUE(open_window((scratch.path + "/file").c_str(), window));
    size_t held = 0;
    for (size_t at = 0; at + 300 <= size; at += 300) {
        window_release(window, at);
        const uint8_t* bytes = window_bytes(window, at, 300);
        ASSERT_EQ(bytes[299], pattern(at + 299)) << at;
        held = std::max(held, window.bytes.size());
    }
    EXPECT_LE(held, 2 * WINDOW_READ + 300);
    // A search over a stretch without the byte holds no more of it either.
    EXPECT_EQ(window_find(window, 0, 0), size);
    EXPECT_LE(window.bytes.size(), 2 * WINDOW_READ);
    EXPECT_TRUE(close_window(window));
    FileWindow none;
    EXPECT_FALSE(open_window((scratch.path + "/missing").c_str(), none));
    EXPECT_FALSE(open_window(scratch.path.c_str(), none));
}

// ---- large files through the programs -------------------------------------

Bytes assembled(const std::string& text) {
    Bytes bytes;
    AsmError error = {0, {}};
    EXPECT_TRUE(assemble_o_text(text, bytes, error)) << error.line << ": " << error.message;
    return bytes;
}

// O modules enough to fill several windows, each binding, defining and
// referring to names, with contents in PROG and DATA.
// Module `changed` has other code.
Bytes many_o_modules(size_t count, size_t changed = SIZE_MAX) {
    std::string text;
    for (size_t k = 0; k < count; ++k) {
        std::string n = std::to_string(k);
        text += "seg prog\nname \"_f" + n + "\" 1\nname \"_puts\" 2\ndefine 1 0x0000\n" +
                (k == changed ? "bytes 55 89 E5 E8 00 00\n" : "bytes 55 8B EC E8 00 00\n") +
                "fix relative 2\nbytes 5D C3\n"
                "seg data\nname \"_v" + n + "\" 3\ndefine 3 0x0000\nbytes 68 69 00 00\n"
                "fix offset 1\nend\n";
    }
    return assembled(text);
}

Bytes repeated(const Bytes& module, size_t count) {
    Bytes file;
    for (size_t k = 0; k < count; ++k) file += module;
    return file;
}

// A library of the modules, on pages of 16 bytes, with a dictionary of one
// empty block.
Bytes library_of(const std::vector<Bytes>& modules) {
    const size_t page = 16;
    Bytes file = hex("F0 0D 00 00 00 00 00 01 00 00 00 00 00 00 00 00");
    for (const Bytes& module : modules) {
        file += module;
        file.resize((file.size() + page - 1) / page * page, 0);
    }
    size_t padding = (512 - (file.size() + 3) % 512) % 512;
    file += Bytes{0xF1, static_cast<uint8_t>(padding), static_cast<uint8_t>(padding >> 8)};
    file.resize(file.size() + padding, 0);
    uint32_t dictionary = static_cast<uint32_t>(file.size());
    for (int i = 0; i < 4; ++i) file[3 + i] = static_cast<uint8_t>(dictionary >> (8 * i));
    file.resize(file.size() + 512, 0);
    return file;
}

// What vesko-list prints for a file, made by the same walk over its bytes in memory.
struct InMemory {
    std::string listing;           // the listing
    std::vector<ModuleView> views; // the modules' views
    bool clean;                    // no damage reported
};

std::string views_in_memory(const InMemory& file, const std::vector<std::string>& words) {
    if (words.empty()) return file.listing;
    ViewSink out;
    for (const std::string& line : damage_lines(file.listing)) out += line + "\n";
    for (const ModuleView& view : file.views)
        for (const std::string& word : words) {
            if (word == "-t") print_symbols(view, out);
            if (word == "-r") print_relocations(view, {}, out);
        }
    return out.text;
}

struct LargeFile {
    const char* what;
    const char* name;
    bool sound; // its listing reports no damage
    std::function<Bytes(const Bytes& omf)> make; // from a converted module
};

std::vector<LargeFile> large_files() {
    auto damaged_at = [](Bytes file, size_t at, uint8_t value) {
        file[at] = value;
        return file;
    };
    return {
        {"O modules", "many.O", true, [](const Bytes&) { return many_o_modules(2500); }},
        {"O modules cut off", "cut.O", false, [](const Bytes&) {
             Bytes file = many_o_modules(2500);
             file.erase(file.end() - 3, file.end());
             return file;
         }},
        {"an invalid tag, then raw rows to the end", "tag.O", false,
         [](const Bytes&) { return many_o_modules(1000) + Bytes{0x30} + many_o_modules(1500); }},
        {"an end mark and a long trailer", "trailer.O", true, [](const Bytes&) {
             return many_o_modules(100) + Bytes{END_MARK} + patterned(3 * WINDOW_READ, {});
         }},
        {"OMF modules one after the other", "many.OBJ", true, [](const Bytes& omf) { return repeated(omf, 500); }},
        {"OMF modules, a bad checksum far in", "bad.OBJ", false, [damaged_at](const Bytes& omf) {
             return damaged_at(repeated(omf, 500), 200 * omf.size() + 8, 0x00);
         }},
        {"a library", "many.LIB", true, [](const Bytes& omf) { return library_of(std::vector<Bytes>(500, omf)); }},
    };
}

TEST(LargeFiles, ListAsTheSameFileInMemory) {
    Scratch scratch;
    std::string text = read_text(scratch.path + "/" + converted_example(scratch));
    Bytes omf(text.begin(), text.end());
    // The views share one walk, whichever of them are asked for.
    const std::vector<std::vector<std::string>> views = {{}, {"-t", "-r"}};
    for (const LargeFile& large : large_files()) {
        Bytes file = large.make(omf);
        ASSERT_GT(file.size(), 2 * WINDOW_READ) << large.what;
        ASSERT_TRUE(write_file(scratch.path + "/" + large.name, file));
        InMemory memory;
        memory.clean = list_file(file, memory.listing, memory.views);
        ASSERT_EQ(memory.clean, large.sound) << large.what;
        for (const std::vector<std::string>& words : views) {
            bool clean = memory.clean;
            std::string expected = views_in_memory(memory, words);
            std::vector<std::string> args = words;
            args.push_back(large.name);
            RunResult run = run_program(VESKO_LIST_BIN, args, scratch.path);
            std::string shown = words.empty() ? "" : words.back();
            EXPECT_EQ(run.status, clean ? 0 : 1) << large.what << " " << shown << "\n" << run.err;
            EXPECT_TRUE(run.out == expected)
                << large.what << " " << shown << "\n" << line_diff(split_lines(expected), split_lines(run.out));
            // An O listing still assembles back to the file's bytes.
            if (words.empty() && file[0] != 0xF0 && file[0] != OMF_THEADR) {
                EXPECT_EQ(assembled(run.out), file) << large.what;
            }
        }
    }
}

// Every module read again alone from where the walk found it is the module
// the walk read, an O module's place in its segments included.
TEST(LargeFiles, ModulesReadAgainAloneAreTheSame) {
    Scratch scratch;
    std::string text = read_text(scratch.path + "/" + converted_example(scratch));
    Bytes omf(text.begin(), text.end());
    for (const LargeFile& large : large_files()) {
        Bytes file = large.make(omf);
        ASSERT_TRUE(write_file(scratch.path + "/" + large.name, file));
        FileWindow window;
        ASSERT_TRUE(open_window((scratch.path + "/" + large.name).c_str(), window));
        std::vector<std::pair<ModuleView, ModulePlace>> walked;
        ModuleVisit keep = [&walked](ModuleView& view, const ModulePlace& place) {
            if (walked.size() % 37 == 0) walked.push_back({view, place});
            else walked.push_back({ModuleView{view.name, {}, {}, {}, true}, place});
        };
        ViewSink nowhere;
        nowhere.discard = true;
        list_file(window, nowhere, &keep);
        // From the last back to the first, so that the window goes back each time.
        for (size_t k = walked.size(); k-- > 0;) {
            if (k % 37 != 0) continue;
            const auto& [view, place] = walked[k];
            ModuleView again = view_module_at(window, place);
            std::string differences;
            DiffSummary summary;
            EXPECT_FALSE(compare_modules(view, again, {false}, differences, summary))
                << large.what << ", module " << k << "\n" << differences;
            ASSERT_EQ(again.segments.size(), view.segments.size()) << large.what;
            for (size_t s = 0; s < view.segments.size(); ++s)
                EXPECT_EQ(again.segments[s].base, view.segments[s].base) << large.what << ", module " << k;
        }
        EXPECT_TRUE(close_window(window));
    }
}

// The converted module with one byte of its first LEDATA's data changed.
Bytes with_changed_data(Bytes module) {
    for (size_t at = 0; at + 3 < module.size();) {
        size_t length = module[at + 1] | module[at + 2] << 8;
        if (module[at] == 0xA0 && length > 5) {
            module[at + 6] ^= 0x01;
            module[at + 3 + length - 1] = 0; // a checksum left 0 is sound
            return module;
        }
        at += 3 + length;
    }
    ADD_FAILURE() << "no LEDATA in the module";
    return module;
}

// vesko-diff's output for files whose module `k` alone differs, made from
// the two modules' views in memory.
std::string one_module_differs(const Bytes& old_file, const Bytes& new_file, size_t k) {
    std::string listing;
    std::vector<ModuleView> old_views, new_views;
    list_file(old_file, listing, old_views);
    list_file(new_file, listing, new_views);
    std::string text;
    DiffSummary summary;
    EXPECT_TRUE(compare_modules(old_views[k], new_views[k], {true}, text, summary));
    const std::string& name = old_views[k].name;
    std::string quoted = quote_text(reinterpret_cast<const uint8_t*>(name.data()), name.size());
    return "module " + quoted + ":\n" + text + summary_line(summary) + "\n1 module differs: " + quoted + "\n";
}

TEST(LargeFiles, CompareModuleByModule) {
    Scratch scratch;
    std::string text = read_text(scratch.path + "/" + converted_example(scratch));
    Bytes omf(text.begin(), text.end());
    std::vector<Bytes> members(500, omf), changed_members = members;
    changed_members[200] = with_changed_data(omf);
    struct Pair {
        const char* what;
        Bytes old_file, new_file;
        size_t differs; // the module that differs
    };
    const Pair pairs[] = {
        {"O files", many_o_modules(2000), many_o_modules(2000, 1500), 1500},
        {"libraries", library_of(members), library_of(changed_members), 200},
    };
    for (const Pair& pair : pairs) {
        ASSERT_TRUE(write_file(scratch.path + "/old", pair.old_file));
        ASSERT_TRUE(write_file(scratch.path + "/new", pair.new_file));
        RunResult run = run_program(VESKO_DIFF_BIN, {"old", "new"}, scratch.path);
        EXPECT_EQ(run.status, 1) << pair.what << "\n" << run.err;
        EXPECT_EQ(run.out, one_module_differs(pair.old_file, pair.new_file, pair.differs)) << pair.what;
        RunResult brief = run_program(VESKO_DIFF_BIN, {"-q", "old", "new"}, scratch.path);
        EXPECT_EQ(brief.status, 1) << pair.what;
        EXPECT_EQ(brief.out, "old and new differ\n") << pair.what;
        RunResult same = run_program(VESKO_DIFF_BIN, {"new", "new"}, scratch.path);
        EXPECT_EQ(same.status, 0) << pair.what << "\n" << same.out << same.err;
        EXPECT_EQ(same.out, "") << pair.what;
    }
}

} // namespace
