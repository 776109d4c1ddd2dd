// Changes of a problem as a whole. The model frees or marks stale its own derived records and
// leaves the engines' records as named effects on the problem; here each effect is applied
// through the engine that owns the record. The changes that a live presolved copy can follow
// are offered to it before the model changes and ended after the effects, so that the copy,
// protected meanwhile, survives the change.
#include "solve/problem_changes.h"

#include <cmath>

#include "barrier/barrier.h"
#include "env/env.h"
#include "env/error_codes.h"
#include "linalg/basis_status.h"
#include "mip/mip.h"
#include "model/model.h"
#include "model/operations.h"
#include "model/quadratic.h"
#include "presolve/presolve.h"
#include "simplex/row_matrix.h"
#include "simplex/simplex_states.h"
#include "simplex/simplex_work.h"
#include "solve/presolved_changes.h"
#include "solve/problem_life.h"

void solve_apply_effects(Environment *env, Problem *lp) {
    if (!lp) return;
    if (lp->qp && lp->qp->kkt) solve_apply_effects(env, lp->qp->kkt);
    const unsigned e = lp->stale_records;
    if (!e) return;
    spx_apply_effects(lp);
    if (e & STALE_PRESOLVED) solve_presolved_stale(lp);
    if (e & FREE_PRESOLVE) {
        pre_free(env, lp);
    } else if (e & FLUSHED_PRESOLVE) {
        // Flushed pending items were carried over to a copy kept in step when they were made;
        // any other presolve record goes (a protected one stays, as pre_free decides).
        const PresolveData *pre = lp->presolve;
        if (pre && !(pre->keep_state != PRE_KEEP_PLAIN && pre->reduced)) pre_free(env, lp);
    }
    if (e & FREE_BARRIER) bar_free_from_problem(lp);
    if (e & FREE_MIP_DATA) mip_data_free(env, lp);
    else if (e & FREE_MIP_CONTEXT) mip_context_free(env, lp);
    // Last: the records freed above may have let go of whole problems of their own.
    solve_free_retired(lp);
    lp->stale_records = 0;
}

void solve_note_change_now(Environment *env, Problem *lp, ChangeCode code) {
    lp_note_change(env, lp, code);
    solve_apply_effects(env, lp);
}

int solve_problem_make_current(Environment *env, Problem *lp) {
    const PresolveData *pre = lp->presolve;
    // A live copy with a reduced problem is protected while the flush's effects are applied.
    const int held = solve_presolved_hold(lp);
    const int status = lp_make_current(env, lp);
    solve_apply_effects(env, lp);
    if (held < 0) return status;
    Problem *reduced = solve_presolved_restore(lp, pre, held);
    if (status) return status;
    return reduced ? solve_problem_make_current(env, reduced) : 0;
}

int solve_problem_add_rows(Environment *env, Problem *lp, int ccnt, int rcnt, int nzcnt,
                           const double *rhs, const char *sense, const int *rmatbeg,
                           const int *rmatind, const double *rmatval, char **colname,
                           char **rowname) {
    solve_apply_effects(env, lp);
    bool nothing = false;
    int status = lp_check_add_rows(env, lp, ccnt, rcnt, nzcnt, rhs, sense, rmatbeg, rmatind,
                                   rmatval, colname, rowname, &nothing);
    if (status || nothing) return status;
    status = solve_presolved_offer_rows(env, lp, ccnt, rcnt, nzcnt, rhs, sense, rmatbeg, rmatind,
                                        rmatval, rowname);
    if (!status)
        status = lp_apply_add_rows(env, lp, ccnt, rcnt, nzcnt, rhs, sense, rmatbeg, rmatind,
                                   rmatval, colname, rowname);
    solve_apply_effects(env, lp);
    solve_presolved_end(env, lp, status);
    return status;
}

