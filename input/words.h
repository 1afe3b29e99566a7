// Eight and sixteen bytes at a time: the word operations with which names
// are folded, hashed and compared, and the scan of a string for its NUL.
// The word operations take the first byte of a word to be its low end, as
// on the machines vesko runs on; the readers check WORDWISE and go byte by
// byte elsewhere. The scan uses a vector register where there is one.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

constexpr bool WORDWISE = std::endian::native == std::endian::little;
constexpr uint64_t LANES = 0x0101010101010101;
constexpr uint64_t LOW7 = 0x7F7F7F7F7F7F7F7F;
constexpr uint64_t HIGH = 0x8080808080808080;

inline uint64_t load_word(const uint8_t* at) {
    uint64_t word;
    std::memcpy(&word, at, sizeof word);
    return word;
}

// 0x80 in every byte of the word that is zero, 0 in every other byte.
inline uint64_t zero_bytes(uint64_t word) { return ~(((word & LOW7) + LOW7) | word | LOW7); }

// Bytes ahead of the first zero byte that zero_bytes found: 8 when there is none.
inline uint32_t bytes_ahead(uint64_t zeros) { return static_cast<uint32_t>(std::countr_zero(zeros)) / 8; }

// A mask of the bytes ahead of the first zero byte; all ones when there is none.
inline uint64_t ahead_mask(uint64_t zeros) { return (zeros & (0 - zeros)) - 1; }

// Every byte from 0x61 up lowered by 0x20, as names are folded.
inline uint64_t fold_word(uint64_t word) {
    uint64_t from_0x61 = (((word & LOW7) + LANES * (0x80 - 0x61)) | word) & HIGH;
    return word - (from_0x61 >> 2);
}

// The hash of a folded name: that of its head, its first 16 bytes with
// zero behind the name, then of each further word of the name.
constexpr uint32_t HEAD_SIZE = 16;
inline uint64_t hash_word(uint64_t hash, uint64_t word) { return (hash ^ word) * 0x9E3779B97F4A7C15; }
inline uint64_t head_hash(uint64_t first, uint64_t second) {
    return (first ^ (second * 0xC2B2AE3D27D4EB4F)) * 0x9E3779B97F4A7C15;
}

// Where the first zero byte of the NUL_SCAN_SIZE bytes at `at` lies, or
// NUL_SCAN_SIZE when none is zero; all of them must be readable.
constexpr uint32_t NUL_SCAN_SIZE = 16;
inline uint32_t bytes_before_nul(const uint8_t* at) {
#if defined(__SSE2__)
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    uint32_t nuls = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_setzero_si128())));
    return nuls == 0 ? NUL_SCAN_SIZE : static_cast<uint32_t>(std::countr_zero(nuls));
#else
    const void* nul = std::memchr(at, 0, NUL_SCAN_SIZE);
    return nul == nullptr ? NUL_SCAN_SIZE : static_cast<uint32_t>(static_cast<const uint8_t*>(nul) - at);
#endif
}
