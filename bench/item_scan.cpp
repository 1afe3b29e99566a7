// The least any decoder of these O files can take on this machine: steps
// over every item of an O file held in memory, as each of the converter's
// two passes must, and does nothing else. No names are looked up, nothing
// is written and nothing is read from a file while it runs.
//
//     item_scan FILE [RUNS]
//
// Prints the median time of one such walk in milliseconds.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

std::vector<uint8_t> read_whole(const char* path) {
    std::vector<uint8_t> bytes;
    FILE* file = std::fopen(path, "rb");
    if (file == nullptr) return bytes;
    uint8_t block[65536];
    for (size_t got; (got = std::fread(block, 1, sizeof block, file)) > 0;)
        bytes.insert(bytes.end(), block, block + got);
    std::fclose(file);
    return bytes;
}

// Past the NUL of the string at `at`.
const uint8_t* past_string(const uint8_t* at, const uint8_t* end) {
    const void* nul = std::memchr(at, 0, static_cast<size_t>(end - at));
    return nul == nullptr ? end : static_cast<const uint8_t*>(nul) + 1;
}

// One walk over the items; gives the number of items, or 0 for a file that
// is not a sound O file.
size_t walk(const uint8_t* at, const uint8_t* end) {
    size_t items = 0;
    while (at < end) {
        uint8_t tag = *at++;
        ++items;
        if (tag == 0x00) { // end of an O module, maybe of the data
            if (at < end && *at == 0x1A) break;
        } else if (tag == 0x01) { // name, label
            at = past_string(at, end) + 2;
        } else if (tag == 0x02 || tag == 0x03) { // label, word
            at += 4;
        } else if (tag == 0x06 || tag == 0x07 || (tag >= 0x15 && tag <= 0x17) || tag == 0x10) { // a word
            at += 2;
        } else if (tag >= 0x0B && tag <= 0x0D) { // string, word, count, count bytes
            at = past_string(at, end) + 3;
            if (at <= end) at += at[-1];
        } else if (tag == 0x0E || tag == 0x0F) { // string
            at = past_string(at, end);
        } else if (tag == 0x12) { // string, word
            at = past_string(at, end) + 2;
        } else if (tag > 0x80) { // content bytes
            at += tag - 0x80;
        } else if (tag != 0x04 && tag != 0x05 && tag != 0x13 && tag != 0x14) {
            return 0;
        }
    }
    return at <= end ? items : 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: item_scan FILE [RUNS]\n");
        return 2;
    }
    std::vector<uint8_t> bytes = read_whole(argv[1]);
    int runs = argc > 2 ? std::atoi(argv[2]) : 21;
    if (bytes.empty() || runs < 1) return 2;
    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
        auto start = std::chrono::steady_clock::now();
        size_t items = walk(bytes.data(), bytes.data() + bytes.size());
        auto stop = std::chrono::steady_clock::now();
        if (items == 0) {
            std::fprintf(stderr, "item_scan: %s is not a sound O file\n", argv[1]);
            return 1;
        }
        times.push_back(std::chrono::duration<double, std::milli>(stop - start).count());
    }
    std::nth_element(times.begin(), times.begin() + runs / 2, times.end());
    std::printf("%.2f\n", times[runs / 2]);
    return 0;
}
