// The binary push after an optimal node LP. A zero-cost binary that sits basic at a
// fractional value can often move to 0 or 1 at no cost in the objective, when every row that
// holds it has room for the move; fixing it there, making the slacks of the rows it tightens
// superbasic at their new values and letting the primal simplex repair the basis leaves the
// node LP optimal at the same objective with fewer fractional binaries to branch on.
#include "mip/node_lp_push.h"

#include <cstring>

#include "env/env.h"
#include "env/error_codes.h"
#include "env/memory.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "linalg/basis_status.h"
#include "mip/node_loop.h"
#include "mip/node_loop.h"
#include "mip/node_lp_bounds.h"
#include "mip/node_lp_solve.h"
#include "model/model.h"
#include "model/operations.h"
#include "model/solution_status.h"
#include "model/sub_records.h"
#include "simplex/adv_pivot.h"
#include "simplex/cleanup_loops.h"

namespace {

constexpr int kMaxPasses = 10;
constexpr double kAnyStep = -1e75;   // the primal loop accepts every step

// The working arrays of one call, carved from one allocation. Row arrays have m entries; the
// restore and superbasic lists hold at most one entry per row (a pushed column is basic, a
// touched row is a row).
struct PushWork {
    void *block = nullptr;
    double *xb = nullptr;        // copy of the basic values, LP scaling
    double *room = nullptr;      // per row: room for an increase of its activity in <= form
    double *sb_value = nullptr;  // superbasic list: values
    double *restore_value = nullptr;  // restore list: bound values, user units
    int *rstat = nullptr;        // per row: basis status
    int *touched = nullptr;      // per row: 1 when in the touched list
    int *touched_list = nullptr;
    int *sb_index = nullptr;     // superbasic list: variables (-1-r for the slack of row r)
    int *restore_col = nullptr;  // restore list: columns
    char *restore_kind = nullptr;     // restore list: 'L' or 'U'
    int *start_cstat = nullptr;  // starting basis for recovery (NULL when it could not be had)
    int *start_rstat = nullptr;
    int touched_count = 0, restore_count = 0;

