// The factor record: its set-up, reset and release, the row-eta file of the updates and the
// rebuild of the row-wise U from the column-wise U.
#include "linalg/lu_factor.h"

#include <algorithm>
#include <cstring>

#include "env/error_codes.h"
#include "env/memory.h"

// ---- eta file -------------------------------------------------------------------------

void lu_eta_init(LuEtaFile *file) {
    std::memset(file, 0, sizeof *file);
    // Capacity -1 means no eta arrays at all. It differs from 0, for which lu_eta_resize_etas
    // still allocates one slot so that eta_beg[0] exists.
    file->capacity = -1;
    file->auto_interval = 1;
    file->entry_limit = kLuEntryLimit;
}

// Frees the eta starts: no etas, no capacity (-1), the automatic interval back to 1.
static void drop_etas(LuEtaFile *file) {
    mem_free(&file->eta_pos);
    mem_free(&file->eta_beg);
    file->capacity = -1;
    file->auto_interval = 1;
    file->count = 0;
}

// Frees the eta entries, and with them every eta.
static void drop_entries(LuEtaFile *file) {
    mem_free(&file->eta_ind);
    mem_free(&file->eta_val);
    file->entry_capacity = 0;
    file->count = 0;
}

// Negative capacity frees the arrays; otherwise an existing pair is resized in place with its etas
// kept, and a missing one is allocated empty. Both arrays get one slot more than the capacity
// because count etas need count + 1 starts: capacity 100 gives 101 ints.
int lu_eta_resize_etas(LuEtaFile *file, int capacity, int automatic) {
    if (capacity < 0) {
        drop_etas(file);
        return 0;
    }
    if (capacity == file->capacity) return 0;
    if (file->eta_pos && file->eta_beg) {
        // Never cut the arrays below the etas held: eta_beg[count] must stay readable. A
        // capacity below the count makes the next update ask for a refactorisation.
        size_t n = (size_t)std::max(capacity, file->count) + 1;
        bool ok = realloc_array(&file->eta_pos, n);
        // The call stands before && ok, so the second array is resized even when the first resize
        // failed. On failure the recorded capacity stays at its old value.
        ok = realloc_array(&file->eta_beg, n) && ok;
        if (!ok) return QVRERR_NO_MEMORY;
        file->capacity = capacity;
        file->auto_interval = automatic;
        return 0;
    }
    // Reached when at least one of the two is missing; a leftover single array is dropped so that
    // the pair is always allocated together.
    mem_free(&file->eta_pos);
    mem_free(&file->eta_beg);
    file->eta_pos = alloc_array<int>((size_t)capacity + 1);
    file->eta_beg = alloc_array<int>((size_t)capacity + 1);
    if (!file->eta_pos || !file->eta_beg) {
        drop_etas(file);
        return QVRERR_NO_MEMORY;
    }
    file->count = 0;
    file->capacity = capacity;
    file->auto_interval = automatic;
    // The first eta starts at entry 0. Appending and reserving read eta_beg[count] as the first
    // free entry, also while count is 0.
    file->eta_beg[0] = 0;
    return 0;
}

// Sizes the index and value arrays together. n <= 0 frees them, and a larger request is cut to
// entry_limit. When the arrays exist and hold etas, n is raised to the entries in use plus one,
// the extra slot being where lu_eta_append_row can put an identity row.
int lu_eta_resize_entries(LuEtaFile *file, int n) {
    if (n <= 0) {
        drop_entries(file);
        return 0;
    }
    if (n == file->entry_capacity) return 0;
    if (n > file->entry_limit) n = file->entry_limit;
    if (file->eta_ind && file->eta_val) {
        // Entries in use are never cut away.
        if (file->count > 0 && file->eta_beg) n = std::max(n, file->eta_beg[file->count] + 1);
        bool ok = realloc_array(&file->eta_ind, (size_t)n);
        ok = realloc_array(&file->eta_val, (size_t)n) && ok;
        if (!ok) return QVRERR_NO_MEMORY;
        file->entry_capacity = n;
        return 0;
    }
    mem_free(&file->eta_ind);
    mem_free(&file->eta_val);
    file->eta_ind = alloc_array<int>((size_t)n);
    file->eta_val = alloc_array<double>((size_t)n);
    if (!file->eta_ind || !file->eta_val) {
        drop_entries(file);
        return QVRERR_NO_MEMORY;
    }
    file->entry_capacity = n;
    // Fresh arrays hold no entries, so an eta still counted would refer to uninitialised values.
    file->count = 0;
    return 0;
}

