// The QP presolve driver: the convexity test and separation of Q, then passes of LP reductions
// whose loop rules fit a quadratic objective, at most one aggregator run per cycle, and the build.
#include "solve/qp_presolve.h"

#include "env/channels.h"
#include "env/env.h"
#include "env/error_codes.h"
#include "env/errors.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "env/timer.h"
#include "model/model.h"
#include "model/quadratic.h"
#include "presolve/presolve.h"
#include "presolve/presolve_qp.h"
#include "qp/qp.h"
#include "qp/qp_factor.h"

namespace {

constexpr int kNoLimit = 2100000000;

// Rows and columns removed so far.
struct Removed {
    int rows, cols;
    bool operator==(const Removed &) const = default;
};
Removed removed(const PresolveData *p) { return {p->rows_removed, p->cols_removed}; }

// The inner sweep of a pass, repeated while it removes rows or columns. *sweeps counts its runs.
int inner_sweeps(Environment *env, Problem *lp, PresolveData *p, double *clock, int *sweeps) {
    for (;;) {
        const Removed before = removed(p);
        int status = pre_progress(env, lp, clock);
        if (!status) status = pre_free_column_singletons(env, p);
        if (!status) status = pre_singleton_rows(env, lp);
        if (!status) status = pre_column_reductions(env, p, p->prelinear);
        if (!status) status = pre_substitute_columns(env, p);
        if (!status) status = pre_forcing_rows(env, lp);
        if (!status) status = pre_remove_empty_rows(env, lp);
        ++*sweeps;
        if (status || removed(p) == before) return status;
    }
}

// The passes of one cycle while under the limit; *passes counts over all cycles.
int passes_of_cycle(Environment *env, Problem *lp, PresolveData *p, int limit, double *clock,
                    int *passes) {
    bool first = true, implied_changed = true;
    while (*passes < limit) {
        const Removed start = removed(p);
        int status = pre_progress(env, lp, clock);
        if (!status) status = pre_parallel_columns(env, lp);
        if (!status) status = pre_parallel_rows(env, lp);
        if (status) return status;
        const bool parallel_changed = !(removed(p) == start);
        if (!parallel_changed && !first && !implied_changed) {
            ++*passes;
            return 0;
        }
        int sweeps = 0;
        status = inner_sweeps(env, lp, p, clock, &sweeps);
        if (status) return status;
        const bool inner_changed = sweeps > 1;
        if (!parallel_changed && !inner_changed && !first) {
            ++*passes;
            return 0;
        }
        const Removed before = removed(p);
        status = pre_implied_row_bounds(env, lp);
        if (status) return status;
        implied_changed = !(removed(p) == before);
        ++*passes;
        first = false;
        if (!implied_changed && !inner_changed) return 0;
    }
    return 0;
}

// The reductions after the record is made; 0 or the failing status.
int reduce(Environment *env, Problem *lp, PresolveData *p, double *clock) {
    const LpSettings *s = run_lp(env);
    int pass_limit = s->prepass < 0 ? kNoLimit : s->prepass;
    int agg_limit = s->aggind < 0 ? 1 : s->aggind;
    if (s->preind == 0) {
        pass_limit = 1;
        agg_limit = 0;
    }
    int status = 0;
    if (s->depind == 1 || s->depind == 3) status = pre_dependent_rows(env, lp, 1);
    if (status) return status;
    pre_row_activity_bounds(p);
    status = qp_pre_fix_isolated_columns(env, p);
    if (!status) status = pre_remove_empty_rows(env, lp);
    if (!status) status = pre_parallel_columns(env, lp);
    if (status) return status;
    int passes = 0, agg_runs = 0;
    for (;;) {
        const int subs = p->agg_substitutions;
        const Removed cycle_start = removed(p);
        status = passes_of_cycle(env, lp, p, pass_limit, clock, &passes);
        if (status) return status;
        if (agg_runs < agg_limit && (agg_runs == 0 || !(removed(p) == cycle_start))) {
            status = pre_aggregate(env, lp, clock);
            if (!status && p->agg_substitutions > subs) {
                status = pre_check_columns(env, p);
                if (!status) status = pre_remove_empty_rows(env, lp);
            }
            ++agg_runs;
            if (status) return status;
        }
        if (p->agg_substitutions <= subs) break;
    }
    if (s->simdisplay && s->predisp) {
        if (agg_runs == 1) msg_print(env->chan_results, "Tried aggregator 1 time.\n");
        else msg_print(env->chan_results, "Tried aggregator %d times.\n", agg_runs);
    }
    if (s->depind > 1) status = pre_dependent_rows(env, lp, 0);
    if (!status && pass_limit != 0 && passes >= pass_limit) status = pre_remove_empty_rows(env, lp);
    if (!status) status = qp_pre_fix_isolated_columns(env, p);
    if (!status) status = pre_progress(env, lp, clock);
    if (status) return status;
    pre_row_activity_bounds(p);
    return pre_finish(env, lp, p);
}

}  // namespace

int qp_presolve(Environment *env, Problem *lp) {
    double clock = timer_elapsed(env);
    QpData *qp = lp->qp;
    QMatrix *q = qp->qmatrix;
    double qconst = 0.0;
    const bool fixed_q = qp_fixed_q_test(lp, &qconst) != 0;
    const int saved_separable = q->separable;
    int extra_lines = 0, extra_nz = 0;
    int status = 0;
    if (fixed_q) {
        // The quadratic term is a constant: presolve sees the diagonal, which it turns into the
        // offset as it fixes the columns, and the rest goes into the offset below.
        q->separable = 1;
    } else {
        if (!q->separable) {
            status = qp_factor(env, qp, lp->data->objsen);
            if (!status) {
                extra_lines = qp->qfactor->n;
                extra_nz = qp->qfactor->n + qp->qfactor->nfactnz;
            }
        }
        if (!status && !qp_is_psd_quick(lp)) status = err_print(env, Err::QNotPsd, "objective");
    }
    if (!status) status = pre_create(env, lp, PRESOLVE_FOR_BARRIER, 0, extra_lines, extra_lines,
                                     extra_nz);
    if (!status) {
        // Primal and dual reductions both, and the nonlinear ones, whatever the settings; the
        // record keeps the settings' values for the reuse test.
        PresolveData *p = lp->presolve;
        if (fixed_q) p->obj_offset += qconst;
        const int saved_reduce = p->reduce, saved_prelinear = p->prelinear;
        p->reduce = 3;
        p->prelinear = 1;
        status = reduce(env, lp, p, &clock);
        // pre_finish lets the record go when presolve found nothing.
        if (lp->presolve == p) {
            p->reduce = saved_reduce;
            p->prelinear = saved_prelinear;
        }
    }
    qp_factor_free(&qp->qfactor);
    if (status) pre_free(env, lp);
    if (fixed_q) q->separable = saved_separable;
    return status;
}
