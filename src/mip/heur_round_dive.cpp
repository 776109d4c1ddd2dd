// The rounding dive of the node heuristics (variant 4): rounds integer columns directly in the
// node LP by one of three rules and solves it again, until its solution is integer feasible
// (then it goes through the gate), the LP is infeasible or cut off, or the rounds run out. The
// rule it starts with is drawn against an adaptive threshold of the context, which a success
// moves toward the rule that succeeded.
#include <algorithm>
#include <cmath>

#include "env/error_codes.h"
#include "env/random.h"
#include "mip/heur_dive.h"
#include "mip/heur_round_dive.h"
#include "mip/heuristics.h"
#include "mip/mip.h"
#include "mip/mip_context.h"
#include "mip/mip_scratch.h"
#include "mip/mip_thread.h"
#include "mip/node_lp_bounds.h"
#include "model/model.h"
#include "model/operations.h"
#include "model/problem.h"
#include "model/sub_records.h"

namespace {

constexpr double kFixedWidth = 1e-10;
constexpr double kValueLimit = 2100000000.0;
constexpr double kRoundTolerance = 1e-10;
constexpr double kBinaryDownShare = 0.2;    // damping of the down draw of a binary
constexpr double kThresholdFloor = 1e-10;
constexpr double kThresholdDown = 0.9;      // after a success of the extremes rule
constexpr double kThresholdUp = 1.1;        // after a success of the random rule

// The node LP's x, unscaled bounds and basis head with the fixings a rule collects, in the
// thread's scratch buffers.
struct RuleWork {
    Environment *env;
    Problem *lp;
    MipThread *t;
    const char *ctype;
    int n;
    double epint;
    const double *x;
    double *lb;
    double *ub;
    int *cols;                // fixings: columns and values
    double *values;
    int count;
    const int *head;          // basic column per row position; NULL without a basis head
    int head_count;
    void *bufs[4];

    static constexpr int kClasses[4] = {0, 0, 1, 0};

    bool integer(int j) const { return ctype[j] == 'B' || ctype[j] == 'I'; }
    bool free_col(int j) const { return ub[j] - lb[j] > kFixedWidth; }
    double frac(int j) const { return std::fabs(x[j] - std::floor(x[j] + epint)); }
    // Free integer column whose value is considered.
    bool candidate(int j) const {
        return integer(j) && free_col(j) && std::fabs(x[j]) < kValueLimit;
    }
    bool fractional(int j) const { return candidate(j) && frac(j) > epint; }
    void fix(int j, double v) {
        cols[count] = j;
        values[count++] = v;
        lb[j] = v;
        ub[j] = v;
    }
    void round_down(int j) { fix(j, std::floor(x[j] + kRoundTolerance)); }
    void round_up(int j) { fix(j, std::floor(x[j] + kRoundTolerance) + 1.0); }
};

// Reads x into the thread's buffer and the node LP's bounds and basis head; 0, a negated
// status, or 1 when the LP is not optimal (the rule does nothing then).
int rule_begin(Environment *env, Problem *node_lp, MipData *mipdata, const char *ctype,
               RuleWork *w) {
    MipThread *t = mipdata->thread;
    *w = RuleWork{};
    w->env = env;
    w->lp = node_lp;
    w->t = t;
    w->ctype = ctype;
    w->n = node_lp->data->cols;
    w->epint = t->epint;
    if (lp_get_stat(node_lp) != 1 || !ctype || !t->x) return 1;
    if (!mip_scratch_get_set(t, w->n, 4, RuleWork::kClasses, w->bufs)) return -QVRERR_NO_MEMORY;
    w->lb = static_cast<double *>(w->bufs[0]);
    w->ub = static_cast<double *>(w->bufs[1]);
    w->cols = static_cast<int *>(w->bufs[2]);
    w->values = static_cast<double *>(w->bufs[3]);
    int status = lp_get_x(env, node_lp, t->x, 0, w->n - 1);
    if (!status) status = lp_get_lb(env, node_lp, w->lb, 0, w->n - 1);
    if (!status) status = lp_get_ub(env, node_lp, w->ub, 0, w->n - 1);
    if (status) {
        mip_scratch_put_set(t, 4, RuleWork::kClasses, w->bufs);
        return -status;
    }
    w->x = t->x;
    int basis_valid = 0;
    const SolutionState *sol = node_lp->solution;
    if (sol && sol->head && lp_has_simplex_basis(node_lp, &basis_valid)) {
        w->head = sol->head;
        w->head_count = node_lp->data->rows;
    }
    return 0;
}

// Sets both node LP bounds of the collected columns; the count goes to *fixed.
int rule_end(RuleWork *w, int counted, int *fixed) {
    int status = 0;
    if (w->count > 0) {
        char *kinds = reinterpret_cast<char *>(w->lb);
        std::fill(kinds, kinds + w->count, 'B');
        status = mip_lp_chgbds(w->env, w->lp, w->count, w->cols, kinds, w->values);
    }
    *fixed = counted;
    mip_scratch_put_set(w->t, 4, RuleWork::kClasses, w->bufs);
    return status ? -status : 0;
}

bool usable(const Problem *node_lp) {
    const int s = lp_get_stat(node_lp);
    return s == 1 || s == 5;
}

}  // namespace

