// Strong branching: the export's body, the core that optimises the problem and keeps its dual
// pricing weights, and the threaded layout with one problem copy per child environment. The
// trials themselves are in strong_branch_trials.cpp.
#include "model/qconstraint.h"
#include "solve/strong_branch.h"

#include <algorithm>
#include <cstring>

#include "env/channels.h"
#include "env/env.h"
#include "env/error_codes.h"
#include "env/memory.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "env/threads.h"
#include "model/model.h"
#include "model/operations.h"
#include "model/problem.h"
#include "model/quadratic.h"
#include "model/sub_records.h"
#include "qp/qp.h"
#include "simplex/dual_state.h"
#include "simplex/pricing_weights.h"
#include "simplex/run_setup.h"
#include "simplex/simplex_basics.h"
#include "simplex/spx_columns.h"
#include "solve/problem_life.h"
#include "solve/solve.h"

namespace {

// Solves the problem first, then hands the candidate list either to trials on the problem itself
// or to threads that work on copies of it. In the threaded layout each thread refreshes its own
// copy and takes chunks of the list from one shared counter until none are left. Results go
// straight into the caller's arrays at each candidate's own position. The copies stay in the
// problem's clone slots between calls, so the slots are checked against the child environments
// before they are reused. The dual pricing weights are saved after the first solve and dealt with
// once the trials end.
constexpr const char *kCloneName = "solclone";

// One thread's share of a threaded run.
struct StrongBranchTask {
    Environment *env;
    Problem *lp;
    const char *ctype;
    const int *list;
    int n;
    double *down;
    double *up;
    int *downcnt;
    int *upcnt;
    int itlim;
    int nolimits;
    int threads;
    // Selects both the child environment and the clone slot, so no two tasks of a run share
    // either.
    int index;
    int result;
    int *next;          // next candidate to hand out; shared, under the environment lock
};

// Runs the optimiser on lp with kHiddenSpxEarlyAccept at 0; 0 or its code negated (the
// optimiser prints its own failures).
int dual_opt_plain(Environment *env, Problem *lp) {
    RunOptions plain = run_options_current(env);
    plain.lp.spx_early_accept = 0;
    // The scope holds a pointer to plain, so plain must be declared first and outlive it.
    RunScope scope(env, &plain);
    const int k = solve_dual_opt(env, lp);
    return k > 0 ? -k : k;
}

// The trials on one problem: the QP simplex on the KKT program of a node with a quadratic
// objective, the dual simplex otherwise.
int run_trials(Environment *env, Problem *lp, const char *ctype, const int *list, int n,
               double *down, double *up, int *downcnt, int *upcnt, int itlim, int nolimits) {
    if (lp_has_qobj(lp))
        return qpx_strong_branch(env, lp, ctype, env->mip_settings->epint, list, n, down, up,
                                 downcnt, upcnt, itlim, nolimits);
    return sb_serial(env, lp, ctype, list, n, down, up, downcnt, upcnt, itlim, nolimits);
}

bool owned_by(const Environment *child, const Problem *p) {
    return env_owns_object(child, OWNED_PROBLEM, p);
}

// The return value is 0 even on failure; the outcome travels in t->result, which sb_threads reads
// after the parallel run.
int thread_body(void *argument) {
    StrongBranchTask *t = static_cast<StrongBranchTask *>(argument);
    Environment *child = t->env->clones[t->index];
    Problem **slot = &t->lp->clones[t->index];
    int k = sb_make_solution_clone(child, t->lp, slot);
    if (k) {
        t->result = k;
        return 0;
    }
    Problem *clone = *slot;
    if (clone->dual && clone->dual->weights) spx_weights_set_kind(clone->dual->weights, PW_NONE);
    const int rows = clone->data->rows;
    for (;;) {
        // Reading the counter and advancing it must be one step under the lock, or two threads
        // could take the same chunk.
        thr_lock_enter(t->env);
        const int e = *t->next;
        const int f = sb_chunk_end(e, t->n, t->threads, rows);
        *t->next = f;
        thr_lock_leave(t->env);
        // Once the list is used up, e equals n and sb_chunk_end returns n as well, so the empty
        // chunk ends the loop. The lock has been released by then.
        if (e >= f) break;
        // List and result pointers are shifted by the same e, and chunks do not overlap, so the
        // results need no lock. The count arrays are tested first because an offset added to a
        // null pointer would no longer read as "not wanted".
        k = run_trials(child, clone, t->ctype, t->list + e, f - e, t->down + e, t->up + e,
                       t->downcnt ? t->downcnt + e : nullptr, t->upcnt ? t->upcnt + e : nullptr,
                       t->itlim, t->nolimits);
        if (k) break;
    }
    t->result = k;
    return 0;
}

// The scale factors of src, copied into dst (whose capacities may differ).
int clone_scaling(const Problem *src, Problem *dst) {
    const LpData *s = src->data;
    LpData *d = dst->data;
    // A reused clone may still hold factors from an earlier run. The active pointers are cleared
    // too, since they can point into the arrays freed here.
    mem_free(&d->saved_row_scale);
    mem_free(&d->saved_col_scale);
    d->row_scale = d->col_scale = nullptr;
    if (s->saved_row_scale && s->saved_col_scale) {
        d->saved_row_scale = alloc_array<double>(std::max(d->row_capacity, 1));
        d->saved_col_scale = alloc_array<double>(std::max(d->col_capacity, 1));
        if (!d->saved_row_scale || !d->saved_col_scale) return QVRERR_NO_MEMORY;
        std::copy(s->saved_row_scale, s->saved_row_scale + s->rows, d->saved_row_scale);
        std::copy(s->saved_col_scale, s->saved_col_scale + s->range_end, d->saved_col_scale);
        // Factors that are saved but not in force in src stay that way in dst. When in force, dst
        // points at its own copies, never at those of src.
        if (s->row_scale && s->col_scale) {
            d->row_scale = d->saved_row_scale;
            d->col_scale = d->saved_col_scale;
        }
    }
    d->scaling_mode = s->scaling_mode;
    // The range columns were built from the range values, which are held unscaled, while the
    // copy was unscaled; scaled, their bounds take the column factors as the problem's do.
    return d->range_end > d->cols ? lp_build_range_columns(dst) : 0;
}

// The simplex basis of src, with its artificial slack columns, as dst's solution.
int clone_basis(const Problem *src, Problem *dst) {
    int basis_valid = 0;
    // A missing basis is no error: the clone is then solved without one.
    if (!lp_has_simplex_basis(src, &basis_valid)) return 0;
    const LpData *s = src->data;
    int k = spx_ensure_solution(dst, SOLN_DUAL);
    if (k) return k;
    // The artificial slacks must exist in dst before the statuses are copied, because that copy
    // runs up to artificial_end.
    for (int j = s->slack_end; j < s->artificial_end; ++j)
        spx_append_slack(dst, spx_logical_row(s, j));
    const SolutionState *a = src->solution;
    SolutionState *b = dst->solution;
    std::copy(a->cstat, a->cstat + s->artificial_end, b->cstat);
    std::copy(a->head, a->head + s->rows, b->head);
    b->basis_valid = 1;
    return 0;
}

int build_clone(Environment *child, Problem *lp, Problem *clone) {
    const LpData *d = lp->data;
    // The clone is copied unscaled, with capacities of exactly the model.
    RunOptions exact = run_options_current(child);
    exact.lp.scaind = -1;
    exact.lp.rowgrowth = exact.lp.colgrowth = exact.lp.nzgrowth = 0;
    int k = 0;
    {
        // The inner block ends the exact options right after the copy, so the later steps and the
        // final solve run under the child's own options.
        RunScope scope(child, &exact);
        k = lp_copy_lp_with_names(child, clone, d->cols, d->rows, d->objsen, d->obj, d->rhs,
                                  d->sense, d->matbeg, d->matcnt, d->matind, d->matval, d->lb,
                                  d->ub, d->rngval, nullptr, nullptr);
    }
    if (!k) k = qp_clone_q(child, clone, lp);
    if (!k) k = qc_set_clone(child, clone, lp);
    if (!k) k = clone_scaling(lp, clone);
    if (!k) {
        const int s = lp_copy_start(child, lp, clone);
        // Having no start to copy leaves k at 0, and the build goes on.
        if (s != Err::NoStartToCopy) k = s;
    }
    if (!k) k = clone_basis(lp, clone);
    if (k) return k;
    // The offset is not among the arguments of the copy call, so it is set here, before the solve.
    clone->data->obj_offset = d->obj_offset;
    return dual_opt_plain(child, clone);
}

}  // namespace

