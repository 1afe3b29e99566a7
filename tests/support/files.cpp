#include "tests/support/support.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <system_error>

std::filesystem::path utf8_path(const std::string& name) {
    std::filesystem::path path(std::u8string(name.begin(), name.end()));
#ifdef _WIN32
    // A long name goes as its full path behind \\?\, which the system
    // takes at any length.
    if (name.size() >= LONG_NAME) {
        std::error_code error;
        std::filesystem::path full = std::filesystem::absolute(path, error);
        if (!error) return std::filesystem::path(L"\\\\?\\" + full.make_preferred().wstring());
    }
#endif
    return path;
}

std::string utf8_name(const std::filesystem::path& path) {
    std::u8string name = path.u8string();
    return std::string(name.begin(), name.end());
}

// A random name that no other test run holds: creating the directory
// fails when the name is taken, and the next name is tried.
std::string make_scratch_directory() {
    std::error_code error;
    std::filesystem::path base = std::filesystem::temp_directory_path(error);
    if (error) base = "/tmp";
    static std::mt19937_64 names(std::random_device{}());
    for (int attempt = 0; attempt < 100; ++attempt) {
        char name[32];
        std::snprintf(name, sizeof name, "vesko-test-%012llx",
                      static_cast<unsigned long long>(names() & 0xFFFFFFFFFFFFull));
        std::filesystem::path path = base / name;
        if (std::filesystem::create_directory(path, error)) return path.generic_string();
    }
    return {};
}

void remove_tree(const std::string& path) {
    std::error_code error;
    std::filesystem::remove_all(utf8_path(path), error);
}

bool write_file(const std::string& path, const std::string& bytes) {
    std::ofstream file(utf8_path(path), std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    file.close();
    return static_cast<bool>(file);
}

bool write_file(const std::string& path, const ByteString& bytes) {
    return write_file(path, std::string(bytes.begin(), bytes.end()));
}

bool read_file(const std::string& path, std::string& bytes) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(utf8_path(path), error)) return false;
    std::ifstream file(utf8_path(path), std::ios::binary);
    if (!file) return false;
    bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return !file.bad();
}

bool path_exists(const std::string& path) {
    std::error_code error;
    return std::filesystem::exists(std::filesystem::symlink_status(utf8_path(path), error));
}
