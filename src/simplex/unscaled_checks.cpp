// The checks that run on the caller's data at the end of a simplex run: the largest
// infeasibilities in the caller's units (with one refinement of the basic values onto the rows),
// and whether an infeasible or unbounded verdict's certificate proves it there.
#include "simplex/run_setup.h"

#include <algorithm>
#include <cmath>

#include "env/env.h"
#include "env/memory.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "linalg/lu_solve.h"
#include "model/model.h"
#include "model/svec_matrix.h"
#include "simplex/simplex_basics.h"
#include "simplex/simplex_states.h"
#include "simplex/simplex_view.h"
#include "simplex/simplex_work.h"
#include "simplex/spx_columns.h"

// ---- Unscaled infeasibilities ---------------------------------------------------------------

namespace {

// A certificate's value, or a row's residual, within this fraction of the magnitude of its
// terms is rounding and proves nothing.
constexpr double kProofRounding = 1e-9;

// The residuals b - Ax of the held rows at the basic solution into r, and the magnitude of
// the terms of each row into size.
void held_row_residuals(const Problem *lp, double *r, double *size) {
    const LpData *d = lp->data;
    const SolutionState *sol = lp->solution;
    const int m = d->rows;
    for (int i = 0; i < m; ++i) {
        r[i] = d->rhs[i];
        size[i] = std::fabs(d->rhs[i]);
    }
    PackedVector col{};
    auto subtract = [&](int j, double x) {
        if (x == 0.0) return;
        svec_column_view(lp->data, j, &col);
        for (int e = 0; e < col.length; ++e) {
            const double t = col.values[e] * x;
            r[col.indices[e]] -= t;
            size[col.indices[e]] += std::fabs(t);
        }
    };
    for (int p = 0; p < m; ++p) subtract(sol->head[p], sol->xb[p]);
    for (int j = 0; j < d->slack_end; ++j)
        if (sol->cstat[j] != BS_BASIC) subtract(j, spx_column_value(spx_view(lp), j));
}

// The largest violation of b - Ax = 0 in the caller's units, over the rows whose violation
// stands clear of the rounding of their terms there. The basic values satisfy the held rows
// only to the solves' drop tolerance, an absolute one: a basic value that small in held
// units may be a large one in the caller's, and its row's residual shows it where no bound
// of a basic variable does. r and size are work arrays of one double per row.
double unscaled_row_residual(const Problem *lp, double *r, double *size) {
    const LpData *d = lp->data;
    held_row_residuals(lp, r, size);
    // A held row is the caller's divided by its factor.
    double worst = 0.0;
    for (int i = 0; i < d->rows; ++i) {
        const double f = d->row_scale ? d->row_scale[i] : 1.0;
        const double v = std::fabs(r[i]) * f;
        if (v > kProofRounding * size[i] * f) worst = std::max(worst, v);
    }
    return worst;
}

// One step of iterative refinement of the basic values, x_B += B^-1 r, for the held residual
// r. The residual is solved at a power-of-two scale that brings its largest entry near 1: the
// drop tolerance of the solves is absolute, and it would cut the correction short exactly as
// it cut the values. Returns the residual in the caller's units afterwards; the basic values
// are put back when the step did not lower it.
double refine_basic_values(Problem *lp, double worst, double *r, double *size) {
    SolutionState *sol = lp->solution;
    const int m = lp->data->rows;
    double *work = alloc_array<double>(2 * std::max(m, 1));
    if (!work) return worst;
    double *dx = work, *saved = work + m;
    // Residuals within the rounding of their rows' terms are noise; the largest of them could
    // set the scale and leave the others to the drop tolerance again.
    double largest = 0.0;
    for (int i = 0; i < m; ++i) {
        if (std::fabs(r[i]) <= kProofRounding * size[i]) r[i] = 0.0;
        largest = std::max(largest, std::fabs(r[i]));
    }
    int exponent = 0;
    std::frexp(largest, &exponent);
    for (int i = 0; i < m; ++i) r[i] = std::ldexp(r[i], -exponent);
    lu_ftran_dense(lp->factor, dx, r);
    std::copy(sol->xb, sol->xb + m, saved);
    for (int p = 0; p < m; ++p) sol->xb[p] += std::ldexp(dx[p], exponent);
    const double after = unscaled_row_residual(lp, r, size);
    if (!(after < worst)) std::copy(saved, saved + m, sol->xb);
    mem_free(&work);
    return after < worst ? after : worst;
}

}  // namespace

