// An OMF library: a header record of one page, the member modules each
// starting on a page of their own, an end record, then the dictionary that
// leads a linker from a public name to the page of the module defining it,
// and perhaps an extended dictionary of which module needs which.
#include "tools/omf/omf_records.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr size_t DICTIONARY_BLOCK = 512;
constexpr size_t DICTIONARY_BUCKETS = 37;
constexpr uint8_t EXTENDED_DICTIONARY = 0xF2;

struct Member {
    uint32_t page;                   // page number: file offset / page size
    std::string name;                // the module name
    std::vector<std::string> names;  // the names a linker may look it up by
};

struct Library {
    FileWindow& file;            // the library, read as far as the walk has come
    ViewSink& out;               // where the listing goes
    bool clean;                  // nothing reported as damaged yet
    size_t page_size;            // bytes in a page
    uint32_t dictionary;         // file offset of the dictionary
    uint16_t blocks;             // 512-byte blocks of the dictionary
    std::vector<Member> members; // in file order
};

// The names a linker may look a member up by: publics, COMDATs, aliases.
bool linker_name(const ViewSymbol& symbol) {
    return symbol.kind == 'T' || symbol.kind == 'D' || symbol.kind == 'A' || symbol.kind == 'M' || symbol.kind == 'I';
}

std::vector<std::string> linker_names(const ModuleView& view) {
    std::vector<std::string> names;
    for (const ViewSymbol& symbol : view.symbols)
        if (linker_name(symbol)) names.push_back(symbol.name);
    return names;
}

uint16_t word_at(FileWindow& file, size_t at) {
    return static_cast<uint16_t>(file[at] | file[at + 1] << 8);
}

void put_error(Library& library, const std::string& message) {
    library.out += "    error: " + message + "\n";
    library.clean = false;
}

size_t next_page(const Library& library, size_t at) {
    size_t page = library.page_size;
    return (at + page - 1) / page * page;
}

std::string member_name(const Library& library, uint32_t page) {
    for (const Member& member : library.members)
        if (member.page == page) return "\"" + member.name + "\"";
    return "";
}

void list_header(Library& library) {
    FileWindow& file = library.file;
    library.dictionary = static_cast<uint32_t>(word_at(file, 3) | word_at(file, 5) << 16);
    library.blocks = word_at(file, 7);
    uint8_t flags = file[9];
    uint8_t sum = 0;
    const uint8_t* page = window_bytes(file, 0, library.page_size);
    for (size_t i = 0; i < library.page_size; ++i) sum = static_cast<uint8_t>(sum + page[i]);
    // The header's last byte is padding like the bytes before it, not a
    // checksum: librarians leave it as they please, and linkers ignore it.
    uint8_t stored = file[library.page_size - 1];
    std::string checksum = "checksum 0x" + hex_byte(stored) + (sum == 0 ? " ok" : " not computed");
    library.out += hex_offset(0) + " LIBHDR length " +
                   hex_word(static_cast<uint16_t>(library.page_size - 3)) + " " + checksum + "\n";
    library.out += "    page size " + std::to_string(library.page_size) + ", dictionary at " +
                   hex_offset(library.dictionary) + ", " + std::to_string(library.blocks) +
                   " blocks, flags 0x" + hex_byte(flags) +
                   (flags & 1 ? " case-sensitive" : "") + "\n";
}