// Holds one mark per position. New marks are not initialised here; lu_eta_append_row sets them all
// when it stores the first eta.
int lu_eta_resize_marks(LuEtaFile *file, int n) {
    if (n <= 0) {
        mem_free(&file->first_touch);
        file->mark_size = 0;
        return 0;
    }
    if (n == file->mark_size && file->first_touch) return 0;
    if (!realloc_array(&file->first_touch, (size_t)n)) return QVRERR_NO_MEMORY;
    file->mark_size = n;
    return 0;
}

// Sizes the marks and the eta starts only. The entry arrays stay as they are and grow on demand
// through lu_eta_reserve.
int lu_eta_size(LuEtaFile *file, int capacity, int automatic, int positions) {
    int status = lu_eta_resize_marks(file, positions);
    if (status) return status;
    return lu_eta_resize_etas(file, capacity, automatic);
}

void lu_eta_free(LuEtaFile *file) {
    // The arguments -1, 0 and 0 each select the freeing branch of the resize function called.
    lu_eta_resize_etas(file, -1, 1);
    lu_eta_resize_entries(file, 0);
    lu_eta_resize_marks(file, 0);
}

// Empties the file but keeps its storage. Stale marks in first_touch do no harm, since they are
// rewritten with the next first eta and lu_eta_apply_list returns early while count is 0.
void lu_eta_reset(LuEtaFile *file) {
    file->count = 0;
    file->refactor_flag = 0;
    if (file->eta_beg) file->eta_beg[0] = 0;
}

// Copies the etas, growing dst where needed but keeping entry arrays that are already larger. The
// fields refactor_flag, last_len and last_appended are not copied here; lu_factor_copy sets them
// itself.
int lu_eta_copy(LuEtaFile *dst, const LuEtaFile *src) {
    int status = lu_eta_resize_etas(dst, src->capacity, src->auto_interval);
    if (status) return status;
    // Set before the entries are resized, because lu_eta_resize_entries cuts its request to this
    // limit. The maximum keeps the limit from falling below the room dst already has.
    dst->entry_limit = std::max(src->entry_limit, dst->entry_capacity);
    if (dst->entry_capacity < src->entry_capacity) {
        status = lu_eta_resize_entries(dst, src->entry_capacity);
        if (status) return status;
    }
    if (dst->mark_size != src->mark_size) {
        status = lu_eta_resize_marks(dst, src->mark_size);
        if (status) return status;
    }
    dst->count = src->count;
    if (src->count > 0) {
        // One more than the etas, since eta_beg[count] holds the end of the last one: 3 etas need
        // 4 starts.
        size_t k = (size_t)src->count + 1;
        std::memcpy(dst->eta_pos, src->eta_pos, k * sizeof(int));
        std::memcpy(dst->eta_beg, src->eta_beg, k * sizeof(int));
        if (src->mark_size > 0)
            std::memcpy(dst->first_touch, src->first_touch, (size_t)src->mark_size * sizeof(int));
        size_t e = (size_t)src->eta_beg[src->count];
        std::memcpy(dst->eta_ind, src->eta_ind, e * sizeof(int));
        std::memcpy(dst->eta_val, src->eta_val, e * sizeof(double));
    } else if (dst->eta_beg) {
        dst->eta_beg[0] = 0;
    }
    return 0;
}

// Makes room for n more entries; returns 0 when they fit and 1 when the limit or memory forbids
// it. lu_eta_append_row does no check of its own, so room must exist before it is called.
int lu_eta_reserve(LuEtaFile *file, int n) {
    unsigned used = (file->eta_beg && file->count >= 0) ? (unsigned)file->eta_beg[file->count] : 0u;
    unsigned need = used + (unsigned)n;
    // The strict comparison leaves at least one slot free beyond the n new entries.
    if (need < (unsigned)file->entry_capacity) return 0;
    if (need > (unsigned)file->entry_limit) return 1;
    double target;
    // With fewer than 5 etas the average length says little, so the target is the present size and
    // the minimum below decides: 0 used, n = 50 and capacity 0 give 50 + 50 + 1 = 101.
    if (file->count < 5) {
        target = file->entry_capacity;
    } else {
        // Projects the average eta length, with a 20 percent margin, onto a full file. With count
        // 9 and need 1000, f is 1200, or 120 per eta; the automatic interval assumes 100 etas and
        // asks for 12000, while a fixed capacity of 50 gives 6000.
        double f = 1.2 * (double)need;
        if (file->auto_interval == 0)
            target = f / (file->count + 1) * file->capacity;
        else if (file->count < 100)
            target = f / (file->count + 1) * 100.0;
        else
            target = f;
    }
    double t = (double)(long long)target;   // truncated toward zero
    double wanted = t > (double)need ? t : (double)need + n + 1;
    if (wanted > (double)kLuEntryLimit) wanted = kLuEntryLimit;
    int before = file->entry_capacity;
    if (lu_eta_resize_entries(file, (int)wanted) != 0) {
        // Lowering the limit to the old size makes later requests above it return 1 at once
        // instead of trying the allocation again.
        file->entry_limit = before;
        return 1;
    }
    return 0;
}

