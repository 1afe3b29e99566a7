// The platform layer's file identity and its reason for a failure, on the
// platform the tests are built for: one file under several names is one
// file, two files are two, and the system's reason comes without a line end.
// Names match as the platform compares them, whether or not the file exists,
// and a relative name past Windows' classic limit of 260 characters works.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "platform/platform.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

namespace fs = std::filesystem;

// A folder of this test process's own, removed at the end.
struct Folder {
    fs::path path = fs::path(testing::TempDir()) / ("platform_" + std::to_string(getpid()));
    Folder() { fs::create_directories(path); }
    ~Folder() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    std::string file(const std::string& name, const std::string& bytes = "x") const {
        std::string where = (path / name).string();
        std::ofstream(where, std::ios::binary) << bytes;
        return where;
    }
};

TEST(FileSame, OneFileUnderItsNamesIsOneFile) {
    Folder folder;
    std::string name = folder.file("a.O");
    std::string link = (folder.path / "link.O").string();
    fs::create_hard_link(name, link);
    EXPECT_EQ(file_same(name.c_str(), name.c_str()), 1);
    EXPECT_EQ(file_same(name.c_str(), link.c_str()), 1);
    std::string roundabout = (folder.path / "." / "a.O").string();
    EXPECT_EQ(file_same(roundabout.c_str(), name.c_str()), 1);
#ifdef _WIN32
    // Backslashes and another case name the same file on Windows.
    std::string spelled = folder.path.string() + "\\A.o";
    EXPECT_EQ(file_same(spelled.c_str(), name.c_str()), 1);
#endif
}

TEST(FileSame, TwoFilesOrAMissingOneAreNotTheSame) {
    Folder folder;
    std::string a = folder.file("a.O"), b = folder.file("b.O");
    std::string missing = (folder.path / "missing.O").string();
    EXPECT_EQ(file_same(a.c_str(), b.c_str()), 0);
    EXPECT_EQ(file_same(a.c_str(), missing.c_str()), 0);
    EXPECT_EQ(file_same(missing.c_str(), missing.c_str()), 0);
}

TEST(FileFailureReason, IsTheSystemsTextWithoutALineEnd) {
    Folder folder;
    std::string missing = (folder.path / "missing.O").string();
    ASSERT_EQ(file_open_read(missing.c_str()), -1);
    std::string reason = file_failure_reason();
    ASSERT_FALSE(reason.empty());
    EXPECT_EQ(reason.find_first_of("\r\n"), std::string::npos) << reason;
    // A later success leaves the reason of the failure be.
    std::string present = folder.file("present.O");
    int handle = file_open_read(present.c_str());
    ASSERT_GE(handle, 0);
    EXPECT_EQ(file_close(handle), 0);
    EXPECT_EQ(file_failure_reason(), reason);
}

TEST(FileCreate, TruncatesAndWritesThroughClose) {
    Folder folder;
    std::string name = folder.file("out.OBJ", "an older and longer content");
    int handle = file_create(name.c_str());
    ASSERT_GE(handle, 0);
    const uint8_t bytes[] = {0x80, 0x0D, 0x0A, 0x1A};
    EXPECT_EQ(file_write(handle, bytes, 4), 0);
    EXPECT_EQ(file_close(handle), 0);
    std::string content;
    {
        std::ifstream in(name, std::ios::binary); // closed again before the delete
        content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    EXPECT_EQ(content, std::string("\x80\x0D\x0A\x1A", 4)); // no line end translated
    EXPECT_EQ(file_delete(name.c_str()), 0);
    EXPECT_FALSE(fs::exists(name));
    EXPECT_EQ(file_delete(name.c_str()), -1);
}

// Names, not files: a missing input named as its output is caught before
// anything exists. Windows names match in any case and with either separator.
TEST(FileNamesSame, TheSameNameWhetherOrNotTheFileExists) {
    struct Pair {
        const char* first;
        const char* second;
        int posix;
        int windows;
    };
    const Pair PAIRS[] = {
        {"missing.OBJ", "missing.OBJ", 1, 1},
        {"missing.OBJ", "missing.obj", 0, 1},
        {"sub/a.OBJ", "sub\\A.OBJ", 0, 1},
        {"a.OBJ", "b.OBJ", 0, 0},
        {"a.OBJ", "a.O", 0, 0},
    };
    for (const Pair& pair : PAIRS) {
#ifdef _WIN32
        int wanted = pair.windows;
#else
        int wanted = pair.posix;
#endif
        EXPECT_EQ(file_names_same(pair.first, pair.second), wanted) << pair.first << " " << pair.second;
    }
}

// The folders of a long relative name, made with the system's own calls
// (on Windows in the \\?\ form, which has no length limit).
void make_folders(const fs::path& base, const std::string& relative) {
    for (size_t at = relative.find('/'); at != std::string::npos; at = relative.find('/', at + 1)) {
#ifdef _WIN32
        std::wstring full = L"\\\\?\\" + (base / relative.substr(0, at)).make_preferred().wstring();
        ASSERT_TRUE(CreateDirectoryW(full.c_str(), nullptr)) << GetLastError();
#else
        ASSERT_TRUE(fs::create_directory(base / relative.substr(0, at)));
#endif
    }
}

// A relative name of over 300 characters, past the classic limit of 260 on
// Windows: created, written, read back, compared and deleted.
TEST(LongNames, ARelativeNamePastTheClassicLimitWorks) {
    Folder folder;
    std::string part(60, 'd');
    std::string name = part + "/" + part + "/" + part + "/" + part + "/" + part + "/long.OBJ";
    ASSERT_GT(name.size(), 300u);
    make_folders(folder.path, name);
    fs::path kept = fs::current_path();
    fs::current_path(folder.path);
    int out = file_create(name.c_str());
    EXPECT_GE(out, 0) << file_failure_reason();
    const uint8_t bytes[] = {0x80, 0x02, 0x00, 0x7E};
    EXPECT_EQ(file_write(out, bytes, 4), 0);
    EXPECT_EQ(file_close(out), 0);
    int in = file_open_read(name.c_str());
    EXPECT_GE(in, 0) << file_failure_reason();
    uint8_t back[8] = {};
    EXPECT_EQ(file_read(in, back, 8), 4);
    EXPECT_EQ(file_close(in), 0);
    EXPECT_EQ(std::memcmp(back, bytes, 4), 0);
    EXPECT_EQ(file_same(name.c_str(), name.c_str()), 1);
    EXPECT_EQ(file_delete(name.c_str()), 0) << file_failure_reason();
    EXPECT_EQ(file_open_read(name.c_str()), -1);
    fs::current_path(kept);
#ifdef _WIN32
    // Folder's own removal cannot reach that deep.
    std::wstring deep = L"\\\\?\\" + (folder.path / name).make_preferred().parent_path().wstring();
    for (int level = 0; level < 5; ++level) {
        RemoveDirectoryW(deep.c_str());
        deep = deep.substr(0, deep.rfind(L'\\'));
    }
#endif
}

} // namespace
