// Strong branching of a node problem with a quadratic objective: the down and up trials of
// each candidate run on the KKT program of the node with the QP simplex in its dual mode.
//
// The node is re-solved first; the factor and solution records of that basis are then
// detached, and fresh ones serve the trials: every trial starts from a copy of the saved
// basis and of its factor (so none refactors it), with the refactorisation interval stretched
// past the branch's iteration limit. The columns fixed for the run are moved into the
// right-hand side and the objective offset once, before the first trial. Everything a trial
// changes in the KKT program (bounds, right-hand side, offset, basis, factor, solution,
// working arrays, parameters) is put back on every exit.
#include <algorithm>
#include <cmath>

#include "env/env.h"
#include "env/error_codes.h"
#include "env/errors.h"
#include "env/memory.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "env/timer.h"
#include "linalg/basis_status.h"
#include "linalg/lu_factor.h"
#include "model/model.h"
#include "model/operations.h"
#include "model/problem.h"
#include "model/quadratic.h"
#include "model/solution_status.h"
#include "model/sub_records.h"
#include "qp/qp.h"
#include "qp/qp_kkt.h"
#include "qp/qp_simplex.h"
#include "simplex/qp_work.h"
#include "simplex/simplex_basics.h"
#include "simplex/simplex_view.h"
#include "simplex/simplex_work.h"
#include "simplex/spx_columns.h"
#include "solve/problem_changes.h"
#include "solve/strong_branch.h"
#include "solve/strong_branch_shared.h"

