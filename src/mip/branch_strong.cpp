// Pseudo-costs and strong branching: rule 2 measures the pseudo-costs of columns never
// branched on by strong-branching trials and chooses by them; rule 3 runs trials at every
// node. Both fix columns whose trial shows a branch that cannot beat the incumbent, and both
// take a trial child whose LP solution is integral as the decision.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "env/env.h"
#include "env/error_codes.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "env/timer.h"
#include "mip/branching.h"
#include "mip/mip_context.h"
#include "mip/mip_scratch.h"
#include "mip/mip_thread.h"
#include "mip/node_loop.h"
#include "mip/node_lp_solve.h"
#include "mipcuts/clique_table.h"
#include "model/lin_container.h"
#include "model/mip_records.h"
#include "model/model.h"
#include "model/solution_status.h"
#include "model/sub_records.h"

namespace {

constexpr double kNone = 1e75;
// Caps the gap in br_select_strong, so a ratio degradation of 1e37 or more counts as hopeless even
// under a huge cutoff. In br_pseudo_init a trial degradation above it becomes the default cost,
// since dividing it by a fraction would give a useless one.
constexpr double kGapClamp = 1e37;
constexpr double kDefaultPseudoCost = 0.01;
constexpr double kNearTie = 0.2e-10;           // times max(|z|, 1e-9): a near tie of scores
constexpr double kNearTieBand = 5e-10;         // times max(|z|, 1e-9): who takes part in it
constexpr double kDirectionTie = 1e-6;         // times |z| + 1: equal estimates
constexpr int kIntegralChildInfeasLimit = 10;  // counts asked for up to this many
constexpr double kFractionPickMin = 0.001;

// The smaller degradation weighs ten times the larger, so a column that hurts both children beats
// a lopsided one: (2, 5) scores 25, while (0, 20) scores only 20.
double score_of(double d, double u) { return 10.0 * std::min(d, u) + std::max(d, u); }
bool has_extras(const SosData *sos, const LinContainer *lin) {
    return (sos && sos->count > 0) || lin_object_count(lin) > 0;
}

// The trial buffers, taken from the thread's scratch pool and given back on every exit.
struct TrialBuffers {
    MipThread *t;
    // The first line holds int arrays from pool class 1, the second double arrays from class 0.
    // They are void pointers so that one loop can fetch or return a whole group by slot address.
    void *cols = nullptr, *pos = nullptr, *down_count = nullptr, *up_count = nullptr;
    void *x = nullptr, *down = nullptr, *up = nullptr, *frac = nullptr;
    explicit TrialBuffers(MipThread *thread) : t(thread) {}
    // When only some of the buffers can be had, those already taken stay in their slots for the
    // destructor, so a caller can simply return its error.
    bool take() {
        ScratchPool *p = t->scratch;
        if (!p) return false;
        for (void **slot : {&cols, &pos, &down_count, &up_count})
            *slot = mip_scratch_get(t, 1, p->class_bytes[1]);
        for (void **slot : {&x, &down, &up, &frac}) *slot = mip_scratch_get(t, 0, p->class_bytes[0]);
        return cols && pos && down_count && up_count && x && down && up && frac;
    }
    ~TrialBuffers() {
        // Class and byte size must match the ones used in take() for the same slot.
        ScratchPool *p = t->scratch;
        if (!p) return;
        for (void **slot : {&cols, &pos, &down_count, &up_count}) mip_scratch_put(t, slot, 1, p->class_bytes[1]);
        for (void **slot : {&x, &down, &up, &frac}) mip_scratch_put(t, slot, 0, p->class_bytes[0]);
    }
    int *ints(void *b) { return static_cast<int *>(b); }
    double *doubles(void *b) { return static_cast<double *>(b); }
};

// Options with the MIP time left as the LP time limit, installed for the trials.
RunOptions trial_options(Environment *env, const MipThread *t) {
    RunOptions o = run_options_current(env);
    // Limit and start are on the timer's scale: with a limit of 100, a start at 20 and 50 elapsed,
    // 70 remain. An overrun gives zero, not a negative limit. Only the local copy of the options
    // is changed.
    o.lp.tilim = std::max(0.0, t->time_limit - (timer_elapsed(env) - t->start_time));
    return o;
}

// The trials through the engines of the run: 0, a stop code for an aborted or timed-out run,
// QVRERR_NO_MEMORY, or -1 for any other failure (which the rules absorb).
int run_trials(Environment *env, MipContext *ctx, Problem *lp, const MipThread *t,
               const char *ctype, const int *cols, int n, double *down, double *up,
               int *down_count, int *up_count, int threads) {
    const NodeLpEngines *eng = ctx->lp_engines;
    if (!eng || !eng->strong_branch) return -1;
    // RunScope gets the address of these options, so they are declared first and outlive it.
    const RunOptions o = trial_options(env, t);
    RunScope scope(env, &o);
    const int status = eng->strong_branch(env, lp, ctype, cols, n, down, up, down_count, up_count,
                                          t->strong_itlim, 1, threads);
    // Engine codes are compared by magnitude, so either sign is recognised. Callers tell the
    // results apart by sign: above zero ends the selection, below zero makes them fall back on a
    // simpler decision.
    const int code = std::abs(status);
    if (code == Err::StrongBranchAborted) return MIPSTAT_ABORT_INFEAS;
    if (code == Err::StrongBranchTimeLimit) return MIPSTAT_TIMELIM_INFEAS;
    if (code == QVRERR_NO_MEMORY) return QVRERR_NO_MEMORY;
    return status ? -1 : 0;
}

// The ratio rule over the thread's candidates and their degradations: the first strictly
// largest score above -1.
void ratio_rule(const Problem *lp, const MipThread *t, BranchDecision *dec) {
    int w = -1;
    double best = -1.0;
    for (int i = 0; i < t->cand_count; ++i) {
        const double sc = score_of(t->deg_down[i], t->deg_up[i]);
        if (sc > best) {
            best = sc;
            w = i;
        }
    }
    // With no score above -1, dec stays as the caller left it.
    if (w < 0) return;
    dec->column = br_cand_column(lp, t, w);
    dec->x = br_cand_value(lp, t, w);
    dec->down = t->deg_down[w];
    dec->up = t->deg_up[w];
    dec->score = best;
    // The child with the smaller degradation is taken first; equal ones go up.
    dec->direction = dec->down >= dec->up ? 'U' : 'D';
}

int fix_upper(Environment *env, Problem *lp, MipThread *t, int has_ext, const char *ctype,
              int j, double x) {
    // The tolerance makes a value just below an integer count as that integer: 3.4 gives the bound
    // 3, and 2.9999999 with a tolerance of 1e-5 also gives 3. The change is recorded for the node
    // before the LP is touched, so a failed record leaves the LP bound as it was.
    const double v = std::floor(x + t->epint);
    int status = node_record_bound_change(t, lp, has_ext, j, 'U', v, ctype ? ctype[j] : 'I');
    if (!status) status = mip_lp_set_ub(env, lp, j, v);
    return status;
}

int fix_lower(Environment *env, Problem *lp, MipThread *t, int has_ext, const char *ctype,
              int j, double x) {
    // Mirror of fix_upper: 3.4 gives 4, while 3.0000001 with a tolerance of 1e-5 stays at 3.
    const double v = std::ceil(x - t->epint);
    int status = node_record_bound_change(t, lp, has_ext, j, 'L', v, ctype ? ctype[j] : 'I');
    if (!status) status = mip_lp_set_lb(env, lp, j, v);
    return status;
}

}  // namespace

