// Column types: the two setters, the counts by type and the type query; and the frame and
// MipData creation that the other MIP data functions share.
#include <cstring>

#include "env/env.h"
#include "env/error_codes.h"
#include "env/errors.h"
#include "env/memory.h"
#include "model/changes.h"
#include "model/mip_ops.h"
#include "model/model.h"
#include "model/validate.h"

// Keeps one type letter per column in the data block's ctype array, which the setters create on
// first need; until then the query reports 'C' for each column. Columns still waiting in the
// pending cache are numbered from cols upward: a change by index and the counts reach them there,
// while the whole-array copy applies the cache first. Both setters announce the change and end by
// setting the problem type anew.
int mip_frame_mip(Environment *env, Problem *lp) {
    if (!env_is_valid(env)) return QVRERR_NO_ENVIRONMENT;
    if (!lp_is_mip(lp)) return Err::NotMip;
    return lp_make_current(env, lp);
}

// Returns the existing record or a zeroed new one; NULL means the allocation failed, so callers
// test the result.
MipData *mip_data_ensure(Problem *lp) {
    if (!lp->mip) lp->mip = alloc_zeroed<MipData>(1);
    return lp->mip;
}

// True only when a column leaves the semi types: 'S' to 'C' counts, 'S' to 'N' does not.
static bool semi_lower_reset(char old_type, char new_type) {
    return (old_type == 'S' || old_type == 'N') &&
           (new_type == 'B' || new_type == 'C' || new_type == 'I');
}

int mip_chg_ctype(Environment *env, Problem *lp, int cnt, const int *indices, const char *ctype) {
    if (cnt < 0) return QVRERR_BAD_ARGUMENT;
    if (cnt == 0) return 0;
    if (!indices || !ctype) return QVRERR_NULL_POINTER;
    const int total = lp_total_cols(lp);
    int status = 0;
    if (lp_datacheck_on(env)) {
        status = lp_check_indices_unique(env, 'c', total, cnt, indices);
        if (!status) status = lp_check_ctypes(env, cnt, ctype);
    }
    // The indices address the type and bound arrays: checked whatever DATACHECK says.
    if (!status) status = lp_check_index_range(env, 'c', total, cnt, indices);
    if (status) return status;
    lp_note_change(env, lp, ChangeCode::ColumnTypesChanged);
    LpData *d = lp->data;
    if (!d->ctype && (status = mip_ctype_alloc_continuous(env, lp)) != 0) return status;
    bool bounds_changed = false;
    for (int k = 0; k < cnt; ++k) {
        const int j = indices[k];
        // With cols 10, index 12 is a pending column, whose type is changed in the cache because
        // ctype has no entry for it.
        if (j >= d->cols) {
            status = lp_cache_chg_ctype(d->cache, j, ctype[k]);
            if (status) return status;   // entries before it stay changed
            bounds_changed = true;
            continue;
        }
        if (semi_lower_reset(d->ctype[j], ctype[k])) {
            d->lb[j] = 0.0;
            bounds_changed = true;
        }
        // The count of non-continuous columns follows each change, so that changing the
        // types one column per call does not recount all columns each time.
        d->num_noncontinuous += (int)(ctype[k] != 'C') - (int)(d->ctype[j] != 'C');
        // Stored last, since the reset test and the count need the old letter: 'C' to 'I' adds 1,
        // 'I' to 'B' adds 0, 'B' to 'C' takes 1 off.
        d->ctype[j] = ctype[k];
    }
    if (bounds_changed) lp_note_change(env, lp, ChangeCode::ColumnBoundsChanged);
    lp_set_type_from_kinds(lp);
    return 0;
}

// ctype needs a letter for every column, including those that lp_make_current has just moved out
// of the cache.
int mip_copy_ctype(Environment *env, Problem *lp, const char *ctype) {
    if (!ctype) return QVRERR_NULL_POINTER;
    int status = lp_make_current(env, lp);
    if (!status && lp_datacheck_on(env)) status = lp_check_ctypes(env, lp->data->cols, ctype);
    if (status) return status;
    lp_note_change(env, lp, ChangeCode::ColumnTypesChanged);
    LpData *d = lp->data;
    if (!d->ctype && (status = mip_ctype_alloc_continuous(env, lp)) != 0) return status;
    if (d->cols > 0) std::memcpy(d->ctype, ctype, d->cols);
    // The whole array was replaced, so the non-continuous columns are counted afresh here.
    lp_set_type_from_data(lp);
    return 0;
}

int mip_count_type(const Problem *lp, char letter) {
    const LpData *d = lp->data;
    int count = 0;
    if (d->ctype)
        for (int j = 0; j < d->cols; ++j) count += d->ctype[j] == letter;
    if (const PendingCache *c = d->cache) {
        switch (letter) {
        case 'I': count += lp_cache_count_int(c); break;
        case 'B': count += lp_cache_count_bin(c); break;
        case 'S': count += lp_cache_count_semicont(c); break;
        case 'N': count += lp_cache_count_semiint(c); break;
        default: break;
        }
    }
    return count;
}

int mip_get_ctype(Environment *env, Problem *lp, char *ctype, int begin, int end) {
    const LpData *d = lp->data;
    if (!err_check_begin_end(env, "QVRgetctype", begin, end, 0, d->cols))
        return QVRERR_INDEX_RANGE;
    if (!ctype) return QVRERR_NULL_POINTER;
    // Both ends are included: begin 3 and end 5 fill ctype[0] to ctype[2].
    for (int j = begin; j <= end; ++j) ctype[j - begin] = d->ctype ? d->ctype[j] : 'C';
    return 0;
}
