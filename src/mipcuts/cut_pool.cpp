// The cut pool: slots, merging a thread's cuts into the global store and the active list,
// delivering the active cuts to a slot's node LP, and re-separation from a plain store.
#include "mipcuts/cut_pool.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "env/error_codes.h"
#include "env/errors.h"
#include "env/memory.h"
#include "mipcuts/cut_check.h"
#include "model/model.h"
#include "model/operations.h"

namespace {

// The per-slot containers of a pool, made or freed as one unit.
struct SlotArrays {
    CutStore **new_cuts = nullptr;
    CutStore **pending_rows = nullptr;
    CutIndexList **pending = nullptr;
};

// Copes with a set that make_slots left half made: arrays that were never allocated are skipped.
void free_slots(SlotArrays *s, int n) {
    for (int i = 0; i < n; ++i) {
        if (s->new_cuts) cut_store_free(&s->new_cuts[i]);
        if (s->pending_rows) cut_store_free(&s->pending_rows[i]);
        if (s->pending) cut_index_list_free(&s->pending[i]);
    }
    mem_free(&s->new_cuts);
    mem_free(&s->pending_rows);
    mem_free(&s->pending);
}

int make_slots(CutStore *global, int n, SlotArrays *s) {
    s->new_cuts = alloc_zeroed<CutStore *>(static_cast<size_t>(n));
    s->pending_rows = alloc_zeroed<CutStore *>(static_cast<size_t>(n));
    s->pending = alloc_zeroed<CutIndexList *>(static_cast<size_t>(n));
    int status = s->new_cuts && s->pending_rows && s->pending ? 0 : QVRERR_NO_MEMORY;
    for (int i = 0; !status && i < n; ++i) {
        status = cut_store_create(50, 500, &s->new_cuts[i]);
        if (!status) status = cut_store_create(50, 500, &s->pending_rows[i]);
        if (!status) status = cut_index_list_create(50, global, &s->pending[i]);
    }
    if (status) free_slots(s, n);
    return status;
}

// The negated form of an error of the problem functions, printed once here.
int reported(Environment *env, int status) {
    err_report(env, &status);
    return -status;
}

}  // namespace

int cut_pool_create(int capacity, int row_count, int parallel, CutPool **out) {
    *out = nullptr;
    if (capacity < 1) capacity = 1;
    // Zeroed memory gives slots 0 and NULL containers, so a failure further down can pass the
    // half-built pool to cut_pool_free.
    CutPool *pool = alloc_zeroed<CutPool>(1);
    if (!pool) return QVRERR_NO_MEMORY;
    pool->row_count = row_count;
    pool->parallel = parallel;
    // The product is formed in 64 bits and clamped: capacity 100 asks for 2000 nonzeros, while 200
    // million would ask for 4 billion and gets INT32_MAX.
    const int64_t nz = 20 * static_cast<int64_t>(capacity);
    int status = cut_store_create(capacity, nz > INT32_MAX ? INT32_MAX : static_cast<int>(nz),
                                  &pool->global);
    if (!status) status = cut_store_build_hash(pool->global, parallel);
    // The active list and the slots' pending lists are both bound to pool->global, so the store
    // has to exist by this point.
    if (!status) status = cut_index_list_create(capacity, pool->global, &pool->active);
    if (!status) status = cut_pool_set_threads(pool, 1);
    if (status) {
        cut_pool_free(&pool);
        return status;
    }
    *out = pool;
    return 0;
}

int cut_pool_set_threads(CutPool *pool, int n) {
    if (!pool) return 0;
    if (n < 1) n = 1;
    SlotArrays fresh;
    const int status = make_slots(pool->global, n, &fresh);
    if (status) return status;
    SlotArrays old{pool->new_cuts, pool->pending_rows, pool->pending};
    // Whatever still waits in the old slots is freed with them, so new cuts have to be merged and
    // pending rows delivered before the slot count changes, or they are lost.
    free_slots(&old, pool->slots);
    pool->new_cuts = fresh.new_cuts;
    pool->pending_rows = fresh.pending_rows;
    pool->pending = fresh.pending;
    pool->slots = n;
    return 0;
}

void cut_pool_free(CutPool **pool) {
    if (!pool || !*pool) return;
    CutPool *p = *pool;
    SlotArrays slots{p->new_cuts, p->pending_rows, p->pending};
    free_slots(&slots, p->slots);
    cut_index_list_free(&p->active);
    cut_store_free(&p->global);
    mem_free(pool);
}

