// Pricing weights of given rows, Farkas certificates and unbounded rays from the current
// basis. The weights and the ray's primal branch work on the held (scaled) factor; the
// certificate is taken as a row of the user basis inverse and its proof value is summed in
// user units.
#include "solve/certificates.h"

#include <cmath>

#include "env/channels.h"
#include "env/env.h"
#include "env/error_codes.h"
#include "env/errors.h"
#include "env/memory.h"
#include "linalg/lu_factor.h"
#include "linalg/lu_solve.h"
#include "simplex/row_matrix.h"
#include "linalg/sparse_vector.h"
#include "solve/tableau.h"
#include "model/model.h"
#include "model/operations.h"
#include "model/sub_records.h"
#include "qovra.h"
#include "simplex/dual_state.h"
#include "simplex/spx_columns.h"

namespace {

// Entries on matrix columns are divided by the column's factor while the problem is scaled.
double held_entry(const LpData *d, int j, double v) {
    return d->col_scale && d->row_scale ? v / d->col_scale[j] : v;
}

// Bounds that differ by less than this make a column fixed for the full weights.
constexpr double kFixedWidth = 1e-10;

}  // namespace

int tab_weights_steepest(Problem *lp, int rcnt, const int *rmatbeg, const int *rmatind,
                         const double *rmatval, double *weight) {
    const LpData *d = lp->data;
    const SolutionState *s = lp->solution;
    const int m = d->rows, nmat = d->range_end;
    int *pos = alloc_array<int>(nmat);
    double *work = alloc_zeroed<double>(m);
    int status = 0;
    if (!pos || !work) {
        status = QVRERR_NO_MEMORY;
        goto done;
    }
    for (int j = 0; j < nmat; ++j) pos[j] = -1;
    for (int p = 0; p < m; ++p)
        if (s->head[p] < nmat) pos[s->head[p]] = p;
    for (int k = 0; k < rcnt; ++k) {
        for (int e = rmatbeg[k]; e < rmatbeg[k + 1]; ++e) {
            const int j = rmatind[e];
            if (j < nmat && pos[j] >= 0) work[pos[j]] = held_entry(d, j, rmatval[e]);
        }
        lu_btran_dense(lp->factor, work, work);
        double w = 1.0;
        // Summing clears work for the next row.
        for (int i = 0; i < m; ++i) {
            if (work[i] == 0.0) continue;
            w += work[i] * work[i];
            work[i] = 0.0;
        }
        weight[k] = w;
    }
done:
    mem_free(&pos);
    mem_free(&work);
    return status;
}

int rowmat_build_nonfixed(Problem *lp) {
    const LpData *d = lp->data;
    const int m = d->rows, nmat = d->range_end, nall = d->slack_end;
    const int *cstat = lp->solution->cstat;
    int64_t nz = nall - nmat;
    for (int j = 0; j < nmat; ++j) nz += d->matcnt[j];
    if (nz > INT32_MAX || rowmat_alloc(lp, (int)nz)) return QVRERR_NO_MEMORY;
    RowMatrix *r = lp->rowmat;
    int *start = r->row_start, *end = r->row_end;
    for (int i = 0; i <= m; ++i) start[i] = 0;
    // Room per row for every column that takes part, basic or not.
    for (int j = 0; j < nmat; ++j) {
        if (std::fabs(d->ub[j] - d->lb[j]) < kFixedWidth) continue;
        for (int e = d->matbeg[j], ee = e + d->matcnt[j]; e < ee; ++e) ++start[d->matind[e] + 1];
    }
    for (int j = nmat; j < nall; ++j) ++start[d->slack_row[j - nmat] + 1];
    for (int i = 0; i < m; ++i) start[i + 1] += start[i];
    for (int i = 0; i < m; ++i) end[i] = start[i];
    for (int j = 0; j < nall; ++j) {
        if (cstat[j] == BS_BASIC) continue;
        if (j < nmat) {
            if (std::fabs(d->ub[j] - d->lb[j]) < kFixedWidth) continue;
            for (int e = d->matbeg[j], ee = e + d->matcnt[j]; e < ee; ++e) {
                const int at = end[d->matind[e]]++;
                r->col_index[at] = j;
                r->value[at] = d->matval[e];
            }
        } else {
            const int at = end[d->slack_row[j - nmat]]++;
            r->col_index[at] = j;
            r->value[at] = d->slack_sign[j - nmat];
        }
    }
    r->valid = 0;
    return 0;
}

