// Single ratio tests and single pivots on the working state of the pivoting functions: primal
// tests for variables that would enter the basis, dual tests for basic variables that would
// leave it, and one basis change or bound flip chosen by the caller.
//
// Every test is asked in two directions. Down: the variable's value decreases (an entering
// variable moves down, a leaving one falls to its upper bound); up: the opposite. For a row
// both refer to the row activity, so the slack of an 'L' row moves the other way.
#include <algorithm>
#include <cmath>

#include "env/channels.h"
#include "env/env.h"
#include "env/error_codes.h"
#include "env/errors.h"
#include "env/memory.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "linalg/lu_solve.h"
#include "linalg/simplex_code.h"
#include "model/model.h"
#include "model/solution_status.h"
#include "model/sub_records.h"
#include "simplex/adv_pivot.h"
#include "simplex/basis_change.h"
#include "simplex/dual_state.h"
#include "simplex/primal_measures.h"
#include "simplex/primal_state.h"
#include "simplex/ratio_test.h"
#include "simplex/simplex_view.h"
#include "simplex/simplex_work.h"
#include "simplex/spx_columns.h"

namespace {

}  // namespace

SingleTestSettings::SingleTestSettings(Environment *env, RatioTest *r, Perturbation *p)
    : rt(r), perturb(p), pass_breakpoints(r->pass_breakpoints), lenient(r->lenient),
      pivot_tol(r->pivot_tol), tol(r->tol), shift_limit(p->shift_limit) {
    r->pass_breakpoints = 0;
    r->lenient = 1;
    r->pivot_tol = kApiPivotTol;
    r->tol = run_lp(env)->eprhs;
    p->shift_limit = 0;
}

SingleTestSettings::~SingleTestSettings() {
    rt->pass_breakpoints = pass_breakpoints;
    rt->lenient = lenient;
    rt->pivot_tol = pivot_tol;
    rt->tol = tol;
    perturb->shift_limit = shift_limit;
}

namespace {

int api_code(int code) { return code == SPX_UNSAFE_PIVOT ? Err::IllegalPivot : code; }

// Coefficient of a logical column in its row: +1 for the slack of an 'L' row and for an
// artificial slack, -1 for the slack of a 'G' row; 0 for structural and range columns.
double logical_sign(const LpData *d, int j) {
    return j < d->range_end ? 0.0 : d->slack_sign[j - d->range_end];
}

void put(int *a, int i, int v) {
    if (a) a[i] = v;
}
void put(double *a, int i, double v) {
    if (a) a[i] = v;
}

}  // namespace

