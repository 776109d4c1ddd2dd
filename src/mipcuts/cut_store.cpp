// The cut store: entries in one array, nonzeros in two shared arrays, duplicates found by a
// hash of the sparsity pattern and a scaled comparison of the coefficients.
#include "mipcuts/cut_store.h"

#include <climits>
#include <cmath>
#include <cstring>

#include "env/error_codes.h"
#include "env/hash_index.h"
#include "env/memory.h"
#include "env/sort.h"

namespace {

// Absolute, not relative: it bounds the differences of scaled coefficients and right-hand sides,
// and decides when a leading coefficient is too small to divide by.
constexpr double kCutTol = 1e-10;

// The pattern, sense and coefficient test shared by both equalities; *t receives the factor
// by which the probe scales to the stored cut.
bool same_scaled_pattern(const CutEntry *probe, const CutEntry *stored, double *t) {
    if (!probe || !stored) return false;
    if (probe->sense != stored->sense || probe->nnz != stored->nnz) return false;
    const int n = probe->nnz;
    for (int i = 0; i < n; ++i)
        if (probe->ind[i] != stored->ind[i]) return false;
    *t = 1.0;
    if (n <= 0 || std::fabs(probe->val[0]) <= kCutTol) return true;
    // The leading coefficients fix the factor: probe 2x + 4y against stored x + 2y gives f = 0.5,
    // and 0.5 * 4 - 2 = 0 matches. A negative f would turn an inequality round, so it is no match.
    const double f = stored->val[0] / probe->val[0];
    if (f < 0) return false;
    for (int i = 1; i < n; ++i)
        if (std::fabs(f * probe->val[i] - stored->val[i]) > kCutTol) return false;
    *t = f;
    return true;
}

// The hash index calls its equality with (stored key, probe key).
int table_equal_exact(const void *stored, const void *probe) {
    return cut_equal_exact(static_cast<const CutEntry *>(probe),
                           static_cast<const CutEntry *>(stored));
}
int table_equal_parallel(const void *stored, const void *probe) {
    return cut_equal_parallel(static_cast<const CutEntry *>(probe),
                              static_cast<const CutEntry *>(stored));
}

// A duplicate table over entries[0..count) with capacity slots; 0 or the table's error.
int make_table(CutEntry *entries, int count, int capacity, int parallel, HashIndex **out) {
    int status = 0;
    HashIndex *table = hash_create(cut_hash, parallel ? table_equal_parallel : table_equal_exact,
                                   capacity, &status);
    // Keys are addresses inside entries, so the table is good only while that array stays in
    // place; i comes back from hash_find as the entry number.
    for (int i = 0; !status && i < count; ++i) status = hash_insert(table, &entries[i], i);
    if (status) {
        hash_free(&table);
        return status;
    }
    *out = table;
    return 0;
}

// True when cut (sense 'L') cuts off more than the stored entry k it is parallel to.
bool strictly_stronger(const CutEntry *cut, const CutEntry *k) {
    if (cut->sense != 'L' || cut->nnz != k->nnz) return false;
    // The cut is scaled to k before the right-hand sides are compared: x + y <= 4 against stored
    // 2x + 2y <= 10 has factor 2, and 8 < 10 makes it stronger. An equal right-hand side does not,
    // so a repeated cut counts as a duplicate.
    if (cut->nnz > 0 && std::fabs(cut->val[0]) > kCutTol)
        return k->val[0] / cut->val[0] * cut->rhs < k->rhs;
    return cut->rhs < k->rhs;
}

}  // namespace

unsigned cut_hash(const void *key, unsigned nbucket) {
    const CutEntry *e = static_cast<const CutEntry *>(key);
    uint32_t h = 0;
    // The shift depends on the position i, so equal cuts hash alike only with sorted indices,
    // which cut_store_add sees to. Indices 0 and 2 give 1 ^ (3 << 8) = 769, or bucket 69 of 100.
    // The coefficients stay out so that multiples of a cut meet in one bucket.
    for (int i = 0; i < e->nnz; ++i)
        h ^= (static_cast<uint32_t>(e->ind[i]) + 1u) << (8 * (i % 4));
    return nbucket ? h % nbucket : h;
}

int cut_equal_exact(const CutEntry *probe, const CutEntry *stored) {
    double t = 1.0;
    if (cut_type_local(probe->type) != cut_type_local(stored->type)) return 0;
    if (!same_scaled_pattern(probe, stored, &t)) return 0;
    return std::fabs(t * probe->rhs - stored->rhs) <= kCutTol;
}