int heur_round_dive_extremes(Environment *env, Problem *node_lp, MipData *mipdata,
                             const char *ctype, int *fixed) {
    *fixed = 0;
    RuleWork w;
    const int begin = rule_begin(env, node_lp, mipdata, ctype, &w);
    if (begin) return begin < 0 ? begin : 0;
    const int n = w.n;
    const double eps = w.epint;
    double hmax = 0.0, hmin = 1.0;
    for (int j = 0; j < n; ++j) {
        if (!w.fractional(j)) continue;
        hmax = std::max(hmax, w.frac(j));
        hmin = std::min(hmin, w.frac(j));
    }
    if (hmax - hmin >= eps) {
        for (int j = 0; j < n; ++j) {
            if (!w.fractional(j)) continue;
            const double h = w.frac(j);
            if (h <= hmin) w.round_down(j);
            else if (h >= hmax) w.round_up(j);
        }
    } else if (w.head && w.head_count > 0) {
        // The basic fractional column of least range, scanning the head from its middle.
        int best = -1;
        double best_range = 0.0;
        const int start = w.head_count / 2;
        for (int s = 0; s < w.head_count; ++s) {
            const int j = w.head[(start + s) % w.head_count];
            if (j < 0 || j >= n || !w.fractional(j)) continue;
            const double range = w.ub[j] - w.lb[j];
            if (best < 0 || range < best_range) {
                best = j;
                best_range = range;
            }
        }
        if (best >= 0) w.round_up(best);
    } else {
        for (int j = 0; j < n; ++j)
            if (w.fractional(j)) {
                w.round_up(j);
                break;
            }
    }
    const int rounded = w.count;
    for (int j = 0; j < n; ++j)
        if (w.candidate(j) && w.frac(j) < eps && std::fabs(w.x[j]) > eps)
            w.fix(j, std::floor(w.x[j] + eps));
    return rule_end(&w, rounded, fixed);
}

int heur_round_dive_random(Environment *env, Problem *node_lp, MipData *mipdata,
                           const char *ctype, uint32_t *seed, int *fixed) {
    *fixed = 0;
    RuleWork w;
    const int begin = rule_begin(env, node_lp, mipdata, ctype, &w);
    if (begin) return begin < 0 ? begin : 0;
    rng_set_seed(env, *seed);
    const int span = w.head ? w.head_count : w.n;
    auto column = [&](int s) { return w.head ? w.head[s] : s; };
    for (int s = 0; s < span; ++s) {
        const int j = column(s);
        if (j < 0 || j >= w.n || !w.fractional(j)) continue;
        const double h = w.frac(j);
        if (rng_next_double(env) < h) {
            w.round_up(j);
            continue;
        }
        const double u2 = rng_next_double(env);
        if (u2 < (ctype[j] == 'I' ? 1.0 - h : kBinaryDownShare * (1.0 - h))) w.round_down(j);
    }
    if (w.count == 0) {
        // One binary down, when a draw allows it.
        for (int s = 0; s < span; ++s) {
            const int j = column(s);
            if (j < 0 || j >= w.n || ctype[j] != 'B' || !w.fractional(j)) continue;
            if (rng_next_double(env) < 1.0 - w.frac(j)) {
                w.round_down(j);
                break;
            }
        }
    }
    rng_get_seed(env, seed);
    return rule_end(&w, w.count, fixed);
}