int spx_primal_test(Problem *lp, int l, bool up, PrimalTestResult *out) {
    const LpData *d = lp->data;
    SolutionState *sol = lp->solution;
    const int st = sol->cstat[l];
    const double sign = logical_sign(d, l);
    const bool matrix = sign == 0.0;
    const int pos = svec_list_find(&sol->psb_list, l);
    const double x = pos >= 0 ? sol->psb_list.values[pos] : 0.0;
    const double lo = l < d->range_end ? d->lb[l] : 0.0;
    const double ub = l < d->range_end ? d->ub[l] : kInfBound;
    // Direction letter by kind: a logical moves against the row activity when its coefficient
    // is +1. The step bound comes from the variable's own bounds in the way it moves: it
    // cannot pass the bound it sits at and stops at its other one. A logical has no upper
    // bound and is 0 when nonbasic under either status (an artificial the simplex left "at
    // upper" is at 0 as well). Bounding by the internal direction makes the answer the same
    // for an 'L' row's slack as for a 'G' row's, and the same for an artificial or a fixed
    // column whichever of its two bounds its status names.
    int dir = up ? kDirIncrease : kDirDecrease;
    if (!matrix && sign > 0.0) dir = up ? kDirDecrease : kDirIncrease;
    const bool rises = dir == kDirIncrease;
    double at = x;   // a superbasic's value; one off the list has no own limit
    if (st == BS_LOWER) at = lo;
    else if (st == BS_UPPER) at = matrix ? ub : 0.0;
    else if (pos < 0) at = rises ? -kInfBound : kInfBound;
    double limit = kSpxUnlimited;
    if (rises && ub < kInfBound && at > -kInfBound) limit = ub - at;
    if (!rises && lo > -kInfBound && at < kInfBound) limit = at - lo;
    double dj = 0.0;
    primal_reduced_cost(lp, l, &dj, sol->pi);
    const double slope = dir == kDirIncrease ? dj : -dj;
    RatioTest *rt = lp->primal->ratio;
    const int code =
        primal_ratio_test_api(rt, spx_view(lp), dir, slope, limit, &lp->work->row_vector, l);
    double step = rt->step;
    // Back to the user's units by the entering variable's own factor: a scaled column value
    // is x c_j, a scaled logical of row i is its slack / r_i (a range column's factor is
    // 1 / r_i). An unlimited step stays the unlimited value.
    if (d->col_scale && d->row_scale && step < kSpxUnlimited)
        step = matrix ? step / d->col_scale[l] : step * d->row_scale[spx_logical_row(d, l)];
    out->code = code;
    out->step = step;
    out->leave_pos = code == 2 ? kApiNone : rt->result_index;
    // A logical stopped by its own bound sits at its lower bound 0, whichever way the letter
    // ran for it: it has no upper bound.
    const bool own_bound = code == 0 && rt->result_index < 0;
    out->leave_status = !matrix && own_bound ? BS_LOWER : rt->leaving_status;
    out->change = rt->objective_change;
    return code;
}

void spx_primal_ratio_batch(Environment *env, Problem *lp, const int *cols, int cnt,
                            double *downratio, double *upratio, int *downleave, int *upleave,
                            int *downleavestatus, int *upleavestatus, int *downstatus,
                            int *upstatus) {
    PrimalSimplexState *s = lp->primal;
    const SingleTestSettings keep(env, s->ratio, &s->perturb);
    const bool want_down = downratio || downleave || downleavestatus || downstatus;
    const bool want_up = upratio || upleave || upleavestatus || upstatus;
    for (int i = 0; i < cnt; ++i) {
        const int l = cols[i];
        if (l == kApiNone || lp->solution->cstat[l] == BS_BASIC) {
            put(downstatus, i, Err::IllegalPivot);
            put(upstatus, i, Err::IllegalPivot);
            put(downleave, i, kApiNone);
            put(upleave, i, kApiNone);
            continue;
        }
        spx_ftran_entering(spx_view(lp), l, nullptr, nullptr);
        for (int side = 0; side < 2; ++side) {
            const bool up = side == 1;
            if (up ? !want_up : !want_down) continue;
            PrimalTestResult r{};
            spx_primal_test(lp, l, up, &r);
            put(up ? upratio : downratio, i, r.step);
            put(up ? upleave : downleave, i, r.leave_pos);
            put(up ? upleavestatus : downleavestatus, i, r.leave_status);
            put(up ? upstatus : downstatus, i, api_code(r.code));
        }
    }
}

int spx_dual_test(Problem *lp, int p, bool up, DualTestResult *out) {
    const LpData *d = lp->data;
    DualSimplexState *s = lp->dual;
    const int j = lp->solution->head[p];
    // Down: a matrix column or the slack of a 'G' row falls ('D'); the slack of an 'L' row
    // (or an artificial) rises.
    const bool down_rises = logical_sign(d, j) > 0.0;
    const int dir = (up != down_rises) ? kDirIncrease : kDirDecrease;
    RatioTest *rt = s->ratio;
    const int code = dual_ratio_test(rt, spx_view(lp), dir, kSpxUnlimited, 1.0, &s->rho,
                                     &s->pivot_row, nullptr);
    double step = rt->step;
    // Back to the user's units by the basic variable's factor: its column factor, or 1 / r_i
    // for the slack of row i. An unlimited step stays the unlimited value.
    if (d->col_scale && d->row_scale && step < kSpxUnlimited)
        step = j < d->range_end ? step * d->col_scale[j]
                                : step / d->row_scale[spx_logical_row(d, j)];
    out->code = code;
    out->step = step;
    out->enter = code == 0 && rt->result_index >= 0 ? rt->result_index : kApiNone;
    out->change = rt->objective_change;
    return code;
}