// Stores the row divided by the pivot as the newest eta, so that applying it sets x[pos] to the
// dot product of the scaled row with x. Entries 4 and -1 with pivot 2 are stored as 2 and -0.5.
// The pivot must be nonzero, and a free eta slot and len free entries must exist.
void lu_eta_append_row(LuEtaFile *file, int pos, double pivot, const PackedVector *row) {
    int len = row->length;
    int start = file->eta_beg[file->count];
    file->last_len = len;
    // Such a row scales to a single 1.0 at pos and would leave x unchanged, so count does not grow
    // and solves spend no time on it. The entry is still written because lu_eta_last_view reads it
    // from the free end.
    if (len == 1 && row->indices[0] == pos && row->values[0] == pivot) {
        file->eta_ind[start] = pos;   // the identity: left uncommitted at the free end
        file->eta_val[start] = 1.0;
        file->last_appended = 0;
        return;
    }
    file->last_appended = 1;
    int *ind = file->eta_ind + start;
    double *val = file->eta_val + start;
    int *touch = file->first_touch;
    double inv = 1.0 / pivot;
    if (file->count == 0) {
        // Clears marks left from before a reset; otherwise eta_first_start would rely on etas that
        // no longer exist.
        for (int i = 0; i < file->mark_size; ++i) touch[i] = kLuNoTouch;
        for (int k = 0; k < len; ++k) {
            int i = row->indices[k];
            ind[k] = i;
            val[k] = row->values[k] * inv;
            touch[i] = 0;
        }
    } else {
        int e = file->count;
        for (int k = 0; k < len; ++k) {
            int i = row->indices[k];
            ind[k] = i;
            val[k] = row->values[k] * inv;
            // first_touch keeps the lowest eta that holds a position, which lets eta_first_start
            // skip the etas before it. As e grows with every append, an earlier mark is never
            // replaced.
            if (touch[i] > e) touch[i] = e;
        }
    }
    file->eta_pos[file->count] = pos;
    file->count += 1;
    // Closes this eta and at the same time gives the start of the next one.
    file->eta_beg[file->count] = start + len;
}

// ---- the record -----------------------------------------------------------------------

static size_t round8(size_t n) { return (n + 7) & ~(size_t)7; }

// Size of the single block behind the per-position arrays. lu_carve_block walks the same layout,
// so the counts 7, 2 and 16, the spare 8 bytes and the rounding must change in both places
// together.
size_t lu_factor_block_bytes(int m) {
    size_t mm = (size_t)m;
    // Rounds up to an even count of at least m + 1: both m = 4 and m = 5 give 6.
    size_t ivec = 2 * (size_t)(m / 2) + 2;           // ints per per-position int array
    size_t bytes = 7 * round8((mm + 1) * sizeof(double));
    bytes += 2 * round8(svec_indexed_bytes(m));
    bytes += 8;                                        // the spare pair of ints
    bytes += 16 * round8(ivec * sizeof(int));
    return bytes + 8;
}