// Turns trial objectives into bound fixings. The trial values are in the model's own sense and s
// turns them into minimisation, the sense of cutoff and node_objective. If anything was fixed, dec
// names a fixed column with its surviving direction and node_objective rises; otherwise both stay
// untouched.
int br_strong_fixings(Environment *env, Problem *lp, MipThread *t, const LinContainer *lin,
                      const char *ctype, int n, const int *cols, const double *x,
                      const double *down, const double *up, double cutoff, BranchDecision *dec,
                      int *fixings) {
    const double s = lp->data->objsen;
    const int has_ext = lin_object_count(lin) > 0;
    double m = t->node_objective;
    int first = -1;
    *fixings = 0;
    for (int k = 0; k < n; ++k) {
        const bool up_hopeless = s * up[k] >= cutoff;
        const bool down_hopeless = s * down[k] >= cutoff;
        int status = 0;
        // A hopeless up branch leaves only the down child, so its objective bounds the node. With
        // cutoff 100, node 90, up 104 and down 93, the upper bound drops to the floor and the node
        // rises to 93. Solutions that beat the cutoff lie in the surviving child of each fixed
        // column, so the largest such bound holds.
        if (up_hopeless) {
            status = fix_upper(env, lp, t, has_ext, ctype, cols[k], x[k]);
            m = std::max(m, s * down[k]);
            ++*fixings;
        }
        if (!status && down_hopeless) {
            status = fix_lower(env, lp, t, has_ext, ctype, cols[k], x[k]);
            m = std::max(m, s * up[k]);
            ++*fixings;
        }
        if (status) return status;
        // Both sides fixed means crossed bounds, such as lower 4 over upper 3 for x = 3.4. The
        // node has nothing left to offer, so further columns are skipped and this one replaces any
        // earlier column in the decision.
        if (up_hopeless && down_hopeless) {
            first = k;
            break;
        }
        if ((up_hopeless || down_hopeless) && first < 0) first = k;
    }
    if (*fixings == 0) return 0;
    t->node_objective = m;
    dec->column = cols[first];
    dec->x = x[first];
    dec->down = dec->up = dec->score = 0.0;
    // kNone goes on the side that was cut off. If both sides are hopeless, the result is down with
    // up set to kNone.
    if (s * up[first] < cutoff) {
        dec->direction = 'U';
        dec->down = kNone;
    } else {
        dec->direction = 'D';
        dec->up = kNone;
    }
    return 0;
}

