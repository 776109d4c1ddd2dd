// The column-name index of the LP reader: open addressing with linear probing over 16-byte
// slots, four to a cache line, at most half full. A slot holds the position, the upper half
// of the name's 64-bit hash and the name's first eight bytes, so that a name of up to seven
// characters is found with the one cache miss of its slot, and a longer one with a second
// for its text. A chained index waits on the bucket head, each slot of the chain and the
// text in turn, and it is these waits that made a large file cost more per coefficient.
#include <cstring>

#include "env/error_codes.h"
#include "env/memory.h"
#include "env/name_table.h"
#include "io/lp_format.h"
#include "qovra.h"

namespace {

constexpr uint64_t kMul1 = 0x9E3779B97F4A7C15ull;
constexpr uint64_t kMul2 = 0xFF51AFD7ED558CCDull;
constexpr int kMaxBits = 31;   // 2^31 slots: room for every column the reader hands out

inline uint32_t home_of(const LpNameIndex *x, uint32_t hash) {
    return hash >> (32 - x->bits);
}

// Whether slot s holds the name text[0..len) of the given hash and head.
inline bool slot_matches(const LpNameSlot &s, const NameTable *names, const char *text, int len,
                         uint32_t hash, uint64_t head) {
    if (s.hash != hash || s.head != head) return false;
    if (len < 8) return true;   // the zero-padded head is the whole name
    const char *have = names->names[s.pos1 - 1];
    return std::memcmp(have, text, static_cast<size_t>(len)) == 0 && have[len] == '\0';
}

// Doubles the table and places every slot again by its stored hash; 0 or QVRERR_NO_MEMORY (the
// index unchanged), Err::ProblemTooLarge past the largest table.
int index_grow(LpNameIndex *x) {
    if (x->bits >= kMaxBits) return Err::ProblemTooLarge;
    const int bits = x->bits + 1;
    const size_t cap = size_t{1} << bits;
    LpNameSlot *slots = alloc_zeroed<LpNameSlot>(cap);
    if (!slots) return QVRERR_NO_MEMORY;
    mem_advise_large(slots, sizeof(LpNameSlot) * cap);
    const size_t old_cap = size_t{1} << x->bits;
    LpNameSlot *old = x->slots;
    x->slots = slots;
    x->bits = bits;
    const uint32_t mask = static_cast<uint32_t>(cap - 1);
    for (size_t k = 0; k < old_cap; ++k) {
        if (!old[k].pos1) continue;
        uint32_t i = home_of(x, old[k].hash);
        while (slots[i].pos1) i = (i + 1) & mask;
        slots[i] = old[k];
    }
    mem_free(&old);
    return 0;
}

}  // namespace

LpNameKey lpf_name_key(const char *text, int len) {
    uint64_t h = static_cast<uint64_t>(len) * kMul1;
    uint64_t head = 0;
    for (int k = 0; k < len; k += 8) {
        uint64_t w = 0;
        std::memcpy(&w, text + k, static_cast<size_t>(len - k < 8 ? len - k : 8));
        if (k == 0) head = w;
        h = (h ^ w) * kMul2;
        h ^= h >> 32;
    }
    h ^= h >> 29;
    h *= kMul1;
    h ^= h >> 32;
    return {static_cast<uint32_t>(h >> 32), head};
}

int lpf_index_create(LpNameIndex *x, int n) {
    *x = LpNameIndex{};
    int bits = 10;
    while (bits < kMaxBits && (int64_t{1} << bits) < 2 * int64_t{n}) ++bits;
    // Zeroed pages come from the kernel as they are first touched: a generous estimate
    // costs address space, not time.
    x->slots = alloc_zeroed<LpNameSlot>(size_t{1} << bits);
    if (!x->slots) return QVRERR_NO_MEMORY;
    // Lookups land anywhere in the table: large pages spare most translation misses.
    mem_advise_large(x->slots, sizeof(LpNameSlot) << bits);
    x->bits = bits;
    return 0;
}

void lpf_index_free(LpNameIndex *x) {
    mem_free(&x->slots);
    *x = LpNameIndex{};
}

void lpf_index_prefetch(const LpNameIndex *x, LpNameKey key) {
    __builtin_prefetch(&x->slots[home_of(x, key.hash)]);
}

int lpf_index_find(const LpNameIndex *x, const NameTable *names, const char *text, int len,
                   LpNameKey key) {
    const uint32_t mask = (uint32_t{1} << x->bits) - 1;
    for (uint32_t i = home_of(x, key.hash);; i = (i + 1) & mask) {
        const LpNameSlot &s = x->slots[i];
        if (!s.pos1) return -1;
        if (slot_matches(s, names, text, len, key.hash, key.head)) return s.pos1 - 1;
    }
}

int lpf_index_find_or_add(LpNameIndex *x, NameTable *names, const char *text, int len,
                          LpNameKey key, int *status) {
    const uint32_t mask = (uint32_t{1} << x->bits) - 1;
    uint32_t i = home_of(x, key.hash);
    for (;; i = (i + 1) & mask) {
        const LpNameSlot &s = x->slots[i];
        if (!s.pos1) break;
        if (slot_matches(s, names, text, len, key.hash, key.head)) return s.pos1 - 1;
    }
    // text is terminated at len by the caller; the table copies it.
    const int pos = names_count(names);
    int st = 0;
    if (int64_t{pos} + 1 > (int64_t{1} << x->bits) / 2) {
        st = index_grow(x);
        if (!st) {
            const uint32_t grown = (uint32_t{1} << x->bits) - 1;
            for (i = home_of(x, key.hash); x->slots[i].pos1; i = (i + 1) & grown) {}
        }
    }
    if (!st) st = names_add(names, 1, &text);
    if (st) {
        *status = st;
        return -1;
    }
    x->slots[i] = {pos + 1, key.hash, key.head};
    return pos;
}

void lpf_index_truncate(LpNameIndex *x, NameTable *names, int n) {
    const uint32_t mask = (uint32_t{1} << x->bits) - 1;
    for (int pos = names_count(names) - 1; pos >= n && pos >= 0; --pos) {
        const char *text = names_get(names, pos);
        LpNameKey key = lpf_name_key(text, static_cast<int>(std::strlen(text)));
        uint32_t i = home_of(x, key.hash);
        while (x->slots[i].pos1 != pos + 1) {
            if (!x->slots[i].pos1) break;   // not indexed: nothing to remove
            i = (i + 1) & mask;
        }
        if (!x->slots[i].pos1) continue;
        // Backward-shift deletion: each later slot of the run that may live at i moves there.
        x->slots[i] = LpNameSlot{};
        for (uint32_t j = (i + 1) & mask; x->slots[j].pos1; j = (j + 1) & mask) {
            uint32_t home = home_of(x, x->slots[j].hash);
            bool stays = i <= j ? (home > i && home <= j) : (home > i || home <= j);
            if (stays) continue;
            x->slots[i] = x->slots[j];
            x->slots[j] = LpNameSlot{};
            i = j;
        }
    }
    names_truncate(names, n);
}
