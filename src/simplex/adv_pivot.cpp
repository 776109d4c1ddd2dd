// One basis change or bound flip on a problem's basis, chosen by the caller: the entering and
// the leaving variable given, or one of them left to a ratio test.
#include <cmath>
#include <initializer_list>

#include "env/env.h"
#include "env/error_codes.h"
#include "env/settings.h"
#include "linalg/simplex_code.h"
#include "model/model.h"
#include "model/solution_status.h"
#include "model/sub_records.h"
#include "simplex/adv_pivot.h"
#include "simplex/basis_change.h"
#include "simplex/dual_state.h"
#include "simplex/primal_state.h"
#include "simplex/ratio_test.h"
#include "simplex/row_matrix.h"
#include "simplex/run_setup.h"
#include "simplex/simplex_basics.h"
#include "simplex/simplex_view.h"
#include "simplex/simplex_work.h"
#include "simplex/spx_columns.h"

namespace {

bool is_logical(const Problem *lp, int j) { return j >= lp->data->range_end; }

// The basic variable of position p leaves; a dual test chooses the entering variable.
int pivot_leaving(Environment *env, Problem *lp, int p, int s) {
    SolutionState *sol = lp->solution;
    const double l = sol->basics->basic_lower[p], u = sol->basics->basic_upper[p], x = sol->xb[p];
    bool down = false, up = false;
    int status = BS_LOWER;
    if (u - l < 1e-10) {
        (l > x ? up : down) = true;
    } else if (u >= kInfBound) {
        if (l > -kInfBound) {
            up = true;
        } else {
            up = down = true;
            status = BS_FREE;
        }
    } else if (l <= -kInfBound) {
        down = true;
        status = BS_UPPER;
    } else if (s != 0) {
        down = true;
        status = s;
    } else {
        up = true;
    }
    DualTestResult rd{SPX_UNSAFE_PIVOT, 0, kApiNone, 0}, ru{SPX_UNSAFE_PIVOT, 0, kApiNone, 0};
    {
        DualSimplexState *ds = lp->dual;
        SingleTestSettings keep(env, ds->ratio, &ds->perturb);
        spx_dual_row_of_inverse(lp, p);
        if (down) spx_dual_test(lp, p, false, &rd);
        if (up) spx_dual_test(lp, p, true, &ru);
    }
    const DualTestResult *r = nullptr;
    if (rd.code == 0 && (ru.code != 0 || ru.step >= rd.step))
        r = &rd;
    else if (ru.code == 0)
        r = &ru;
    if (!r || r->enter == kApiNone) {
        svec_indexed_clear(&lp->dual->pivot_row);
        return SPX_UNSAFE_PIVOT;
    }
    // A free variable leaves as a free nonbasic at zero, whichever way the test went: it has
    // no bound to take.
    if (is_logical(lp, sol->head[p])) status = BS_LOWER;
    const double change = r->change;
    return spx_basis_change(env, spx_view(lp), p, status, r->enter, nullptr, &change, nullptr,
                            &lp->dual->rho, &lp->dual->pivot_row);
}

// Nonbasic variable q enters; a primal test chooses the leaving variable.
int pivot_entering(Environment *env, Problem *lp, int q) {
    const int st = lp->solution->cstat[q];
    if (st != BS_LOWER && st != BS_UPPER && st != BS_FREE) return SPX_UNSAFE_PIVOT;
    PrimalTestResult rd{SPX_UNSAFE_PIVOT, 0, kApiNone, 0, 0}, ru = rd;
    {
        PrimalSimplexState *ps = lp->primal;
        SingleTestSettings keep(env, ps->ratio, &ps->perturb);
        spx_ftran_entering(spx_view(lp), q, nullptr, nullptr);
        // The test that moves q off its bound: up from a lower bound, down from an upper one.
        // A logical with coefficient +1 (an 'L' row's slack, an artificial) is nonbasic at 0
        // and can only rise, which lowers the row activity: the down test.
        bool down = st != BS_LOWER, up = st != BS_UPPER;
        const LpData *d = lp->data;
        if (st != BS_FREE && is_logical(lp, q) && d->slack_sign[q - d->range_end] > 0.0) {
            down = true;
            up = false;
        }
        if (down) spx_primal_test(lp, q, false, &rd);
        if (up) spx_primal_test(lp, q, true, &ru);
    }
    const PrimalTestResult *r = nullptr;
    if (rd.code == 0 && (ru.code != 0 || ru.step >= rd.step))
        r = &rd;
    else if (ru.code == 0)
        r = &ru;
    if (!r || r->leave_pos == kApiNone) return SPX_UNSAFE_PIVOT;
    const double change = r->change;
    if (r->leave_pos < 0)
        return spx_basis_change(env, spx_view(lp), -1, r->leave_status, q, nullptr, &change,
                                nullptr, nullptr, nullptr);
    const int status = is_logical(lp, lp->solution->head[r->leave_pos]) ? BS_LOWER
                                                                         : r->leave_status;
    return spx_basis_change(env, spx_view(lp), r->leave_pos, status, q, nullptr, &change,
                            nullptr, nullptr, nullptr);
}

}  // namespace

