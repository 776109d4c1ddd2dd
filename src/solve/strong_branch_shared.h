// What the strong branching of a linear and of a quadratic node problem share: the parameters
// the trials change, the statuses a node may branch from, the cutoff of a branch estimate and
// the unit conversions of a column value.
#pragma once

#include <algorithm>
#include <cmath>

#include "env/settings.h"
#include "model/model.h"
#include "model/solution_status.h"

// The parameters the trials change, and their values on entry.
struct SbParams {
    int advind, dpriind, itlim, early_accept, reinv;
    double objllim, objulim;
    explicit SbParams(const LpSettings *ps)
        : advind(ps->advind), dpriind(ps->dpriind), itlim(ps->itlim),
          early_accept(ps->spx_early_accept), reinv(ps->reinv), objllim(ps->objllim),
          objulim(ps->objulim) {}
    void restore(LpSettings *ps) const {
        ps->advind = advind;
        ps->dpriind = dpriind;
        ps->itlim = itlim;
        ps->spx_early_accept = early_accept;
        ps->reinv = reinv;
        ps->objllim = objllim;
        ps->objulim = objulim;
    }
};

// A node solution the trials may start from: optimal, or optimal with unscaled
// infeasibilities.
inline bool sb_usable_status(int status) {
    return status == SOLSTAT_OPTIMAL || status == SOLSTAT_OPTIMAL_INFEAS;
}

// The estimate of a branch that reached the objective limit: 1e5 times the smallest power of
// ten at least |z0| (and 1), in the objective's direction (sense 1 minimise, -1 maximise),
// held inside the objective limit on entry.
inline double sb_cutoff(double z0, double sense, const SbParams &entry) {
    double p = 1.0;
    while (p < std::fabs(z0)) p *= 10.0;
    double cutoff = sense * 1e5 * p;
    if (sense > 0 && cutoff > entry.objulim)
        cutoff = entry.objulim + 1e-10 * std::fabs(entry.objulim);
    if (sense < 0 && cutoff < entry.objllim)
        cutoff = entry.objllim - 1e-10 * std::fabs(entry.objllim);
    return cutoff;
}

// Value conversions of column j between the user's units and the stored (scaled) ones.
inline double sb_to_user(const LpData *d, int j, double v) {
    return d->col_scale && d->row_scale ? v / d->col_scale[j] : v;
}
inline double sb_to_stored(const LpData *d, int j, double v) {
    if (v <= -kInfBound || v >= kInfBound) return v;
    return d->col_scale && d->row_scale ? v * d->col_scale[j] : v;
}

// Every estimate starts at the node objective z0, every given count at -1.
inline void sb_start_estimates(int n, double z0, double *down, double *up, int *downcnt,
                               int *upcnt) {
    for (int t = 0; t < n; ++t) {
        down[t] = up[t] = z0;
        if (downcnt) downcnt[t] = -1;
        if (upcnt) upcnt[t] = -1;
    }
}

// The branch bounds of column j at the stored basic value xb: the down branch's upper bound is
// the floor of the value, the up branch's lower bound that floor plus 1, each held within the
// column's bounds.
inline void sb_branch_bounds(const LpData *d, int j, double xb, double *down_ub, double *up_lb) {
    const double fl = std::floor(sb_to_user(d, j, xb));
    *down_ub = std::max(sb_to_stored(d, j, fl), d->lb[j]);
    *up_lb = std::min(sb_to_stored(d, j, fl + 1.0), d->ub[j]);
}

// Both estimates of a candidate at or beyond the cutoff in the objective's direction.
inline bool sb_both_cut_off(double down, double up, double cutoff, double sense) {
    return sense > 0 ? (down >= cutoff && up >= cutoff) : (down <= cutoff && up <= cutoff);
}

struct Environment;
struct LuFactor;
struct Problem;
struct SolutionState;

// The factor and solution records of the basis the trials start from, detached from the
// problem while fresh records serve the trials.
struct SbSavedBasis {
    SolutionState *solution = nullptr;
    LuFactor *factor = nullptr;
    FactorSizing sizing;          // the problem's factor sizing at the detach, which a
                                  // trial's factor may grow: written back after each
    bool detached = false;
};

// Detaches the problem's factor and solution into b (with the factor-sizing values) and makes
// fresh ones (a dual solution record, an empty factor). 0 or the error of the fresh records,
// with b holding the detached ones either way.
int sb_detach_basis(Environment *env, Problem *lp, SbSavedBasis *b);
// Frees the trial records and puts those of b back, with the factor-sizing values.
void sb_attach_basis(Problem *lp, SbSavedBasis *b);
// The saved solution into the problem's trial solution record: statuses, reduced costs, head,
// basic values, duals, per-position costs and bounds and the scalar fields, as a dual run
// with no iterations made; the superbasic lists are emptied.
void sb_copy_saved_solution(Problem *lp, const SolutionState *saved);
// The saved factor into the problem's trial factor, the status cleared. Without a factor to
// copy the trial factor is reset (the trial factors anew). 0, or QVRERR_NO_MEMORY after
// announcing the end of strong branching (the trial records are then dropped).
int sb_copy_saved_factor(Environment *env, Problem *lp, const LuFactor *saved);
