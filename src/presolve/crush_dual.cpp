// Dual values between a problem and its presolved copy. The crush folds the dual of each
// dropped parallel row into the row that stayed and maps through the row map. The uncrush
// replays the stack newest first without a basis, keeping reduced costs over the presolve
// column space beside the duals: each step is the dual half of postsolve's undo. Both are
// worked in the minimisation form of the objective and handed back in the problem's sense.
#include <algorithm>
#include <cmath>

#include "env/env.h"
#include "env/error_codes.h"
#include "env/memory.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "model/changes.h"
#include "model/model.h"
#include "model/vectors.h"
#include "presolve/presolve.h"

namespace {

double pi_sum(const PostsolveEntry *e, const double *P, int from, int to) {
    double s = 0.0;
    for (int k = from; k < to; ++k) s += e->val[k] * P[e->ind[k]];
    return s;
}

// A forcing row at the low end (high false) or the high end of its activity: among the columns
// whose reduced cost pushes against the row, the one with the smallest (low) or largest (high)
// ratio of reduced cost to coefficient prices the row; with none the row keeps a dual of 0.
void price_forcing_row(const PostsolveEntry *e, double *P, double *D, bool high) {
    bool found = false;
    double y = 0.0;
    for (int k = 0; k < e->count; ++k) {
        const double a = e->val[k], d = D[e->ind[k]];
        const bool push = high ? (a > 0 && d > 0) || (a < 0 && d < 0)
                               : (a > 0 && d < 0) || (a < 0 && d > 0);
        if (!push) continue;
        const double q = d / a;
        if (!found || (high ? q > y : q < y)) y = q;
        found = true;
    }
    if (!found) return;
    P[e->index] = y;
    for (int k = 0; k < e->count; ++k) D[e->ind[k]] -= y * e->val[k];
}

// Whether a live presolved copy's column bound moved past the one a reduction recorded, so
// that the reduction no longer binds and transfers nothing.
bool bound_overtaken(const Problem *lp, int j, double recorded, bool upper) {
    const PresolveData *p = lp->presolve;
    if (!p->keep_state || p->col_state[j] < 0) return false;
    const LpData *d = lp->data;
    return upper ? d->ub[j] < recorded - kPreAtBound : d->lb[j] > recorded + kPreAtBound;
}

void replay_duals(Environment *env, const Problem *lp, double *P, double *D, const double *x) {
    const PresolveData *p = lp->presolve;
    const double s = p->obj_sense, eps = run_lp(env)->epopt;
    for (const PostsolveEntry *e = p->stack; e; e = e->prev) {
        const int i = e->index;
        switch (e->kind) {
        case RK_FIXED:
        case RK_AT_LOWER:
        case RK_AT_UPPER: D[i] += s * e->col.cost - pi_sum(e, P, 0, e->count); break;
        case RK_SINGLETON_LB:
        case RK_SINGLETON_UB: {
            const int j = e->ind[0];
            const double a = e->val[0], d = D[j];
            const bool upper = e->kind == RK_SINGLETON_UB;
            if (bound_overtaken(lp, j, upper ? e->row.col_upper : e->row.col_lower, upper)) break;
            // The bound binds only when the reduced cost has the sign that holds it.
            const double dir = upper ? -d : d;
            if (dir < 0) break;
            if (dir > 0 && a != 0.0) {
                P[i] = d / a;
                D[j] = 0.0;
            } else {
                P[i] = 0.0;
            }
            break;
        }
        case RK_SINGLETON_FIX: {
            const int j = e->ind[0];
            P[i] = D[j] / e->val[0];
            D[j] = 0.0;
            break;
        }
        case RK_FORCING_LOW: price_forcing_row(e, P, D, false); break;
        case RK_FORCING_HIGH: price_forcing_row(e, P, D, true); break;
        case RK_SUBSTITUTED:
            P[i] = e->val[1] / e->val[0];
            D[e->ind[0]] = 0.0;
            break;
        case RK_FREE_ZERO: D[i] = s * e->col.cost - pi_sum(e, P, 0, e->count); break;
        case RK_FREE_SINGLETON:
        case RK_IMPLIED_FREE_SINGLETON:
            P[i] += e->val[1] / e->val[0];
            D[e->ind[0]] = e->val[1] - P[i] * e->val[0];
            break;
        case RK_AGG_SUBSTITUTION:
            P[e->ind[1]] = (s * e->val[0] - pi_sum(e, P, 2, e->count + 2)) / e->val[1];
            D[i] = 0.0;
            break;
        case RK_AGG_LOWER:
        case RK_AGG_UPPER:
        case RK_AGG_BOTH: {
            const int j = e->ind[0], r = e->ind[1];
            const double d = D[j];
            const bool low = !bound_overtaken(lp, j, e->row.col_lower, false);
            const bool up = !bound_overtaken(lp, j, e->row.col_upper, true);
            bool apply;
            if (e->kind == RK_AGG_LOWER) apply = d >= 0 && low;
            else if (e->kind == RK_AGG_UPPER) apply = d <= 0 && up;
            else apply = (d > 0 && low) || (d < 0 && up);
            if (!apply) break;
            const double old = P[i];
            P[i] = old + d / e->val[0];
            D[r] = e->val[1] * (old - P[i]);
            D[j] = 0.0;
            break;
        }
        case RK_DUPLICATE:
        case RK_DUPLICATE_SPLIT: D[e->ind[2]] = D[i] / e->val[2]; break;
        case RK_PARALLEL_ROW: {
            const int sense = e->ind[0] & 0xff;
            if ((sense == 'L' && P[i] > eps) || (sense == 'G' && P[i] < -eps)) {
                P[e->ind[2]] = P[i] * e->val[2];
                P[i] = 0.0;
            }
            break;
        }
        case RK_QUADRATIC: D[i] = s * e->quad.cost; break;
        case RK_QUADRATIC_ROW: {
            if (!x) break;   // only a QP has such entries, and its uncrush has x
            double v = 0.0;
            for (int k = 0; k < e->count; ++k) v += e->val[k] * x[e->ind[k]];
            D[i] = s * v;
            break;
        }
        default: break;   // dominated columns, prices, range pairs and shifts: no dual
        }
    }
}

}  // namespace