int spx_api_pivot(Environment *env, Problem *lp, int q, int p, int s) {
    if (q == kApiNone && p == kApiNone) return SPX_UNSAFE_PIVOT;
    if (q == kApiNone) return pivot_leaving(env, lp, p, s);
    if (p == kApiNone) return pivot_entering(env, lp, q);
    if (p >= 0) {
        // A caller's pivot element must pass the same stability test as a ratio test's: a
        // zero or tiny element would leave a singular basis behind a factor that claims it.
        spx_ftran_entering(spx_view(lp), q, nullptr, nullptr);
        if (std::fabs(lp->work->row_vector.values[p]) < kApiPivotTol) return SPX_UNSAFE_PIVOT;
        if (is_logical(lp, lp->solution->head[p])) s = BS_LOWER;
    }
    return spx_basis_change(env, spx_view(lp), p, s, q, nullptr, nullptr, nullptr, nullptr,
                            nullptr);
}

namespace {

// Whether column j may become nonbasic with status s.
bool leaves_to(const LpData *d, int j, int s) {
    const bool has_lower = d->lb[j] > -kInfBound, has_upper = d->ub[j] < kInfBound;
    if (s == BS_LOWER) return has_lower;
    if (s == BS_UPPER) return has_upper;
    return s == BS_FREE && !has_lower && !has_upper;
}

int pivot_body(Environment *env, Problem *lp, int enter, int leave, int leavestat) {
    const LpData *d = lp->data;
    if (enter == kApiNone && leave == kApiNone) return Err::IllegalPivot;
    for (int v : {enter, leave})
        if (v != kApiNone && (v < -d->rows || v >= d->cols)) return Err::IllegalPivot;
    const int q = spx_api_index_in(lp, enter);
    const int l = spx_api_index_in(lp, leave);
    if (q != kApiNone && lp->solution->cstat[q] == BS_BASIC) return Err::IllegalPivot;
    int k = spx_prepare_state_api(env, lp, 1, 1);
    if (k) return k;
    SolutionState *sol = lp->solution;
    lp->status = SOLSTAT_ABORTED;
    sol->primal_feasible = sol->dual_feasible = 0;
    if (q == l) {
        // A bound flip of a nonbasic variable to leavestat.
        if (q < d->range_end) {
            if (leavestat == BS_LOWER ? d->lb[q] <= -kInfBound
                                      : leavestat != BS_UPPER || d->ub[q] >= kInfBound)
                k = Err::IllegalPivot;
        } else if (leavestat != BS_LOWER) {
            k = Err::IllegalPivot;
        }
        if (!k && sol->cstat[q] != leavestat) k = spx_api_pivot(env, lp, q, -1, leavestat);
    } else {
        int pos = kApiNone;
        if (l != kApiNone) {
            for (int i = 0; i < d->rows && pos == kApiNone; ++i)
                if (sol->head[i] == l) pos = i;
            if (pos == kApiNone) k = Err::IllegalPivot;
            // A column leaving for a bound it lacks, or free when it has one, would be given an
            // infinite or arbitrary value; a logical always leaves at its lower bound.
            if (!k && q != kApiNone && l < d->range_end && !leaves_to(d, l, leavestat))
                k = Err::IllegalPivot;
        }
        if (!k) k = spx_api_pivot(env, lp, q, pos, leavestat);
    }
    if (k == SPX_SINGULAR || k == SPX_REPAIRED) {
        // The factor update failed: the state is given up, the basis kept as the start.
        spx_restore_excluded_columns(lp, 0);
        rowmat_invalidate(lp);
        lp_reset_factor(lp);
        lp->status = SOLSTAT_NONE;
        return k;
    }
    const int f = spx_api_finish(env, lp);
    return k ? k : f;
}

}  // namespace

int spx_pivot(Environment *env, Problem *lp, int enter, int leave, int leavestat) {
    int basis_valid = 0;
    int k = 0;
    if (!lp_has_simplex_basis(lp, &basis_valid)) {
        k = spx_set_phase2(env, lp);
        if (k) return k;
    }
    k = pivot_body(env, lp, enter, leave, leavestat);
    if (k && lp->work) lp->work->counts_valid = 0;
    if (k == SPX_UNSAFE_PIVOT) return Err::IllegalPivot;
    if (k == SPX_REPAIRED) return Err::BasisSingular;
    return k;
}