void spx_check_unscaled_infeas(Environment *env, Problem *lp) {
    if (!lp_has_basic_solution(lp)) return;
    const LpData *d = lp->data;
    SolutionState *sol = lp->solution;
    const double *rs = d->row_scale, *cs = d->col_scale;
    const bool scaled = rs && cs;
    const LpSettings *ps = run_lp(env);
    // An optimum that misses a row by more than the feasibility tolerance gets one step of
    // refinement of its basic values on the final factor before it is judged.
    double residual = 0.0;
    double *r = alloc_array<double>(2 * std::max(d->rows, 1));
    if (r) {
        residual = unscaled_row_residual(lp, r, r + d->rows);
        if (residual > ps->eprhs && lp->status == SOLSTAT_OPTIMAL && lp->factor &&
            lp->factor->valid)
            residual = refine_basic_values(lp, residual, r, r + d->rows);
        mem_free(&r);
    }
    double pinf = 0.0, upinf = 0.0, dinf = 0.0, udinf = 0.0;
    const double *lo = sol_basic_lower(sol), *up = sol_basic_upper(sol);
    for (int i = 0; i < d->rows; ++i) {
        const int j = sol->head[i];
        const double x = sol->xb[i];
        double v;
        if (j >= d->slack_end) {
            v = std::fabs(x);
        } else {
            v = 0.0;
            if (lo[i] > -kInfBound && lo[i] - x > v) v = lo[i] - x;
            if (up[i] < kInfBound && x - up[i] > v) v = x - up[i];
        }
        pinf = std::max(pinf, v);
        if (scaled && v > 0.0)
            v = j < d->range_end ? v / cs[j] : v * rs[spx_logical_row(d, j)];
        upinf = std::max(upinf, v);
    }
    for (int j = 0; j < d->slack_end; ++j) {
        const int s = sol->cstat[j];
        if (s == BS_BASIC || (lp->work && lp->work->col_flags[j] == CF_EXCLUDED)) continue;
        const double dj = sol->dj[j];
        double v = s == BS_FREE ? std::fabs(dj) : (dj < 0.0 ? -dj : 0.0);
        dinf = std::max(dinf, v);
        if (scaled && v > 0.0)
            v = j < d->range_end ? v * cs[j] : v / rs[spx_logical_row(d, j)];
        udinf = std::max(udinf, v);
    }
    // The rows are checked unscaled too: the drop tolerance of the solves is absolute, and
    // a basic value it cuts short against a large entry misses its row there as well.
    if (scaled)
        upinf = std::max(upinf, residual);
    else
        pinf = std::max(pinf, residual);
    sol->basics->infeas_max[0] = scaled ? upinf : pinf;
    sol->basics->infeas_max[1] = pinf;
    sol->basics->infeas_max[2] = scaled ? udinf : dinf;
    sol->basics->infeas_max[3] = dinf;
    if (lp->status == SOLSTAT_OPTIMAL && (std::max(pinf, sol->basics->infeas_max[0]) > ps->eprhs ||
                            std::max(dinf, sol->basics->infeas_max[2]) > ps->epopt)) {
        lp->status = SOLSTAT_OPTIMAL_INFEAS;
        sol->primal_feasible = 1;
        sol->dual_feasible = 1;
    }
}

// ---- Certificates in the caller's units ----------------------------------------------------

namespace {

// Whether the held row multipliers y, taken to the caller's rows, prove the caller's problem
// infeasible beyond the rounding of their terms. y is overwritten.
bool farkas_proves(const Problem *lp, double *y) {
    const LpData *d = lp->data;
    const int m = d->rows;
    // A held row is the caller's divided by its factor, so the caller's multiplier is the held
    // one divided by it too.
    const bool scaled = d->row_scale && d->col_scale;
    const double *rs = d->row_scale, *cs = d->col_scale;
    if (scaled)
        for (int i = 0; i < m; ++i) y[i] /= rs[i];
    // No multiplier of the wrong sign on an inequality row: the certificate the caller
    // receives.
    for (int i = 0; i < m; ++i)
        if ((d->sense[i] == 'L' && y[i] > 0.0) || (d->sense[i] == 'G' && y[i] < 0.0)) y[i] = 0.0;
    // value = y'b - sum of y'A_j at the bound that makes it largest proves infeasibility when
    // positive. It is taken as a proof only when it stands clear of what the rounding of its
    // terms (and of y, which carries the rounding of the basis inverse) can make of it.
    double value = 0.0, size = 0.0;
    for (int i = 0; i < m; ++i) {
        if (y[i] == 0.0) continue;
        const double t = y[i] * (scaled ? d->rhs[i] * rs[i] : d->rhs[i]);
        value += t;
        size += std::fabs(t);
    }
    for (int j = 0; j < d->range_end; ++j) {
        double v = 0.0, terms = 0.0;
        for (int e = d->matbeg[j], ee = e + d->matcnt[j]; e < ee; ++e) {
            const int i = d->matind[e];
            if (y[i] == 0.0) continue;
            const double t = y[i] * (scaled ? d->matval[e] * cs[j] * rs[i] : d->matval[e]);
            v += t;
            terms += std::fabs(t);
        }
        // A sum that cancelled to its rounding counts as zero.
        if (std::fabs(v) <= 1e-13 || std::fabs(v) <= kProofRounding * terms) continue;
        const double held = v > 0.0 ? d->ub[j] : d->lb[j];
        if (v > 0.0 ? held >= kInfBound : held <= -kInfBound)
            return false;   // the column can move without limit along the certificate
        const double t = v * (scaled ? held / cs[j] : held);
        value -= t;
        size += terms * std::fabs(scaled ? held / cs[j] : held);
    }
    return value > kProofRounding * size;
}

}  // namespace