// Carves the block into the record's arrays; the block is zeroed, so every array starts 0.
static void lu_carve_block(LuFactor *f, int m) {
    char *p = static_cast<char *>(f->block);
    size_t dvec = round8(((size_t)m + 1) * sizeof(double));
    double **dv[7] = {&f->u_diag_inv, &f->dense_work, &f->outer_work, &f->pos_work,
                      &f->outer_work2, &f->pos_work2, &f->factor_scratch};
    for (double **d : dv) {
        *d = reinterpret_cast<double *>(p);
        p += dvec;
    }
    // The two packed vectors keep their entries inside the block too, so copying the block copies
    // those entries as well.
    size_t buf = round8(svec_indexed_bytes(m));
    svec_packed_init(&f->row_cache, p, m);
    p += buf;
    svec_packed_init(&f->spike, p, m);
    p += buf;
    // Steps over the spare pair of ints counted in lu_factor_block_bytes.
    p += 8;
    size_t ivec = round8((2 * (size_t)(m / 2) + 2) * sizeof(int));
    int **iv[16] = {&f->l_col_beg,  &f->l_col_end,     &f->row_to_pos,    &f->u_row_beg,
                    &f->u_row_end,  &f->u_row_len,     &f->pos_to_row,    &f->order_to_slot,
                    &f->order_to_pos, &f->slot_to_order, &f->pos_to_order, &f->u_col_beg,
                    &f->u_col_end,  &f->u_col_count,   &f->pos_mark,      &f->row_mark};
    for (int **a : iv) {
        *a = reinterpret_cast<int *>(p);
        p += ivec;
    }
}

// Sets scalar fields only and leaves the storage pointers and capacities alone, so it relies on a
// record that was zeroed beforehand.
void lu_factor_init_header(LuFactor *f, int m) {
    f->valid = 0;
    f->dim = m;
    f->dense_density = 0.6;
    f->files_reduced = 0;
    f->dense_mode = 0;
    f->l_free = f->row_singleton_end = f->u_free = f->min_changed_order = 0;
    f->basis_nnz = f->factor_nnz = 0;
    f->factor_work = 0.0;
    f->row_cache.length = 0;
    f->spike.length = 0;
    f->row_cache_index = -1;
    f->heap.length = 0;
    f->update_count = 0;
    f->early_refactors = 0;
    f->u_col_spare_max = 0;
    f->u_col_used = f->l_top = f->u_row_used = 0;
    f->avg_cost = 0.0;
    f->factor_size = f->solve_cost = f->basis_nnz_now = f->updates_at_refactor = 0;
    f->singleton_order = 1;
}

int lu_factor_create(int m, int eta_capacity, int automatic, LuFactor **out) {
    *out = nullptr;
    if (m < 0) return QVRERR_NO_MEMORY;
    // Zeroed memory makes every storage pointer null, which is what allows lu_factor_destroy to be
    // called on a half-built record in the failure paths below.
    LuFactor *f = alloc_zeroed<LuFactor>(1);
    if (!f) return QVRERR_NO_MEMORY;
    lu_eta_init(&f->etas);
    lu_factor_init_header(f, m);
    f->block = mem_calloc_aligned(lu_factor_block_bytes(m), 1);
    f->heap.items = alloc_array<int>((size_t)m);
    if (!f->block || !f->heap.items) {
        lu_factor_destroy(&f);
        return QVRERR_NO_MEMORY;
    }
    f->heap.capacity = m;
    lu_carve_block(f, m);
    // Only the block, the heap and the eta starts and marks are allocated at creation; the row and
    // column files of the factor remain null.
    if (lu_eta_size(&f->etas, eta_capacity, automatic, m) != 0) {
        lu_factor_destroy(&f);
        return QVRERR_NO_MEMORY;
    }
    lu_eta_reset(&f->etas);
    *out = f;
    return 0;
}

// Drops the factor and its etas but keeps the row file, column file and block for reuse. Only a
// separately owned L is freed, and then the L pointers must be redirected because they may have
// pointed into it.
void lu_factor_reset(LuFactor *f) {
    f->valid = 0;
    f->dense_mode = 0;
    f->dense_k = 0;
    lu_eta_reset(&f->etas);
    f->l_free = f->row_singleton_end = f->u_free = f->min_changed_order = 0;
    f->basis_nnz = f->factor_nnz = 0;
    f->row_cache.length = 0;
    f->row_cache_index = -1;
    f->spike.length = 0;
    f->u_col_used = f->l_top = f->u_row_used = 0;
    if (f->l_own_ind || f->l_own_val) {
        mem_free(&f->l_own_ind);
        mem_free(&f->l_own_val);
    }
    f->l_own_capacity = 0;
    // L lives in the row file again (it is empty until the next factorisation).
    f->l_col_ind = f->u_row_ind;
    f->l_col_val = f->u_row_val;
}