int br_integral_trial_child(const Problem *lp, const SosData *sos, const LinContainer *lin,
                            int n, const int *cols, const double *x, const int *down_count,
                            const int *up_count, const double *down, const double *up,
                            double z, BranchDecision *dec) {
    // A zero count proves a child feasible only if integrality is all that matters, so SOS sets or
    // container objects rule this out. Null counts mean that no trial counted infeasibilities.
    if (has_extras(sos, lin) || !down_count || !up_count) return 0;
    const double s = lp->data->objsen;
    double best = kNone;
    int w = -1;
    char direction = 'N';
    for (int k = 0; k < n; ++k) {
        // Among the integral children the one with the best objective wins: an up child at 95
        // loses to a down child at 93. On equal values the earlier column stays, and within a
        // column the up child.
        if (up_count[k] == 0 && s * up[k] < best) {
            best = s * up[k];
            w = k;
            direction = 'U';
        }
        if (down_count[k] == 0 && s * down[k] < best) {
            best = s * down[k];
            w = k;
            direction = 'D';
        }
    }
    if (w < 0) return 0;
    dec->column = cols[w];
    dec->x = x[w];
    // Stored as degradations from z in the minimisation sense, unlike the trial values, which are
    // full objectives.
    dec->down = s * down[w] - z;
    dec->up = s * up[w] - z;
    dec->direction = direction;
    dec->score = score_of(dec->down, dec->up);
    return 1;
}

