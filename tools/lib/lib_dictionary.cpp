// The dictionary that leads a linker from a name to the page of the member
// that defines it, hashed as the OMF standard does it.
//
// Each block holds 37 one-byte buckets, a free-space byte, then entries on
// word boundaries: a counted name and the member's page. A bucket holds the
// word offset of its entry in the block, 0 when empty. A linker looks a
// name up where its hash points; a taken bucket sends it on by the bucket
// step, a block whose 37 buckets it has tried or whose free-space byte says
// full sends it on by the block step, and an empty bucket in a block that
// is not full ends the search: the name is not there.
#include "tools/lib/library.h"

namespace {

constexpr uint8_t FOLD = 0x20;          // the hash's fold: letters of either case alike
constexpr size_t FIRST_ENTRY_WORD = 19; // after the buckets and the free-space byte
constexpr size_t ENTRY_EXTRA = 3;       // the count byte and the page word

uint16_t rotate_left(uint16_t value, unsigned bits) {
    return static_cast<uint16_t>(value << bits | value >> (16 - bits));
}
uint16_t rotate_right(uint16_t value, unsigned bits) {
    return static_cast<uint16_t>(value >> bits | value << (16 - bits));
}

bool is_prime(uint32_t value) {
    if (value < 2) return false;
    for (uint32_t divisor = 2; divisor * divisor <= value; ++divisor)
        if (value % divisor == 0) return false;
    return true;
}

uint32_t prime_from(uint32_t value) {
    while (!is_prime(value)) ++value;
    return value;
}

size_t entry_size(const std::string& name) { return (name.size() + ENTRY_EXTRA + 1) & ~size_t{1}; }

// Places the entry in the first free bucket the hash leads to; a block
// that has no room for it is marked full, as a linker then looks further.
bool place_entry(Bytes& dictionary, uint16_t blocks, const LibEntry& entry) {
    LibHash hash = lib_hash(entry.name, blocks);
    uint16_t block = hash.block;
    for (uint32_t tried_blocks = 0; tried_blocks < blocks; ++tried_blocks) {
        uint8_t* base = &dictionary[size_t{block} * LIB_BLOCK];
        uint8_t bucket = hash.bucket;
        for (size_t tried = 0; tried < LIB_BUCKETS && base[LIB_BUCKETS] != LIB_BLOCK_FULL; ++tried) {
            if (base[bucket] == 0) {
                size_t at = size_t{base[LIB_BUCKETS]} * 2;
                size_t size = entry_size(entry.name);
                if (at + size > LIB_BLOCK) {
                    base[LIB_BUCKETS] = LIB_BLOCK_FULL;
                    break;
                }
                base[bucket] = static_cast<uint8_t>(at / 2);
                base[at] = static_cast<uint8_t>(entry.name.size());
                for (size_t i = 0; i < entry.name.size(); ++i) base[at + 1 + i] = static_cast<uint8_t>(entry.name[i]);
                base[at + 1 + entry.name.size()] = static_cast<uint8_t>(entry.page & 0xFF);
                base[at + 2 + entry.name.size()] = static_cast<uint8_t>(entry.page >> 8);
                size_t next = (at + size) / 2;
                base[LIB_BUCKETS] = next * 2 >= LIB_BLOCK ? LIB_BLOCK_FULL : static_cast<uint8_t>(next);
                return true;
            }
            bucket = static_cast<uint8_t>((bucket + hash.bucket_step) % LIB_BUCKETS);
        }
        block = static_cast<uint16_t>((block + hash.block_step) % blocks);
    }
    return false;
}

bool fill_dictionary(Bytes& dictionary, uint16_t blocks, const std::vector<LibEntry>& entries) {
    dictionary.assign(size_t{blocks} * LIB_BLOCK, 0);
    for (size_t block = 0; block < blocks; ++block)
        dictionary[block * LIB_BLOCK + LIB_BUCKETS] = static_cast<uint8_t>(FIRST_ENTRY_WORD);
    for (const LibEntry& entry : entries)
        if (!place_entry(dictionary, blocks, entry)) return false;
    return true;
}

} // namespace

// The name is hashed as its counted form: the count byte, then the
// characters, read from the front and from the back at once.
LibHash lib_hash(const std::string& name, uint16_t blocks) {
    size_t length = name.size();
    uint16_t block = static_cast<uint16_t>(length | FOLD);
    uint16_t bucket_step = block;
    uint16_t block_step = 0;
    uint16_t bucket = 0;
    size_t front = 0;
    size_t back = length;
    while (length > 0) {
        uint16_t from_back = static_cast<uint16_t>(static_cast<uint8_t>(name[back - 1]) | FOLD);
        --back;
        bucket = static_cast<uint16_t>(rotate_right(bucket, 2) ^ from_back);
        block_step = static_cast<uint16_t>(rotate_left(block_step, 2) ^ from_back);
        if (--length == 0) break;
        uint16_t from_front = static_cast<uint16_t>(static_cast<uint8_t>(name[front]) | FOLD);
        ++front;
        block = static_cast<uint16_t>(rotate_left(block, 2) ^ from_front);
        bucket_step = static_cast<uint16_t>(rotate_right(bucket_step, 2) ^ from_front);
    }
    LibHash hash{};
    hash.block = static_cast<uint16_t>(block % blocks);
    hash.block_step = static_cast<uint16_t>(block_step % blocks);
    if (hash.block_step == 0) hash.block_step = 1;
    hash.bucket = static_cast<uint8_t>(bucket % LIB_BUCKETS);
    hash.bucket_step = static_cast<uint8_t>(bucket_step % LIB_BUCKETS);
    if (hash.bucket_step == 0) hash.bucket_step = 1;
    return hash;
}

// Start from the blocks that the entries' bytes would fill two thirds
// full, and take the next prime until every entry finds a place.
Bytes lib_dictionary(const std::vector<LibEntry>& entries) {
    size_t bytes = 0;
    for (const LibEntry& entry : entries) bytes += entry_size(entry.name) + 1;
    uint32_t blocks = prime_from(static_cast<uint32_t>(bytes * 3 / 2 / (LIB_BLOCK - 2 * FIRST_ENTRY_WORD) + 1));
    Bytes dictionary;
    for (; blocks <= 0xFFFF; blocks = prime_from(blocks + 1))
        if (fill_dictionary(dictionary, static_cast<uint16_t>(blocks), entries)) return dictionary;
    return {};
}
