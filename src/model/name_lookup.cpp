// The hash index of row and column names; see name_lookup.h.
#include "model/name_lookup.h"

#include <cstdint>
#include <cstring>

#include "env/memory.h"

namespace {

// FNV-1a over the bytes, then the top bits of a multiplicative mix pick the bucket, so that
// names differing only in their last digits spread over all buckets.
unsigned bucket_of(const char *text, unsigned buckets) {
    uint32_t h = 2166136261u;
    for (const unsigned char *c = (const unsigned char *)text; *c; ++c) h = (h ^ *c) * 16777619u;
    uint64_t mixed = (uint64_t)h * 0x9E3779B97F4A7C15ull;
    // The mask works only because buckets is a power of two: with 8 buckets it keeps 3 bits,
    // giving 0 to 7.
    return (unsigned)(mixed >> 32) & (buckets - 1);
}

int scan(char *const *names, int count, const char *name) {
    for (int k = 0; k < count; ++k)
        if (names[k] && std::strcmp(names[k], name) == 0) return k;
    return -1;
}

NameLookup *build(char *const *names, int count) {
    // Grows to the smallest power of two not below count, up to 2^30: 5 names get 8 buckets, 0 or
    // 1 names get one.
    unsigned buckets = 1;
    while (buckets < (unsigned)count && buckets < (1u << 30)) buckets <<= 1;
    NameLookup *t = alloc_zeroed<NameLookup>(1);
    if (!t) return nullptr;
    t->head = alloc_array<int>(buckets);
    t->next = alloc_array<int>((size_t)(count > 0 ? count : 1));
    if (!t->head || !t->next) {
        name_lookup_free(&t);
        return nullptr;
    }
    t->names = names;
    t->count = count;
    t->buckets = buckets;
    for (unsigned b = 0; b < buckets; ++b) t->head[b] = -1;
    // Pushing from the last position to the first leaves every chain in ascending order.
    for (int k = count - 1; k >= 0; --k) {
        // An item without a name is in no chain, so lookups can compare without a null test.
        if (!names[k]) {
            t->next[k] = -1;
            continue;
        }
        unsigned b = bucket_of(names[k], buckets);
        // With positions 2 and 5 in one bucket, 5 is pushed first and 2 goes in front, so the
        // chain reads 2, 5.
        t->next[k] = t->head[b];
        t->head[b] = k;
    }
    return t;
}

}  // namespace

void name_lookup_free(NameLookup **lookup) {
    if (!lookup || !*lookup) return;
    mem_free(&(*lookup)->head);
    mem_free(&(*lookup)->next);
    mem_free(lookup);
}

int name_lookup_find(NameLookup **lookup, char *const *names, int count, const char *name) {
    NameLookup *t = *lookup;
    if (t && (t->names != names || t->count != count)) name_lookup_free(lookup);
    if (!*lookup) *lookup = build(names, count);
    t = *lookup;
    if (!t) return scan(names, count, name);
    for (int k = t->head[bucket_of(name, t->buckets)]; k >= 0; k = t->next[k])
        if (std::strcmp(names[k], name) == 0) return k;
    return -1;
}

void name_lookup_unlink(NameLookup *lookup, int n, const int *positions) {
    NameLookup *t = lookup;
    if (!t) return;
    for (int i = 0; i < n; ++i) {
        int p = positions[i];
        if (p < 0 || p >= t->count || !t->names[p]) continue;
        // link addresses the cell that leads to p, in head or in next, so the first entry of a
        // chain is removed like the rest. A position listed twice is not found the second time,
        // and the chain stays as it is.
        int *link = &t->head[bucket_of(t->names[p], t->buckets)];
        while (*link >= 0 && *link != p) link = &t->next[*link];
        if (*link == p) *link = t->next[p];
        t->next[p] = -1;
    }
}

void name_lookup_link(NameLookup *lookup, char *const *names, int n, const int *positions) {
    NameLookup *t = lookup;
    if (!t) return;
    // The rename may have moved the array; without the new address the next lookup would take the
    // index for stale and rebuild it.
    t->names = names;
    for (int i = 0; i < n; ++i) {
        int p = positions[i];
        if (p < 0 || p >= t->count || !names[p]) continue;
        // The walk stops at the first position not below p, which keeps the chain ascending:
        // filing 5 into 2, 7 gives 2, 5, 7.
        int *link = &t->head[bucket_of(names[p], t->buckets)];
        while (*link >= 0 && *link < p) link = &t->next[*link];
        if (*link == p) continue;   // listed twice in one rename
        t->next[p] = *link;
        *link = p;
    }
}
