// Tree files: cut stores, index lists and cut pools. A cut entry is a 32-byte record (type,
// sense, two zero bytes, int32 nonzero count, float64 right-hand side, two zero reference
// words); the reader rebuilds each entry's index and value references from the stored start
// offsets.
#include "io/tree_cuts.h"

#include <algorithm>
#include <cstring>

#include "env/error_codes.h"
#include "env/memory.h"
#include "io/tree_file.h"
#include "mipcuts/cut_pool.h"
#include "mipcuts/cut_store.h"

namespace {

constexpr int kEntryBytes = 32;

// Zeroing the whole record first clears bytes 2 and 3 and the 16 bytes from offset 16, so no
// memory address or stray padding reaches the file. The numbers go in by memcpy because a byte
// buffer need not be aligned for them.
void put_entry(const CutEntry &e, unsigned char *out) {
    memset(out, 0, kEntryBytes);
    out[0] = e.type;
    out[1] = static_cast<unsigned char>(e.sense);
    const int32_t nnz = e.nnz;
    memcpy(out + 4, &nnz, 4);
    memcpy(out + 8, &e.rhs, 8);
}

// The entries of the store, each checked: a known type and sense, a nonzero count and start
// offset inside the nonzeros used, columns inside the problem.
int rebuild_entries(CutStore *s, const unsigned char *raw, const int32_t *starts, int32_t cols) {
    for (int i = 0; i < s->count; ++i) {
        const unsigned char *r = raw + static_cast<size_t>(i) * kEntryBytes;
        CutEntry &e = s->entries[i];
        int32_t nnz = 0;
        memcpy(&nnz, r + 4, 4);
        memcpy(&e.rhs, r + 8, 8);
        e.type = r[0];
        e.sense = static_cast<char>(r[1]);
        e.nnz = nnz;
        const int32_t at = starts[i];
        // A count of -1 is accepted and treated as no nonzeros. The 64-bit length keeps at + len
        // from overflowing in the test below: an offset of 6 with 3 nonzeros is refused when only
        // 8 are used.
        const int64_t len = nnz < 0 ? 0 : nnz;
        if (e.type >= kCutTypes || (e.sense != 'L' && e.sense != 'E') || nnz < -1 || at < 0 ||
            at + len > s->nz_used)
            return Err::TreIncompatible;
        // Both references use the same offset, since the indices and values of the store run in
        // parallel.
        e.ind = s->ind + at;
        e.val = s->val + at;
        for (int64_t k = 0; k < len; ++k)
            if (e.ind[k] < 0 || e.ind[k] >= cols) return Err::TreIncompatible;
    }
    return 0;
}

}  // namespace

int tre_write_cut_store(FILE *file, const CutStore *store) {
    int status = tre_write_flag(file, store != nullptr);
    if (status || !store) return status;
    const int32_t head[4] = {store->capacity, store->nz_capacity, store->count, store->nz_used};
    status = tre_write_ints(file, 4, head);
    unsigned char raw[kEntryBytes];
    for (int i = 0; !status && i < store->count; ++i) {
        put_entry(store->entries[i], raw);
        status = tre_write_bytes(file, kEntryBytes, raw);
    }
    if (!status) status = tre_write_ints(file, store->nz_used, store->ind);
    if (!status) status = tre_write_doubles(file, store->nz_used, store->val);
    for (int i = 0; !status && i < store->count; ++i) {
        // Offsets are saved instead of pointers, since addresses mean nothing in another run. This
        // relies on each entry's ind pointing into store->ind and on val having the same offset,
        // as only the index side is stored.
        const int32_t at = static_cast<int32_t>(store->entries[i].ind - store->ind);
        status = tre_write_ints(file, 1, &at);
    }
    return status;
}

// A return of 0 with *out null means the file recorded no store, so a caller that needs one must
// test for it.
int tre_read_cut_store(FILE *file, int32_t cols, CutStore **out) {
    *out = nullptr;
    int32_t flag = 0, head[4];
    int status = tre_read_flag(file, &flag);
    if (status || !flag) return status;
    if ((status = tre_read_ints(file, 4, head)) != 0) return status;
    const int32_t n = head[2], used = head[3];
    if (n < 0 || used < 0 || n > head[0] || used > head[1]) return Err::TreIncompatible;
    unsigned char *raw = nullptr;
    int32_t *ind = nullptr, *starts = nullptr;
    double *val = nullptr;
    status = tre_alloc_read_bytes(file, static_cast<int64_t>(n) * kEntryBytes, INT64_MAX, &raw);
    if (!status) status = tre_alloc_read_ints(file, used, used, &ind);
    if (!status) status = tre_alloc_read_doubles(file, used, used, &val);
    if (!status) status = tre_alloc_read_ints(file, n, n, &starts);
    // The store is made only once its contents have arrived, at the capacities they need and
    // the stored ones where those are not larger than what arrived calls for.
    CutStore *s = nullptr;
    // With 10 cuts a stored capacity of 1000000 becomes 64; with 100 cuts a stored capacity of 150
    // stays, being below 200.
    if (!status)
        status = cut_store_create(std::min(head[0], std::max(2 * n, 64)),
                                  std::min(head[1], std::max(2 * used, 1024)), &s);
    if (!status) {
        s->count = n;
        s->nz_used = used;
        if (used) {
            memcpy(s->ind, ind, static_cast<size_t>(used) * sizeof(int32_t));
            memcpy(s->val, val, static_cast<size_t>(used) * sizeof(double));
        }
        // Runs after the counts are set and the nonzeros copied, because its checks read nz_used
        // and the column indices from the store.
        status = rebuild_entries(s, raw, starts, cols);
    }
    mem_free(&raw), mem_free(&ind), mem_free(&val), mem_free(&starts);
    if (status) {
        cut_store_free(&s);
        return status;
    }
    *out = s;
    return 0;
}