// The member modules, each from its page to its MODEND, up to the end record.
size_t list_members(Library& library, const ModuleVisit* visit) {
    FileWindow& file = library.file;
    size_t end = std::min<size_t>(file.size(), library.dictionary > library.page_size
                                                   ? library.dictionary : file.size());
    size_t at = library.page_size;
    while (at < end && file[at] != REC_LIBEND) {
        if (file[at] != REC_THEADR && file[at] != REC_LHEADR) {
            library.out += hex_offset(at) + " error: byte 0x" + hex_byte(file[at]) +
                           " opens no member module and no library end record\n";
            library.clean = false;
            return 0;
        }
        uint32_t page = static_cast<uint32_t>(at / library.page_size);
        library.out += "; member " + std::to_string(library.members.size() + 1) + " at page " +
                       std::to_string(page) + ", " + hex_offset(at) + "\n";
        ModulePlace place;
        place.omf = true;
        place.at = at;
        place.end = end;
        OmfListing listing = new_listing(file, library.out);
        bool walked = list_module_records(listing, at, end);
        ModuleView view = take_view(listing);
        library.members.push_back({page, view.name, linker_names(view)});
        if (visit != nullptr) (*visit)(view, place);
        if (!listing.clean) library.clean = false;
        if (!walked) return 0;
        if (!listing.ended) {
            library.out += "error: the member module ends without a MODEND record\n";
            library.clean = false;
            return 0;
        }
        at = next_page(library, at);
    }
    if (at >= end) {
        library.out += hex_offset(at) + " error: the library has no end record (0xF1)\n";
        library.clean = false;
        return 0;
    }
    if (end - at < 3) {
        library.out += hex_offset(at) + " error: the library end record is cut off\n";
        library.clean = false;
        return 0;
    }
    library.out += hex_offset(at) + " LIBEND length " + hex_word(word_at(file, at + 1)) + "\n";
    return at;
}

void list_dictionary_block(Library& library, size_t block) {
    FileWindow& file = library.file;
    size_t base = library.dictionary + block * DICTIONARY_BLOCK;
    for (size_t bucket = 0; bucket < DICTIONARY_BUCKETS; ++bucket) {
        uint8_t place = file[base + bucket];
        if (place == 0) continue;
        size_t at = base + place * 2u;
        size_t count = file[at];
        if (place * 2u < DICTIONARY_BUCKETS + 1 || place * 2u + 1 + count + 2 > DICTIONARY_BLOCK) {
            put_error(library, "block " + std::to_string(block) + " bucket " +
                                   std::to_string(bucket) + " points past its block");
            continue;
        }
        uint16_t page = word_at(file, at + 1 + count);
        std::string module = member_name(library, page);
        library.out += "    block " + std::to_string(block) + " bucket " + std::to_string(bucket) +
                       ": " + quote_text(window_bytes(file, at + 1, count), count) + " -> page " +
                       std::to_string(page) + (module.empty() ? "" : " module " + module) + "\n";
        if (module.empty())
            put_error(library, "no member module starts at page " + std::to_string(page));
    }
}

// The extended dictionary: its type byte and a length word that counts the
// bytes after it, then from there on (the offsets in it count from there
// too) the number of modules, a table of one entry a module and a last null
// entry (page, offset of the list of the modules it needs), and the lists,
// each ending in a zero word.
void list_extended_dictionary(Library& library, size_t at) {
    FileWindow& file = library.file;
    if (file.size() - at < 5) {
        put_error(library, "the extended dictionary is cut off");
        return;
    }
    uint16_t length = word_at(file, at + 1);
    uint16_t modules = word_at(file, at + 3);
    library.out += hex_offset(at) + " extended dictionary length " + hex_word(length) + ", " +
                   std::to_string(modules) + " modules\n";
    size_t start = at + 3, end = std::min(file.size(), start + length);
    for (size_t module = 0; module < modules; ++module) {
        size_t entry = start + 2 + module * 4;
        if (entry + 4 > end) {
            put_error(library, "module " + std::to_string(module + 1) + " lies past the extended dictionary");
            return;
        }
        uint16_t page = word_at(file, entry);
        std::string needs;
        size_t list = start + word_at(file, entry + 2);
        for (; list + 2 <= end && word_at(file, list) != 0; list += 2)
            needs += " " + std::to_string(word_at(file, list));
        std::string name = member_name(library, page);
        library.out += "    module " + std::to_string(module + 1) + " page " + std::to_string(page) +
                       (name.empty() ? "" : " " + name) + ", needs" +
                       (needs.empty() ? " nothing" : needs) + "\n";
        if (list + 2 > end)
            put_error(library, "the list of the modules that module " + std::to_string(module + 1) +
                                   " needs runs past the extended dictionary");
    }
}

void list_dictionary(Library& library) {
    FileWindow& file = library.file;
    size_t size = static_cast<size_t>(library.blocks) * DICTIONARY_BLOCK;
    library.out += hex_offset(library.dictionary) + " dictionary, " +
                   std::to_string(library.blocks) + " blocks\n";
    if (library.dictionary > file.size() || file.size() - library.dictionary < size) {
        put_error(library, "the dictionary runs past the end of the file");
        return;
    }
    for (size_t block = 0; block < library.blocks; ++block) {
        window_release(file, library.dictionary + block * DICTIONARY_BLOCK);
        list_dictionary_block(library, block);
    }
    size_t after = library.dictionary + size;
    if (after < file.size() && file[after] == EXTENDED_DICTIONARY)
        list_extended_dictionary(library, after);
}

