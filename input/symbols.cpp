// The symbol table and the per-module label maps.
#include <bit>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/run_state.h"
#include "driver/driver.h"
#include "input/symbols.h"
#include "input/words.h"

SymbolTable symbols;
LabelMaps labels;

namespace {

struct ScratchName {
    uint32_t length; // characters, without the NUL
    uint64_t hash;   // hash of the folded name, for finding it in the index
};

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
// The folded name in name_scratch, zero behind it to a whole word and at
// least through its head, and its hash: the head's, then each further word.
ScratchName end_of_name(uint32_t length) {
    uint32_t zero_to = padded_size(length) < HEAD_SIZE ? HEAD_SIZE : padded_size(length);
    std::memset(symbols.name_scratch + length, 0, zero_to - length);
    const uint8_t* scratch = symbols.name_scratch;
    uint64_t hash = head_hash(load_word(scratch), load_word(scratch + 8));
    for (uint32_t i = HEAD_SIZE; i < padded_size(length); i += 8) hash = hash_word(hash, load_word(scratch + i));
    return ScratchName{length, hash};
}

// Reads the name, folding every byte from 0x61 up by 0x20, not only the
// letters: names that differ so are one symbol. The bytes are taken straight
// from the window; only a name that runs past the window's data refills it.
ScratchName read_folded_name() {
    uint8_t* scratch = symbols.name_scratch;
    uint32_t length = 0;
    const uint8_t* at = window.buffer + window.read_pos;
    const uint8_t* end = window.buffer + window.data_end;
    if (WORDWISE) {
        while (end - at >= 8 && length + 8 <= SYMBOL_NAME_MAX) {
            uint64_t word = load_word(at);
            uint64_t nul = zero_bytes(word);
            // Characters ahead of the NUL (8 when there is none), and the
            // folded word with everything from the NUL on cleared.
            uint32_t count = bytes_ahead(nul);
            uint64_t folded = fold_word(word) & ahead_mask(nul);
            std::memcpy(scratch + length, &folded, sizeof folded);
            length += count;
            at += count;
            if (count < 8) {
                window.read_pos = static_cast<uint32_t>(at + 1 - window.buffer);
                return end_of_name(length);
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
            if (length == SYMBOL_NAME_MAX) refuse_item("a name of more than %u characters", SYMBOL_NAME_MAX);
            if (c >= 0x61) c = static_cast<uint8_t>(c - 0x20);
            scratch[length++] = c;
        }
        window.read_pos = window.data_end;
        need_bytes(1);
        at = window.buffer + window.read_pos;
        end = window.buffer + window.data_end;
    }
}

// ---- finding a name -------------------------------------------------------
// A name is found through the index, by its hash: every IT_NAME of both
// passes looks one up, and a large program has thousands of names.
struct IndexPlace {
    uint16_t entry; // the entry found, or NO_ENTRY
    uint32_t slot;  // its slot, or the empty slot where it belongs
};

IndexPlace find_entry(const ScratchName& name) {
    uint32_t slot = static_cast<uint32_t>(name.hash >> (64 - NAME_INDEX_BITS));
    for (;; slot = (slot + 1) % NAME_INDEX_SLOTS) {
        uint16_t held = symbols.name_index[slot];
        if (held == 0) return IndexPlace{NO_ENTRY, slot};
        const SymbolEntry& entry = entry_at(static_cast<uint16_t>(held - 1));
        if (entry.head[0] == load_word(symbols.name_scratch) && entry.head[1] == load_word(symbols.name_scratch + 8) &&
            entry.name_size == name.length + 1 && same_name(entry, name.length))
            return IndexPlace{static_cast<uint16_t>(held - 1), slot};
    }
}

// The name in name_scratch was entered last, and filled the arena.
[[noreturn]] void arena_full() {
    explain_item();
    explain_more("\"%s\" no longer fits in the symbol table: with it, %u names take %u of its %u bytes",
                 reinterpret_cast<const char*>(symbols.name_scratch), unsigned{symbols.entry_count},
                 symbols.arena_next, symbols.arena_limit);
    fatal(MSG_TOO_MANY_PUBLICS, driver.input_name);
}

// Enters the name at the end of the arena. The entry that fills the arena
// is still written; then the run stops.
uint16_t create_entry(const ScratchName& name, uint32_t slot) {
    uint32_t length = name.length;
    uint16_t index = symbols.entry_count++;
    SymbolEntry& entry = entry_at(index);
    entry = SymbolEntry{};
    entry.name_at = static_cast<uint16_t>(symbols.names_used);
    entry.name_size = static_cast<uint8_t>(length + 1);
    entry.kind = SK_REFERENCED;
    entry.segment = run.current_segment;
    std::memcpy(entry.head, symbols.name_scratch, HEAD_SIZE);
    std::memcpy(symbols.names + symbols.names_used, symbols.name_scratch, padded_size(length));
    symbols.names_used += padded_size(length);
    symbols.name_index[slot] = static_cast<uint16_t>(index + 1);
    symbols.arena_next += ENTRY_FIXED_BYTES + length;
    if (symbols.arena_next >= symbols.arena_limit) arena_full();
    return index;
}

void set_name_label(uint16_t label, uint16_t index) {
    labels.label_kind[label] = LK_NAME;
    labels.label_value[label] = index;
}

// ---- the short name ---------------------------------------------------------
// Nearly every IT_NAME binds again a name of fewer than 16 characters that
// an earlier O module or pass entered already. When the whole item lies in
// the window, such a name is folded in a vector register, the 16 bytes of
// its head, and found by comparing them with its entry's head alone.
constexpr uint32_t SHORT_ITEM_ROOM = HEAD_SIZE + 2; // name of up to 15 characters, NUL, label
static_assert(NUL_SCAN_SIZE == HEAD_SIZE, "a short name's NUL is found in its head");

struct ShortName {
    uint64_t first;  // the folded head, zero behind the name
    uint64_t second;
    uint32_t length; // characters; HEAD_SIZE when none of the 16 bytes is the NUL
};

// Short names are found so where vector registers fold them; elsewhere
// every name takes bind_name.
#if defined(__SSE2__)
constexpr bool SHORT_NAMES = true;
#else
constexpr bool SHORT_NAMES = false;
#endif

#if defined(__SSE2__)
// Keeps the bytes ahead of the name's NUL: 16 - length bytes into it.
alignas(32) constexpr uint8_t HEAD_KEEP[2 * HEAD_SIZE] = {
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
#endif

// The name whose first 16 bytes, as read, are at `at`.
ShortName fold_short_name(const uint8_t* at) {
#if defined(__SSE2__)
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    uint32_t nuls = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_setzero_si128())));
    if (nuls == 0) return ShortName{0, 0, HEAD_SIZE};
    uint32_t length = static_cast<uint32_t>(std::countr_zero(nuls));
    __m128i from_0x61 = _mm_cmpeq_epi8(_mm_max_epu8(bytes, _mm_set1_epi8(0x61)), bytes);
    bytes = _mm_sub_epi8(bytes, _mm_and_si128(from_0x61, _mm_set1_epi8(0x20)));
    bytes = _mm_and_si128(bytes, _mm_loadu_si128(reinterpret_cast<const __m128i*>(HEAD_KEEP + HEAD_SIZE - length)));
    return ShortName{static_cast<uint64_t>(_mm_cvtsi128_si64(bytes)),
                     static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(bytes, bytes))), length};