// Fills cand_down and cand_up with estimates for the caller to score, or sets cand_count to 0 when
// dec must be taken as it stands. Pseudo-cost state 0 means unmeasured, -1 holds total
// degradations from a trial, and 1 holds costs per unit. State -1 exists only within this
// function: each measured column leaves the final loops in state 1 or back in 0.
int br_pseudo_init(Environment *env, MipData *mip, Problem *lp, const char *ctype,
                   const SosData *sos, const LinContainer *lin, BranchDecision *dec,
                   int *decided, int root) {
    MipThread *t = mip->thread;
    MipContext *ctx = mip->context;
    const LpData *d = lp->data;
    const SolutionState *sol = lp->solution;
    int basis_valid = 0;
    const bool head = sol && sol->head && lp_has_simplex_basis(lp, &basis_valid);
    const double eps = t->epint;
    const double z = t->node_objective;
    const double s = d->objsen;
    if (!head || has_extras(sos, lin)) {
        const int status = br_dual_estimates(lp, t, ctx, 2);
        if (status) return status;
    }
    // Without a simplex basis no trials are run, and only the dual estimates are used.
    if (!head) {
        br_candidate_dual_estimates(lp, t, ctx);
        return 0;
    }
    TrialBuffers buf(t);
    if (!buf.take()) return QVRERR_NO_MEMORY;
    int *cols = buf.ints(buf.cols);
    int *pos = buf.ints(buf.pos);
    double *xs = buf.doubles(buf.x);
    int n = 0;
    for (int i = 0; i < t->cand_count; ++i) {
        const int j = br_cand_column(lp, t, i);
        // Only unmeasured columns go to the trials; the others already have costs per unit.
        if (br_pseudo_state(ctx, j) != 0) continue;
        cols[n] = j;
        xs[n] = br_cand_value(lp, t, i);
        pos[n] = t->cand_index[i];
        ++n;
    }
    // All candidates are measured, so the estimate is cost times distance to the bound: costs 4
    // down and 2 up at fraction 0.3 give 1.2 and 1.4. dec is not touched on this path.
    if (n == 0) {
        for (int i = 0; i < t->cand_count; ++i) {
            const int j = br_cand_column(lp, t, i);
            const double f = t->cand_frac[i];
            t->cand_down[i] = br_pseudo_down(ctx, j) * f;
            t->cand_up[i] = br_pseudo_up(ctx, j) * (1.0 - f);
        }
        return 0;
    }
    // The default decision: the most fractional candidate.
    {
        // This decision stands if the trials fail or no estimate beats it. Its score is the
        // distance to the nearest integer, at most about 0.5, and the direction goes to that
        // integer, with 0.5 going up.
        int w = -1;
        double best = -1.0;
        for (int i = 0; i < t->cand_count; ++i) {
            const double f = t->cand_frac[i];
            const double g = std::min(f, 1.0 - f);
            if (g > best) {
                best = g;
                w = i;
            }
        }
        dec->column = br_cand_column(lp, t, w);
        dec->x = br_cand_value(lp, t, w);
        dec->down = dec->up = 0.0;
        dec->score = best;
        dec->direction = t->cand_frac[w] < 0.5 ? 'D' : 'U';
    }
    double *down = buf.doubles(buf.down);
    double *up = buf.doubles(buf.up);
    int *down_count = nullptr, *up_count = nullptr;
    // A limit of one iteration is served by ratio steps instead of trials. The counts stay null,
    // which keeps br_integral_trial_child from deciding.
    if (t->strong_itlim == 1) {
        double *frac = buf.doubles(buf.frac);
        for (int k = 0; k < n; ++k) frac[k] = xs[k] - std::floor(xs[k] + eps);
        const int status = br_ratio_steps(env, lp, t, n, pos, frac, eps, down, up);
        if (status) return status;
        for (int k = 0; k < n; ++k) {
            // Ratio steps yield degradations, but the code below expects objectives in the model's
            // sense. When maximising with z = -50, a degradation of 3 becomes 47, and s * 47 - z
            // gives back 3.
            down[k] = (down[k] + z) * s;
            up[k] = (up[k] + z) * s;
        }
    } else {
        down_count = buf.ints(buf.down_count);
        up_count = buf.ints(buf.up_count);
        const int status = run_trials(env, ctx, lp, t, ctype, cols, n, down, up, down_count,
                                      up_count, root ? t->threads : 1);
        if (status > 0) return status;
        // An empty list tells br_select_pseudocost to keep the most fractional candidate already
        // in dec.
        if (status < 0) {
            t->cand_count = 0;
            return 0;
        }
    }
    // The recount lists every fractional column again; the priority filter narrows it as
    // before the trials (a node starts at level 0).
    mip_count_node_infeasibilities(env, lp, t, ctype, sos, eps, 1);
    // Positions in the candidate list may have changed with the recount, so the trial results are
    // addressed through cols from here on.
    int level = 0;
    br_filter_by_priority(lp, t, &level);
    *decided = br_integral_trial_child(lp, sos, lin, n, cols, xs, down_count, up_count, down, up,
                                       z, dec);
    int fixings = 0;
    const double cutoff = inc_cutoff(ctx->incumbent);
    // An integral child is the decision already; fixing bounds as well would overwrite dec.
    if (!*decided) {
        const int status =
            br_strong_fixings(env, lp, t, lin, ctype, n, cols, xs, down, up, cutoff, dec, &fixings);
        if (status) return status;
    }
    // The trial results are kept within [0, cutoff - z]; on several threads another thread's
    // incumbent may have lowered the cutoff below z since this node's LP was solved, and a
    // negative bound would store negative costs that every thread then branches by.
    const double gap = std::max(cutoff - z, 0.0);
    // With z = 90 and cutoff 100, a trial at 104 is stored as 10 and one at 89.99 as 0. z was read
    // before br_strong_fixings could raise node_objective, so the degradations still refer to this
    // node's LP.
    auto clamp = [gap](double v) { return std::min(std::max(v, 0.0), gap); };
    for (int k = 0; k < n; ++k)
        br_pseudo_set(ctx, cols[k], -1, clamp(s * down[k] - z), clamp(s * up[k] - z));
    const double eprhs = run_lp(env)->eprhs;
    bool any = false;
    for (int i = 0; i < t->cand_count; ++i) {
        const int j = br_cand_column(lp, t, i);
        const double v = br_cand_value(lp, t, i);
        // Entries beyond the LP's columns get fraction 0 and so are barred below.
        const double f = j < d->cols ? v - std::floor(v + eps) : 0.0;
        const double g = std::min(f, 1.0 - f);
        // On a scaled LP the distance is also weighed by the column's scale: 1e-4 with scale 1e-3
        // is 1e-7, which falls under an eprhs of 1e-6 and bars the candidate.
        const double k = d->col_scale && d->row_scale && j < d->cols ? d->col_scale[j] : 1.0;
        const int state = j < d->cols ? br_pseudo_state(ctx, j) : 0;
        if (f <= eps || (g * k < eprhs && g > eprhs) || state == 0) {
            // Two such values score -1.1e76, below even the caller's starting runner-up of -1e75,
            // so a barred candidate can be neither best nor second.
            t->cand_down[i] = t->cand_up[i] = -kNone;
            continue;
        }
        // Totals become costs per unit: 3 down and 6 up at fraction 0.25 give 12 and 8. The test
        // above keeps f above eps, and the rounding in its formula keeps it below 1, so neither
        // division is by zero.
        if (state == -1) {
            const double sd = br_pseudo_down(ctx, j), su = br_pseudo_up(ctx, j);
            br_pseudo_set(ctx, j, 1, sd > kGapClamp ? kDefaultPseudoCost : sd / f,
                          su > kGapClamp ? kDefaultPseudoCost : su / (1.0 - f));
        }
        t->cand_down[i] = br_pseudo_down(ctx, j) * f;
        t->cand_up[i] = br_pseudo_up(ctx, j) * (1.0 - f);
        any = true;
    }
    // Columns that dropped out of the list or were barred still hold totals. Back in state 0 they
    // are measured again later, and a total is never read as a cost per unit.
    for (int k = 0; k < n; ++k)
        if (br_pseudo_state(ctx, cols[k]) == -1)
            br_pseudo_set(ctx, cols[k], 0, kDefaultPseudoCost, kDefaultPseudoCost);
    // Zero candidates make the caller return with dec as set by the default, the integral child or
    // the fixings.
    if (!any || *decided || fixings > 0) t->cand_count = 0;
    return 0;
}

