// Packing and unpacking of an unpresolved problem's large arrays around an optimiser run.
#include "model/compress.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "env/channels.h"
#include "env/env.h"
#include "env/error_codes.h"
#include "env/errors.h"
#include "env/memory.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "env/timer.h"
#include "env/word_lz_stream.h"
#include "model/model.h"

namespace {

// The pointer stored at a slot, read and written without assuming its element type.
void *slot_get(void *slot) {
    void *p;
    std::memcpy(&p, slot, sizeof p);
    return p;
}
void slot_set(void *slot, void *p) { std::memcpy(slot, &p, sizeof p); }

bool has_colnames(const LpData *d) {
    return d->colname_store_capacity > 0 && d->colnames && d->colname_store;
}
bool has_rownames(const LpData *d) {
    return d->rowname_store_capacity > 0 && d->rownames && d->rowname_store;
}

// Bytes of a name store in use: the furthest name end (NUL included), at most the capacity.
// Up to 3 bytes after it, within the capacity, are cleared so the packer reads whole words.
int name_store_used(char **names, int count, char *store, int capacity) {
    int64_t used = 0;
    for (int k = 0; k < count; ++k) {
        if (!names[k]) continue;
        int64_t end = (names[k] - store) + (int64_t)std::strlen(names[k]) + 1;
        used = std::max(used, end);
    }
    used = std::min<int64_t>(used, capacity);
    const int64_t pad = std::min<int64_t>(used + 3, capacity);
    std::memset(store + used, 0, (size_t)(pad - used));
    return (int)used;
}

// Name pointers to offsets from the store (to_offset) or back; a missing name is held as
// offset -1 so that it comes back NULL wherever the store is restored.
void convert_names(char **names, int count, char *store, bool to_offset) {
    for (int k = 0; k < count; ++k) {
        if (to_offset) {
            intptr_t off = names[k] ? (intptr_t)(names[k] - store) : -1;
            names[k] = reinterpret_cast<char *>(off);
        } else {
            intptr_t off = reinterpret_cast<intptr_t>(names[k]);
            names[k] = off < 0 ? nullptr : store + off;
        }
    }
}

void pack_one(CompressedArrays *rec, void *slot, int64_t used, int64_t capacity) {
    void *array = slot_get(slot);
    if (!array || rec->count >= kMaxPackedArrays) return;
    rec->bytes_before += (double)used;
    rec->bytes_after += (double)used;
    // The packer reads whole words: a size that is not a multiple of 4 needs the padding
    // bytes inside the allocation.
    if (used > INT32_MAX - kLzOutSlack || (used + 3) / 4 * 4 > capacity) return;
    char *buf = alloc_array<char>((size_t)used + kLzOutSlack);
    if (!buf) return;
    int size = 0;
    lz_compress_words((int)used, static_cast<const uint32_t *>(array), &size, buf);
    if (size >= used || !realloc_array(&buf, (size_t)std::max(size, 1))) {
        mem_free(&buf);
        return;
    }
    const int k = rec->count++;
    rec->slot[k] = slot;
    rec->used_size[k] = (int)used;
    rec->capacity_size[k] = (int)capacity;
    rec->packed[k] = buf;
    rec->packed_size[k] = size;
    mem_free_and_null(&array);
    slot_set(slot, nullptr);
    rec->bytes_after += (double)size - (double)used;
}

}  // namespace

