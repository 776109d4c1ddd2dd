// Queries of the start a problem holds (basis and pricing norms), of the counters and
// indicators of its last optimisation, and of its matrix by marked rows.
#include "env/env.h"
#include "env/error_codes.h"
#include "env/memory.h"
#include "linalg/basis_status.h"
#include "model/model.h"
#include "model/operations.h"

namespace {

// A start basis left by either the simplex or the QP simplex is enough here; the counter queries
// below use this as their test that a simplex run took place.
bool has_simplex_or_qp_basis(const Problem *lp) {
    return lp_has_simplex_basis(lp, nullptr) || lp_has_qp_simplex_basis(lp);
}

}  // namespace

// Either output may be null, but not both. The basis test comes before the null test, so a problem
// without a basis gives Err::NoBasis even when no array is passed.
int lp_get_base(Environment *env, Problem *lp, int *cstat, int *rstat) {
    int status = lp_make_current(env, lp);
    if (!status && !lp_start_has_basis(lp)) status = Err::NoBasis;
    if (!status && !cstat && !rstat) status = QVRERR_NULL_POINTER;
    if (status) return status;
    const LpData *d = lp->data;
    const StartInfo *s = lp->start;
    for (int j = 0; cstat && j < d->cols; ++j) cstat[j] = s->cstat[j];
    for (int i = 0; rstat && i < d->rows; ++i) rstat[i] = s->rstat[i];
    return 0;
}

// The dual norms in basis order: the d-th basic variable (columns ascending, then slacks
// ascending) receives the norm stored for its head.
int lp_get_base_dnorms(Environment *env, Problem *lp, int *cstat, int *rstat, double *dnorm) {
    int status = lp_make_current(env, lp);
    if (!status && !lp_start_has_basis(lp)) status = Err::NoBasis;
    if (!status && !cstat && !rstat && !dnorm) status = QVRERR_NULL_POINTER;
    // Norms are demanded only when dnorm is given, so the statuses can still be fetched from a
    // start without them. The count must equal the rows because a basis has one basic variable per
    // row.
    if (!status && dnorm && lp->start->dnorm_count != lp->data->rows) status = Err::NoNorms;
    if (status) return status;
    const LpData *d = lp->data;
    const StartInfo *s = lp->start;
    const int n = d->cols, m = d->rows;
    for (int j = 0; cstat && j < n; ++j) cstat[j] = s->cstat[j];
    for (int i = 0; rstat && i < m; ++i) rstat[i] = s->rstat[i];
    // The statuses are already written by now, so a failure further down leaves cstat and rstat
    // filled.
    if (!dnorm) return 0;
    if (!s->dnorm || !s->dnorm_head) return Err::NoNorms;
    int *where = alloc_array<int>(n + m);   // column j at j, the slack of row r at n + r
    if (!where) return QVRERR_NO_MEMORY;
    // Position 0 is a real norm position, so -1 has to mark a variable with no stored norm.
    for (int k = 0; k < n + m; ++k) where[k] = -1;
    for (int k = 0; k < s->dnorm_count; ++k) {
        int h = s->dnorm_head[k];
        // A negative head h stands for row -h-1. With n = 5, head 3 gives slot 3, head -1 (row 0)
        // gives slot 5 and head -3 (row 2) gives slot 7.
        int slot = h >= 0 ? h : n + (-h - 1);
        // A head outside the problem is passed over here; if a basic variable is left without a
        // norm by that, the walk below finds its -1.
        if (slot >= 0 && slot < n + m) where[slot] = k;
    }
    int count = 0;
    // Walking the slots upwards yields the basis order, since columns occupy the slots before the
    // slacks.
    for (int v = 0; v < n + m && !status; ++v) {
        int st = v < n ? s->cstat[v] : s->rstat[v - n];
        if (st != BS_BASIC) continue;
        // The count is tested before the write so that dnorm, with one entry per row, is never
        // overrun. A failure here can leave dnorm partly filled.
        if (count == m || where[v] < 0) status = Err::NoBasis;
        else dnorm[count++] = s->dnorm[where[v]];
    }
    // Fewer basic variables than rows is no complete basis either, so success means that exactly m
    // norms were written.
    if (!status && count < m) status = Err::NoBasis;
    mem_free(&where);
    return status;
}

// Norms and heads come out in stored order, not in basis order as in lp_get_base_dnorms. With norm
// and head both null only the length is set, which lets a caller size its arrays first.
int lp_get_dnorms(Environment *env, Problem *lp, double *norm, int *head, int *len) {
    int status = lp_make_current(env, lp);
    if (!status && !len) status = QVRERR_NULL_POINTER;
    if (!status && !lp_start_has_dnorms(lp)) status = Err::NoNorms;
    if (status) return status;
    const StartInfo *s = lp->start;
    *len = s->dnorm_count;
    for (int k = 0; k < s->dnorm_count; ++k) {
        if (norm) norm[k] = s->dnorm[k];
        if (head) head[k] = s->dnorm_head[k];
    }
    return 0;
}