bool spx_farkas_proves_infeasible(const Problem *lp) {
    const LpData *d = lp->data;
    const SolutionState *sol = lp->solution;
    if (!sol || !sol->head || !sol->xb || !lp->factor) return true;
    const int m = d->rows;
    const int k = sol->diverging;
    int p = -1;
    for (int q = 0; q < m && p < 0; ++q)
        if (sol->head[q] == k) p = q;
    if (p < 0) return true;
    double *y = alloc_zeroed<double>(m);
    if (!y) return true;
    // Row p of the held basis inverse, turned to the direction that proves the basic variable
    // cannot reach its violated bound.
    y[p] = 1.0;
    lu_btran_dense(lp->factor, y, y);
    const double lower = k < d->range_end ? d->lb[k] : 0.0;
    if (lower > sol->xb[p])
        for (int i = 0; i < m; ++i) y[i] = -y[i];
    const bool proven = farkas_proves(lp, y);
    mem_free(&y);
    return proven;
}

bool spx_primal_infeasibility_proven(const Problem *lp) {
    const LpData *d = lp->data;
    const SolutionState *sol = lp->solution;
    if (!sol || !sol->pi || !sol->head || !sol->xb || !lp->factor) return true;
    const int m = d->rows;
    double *y = alloc_array<double>(std::max(m, 1));
    if (!y) return true;
    bool proven = false;
    for (const double sign : {1.0, -1.0}) {
        if (proven) break;
        for (int i = 0; i < m; ++i) y[i] = sign * sol->pi[i];
        proven = farkas_proves(lp, y);
    }
    // The phase-1 duals weigh every infeasibility at once and may prove nothing where the
    // row of the basis inverse of a single basic variable outside its bounds does. The rows
    // of the few most infeasible ones are tried, so that the check costs a few solves.
    constexpr int kRowsTried = 8;
    int rows[kRowsTried];
    double amount[kRowsTried];
    int count = 0;
    for (int p = 0; p < m && !proven; ++p) {
        const int j = sol->head[p];
        double lo = 0.0, up = 0.0;
        if (j < d->range_end) {
            lo = d->lb[j];
            up = d->ub[j];
        } else if (j < d->slack_end) {
            up = kInfBound;
        }
        const double x = sol->xb[p];
        const double v = x < lo ? lo - x : x - up;
        if (!(v > 0.0)) continue;
        // Kept in falling order of the amount outside the bounds.
        int t = count < kRowsTried ? count++ : kRowsTried;
        if (t == kRowsTried && !(v > amount[kRowsTried - 1])) continue;
        if (t == kRowsTried) t = kRowsTried - 1;
        for (; t > 0 && amount[t - 1] < v; --t) {
            rows[t] = rows[t - 1];
            amount[t] = amount[t - 1];
        }
        rows[t] = p;
        amount[t] = v;
    }
    for (int t = 0; t < count && !proven; ++t) {
        const int p = rows[t], j = sol->head[p];
        const double lo = j < d->range_end ? d->lb[j] : 0.0;
        std::fill(y, y + m, 0.0);
        y[p] = 1.0;
        lu_btran_dense(lp->factor, y, y);
        if (sol->xb[p] < lo)
            for (int i = 0; i < m; ++i) y[i] = -y[i];
        proven = farkas_proves(lp, y);
    }
    mem_free(&y);
    return proven;
}

