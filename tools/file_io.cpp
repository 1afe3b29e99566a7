#include "tools/file_io.h"

#include <cstdio>
#include <cstring>
#include <sys/stat.h>

bool read_whole_file(const char* name, Bytes& bytes) {
    struct stat info;
    if (stat(name, &info) != 0 || !S_ISREG(info.st_mode)) return false;
    std::FILE* file = std::fopen(name, "rb");
    if (file == nullptr) return false;
    bytes.clear();
    uint8_t block[4096];
    size_t count;
    while ((count = std::fread(block, 1, sizeof block, file)) > 0)
        bytes.insert(bytes.end(), block, block + count);
    bool good = !std::ferror(file);
    std::fclose(file);
    return good;
}

bool write_whole_file(const char* name, const Bytes& bytes) {
    std::FILE* file = std::fopen(name, "wb");
    if (file == nullptr) return false;
    bool good = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && good;
}

bool asks_for_help(int argc, char** argv) {
#ifdef _WIN32
    if (argc == 2 && std::strcmp(argv[1], "/?") == 0) return true;
#endif
    return argc == 2 && std::strcmp(argv[1], "--help") == 0;
}