// ---- the dictionary held to the members -----------------------------------
// A linker finds a member by the dictionary alone, so each name a member
// defines for it must be where the standard's hash leads, and each entry
// must lead to a member that defines its name. Librarians differ in what
// they put there and linkers in what they need: a failure is a note, not
// damage.

constexpr uint8_t BLOCK_FULL = 0xFF; // a block's free-space byte: search on in the next block

struct DictionaryHash {
    size_t block, block_step, bucket, bucket_step;
};

uint16_t rotate_left(uint16_t value) { return static_cast<uint16_t>(value << 2 | value >> 14); }
uint16_t rotate_right(uint16_t value) { return static_cast<uint16_t>(value >> 2 | value << 14); }

// The counted name, its count byte first, read from both ends at once.
DictionaryHash dictionary_hash(const std::string& name, size_t blocks) {
    size_t left = name.size();
    uint16_t block = static_cast<uint16_t>(left | 0x20), bucket_step = block, block_step = 0, bucket = 0;
    for (size_t front = 0, back = name.size(); left > 0; ++front) {
        uint16_t from_back = static_cast<uint8_t>(name[--back]) | 0x20;
        bucket = static_cast<uint16_t>(rotate_right(bucket) ^ from_back);
        block_step = static_cast<uint16_t>(rotate_left(block_step) ^ from_back);
        if (--left == 0) break;
        uint16_t from_front = static_cast<uint8_t>(name[front]) | 0x20;
        block = static_cast<uint16_t>(rotate_left(block) ^ from_front);
        bucket_step = static_cast<uint16_t>(rotate_right(bucket_step) ^ from_front);
    }
    DictionaryHash hash = {block % blocks, block_step % blocks, bucket % DICTIONARY_BUCKETS,
                           bucket_step % DICTIONARY_BUCKETS};
    if (hash.block_step == 0) hash.block_step = 1;
    if (hash.bucket_step == 0) hash.bucket_step = 1;
    return hash;
}

bool same_name(const std::string& a, const uint8_t* b, size_t count, bool case_sensitive) {
    if (a.size() != count) return false;
    for (size_t i = 0; i < count; ++i) {
        uint8_t x = static_cast<uint8_t>(a[i]), y = b[i];
        if (!case_sensitive && x >= 'a' && x <= 'z') x = static_cast<uint8_t>(x - 0x20);
        if (!case_sensitive && y >= 'a' && y <= 'z') y = static_cast<uint8_t>(y - 0x20);
        if (x != y) return false;
    }
    return true;
}

// The dictionary's blocks, read whole for the checks, and its case flag.
struct Dictionary {
    Bytes bytes;          // the blocks, one after the other
    size_t blocks;        // how many
    bool case_sensitive;  // the header's flag: names differ in letter case
};

uint16_t word_in(const Bytes& bytes, size_t at) { return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8); }

// The page the dictionary gives for the name, searched as a linker does:
// an empty bucket in a block that is not full ends the search.
bool look_up(const Dictionary& dictionary, const std::string& name, uint16_t& page) {
    const Bytes& file = dictionary.bytes;
    DictionaryHash hash = dictionary_hash(name, dictionary.blocks);
    size_t block = hash.block;
    for (size_t blocks_tried = 0; blocks_tried < dictionary.blocks; ++blocks_tried) {
        size_t base = block * DICTIONARY_BLOCK;
        size_t bucket = hash.bucket;
        for (size_t tried = 0; tried < DICTIONARY_BUCKETS; ++tried) {
            size_t place = file[base + bucket] * 2u;
            if (place == 0) {
                if (file[base + DICTIONARY_BUCKETS] != BLOCK_FULL) return false;
                break;
            }
            size_t count = file[base + place];
            if (place >= DICTIONARY_BUCKETS + 1 && place + 1 + count + 2 <= DICTIONARY_BLOCK &&
                same_name(name, &file[base + place + 1], count, dictionary.case_sensitive)) {
                page = word_in(file, base + place + 1 + count);
                return true;
            }
            bucket = (bucket + hash.bucket_step) % DICTIONARY_BUCKETS;
        }
        block = (block + hash.block_step) % dictionary.blocks;
    }
    return false;
}