// A match between two inequalities says nothing about which is tighter; cut_store_add settles that
// with strictly_stronger when its mode is nonzero.
int cut_equal_parallel(const CutEntry *probe, const CutEntry *stored) {
    double t = 1.0;
    if (cut_type_local(probe->type) != cut_type_local(stored->type)) return 0;
    if (!same_scaled_pattern(probe, stored, &t)) return 0;
    // A local cut is valid at its own node only: a parallel one from another node may be
    // stronger than what holds here, so local cuts match on equal right-hand sides alone.
    if (probe->sense != 'E' && !cut_type_local(probe->type)) return 1;
    return std::fabs(t * probe->rhs - stored->rhs) <= kCutTol;
}

int cut_store_create(int entry_capacity, int nz_capacity, CutStore **out) {
    *out = nullptr;
    if (entry_capacity < 1) entry_capacity = 1;
    if (nz_capacity < 1) nz_capacity = 1;
    CutStore *s = alloc_zeroed<CutStore>(1);
    if (!s) return QVRERR_NO_MEMORY;
    s->entries = alloc_zeroed<CutEntry>(static_cast<size_t>(entry_capacity));
    s->ind = alloc_array<int>(static_cast<size_t>(nz_capacity));
    s->val = alloc_array<double>(static_cast<size_t>(nz_capacity));
    if (!s->entries || !s->ind || !s->val) {
        cut_store_free(&s);
        return QVRERR_NO_MEMORY;
    }
    s->capacity = entry_capacity;
    s->nz_capacity = nz_capacity;
    *out = s;
    return 0;
}

int cut_store_build_hash(CutStore *store, int parallel) {
    HashIndex *table = nullptr;
    const int status = make_table(store->entries, store->count, store->capacity, parallel, &table);
    if (status) return status;
    hash_free(&store->dup);
    store->dup = table;
    return 0;
}

void cut_store_free(CutStore **store) {
    if (!store || !*store) return;
    CutStore *s = *store;
    hash_free(&s->dup);
    mem_free(&s->entries);
    mem_free(&s->ind);
    mem_free(&s->val);
    mem_free(store);
}

void cut_store_clear(CutStore *store) {
    if (!store) return;
    // The arrays are refilled from the front, so entry pointers taken before the clear soon
    // describe other cuts.
    store->count = 0;
    store->nz_used = 0;
    if (store->dup) hash_truncate(store->dup, 0);
}

// The cut has to lie outside this store: growth frees the old arrays before the cut's data is
// copied in.
int cut_store_add(CutStore *s, CutEntry *cut, int *duplicate, int *number, int mode) {
    if (duplicate) *duplicate = 0;
    if (number) *number = -1;
    const int n = cut->nnz > 0 ? cut->nnz : 0;
    if (n > 1) sort_int_asc_with_dbl(n, cut->val, cut->ind);

    if (s->dup) {
        const int k = hash_find(s->dup, cut);
        // A stronger parallel cut does not overwrite entry k but falls through and is appended, so
        // numbers held elsewhere keep naming the same cut.
        if (k >= 0 && (mode == 0 || !strictly_stronger(cut, &s->entries[k]))) {
            if (duplicate) *duplicate = 1;
            if (number) *number = k;
            return 0;
        }
    }

    // Every block the addition needs is made before anything changes, so a failure leaves
    // the store as it was.
    CutEntry *entries = nullptr;
    HashIndex *table = nullptr;
    int *ind = nullptr;
    double *val = nullptr;
    int capacity = s->capacity, nz_capacity = s->nz_capacity;
    int status = 0;
    if (s->count >= s->capacity) {
        // Doubling in 64 bits cannot overflow; 50 entries grow to 101.
        const int64_t want = 2 * static_cast<int64_t>(s->capacity) + 1;
        if (want > INT_MAX) return QVRERR_NO_MEMORY;
        capacity = static_cast<int>(want);
        entries = alloc_zeroed<CutEntry>(static_cast<size_t>(capacity));
        if (!entries) return QVRERR_NO_MEMORY;
        std::memcpy(entries, s->entries, sizeof(CutEntry) * static_cast<size_t>(s->count));
        if (s->dup) {
            // The store keeps no flag for its mode, so it is read back from the old table's
            // equality function. The moved array needs a new table because the keys are addresses.
            const int parallel = s->dup->equal == table_equal_parallel;
            status = make_table(entries, s->count, capacity, parallel, &table);
            if (status) {
                mem_free(&entries);
                return QVRERR_NO_MEMORY;
            }
        }
    }
    if (static_cast<int64_t>(s->nz_used) + n > s->nz_capacity) {
        // Counting n in makes the new size fit even a very long cut: capacity 500 with 490 used
        // and n = 20 grows to 2 * 520 + 1 = 1041.
        const int64_t want = 2 * (static_cast<int64_t>(n) + s->nz_capacity) + 1;
        if (want <= INT_MAX) {
            nz_capacity = static_cast<int>(want);
            ind = alloc_array<int>(static_cast<size_t>(nz_capacity));
            val = alloc_array<double>(static_cast<size_t>(nz_capacity));
        }
        if (!ind || !val) {
            mem_free(&ind);
            mem_free(&val);
            hash_free(&table);
            mem_free(&entries);
            return QVRERR_NO_MEMORY;
        }
        std::memcpy(ind, s->ind, sizeof(int) * static_cast<size_t>(s->nz_used));
        std::memcpy(val, s->val, sizeof(double) * static_cast<size_t>(s->nz_used));
    }

    if (entries) {
        mem_free(&s->entries);
        hash_free(&s->dup);
        s->entries = entries;
        s->dup = table;
        s->capacity = capacity;
    }
    if (ind) {
        // Each entry keeps its offset while the base changes; the subtraction needs the old base,
        // so the old arrays are freed afterwards. s->entries is already the new array if that one
        // grew too.
        for (int i = 0; i < s->count; ++i) {
            s->entries[i].ind = ind + (s->entries[i].ind - s->ind);
            s->entries[i].val = val + (s->entries[i].val - s->val);
        }
        mem_free(&s->ind);
        mem_free(&s->val);
        s->ind = ind;
        s->val = val;
        s->nz_capacity = nz_capacity;
    }

    const int at = s->count;
    CutEntry *e = &s->entries[at];
    e->type = cut->type;
    e->nnz = n;
    e->ind = s->ind + s->nz_used;
    e->val = s->val + s->nz_used;
    if (n) std::memcpy(e->ind, cut->ind, sizeof(int) * static_cast<size_t>(n));
    // Negation leaves one inequality sense to compare: x - 2y >= 3 is stored as -x + 2y <= -3. The
    // caller's arrays are not negated.
    if (cut->sense == 'G') {
        e->sense = 'L';
        e->rhs = -cut->rhs;
        for (int i = 0; i < n; ++i) e->val[i] = -cut->val[i];
    } else {
        e->sense = cut->sense;
        e->rhs = cut->rhs;
        if (n) std::memcpy(e->val, cut->val, sizeof(double) * static_cast<size_t>(n));
    }
    if (s->dup) {
        // The counters move only after the insert succeeds; until then the entry lies beyond count
        // and the next addition may reuse its place.
        status = hash_insert(s->dup, e, at);
        if (status) return status;
    }
    s->nz_used += n;
    s->count = at + 1;
    if (number) *number = at;
    return 0;
}