// Releases the arrays whose size follows the factor. What depends on the dimension stays: the
// block, the heap, the L row starts and ends, and the eta starts and marks.
void lu_factor_free_storage(LuFactor *f) {
    mem_free(&f->u_row_ind);
    mem_free(&f->u_row_val);
    f->row_file_capacity = 0;
    mem_free(&f->u_col_ind);
    mem_free(&f->u_col_val);
    f->u_col_capacity = 0;
    mem_free(&f->l_row_ind);
    mem_free(&f->l_row_val);
    f->l_row_capacity = 0;
    mem_free(&f->l_own_ind);
    mem_free(&f->l_own_val);
    f->l_own_capacity = 0;
    mem_free(&f->dense_l);
    f->dense_l_capacity = 0;
    f->dense_k = 0;
    f->l_col_ind = nullptr;
    f->l_col_val = nullptr;
    // Also sets the eta count to 0, since the entries of those etas are gone.
    lu_eta_resize_entries(&f->etas, 0);
}

void lu_factor_destroy(LuFactor **pp) {
    LuFactor *f = *pp;
    if (!f) return;
    // Frees a separately owned L, which is why l_own_ind and l_own_val do not appear in the list
    // below.
    lu_factor_reset(f);
    mem_free(&f->heap.items);
    f->heap.capacity = f->heap.length = 0;
    lu_eta_free(&f->etas);
    mem_free(&f->u_col_ind);
    mem_free(&f->u_col_val);
    mem_free(&f->l_row_ind);
    mem_free(&f->l_row_val);
    mem_free(&f->l_row_end);
    mem_free(&f->l_row_beg);
    mem_free(&f->u_row_ind);
    mem_free(&f->u_row_val);
    mem_free(&f->dense_l);
    f->l_col_ind = nullptr;
    f->l_col_val = nullptr;
    // The per-position arrays, work vectors and packed vectors are slices of this block and must
    // not be freed one by one.
    mem_free_and_null(&f->block);
    mem_free(pp);
}

// Ensures room for n doubles. Growing frees the old array first, so its contents are lost and
// callers must fill the result. On failure the pointer is null and the capacity 0.
bool lu_hold_doubles(double **arr, size_t *capacity, size_t n) {
    if (*capacity >= n && *arr) return true;
    mem_free(arr);
    *capacity = 0;
    *arr = alloc_array<double>(n);
    if (!*arr) return false;
    *capacity = n;
    return true;
}

// ---- deep copy ------------------------------------------------------------------------

// Makes the pair (*ind, *val) hold at least `need` entries (ind `extra` more), keeping the
// arrays when they already do; *capacity is the entries they hold. false when out of memory
// (both arrays freed, capacity 0).
static bool hold_entries(int **ind, double **val, int *capacity, int need, int extra) {
    // Arrays with spare room are kept, so dst may end up with a larger file than src.
    // lu_factor_copy handles the difference with its shift.
    if (*ind && *val && *capacity >= need) return true;
    mem_free(ind);
    mem_free(val);
    *capacity = 0;
    *ind = alloc_array<int>((size_t)std::max(need + extra, 1));
    *val = alloc_array<double>((size_t)std::max(need, 1));
    if (!*ind || !*val) {
        mem_free(ind);
        mem_free(val);
        return false;
    }
    *capacity = need;
    return true;
}

// Grows dst's storage to hold src's factor; dst stays a consistent (if stale) record.
static bool hold_factor_storage(LuFactor *dst, const LuFactor *src) {
    const int m = src->dim;
    const int *keep_row_file = dst->u_row_ind;
    bool ok = hold_entries(&dst->u_row_ind, &dst->u_row_val, &dst->row_file_capacity,
                           src->row_file_capacity, 1);
    if (dst->u_row_ind != keep_row_file) {   // L pointed into the freed file
        dst->l_col_ind = dst->u_row_ind;
        dst->l_col_val = dst->u_row_val;
    }
    ok = ok && hold_entries(&dst->u_col_ind, &dst->u_col_val, &dst->u_col_capacity,
                            src->u_col_capacity, 0);
    // The row-wise L is optional. Its starts and ends have one entry per position and can be
    // reused as they are, because both records have the same dimension.
    if (ok && src->l_row_beg && src->l_row_end) {
        if (!dst->l_row_beg) dst->l_row_beg = alloc_array<int>((size_t)std::max(m, 1));
        if (!dst->l_row_end) dst->l_row_end = alloc_array<int>((size_t)std::max(m, 1));
        ok = dst->l_row_beg && dst->l_row_end &&
             hold_entries(&dst->l_row_ind, &dst->l_row_val, &dst->l_row_capacity,
                          src->l_row_capacity, 0);
    }
    if (ok && src->l_own_ind) {
        // dst's own L is not in use while it is being copied over: point L at the row file.
        dst->l_col_ind = dst->u_row_ind;
        dst->l_col_val = dst->u_row_val;
        ok = hold_entries(&dst->l_own_ind, &dst->l_own_val, &dst->l_own_capacity,
                          src->l_own_capacity, 0);
    } else if (ok && dst->l_own_ind) {
        // src's L is in its row file; an own L in dst would say otherwise to the update.
        mem_free(&dst->l_own_ind);
        mem_free(&dst->l_own_val);
        dst->l_own_capacity = 0;
        dst->l_col_ind = dst->u_row_ind;
        dst->l_col_val = dst->u_row_val;
    }
    // The etas come last and are copied completely here, not merely given room; lu_factor_copy
    // then only carries dst's eta file across the overwrite of the record.
    return ok && lu_eta_copy(&dst->etas, &src->etas) == 0;
}