bool defines(const Member& member, const std::string& name, bool case_sensitive) {
    for (const std::string& defined : member.names)
        if (same_name(name, reinterpret_cast<const uint8_t*>(defined.data()), defined.size(), case_sensitive))
            return true;
    return false;
}

const Member* member_at(const Library& library, uint16_t page) {
    for (const Member& member : library.members)
        if (member.page == page) return &member;
    return nullptr;
}

void put_dictionary_note(Library& library, const std::string& name, const std::string& why) {
    library.out += "    note: dictionary: " + quote_text(reinterpret_cast<const uint8_t*>(name.data()), name.size()) +
                   " " + why + "\n";
}

void check_members_found(Library& library, const Dictionary& dictionary) {
    for (const Member& member : library.members) {
        for (const std::string& name : member.names) {
            uint16_t page = 0;
            const std::string module = "module \"" + member.name + "\"";
            if (!look_up(dictionary, name, page)) {
                put_dictionary_note(library, name, "of " + module + " is not where the hash leads");
                continue;
            }
            const Member* found = member_at(library, page);
            if (found == nullptr || !defines(*found, name, dictionary.case_sensitive))
                put_dictionary_note(library, name, "of " + module + " leads to page " + std::to_string(page) +
                                                       ", to no module that defines it");
        }
    }
}

void check_entries_defined(Library& library, const Dictionary& dictionary) {
    const Bytes& file = dictionary.bytes;
    for (size_t block = 0; block < dictionary.blocks; ++block) {
        size_t base = block * DICTIONARY_BLOCK;
        for (size_t bucket = 0; bucket < DICTIONARY_BUCKETS; ++bucket) {
            size_t place = file[base + bucket] * 2u;
            if (place == 0) continue;
            size_t count = file[base + place];
            if (place < DICTIONARY_BUCKETS + 1 || place + 1 + count + 2 > DICTIONARY_BLOCK) continue;
            std::string name(reinterpret_cast<const char*>(&file[base + place + 1]), count);
            uint16_t page = word_in(file, base + place + 1 + count);
            const Member* member = member_at(library, page);
            // A module's own name with '!' behind it, as some librarians add, names no public.
            if (member == nullptr || (!name.empty() && name.back() == '!')) continue;
            if (!defines(*member, name, dictionary.case_sensitive))
                put_dictionary_note(library, name, "leads to page " + std::to_string(page) + ", module \"" +
                                                       member->name + "\", which does not define it");
        }
    }
}

// Holds the dictionary to the members, when the file holds it whole.
void check_dictionary(Library& library) {
    FileWindow& file = library.file;
    size_t size = static_cast<size_t>(library.blocks) * DICTIONARY_BLOCK;
    if (library.blocks == 0 || library.dictionary > file.size() || file.size() - library.dictionary < size) return;
    const uint8_t* bytes = window_bytes(file, library.dictionary, size);
    if (bytes == nullptr) return;
    Dictionary dictionary = {Bytes(bytes, bytes + size), library.blocks, (file[9] & 1) != 0};
    check_members_found(library, dictionary);
    check_entries_defined(library, dictionary);
}

} // namespace

// As every program tells a library (common/file_kind.h).
bool is_omf_library(FileWindow& file) {
    if (file.size() < 10 || file[0] != REC_LIBHDR) return false;
    size_t count = std::min(file.size(), FILE_KIND_HEAD);
    return file_kind(window_bytes(file, 0, count), count) == FileKind::OMF_LIBRARY;
}

bool is_omf_library(const Bytes& file) {
    FileWindow window = window_over(file);
    return is_omf_library(window);
}

bool list_omf_library(FileWindow& file, ViewSink& out, const ModuleVisit* visit) {
    Library library = {file, out, true, word_at(file, 1) + 3u, 0, 0, {}};
    list_header(library);
    if (list_members(library, visit) == 0) return false;
    if (library.blocks > 0) list_dictionary(library);
    check_dictionary(library);
    return library.clean;
}