void spx_dual_row_of_inverse(Problem *lp, int p) {
    DualSimplexState *s = lp->dual;
    lu_btran_unit(lp->factor, &s->rho, p);
    svec_indexed_clear(&s->pivot_row);
}

void spx_dual_ratio_batch(Environment *env, Problem *lp, const int *positions, int cnt,
                          double *downratio, double *upratio, int *downenter, int *upenter,
                          int *downstatus, int *upstatus) {
    DualSimplexState *s = lp->dual;
    const SingleTestSettings keep(env, s->ratio, &s->perturb);
    const bool want_down = downratio || downenter || downstatus;
    const bool want_up = upratio || upenter || upstatus;
    for (int i = 0; i < cnt; ++i) {
        const int p = positions[i];
        if (p < 0) {
            put(downstatus, i, Err::IllegalPivot);
            put(upstatus, i, Err::IllegalPivot);
            put(downenter, i, kApiNone);
            put(upenter, i, kApiNone);
            continue;
        }
        spx_dual_row_of_inverse(lp, p);
        for (int side = 0; side < 2; ++side) {
            const bool up = side == 1;
            if (up ? !want_up : !want_down) continue;
            DualTestResult r{};
            spx_dual_test(lp, p, up, &r);
            put(up ? upratio : downratio, i, r.step);
            put(up ? upenter : downenter, i, r.enter);
            put(up ? upstatus : downstatus, i, api_code(r.code));
        }
    }
    svec_indexed_clear(&s->pivot_row);
}

namespace {

// Frame shared by the two ratio exports after the handle checks: a factor, a list, a count,
// and every index within -m .. n-1 (checked before anything is touched). 1 asks the caller to
// return 0 at once.
int ratio_frame(Environment *env, Problem *lp, const int *indices, int cnt, bool wanted,
                int *status) {
    *status = 0;
    if (!lp_has_factor(lp)) {
        *status = Err::NoFactor;
        return 1;
    }
    if (!indices) {
        *status = QVRERR_NULL_POINTER;
        return 1;
    }
    if (cnt < 0) {
        *status = QVRERR_BAD_ARGUMENT;
        return 1;
    }
    if (cnt == 0) {
        msg_print(env->chan_warning, "Variable list empty.\n");
        return 1;
    }
    const LpData *d = lp->data;
    for (int i = 0; i < cnt; ++i)
        if (indices[i] < -d->rows || indices[i] >= d->cols) {
            *status = QVRERR_INDEX_RANGE;
            return 1;
        }
    return wanted ? 0 : 1;
}

}  // namespace

int spx_pratio(Environment *env, Problem *lp, int *indices, int cnt, double *downratio,
               double *upratio, int *downleave, int *upleave, int *downleavestatus,
               int *upleavestatus, int *upstatus, int *downstatus) {
    int status = 0;
    if (ratio_frame(env, lp, indices, cnt, downratio || upratio || downleave || upleave,
                    &status))
        return status;
    int *cols = alloc_array<int>(cnt);
    if (!cols) return QVRERR_NO_MEMORY;
    status = spx_prepare_state_api(env, lp, 1, 0);
    if (!status) {
        for (int i = 0; i < cnt; ++i) cols[i] = spx_api_index_in(lp, indices[i]);
        spx_primal_ratio_batch(env, lp, cols, cnt, downratio, upratio, downleave, upleave,
                               downleavestatus, upleavestatus, downstatus, upstatus);
        const int *head = lp->solution->head;
        for (int side = 0; side < 2; ++side) {
            int *leave = side ? upleave : downleave;
            if (!leave) continue;
            for (int i = 0; i < cnt; ++i) {
                if (leave[i] == kApiNone) continue;
                leave[i] = leave[i] < 0 ? indices[i] : spx_api_index_out(lp, head[leave[i]]);
            }
        }
        for (int i = 0; i < cnt; ++i) indices[i] = spx_api_index_out(lp, cols[i]);
        status = spx_api_finish(env, lp);
    }
    mem_free(&cols);
    return status;
}

