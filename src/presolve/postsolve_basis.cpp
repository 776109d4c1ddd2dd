// Bringing a reduced solve back to the original problem: the basis statuses of the original
// rows and columns from the reduced problem's basis (or from the basis of the dual that
// presolve formed), the values carried over, and the folding of range and slack columns.
#include <algorithm>

#include "env/channels.h"
#include "env/env.h"
#include "env/error_codes.h"
#include "env/errors.h"
#include "env/memory.h"
#include "linalg/basis_status.h"
#include "model/model.h"
#include "model/operations.h"
#include "presolve/presolve.h"
#include "presolve/qc_conic.h"

void post_map_values(const int *col_state, const int *row_map, double sigma, int n, int m,
                     double *x, double *pi, double *slack, double *dj, const double *rx,
                     const double *rpi, const double *rslack, const double *rdj) {
    for (int i = 0; i < m; ++i) {
        const int r = row_map[i];
        pi[i] = r >= 0 ? sigma * rpi[r] : 0.0;
        slack[i] = r >= 0 ? rslack[r] : 0.0;
    }
    for (int j = 0; j < n; ++j) {
        const int c = col_state[j];
        x[j] = c >= 0 ? rx[c] : 0.0;
        dj[j] = c >= 0 ? sigma * rdj[c] : 0.0;
    }
}

// First bound column of the dual: the one after the last dual column that stands for a row.
static int first_bound_column(const int *row_map, int m) {
    int next = 0;
    for (int i = 0; i < m; ++i)
        if (row_map[i] >= 0) next = std::max(next, row_map[i] + 1);
    return next;
}

// The dual row of the single entry of bound column c.
static int bound_row(const LpData *d, int c) { return d->matind[d->matbeg[c]]; }

void post_map_dual_values(const Problem *red, const int *col_state, const int *row_map,
                          double sigma, int n, int m, double *x, double *pi, double *slack,
                          double *dj, const double *rx, const double *rpi, const double *rslack,
                          const double *rdj) {
    const LpData *d = red->data;
    for (int i = 0; i < m; ++i) {
        const int c = row_map[i];
        pi[i] = c >= 0 ? sigma * rx[c] : 0.0;
        slack[i] = c >= 0 ? rdj[c] : 0.0;
    }
    int cursor = first_bound_column(row_map, m);
    for (int j = 0; j < n; ++j) {
        const int r = col_state[j];
        if (r < 0) {
            x[j] = dj[j] = 0.0;
            continue;
        }
        x[j] = rpi[r];
        double w = rslack[r];
        for (int t = 0; t < 2 && cursor < d->cols && bound_row(d, cursor) == r; ++t, ++cursor)
            w += d->matval[d->matbeg[cursor]] >= 0 ? rx[cursor] : -rx[cursor];
        dj[j] = sigma * w;
    }
}

void post_dual_basis(const Problem *red, int n, int m, int *cstat, int *rstat,
                     const int *dual_cstat, const int *dual_rstat, const int *col_state,
                     const int *row_map) {
    const LpData *d = red->data;
    const double sd = d->objsen == -1 ? -1.0 : 1.0;
    for (int i = 0; i < m; ++i) {
        const int c = row_map[i];
        if (c < 0) {
            rstat[i] = BS_BASIC;
            continue;
        }
        // The row's dual column: basic makes the row nonbasic, at its bound makes it basic.
        const int s = dual_cstat[c];
        rstat[i] = s > BS_BASIC ? BS_BASIC : BS_BASIC - s;
    }
    int cursor = first_bound_column(row_map, m);
    for (int j = 0; j < n; ++j) {
        const int r = col_state[j];
        if (r < 0) {
            cstat[j] = r == PCS_MIP_AT_LB ? BS_LOWER : r == PCS_MIP_AT_UB ? BS_UPPER : -1;
            continue;
        }
        int L = BS_LOWER, U = BS_LOWER;   // statuses of the bound columns (lower, upper)
        for (int t = 0; t < 2 && cursor < d->cols && bound_row(d, cursor) == r; ++t, ++cursor) {
            if (d->matval[d->matbeg[cursor]] * -sd >= 0) L = dual_cstat[cursor];
            else U = dual_cstat[cursor];
        }
        if (L > BS_LOWER) {
            cstat[j] = BS_LOWER;
        } else if (U > BS_LOWER) {
            cstat[j] = BS_UPPER;
        } else {
            // From the status t of the column's dual row: a free column is basic when its
            // equality row is at its bound, free otherwise; a one-sided column is basic when its
            // row is at its bound and at that bound when the row is basic.
            char s = d->sense[r];
            if (-sd < 0) s = s == 'L' ? 'G' : s == 'G' ? 'L' : s;
            const int t = dual_rstat[r];
            cstat[j] = s == 'E'   ? (t == BS_LOWER ? BS_BASIC : BS_FREE)
                       : s == 'L' ? BS_BASIC - t    // BS_LOWER and BS_BASIC exchanged
                                  : BS_BASIC + t;   // BS_LOWER to BS_BASIC, BS_BASIC to BS_UPPER
        }
    }
}

