// The library's bytes, and the one way they reach the disk: whole or not
// at all, through the tools' one writer (tools/file_io.h).
#include "tools/lib/library.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <map>

#include "tools/file_io.h"

#ifdef _WIN32
#include "platform/win32_names.h"
#endif

namespace {

constexpr uint8_t REC_LIBRARY_HEADER = 0xF0;
constexpr uint8_t REC_LIBRARY_END = 0xF1;
constexpr size_t PAGE_SMALLEST = 16;
constexpr size_t PAGE_LARGEST = 32768;
constexpr uint8_t FLAG_CASE_SENSITIVE = 0x01;

size_t round_up(size_t value, size_t unit) { return (value + unit - 1) / unit * unit; }

// The smallest page size at which every member's page number fits a word.
size_t page_size_for(const std::vector<LibMember>& members) {
    for (size_t page = PAGE_SMALLEST; page <= PAGE_LARGEST; page *= 2) {
        size_t at = page;
        bool fits = true;
        for (const LibMember& member : members) {
            if (at / page > 0xFFFF) fits = false;
            at = round_up(at + member.bytes.size(), page);
        }
        if (fits && at / page <= 0xFFFF) return page;
    }
    return 0;
}

void put_word(Bytes& out, size_t at, uint32_t value) {
    out[at] = static_cast<uint8_t>(value & 0xFF);
    out[at + 1] = static_cast<uint8_t>(value >> 8 & 0xFF);
}

bool is_comdat(const LibMember& member, const std::string& name) {
    return std::find(member.comdats.begin(), member.comdats.end(), name) != member.comdats.end();
}

// Each name once, with the first member that defines it.
std::vector<LibEntry> dictionary_entries(const std::vector<LibMember>& members, const std::vector<uint16_t>& pages) {
    std::vector<LibEntry> entries;
    std::map<std::string, size_t> first; // name -> member
    for (size_t m = 0; m < members.size(); ++m) {
        for (const std::string& name : members[m].publics) {
            auto [place, fresh] = first.emplace(name, m);
            if (fresh) {
                entries.push_back({name, pages[m]});
            } else if (place->second != m && !(is_comdat(members[m], name) && is_comdat(members[place->second], name))) {
                std::string first = terminal_text(members[place->second].name);
                lib_say("warning: \"" + terminal_text(name) + "\" is defined by members " + first + " and " +
                        terminal_text(members[m].name) + "; the dictionary leads to " + first);
            }
        }
    }
    return entries;
}

} // namespace

bool library_bytes(const std::vector<LibMember>& members, Bytes& out) {
    size_t page = page_size_for(members);
    if (page == 0) {
        lib_say("the members do not fit a library: a page number is a word, and pages are at most 32768 bytes");
        return false;
    }
    out.assign(page, 0);
    std::vector<uint16_t> pages;
    for (const LibMember& member : members) {
        pages.push_back(static_cast<uint16_t>(out.size() / page));
        out.insert(out.end(), member.bytes.begin(), member.bytes.end());
        out.resize(round_up(out.size(), page), 0);
    }
    Bytes dictionary = lib_dictionary(dictionary_entries(members, pages));
    if (dictionary.empty()) {
        lib_say("the dictionary would need more than 65535 blocks");
        return false;
    }
    size_t end = out.size();
    size_t dictionary_at = round_up(end + 3, LIB_BLOCK);
    out.resize(dictionary_at, 0);
    out[end] = REC_LIBRARY_END;
    put_word(out, end + 1, static_cast<uint32_t>(dictionary_at - end - 3));
    out.insert(out.end(), dictionary.begin(), dictionary.end());
    out[0] = REC_LIBRARY_HEADER;
    put_word(out, 1, static_cast<uint32_t>(page - 3));
    put_word(out, 3, static_cast<uint32_t>(dictionary_at & 0xFFFF));
    put_word(out, 5, static_cast<uint32_t>(dictionary_at >> 16));
    put_word(out, 7, static_cast<uint32_t>(dictionary.size() / LIB_BLOCK));
    out[9] = FLAG_CASE_SENSITIVE;
    return true;
}

std::string beside(const char* name, const char* tag) { return std::string(name) + "." + tag + ".tmp"; }

#ifdef _WIN32
void remove_file(const std::string& name) {
    std::wstring wide;
    DWORD reason = 0;
    if (wide_name(name.c_str(), wide, reason)) DeleteFileW(wide.c_str());
}
#else
void remove_file(const std::string& name) { std::remove(name.c_str()); }
#endif

bool replace_file(const char* name, const Bytes& bytes) {
    std::string failure;
    if (write_file_whole(name, bytes, failure)) return true;
    lib_say(failure);
    return false;
}