int cut_store_add_fields(CutStore *store, int type, int nnz, double rhs, char sense, int *ind,
                         double *val, int *duplicate, int *number, int mode) {
    // The entry only borrows the caller's arrays, which cut_store_add may reorder while sorting.
    CutEntry cut;
    cut.type = static_cast<uint8_t>(type);
    cut.sense = sense;
    cut.rhs = rhs;
    cut.nnz = nnz;
    cut.ind = ind;
    cut.val = val;
    return cut_store_add(store, &cut, duplicate, number, mode);
}

int cut_store_get(const CutStore *store, int i, int *type, int *count, double *rhs, char *sense,
                  int *ind, double *val) {
    if (i < 0 || i >= store->count) {
        *count = 0;
        return QVRERR_INDEX_RANGE;
    }
    const CutEntry *e = &store->entries[i];
    *count = e->nnz;
    if (type) *type = e->type;
    if (rhs) *rhs = e->rhs;
    if (sense) *sense = e->sense;
    // A deleted entry reports a count of -1 and copies nothing.
    if (ind && val && e->nnz > 0) {
        std::memcpy(ind, e->ind, sizeof(int) * static_cast<size_t>(e->nnz));
        std::memcpy(val, e->val, sizeof(double) * static_cast<size_t>(e->nnz));
    }
    return 0;
}

// The pointer holds until the entry array next grows in cut_store_add, as that moves the entries.
int cut_store_entry(CutStore *store, int i, CutEntry **entry) {
    if (i < 0 || i >= store->count) {
        *entry = nullptr;
        return QVRERR_INDEX_RANGE;
    }
    *entry = &store->entries[i];
    return 0;
}

void cut_store_mark_deleted(CutStore *store, int i) {
    // Overwriting nnz is the whole mark: the nonzeros keep their place in the shared arrays, and
    // cut_store_separate skips the entry.
    if (i >= 0 && i < store->count) store->entries[i].nnz = -1;
}

void cut_store_compact(CutStore *store) {
    int kept = 0;
    // kept never passes i, so no entry is overwritten before it is read. With entry 1 of 0..3
    // deleted, 2 and 3 become 1 and 2, so numbers taken earlier no longer fit. Moved entries keep
    // pointing at their unmoved nonzeros.
    for (int i = 0; i < store->count; ++i)
        if (store->entries[i].nnz >= 0) store->entries[kept++] = store->entries[i];
    store->count = kept;
}

int cut_entry_type(const CutEntry *entry) { return entry ? entry->type : 0; }