namespace {

constexpr double kNoTimeLimit = 1e74;   // time limits at or above this are none

// Fixed value v of KKT column j taken out of rhs (which loses v times the column): the
// column's part of the KKT objective before the sense is applied. The stationarity row of
// primal position j is row m + j: its right-hand side (s c_j, less what earlier moved columns
// took from it) pairs with v, and the column's own entry there (-s q_jj) gives the square term.
double move_out(const LpData *d, int m, int j, double v, double *rhs) {
    double b = v * rhs[m + j];
    for (int e = d->matbeg[j], end = e + d->matcnt[j]; e < end; ++e) {
        const int i = d->matind[e];
        rhs[i] -= v * d->matval[e];
        if (i == m + j) b -= 0.5 * v * v * d->matval[e];
    }
    return b;
}

// The state of one call.
struct QpSbRun {
    Environment *env;
    Problem *qp;
    Problem *kkt;
    // The trials' own options, installed while they run: the caller's settings stay as they
    // are, and these go back to the values on entry before the call returns.
    RunOptions options;
    RunScope scope;
    SbParams params;
    double *block = nullptr;       // the one allocation behind the arrays below
    int *position = nullptr;       // [columns] basis row of each KKT column after the re-solve
    int *fixed_cols = nullptr;     // [columns] the columns moved out of the run
    double *fixed_lb = nullptr;    // [columns] their bounds before the move
    double *fixed_ub = nullptr;
    double *rhs_saved = nullptr;   // [rows] the right-hand side before the move
    double *rhs_work = nullptr;    // [rows] the right-hand side with the fixed columns out
    double *work_lower = nullptr;  // [columns] the QP simplex's working arrays after the
    double *work_upper = nullptr;  //   re-solve, put back at the end
    double *work_rhs = nullptr;    // [rows]
    int columns = 0;
    int fixed_count = 0;
    int list_valid = 0;            // the fixed-column list's valid word after the re-solve
    int broken_pair = -1;
    double offset_saved = 0, offset_work = 0;
    bool removed = false;          // the fixed columns are out of the run
    bool installed = false;        // rhs_work and offset_work are in the KKT program
    bool saved_work = false;       // the working arrays and the position map were saved
    SbSavedBasis saved;            // the re-solve's records, detached for the trials
    int branching = -1;            // candidate whose bounds a trial changed, or -1
    double branch_lb = 0, branch_ub = 0;
    int status0 = 0;               // node status after the re-solve
    int pfeas0 = 0, dfeas0 = 0;    // the KKT program's feasibility flags on entry
    double start_time = 0;         // start time handed to the QP simplex; 0 when untimed
    double deadline = -1;          // end of a timed run, -1 when untimed
    QpSbRun(Environment *e, Problem *p)
        : env(e), qp(p), kkt(nullptr), options(run_options_current(e)), scope(e, &options),
          params(&options.lp) {}
    ~QpSbRun() { mem_free(&block); }
};

// The work block; 0 or QVRERR_NO_MEMORY.
int alloc_block(QpSbRun &r) {
    const LpData *d = r.kkt->data;
    const int n = std::max(d->range_end, 1), m = std::max(d->rows, 1);
    // Seven double arrays, then the two int arrays in the room of n doubles.
    const size_t count = size_t(5) * n + size_t(3) * m;
    r.block = alloc_array<double>(count);
    if (!r.block) return QVRERR_NO_MEMORY;
    double *p = r.block;
    r.fixed_lb = p, p += n;
    r.fixed_ub = p, p += n;
    r.work_lower = p, p += n;
    r.work_upper = p, p += n;
    r.rhs_saved = p, p += m;
    r.rhs_work = p, p += m;
    r.work_rhs = p, p += m;
    r.position = reinterpret_cast<int *>(p);
    r.fixed_cols = r.position + n;
    r.columns = d->range_end;
    return 0;
}

void install_removed(QpSbRun &r) {
    if (r.installed) return;
    LpData *d = r.kkt->data;
    std::copy(r.rhs_work, r.rhs_work + d->rows, d->rhs);
    d->obj_offset = r.offset_work;
    r.installed = true;
}

// Re-solve of the node and the records the trials start from; 0 or a code.
int trials_setup(QpSbRun &r, int itlim, double *z0) {
    Environment *env = r.env;
    Problem *qp = r.qp;
    LpSettings *ps = &r.options.lp;
    int stat = 0;
    int k = lp_solution(env, qp, &stat, nullptr, nullptr, nullptr, nullptr, nullptr);
    // Taken once the node is current: bringing it up to date may rebuild its KKT program.
    Problem *kkt = r.kkt = qp->qp ? qp->qp->kkt : nullptr;
    if (k == QVRERR_NO_SOLN || (!k && (!sb_usable_status(stat) || !kkt || !kkt->kkt)))
        return Err::NotOptimal;
    if (k) return k;
    if (kkt->solution) {
        r.pfeas0 = kkt->solution->primal_feasible;
        r.dfeas0 = kkt->solution->dual_feasible;
    }
    k = alloc_block(r);
    if (k) return k;
    int interval = 0, automatic = 0;
    lp_get_refactor_interval(env, kkt->data->rows, &interval, &automatic);
    if (itlim > interval && itlim <= 200) ps->reinv = itlim + 1;
    if (kkt->factor && kkt->factor->update_count > 0) lp_reset_factor(kkt);
    ps->advind = 1;
    ps->spx_early_accept = 0;
    if (ps->tilim < kNoTimeLimit) {
        r.start_time = timer_elapsed(env);
        r.deadline = r.start_time + ps->tilim;
    }
    if (!kkt->kkt->bounds_current) qp_kkt_copy_bounds(env, qp);
    double markowitz = ps->epmrk;
    k = qpx_simplex(env, qp, kkt, 0, 0, r.start_time, &markowitz, 0, 2, 0, nullptr);
    qp->status = kkt->status;
    if (k) return k;
    if (kkt->status == SOLSTAT_ABORTED) return Err::StrongBranchAborted;
    k = lp_solution(env, qp, &r.status0, z0, nullptr, nullptr, nullptr, nullptr);
    if (k == QVRERR_NO_SOLN || (!k && !sb_usable_status(r.status0))) return Err::NotOptimal;
    if (k) return k;
    ps->itlim = itlim;
    ps->spx_early_accept = 2;
    QpSimplexWork *w = kkt->qp_work;
    std::copy(w->headPos, w->headPos + r.columns, r.position);
    std::copy(w->lower, w->lower + r.columns, r.work_lower);
    std::copy(w->upper, w->upper + r.columns, r.work_upper);
    std::copy(w->rhs, w->rhs + kkt->data->rows, r.work_rhs);
    r.broken_pair = w->brokenPair;
    r.saved_work = true;
    k = sb_detach_basis(env, kkt, &r.saved);
    if (k) return k;
    // The columns fixed for the run leave it once, for all trials.
    SimplexWork *sw = kkt->work;
    const int count = sw && sw->counts_valid && sw->fixed_cols ? sw->fixed_count : 0;
    r.list_valid = sw ? sw->fixed_list_valid : 0;
    LpData *d = kkt->data;
    for (int t = 0; t < count; ++t) {
        r.fixed_cols[t] = sw->fixed_cols[t];
        r.fixed_lb[t] = d->lb[sw->fixed_cols[t]];
        r.fixed_ub[t] = d->ub[sw->fixed_cols[t]];
    }
    r.fixed_count = count;
    qpx_sb_remove_fixed(kkt, d->lb, d->ub, r.rhs_work, r.rhs_saved, count, r.fixed_cols,
                        count ? sw->fixed_lb : nullptr, &r.offset_work, &r.offset_saved);
    r.removed = true;
    r.installed = false;
    return 0;
}

// Runs the QP simplex on the program alone from its basis as it stands; the objective limits
// given for the run.
int run_trial(QpSbRun &r, double objllim, double objulim) {
    LpSettings *ps = &r.options.lp;
    const double lo = ps->objllim, hi = ps->objulim;
    ps->objllim = objllim;
    ps->objulim = objulim;
    double markowitz = ps->epmrk;
    const int k =
        qpx_simplex(r.env, nullptr, r.kkt, 0, 0, r.start_time, &markowitz, 0, 2, 0, nullptr);
    ps->objllim = lo;
    ps->objulim = hi;
    return k;
}

// One trial of candidate j at basis position p with bounds [lo, hi] (stored units): the
// estimate into *value and, when count is given, the trial's integer infeasibility count.
// *iterations is the number of simplex iterations it made. 0 or a code.
int run_branch(QpSbRun &r, const char *ctype, double epint, int j, int p, double lo, double hi,
               double z0, double cutoff, int nolimits, double *value, int *count,
               int *iterations) {
    Environment *env = r.env;
    Problem *kkt = r.kkt;
    LpData *d = kkt->data;
    const LpSettings *ps = &r.options.lp;
    qpx_sb_set_bounds(kkt, j, lo, hi);
    r.branching = j;
    kkt->work->fixed_count = 0;
    install_removed(r);
    if (kkt->work->counts_valid && kkt->work->col_flags[j] == CF_EXCLUDED) {
        // The trial fixes j: it leaves the run like the columns fixed before it.
        d->lb[j] = d->ub[j] = 0.0;
        if (lo != 0.0) {
            d->obj_offset += move_out(d, kkt->kkt->m, j, lo, d->rhs) * d->objsen;
            r.installed = false;
        }
    }
    int k = qpx_sb_restore_trial(env, kkt, r.saved.factor, r.saved.solution, &r.saved.sizing,
                                 lo, hi, p);
    if (k) return k;
    std::copy(r.position, r.position + r.columns, kkt->qp_work->headPos);
    k = nolimits ? run_trial(r, -1e75, 1e75) : run_trial(r, ps->objllim, ps->objulim);
    if (k) return k;
    if (kkt->status == SOLSTAT_ABORTED) return Err::StrongBranchAborted;
    if (r.deadline >= 0.0 && timer_elapsed(env) > r.deadline) return Err::StrongBranchTimeLimit;
    bool extended = false;
    if (!kkt->solution->dual_feasible && kkt->qp_work->brokenPair < 0) {
        // Limits passed at once: the run goes on until it is dual feasible, and stops there.
        const int before = kkt->solution->itcnt;
        k = run_trial(r, 1e75, -1e75);
        if (k) return k;
        kkt->solution->itcnt += before;
        if (kkt->status == SOLSTAT_ABORTED) return Err::StrongBranchAborted;
        extended = true;
    }
    *iterations = kkt->solution->itcnt;
    const int stat = kkt->status;
    const double sense = d->objsen;
    if (stat == SOLSTAT_INFEASIBLE)
        *value = 1e75 * sense;
    else if (stat == SOLSTAT_OBJLIM && !extended)
        *value = cutoff;
    else
        *value = kkt->solution->objval;
    if (count && stat == SOLSTAT_OPTIMAL) qpx_sb_int_infeasibility(env, kkt, ctype, epint, count);
    if (!kkt->solution->dual_feasible) *value = z0;
    return 0;
}

// The exit steps, on every path; returns the final code.
int trials_exit(QpSbRun &r, int k) {
    Problem *kkt = r.kkt;
    if (!kkt) return k;
    solve_note_change_now(r.env, kkt, ChangeCode::StrongBranchingEnded);
    if (r.branching >= 0) qpx_sb_set_bounds(kkt, r.branching, r.branch_lb, r.branch_ub);
    sb_attach_basis(kkt, &r.saved);
    if (r.removed) {
        qpx_restore_saved_state(kkt, r.fixed_count, r.fixed_cols, r.fixed_lb, r.fixed_ub,
                                r.rhs_saved, r.offset_saved);
        if (kkt->work) kkt->work->fixed_list_valid = r.list_valid;
    }
    if (r.saved_work && kkt->qp_work) {
        QpSimplexWork *w = kkt->qp_work;
        std::copy(r.position, r.position + r.columns, w->headPos);
        std::copy(r.work_lower, r.work_lower + r.columns, w->lower);
        std::copy(r.work_upper, r.work_upper + r.columns, w->upper);
        std::copy(r.work_rhs, r.work_rhs + kkt->data->rows, w->rhs);
        w->brokenPair = r.broken_pair;
        // The records put back are those of the re-solve, whatever a later step reported.
        kkt->status = r.status0;
        if (kkt->solution) {
            kkt->solution->primal_feasible = r.pfeas0;
            kkt->solution->dual_feasible = r.dfeas0;
        }
    }
    r.params.restore(&r.options.lp);
    return k;
}

}  // namespace