#else
    (void)at;
    return ShortName{0, 0, HEAD_SIZE};
#endif
}

// A short name's head holds all of it and zero behind; a longer name's
// holds no zero byte. So the heads alone tell whether an entry is the one.
uint16_t find_short_name(const ShortName& name) {
    uint32_t slot = static_cast<uint32_t>(head_hash(name.first, name.second) >> (64 - NAME_INDEX_BITS));
    for (;; slot = (slot + 1) % NAME_INDEX_SLOTS) {
        uint16_t held = symbols.name_index[slot];
        if (held == 0) return NO_ENTRY;
        const SymbolEntry& entry = entry_at(static_cast<uint16_t>(held - 1));
        if (entry.head[0] == name.first && entry.head[1] == name.second) return static_cast<uint16_t>(held - 1);
    }
}

// The label behind a short name of `length` characters at `at`.
uint16_t short_item_label(const uint8_t* at, uint32_t length) {
    uint16_t label = static_cast<uint16_t>(at[length + 1] | at[length + 2] << 8);
    if (label >= LABEL_COUNT) {
        window.item_start = static_cast<uint32_t>(at - 1 - window.buffer);
        too_many_labels(label);
    }
    return label;
}

// A held name that pass one never entered: the file changed between the
// passes. It is entered now, as bind_name would have entered it.
uint16_t enter_held_name(const ShortName& name) {
    std::memcpy(symbols.name_scratch, &name.first, sizeof name.first);
    std::memcpy(symbols.name_scratch + 8, &name.second, sizeof name.second);
    ScratchName scratch = end_of_name(name.length);
    return create_entry(scratch, find_entry(scratch).slot);
}

} // namespace

uint32_t bind_known_short_name(const uint8_t* at, uint32_t room) {
    if (!SHORT_NAMES || room < SHORT_ITEM_ROOM) return 0;
    ShortName name = fold_short_name(at);
    if (name.length == HEAD_SIZE) return 0;
    uint16_t label = short_item_label(at, name.length);
    uint16_t index = find_short_name(name);
    if (index == NO_ENTRY) return 0; // a new name
    if (entry_at(index).segment != run.current_segment) return 0; // to be reported
    set_name_label(label, index);
    return name.length + 3;
}

uint32_t hold_short_name(const uint8_t* at, uint32_t room) {
    if (!SHORT_NAMES || room < SHORT_ITEM_ROOM) return 0;
    uint32_t length = bytes_before_nul(at);
    if (length == NUL_SCAN_SIZE) return 0; // 16 characters or more
    uint16_t label = short_item_label(at, length);
    labels.label_kind[label] = LK_NAME_HELD;
    std::memcpy(labels.held_name[label], at, HEAD_SIZE);
    return length + 3;
}

uint16_t name_entry(uint16_t label) {
    if (labels.label_kind[label] == LK_NAME_HELD) {
        ShortName name = fold_short_name(labels.held_name[label]);
        uint16_t index = find_short_name(name);
        set_name_label(label, index != NO_ENTRY ? index : enter_held_name(name));
    }
    return labels.label_value[label];
}

void setup_arena() {
    symbols.arena_next = 0;
    symbols.arena_limit = ARENA_CAPACITY;
    symbols.entry_count = 0;
    symbols.names_used = 0;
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
        const char* folded = reinterpret_cast<const char*>(symbols.name_scratch);
        explain_item();
        explain_more("\"%s\" is named while %s is selected; it was first named while %s was selected", folded,
                     segment_word(run.current_segment), segment_word(entry_at(index).segment));
        report_error(MSG_DIFFERENT_SEGMENTS, folded);
    }
    set_name_label(label, index);
}

void clear_label_maps() {
    std::memset(labels.label_kind, LK_LOCAL, sizeof labels.label_kind);
    for (uint16_t& cell : labels.cell_offset) cell = NO_CELL;
}