// Makes dst an independent copy of src. Both must have the same dimension, and dst must already
// have its block and heap. An invalid src just resets dst.
int lu_factor_copy(LuFactor *dst, const LuFactor *src) {
    if (dst == src) return 0;
    const int m = src->dim;
    if (dst->dim != m || !dst->block || !dst->heap.items) return QVRERR_BAD_ARGUMENT;
    if (!src->valid) {
        lu_factor_reset(dst);
        return 0;
    }
    // All allocations that can fail the copy are made before any scalar of dst is overwritten, so
    // on failure dst can still be reset with its own pointers.
    if (!hold_factor_storage(dst, src)) {
        lu_factor_reset(dst);
        return QVRERR_NO_MEMORY;
    }
    // Every scalar of the record comes from src; the storage dst owns stays dst's.
    LuFactor own = *dst;
    *dst = *src;
    // After the assignment every pointer in dst is src's. Each owned array must be put back, or
    // both records would free the same memory; a new storage field in LuFactor needs a line here
    // too.
    dst->block = own.block;
    dst->heap = own.heap;
    dst->etas = own.etas;
    dst->u_row_ind = own.u_row_ind;
    dst->u_row_val = own.u_row_val;
    dst->row_file_capacity = own.row_file_capacity;
    dst->u_col_ind = own.u_col_ind;
    dst->u_col_val = own.u_col_val;
    dst->u_col_capacity = own.u_col_capacity;
    dst->l_row_beg = own.l_row_beg;
    dst->l_row_end = own.l_row_end;
    dst->l_row_ind = own.l_row_ind;
    dst->l_row_val = own.l_row_val;
    dst->l_row_capacity = own.l_row_capacity;
    dst->l_own_ind = own.l_own_ind;
    dst->l_own_val = own.l_own_val;
    dst->l_own_capacity = own.l_own_capacity;
    dst->dense_l = own.dense_l;
    dst->dense_l_capacity = own.dense_l_capacity;

    // The block: per-position arrays, work vectors and the cached vectors' entries.
    std::memcpy(dst->block, src->block, lu_factor_block_bytes(m));
    // The array pointers taken over from src still point into src's block. Carving again aims them
    // at dst's copy, and the vector lengths are set afterwards.
    lu_carve_block(dst, m);
    dst->row_cache.length = src->row_cache.length;
    dst->spike.length = src->spike.length;
    dst->heap.length = src->heap.length;
    std::copy_n(src->heap.items, src->heap.length, dst->heap.items);
    dst->etas.refactor_flag = src->etas.refactor_flag;
    dst->etas.last_len = src->etas.last_len;
    dst->etas.last_appended = src->etas.last_appended;

    // The row file: U rows at the bottom as in src; L at the top, shifted up by the room dst
    // has beyond src's file.
    const int cap = src->row_file_capacity, shift = dst->row_file_capacity - cap;
    // First slot of L. With src capacity 100, dst capacity 120 and l_top 79, shift is 20: L moves
    // from slots 80..99 to 100..119 and l_top becomes 99.
    const int l_first = src->l_top + 1;
    std::copy_n(src->u_row_ind, l_first, dst->u_row_ind);
    std::copy_n(src->u_row_val, l_first, dst->u_row_val);
    // Marks the gap opened by the shift as free, with the same -1 that lu_rebuild_u_rows writes
    // into empty slots.
    std::fill_n(dst->u_row_ind + l_first, shift, -1);
    // One index more than values is copied, because u_row_ind has an extra slot beyond the file
    // capacity.
    std::copy_n(src->u_row_ind + l_first, cap - l_first + 1, dst->u_row_ind + l_first + shift);
    std::copy_n(src->u_row_val + l_first, cap - l_first, dst->u_row_val + l_first + shift);
    dst->l_top = src->l_top + shift;
    if (src->l_own_ind) {
        std::copy_n(src->l_own_ind, src->l_own_capacity, dst->l_own_ind);
        std::copy_n(src->l_own_val, src->l_own_capacity, dst->l_own_val);
        dst->l_col_ind = dst->l_own_ind;
        dst->l_col_val = dst->l_own_val;
    } else {
        dst->l_col_ind = dst->u_row_ind;
        dst->l_col_val = dst->u_row_val;
        if (shift > 0)
            for (int p = 0; p < m; ++p) {
                // Both the start and the end are absolute slots in the row file, so both move.
                // With a separately owned L they index that array instead and stay unchanged.
                dst->l_col_beg[p] += shift;
                dst->l_col_end[p] += shift;
            }
    }
    std::copy_n(src->u_col_ind, src->u_col_used, dst->u_col_ind);
    std::copy_n(src->u_col_val, src->u_col_used, dst->u_col_val);
    if (src->l_row_beg && src->l_row_end) {
        std::copy_n(src->l_row_beg, m, dst->l_row_beg);
        std::copy_n(src->l_row_end, m, dst->l_row_end);
        std::copy_n(src->l_row_ind, src->l_row_capacity, dst->l_row_ind);
        std::copy_n(src->l_row_val, src->l_row_capacity, dst->l_row_val);
    }
    // The dense L is a copy of entries dst now holds: without room for it the solves
    // simply use the L columns.
    const int k = src->dense_k;
    const size_t dense = lu_dense_l_offset(k, k);
    if (k > 0 && lu_hold_doubles(&dst->dense_l, &dst->dense_l_capacity, dense))
        std::copy_n(src->dense_l, dense, dst->dense_l);
    else
        dst->dense_k = 0;
    return 0;
}