int br_select_pseudocost(Environment *env, MipData *mip, Problem *lp, const char *ctype,
                         const SosData *sos, const LinContainer *lin, BranchDecision *dec,
                         int *decided, int root) {
    MipThread *t = mip->thread;
    MipContext *ctx = mip->context;
    // The pseudo-cost arrays belong to the context and are created on first use.
    if (!ctx->pseudo_state) {
        const int status = br_pseudo_create(ctx, lp->data->cols);
        if (status) return status;
    }
    const int before = t->cand_count;
    int status = br_pseudo_init(env, mip, lp, ctype, sos, lin, dec, decided, root);
    if (status) return status;
    // The list was emptied by br_pseudo_init, so dec is final.
    if (before != 0 && t->cand_count == 0) return 0;
    const int after = t->cand_count;
    const double z = t->node_objective;
    // The score already in dec is the one to beat. If no candidate exceeds it, w stays -1 and that
    // decision is kept.
    double b1 = dec->score, b2 = -kNone;
    int w = -1;
    for (int i = 0; i < t->cand_count; ++i) {
        const double sc = score_of(t->cand_down[i], t->cand_up[i]);
        if (sc > b1) {
            b2 = b1;
            b1 = sc;
            w = i;
        } else if (sc > b2) {
            b2 = sc;
        }
    }
    if (w < 0) return 0;
    const double scale = std::max(std::fabs(z), 1e-9);
    // At |z| = 1000 a lead under 2e-8 is a near tie, and all candidates within 5e-7 of the best
    // then compete by lock score. Quadratic models skip this.
    if (!lp_has_qobj(lp) && !lp_has_qconstrs(lp) && b1 - b2 < kNearTie * scale) {
        double best_lock = -1.0;
        for (int i = 0; i < t->cand_count; ++i) {
            if (score_of(t->cand_down[i], t->cand_up[i]) < b1 - kNearTieBand * scale) continue;
            const double lock = br_lock_score(lp, br_cand_column(lp, t, i), t->cand_frac[i]);
            if (lock > best_lock) {
                best_lock = lock;
                w = i;
            }
        }
    }
    const double est_down = t->cand_down[w], est_up = t->cand_up[w];
    // The ratio call below is asked for one candidate, so the winner moves to slot 0. The four
    // arrays are swapped together because they share an index.
    std::swap(t->cand_index[0], t->cand_index[w]);
    std::swap(t->cand_frac[0], t->cand_frac[w]);
    std::swap(t->cand_down[0], t->cand_down[w]);
    std::swap(t->cand_up[0], t->cand_up[w]);
    const int column = br_cand_column(lp, t, 0);
    const double x = br_cand_value(lp, t, 0);
    status = br_ratio_degradations(env, lp, t, 1, t->epint);
    if (status) return status;
    dec->column = column;
    dec->x = x;
    dec->down = t->deg_down[0];
    dec->up = t->deg_up[0];
    // The score is the best pseudo-cost score, even if the tie-break chose another column, while
    // down and up come from the ratio step.
    dec->score = b1;
    // The pseudo-cost estimates, not the ratio degradations, set the direction. At z = 99 they
    // must differ by at least 1e-4 to count.
    if (std::fabs(est_down - est_up) >= kDirectionTie * (std::fabs(z) + 1.0)) {
        dec->direction = est_down > est_up ? 'U' : 'D';
    } else {
        // The literal in more cliques goes first; on equal counts the fraction decides.
        const CliqueTable *cliques = ctx->clique_table;
        int pos = 0, neg = 0;
        // A column outside the clique table keeps two zero counts, which leaves the choice to the
        // fraction.
        if (cliques && cliques->occ_pos && column >= 0 && column < cliques->n) {
            pos = cliques->occ_count_pos[column];
            neg = cliques->occ_count_neg[column];
        }
        const double f = dec->x - std::floor(dec->x + t->epint);
        dec->direction = pos != neg ? (pos > neg ? 'U' : 'D') : (f > 0.5 ? 'U' : 'D');
    }
    // Restores the list length seen after br_pseudo_init, whatever the one-candidate ratio call
    // left.
    t->cand_count = after;
    return 0;
}