int crush_pi(Problem *lp, const double *pi, double *prepi) {
    if (!lp_is_single(lp)) return QVRERR_NOT_ONE_PROBLEM;
    const PresolveData *p = lp->presolve;
    if (!p || !p->reduced) return Err::NotPresolved;
    if (!pi || !prepi) return QVRERR_NULL_POINTER;
    if (lp_is_mip(lp)) return QVRERR_NOT_FOR_MIP;
    if (lp_is_qp(lp) && p->mode != 1 && p->mode != 2) return QVRERR_NOT_FOR_QP;
    if (lp_has_qconstrs(lp)) return QVRERR_NOT_FOR_QCP;
    if (p->dual_form == 1) return Err::NotForDualForm;
    // Rows added to the original problem and carried over to the copy may still wait in the
    // pending cache: they have their place in the row map and in the caller's vectors.
    const int rows = lp_total_rows(lp), m = std::min(rows, p->nrows);
    double *P = alloc_zeroed<double>(std::max(std::max(rows, p->nrows), 1));
    if (!P) return QVRERR_NO_MEMORY;
    std::copy_n(pi, rows, P);
    // Parallel rows dropped from a pair, oldest first: the row that stayed takes their dual.
    int n = 0;
    for (const PostsolveEntry *e = p->stack; e; e = e->prev) n += e->kind == RK_PARALLEL_ROW;
    const PostsolveEntry **list = alloc_array<const PostsolveEntry *>(std::max(n, 1));
    if (!list) {
        mem_free(&P);
        return QVRERR_NO_MEMORY;
    }
    int k = n;
    for (const PostsolveEntry *e = p->stack; e; e = e->prev)
        if (e->kind == RK_PARALLEL_ROW) list[--k] = e;
    for (k = 0; k < n; ++k) {
        const PostsolveEntry *e = list[k];
        P[e->index] += P[e->ind[2]] / e->val[2];
    }
    for (int r = 0; r < m; ++r)
        if (p->row_map[r] >= 0) prepi[p->row_map[r]] = P[r];
    mem_free(&list);
    mem_free(&P);
    return 0;
}

int crush_uncrush_pi_core(Environment *env, Problem *lp, double *pi, const double *prepi,
                          const double *x) {
    const PresolveData *p = lp->presolve;
    if (!p) return Err::NotPresolved;
    const Problem *red = p->reduced;
    if ((!prepi && red) || !pi) return QVRERR_NULL_POINTER;
    if (lp_is_mip(lp)) return QVRERR_NOT_FOR_MIP;
    const bool qp = lp_is_qp(lp);
    if (qp && p->mode != 1 && p->mode != 2) return QVRERR_NOT_FOR_QP;
    if (qp && !x) return QVRERR_NULL_POINTER;
    if (lp_has_qconstrs(lp)) return QVRERR_NOT_FOR_QCP;
    if (p->dual_form == 1) return Err::NotForDualForm;
    const int rn = red ? red->data->cols : 0;
    const bool red_qp = red && lp_is_qp(red);
    double *D = alloc_zeroed<double>(std::max(p->ncols, 1));
    double *dred = alloc_zeroed<double>(std::max(rn, 1));
    double *xred = red_qp ? alloc_zeroed<double>(std::max(rn, 1)) : nullptr;
    int status = 0;
    if (!D || !dred || (red_qp && !xred)) {
        status = QVRERR_NO_MEMORY;
        goto done;
    }
    if (red_qp) {
        // Q x needs the reduced problem's primal values: x crushed onto it.
        status = crush_x(lp, x, xred);
        if (status) goto done;
        lp_qp_dj_from_pi(red, prepi, xred, dred);
    } else if (red) {
        pre_dj_from_pi(red, prepi, dred);
    }
    {
        const double s = p->obj_sense;
        const int rows = lp_total_rows(lp);   // with rows still pending, as in the crush
        for (int r = 0; r < rows; ++r) {
            const int t = r < p->nrows ? p->row_map[r] : -1;
            pi[r] = red && t >= 0 ? s * prepi[t] : 0.0;
        }
        for (int j = 0; j < p->ncols; ++j)
            D[j] = red && p->col_state[j] >= 0 ? s * dred[p->col_state[j]] : 0.0;
        replay_duals(env, lp, pi, D, x);
        if (s != 1.0)
            for (int r = 0; r < rows; ++r) pi[r] = -pi[r];
    }
done:
    mem_free(&D);
    mem_free(&dred);
    mem_free(&xred);
    return status;
}

int uncrush_pi(Environment *env, Problem *lp, double *pi, const double *prepi) {
    if (!lp_is_single(lp)) return -QVRERR_NOT_ONE_PROBLEM;
    if (lp_is_qp(lp)) return -QVRERR_NOT_FOR_QP;
    return crush_uncrush_pi_core(env, lp, pi, prepi, nullptr);
}

int uncrush_pi_qp(Environment *env, Problem *lp, double *pi, const double *prepi,
                  const double *x) {
    if (!lp_is_single(lp)) return -QVRERR_NOT_ONE_PROBLEM;
    if (!lp_is_qp(lp)) return -Err::NotQuadratic;
    return crush_uncrush_pi_core(env, lp, pi, prepi, x);
}
