// A small seeded generator for the random-model tests: the same seed gives the same models on
// every platform and compiler, which std::uniform_int_distribution does not promise. `stream`
// separates the sequences of tests that share seeds.
#pragma once
#include <cstdint>

struct XorShiftRng {
    uint64_t s;
    XorShiftRng(uint64_t seed, uint64_t stream) : s(seed * 0x9E3779B97F4A7C15ull + stream) {}
    uint64_t next() {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return s;
    }
    int pick(int lo, int hi) { return lo + (int)(next() % (uint64_t)(hi - lo + 1)); }
    bool chance(int percent) { return pick(0, 99) < percent; }
};