int sb_chunk_end(int e, int total, int threads, int rows) {
    // With 100 candidates, 4 threads and fewer than 1000 rows, successive chunks end at 25, 43, 57
    // and 67: large at first, then smaller, which evens out the threads' finishing times. The max
    // guards against division by zero.
    int f = e + (total - e) / std::max(threads, 1);
    // Near the end the share rounds down to 0, as with 3 left for 4 threads; this minimum keeps
    // the counter moving.
    f = std::max(f, e + (rows >= 1000 ? 1 : 2));
    return std::min(f, total);
}

int sb_make_solution_clone(Environment *child, Problem *lp, Problem **slot) {
    if (!lp_is_valid(lp)) return QVRERR_NO_PROBLEM;
    int k = 0;
    // A filled slot is reused and its problem refilled, so stale slots must have been cleared
    // beforehand by sb_check_clone_slots.
    if (!*slot) {
        *slot = solve_create_problem(child, &k, kCloneName);
        if (!*slot) return k ? k : QVRERR_NO_MEMORY;
    }
    k = build_clone(child, lp, *slot);
    if (k) solve_free_problem(child, slot);
    return k;
}

void sb_check_clone_slots(Environment *env, Problem *lp) {
    for (int i = 0; i < lp->clone_count; ++i) {
        Problem *p = lp->clones[i];
        if (!p) continue;
        // The order matters: ownership is settled before the validity and name tests, because p
        // may point at a problem already freed with its environment.
        const bool live = i < env->clone_count && env->clones[i] &&
                          owned_by(env->clones[i], p) && lp_is_valid(p) && p->data->name &&
                          std::strcmp(p->data->name, kCloneName) == 0;
        // The slot is only forgotten, not freed.
        if (!live) lp->clones[i] = nullptr;
    }
}

