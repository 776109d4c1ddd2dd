// MIP starts in the search: checking a stored start, solving the node problem with the start's
// columns fixed and offering its solution to the incumbent; refreshing the stored start from
// the incumbent.
#include "mip/mip_start.h"

#include <algorithm>
#include <cmath>

#include "env/channels.h"
#include "env/env.h"
#include "env/error_codes.h"
#include "env/memory.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "env/utility.h"
#include "mip/incumbent.h"
#include "mip/mip.h"
#include "mip/mip_context.h"
#include "mip/mip_thread.h"
#include "mip/node_loop.h"
#include "mip/node_lp_bounds.h"
#include "mip/node_lp_solve.h"
#include "mip/root_data.h"
#include "mip/sos_branching.h"
#include "model/mip_records.h"
#include "model/model.h"
#include "model/operations.h"
#include "model/start.h"
#include "model/solution_status.h"

namespace {

// Carries values between a stored start and the incumbent in both directions. On the way in,
// mip_start_process builds the root data and the node LP, has check_values list the columns to fix
// and sets_hold test the special ordered sets, then writes the fixings as bounds and leaves the
// remaining columns to the LP in solve_fixed. The fixings go to lp->node, which is released before
// the return, so they do not outlast the call. A start that fails a check costs a warning and
// gives 0; only a stop or an error gives another status. On the way out, mip_start_from_incumbent
// builds a new start from the incumbent's point.
constexpr double kAbsent = 1e19;            // start values this large count as absent
constexpr double kMachineEps = 2.220446049250313e-16;
constexpr int kMissingShown = 5;            // missing-value warnings printed by name
constexpr int kDisplayFixedStart = 4;       // MIPDISPLAY from which the start's LP is announced
constexpr int kStartValuesKept = 2;         // the hidden start switch that keeps primal values

// Per column, 1 for a continuous member of a special ordered set; NULL without sets (or when
// out of memory, reported through *status).
char *continuous_set_members(const LpData *d, int *status) {
    *status = 0;
    const SosData *sos = d->sos;
    if (!sos || sos->count == 0) return nullptr;
    char *member = alloc_zeroed<char>(static_cast<size_t>(std::max(d->cols, 1)));
    if (!member) {
        *status = QVRERR_NO_MEMORY;
        return nullptr;
    }
    // beg holds count + 1 offsets, so its last one is the number of entries over all sets: with
    // beg {0, 3, 5} and two sets the loop visits five. A column in several sets is simply marked
    // again.
    for (int p = 0; p < sos->beg[sos->count]; ++p) {
        const int j = sos->ind[p];
        // Without a ctype array every column counts as continuous, so each set member is marked.
        if (!d->ctype || d->ctype[j] == 'C') member[j] = 1;
    }
    return member;
}

const char *column_name(Environment *env, const LpData *d, int j) {
    return names_default_column(env, const_cast<const char **>(d->colnames), d->cols, j);
}

// The checks of the start's values; 1 when the start can be used, with the fixings listed.
// Every rejection prints its warnings.
int check_values(Environment *env, const LpData *d, const LpData *nd, const MipStart *start,
                 const char *member, double t, double f, char *seen, int *fix_cols,
                 double *fix_vals, int *fixings) {
    Channel *w = env->chan_warning;
    *fixings = 0;
    for (int k = 0; k < start->count; ++k) {
        const int j = start->cols[k];
        const double v = start->values[k];
        // Written as a negated "less than" so that a NaN is skipped as absent along with the huge
        // values. A skipped integer column is not marked in seen and is reported as missing
        // further down.
        if (!(std::fabs(v) < kAbsent)) continue;
        // The bounds are those of the node LP, not of lp, because that is the problem the value
        // will be fixed in. f widens them on both sides: with an upper bound of 1 and f = 1e-6,
        // 1.0000005 passes and 1.00001 is rejected.
        if (v < nd->lb[j] - f || v > nd->ub[j] + f) {
            msg_print(w, "Warning: MIP start value for variable '%.255s' is infeasible.\n",
                      column_name(env, d, j));
            return 0;
        }
        const char type = d->ctype ? d->ctype[j] : 'C';
        if (type == 'B' || type == 'I') {
            seen[j] = 1;
            // Adding t before the floor makes values just below an integer count as that integer.
            // With t = 1e-5, 2.999995 gives floor(3.000005) = 3 and a distance of 5e-6, which
            // passes; 2.5 gives 2 and a distance of 0.5, which is rejected.
            if (std::fabs(v - std::floor(v + t)) > t) {
                msg_print(w, "Warning:  Non-integral MIP start value for variable '%.255s'.\n",
                          column_name(env, d, j));
                msg_print(w, "          MIP start values ignored.\n");
                // A nonzero set member is left for the LP to choose, while one within t of zero is
                // held there. Continuous columns outside the sets get past this test and are fixed
                // at their start values too.
                return 0;
            }
        } else if (member && member[j] && !(std::fabs(v) < t)) {
            continue;   // a continuous set member is fixed only at zero
        }
        // The value is listed as given, not rounded, so an integer column may be fixed slightly
        // off its integer. At most one entry is added per start entry, which is why arrays of
        // start->count entries are enough.
        fix_cols[*fixings] = j;
        fix_vals[(*fixings)++] = v;
    }
    int integers = 0, with_value = 0;
    for (int j = 0; j < d->cols; ++j) {
        const char type = d->ctype ? d->ctype[j] : 'C';
        if (type != 'B' && type != 'I') continue;
        ++integers;
        // Counts columns through seen rather than start entries, so a column listed twice cannot
        // make up for one that has no value.
        with_value += seen[j] != 0;
    }
    if (with_value < integers) {
        int missing = 0;
        for (int j = 0; j < d->cols; ++j) {
            const char type = d->ctype ? d->ctype[j] : 'C';
            if ((type != 'B' && type != 'I') || seen[j]) continue;
            // Counting goes on after the printing stops, so the total for the closing message is
            // right: with 8 columns missing, 5 are named and the next message reports 3.
            if (++missing <= kMissingShown)
                msg_print(w, "Warning:  MIP start value missing for variable '%.255s'\n",
                          column_name(env, d, j));
        }
        if (missing > kMissingShown)
            msg_print(w, "Warning:  %d value missing messages not printed.\n",
                      missing - kMissingShown);
        msg_print(w, "Warning:  MIP start values needed for all integer variables.\n");
        msg_print(w, "          MIP start values ignored.\n");
        return 0;
    }
    return 1;
}

// The set check of a full point: the start's values, 1e20 for every column without one.
int sets_hold(const Problem *lp, const MipStart *start, double t, int *status) {
    const LpData *d = lp->data;
    *status = 0;
    if (!d->sos || d->sos->count == 0) return 1;
    double *x = alloc_array<double>(static_cast<size_t>(std::max(d->cols, 1)));
    if (!x) {
        *status = QVRERR_NO_MEMORY;
        return 0;
    }
    // A column without a value gets 1e20, not 0, so the set check does not take it for a zero.
    // Absent values in the start are passed over below and keep the 1e20 as well.
    std::fill(x, x + d->cols, 1e20);
    for (int k = 0; k < start->count; ++k)
        if (std::fabs(start->values[k]) < kAbsent) x[start->cols[k]] = start->values[k];
    int violated = 0;
    double sum = 0.0;
    mip_sos_infeasibility_total(lp, d->sos, x, t, 0, &violated, &sum);
    mem_free(&x);
    return violated == 0;
}

// Solves the node problem with the start's columns fixed and offers an optimal solution to the
// incumbent. 0, a stop status or an error.
int solve_fixed(Environment *env, Problem *lp, MipContext *ctx, double start_time) {
    const MipSettings *ms = run_mip(env);
    Problem *node = lp->node;
    // A private copy of the options: the changes below apply to this one solve and leave the
    // user's settings alone.
    RunOptions o = run_options_current(env);
    if (ms->mipdisplay >= kDisplayFixedStart) {
        msg_print(env->chan_results, "Solving with fixed MIP start values.\n");
    } else {
        o.lp.predisp = 0;
        o.lp.simdisplay = 0;
        o.lp.siftdisplay = 0;
        o.bar.bardisplay = 0;
    }
    o.lp.spx_early_accept = 0;
    SubproblemResult sub{0, -1};
    double iterations = 0.0, objective = 0.0;
    int status;
    {
        // The block limits the lifetime of the scope, so the altered options end with the solve
        // and the messages and incumbent calls after it run under the earlier ones.
        RunScope scope(env, &o);
        status = mip_solve_node_lp(env, ctx, node, lp->mip, lp->data->ctype, start_time,
                                   o.lp.tilim, 0, ms->startalg, &sub, &iterations, &objective,
                                   nullptr);
    }
    if (status == MIPSTAT_TIMELIM_INFEAS || status == MIPSTAT_ABORT_INFEAS) return status;
    // Codes from 1000 up and negative codes are errors and end the run's start processing. Other
    // nonzero codes fall through and are treated below as a solve that gave no usable point.
    if (status >= 1000 || status < 0) return status;
    const int lpstat = lp_get_stat(node);
    if (status != 0 || lpstat != SOLSTAT_OPTIMAL) {
        if (lpstat != 0 && ms->mipdisplay >= 1) {
            char text[128];
            msg_print(env->chan_results,
                      "\nSubproblem optimization status using MIP start values: %s.\n",
                      lp_get_stat_string(lpstat, text));
        }
        if (lpstat == SOLSTAT_INFEASIBLE)
            msg_print(env->chan_warning, "Warning:  MIP start values are infeasible.\n");
        else
            msg_print(env->chan_warning,
                      "Warning:  MIP start values ignored because of non-optimal\n"
                      "          subproblem optimization.\n");
        // A start whose LP is infeasible or not optimal is no error: the caller gets 0 and the
        // search goes on without it.
        return 0;
    }
    // The thread record is made only once there is an optimal point to offer. It stays attached to
    // lp->mip, and mip_start_process frees it on its way out.
    status = mip_thread_create(env, lp);
    if (status) return status;
    CallbackInfo info;
    const LpData *d = lp->data;
    mcb_info_init(&info, lp, lp, ctx, env, node, lp->mip, d->ctype, d->sos, d->lin, 0);
    double value = 0.0;
    status = lp_get_obj_val(env, node, &value);
    if (status) return -std::abs(status);
    int accepted = 0;
    // Found before the search's first node: node number 0 (-1 would mean no solution).
    status = inc_accept_node_solution(ctx->incumbent, 0, 0, &info, node->data->objsen * value,
                                      env, node, &accepted);
    if (status) return status;
    if (accepted) {
        inc_take_thread_best(ctx->incumbent, env, 0);
        if (ms->mipdisplay != 0)
            msg_print(env->chan_results, "MIP start values provide initial solution.\n");
    } else {
        msg_print(env->chan_warning, "Warning:  MIP start values rejected.\n");
    }
    return 0;
}

}  // namespace