    ~PushWork() { mem_free(&block); }
    int allocate(int m, int n, bool with_basis) {
        const size_t mm = static_cast<size_t>(m > 0 ? m : 1);
        const size_t nb = with_basis ? static_cast<size_t>(n) + mm : 0;
        const size_t bytes = sizeof(double) * 4 * mm + sizeof(int) * (6 * mm + nb) + mm;
        char *p = alloc_array<char>(bytes);
        if (!p) return QVRERR_NO_MEMORY;
        block = p;
        xb = reinterpret_cast<double *>(p);
        room = xb + mm;
        sb_value = room + mm;
        restore_value = sb_value + mm;
        rstat = reinterpret_cast<int *>(restore_value + mm);
        touched = rstat + mm;
        touched_list = touched + mm;
        sb_index = touched_list + mm;
        restore_col = sb_index + mm;
        if (with_basis) {
            start_cstat = restore_col + mm;
            start_rstat = start_cstat + n;
        }
        restore_kind = reinterpret_cast<char *>(restore_col + mm + nb);
        return 0;
    }
};

// The view of the node LP the passes read.
struct PushLp {
    const LpData *d;
    const double *rs, *cs;       // scale factors, NULL when the LP is not scaled
    int m, n;
    double eprhs, epint;
    const char *ctype;
    double unscaled(int k, double v) const { return cs ? v / cs[k] : v; }
    double coef(int k, int t) const {
        const double a = d->matval[t];
        return cs ? a * cs[k] * rs[d->matind[t]] : a;
    }
};

// Basic column k with value v (LP scaling) is a candidate: a structural binary of cost 0
// strictly inside its bounds by EPRHS and fractional by EPINT.
bool candidate(const PushLp &L, int k, double v) {
    if (k < 0 || k >= L.n || L.ctype[k] != 'B' || L.d->obj[k] != 0.0) return false;
    if (!(v > L.eprhs && v < L.d->ub[k] - L.eprhs)) return false;
    const double x = L.unscaled(k, v);
    return x > L.epint && x < 1.0 - L.epint;
}

int count_candidates(const PushLp &L, const SolutionState *s) {
    int count = 0;
    for (int p = 0; p < L.m; ++p) count += candidate(L, s->head[p], s->xb[p]);
    return count;
}

// One sweep over the basis positions: every candidate that its rows let move is fixed at 1
// (preferred) or 0, its rows' rooms follow, and the non-basic rows it tightens join the
// touched list. The number of columns moved, or a negated status.
int sweep(Environment *env, Problem *lp, const PushLp &L, const int *head, PushWork *w) {
    const LpData *d = L.d;
    int moved = 0;
    for (int p = 0; p < L.m; ++p) {
        const int k = head[p];
        if (!candidate(L, k, w->xb[p])) continue;
        const double x = L.unscaled(k, w->xb[p]);
        bool up = true, down = true;
        const int beg = d->matbeg[k], end = beg + d->matcnt[k];
        for (int t = beg; t < end && (up || down); ++t) {
            const int i = d->matind[t];
            const char sense = d->sense[i];
            if (sense == 'E') {
                up = down = false;
                break;
            }
            const double a = sense == 'G' ? -L.coef(k, t) : L.coef(k, t);
            if (a > 0.0 && w->room[i] < a * (1.0 - x)) up = false;
            if (a < 0.0 && w->room[i] < -a * x) down = false;
        }
        if (!up && !down) continue;
        const int r = w->restore_count++;
        w->restore_col[r] = k;
        double move;
        int status;
        if (up) {
            w->restore_kind[r] = 'L';
            w->restore_value[r] = L.unscaled(k, d->lb[k]);
            status = mip_lp_set_lb(env, lp, k, 1.0);
            w->xb[p] = d->ub[k];
            move = 1.0 - x;
        } else {
            w->restore_kind[r] = 'U';
            w->restore_value[r] = L.unscaled(k, d->ub[k]);
            status = mip_lp_set_ub(env, lp, k, 0.0);
            w->xb[p] = d->lb[k];
            move = -x;
        }
        if (status) return -status;
        ++moved;
        for (int t = beg; t < end; ++t) {
            const int i = d->matind[t];
            const double a = d->sense[i] == 'G' ? -L.coef(k, t) : L.coef(k, t);
            w->room[i] -= a * move;
            if (w->rstat[i] != BS_BASIC && !w->touched[i]) {
                w->touched[i] = 1;
                w->touched_list[w->touched_count++] = i;
            }
        }
    }
    return moved;
}

// The pushed columns get their entry bounds back. A column pushed to 1 that the re-optimisation
// left nonbasic is put at its upper bound first: the simplex reports a fixed column at its
// lower bound, which would drop it to 0 when that bound returns.
int restore_bounds(Environment *env, Problem *lp, PushWork *w) {
    if (w->restore_count == 0) return 0;
    SolutionState *s = lp->solution;
    if (s && s->cstat)
        for (int r = 0; r < w->restore_count; ++r)
            if (w->restore_kind[r] == 'L' && s->cstat[w->restore_col[r]] == BS_LOWER)
                s->cstat[w->restore_col[r]] = BS_UPPER;
    const int status = mip_lp_chgbds(env, lp, w->restore_count, w->restore_col,
                                     w->restore_kind, w->restore_value);
    w->restore_count = 0;
    return status;
}

// LPMETHOD for a re-solve by the method that produced a solution.
int method_for_solve(int solution_method) {
    return solution_method >= LPMETHOD_AUTO && solution_method <= LPMETHOD_CONCURRENT
               ? solution_method
               : LPMETHOD_AUTO;
}

int iterations_of(const Problem *lp) { return lp->solution ? lp->solution->itcnt : 0; }

// A solve by lp_opt of the engines under options o with LPMETHOD method; its status, its
// iterations added to counts.
int solve_with(Environment *env, Problem *lp, const NodeLpEngines *eng, RunOptions o,
               int method, NodeLpPushCounts *counts) {
    o.lp.lpmethod = method;
    RunScope scope(env, &o);
    const int status = eng->lp_opt(env, lp);
    counts->iterations += iterations_of(lp);
    return status;
}

// The passes; 0, or a status that sends the call to recovery (*resolved set when the status
// is that of the re-solve of a solution that lost its feasibility).
int run_passes(Environment *env, Problem *lp, const PushLp &L, const NodeLpEngines *eng,
               const RunOptions &o, int saved_method, PushWork *w, NodeLpPushCounts *counts,
               bool *resolved) {
    for (int pass = 1; pass <= kMaxPasses; ++pass) {
        const SolutionState *s = lp->solution;
        std::memcpy(w->xb, s->xb, sizeof(double) * static_cast<size_t>(L.m));
        int status = lp_get_base(env, lp, nullptr, w->rstat);
        if (!status && L.m > 0) status = lp_get_slack(env, lp, w->room, 0, L.m - 1);
        if (status) return status;
        for (int i = 0; i < L.m; ++i) {
            if (L.d->sense[i] == 'G') w->room[i] = -w->room[i];
            w->touched[i] = 0;
        }
        w->touched_count = w->restore_count = 0;
        int pushed = 0;
        for (;;) {
            const int moved = sweep(env, lp, L, s->head, w);
            if (moved < 0) return -moved;
            pushed += moved;
            if (moved == 0) break;
        }
        counts->pushed += pushed;
        if (w->touched_count > 0) {
            int n = 0;
            for (int t = 0; t < w->touched_count; ++t) {
                const int i = w->touched_list[t];
                w->sb_index[n] = -1 - i;
                w->sb_value[n++] = L.rs ? w->room[i] / L.rs[i] : w->room[i];
            }
            const int before = iterations_of(lp);
            status = spx_prepare_state(env, lp, 1, 0);
            if (!status) status = spx_make_superbasic(lp, n, w->sb_index, w->sb_value);
            if (!status) status = primal_iteration_loop(env, lp, kAnyStep, nullptr);
            if (!status) status = spx_api_finish(env, lp);
            counts->iterations += iterations_of(lp) - before;
            if (status) return status;
        }
        // The bounds come back before anything else runs on the LP; a pass without touched
        // rows left the basis as it was and only needs its state made current again.
        status = restore_bounds(env, lp, w);
        if (!status) status = spx_prepare_state(env, lp, 1, 0);
        if (!status) spx_check_feasibility(env, lp);
        if (!status) status = spx_api_finish(env, lp);
        if (status) return status;
        s = lp->solution;
        if (!s->primal_feasible || !s->dual_feasible || lp_soln_has_psuperbasics(lp)) {
            *resolved = true;
            return solve_with(env, lp, eng, o, method_for_solve(saved_method), counts);
        }
        if (w->touched_count == 0 || w->touched_count == pushed) return 0;
    }
    return 0;
}

}  // namespace