int heur_round_dive_all(Environment *env, Problem *node_lp, MipData *mipdata, const char *ctype,
                        int *fixed) {
    *fixed = 0;
    RuleWork w;
    const int begin = rule_begin(env, node_lp, mipdata, ctype, &w);
    if (begin) return begin < 0 ? begin : 0;
    for (int j = 0; j < w.n; ++j) {
        if (!w.candidate(j)) continue;
        const double h = w.frac(j);
        if (h <= w.epint) w.fix(j, std::floor(w.x[j] + w.epint));
        else if (h >= 0.5) w.round_up(j);
        else w.round_down(j);
    }
    return rule_end(&w, w.count, fixed);
}

int heur_round_dive_next(int count, int c, int k, int *rule) {
    if (count > c) return 0;
    if (k <= c) return 1;
    if (*rule == 2) return 0;
    *rule = 2;
    return 1;
}

int heur_round_dive(Environment *env_main, Environment *env, MipContext *ctx,
                    Problem *user_prob, Problem *mip_prob, Problem *node_lp, MipData *mipdata,
                    BbNode *node, int *found, double *objval, uint32_t *seed, double *threshold,
                    int thread_index, int thread_count) {
    *found = 0;
    *objval = kHeurNoObjective;
    MipThread *t = mipdata->thread;
    const char *ctype = mip_prob->data->ctype;
    if (!ctype || !t->scratch || !t->x) return 0;
    double iterations = 0.0, objective = kHeurNoObjective;
    int status = heur_solve_node_lp(env, ctx, mip_prob, node_lp, t, thread_index, &iterations,
                                    &objective);
    if (status || !usable(node_lp)) return status;
    if ((status = heur_store_node_lp_state(env, mip_prob, node_lp, mipdata, node)) != 0)
        return status;
    const int c = t->total_infeas;
    rng_set_seed(env, *seed);
    const double u = rng_next_double(env);
    rng_get_seed(env, seed);
    const int first_rule = u < *threshold ? 1 : 0;
    int rule = first_rule;
    bool changed = false;
    for (int k = 0;;) {
        int fixed = 0;
        if (rule == 0)
            status = -heur_round_dive_extremes(env, node_lp, mipdata, ctype, &fixed);
        else if (rule == 1)
            status = -heur_round_dive_random(env, node_lp, mipdata, ctype, seed, &fixed);
        else
            status = -heur_round_dive_all(env, node_lp, mipdata, ctype, &fixed);
        ++k;
        if (status || fixed == 0) break;
        changed = true;
        int count = -1;
        status = heur_dive_solve_and_offer(env_main, env, ctx, user_prob, mip_prob, node_lp,
                                           mipdata, thread_index, thread_count, &iterations,
                                           &objective, &count, found, objval);
        if (status || count < 0) break;
        if (count == 0) continue;
        if (!heur_round_dive_next(count, c, k, &rule)) break;
    }
    if (!status) {
        if (*found && c > 1 && *threshold > kThresholdFloor)
            *threshold *= first_rule == 0 ? kThresholdDown : kThresholdUp;
        heur_add_effort(&t->heur, 2, iterations);
        if (!*found) heur_add_effort(&t->heur, 4, iterations);
    }
    if (!changed) return status;
    return heur_restore_node_lp(env_main, env, ctx, mip_prob, node_lp, mipdata, node,
                                thread_index, thread_count, status);
}