namespace {

// The basis position of the variable that stops the diverging column's ray first among those
// whose part in some row is more than rounding next to the row's other terms, or -1 when
// none does (the ray proves unboundedness) or nothing can be computed. *step: the length of
// the ray to that stop, in held units of the diverging column; *upper: whether the variable
// stops at its upper bound.
int ray_stop(const Problem *lp, double *step, bool *upper) {
    const LpData *d = lp->data;
    const SolutionState *sol = lp->solution;
    const int q = sol ? sol->diverging : -1;
    if (!sol || !sol->head || !sol->cstat || !sol->dj || !sol->xb || !lp->factor || q < 0 ||
        q >= d->slack_end)
        return -1;
    const int m = d->rows;
    double *rate = alloc_zeroed<double>(2 * m);
    if (!rate) return -1;
    double *size = rate + m;
    PackedVector col{};
    svec_column_view(lp->data, q, &col);
    for (int e = 0; e < col.length; ++e) rate[col.indices[e]] = col.values[e];
    lu_ftran_dense(lp->factor, rate, rate);
    // The entering column moves away from its bound (or, free, against its reduced cost) at
    // unit rate; the basic values move at -direction alpha.
    const int st = sol->cstat[q];
    const double direction = st == BS_UPPER || (st == BS_FREE && sol->dj[q] > 0.0) ? -1.0 : 1.0;
    for (int p = 0; p < m; ++p) rate[p] *= -direction;
    // size[i]: the magnitude of the terms of row i along the ray, which sum to zero.
    for (int e = 0; e < col.length; ++e) size[col.indices[e]] += std::fabs(col.values[e]);
    for (int p = 0; p < m; ++p) {
        if (rate[p] == 0.0) continue;
        svec_column_view(lp->data, sol->head[p], &col);
        for (int e = 0; e < col.length; ++e)
            size[col.indices[e]] += std::fabs(col.values[e] * rate[p]);
    }
    // A basic variable that runs into one of its bounds stops the ray unless its part in
    // every row is rounding next to the row's other terms. The test compares terms within a
    // row, so it reads the same in held and in the caller's units; the pivot tolerance of the
    // ratio test does not (a held rate below it may be a whole unit in the caller's units).
    int stop = -1;
    double best = HUGE_VAL;
    for (int p = 0; p < m; ++p) {
        const int j = sol->head[p];
        double lo = 0.0, up = 0.0;   // an artificial slack is held at zero
        if (j < d->range_end) {
            lo = d->lb[j];
            up = d->ub[j];
        } else if (j < d->slack_end) {
            up = kInfBound;
        }
        if (!((rate[p] < 0.0 && lo > -kInfBound) || (rate[p] > 0.0 && up < kInfBound))) continue;
        bool stops = false;
        svec_column_view(lp->data, j, &col);
        for (int e = 0; e < col.length && !stops; ++e)
            stops = std::fabs(col.values[e] * rate[p]) > kProofRounding * size[col.indices[e]];
        if (!stops) continue;
        const double t = std::max(0.0, rate[p] < 0.0 ? (sol->xb[p] - lo) / -rate[p]
                                                     : (up - sol->xb[p]) / rate[p]);
        if (t < best) {
            best = t;
            stop = p;
            *upper = rate[p] > 0.0;
        }
    }
    mem_free(&rate);
    *step = best;
    return stop;
}

}  // namespace

bool spx_ray_proves_unbounded(const Problem *lp) {
    double step = 0.0;
    bool upper = false;
    return ray_stop(lp, &step, &upper) < 0;
}

bool spx_start_past_unproven_ray(Environment *env, Problem *lp) {
    double step = 0.0;
    bool upper = false;
    const int p = ray_stop(lp, &step, &upper);
    if (p < 0) return false;
    SolutionState *sol = lp->solution;
    const int q = sol->diverging, j = sol->head[p];
    const int saved[2] = {sol->cstat[q], sol->cstat[j]};
    sol->cstat[j] = upper ? BS_UPPER : BS_LOWER;
    sol->cstat[q] = BS_BASIC;
    if (spx_start_from_previous(env, lp, nullptr) == 0) {
        // The solution's basis is no longer the one its head and factor describe: the next
        // set-up builds both from the start.
        sol->head[p] = q;
        lp_solution_basis_stale(lp);
        lp_solution_values_stale(lp);
        return true;
    }
    sol->cstat[q] = saved[0];
    sol->cstat[j] = saved[1];
    return false;
}