int cut_pool_add(CutPool *pool, int slot, CutEntry *entry, int *duplicate, int *number) {
    return cut_store_add(pool->new_cuts[slot], entry, duplicate, number, 0);
}

int cut_pool_add_fields(CutPool *pool, int slot, int type, int nnz, double rhs, char sense,
                        int *ind, double *val, int *duplicate, int *number) {
    if (const int refused = cut_check_cut(type, nnz, ind, val, rhs, sense)) return refused;
    return cut_store_add_fields(pool->new_cuts[slot], type, nnz, rhs, sense, ind, val, duplicate,
                                number, 0);
}

int cut_pool_merge_thread(CutPool *pool, int slot, int *position, CutIndexList *extra) {
    CutStore *incoming = pool->new_cuts[slot];
    CutIndexList *active = pool->active;
    // Room in the lists comes first, so that a cut is either merged with every list updated
    // or not merged at all.
    for (int k = 0; k < incoming->count; ++k) {
        int status = extra ? cut_index_list_make_room(extra) : 0;
        if (!status) status = cut_index_list_make_room(active);
        int duplicate = 0, number = -1;
        // The slot store has already sorted the indices and turned 'G' cuts into 'L', so the
        // lookup compares cuts in one common form. In parallel mode a strictly stronger cut is
        // appended as a new entry and comes back with duplicate 0.
        if (!status)
            status = cut_store_add(pool->global, &incoming->entries[k], &duplicate, &number,
                                   pool->parallel);
        if (status) return status;
        if (extra) cut_index_list_push(extra, number);
        // A cut can be in the store without being active, so a duplicate is skipped only if the
        // list already holds its number; otherwise it is activated and counted like a new one. A
        // new number cannot be in the list yet, which spares it the linear search.
        if (duplicate && cut_index_list_contains(active, number)) continue;
        cut_index_list_push(active, number);
        // The type is read from the stored entry, which for a duplicate may be of another kind
        // than the incoming cut: equality only keeps local and global types apart.
        ++pool->applied[pool->global->entries[number].type];
    }
    cut_store_clear(incoming);

    if (!position) return 0;
    // By now active->length covers the cuts merged above as well as those other slots activated
    // beyond *position, so this slot receives both.
    return cut_pool_queue_active(pool, slot, position, active->length);
}

int cut_pool_queue_active(CutPool *pool, int slot, int *position, int end) {
    CutStore *rows = pool->pending_rows[slot];
    CutIndexList *pending = pool->pending[slot];
    const CutIndexList *active = pool->active;
    end = std::min(end, active->length);
    // The position follows every row delivered, so an error delivers nothing twice later.
    for (int k = *position < 0 ? 0 : *position; k < end; ++k) {
        const int number = active->items[k];
        int status = cut_index_list_make_room(pending);
        // The slot's row store has no duplicate table, so every successful call appends. Row i of
        // the store and item i of pending therefore describe the same cut, and the room made
        // beforehand keeps the push from failing between the two.
        if (!status) status = cut_store_add(rows, &pool->global->entries[number], nullptr, nullptr, 0);
        if (status) return status;
        cut_index_list_push(pending, number);
        *position = k + 1;
    }
    *position = end;
    return 0;
}

int cut_pool_add_local(CutPool *pool, CutEntry *entry, int *number) {
    int duplicate = 0;
    const int status = cut_store_add(pool->global, entry, &duplicate, number, 0);
    if (!status && !duplicate) ++pool->applied[entry->type];
    return status;
}