void lp_compress_arrays(Environment *env, Problem *lp, CompressedArrays *rec) {
    const double start = timer_elapsed(env);
    LpData *d = lp->data;
    rec->count = 0;
    rec->bytes_before = 0.0;
    rec->bytes_after = 0.0;
    const int64_t n = d->range_end, m = d->rows;
    int64_t nz = 0;
    for (int j = 0; j < d->range_end; ++j)
        nz = std::max<int64_t>(nz, d->matend ? d->matend[j] : d->matbeg[j] + d->matcnt[j]);

    const bool cnames = has_colnames(d), rnames = has_rownames(d);
    int col_used = 0, row_used = 0;
    if (cnames)
        col_used = name_store_used(d->colnames, d->cols, d->colname_store,
                                   d->colname_store_capacity);
    if (rnames)
        row_used = name_store_used(d->rownames, d->rows, d->rowname_store,
                                   d->rowname_store_capacity);
    if (cnames) convert_names(d->colnames, d->cols, d->colname_store, true);
    if (rnames) convert_names(d->rownames, d->rows, d->rowname_store, true);

    const int64_t cc = d->col_capacity, rc = d->row_capacity, zc = d->nz_capacity;
    pack_one(rec, &d->lb, 8 * n, 8 * cc);
    pack_one(rec, &d->ub, 8 * n, 8 * cc);
    pack_one(rec, &d->obj, 8 * n, 8 * cc);
    pack_one(rec, &d->rhs, 8 * m, 8 * rc);
    if (rnames) pack_one(rec, &d->rowname_store, row_used, d->rowname_store_capacity);
    if (cnames) pack_one(rec, &d->colname_store, col_used, d->colname_store_capacity);
    pack_one(rec, &d->matbeg, 4 * n, 4 * cc);
    pack_one(rec, &d->matcnt, 4 * n, 4 * cc);
    pack_one(rec, &d->matind, 4 * nz, 4 * zc);
    pack_one(rec, &d->matval, 8 * nz, 8 * zc);

    rec->bytes_before += 4.0 * (double)cc;
    mem_free(&d->matend);

    if (run_lp(env)->simdisplay) {
        msg_print(env->chan_results, "Compression time = %7.2f sec.\n", timer_elapsed(env) - start);
        msg_print(env->chan_results, "Compression reduced %.2f MB A matrix to %.2f MB\n",
               rec->bytes_before / 1048576.0, rec->bytes_after / 1048576.0);
    }
}

int lp_uncompress_arrays(Environment *env, Problem *lp, CompressedArrays *rec) {
    LpData *d = lp->data;
    char *restored[kMaxPackedArrays] = {};
    int *matend = nullptr;
    int status = 0;
    // Everything is decoded into new arrays first, so a shortage or a damaged block leaves
    // the problem and the record as they were.
    for (int k = 0; k < rec->count && !status; ++k) {
        const int64_t bytes = std::max<int64_t>(rec->capacity_size[k], rec->used_size[k] + 35);
        restored[k] = alloc_array<char>((size_t)bytes);
        if (!restored[k] ||
            lz_decompress_words(rec->packed_size[k], rec->packed[k],
                                (unsigned)rec->used_size[k],
                                reinterpret_cast<uint32_t *>(restored[k])) != 0)
            status = Err::DecompressFailed;
    }
    if (!status && !d->matend) {
        matend = alloc_array<int>((size_t)std::max(d->col_capacity, 1));
        if (!matend) status = Err::DecompressFailed;
    }
    if (status) {
        for (int k = 0; k < rec->count; ++k) mem_free(&restored[k]);
        mem_free(&matend);
        return err_print(env, Err::DecompressFailed);
    }
    for (int k = 0; k < rec->count; ++k) {
        slot_set(rec->slot[k], restored[k]);
        mem_free(&rec->packed[k]);
    }
    rec->count = 0;
    if (matend) {
        for (int j = 0; j < d->range_end; ++j) matend[j] = d->matbeg[j] + d->matcnt[j];
        d->matend = matend;
    }
    if (has_colnames(d)) convert_names(d->colnames, d->cols, d->colname_store, false);
    if (has_rownames(d)) convert_names(d->rownames, d->rows, d->rowname_store, false);
    return 0;
}

int lp_unpack_left_arrays(Environment *env, Problem *lp) {
    if (!lp->packed) return 0;
    int status = lp_uncompress_arrays(env, lp, lp->packed);
    if (!status) mem_free(&lp->packed);
    return status;
}

void lp_compressed_discard(CompressedArrays *rec) {
    for (int k = 0; k < rec->count; ++k) mem_free(&rec->packed[k]);
    rec->count = 0;
}