// Works from cheap to costly: ratio degradations for all candidates, fixings from them, then
// trials on the best few. Each stage that reaches a decision returns before the next.
int br_select_strong(Environment *env, MipData *mip, Problem *lp, const char *ctype,
                     const SosData *sos, const LinContainer *lin, BranchDecision *dec,
                     int *decided) {
    MipThread *t = mip->thread;
    MipContext *ctx = mip->context;
    const double z = t->node_objective;
    const double s = lp->data->objsen;
    const double cutoff = inc_cutoff(ctx->incumbent);
    const double gap = std::min(cutoff - z, kGapClamp);
    const double eps = t->epint;
    // Stays -1 when there is nothing to branch on.
    dec->column = -1;
    const int n = t->cand_count;
    int status = br_ratio_degradations(env, lp, t, n, eps);
    if (status) return status;
    if (n == 0) return 0;
    // A lone candidate needs no comparison, so it is taken without fixing or trials.
    if (n == 1) {
        ratio_rule(lp, t, dec);
        return 0;
    }
    // Ratio fixing: a branch whose one ratio step already reaches the gap is hopeless.
    const int has_ext = lin_object_count(lin) > 0;
    double m = 0.0;
    int last = -1;
    for (int i = 0; i < n; ++i) {
        const int j = br_cand_column(lp, t, i);
        const double x = br_cand_value(lp, t, i);
        // With z = 90 and cutoff 100 the gap is 10: degradations of 12 up and 4 down cut off the
        // up branch and lift the node to 94. Here m is a degradation added to z later, not an
        // objective as in br_strong_fixings.
        if (t->deg_up[i] >= gap) {
            status = fix_upper(env, lp, t, has_ext, ctype, j, x);
            if (status) return status;
            m = std::max(m, t->deg_down[i]);
            last = i;
        }
        if (t->deg_down[i] >= gap) {
            status = fix_lower(env, lp, t, has_ext, ctype, j, x);
            if (status) return status;
            m = std::max(m, t->deg_up[i]);
            last = i;
        }
    }
    if (last >= 0) {
        t->node_objective = z + m;
        dec->column = br_cand_column(lp, t, last);
        dec->x = br_cand_value(lp, t, last);
        dec->down = dec->up = dec->score = 0.0;
        // As in br_strong_fixings, the cut-off side gets kNone, but here the last fixed column is
        // reported instead of the first.
        if (t->deg_up[last] < gap) {
            dec->direction = 'U';
            dec->down = kNone;
        } else {
            dec->direction = 'D';
            dec->up = kNone;
        }
        return 0;
    }
    // The ratio degradations already are the one-step result, so no trial is run.
    if (t->strong_itlim == 1) {
        ratio_rule(lp, t, dec);
        return 0;
    }
    TrialBuffers buf(t);
    if (!buf.take()) return QVRERR_NO_MEMORY;
    int *cols = buf.ints(buf.cols);
    double *xs = buf.doubles(buf.x);
    // The fraction buffer serves as the score list here.
    double *sc = buf.doubles(buf.frac);
    const int limit = std::min(run_mip(env)->strongcandlim, n);
    for (int i = 0; i < n; ++i) sc[i] = score_of(t->deg_down[i], t->deg_up[i]);
    int picked = 0;
    // Each round takes the best remaining score and marks it with -kNone, so the trial columns
    // come out in descending order, with the earlier candidate first on ties.
    for (; picked < limit; ++picked) {
        int w = -1;
        double best = -1.0;
        for (int i = 0; i < n; ++i)
            if (sc[i] > best) {
                best = sc[i];
                w = i;
            }
        // No remaining score is above -1, so the most fractional unpicked candidate is used. One
        // closer than 0.001 to an integer ends the picking, unless nothing has been picked yet.
        if (w < 0) {
            double g_best = -1.0;
            for (int i = 0; i < n; ++i) {
                if (sc[i] == -kNone) continue;
                const double f = t->cand_frac[i];
                const double g = std::min(f, 1.0 - f);
                if (g > g_best) {
                    g_best = g;
                    w = i;
                }
            }
            if (w < 0 || (g_best < kFractionPickMin && picked > 0)) break;
        }
        sc[w] = -kNone;
        cols[picked] = br_cand_column(lp, t, w);
        xs[picked] = br_cand_value(lp, t, w);
    }
    double *down = buf.doubles(buf.down);
    double *up = buf.doubles(buf.up);
    // With more infeasibilities than the limit the trials get null count arrays, and the
    // integral-child check is skipped.
    const bool counts = t->total_infeas <= kIntegralChildInfeasLimit;
    int *down_count = counts ? buf.ints(buf.down_count) : nullptr;
    int *up_count = counts ? buf.ints(buf.up_count) : nullptr;
    // Trials use several threads only when the run itself has one; otherwise each thread runs its
    // own trials alone.
    const int threads = t->threads <= 1 ? run_mip(env)->strongthreadlim : 1;
    status = run_trials(env, ctx, lp, t, ctype, cols, picked, down, up, down_count, up_count,
                        threads);
    if (status > 0) return status;
    // Without trial results the middle pick is branched up, for example index 3 of 7, with no
    // degradations known.
    if (status < 0) {
        const int k = picked / 2;
        dec->column = cols[k];
        dec->x = xs[k];
        dec->direction = 'U';
        dec->down = dec->up = dec->score = 0.0;
        return 0;
    }
    if (counts) {
        *decided = br_integral_trial_child(lp, sos, lin, picked, cols, xs, down_count, up_count,
                                           down, up, z, dec);
        if (*decided) return 0;
    }
    int fixings = 0;
    status = br_strong_fixings(env, lp, t, lin, ctype, picked, cols, xs, down, up, cutoff, dec,
                               &fixings);
    // An error or any fixing ends the selection; in the second case dec has been filled.
    if (status || fixings) return status;
    int w = -1;
    double best = -kNone;
    for (int k = 0; k < picked; ++k) {
        // Scores are taken on full objectives, negated when maximising. Leaving out z shifts every
        // score by the same 11 * z, so the ranking holds: 93 and 96 score 1026, and with z = 90
        // the degradations 3 and 6 score 36, which is 990 less.
        const double score = s > 0 ? score_of(down[k], up[k]) : score_of(-down[k], -up[k]);
        if (score > best) {
            best = score;
            w = k;
        }
    }
    if (w < 0) return 0;
    dec->column = cols[w];
    dec->x = xs[w];
    // Unlike the score, these are degradations from z.
    dec->down = s * down[w] - z;
    dec->up = s * up[w] - z;
    dec->score = best;
    dec->direction = dec->down >= dec->up ? 'U' : 'D';
    return 0;
}