void qpx_sb_remove_fixed(Problem *kkt, double *lower, double *upper, double *rhs,
                         double *rhs_saved, int count, const int *cols, const double *values,
                         double *offset_new, double *offset_old) {
    const LpData *d = kkt->data;
    std::copy(d->rhs, d->rhs + d->rows, rhs_saved);
    std::copy(d->rhs, d->rhs + d->rows, rhs);
    *offset_old = d->obj_offset;
    double b = 0.0;
    for (int t = 0; t < count; ++t) {
        const int j = cols[t];
        const double v = values[t];
        if (v != 0.0) b += move_out(d, kkt->kkt->m, j, v, rhs);
        lower[j] = upper[j] = 0.0;
    }
    *offset_new = *offset_old + b * d->objsen;
    if (kkt->work) kkt->work->fixed_count = 0;
}

int qpx_sb_restore_trial(Environment *env, Problem *kkt, const LuFactor *factor,
                         const SolutionState *saved, const FactorSizing *sizing, double lower,
                         double upper, int position) {
    sb_copy_saved_solution(kkt, saved);
    SimplexBasics *b = kkt->solution->basics;
    if (upper - lower < 1e-10) lower = upper = 0.0;
    b->basic_lower[position] = lower;
    b->basic_upper[position] = upper;
    kkt->factor_sizing = *sizing;
    return sb_copy_saved_factor(env, kkt, factor);
}