// Transposes the column-wise U into the row file. The lengths in u_row_len must already match the
// columns, since they fix where each row starts; a row with more entries than stated would run
// into its neighbour.
void lu_rebuild_u_rows(LuFactor *f) {
    const int m = f->dim;
    // l_top is the last slot below L, so slots 0..n, n + 1 in number, are available to U.
    const int n = f->l_top;
    int *ri = f->u_row_ind;
    double *rv = f->u_row_val;
    std::fill_n(ri, n + 1, -1);
    if (m == 0) {
        f->u_row_used = n;
        return;
    }
    int *beg = f->u_row_beg, *end = f->u_row_end;
    const int *len = f->u_row_len;
    // Room 2 x length + 1 per row when the whole layout stays within slots 0..n.
    long long s = 0;
    for (int p = 0; p < m; ++p) s += 2LL * len[p] + 1;
    // Lengths 3 and 2 need 7 + 5 = 12 slots. With l_top at least 11 the rows start at 0 and 7,
    // each with room to grow; otherwise they are packed tightly and start at 0 and 3.
    bool doubled = s <= (long long)n + 1 || m <= 1;
    int start = 0;
    for (int p = 0; p < m; ++p) {
        beg[p] = start;
        end[p] = start;
        start += doubled ? 2 * len[p] + 1 : len[p];
    }
    const int *ucb = f->u_col_beg, *uce = f->u_col_end, *uci = f->u_col_ind;
    const double *ucv = f->u_col_val;
    for (int d = 0; d < m; ++d) {
        for (int k = ucb[d], e = uce[d]; k < e; ++k) {
            // end[] serves as the write position of each row and finishes at its true end. Columns
            // are visited in ascending order, so the entries of each row come out sorted by d.
            int at = end[uci[k]]++;
            ri[at] = d;
            rv[at] = ucv[k];
        }
    }
    int last = m - 1;
    // Counts the last row with twice its length, here 7 + 4 = 11 for the lengths above. In the
    // tight layout this can pass the free area, so the result is capped at n.
    long long used = (long long)beg[last] + 2LL * len[last];
    f->u_row_used = (int)std::min<long long>(n, used);
}
