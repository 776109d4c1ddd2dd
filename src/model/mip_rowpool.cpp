// Appending rows to the user-cut and lazy-constraint pools of a problem.
#include <cstring>

#include "env/env.h"
#include "env/error_codes.h"
#include "env/errors.h"
#include "env/memory.h"
#include "model/changes.h"
#include "model/mip_ops.h"
#include "model/model.h"
#include "model/validate.h"

UserRowPool *mip_rowpool_of(Problem *lp, RowPoolKind kind) {
    return kind == RowPoolKind::UserCuts ? lp->data->user_cuts : lp->data->lazy_constraints;
}

// Grows an array to exactly n items into *fresh, copying the first used ones.
template <class T> static bool grow_exact(const T *old, int used, int n, T **fresh) {
    *fresh = alloc_array<T>(n);
    if (*fresh && used > 0) std::memcpy(*fresh, old, sizeof(T) * used);
    return *fresh != nullptr;
}

int mip_rowpool_append(Environment *env, Problem *lp, RowPoolKind kind, int rcnt, int nzcnt,
                       const double *rhs, const char *sense, const int *rmatbeg,
                       const int *rmatind, const double *rmatval) {
    if (rcnt == 0) return 0;
    if (!rhs || !sense || !rmatbeg || !rmatind || !rmatval) return QVRERR_NULL_POINTER;
    if (rcnt < 0) return QVRERR_BAD_ARGUMENT;
    if (nzcnt == rmatbeg[0]) return 0;
    if (nzcnt < rmatbeg[0]) return QVRERR_BAD_ARGUMENT;
    const int cols = lp_total_cols(lp);
    int status = 0;
    if (lp_datacheck_on(env)) {
        status = lp_check_senses(env, rcnt, sense);
        if (!status) status = lp_check_numbers(env, rcnt, rhs);
        if (!status)
            status = lp_check_sparse_lists(env, 'c', cols, rcnt, nzcnt, rmatbeg, rmatind, rmatval);
        for (int i = 0; !status && i < rcnt; ++i)
            if (sense[i] == 'R') status = err_print(env, Err::BadSense, i);
    }
    // The row lists are read through the begins and the entries address columns: both are
    // checked whatever DATACHECK says.
    if (!status) status = lp_check_begin_ascending(env, rcnt, nzcnt, rmatbeg);
    if (!status)
        status = lp_check_index_range(env, 'c', cols, nzcnt - rmatbeg[0], rmatind + rmatbeg[0]);
    if (status) return status;

    UserRowPool **cell = kind == RowPoolKind::UserCuts ? &lp->data->user_cuts
                                                       : &lp->data->lazy_constraints;
    UserRowPool *created = nullptr;
    if (!*cell) {
        if ((status = mip_rowpool_create(&created)) != 0) return status;
        *cell = created;
    }
    UserRowPool *p = *cell;
    const int added = nzcnt - rmatbeg[0];
    const int rows = p->rcnt + rcnt, nz = p->nzcnt + added;
    double *new_rhs = nullptr, *new_val = nullptr;
    char *new_sense = nullptr;
    int *new_beg = nullptr, *new_ind = nullptr;
    // Every array is made before any is replaced: a failure keeps the pool as it was.
    if (!grow_exact(p->rhs, p->rcnt, rows, &new_rhs) ||
        !grow_exact(p->sense, p->rcnt, rows, &new_sense) ||
        !grow_exact(p->beg, p->rcnt, rows, &new_beg) ||
        !grow_exact(p->ind, p->nzcnt, nz, &new_ind) ||
        !grow_exact(p->val, p->nzcnt, nz, &new_val)) {
        mem_free(&new_rhs), mem_free(&new_sense), mem_free(&new_beg);
        mem_free(&new_ind), mem_free(&new_val);
        if (created) mip_rowpool_free(cell);
        return QVRERR_NO_MEMORY;
    }
    std::memcpy(new_rhs + p->rcnt, rhs, sizeof(double) * rcnt);
    std::memcpy(new_sense + p->rcnt, sense, rcnt);
    for (int i = 0; i < rcnt; ++i) new_beg[p->rcnt + i] = p->nzcnt + rmatbeg[i] - rmatbeg[0];
    std::memcpy(new_ind + p->nzcnt, rmatind + rmatbeg[0], sizeof(int) * added);
    std::memcpy(new_val + p->nzcnt, rmatval + rmatbeg[0], sizeof(double) * added);
    mem_free(&p->rhs), mem_free(&p->sense), mem_free(&p->beg);
    mem_free(&p->ind), mem_free(&p->val);
    p->rhs = new_rhs, p->sense = new_sense, p->beg = new_beg, p->ind = new_ind, p->val = new_val;
    p->rcnt = rows;
    p->nzcnt = nz;
    // A lazy constraint can cut off a stored solution: adding one is a change of rows.
    if (kind == RowPoolKind::LazyConstraints) lp_note_change(env, lp, ChangeCode::RowsAdded);
    return 0;
}