// After the early return for lazy constraints there is one exit: each step runs only while status
// is 0, and a failure falls through to the common release at the end.
int mip_start_process(Environment *env, Problem *lp, double start_time, double user_epint) {
    const LpData *d = lp->data;
    if (d->lazy_constraints && d->lazy_constraints->rcnt > 0) {
        msg_print(env->chan_warning,
                  "Warning:  MIP start values can not be used with lazy constraints.\n");
        return 0;
    }
    MipContext *ctx = lp->mip->context;
    const MipStart *start = lp->mip->start;
    // The floor keeps a user tolerance of 0 from turning the integrality and set tests into exact
    // comparisons.
    const double t = std::max(user_epint, kMachineEps);
    const double f = run_lp(env)->eprhs;
    int status = mip_root_data_init(env, lp, ctx);
    // Must come before check_values, which reads the bounds of the node problem created here from
    // the context's global bounds.
    if (!status) status = mip_nodelp_create(env, lp, ctx->global_lb, ctx->global_ub);
    const size_t cols = static_cast<size_t>(std::max(d->cols, 1));
    const size_t entries = static_cast<size_t>(std::max(start->count, 1));
    // Zeroed, because check_values only ever sets marks and counts the columns left unmarked. The
    // other three arrays are written before they are read.
    char *seen = status ? nullptr : alloc_zeroed<char>(cols);
    int *fix_cols = status ? nullptr : alloc_array<int>(entries);
    double *fix_vals = status ? nullptr : alloc_array<double>(entries);
    char *kinds = status ? nullptr : alloc_array<char>(entries);
    if (!status && (!seen || !fix_cols || !fix_vals || !kinds)) status = QVRERR_NO_MEMORY;
    char *member = status ? nullptr : continuous_set_members(d, &status);
    int fixings = 0;
    bool usable = false;
    if (!status)
        usable = check_values(env, d, lp->node->data, start, member, t, f, seen, fix_cols,
                              fix_vals, &fixings) != 0;
    // status is tested again after the call because sets_hold also returns 0 when it runs out of
    // memory, and that must not be reported as a violated set.
    if (!status && usable && !sets_hold(lp, start, t, &status) && !status) {
        msg_print(env->chan_warning,
                  "Warning:  MIP start values infeasible for Special Ordered Sets.\n"
                  "          MIP start values ignored.\n");
        usable = false;
    }
    // With nothing to fix, as when the problem has no integer columns and no value is present, no
    // LP is solved and the result is 0.
    if (!status && usable && fixings > 0) {
        // One 'B' entry per column sets the lower and the upper bound to the start value together,
        // which is what fixes the column.
        std::fill(kinds, kinds + fixings, 'B');
        status = mip_lp_chgbds(env, lp->node, fixings, fix_cols, kinds, fix_vals);
        if (status) status = -std::abs(status);
        if (!status) status = solve_fixed(env, lp, ctx, start_time);
    }
    mem_free(&seen);
    mem_free(&fix_cols);
    mem_free(&fix_vals);
    mem_free(&kinds);
    mem_free(&member);
    lp_release_node_problem(env, lp);
    mip_context_free_members(env, lp, ctx);
    mip_thread_free(&lp->mip->thread, d->range_end);
    if (status != 0 && run_mip(env)->mipdisplay >= 1) {
        if (status == MIPSTAT_ABORT_INFEAS)
            msg_print(env->chan_results, "Aborted during MIP start processing.\n");
        else if (status == MIPSTAT_TIMELIM_INFEAS)
            msg_print(env->chan_results, "Time limit during MIP start processing.\n");
    }
    return status;
}