int tre_write_index_list(FILE *file, const CutIndexList *list) {
    int status = tre_write_flag(file, list != nullptr);
    if (status || !list) return status;
    const int32_t head[2] = {list->capacity, list->length};
    status = tre_write_ints(file, 2, head);
    if (!status) status = tre_write_ints(file, list->length, list->items);
    return status;
}

// The list refers to cuts by position, so store must be the one it was saved with and must be read
// before it. Without a store no index is valid, and only an empty list passes.
int tre_read_index_list(FILE *file, CutStore *store, CutIndexList **out) {
    *out = nullptr;
    int32_t flag = 0, head[2];
    int status = tre_read_flag(file, &flag);
    if (status || !flag) return status;
    if ((status = tre_read_ints(file, 2, head)) != 0) return status;
    const int32_t entries = store ? store->count : 0;
    if (head[1] < 0 || head[1] > head[0]) return Err::TreIncompatible;
    int32_t *items = nullptr;
    if ((status = tre_alloc_read_ints(file, head[1], head[1], &items)) != 0) return status;
    for (int32_t i = 0; !status && i < head[1]; ++i)
        if (items[i] < 0 || items[i] >= entries) status = Err::TreIncompatible;
    CutIndexList *list = nullptr;
    // A list of 40 items with a stored capacity of 500 is made with room for 80.
    if (!status)
        status = cut_index_list_create(std::min(head[0], std::max(2 * head[1], 64)), store, &list);
    if (!status && head[1]) memcpy(list->items, items, static_cast<size_t>(head[1]) * sizeof(int32_t));
    if (!status) list->length = head[1];
    mem_free(&items);
    if (status) return status;
    *out = list;
    return 0;
}

// The pool must have a global store, as its capacity is read here before the store's own flag is
// written.
int tre_write_cut_pool(FILE *file, const CutPool *pool) {
    int status = tre_write_flag(file, pool != nullptr);
    if (status || !pool) return status;
    const int32_t head[2] = {pool->global->capacity, pool->row_count};
    status = tre_write_ints(file, 2, head);
    if (!status) status = tre_write_ints(file, kCutTypes, pool->applied);
    if (!status) status = tre_write_cut_store(file, pool->global);
    if (!status) status = tre_write_index_list(file, pool->active);
    return status;
}

// The store is read before the index list because the list's items are checked against the store's
// count. The pool reaches *out only after its duplicate table and threads are set up, so the
// caller gets a complete pool or null.
int tre_read_cut_pool(FILE *file, int32_t cols, int parallel, CutPool **out) {
    *out = nullptr;
    int32_t flag = 0, head[2], applied[kCutTypes];
    int status = tre_read_flag(file, &flag);
    if (status || !flag) return status;
    status = tre_read_ints(file, 2, head);
    if (!status) status = tre_read_ints(file, kCutTypes, applied);
    if (status) return status;
    if (head[1] < 0) return Err::TreIncompatible;
    CutStore *global = nullptr;
    CutIndexList *active = nullptr;
    CutPool *pool = nullptr;
    status = tre_read_cut_store(file, cols, &global);
    // An absent store reads back with status 0, so its absence has to be turned into an error
    // here.
    if (!status && !global) status = Err::TreIncompatible;
    if (!status) status = tre_read_index_list(file, global, &active);
    if (!status && !active) status = Err::TreIncompatible;
    // Created with a capacity of 1, since its own stores are thrown away a few lines below.
    if (!status) status = cut_pool_create(1, head[1], parallel, &pool);
    if (!status) {
        // The pool takes the stores read in place of its empty ones; the duplicate table is
        // rebuilt over the entries and the thread slots over the new global store.
        cut_store_free(&pool->global);
        cut_index_list_free(&pool->active);
        pool->global = global, pool->active = active;
        // The pool owns both now. Clearing the locals keeps the frees further down from releasing
        // what the pool points at; when an earlier step fails, those same frees release whatever
        // was read.
        global = nullptr, active = nullptr;
        std::copy(applied, applied + kCutTypes, pool->applied);
        status = cut_store_build_hash(pool->global, parallel);
        if (!status) status = cut_pool_set_threads(pool, 1);
    }
    cut_store_free(&global);
    cut_index_list_free(&active);
    if (status) {
        cut_pool_free(&pool);
        return status;
    }
    *out = pool;
    return 0;
}