int cut_store_add_rows_to_lp(Environment *env, Problem *lp, const CutStore *store,
                             const int *positions, const int *numbers, int n) {
    if (n == 0) return 0;
    auto entry = [&](int i) { return &store->entries[positions ? positions[i] : i]; };
    int64_t z = 0;
    int largest = 0;
    for (int i = 0; i < n; ++i) {
        z += entry(i)->nnz;
        // The largest number fixes one width for all names: 137 has 3 digits, plus 2 makes 5
        // chars, enough for m137 and its NUL.
        largest = std::max(largest, numbers[i]);
    }
    const bool named = lp_has_rownames(lp);
    const int width = std::snprintf(nullptr, 0, "%d", largest) + 2;   // letter, digits, NUL

    double *rhs = alloc_array<double>(static_cast<size_t>(n));
    char *sense = alloc_array<char>(static_cast<size_t>(n));
    int *beg = alloc_array<int>(static_cast<size_t>(n));
    int *ind = alloc_array<int>(static_cast<size_t>(std::max<int64_t>(z, 1)));
    double *val = alloc_array<double>(static_cast<size_t>(std::max<int64_t>(z, 1)));
    char *text = named ? alloc_array<char>(static_cast<size_t>(n) * width) : nullptr;
    char **names = named ? alloc_array<char *>(static_cast<size_t>(n)) : nullptr;
    int status = 0;
    // All requests are tested together, and the common exit below frees whichever succeeded. A
    // nonzero total beyond int also ends here, before z is narrowed for lp_add_rows.
    if (!rhs || !sense || !beg || !ind || !val || (named && (!text || !names)) || z > INT32_MAX)
        status = QVRERR_NO_MEMORY;
    if (!status) {
        int at = 0;
        for (int i = 0; i < n; ++i) {
            const CutEntry *e = entry(i);
            rhs[i] = e->rhs;
            sense[i] = e->sense;
            // Rows lie back to back: with 3 and 2 nonzeros, beg becomes 0, 3 and the total 5 goes
            // to lp_add_rows separately.
            beg[i] = at;
            for (int k = 0; k < e->nnz; ++k, ++at) {
                ind[at] = e->ind[k];
                val[at] = e->val[k];
            }
            if (named) {
                names[i] = text + static_cast<size_t>(i) * width;
                // Codes beyond the letter table get 'x'. A CUT_MIR cut numbered 12 is named m12.
                const char letter = e->type < kCutTypes ? kCutTypeLetters[e->type] : 'x';
                std::snprintf(names[i], static_cast<size_t>(width), "%c%d", letter, numbers[i]);
            }
        }
        // The coefficients go in exactly as stored, with no scale factors applied, so the LP is
        // unscaled first.
        status = lp_unscale_prob(env, lp);
        if (!status)
            status = lp_add_rows(env, lp, 0, n, static_cast<int>(z), rhs, sense, beg, ind, val,
                                 nullptr, names);
        if (status) status = reported(env, status);
    }
    mem_free(&rhs);
    mem_free(&sense);
    mem_free(&beg);
    mem_free(&ind);
    mem_free(&val);
    mem_free(&text);
    mem_free(&names);
    return status;
}

int cut_pool_add_rows_to_lp(Environment *env, Problem *lp, CutPool *pool, int slot) {
    if (!pool) return 0;
    CutIndexList *pending = pool->pending[slot];
    CutStore *rows = pool->pending_rows[slot];
    if (pending->length == 0) return 0;
    // No positions are needed because row i and pending item i belong together; the item supplies
    // the global number for the row name.
    int status = cut_store_add_rows_to_lp(env, lp, rows, nullptr, pending->items, pending->length);
    if (!status) status = lp_make_current(env, lp);
    if (!status) {
        cut_store_clear(rows);
        cut_index_list_clear(pending);
    }
    return status;
}

int cut_store_separate(CutStore *store, const double *x, double threshold, int limit,
                       CutPool *pool, int slot, int *added) {
    int status = 0;
    *added = 0;
    for (int i = 0; i < store->count && *added < limit; ++i) {
        CutEntry *e = &store->entries[i];
        if (e->nnz < 0) continue;   // deleted
        double activity = 0.0;
        for (int k = 0; k < e->nnz; ++k) activity += e->val[k] * x[e->ind[k]];
        // Stored rows are 'L' or 'E', so an inequality is violated only upwards: activity 5.3
        // against rhs 5 gives 0.3, activity 4 gives -1. An 'E' row counts the distance on either
        // side.
        const double violation =
            e->sense == 'E' ? std::fabs(activity - e->rhs) : activity - e->rhs;
        if (violation <= threshold) continue;
        // The slot keeps a copy, so the entry stays in the source store and can be handed over
        // again at a later x.
        status = cut_pool_add(pool, slot, e, nullptr, nullptr);
        if (status) break;
        ++*added;
    }
    return status;
}

void cut_index_list_bind_store(CutIndexList *list, CutPool *pool) {
    if (list) list->store = pool->global;
}
