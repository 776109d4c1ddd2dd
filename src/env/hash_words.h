// Hashing of words and values for tables keyed by content (signatures of rows and columns,
// neighbourhoods already searched).
#pragma once
#include <cstdint>
#include <cstring>

// Mixes one 64-bit word into a hash.
inline uint64_t hash_mix(uint64_t h, uint64_t word) {
    h = (h ^ word) * 0xFF51AFD7ED558CCDull;
    return h ^ (h >> 31);
}

// The last step of a hash: every bit reaches the low bits, which pick the table slot (keys
// such as whole numbers differ only in their high bits).
inline uint64_t hash_finish(uint64_t h) {
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ull;
    h ^= h >> 29;
    h *= 0xFF51AFD7ED558CCDull;
    return h ^ (h >> 32);
}

// The bits of a value as the comparisons see it: -0.0 counts as 0.0.
inline uint64_t value_bits(double v) {
    const double x = v == 0.0 ? 0.0 : v;
    uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return bits;
}
