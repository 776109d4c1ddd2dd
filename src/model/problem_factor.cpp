/*
 * Factors a simplex basis of a problem and estimates the condition number of a basis already
 * factored. lu_factor_with_retry drives lu_factor_core in a loop and, when memory runs short,
 * lowers the demands through lp_factor_compress_files or lp_factor_dense_off before the next try.
 * These adjustments are written to the problem's factor_sizing and factor, so they outlast the
 * call. qual_kappa_estimate chooses the problem that holds the basis and passes it to
 * lp_basis_condition, which needs an existing factor and basis head.
 */
#include "model/problem_factor.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstring>

#include "env/channels.h"
#include "env/env.h"
#include "env/error_codes.h"
#include "env/memory.h"
#include "linalg/lu_factor.h"
#include "linalg/lu_solve.h"
#include "linalg/simplex_code.h"
#include "model/model.h"
#include "model/problem.h"
#include "model/quadratic.h"

static void factor_warn(Environment *env, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    msg_vprint(env->chan_warning, fmt, ap);
    va_end(ap);
}

int lu_factor_core(Problem *lp, const int *head, int n, int **out_flags, int trial,
                   const int *row_mask, double threshold, double tolerance, double *condition) {
    const LpData *d = lp->data;
    // Only a view of the model's arrays, valid while they are not reallocated. Column indices from
    // range_end on are slacks, described by slack_row and slack_sign instead of matrix entries.
    LuBasisMatrix b{d->rows,    d->range_end, d->matbeg,    d->matend,
                    d->matind,  d->matval,    d->slack_row, d->slack_sign};
    return lu_factor_matrix(lp->factor, &b, head, n, out_flags, trial, row_mask, threshold,
                            tolerance, condition, &lp->factor_sizing);
}

// The first reaction to QVRERR_NO_MEMORY: cut both working multipliers to 1.1 once, when they are
// still the ones the call started with and the row multiplier is above 1.1.
bool lp_factor_compress_files(Environment *env, Problem *lp, bool *compressed, double rmult0,
                              double cmult0) {
    FactorSizing *s = &lp->factor_sizing;
    // With a row multiplier of 2.0 at the start, the first failure cuts it to 1.1 and a second one
    // returns false, which ends the retry loop.
    if (*compressed || s->rfile_mult != rmult0 || s->cfile_mult != cmult0 || s->rfile_mult <= 1.1)
        return false;
    factor_warn(env, "Compressing row and column files.\n");
    s->rfile_mult = 1.1;
    s->cfile_mult = 1.1;
    lp->factor->files_reduced = 1;
    *compressed = true;
    return true;
}

// The caller retries without counting after this, so the new setting has to keep the dense step
// from being chosen again.
void lp_factor_dense_off(Environment *env, Problem *lp) {
    factor_warn(env, "Not enough memory for dense factorization.\n");
    lp->factor->dense_density = 10.0;
}

// A singular basis is not a failure here: it returns SPX_REPAIRED with the flags filled in.
// slot_flags needs n entries and row_flags one per row; either may be null, and on other errors
// both are left untouched.
int lu_factor_with_retry(Environment *env, Problem *lp, int n, const int *cols,
                         int *slot_flags, int *row_flags, const int *row_mask, double threshold,
                         double tolerance) {
    const LpData *d = lp->data;
    const double rmult0 = lp->factor_sizing.rfile_mult, cmult0 = lp->factor_sizing.cfile_mult;
    bool compressed = false;
    int *flags = nullptr;
    int st;
    for (;;) {
        st = lu_factor_core(lp, cols, n, &flags, 1, row_mask, threshold, tolerance, nullptr);
        if (st == 0 || st == Err::BasisSingular) {
            int *sf, *rf;
            lu_factor_flags(lp->factor, n, flags, &sf, &rf);
            if (slot_flags) std::memcpy(slot_flags, sf, (size_t)n * sizeof(int));
            if (row_flags) std::memcpy(row_flags, rf, (size_t)d->rows * sizeof(int));
            if (st == Err::BasisSingular) st = SPX_REPAIRED;
            break;
        }
        if (st == QVRERR_NO_MEMORY) {
            if (lp_factor_compress_files(env, lp, &compressed, rmult0, cmult0)) continue;
            break;
        }
        if (st == SPX_DENSE_TOO_LARGE) {
            lp_factor_dense_off(env, lp);
            continue;
        }
        break;
    }
    mem_free(&flags);
    return st;
}

int lp_basis_condition(Problem *p, double *kappa) {
    if (!p || !lp_has_factor(p) || !p->solution || !p->solution->head) return Err::NoFactor;
    const LpData *d = p->data;
    const int m = d->rows;
    double *w = alloc_zeroed<double>(2 * (size_t)std::max(m, 1));   // w, then y
    if (!w) return QVRERR_NO_MEMORY;
    double *y = w + std::max(m, 1);
    // Adds up the absolute values of the basis matrix by row. A column with 2 in row 0 and -3 in
    // row 1, plus the slack of row 1, gives w = {2, 4}; the slack's sign does not matter.
    for (int i = 0; i < m; ++i) {
        const int j = p->solution->head[i];
        if (j >= d->range_end) {
            w[d->slack_row[j - d->range_end]] += 1.0;
        } else {
            for (int k = d->matbeg[j], e = d->matbeg[j] + d->matcnt[j]; k < e; ++k)
                w[d->matind[k]] += std::fabs(d->matval[k]);
        }
    }
    *kappa = lu_condition_estimate(p->factor, w, y);
    mem_free(&w);
    return 0;
}

int qual_kappa_estimate(Environment *env, Problem *lp, double *kappa) {
    *kappa = -1.0;
    int status = lp_make_current(env, lp);
    if (status) return status;
    // A QP's basis lives on the auxiliary program its QP simplex works on; that program
    // carries its QP's type and holds its own basis.
    Problem *basis_owner = lp;
    // A QP without an auxiliary program yields null here, which lp_basis_condition answers with
    // Err::NoFactor, leaving kappa at -1.
    if (lp_is_qp(lp) && !lp->kkt) basis_owner = lp->qp ? lp->qp->kkt : nullptr;
    return lp_basis_condition(basis_owner, kappa);
}