int tab_weights_full(Problem *lp, int rcnt, const int *rmatbeg, const int *rmatind,
                     const double *rmatval, double *weight) {
    const LpData *d = lp->data;
    const int m = d->rows, nmat = d->range_end, nall = d->slack_end;
    const int *head = lp->solution->head;
    const bool scaled = d->col_scale && d->row_scale;
    double *work = nullptr, *result = nullptr, *dense = nullptr;
    PackedVector y{};
    int status = rowmat_build_nonfixed(lp);
    if (status) goto done;
    work = alloc_zeroed<double>(nall);
    result = alloc_array<double>(nall);
    dense = alloc_array<double>(m);
    if (!work || !result || !dense || svec_packed_alloc(&y, m)) {
        status = QVRERR_NO_MEMORY;
        goto done;
    }
    for (int k = 0; k < rcnt; ++k) {
        double g = 2.0;
        for (int e = rmatbeg[k]; e < rmatbeg[k + 1]; ++e) {
            const int j = rmatind[e];
            double v = rmatval[e];
            if (j < nmat) {
                work[j] = held_entry(d, j, v);
            } else {
                // A slack column's factor is 1 / r_i: its held entry is v r_i.
                if (scaled) v *= d->row_scale[d->slack_row[j - nmat]];
                g += v * v;
            }
        }
        for (int p = 0; p < m; ++p) {
            const int j = head[p];
            dense[p] = j < nmat ? work[j] : 0.0;
            if (j < nmat) work[j] = 0.0;
        }
        lu_btran_dense(lp->factor, dense, dense);
        svec_packed_clear(&y);
        double sum = g;
        for (int i = 0; i < m; ++i)
            if (dense[i] != 0.0) {
                svec_packed_push(&y, i, dense[i]);
                sum += dense[i] * dense[i];
            }
        const RowMatrix *r = lp->rowmat;
        rowmat_rows_times_packed(nall, result, work, &y, r->row_start, r->row_end, r->col_index,
                                 r->value);
        for (int j = 0; j < nall; ++j)
            if (result[j] != 0.0) sum += result[j] * result[j];
        weight[k] = sum;
        for (int e = rmatbeg[k]; e < rmatbeg[k + 1]; ++e)
            if (rmatind[e] < nmat) work[rmatind[e]] = 0.0;
    }
done:
    mem_free(&work);
    mem_free(&result);
    mem_free(&dense);
    svec_packed_free(&y);
    rowmat_free(lp);
    return status;
}

// The given rows may only name internal columns, from begins that do not run backwards.
static int check_rows(Environment *env, const Problem *lp, int rcnt, const int *rmatbeg,
                      const int *rmatind) {
    const int nall = lp->data->slack_end;
    if (rmatbeg[0] < 0) return err_check_begin_end(env, "QVRgetweight", rmatbeg[0], 0, 0, 1) ? 0 : -QVRERR_INDEX_RANGE;
    for (int k = 0; k < rcnt; ++k) {
        if (rmatbeg[k + 1] < rmatbeg[k]) return QVRERR_INDEX_RANGE;
        for (int e = rmatbeg[k]; e < rmatbeg[k + 1]; ++e)
            if (!err_check_begin_end(env, "QVRgetweight", rmatind[e], rmatind[e], 0, nall))
                return -QVRERR_INDEX_RANGE;
    }
    return 0;
}

