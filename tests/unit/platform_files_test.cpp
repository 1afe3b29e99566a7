// The platform layer's file identity and its reason for a failure, on the
// platform the tests are built for: one file under several names is one
// file, two files are two, and the system's reason comes without a line end.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "platform/platform.h"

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

} // namespace