int *spx_basis_position_map(Problem *lp) {
    const LpData *d = lp->data;
    const int n = std::max(d->artificial_end, 1);
    int *map = alloc_array<int>(n);
    if (!map) return nullptr;
    std::fill(map, map + n, -1);
    const int *head = lp->solution->head;
    for (int i = 0; i < d->rows; ++i)
        if (head[i] >= 0 && head[i] < n) map[head[i]] = i;
    return map;
}

int spx_dratio(Environment *env, Problem *lp, int *indices, int cnt, double *downratio,
               double *upratio, int *downenter, int *upenter, int *downstatus, int *upstatus) {
    int status = 0;
    if (ratio_frame(env, lp, indices, cnt, downratio || upratio || downenter || upenter,
                    &status))
        return status;
    int *positions = alloc_array<int>(cnt);
    if (!positions) return QVRERR_NO_MEMORY;
    int *map = nullptr;
    status = spx_prepare_state_api(env, lp, 0, 1);
    if (!status) {
        // Translate first: an equality row's artificial slack grows the column space.
        for (int i = 0; i < cnt; ++i) positions[i] = spx_api_index_in(lp, indices[i]);
        map = spx_basis_position_map(lp);
        if (!map) status = QVRERR_NO_MEMORY;
    }
    if (!status) {
        for (int i = 0; i < cnt; ++i)
            positions[i] = positions[i] == kApiNone ? -1 : map[positions[i]];
        spx_dual_ratio_batch(env, lp, positions, cnt, downratio, upratio, downenter, upenter,
                             downstatus, upstatus);
        const int *head = lp->solution->head;
        for (int side = 0; side < 2; ++side) {
            int *enter = side ? upenter : downenter;
            if (!enter) continue;
            for (int i = 0; i < cnt; ++i)
                if (enter[i] != kApiNone) enter[i] = spx_api_index_out(lp, enter[i]);
        }
        for (int i = 0; i < cnt; ++i)
            if (positions[i] >= 0) indices[i] = spx_api_index_out(lp, head[positions[i]]);
        status = spx_api_finish(env, lp);
    }
    mem_free(&map);
    mem_free(&positions);
    return status;
}

int spx_mdleave(Environment *env, Problem *lp, const int *indices, int cnt, double *downratio,
                double *upratio) {
    if (cnt < 0) return QVRERR_BAD_ARGUMENT;
    if (cnt == 0) {
        msg_print(env->chan_warning, "Variable list empty.\n");
        return 0;
    }
    if (!indices) return QVRERR_NULL_POINTER;
    int status = lp_make_current(env, lp);
    if (status) return status;
    status = spx_prepare_state(env, lp, 0, 1);
    if (status) return status;
    int *map = spx_basis_position_map(lp);
    if (!map) return QVRERR_NO_MEMORY;
    const int n = lp->data->cols;
    for (int i = 0; i < cnt && !status; ++i) {
        const int j = indices[i];
        if (j < 0 || j >= n) {
            status = err_print(env, QVRERR_COL_INDEX_RANGE, j);
        } else if (map[j] < 0) {
            status = err_print(env, Err::NotBasic, j);
        } else {
            spx_dual_ratio_batch(env, lp, &map[j], 1, downratio ? downratio + i : nullptr,
                                 upratio ? upratio + i : nullptr, nullptr, nullptr, nullptr,
                                 nullptr);
        }
    }
    mem_free(&map);
    return status;
}