void qpx_sb_int_infeasibility(Environment *env, Problem *kkt, const char *ctype, double epint,
                              int *count) {
    *count = 0;
    if (!ctype || !lp_has_qp_simplex_basis(kkt) || !kkt->qp_work) return;
    const LpData *d = kkt->data;
    const SolutionState *s = kkt->solution;
    const int *pos = kkt->qp_work->headPos;
    const double eprhs = run_lp(env)->eprhs;
    const bool scaled = lp_is_scaled(kkt, nullptr) != 0;
    int c = 0;
    for (int j = 0, n = kkt->kkt->n; j < n; ++j) {
        if ((ctype[j] != 'B' && ctype[j] != 'I') || s->cstat[j] != BS_BASIC || pos[j] < 0)
            continue;
        const double x = sb_to_user(d, j, s->xb[pos[j]]);
        double f = x - std::floor(x + epint);
        if (f <= epint) continue;
        if (f > 0.5) f = 1.0 - f;
        if (scaled && f > eprhs && f * d->col_scale[j] < eprhs) continue;
        ++c;
    }
    *count = c;
}

int qpx_strong_branch(Environment *env, Problem *qp, const char *ctype, double epint,
                      const int *list, int n, double *down, double *up, int *downcnt,
                      int *upcnt, int itlim, int nolimits) {
    QpSbRun r(env, qp);
    double z0 = 0.0;
    int k = trials_setup(r, itlim, &z0);
    if (k) return trials_exit(r, k);
    Problem *kkt = r.kkt;
    const LpData *d = kkt->data;
    const double sense = d->objsen;
    const double cutoff = sb_cutoff(z0, sense, r.params);
    sb_start_estimates(n, z0, down, up, downcnt, upcnt);
    for (int t = 0; t < n && !k; ++t) {
        const int j = list[t];
        if (j < 0 || j >= qp->data->cols) {
            k = err_print(env, QVRERR_COL_INDEX_RANGE, j);
            break;
        }
        const int pos = r.position[j];
        if (pos < 0) {
            down[t] = up[t] = -sense * 1e20;
            continue;
        }
        const double lj = d->lb[j], uj = d->ub[j];
        double dn = 0.0, upb = 0.0;
        sb_branch_bounds(d, j, r.saved.solution->xb[pos], &dn, &upb);
        r.branch_lb = lj;
        r.branch_ub = uj;
        double vd = z0, vu = z0;
        int its = 0;
        k = run_branch(r, ctype, epint, j, pos, lj, dn, z0, cutoff, nolimits, &vd,
                       downcnt ? &downcnt[t] : nullptr, &its);
        if (!k)
            k = run_branch(r, ctype, epint, j, pos, upb, uj, z0, cutoff, nolimits, &vu,
                           upcnt ? &upcnt[t] : nullptr, &its);
        qpx_sb_set_bounds(kkt, j, lj, uj);
        r.branching = -1;
        if (k) break;
        if (its == 0 && kkt->solution && kkt->solution->basics) {
            const SimplexBasics *a = r.saved.solution->basics;
            kkt->solution->basics->basic_lower[pos] = a->basic_lower[pos];
            kkt->solution->basics->basic_upper[pos] = a->basic_upper[pos];
        }
        down[t] = vd;
        up[t] = vu;
        if (sb_both_cut_off(vd, vu, cutoff, sense)) break;
    }
    return trials_exit(r, k);
}