int tab_get_weight(Environment *env, Problem *lp, int rcnt, const int *rmatbeg,
                   const int *rmatind, const double *rmatval, double *weight, int dpriind) {
    int status = 0;
    if (rcnt < 0) return QVRERR_BAD_ARGUMENT;
    if (rcnt == 0) {
        msg_print(env->chan_warning, "Warning:  No weights computed.\n");
        return 0;
    }
    if (dpriind != DPRICE_EXACT && dpriind != DPRICE_FULL_NORMS) return Err::BadPricingIndicator;
    if (!rmatbeg || !rmatind || !rmatval || !weight) return QVRERR_NULL_POINTER;
    status = check_rows(env, lp, rcnt, rmatbeg, rmatind);
    if (!status && (!lp_has_factor(lp) || !lp->solution || !lp->solution->head ||
                    !lp->solution->cstat))
        status = Err::NoFactor;
    if (!status)
        status = dpriind == DPRICE_EXACT ? tab_weights_steepest(lp, rcnt, rmatbeg, rmatind, rmatval, weight)
                              : tab_weights_full(lp, rcnt, rmatbeg, rmatind, rmatval, weight);
    return status;
}

int tab_dual_farkas_core(Environment *env, Problem *lp, int k, double *y, double *proof) {
    const LpData *d = lp->data;
    const SolutionState *s = lp->solution;
    const int m = d->rows;
    int p = -1;
    for (int q = 0; q < m && p < 0; ++q)
        if (s->head[q] == k) p = q;
    if (p < 0) return err_print(env, Err::NotDualUnbounded);
    double *own = nullptr;
    if (!y) {
        own = alloc_array<double>(m);
        if (!own) return err_print(env, QVRERR_NO_MEMORY);
        y = own;
    }
    int status = tab_binvrow(env, lp, p, y);
    if (status) {
        mem_free(&own);
        return status;   // not yet printed
    }
    // Point the row so that it proves the basic variable cannot reach its violated bound.
    const double lower = k < d->range_end ? d->lb[k] : 0.0;
    if (lower > s->xb[p])
        for (int i = 0; i < m; ++i) y[i] = -y[i];
    for (int i = 0; i < m; ++i)
        if ((d->sense[i] == 'L' && y[i] > 0.0) || (d->sense[i] == 'G' && y[i] < 0.0)) y[i] = 0.0;
    if (proof) {
        // User units from the held data, term by term: the problem itself is not touched,
        // so its solution, basis and factor stay as they are.
        const bool scaled = d->row_scale && d->col_scale;
        const double *rs = d->row_scale, *cs = d->col_scale;
        double value = 0.0;
        for (int i = 0; i < m; ++i) value += y[i] * (scaled ? d->rhs[i] * rs[i] : d->rhs[i]);
        bool warned = false;
        // Range columns take part like structural ones: they carry the ranges of 'R' rows.
        for (int j = 0; j < d->range_end; ++j) {
            double v = 0.0;
            for (int e = d->matbeg[j], ee = e + d->matcnt[j]; e < ee; ++e) {
                const int i = d->matind[e];
                v += y[i] * (scaled ? d->matval[e] * cs[j] * rs[i] : d->matval[e]);
            }
            if (std::fabs(v) <= 1e-13) continue;
            const double held = v > 0.0 ? d->ub[j] : d->lb[j];
            const bool finite = v > 0.0 ? held < kInfBound : held > -kInfBound;
            if (finite) {
                value -= v * (scaled ? held / cs[j] : held);
            } else if (std::fabs(v) > 1e-8 && !warned) {
                msg_print(env->chan_warning, "Warning in Dual Farkas: possible scaling problem\n");
                warned = true;
            }
        }
        *proof = value;
    }
    mem_free(&own);
    return 0;
}

// The method of the stored solution, or 0 after printing why there is none.
static int solution_method(Environment *env, const Problem *lp) {
    int method = 0;
    err_finish(env, lp_get_method(lp, &method));
    return method;
}