// The length covers cnorm alone; rnorm needs room for one value per row of the problem. Either
// array may be null.
int lp_get_pnorms(Environment *env, Problem *lp, double *cnorm, double *rnorm, int *len) {
    int status = lp_make_current(env, lp);
    if (!status && !len) status = QVRERR_NULL_POINTER;
    if (!status && !lp_start_has_pnorms(lp)) status = Err::NoNorms;
    if (status) return status;
    const StartInfo *s = lp->start;
    *len = s->pnorm_count;
    for (int k = 0; cnorm && k < s->pnorm_count; ++k) cnorm[k] = s->pnorm_col[k];
    for (int i = 0; rnorm && i < lp->data->rows; ++i) rnorm[i] = s->pnorm_row[i];
    return 0;
}

// ---- Counters of the last optimisation --------------------------------------------------

// Each count is set only when the status is 0.
int lp_get_it_cnt(const Problem *lp, int *count) {
    // A barrier state is accepted too, unlike in lp_get_phase1_cnt, which needs a simplex or QP
    // basis.
    if (!has_simplex_or_qp_basis(lp) && !lp_has_barrier_state(lp)) return QVRERR_NO_SOLN;
    *count = lp->solution->itcnt;
    return 0;
}

int lp_get_phase1_cnt(const Problem *lp, int *count) {
    if (!has_simplex_or_qp_basis(lp)) return QVRERR_NO_SOLN;
    *count = lp->solution->phase1cnt;
    return 0;
}

int lp_get_bar_it_cnt(const Problem *lp, int *count) {
    if (!has_simplex_or_qp_basis(lp) && !lp_has_barrier_state(lp)) return QVRERR_NO_SOLN;
    *count = lp->solution->bar_itcnt;
    return 0;
}

namespace {

// The member pointer picks the counter, so the four crossover queries share one test of whether a
// result exists.
int crossover_count(const Problem *lp, int SolutionState::*field, int *count) {
    if (!has_simplex_or_qp_basis(lp) && !lp_has_barrier_state(lp)) return QVRERR_NO_SOLN;
    *count = lp->solution->*field;
    return 0;
}

}  // namespace

int lp_get_cross_ppush_cnt(const Problem *lp, int *count) {
    return crossover_count(lp, &SolutionState::xover_ppush, count);
}
int lp_get_cross_pexch_cnt(const Problem *lp, int *count) {
    return crossover_count(lp, &SolutionState::xover_pexch, count);
}
int lp_get_cross_dpush_cnt(const Problem *lp, int *count) {
    return crossover_count(lp, &SolutionState::xover_dpush, count);
}
int lp_get_cross_dexch_cnt(const Problem *lp, int *count) {
    return crossover_count(lp, &SolutionState::xover_dexch, count);
}

// The count is the present length of the superbasic list, and a missing list is answered with
// Err::Superbasis rather than QVRERR_NO_SOLN.
int lp_get_psb_cnt(const Problem *lp, int *count) {
    if (!lp_soln_has_psuperbasics(lp)) return Err::Superbasis;
    *count = lp->solution->psb_list.length;
    return 0;
}

int lp_get_dsb_cnt(const Problem *lp, int *count) {
    if (!lp_soln_has_dsuperbasics(lp)) return Err::Superbasis;
    *count = lp->solution->dsb_list.length;
    return 0;
}

// The variable that proved unboundedness (primal) or infeasibility (dual): a structural
// column as jdiv, a range or slack column as the row it belongs to.
int lp_get_ijdiv(Environment *env, Problem *lp, int *idiv, int *jdiv) {
    int status = lp_make_current(env, lp);
    if (!status && !lp_has_basic_solution(lp)) status = QVRERR_NO_SOLN;
    // The diverging variable has a meaning only if the status fits the method: the primal must
    // have ended unbounded, the dual infeasible.
    if (!status && lp_soln_by_primal(lp) && lp->status != SOLSTAT_UNBOUNDED)
        status = Err::NotUnbounded;
    if (!status && lp_soln_by_dual(lp) && lp->status != SOLSTAT_INFEASIBLE)
        status = Err::NotDualUnbounded;
    if (!status && (!idiv || !jdiv)) status = QVRERR_NULL_POINTER;
    if (status) return status;
    const LpData *d = lp->data;
    // At most one output is written, and neither when k is -1, so a caller must preset both to
    // tell the cases apart. With cols = 4 and range_end = 6, k = 5 is a range column whose row is
    // its first matrix entry, and k = 7 reads slack_row[1].
    int k = lp->solution->diverging;
    if (k >= 0 && k < d->cols) *jdiv = k;
    else if (k >= d->cols && k < d->range_end) *idiv = d->matind[d->matbeg[k]];
    // An artificial slack the simplex appended (an equality row's logical) is its row's too.
    else if (k >= d->range_end && k < d->artificial_end) *idiv = d->slack_row[k - d->range_end];
    return 0;
}

int lp_can_get_base(const Problem *lp) { return lp_start_has_basis(lp) ? 1 : 0; }