int mip_start_from_incumbent(Environment *env, Problem *lp) {
    if (!lp->mip) return 0;
    // The old start goes first, whatever follows: each early return below leaves the problem
    // without a start rather than with an outdated one.
    mip_start_free(&lp->mip->start);
    const MipContext *ctx = lp->mip->context;
    const double *x = ctx ? inc_x(ctx->incumbent) : nullptr;
    // x is also NULL when there is no context, so this order of tests keeps ctx from being
    // dereferenced then.
    if (!x || !inc_exists(ctx->incumbent)) return 0;
    const LpData *d = lp->data;
    int status = 0;
    char *member = continuous_set_members(d, &status);
    if (status) return status;
    int n = 0;
    // The smaller count keeps j valid both in the problem's arrays and in the incumbent's x should
    // their sizes differ.
    const int cols = std::min(d->cols, ctx->incumbent->cols);
    auto kept = [&](int j) { return (d->ctype && d->ctype[j] != 'C') || (member && member[j]); };
    // First pass of two: it sizes the arrays, and the filling loop below uses the same test, so
    // count ends at n. For column types C, B, I, C without sets, n is 2 and columns 1 and 2 are
    // stored.
    for (int j = 0; j < cols; ++j) n += kept(j);
    MipStart *start = alloc_zeroed<MipStart>(1);
    if (start) {
        start->cols = alloc_array<int>(static_cast<size_t>(std::max(n, 1)));
        start->values = alloc_array<double>(static_cast<size_t>(std::max(n, 1)));
    }
    if (!start || !start->cols || !start->values) {
        mip_start_free(&start);
        mem_free(&member);
        return QVRERR_NO_MEMORY;
    }
    for (int j = 0; j < cols; ++j) {
        if (!kept(j)) continue;
        start->cols[start->count] = j;
        start->values[start->count++] = x[j];
    }
    mem_free(&member);
    // From here the problem owns the start, so a later failure has to release it through
    // lp->mip->start.
    lp->mip->start = start;
    // Under the hidden start switch at 2 the incumbent's values also become the problem's
    // starting point.
    if (run_lp(env)->presolve_retry == kStartValuesKept) {
        status = lp_install_start(env, lp, nullptr, nullptr, x, nullptr, nullptr, nullptr,
                                  START_MIP);
        // This one code is taken as success and the new start is kept; any other error discards
        // it.
        if (status == Err::IntSolnUnavailable) status = 0;
        if (status) mip_start_free(&lp->mip->start);
    }
    return status;
}