int tab_dual_farkas(Environment *env, Problem *lp, double *y, double *proof) {
    int status = 0;
    // The kind is refused first: a quadratic problem has no simplex result of this form.
    if (lp_is_qp(lp) || lp_has_qobj(lp))
        status = QVRERR_NOT_FOR_QP;
    else if (lp_is_qcp(lp) || lp_has_qconstrs(lp))
        status = QVRERR_NOT_FOR_QCP;
    else if (solution_method(env, lp) != SOLN_DUAL || lp_get_stat(lp) != SOLSTAT_INFEASIBLE ||
             !lp_has_basic_solution(lp))
        status = Err::NotDualUnbounded;
    if (!status) status = tab_dual_farkas_core(env, lp, lp->solution->diverging, y, proof);
    return status;
}

void tab_dual_phase1_ray(const Problem *lp, double *z) {
    const LpData *d = lp->data;
    const SolutionState *s = lp->solution;
    const int n = d->cols;
    // The phase-1 values of the nonbasic columns are the ray's nonbasic part, and the basic
    // values of that phase-1 solution its basic part.
    for (int j = 0; j < n; ++j) z[j] = lp->dual->phase1_value[j];
    for (int p = 0; p < d->rows; ++p)
        if (s->head[p] < n) z[s->head[p]] = s->xb[p];
    if (d->col_scale && d->row_scale)
        for (int j = 0; j < n; ++j) z[j] /= d->col_scale[j];
}

int tab_get_ray_core(Environment *env, Problem *lp, double *z) {
    const LpData *d = lp->data;
    const int n = d->cols, m = d->rows;
    const int method = solution_method(env, lp);
    if (lp_get_stat(lp) != SOLSTAT_UNBOUNDED) return err_print(env, Err::NotUnbounded);
    for (int j = 0; j < n; ++j) z[j] = 0.0;
    const SolutionState *s = lp->solution;
    if (!s || !s->head || !s->xb) return err_print(env, QVRERR_NO_SOLN);
    if (method == SOLN_DUAL) {
        if (!lp->dual || !lp->dual->phase1_value) return err_print(env, QVRERR_NO_SOLN);
        tab_dual_phase1_ray(lp, z);
        return 0;
    }
    int i = -1, jdiv = -1;
    int status = lp_get_ijdiv(env, lp, &i, &jdiv);
    if (status) return -err_finish(env, status);
    const int k = s->diverging;
    double *w = alloc_array<double>(m);
    if (!w) return err_print(env, QVRERR_NO_MEMORY);
    status = k >= 0 && k < n ? tab_binvacol(env, lp, k, w, "QVRbinvacol")
                             : tab_binvcol(env, lp, i, w);
    if (status) {
        mem_free(&w);
        return status;   // not yet printed
    }
    double sign = 1.0;
    {
        if (k >= 0 && k < n) {
            double dj = 0.0;
            status = err_finish(env, lp_get_dj(env, lp, &dj, k, k));
            sign = d->objsen * dj >= 0.0 ? 1.0 : -1.0;
        } else if (k >= n && k < d->range_end) {
            double pi = 0.0;
            status = err_finish(env, lp_get_pi(env, lp, &pi, i, i));
            sign = d->objsen * pi > 0.0 ? 1.0 : -1.0;
        } else {
            sign = d->slack_sign[k - d->range_end] <= 0.0 ? 1.0 : -1.0;
        }
    }
    // A failed query leaves no direction to build: its code is returned, z stays zero.
    if (status) {
        mem_free(&w);
        return -status;
    }
    for (int p = 0; p < m; ++p)
        if (s->head[p] < n) z[s->head[p]] = sign * w[p];
    if (k >= 0 && k < n) z[k] = -sign;
    mem_free(&w);
    return 0;
}

int tab_get_ray(Environment *env, Problem *lp, double *z) {
    if (!z) return QVRERR_NULL_POINTER;
    return tab_get_ray_core(env, lp, z);
}
