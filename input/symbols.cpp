// The symbol table and the per-module label maps.
#include <bit>
#include <cstring>

#include "common/run_state.h"
#include "driver/driver.h"
#include "input/symbols.h"

SymbolTable symbols;
LabelMaps labels;

namespace {

struct ScratchName {
    uint32_t length; // characters, without the NUL
    uint64_t hash;   // hash of the folded name, for finding it in the index
};

// ---- eight bytes at a time ------------------------------------------------
// Names and their folding are handled a word at a time where the machine
// keeps the first byte in the low end of a word; elsewhere byte by byte.
constexpr bool WORDWISE = std::endian::native == std::endian::little;
constexpr uint64_t LANES = 0x0101010101010101;
constexpr uint64_t LOW7 = 0x7F7F7F7F7F7F7F7F;
constexpr uint64_t HIGH = 0x8080808080808080;

// 0x80 in every byte of the word that is zero, 0 in every other byte.
uint64_t zero_bytes(uint64_t word) { return ~(((word & LOW7) + LOW7) | word | LOW7); }

// Every byte from 0x61 up lowered by 0x20, as read_folded_name does it.
uint64_t fold_word(uint64_t word) {
    uint64_t from_0x61 = (((word & LOW7) + LANES * (0x80 - 0x61)) | word) & HIGH;
    return word - (from_0x61 >> 2);
}

uint64_t load_word(const uint8_t* at) {
    uint64_t word;
    std::memcpy(&word, at, sizeof word);
    return word;
}

// Folds one more word of the name into its hash: a word of 8 characters,
// or the last word, with fewer (possibly none) and its other bytes cleared.
uint64_t hash_word(uint64_t hash, uint64_t word) { return (hash ^ word) * 0x9E3779B97F4A7C15; }

uint64_t finish_hash(uint64_t hash, uint32_t length) { return hash_word(hash, length); }

// The hash of the folded name in name_scratch, for a name read byte by
// byte; the same as read_folded_name gives a name it reads a word at a time.
uint64_t scratch_hash(uint32_t length) {
    const uint8_t* scratch = symbols.name_scratch;
    uint64_t hash = 0;
    for (uint32_t i = 0; i <= length; i += 8) {
        uint32_t count = length - i < 8 ? length - i : 8;
        uint64_t word = 0;
        for (uint32_t k = 0; k < count; ++k) word |= uint64_t{scratch[i + k]} << (8 * k);
        hash = hash_word(hash, word);
    }
    return finish_hash(hash, length);
}

// Names are held padded with zero bytes to whole words, in the pool as in
// name_scratch, so that two names compare a word at a time.
uint32_t padded_size(uint32_t length) { return (length + 8) & ~uint32_t{7}; }

// Whether the entry's name is the one in name_scratch, both `length`
// characters long.
bool same_name(const SymbolEntry& entry, uint32_t length) {
    const uint8_t* held = reinterpret_cast<const uint8_t*>(entry_name(entry));
    const uint8_t* wanted = symbols.name_scratch;
    for (uint32_t i = 0; i < padded_size(length); i += 8)
        if (load_word(held + i) != load_word(wanted + i)) return false;
    return true;
}

// ---- reading a name -------------------------------------------------------
// A name read byte by byte: pad it, then hash it as the word path would.
ScratchName end_of_name(uint32_t length) {
    std::memset(symbols.name_scratch + length, 0, padded_size(length) - length);
    return ScratchName{length, scratch_hash(length)};
}

// Reads the name, folding every byte from 0x61 up by 0x20, not only the
// letters: names that differ so are one symbol. The bytes are taken straight
// from the window; only a name that runs past the window's data refills it.
ScratchName read_folded_name() {
    uint8_t* scratch = symbols.name_scratch;
    uint32_t length = 0;
    uint64_t hash = 0;
    const uint8_t* at = window.buffer + window.read_pos;
    const uint8_t* end = window.buffer + window.data_end;
    if (WORDWISE) {
        while (end - at >= 8 && length + 8 <= SYMBOL_NAME_MAX) {
            uint64_t word = load_word(at);
            uint64_t nul = zero_bytes(word);
            // Characters ahead of the NUL (8 when there is none), and the
            // folded word with everything from the NUL on cleared.
            uint32_t count = static_cast<uint32_t>(std::countr_zero(nul)) / 8;
            uint64_t folded = fold_word(word) & ((nul & (0 - nul)) - 1);
            std::memcpy(scratch + length, &folded, sizeof folded); // zero behind the name
            hash = hash_word(hash, folded);
            length += count;
            at += count;
            if (count < 8) {
                // Past the NUL; the last word stored already holds the padding.
                window.read_pos = static_cast<uint32_t>(at + 1 - window.buffer);
                return ScratchName{length, finish_hash(hash, length)};
            }
        }
    }
    for (;;) {
        while (at != end) {
            uint8_t c = *at++;
            if (c == 0) {
                window.read_pos = static_cast<uint32_t>(at - window.buffer);
                return end_of_name(length);
            }
            if (length == SYMBOL_NAME_MAX) bad_object_file();
            if (c >= 0x61) c = static_cast<uint8_t>(c - 0x20);
            scratch[length++] = c;
        }
        window.read_pos = window.data_end;
        need_bytes(1);
        at = window.buffer + window.read_pos;
        end = window.buffer + window.data_end;
    }
}

// The chain number: the 8-bit sum of the folded characters, plus the
// length and one, modulo the number of chains.
uint32_t chain_of(uint32_t length) {
    uint8_t sum = 0;
    for (uint32_t i = 0; i < length; ++i) sum = static_cast<uint8_t>(sum + symbols.name_scratch[i]);
    return (sum + length + 1) % SYMBOL_CHAINS;
}

// ---- finding a name -------------------------------------------------------
// The chains keep the entries of each chain number in the order they were
// made. A name is found through the index, by its hash, rather than by
// walking its chain entry by entry: the names of a large program crowd
// every chain, and every IT_NAME of both passes looks one up.
struct IndexPlace {
    uint16_t entry; // the entry found, or NO_ENTRY
    uint32_t slot;  // its slot, or the empty slot where it belongs
};

uint32_t index_key(uint64_t hash) { return static_cast<uint32_t>(hash); }

IndexPlace find_entry(const ScratchName& name) {
    uint32_t slot = static_cast<uint32_t>(name.hash >> (64 - NAME_INDEX_BITS));
    for (;; slot = (slot + 1) % NAME_INDEX_SLOTS) {
        uint16_t held = symbols.name_index[slot];
        if (held == 0) return IndexPlace{NO_ENTRY, slot};
        const SymbolEntry& entry = entry_at(static_cast<uint16_t>(held - 1));
        if (entry.hash == index_key(name.hash) && entry.name_size == name.length + 1 &&
            same_name(entry, name.length))
            return IndexPlace{static_cast<uint16_t>(held - 1), slot};
    }
}

// Enters the name at the end of the arena and of its chain. The entry that
// fills the arena is still written; then the run stops.
uint16_t create_entry(const ScratchName& name, uint32_t slot) {
    uint32_t length = name.length;
    uint32_t chain = chain_of(length);
    uint16_t index = symbols.entry_count++;
    SymbolEntry& entry = entry_at(index);
    entry = SymbolEntry{};
    entry.next = NO_ENTRY;
    entry.name_at = symbols.names_used;
    entry.name_size = static_cast<uint8_t>(length + 1);
    entry.kind = SK_REFERENCED;
    entry.segment = run.current_segment;
    entry.hash = index_key(name.hash);
    std::memcpy(symbols.names + symbols.names_used, symbols.name_scratch, padded_size(length));
    symbols.names_used += padded_size(length);
    if (symbols.chain_head[chain] == NO_ENTRY) symbols.chain_head[chain] = index;
    else entry_at(symbols.chain_tail[chain]).next = index;
    symbols.chain_tail[chain] = index;
    symbols.name_index[slot] = static_cast<uint16_t>(index + 1);
    symbols.arena_next += ENTRY_FIXED_BYTES + length;
    if (symbols.arena_next >= symbols.arena_limit) fatal(MSG_TOO_MANY_PUBLICS, driver.input_name);
    return index;
}

} // namespace

void setup_arena() {
    symbols.arena_next = 0;
    symbols.arena_limit = ARENA_CAPACITY;
    symbols.entry_count = 0;
    symbols.names_used = 0;
    for (int chain = 0; chain < SYMBOL_CHAINS; ++chain)
        symbols.chain_head[chain] = symbols.chain_tail[chain] = NO_ENTRY;
    std::memset(symbols.name_index, 0, sizeof symbols.name_index);
}

void bind_name(int pass) {
    ScratchName name = read_folded_name();
    uint16_t label = read_label();
    IndexPlace place = find_entry(name);
    uint16_t index = place.entry;
    if (index == NO_ENTRY) {
        index = create_entry(name, place.slot);
    } else if (pass == 1 && entry_at(index).segment != run.current_segment) {
        report_error(MSG_DIFFERENT_SEGMENTS, reinterpret_cast<const char*>(symbols.name_scratch));
    }
    labels.label_kind[label] = LK_NAME;
    labels.label_value[label] = index;
}

void clear_label_maps() {
    std::memset(labels.label_kind, LK_LOCAL, sizeof labels.label_kind);
    for (uint16_t& cell : labels.cell_offset) cell = NO_CELL;
}