int sb_threads(Environment *env, Problem *lp, const char *ctype, const int *list, int n,
               double *down, double *up, int *downcnt, int *upcnt, int itlim, int nolimits,
               int threads) {
    int k = 0;
    if (env->clone_count == 0) {
        k = env_make_clones(env, threads);
        if (k) return k;
    }
    // Existing child environments are not added to, so asking for 8 threads with 4 children gives
    // 4.
    int nt = std::min(threads, env->clone_count);
    if (lp->clone_count == 0) {
        lp->clones = alloc_zeroed<Problem *>(nt);
        if (!lp->clones) return QVRERR_NO_MEMORY;
        lp->clone_count = nt;
    }
    // The slots may name problems of child environments freed since they were filled.
    sb_check_clone_slots(env, lp);
    // The slot array keeps the size of its first run: with 2 slots and 4 children, nt becomes 2.
    nt = std::min(nt, lp->clone_count);
    StrongBranchTask *tasks = alloc_zeroed<StrongBranchTask>(nt);
    void **args = alloc_array<void *>(nt);
    if (!tasks || !args) {
        mem_free(&tasks);
        mem_free(&args);
        return QVRERR_NO_MEMORY;
    }
    // The tasks point at this local counter, so it must stay alive until every thread has
    // finished.
    int next = 0;
    for (int i = 0; i < nt; ++i) {
        tasks[i] = StrongBranchTask{env, lp,       ctype, list, n,    down, up, downcnt,
                                    upcnt, itlim,  nolimits, nt, i, 0, &next};
        args[i] = &tasks[i];
    }
    thr_lock_init(env, nt);
    thr_run_parallel(env, thread_body, nt, args);
    thr_lock_free(env);
    // The last nonzero result wins: 0, 5, 7 returns 7.
    for (int i = 0; i < nt; ++i)
        if (tasks[i].result) k = tasks[i].result;
    mem_free(&tasks);
    mem_free(&args);
    return k;
}

int sb_strong_branch_core(Environment *env, Problem *lp, const char *ctype, const int *list,
                          int n, double *down, double *up, int *downcnt, int *upcnt, int itlim,
                          int nolimits, int threads) {
    int k = dual_opt_plain(env, lp);
    if (k) return k;
    // Read after the solve, which may have created or replaced the dual state.
    PricingWeights *weights = lp->dual ? lp->dual->weights : nullptr;
    PricingWeightsSave saved{};
    if (weights) {
        k = spx_weights_save(weights, &saved);
        if (k) return k;
    }
    if (threads > 1)
        k = sb_threads(env, lp, ctype, list, n, down, up, downcnt, upcnt, itlim, nolimits,
                       threads);
    else
        k = run_trials(env, lp, ctype, list, n, down, up, downcnt, upcnt, itlim, nolimits);
    // The trials put the dual state back as they found it.
    if (weights && lp->dual && lp->dual->weights == weights) spx_weights_restore(weights, &saved);
    else if (weights) mem_free(&saved.weights);
    return k;
}

int sb_strong_branch_api(Environment *env, Problem *lp, const int *goodlist, int goodlen,
                         double *downpen, double *uppen, int itlim) {
    if (lp_is_mip(lp)) return QVRERR_NOT_FOR_MIP;
    if (lp_is_qp(lp)) return QVRERR_NOT_FOR_QP;
    if (lp_has_qconstrs(lp)) return QVRERR_NOT_FOR_QCP;
    if (goodlen < 0) return QVRERR_BAD_ARGUMENT;
    // An empty list succeeds with a warning before the pointer check, so null arrays are accepted
    // with a count of 0.
    if (goodlen == 0) {
        msg_print(env->chan_warning, "Warning:  Variable list empty.\n");
        return 0;
    }
    if (!goodlist || !downpen || !uppen) return QVRERR_NULL_POINTER;
    return sb_strong_branch_core(env, lp, nullptr, goodlist, goodlen, downpen, uppen, nullptr,
                                 nullptr, itlim, 0, 1);
}