int solve_problem_add_cols(Environment *env, Problem *lp, int ccnt, int nzcnt, const double *obj,
                           const int *cmatbeg, const int *cmatind, const double *cmatval,
                           const double *lb, const double *ub, char **colname) {
    solve_apply_effects(env, lp);
    bool nothing = false;
    int status = lp_check_add_cols(env, lp, ccnt, nzcnt, obj, cmatbeg, cmatind, cmatval, lb, ub,
                                   colname, &nothing);
    if (status || nothing) return status;
    status = solve_presolved_offer_cols(env, lp, ccnt, nzcnt, obj, cmatbeg, cmatind, cmatval, lb,
                                        ub, colname);
    if (!status)
        status = lp_apply_add_cols(env, lp, ccnt, nzcnt, obj, cmatbeg, cmatind, cmatval, lb, ub,
                                   colname);
    solve_apply_effects(env, lp);
    solve_presolved_end(env, lp, status);
    return status;
}

int solve_problem_chg_obj_sen(Environment *env, Problem *lp, int maxormin) {
    solve_apply_effects(env, lp);
    const int status = lp_check_obj_sen(env, maxormin);
    if (status) return status;
    const int sense = maxormin < 0 ? -1 : 1;
    if (sense == lp->data->objsen) return 0;
    solve_presolved_objsen(env, lp, sense);
    lp_apply_obj_sen(env, lp, sense);
    solve_apply_effects(env, lp);
    solve_presolved_end(env, lp, 0);
    return 0;
}

int solve_problem_chg_bds(Environment *env, Problem *lp, int cnt, const int *indices,
                          const char *lu, const double *bd) {
    solve_apply_effects(env, lp);
    bool nothing = false;
    int status = lp_prepare_chg_bds(env, lp, cnt, indices, lu, bd, &nothing);
    solve_apply_effects(env, lp);   // of the scaling given up, before the offer reads the data
    if (status || nothing) return status;
    status = solve_presolved_offer_bds(env, lp, cnt, indices, lu, bd);
    if (!status) lp_apply_chg_bds(env, lp, cnt, indices, lu, bd, spx_column_bound_hooks());
    solve_apply_effects(env, lp);
    solve_presolved_end(env, lp, status);
    return status;
}

int solve_problem_chg_obj(Environment *env, Problem *lp, int cnt, const int *indices,
                          const double *values) {
    solve_apply_effects(env, lp);
    bool nothing = false;
    int status = lp_check_value_list(env, lp, 'c', cnt, indices, values, &nothing);
    if (status || nothing) return status;
    status = solve_presolved_offer_obj(env, lp, cnt, indices, values);
    if (!status) lp_apply_chg_obj(env, lp, cnt, indices, values);
    solve_apply_effects(env, lp);
    solve_presolved_end(env, lp, status);
    return status;
}

int solve_problem_chg_rhs(Environment *env, Problem *lp, int cnt, const int *indices,
                          const double *values) {
    solve_apply_effects(env, lp);
    bool nothing = false;
    int status = lp_check_value_list(env, lp, 'r', cnt, indices, values, &nothing);
    if (status || nothing) return status;
    status = solve_presolved_offer_rhs(env, lp, cnt, indices, values);
    if (!status) lp_apply_chg_rhs(env, lp, cnt, indices, values);
    solve_apply_effects(env, lp);
    solve_presolved_end(env, lp, status);
    return status;
}

int solve_tighten_bds(Environment *env, Problem *lp, int cnt, const int *indices, const char *lu,
                      const double *bd) {
    int status = solve_problem_make_current(env, lp);
    if (status) return status;
    if (cnt < 0) return QVRERR_BAD_ARGUMENT;
    if (cnt == 0) return 0;
    if (!indices || !lu || !bd) return QVRERR_NULL_POINTER;
    const int was_valid = lp->rowmat ? lp->rowmat->valid : 0;
    bool keep = lp->solution && lp->solution->cstat && was_valid;
    for (int k = 0; keep && k < cnt; ++k) {
        const int j = indices[k];
        const LpData *d = lp->data;
        if (j < 0 || j >= d->cols || lp->solution->cstat[j] != BS_BASIC ||
            std::fabs(d->ub[j] - d->lb[j]) < 1e-10)
            keep = false;
    }
    status = solve_problem_chg_bds(env, lp, cnt, indices, lu, bd);
    if (status) return status;
    if (lp->rowmat) lp->rowmat->valid = keep ? was_valid : 0;
    return 0;
}