int node_lp_push_binaries(Environment *env, Problem *lp, const char *ctype, double epint,
                          const NodeLpEngines *engines, NodeLpPushCounts *counts) {
    NodeLpPushCounts own{};
    if (!counts) counts = &own;
    SolutionState *s = lp->solution;
    if (!ctype || !lp_has_simplex_basis(lp, nullptr) || !s->head || !s->xb) return 0;
    const LpData *d = lp->data;
    const bool scaled = lp_is_scaled(lp, nullptr) != 0;
    const PushLp L{d,       scaled ? d->row_scale : nullptr, scaled ? d->col_scale : nullptr,
                   d->rows, d->cols, run_lp(env)->eprhs,       epint, ctype};
    if (count_candidates(L, s) == 0) return 0;
    const int saved_method = s->method;
    // ADVIND 1 for the call: every solve below starts from the basis at hand.
    RunOptions o = run_options_current(env);
    o.lp.advind = 1;
    RunScope scope(env, &o);
    PushWork w;
    const bool with_basis = lp_can_get_base(lp) != 0;
    int status = w.allocate(d->rows, d->cols, with_basis);
    if (!status && with_basis) {
        status = lp_get_base(env, lp, w.start_cstat, w.start_rstat);
        if (status) w.start_cstat = w.start_rstat = nullptr;
    }
    bool resolved = false;
    if (!status)
        status = run_passes(env, lp, L, engines, o, saved_method, &w, counts, &resolved);
    if (status || resolved) {
        if (status) {
            // Recovery: the entry bounds and basis, a solve by the run's method, then one by
            // the method that solved the LP before.
            restore_bounds(env, lp, &w);
            if (w.start_cstat) lp_copy_base(env, lp, w.start_cstat, w.start_rstat);
            solve_with(env, lp, engines, o, o.lp.lpmethod, counts);
            status = solve_with(env, lp, engines, o, method_for_solve(saved_method), counts);
        }
        status = -status;
    }
    if (lp->solution) lp->solution->method = saved_method;
    return status;
}