void post_fold_slack_columns(int values_only, const LpData *d, int *rstat, int *cstat,
                             double *x, double *slack, const int *col_state, int m) {
    if (!values_only) {
        for (int j = d->cols; j < d->range_end; ++j) {
            const int r = bound_row(d, j);
            if (rstat[r] != BS_BASIC) rstat[r] = cstat[j];
        }
    }
    for (int i = 0; i < m && i < d->rows; ++i)
        if (d->sense[i] == 'G') slack[i] = -slack[i];
    for (int j = d->cols; j < d->range_end; ++j) {
        if (col_state[j] >= 0) continue;
        const int r = bound_row(d, j);
        x[j] += slack[r] / d->matval[d->matbeg[j]];
        slack[r] = 0.0;
    }
}

int post_uncrush(Environment *env, Problem *lp, int mode, MipIncumbentPostsolve mip_postsolve) {
    PresolveData *p = lp->presolve;
    if (!p) return 0;
    if (mode == POST_MIP)
        return mip_postsolve ? mip_postsolve(env, lp, p->ncols, p->col_state) : QVRERR_NOT_FOR_MIP;
    if (mode == POST_PRIMAL) return qc_postsolve_primal(env, lp, p->ncols);
    const int m = p->nrows, n = p->ncols;
    Problem *red = p->reduced;
    int *cstat = alloc_array<int>(std::max(n, 1));
    int *rstat = alloc_array<int>(std::max(m, 1));
    int *rc = nullptr, *rr = nullptr;
    int status = 0;
    if (!cstat || !rstat) goto nomem;
    if (mode == POST_VALUES) {
        std::fill(cstat, cstat + n, -1);
        std::fill(rstat, rstat + m, -1);
    } else {
        const int rn = red ? red->data->range_end : n, rm = red ? red->data->rows : m;
        rc = alloc_array<int>(std::max(rn, 1));
        rr = alloc_array<int>(std::max(rm, 1));
        if (!rc || !rr) goto nomem;
        if (red) {
            Problem *held = red;
            status = lp_frame_query(env, &held);
            if (!status) status = lp_get_base(env, held, rc, rr);
            if (status) {
                status = err_finish(env, status);
                msg_print(env->chan_error, "%s", err_text_format(env, Err::PresolvedBasisMissing));
                status = -status;
                goto done;
            }
        } else {
            std::fill(rc, rc + rn, -1);
            std::fill(rr, rr + rm, -1);
        }
        if (p->dual_form != -1 && red) {
            post_dual_basis(red, n, m, cstat, rstat, rc, rr, p->col_state, p->row_map);
        } else {
            for (int j = 0; j < n; ++j) {
                const int c = p->col_state[j];
                cstat[j] = c >= 0                ? rc[c]
                           : c == PCS_MIP_AT_LB ? BS_LOWER
                           : c == PCS_MIP_AT_UB ? BS_UPPER
                                                : -1;   // set by the stack
            }
            for (int i = 0; i < m; ++i) {
                const int r = p->row_map[i];
                rstat[i] = red && r >= 0 ? rr[r] : BS_BASIC;
            }
        }
        mem_free(&rc);
        mem_free(&rr);
    }
    // A QP whose Q presolve separated has its own postsolve.
    if (lp_has_qobj(lp) && p->mode == PRESOLVE_FOR_BARRIER)
        status = qp_postsolve(env, lp, m, n, p->row_map, p->col_state);
    else
        status = post_lp_solution(env, lp, mode, rstat, cstat, m, n, p->row_map, p->col_state);
    goto done;
nomem:
    msg_print(env->chan_error, "%s", err_text_format(env, Err::UnpresolveBasisMemory));
    status = QVRERR_NO_MEMORY;
done:
    mem_free(&cstat);
    mem_free(&rstat);
    mem_free(&rc);
    mem_free(&rr);
    return status;
}
