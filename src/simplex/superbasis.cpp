// Superbases from start values, primal and dual, with the basis completion and the key rules
// they share. Both builders make the columns with the largest keys basic, complete the basis
// to a nonsingular one, and then search a threshold on the keys: a larger primal set keeps
// more start values (fewer bound moves) and a larger dual set keeps more start duals, and the
// threshold that leaves the least infeasibility wins.
#include "simplex/simplex_basics.h"
#include "simplex/simplex_view.h"
#include "simplex/superbasis.h"

#include <algorithm>
#include <cmath>

#include "env/channels.h"
#include "env/env.h"
#include "env/error_codes.h"
#include "env/memory.h"
#include "env/settings.h"
#include "env/sort.h"
#include "linalg/indexed_list.h"
#include "linalg/lu_factor.h"
#include "linalg/lu_solve.h"
#include "linalg/simplex_code.h"
#include "model/model.h"
#include "model/problem_factor.h"
#include "simplex/dual_state.h"
#include "simplex/lu_refactor.h"
#include "simplex/perturbation.h"
#include "simplex/primal_measures.h"
#include "simplex/primal_state.h"
#include "simplex/run_setup.h"
#include "simplex/simplex_work.h"
#include "simplex/spx_columns.h"
#include "simplex/start_basis.h"

namespace {

// A missing work record, a missing flag array or an index at or beyond work->dim counts as not
// excluded. The index test comes before the read of col_flags, so callers may pass range and
// logical columns too.
bool is_excluded(const Problem *lp, int j) {
    return lp->work && lp->work->col_flags && j < lp->work->dim &&
           lp->work->col_flags[j] == CF_EXCLUDED;
}

// Start value of a structural column, or the row value of a range or logical column.
double start_value(const Problem *lp, int j) {
    const LpData *d = lp->data;
    const StartInfo *st = lp->start;
    // A range column and a logical column have no entry in x; both read the slack entry of their
    // row.
    return j < d->cols ? st->x[j] : st->slack[spx_logical_row(d, j)];
}

// Start dual of the row of a range, logical or artificial column.
double start_row_dual(const Problem *lp, int j) {
    return lp->start->pi[spx_logical_row(lp->data, j)];
}

// Distance of x to the nearer finite bound of [l, u]; none when both are infinite.
bool bound_distance(double l, double u, double x, double *dist) {
    // The result is signed: outside the bounds it is negative. With l = 0, u = 10 and x = 12 it is
    // min(12, -2) = -2, which callers comparing it with a positive tolerance treat as not
    // interior. When false is returned, *dist is left untouched, so the caller must supply its own
    // value.
    const bool lf = l > -kInfBound, uf = u < kInfBound;
    if (!lf && !uf) return false;
    if (lf && uf)
        *dist = std::min(x - l, u - x);
    else
        *dist = lf ? x - l : u - x;
    return true;
}

// Scale factor of a structural or range column; 1 for slack and artificial columns, which lie at
// or beyond range_end, and when there is no column scaling.
double col_scale_of(const LpData *d, int j) {
    return d->col_scale && j < d->range_end ? d->col_scale[j] : 1.0;
}
// Scale factor of the row a range, logical or artificial column belongs to; 1 without row scaling.
// Not meant for structural columns, since the row comes from spx_logical_row.
double row_scale_of(const LpData *d, int j) {
    return d->row_scale ? d->row_scale[spx_logical_row(d, j)] : 1.0;
}

// Fills list with the columns 0 to slack_end - 1 ordered by falling key. The keys stay indexed by
// column, so callers read keys[list[k]]; artificial columns are not part of the order.
void sort_desc(const LpData *d, const double *keys, int *list) {
    for (int j = 0; j < d->slack_end; ++j) list[j] = j;
    sort_idx_by_dbl_desc(d->slack_end, keys, list);
}

// Makes basic, in list order, each column whose key is at least c, for at most min(m, s).
void take_largest_keys(Problem *lp, const double *keys, const int *list, double c, int *cstat,
                       int *head, int *nb) {
    const LpData *d = lp->data;
    // The cap keeps head within its m positions. Linear dependence is not checked here;
    // spx_complete_basis finds it by factoring and replaces the columns without a pivot.
    const int limit = std::min(d->rows, d->slack_end);
    for (int k = 0; k < d->slack_end && *nb < limit; ++k) {
        const int j = list[k];
        // The list is in falling key order, so no later column can reach c either.
        if (keys[j] < c) break;
        cstat[j] = BS_BASIC;
        head[(*nb)++] = j;
    }
}

// Every status 0 and no artificial column: the empty basis the builders start from.
void clear_statuses(Problem *lp, int *cstat) {
    LpData *d = lp->data;
    spx_reset_slack_count(lp);
    std::fill(cstat, cstat + d->slack_end, (int)BS_LOWER);
}

// The fallback of both builders: the slack columns of the 'L' and 'G' rows and artificial
// columns elsewhere, each at its row's position.
int slack_and_artificial_basis(Environment *env, Problem *lp, const int *list, int *cstat,
                               int *head) {
    LpData *d = lp->data;
    const int m = d->rows;
    clear_statuses(lp, cstat);
    // -1 marks the rows that still lack a column, which the second loop looks for.
    std::fill(head, head + m, -1);
    for (int j = d->range_end; j < d->slack_end; ++j) {
        cstat[j] = BS_BASIC;
        head[d->slack_row[j - d->range_end]] = j;
    }
    for (int i = 0; i < m; ++i) {
        if (head[i] >= 0) continue;
        // The new column's index is stored first because its status is set through head[i].
        head[i] = spx_append_slack(lp, i);
        cstat[head[i]] = BS_BASIC;
    }
    // The basis already has m columns, so the completion leaves it as it is if the first
    // factorisation succeeds, and uses the list just when columns lose their pivot.
    int nb = m;
    return spx_complete_basis(env, lp, list, &nb, head, cstat);
}

// Status of a nonbasic structural or range column for the primal try: superbasic when free,
// or when its key passes lambda and it lies farther than tau from its bounds.
int primal_try_status(const LpData *d, int j, double x, double key, double lambda, double tau) {
    const double l = d->lb[j], u = d->ub[j];
    const bool lf = l > -kInfBound, uf = u < kInfBound;
    // A free column has no bound to rest on, so it is superbasic whatever its key.
    if (!lf && !uf) return BS_FREE;
    double h = 0.0;
    bound_distance(l, u, x, &h);
    // h is negative for a start value outside its bounds, so such a column goes to a bound. With
    // bounds 0 and 10, x = 3 and lambda = 1, a key of 5 gives BS_FREE; a key of 0.5 falls through
    // to the last line, where 7 <= 3 fails and gives BS_LOWER. A tie, x = 5, goes to the upper
    // bound.
    if (key > lambda && h > tau) return BS_FREE;
    if (!uf) return BS_LOWER;
    if (!lf) return BS_UPPER;
    return u - x <= x - l ? BS_UPPER : BS_LOWER;
}

// Statuses of the nonbasic columns for lambda, the superbasic list, and the basic solution;
// flag 2 when it lies within the bounds widened by the feasibility tolerance, else 1, and t
// its primal infeasibility. 0 or the list's code.
int spx_primal_superbasis_try(Environment *env, Problem *lp, int *flag, double *t,
                              const double *keys, double lambda) {
    const LpData *d = lp->data;
    SolutionState *sol = lp->solution;
    int *cstat = sol->cstat;
    const double tau = lp->primal->feas_tol;
    for (int j = 0; j < d->range_end; ++j) {
        // Basic columns are left alone, so the same factored basis serves all values of lambda; a
        // try changes just the nonbasic statuses and what is computed from them.
        if (cstat[j] == BS_BASIC) continue;
        if (is_excluded(lp, j)) {
            cstat[j] = BS_LOWER;
            continue;
        }
        cstat[j] = primal_try_status(d, j, start_value(lp, j), keys[j], lambda, tau);
    }
    for (int j = d->range_end; j < d->slack_end; ++j) {
        if (cstat[j] == BS_BASIC) continue;
        // A logical column is measured against zero alone, so a start slack at or below tau,
        // negative ones included, puts it at its lower bound.
        cstat[j] = keys[j] > lambda && start_value(lp, j) > tau ? BS_FREE : BS_LOWER;
    }
    // The order matters: the list follows from the statuses just set, the right-hand side from the
    // nonbasic values, and the basic values from that right-hand side. The infeasibility is
    // measured last.
    const int k = spx_collect_primal_superbasics(env, lp);
    if (k) return k;
    spx_basic_rhs(spx_view(lp));
    spx_basic_values(spx_view(lp));
    *flag = primal_is_feasible(lp, tau) ? 2 : 1;
    *t = primal_infeas_sum(lp, 1, PRIMAL_MEASURE_INFEAS);
    return 0;
}

// The threshold search of the primal builder; *last_best tells whether the last try was the
// best one.
int primal_search(Environment *env, Problem *lp, const double *keys, double lambda0, double r0,
                  double p0, double *best, double *best_lambda, bool *last_best) {
    // lambda falls tenfold per try, so more columns may keep their start value each time: 100, 10,
    // 1 and so on.
    double lambda = lambda0;
    *best = 1e75;
    *best_lambda = lambda0;
    for (;;) {
        int flag = 1;
        double t = 0.0;
        const int k = spx_primal_superbasis_try(env, lp, &flag, &t, keys, lambda);
        if (k) return k;
        *last_best = t < *best;
        // The comparison is strict, so a later try that merely equals the best does not replace
        // it. last_best then stays false, and the caller has to repeat the try at best_lambda to
        // get that state back.
        if (*last_best) {
            *best = t;
            *best_lambda = lambda;
        }
        lambda *= 0.1;
        // lambda has already been reduced, so the last condition concerns the next try. The search
        // goes on while the try is infeasible, its infeasibility exceeds 0.001 and it is worse
        // than at least one of the start point's own measures, r0 and p0.
        if (!(flag == 1 && (t > r0 || t > p0) && t > 0.001 && lambda > 1e-6)) return 0;
    }
}

// The dual superbasic list of a try: by column keys ('n') or by position keys ('b').
int collect_dual_superbasics(Problem *lp, const double *w, const double *keys,
                             const double *pos_keys, double lambda, bool has_primal) {
    const LpData *d = lp->data;
    SolutionState *sol = lp->solution;
    // The list is rebuilt from nothing in each try; its entries are basis positions, not column
    // numbers.
    svec_list_clear(&sol->dsb_list);
    for (int i = 0; i < d->rows; ++i) {
        const int j = sol->head[i];
        const double v = w[j];
        double key;
        // Position keys take precedence. Otherwise an artificial column needs a key made from its
        // reduced cost, because keys[] is filled only up to slack_end. Without start primal values
        // the key is 1/|v|, so large reduced costs have small keys.
        if (pos_keys)
            key = pos_keys[i];
        else if (has_primal)
            key = j < d->slack_end ? keys[j] : (v == 0.0 ? 1.0 : 1e-13 / std::fabs(v));
        else
            key = v == 0.0 ? 1e75 : 1.0 / std::fabs(v);
        // A larger lambda lists more positions. Without start primal values, v = 0.01 has key 100
        // and is listed at lambda = 1000, while v = 0.0001 has key 10000 and has to wait for a
        // larger lambda.
        if (key < lambda && std::fabs(v) > 1e-8) {
            const int k = svec_list_put(&sol->dsb_list, i,
                                        std::clamp(v, -kInfThreshold, kInfThreshold));
            if (k) return k;
        }
    }
    return 0;
}

// Cost of column j as the dual simplex sees it (0 for slack and artificial columns).
double dual_cost(const LpData *d, int j) { return j < d->cols ? d->objsen * d->obj[j] : 0.0; }

// One try of the dual builder: the dual superbasic list, the duals and reduced costs it
// gives, the nonbasic statuses, t the dual infeasibility and flag 2 when dual feasible.
int spx_dual_superbasis_try(Problem *lp, int *flag, double *t, const double *keys,
                            const double *pos_keys, double lambda, const double *w,
                            bool has_primal) {
    const LpData *d = lp->data;
    SolutionState *sol = lp->solution;
    int *cstat = sol->cstat;
    int k = collect_dual_superbasics(lp, w, keys, pos_keys, lambda, has_primal);
    if (k) return k;
    // The basic costs are set afresh for each try, since the next step changes them in place.
    for (int i = 0; i < d->rows; ++i) sol->basics->basic_cost[i] = dual_cost(d, sol->head[i]);
    // Taking the listed reduced costs off the basic costs before the transposed solve gives duals
    // at which each listed basic column has exactly its listed value as reduced cost, and the
    // other basic columns have zero.
    svec_list_sub_from(&sol->dsb_list, sol->basics->basic_cost);
    lu_btran_dense(lp->factor, sol->pi, sol->basics->basic_cost);
    double *dj = sol->dj;
    for (int j = 0; j < d->slack_end; ++j)
        dj[j] = cstat[j] == BS_BASIC ? 0.0 : dual_cost(d, j) - spx_column_dot(d, j, sol->pi);
    // Each matrix column gets one status and its reduced cost is negated once at status 2.
    for (int j = 0; j < d->range_end; ++j) {
        if (cstat[j] == BS_BASIC) continue;
        const double l = d->lb[j], u = d->ub[j];
        // A boxed column can be dual feasible at either bound, so the sign of its start reduced
        // cost chooses: positive for lower, negative for upper. Within 1e-10 of zero the sign says
        // nothing and the nearer bound to the start value is taken.
        if (has_primal && l > -kInfBound && u < kInfBound) {
            if (w[j] > 1e-10) {
                cstat[j] = BS_LOWER;
            } else if (w[j] < -1e-10) {
                cstat[j] = BS_UPPER;
            } else {
                const double x = start_value(lp, j);
                cstat[j] = u - x <= x - l ? BS_UPPER : BS_LOWER;
            }
        } else {
            spx_bound_status_by_dj(d, j, cstat, w);
        }
        // After the flip a nonnegative dj means dual feasible at either bound, so the sum below
        // needs one sign test: -3 at the upper bound becomes 3 and adds nothing.
        if (cstat[j] == BS_UPPER) dj[j] = -dj[j];
    }
    double sum = 0.0;
    for (int j = 0; j < d->slack_end; ++j) {
        if (cstat[j] == BS_BASIC || (j < d->range_end && is_excluded(lp, j))) continue;
        // A free column has to have a zero reduced cost, so either sign counts as infeasibility.
        if (j < d->range_end && cstat[j] == BS_FREE)
            sum += std::fabs(dj[j]);
        else if (dj[j] < 0.0)
            sum -= dj[j];
    }
    *t = sum;
    *flag = dual_costs_feasible(lp, lp->dual->opt_tol) ? 2 : 1;
    return 0;
}

// Outcome of dual_search. When last_best is false, the statuses, duals and list in lp->solution
// belong to a later try than best_lambda, and the caller must repeat that one.
struct DualSearch {
    double best = 1e75;
    double best_lambda = 0.0;
    bool last_best = false;
};

// Runs the dual try with lambda growing tenfold, from 0.01 with start primal values (ratio keys)
// or 1000 without (keys 1/|reduced cost|), and records the least infeasibility. Stops at a
// feasible try, at t no larger than both d0 and q0, at t <= 1e-5, or when the next lambda reaches
// the limit. An error code from a try ends it at once.
int dual_search(Problem *lp, const double *keys, const double *w, bool has_primal, double d0,
                double q0, DualSearch *s) {
    double lambda = has_primal ? 0.01 : 1000.0;
    const double limit = has_primal ? 1e7 : 1e9;
    // Reset here because the same record is used again after the fallback basis, whose results
    // must not be compared with those of the first basis.
    s->best = 1e75;
    s->best_lambda = lambda;
    for (;;) {
        int flag = 1;
        double t = 0.0;
        const int k = spx_dual_superbasis_try(lp, &flag, &t, keys, nullptr, lambda, w,
                                              has_primal);
        if (k) return k;
        s->last_best = t < s->best;
        if (s->last_best) {
            s->best = t;
            s->best_lambda = lambda;
        }
        lambda *= 10.0;
        if (!(flag == 1 && (t > d0 || t > q0) && t > 1e-5 && lambda < limit)) return 0;
    }
}

// Work arrays of a builder; every pointer is owned.
struct SuperbasisWork {
    // Columns in falling key order, the candidates for the basis completion.
    int *list = nullptr;
    double *keys = nullptr;
    // Start reduced costs by column, artificial columns included; the dual builder alone allocates
    // this array and pos_keys.
    double *w = nullptr;
    // Keys by basis position, used when the dual superbasic list is being shortened.
    double *pos_keys = nullptr;
    ~SuperbasisWork() {
        mem_free(&list);
        mem_free(&keys);
        mem_free(&w);
        mem_free(&pos_keys);
    }
};

// What a failed builder leaves: no start values, an empty list, the singleton order back.
void builder_failed(Environment *env, Problem *lp, IndexedList *list, int singleton_order,
                    const char *message) {
    lp_free_start(lp);
    svec_list_clear(list);
    msg_print(env->chan_warning, "%s", message);
    if (lp->factor) lp->factor->singleton_order = singleton_order;
}

}  // namespace

// Measures how good the start point is. r0 is the sum over the rows of |rhs - activity|, slacks
// included, and p0 the total violation of the bounds. With a slack coefficient of 1, the row x + s
// = 4 at x = 3 and s = 0.5 adds 0.5 to r0. The primal search uses both as yardsticks. The outputs
// are not written when memory runs out.
int spx_primal_start_residual(Problem *lp, double *r0, double *p0) {
    const LpData *d = lp->data;
    const int m = d->rows;
    // At least one element is requested, so a problem without rows does not depend on a zero-size
    // allocation.
    double *res = alloc_array<double>(std::max(m, 1));
    if (!res) return QVRERR_NO_MEMORY;
    std::copy(d->rhs, d->rhs + m, res);
    double p = 0.0;
    for (int j = d->range_end; j < d->slack_end; ++j) {
        const double s = start_value(lp, j);
        spx_column_axpy(d, j, -s, res);
        // A slack has just the lower bound zero, so a negative value is its whole violation.
        if (s < 0.0) p -= s;
    }
    for (int j = 0; j < d->range_end; ++j) {
        if (is_excluded(lp, j)) continue;
        const double x = start_value(lp, j);
        spx_column_axpy(d, j, -x, res);
        if (d->lb[j] > -kInfBound && x < d->lb[j]) p += d->lb[j] - x;
        if (d->ub[j] < kInfBound && x > d->ub[j]) p += x - d->ub[j];
    }
    double r = 0.0;
    for (int i = 0; i < m; ++i) r += std::fabs(res[i]);
    mem_free(&res);
    *r0 = r;
    *p0 = p;
    return 0;
}

// Distance of the start value of column j from its nearer bound in user units (its row's
// slack value for a logical column); free_distance for a column without finite bounds.
static double start_distance(const Problem *lp, int j, bool scaled, double free_distance) {
    const LpData *d = lp->data;
    const double x = start_value(lp, j);
    double dist;
    if (j < d->range_end) {
        // bound_distance leaves dist unset for a free column; the caller's substitute fills it.
        if (!bound_distance(d->lb[j], d->ub[j], x, &dist)) dist = free_distance;
        // Column and row factors act in opposite directions: a column's distance is divided by its
        // scale, a slack's is multiplied by its row's scale.
        return scaled ? dist / col_scale_of(d, j) : dist;
    }
    dist = std::fabs(x);
    return scaled ? dist * row_scale_of(d, j) : dist;
}

// Keys for a start with both primal and dual values: distance from the nearer bound over the size
// of the reduced cost or row dual. Columns far from their bounds with a small dual weight come
// first. A distance of 2 and a weight of 0.5 give 4, above the limit of 1 at which the builders
// make a column basic.
void spx_superbasis_keys_ratio(Problem *lp, double *keys, int *list) {
    const LpData *d = lp->data;
    const bool scaled = lp_is_scaled(lp, nullptr) != 0;
    for (int j = 0; j < d->slack_end; ++j) {
        if (j < d->cols && is_excluded(lp, j)) {
            keys[j] = 0.0;
            continue;
        }
        // Range columns take their distance and weight in their row's units.
        const bool by_column = j < d->cols;
        // Taken unscaled, because the block below applies the factors itself, to distance and
        // weight in opposite directions.
        double dist = start_distance(lp, j, false, kInfBound);
        double weight = by_column ? std::fabs(lp->start->dj[j]) : std::fabs(start_row_dual(lp, j));
        if (scaled) {
            const double f = by_column ? col_scale_of(d, j) : row_scale_of(d, j);
            dist = by_column ? dist / f : dist * f;
            weight = by_column ? weight * f : weight / f;
        }
        // The distance is tested first, so a column at its bound with zero weight gets 0 and goes
        // last instead of producing 0/0. Zero weight away from the bound gives 1e75, which puts it
        // ahead.
        keys[j] = dist == 0.0 ? 0.0 : weight == 0.0 ? 1e75 : dist / weight;
    }
    sort_desc(d, keys, list);
}

// Keys for a start without duals: the distance from the nearer bound alone, with |x| standing in
// for a free column. Excluded structural columns get 0.
void spx_superbasis_keys_primal(Problem *lp, double *keys, int *list) {
    const LpData *d = lp->data;
    const bool scaled = lp_is_scaled(lp, nullptr) != 0;
    for (int j = 0; j < d->slack_end; ++j) {
        const bool excluded = j < d->cols && is_excluded(lp, j);
        keys[j] = excluded ? 0.0 : start_distance(lp, j, scaled, std::fabs(start_value(lp, j)));
    }
    sort_desc(d, keys, list);
}

// Keys for a start without primal values: the reciprocal of the reduced cost's magnitude, since a
// basic column should have a reduced cost near zero. A magnitude of 1e-8 gives 1e8, above the
// builder's limit of 1e6.
void spx_superbasis_keys_dual(Problem *lp, double *keys, int *list) {
    const LpData *d = lp->data;
    const bool scaled = lp_is_scaled(lp, nullptr) != 0;
    for (int j = 0; j < d->slack_end; ++j) {
        double v;
        if (j < d->cols)
            v = lp->start->dj[j];
        else
            v = spx_column_dot(d, j, lp->start->pi);
        // For columns other than structural ones the cost is zero, so the product with the duals
        // is the reduced cost up to its sign, which is dropped here.
        v = std::fabs(v);
        if (scaled) v = j < d->cols ? v * col_scale_of(d, j) : v / row_scale_of(d, j);
        keys[j] = v == 0.0 ? 1e75 : 1.0 / v;
        if (j < d->range_end && is_excluded(lp, j)) keys[j] = j < d->cols ? 0.0 : 1e75;
    }
    sort_desc(d, keys, list);
}

// Measures how good the start duals are. d0 sums the gap between the given reduced costs and those
// computed from pi, and q0 sums the reduced costs whose sign does not fit the bounds. A column
// with just a lower bound and reduced cost -2 adds 2 to q0.
void spx_dual_start_residual(Problem *lp, double *d0, double *q0) {
    const LpData *d = lp->data;
    const StartInfo *st = lp->start;
    double res = 0.0, inf = 0.0;
    for (int j = 0; j < d->slack_end; ++j) {
        const double rc = j < d->cols ? st->dj[j] : -spx_column_dot(d, j, st->pi);
        // Structural columns alone can disagree with pi; the other reduced costs are computed from
        // it in the line above.
        if (j < d->cols && !is_excluded(lp, j))
            res += std::fabs(rc - d->objsen * d->obj[j] + spx_column_dot(d, j, st->pi));
        if (j >= d->range_end) {
            if (rc < 0.0) inf -= rc;
            continue;
        }
        const bool lf = d->lb[j] > -kInfBound, uf = d->ub[j] < kInfBound;
        // With two finite bounds, either sign is feasible at one of them.
        if (lf && uf) continue;
        if (lf)
            inf += rc < 0.0 ? -rc : 0.0;
        else if (uf)
            inf += rc > 0.0 ? rc : 0.0;
        else
            inf += std::fabs(rc);
    }
    *d0 = res;
    *q0 = inf;
}

// Fills w with the start reduced costs, setting to zero those whose sign would need an infinite
// bound or, for a slack, is negative. A free column therefore gets zero. It reads the basis for
// the artificial columns, so it has to run after the basis is complete and again when the basis is
// replaced.
void spx_start_reduced_costs(Problem *lp, double *w) {
    const LpData *d = lp->data;
    const SolutionState *sol = lp->solution;
    for (int j = 0; j < d->slack_end; ++j) {
        double v = j < d->cols ? lp->start->dj[j] : -spx_column_dot(d, j, lp->start->pi);
        if (j < d->range_end) {
            if ((v < 0.0 && d->ub[j] >= kInfBound) || (v > 0.0 && d->lb[j] <= -kInfBound))
                v = 0.0;
        } else if (v < 0.0) {
            v = 0.0;
        }
        w[j] = v;
    }
    for (int i = 0; i < d->rows; ++i) {
        const int j = sol->head[i];
        // These values are kept with either sign, unlike those of the slack columns. Their indices
        // lie beyond slack_end, which is why w must be longer than that.
        if (j >= d->slack_end) w[j] = -spx_column_dot(d, j, lp->start->pi);
    }
}

// Turns the *nb columns in head into a factored basis of m columns. Each attempt factors what is
// there, keeps the columns that got a pivot, fills the gaps and tries again. Returns 0,
// SPX_NO_BASIS or QVRERR_NO_MEMORY; head, cstat and *nb are changed even on failure.
int spx_complete_basis(Environment *env, Problem *lp, const int *list, int *nb, int *head,
                       int *cstat) {
    LpData *d = lp->data;
    SimplexWork *w = lp->work;
    const int m = d->rows, s_end = d->slack_end;
    // A stricter floor than the configured value may give, kept for the final refactorisation as
    // well.
    double mk = std::max(w->markowitz, 0.1);
    double t2 = 0.01;
    int *slot_flags = alloc_zeroed<int>(std::max(m, 1));
    int *row_flags = alloc_zeroed<int>(std::max(m, 1));
    int *excluded = alloc_zeroed<int>(std::max({m, s_end, 1}));
    CrashRow *rows = alloc_zeroed<CrashRow>(std::max(m, 1));
    int status = 0;
    if (!slot_flags || !row_flags || !excluded || !rows) status = QVRERR_NO_MEMORY;
    for (int attempt = 0; attempt < 10 && !status; ++attempt) {
        const int k = lu_factor_with_retry(env, lp, *nb, head, slot_flags, row_flags, nullptr,
                                           mk, t2);
        // A clean factorisation of fewer than m columns is not the end: it goes on to the fill
        // below.
        if (k == 0 && *nb == m) break;
        if (k != 0 && k != SPX_REPAIRED) {
            status = SPX_NO_BASIS;
            break;
        }
        // The tolerance shrinks tenfold per attempt, 0.01 then 0.001, but not below pivot_tol, so
        // later attempts can accept smaller pivots.
        t2 = std::max(0.1 * t2, w->pivot_tol);
        spx_keep_pivoted(lp, cstat, head, nb, slot_flags, row_flags, rows, excluded,
                         KeepPivotedRule{0.0, kSpxUnlimited, false, true});
        // The ordered candidates get one chance. Later attempts add just the slack columns of
        // uncovered rows, which are simpler to pivot on than columns that may depend on each
        // other.
        if (attempt == 0) {
            spx_crash_fill(lp, cstat, head, nb, list, s_end, rows, excluded);
        } else {
            for (int j = d->range_end; j < s_end && *nb < m; ++j) {
                CrashRow &r = rows[d->slack_row[j - d->range_end]];
                if (r.covered || cstat[j] == BS_BASIC) continue;
                cstat[j] = BS_BASIC;
                head[(*nb)++] = j;
                // Marking the row stops spx_cover_rows from giving it an artificial column as
                // well.
                r.covered = 1;
            }
        }
        spx_cover_rows(lp, cstat, head, nb, rows);
    }
    mem_free(&slot_flags);
    mem_free(&row_flags);
    mem_free(&excluded);
    mem_free(&rows);
    if (status) return status;
    if (*nb < m) return SPX_NO_BASIS;
    // The loop may end after its tenth fill without having factored the result, so this
    // refactorisation decides whether the basis stands. A repaired basis is accepted too.
    const int k = spx_refactor_basis(env, lp, &mk, w->pivot_tol, 0, nullptr);
    return k == 0 || k == SPX_REPAIRED ? 0 : SPX_NO_BASIS;
}

// Builds the basis from the keys, searches lambda on it, and falls back to the slack and
// artificial basis if the result is poor. The statuses are written through cstat and head but the
// tries read them from lp->solution, so the arguments are expected to be those same arrays.
int spx_primal_superbasis(Environment *env, Problem *lp, int *cstat, int *head) {
    const LpData *d = lp->data;
    SolutionState *sol = lp->solution;
    const int s_end = d->slack_end;
    const int singleton_order = lp->factor->singleton_order;
    // In force while the builder factors; builder_failed puts the saved value back.
    lp->factor->singleton_order = 0;
    SuperbasisWork a;
    a.list = alloc_array<int>(std::max(s_end, 1));
    a.keys = alloc_array<double>(std::max(s_end, 1));
    int status = 0;
    double r0 = 0.0, p0 = 0.0;
    if (!a.list || !a.keys) status = QVRERR_NO_MEMORY;
    if (!status) status = spx_primal_start_residual(lp, &r0, &p0);
    const bool has_dual = lp_start_has_dual(lp) != 0;
    if (!status) {
        if (has_dual)
            spx_superbasis_keys_ratio(lp, a.keys, a.list);
        else
            spx_superbasis_keys_primal(lp, a.keys, a.list);
        clear_statuses(lp, cstat);
        int nb = 0;
        // The limit depends on the kind of key: a ratio of at least 1 with duals, a plain distance
        // of at least 1e-4 without.
        take_largest_keys(lp, a.keys, a.list, has_dual ? 1.0 : 1e-4, cstat, head, &nb);
        status = spx_complete_basis(env, lp, a.list, &nb, head, cstat);
    }
    const double lambda0 = has_dual ? 100.0 : 1e-4;
    double best = 1e75, best_lambda = lambda0;
    bool last_best = false;
    if (!status)
        status = primal_search(env, lp, a.keys, lambda0, r0, p0, &best, &best_lambda,
                               &last_best);
    // The first basis is kept if its infeasibility is small outright or in proportion to the start
    // residual. With r0 = 1e-6 the second limit is 0.1, so 0.05 passes; with r0 = 0 the limit 0.01
    // decides.
    if (!status && !(best <= 0.01 || best <= 1e5 * r0)) {
        status = slack_and_artificial_basis(env, lp, a.list, cstat, head);
        if (!status)
            status = primal_search(env, lp, a.keys, lambda0, r0, p0, &best, &best_lambda,
                                   &last_best);
    }
    // The search ended on a worse try, so the best one is repeated to restore its statuses, list
    // and basic values.
    if (!status && !last_best) {
        int flag = 1;
        double t = 0.0;
        if (spx_primal_superbasis_try(env, lp, &flag, &t, a.keys, best_lambda))
            status = SPX_NO_BASIS;
    }
    if (!status && sol->psb_list.length > 0) {
        spx_shift_superbasics_to_bounds(&lp->primal->perturb, lp);
        // The shift comes after the last try computed the basic values, so they are marked as no
        // longer current.
        sol->values_current = 0;
    }
    if (status)
        builder_failed(env, lp, &sol->psb_list, singleton_order,
                       "Primal superbasis not built.\n");
    return status;
}

// Dual counterpart of the primal builder: same basis construction, then a search for the reduced
// costs to keep on basic positions, and last a shortening of that list when it is long. Here too,
// cstat and head are expected to be the arrays of lp->solution.
int spx_dual_superbasis(Environment *env, Problem *lp, int *cstat, int *head) {
    const LpData *d = lp->data;
    SolutionState *sol = lp->solution;
    const int m = d->rows, s_end = d->slack_end;
    const int singleton_order = lp->factor->singleton_order;
    lp->factor->singleton_order = 0;
    SuperbasisWork a;
    a.list = alloc_array<int>(std::max(s_end, 1));
    a.keys = alloc_array<double>(std::max(d->range_end + m, 1));
    // Artificial columns are numbered after the slack columns, so the array covers range_end + m
    // columns rather than slack_end.
    a.w = alloc_zeroed<double>(std::max(d->range_end + m, 1));
    a.pos_keys = alloc_array<double>(std::max(m, 1));
    int status = 0;
    if (!a.list || !a.keys || !a.w || !a.pos_keys) status = QVRERR_NO_MEMORY;
    const bool has_primal = lp_start_has_primal(lp) != 0;
    double d0 = 0.0, q0 = 0.0;
    DualSearch s;
    if (!status) {
        spx_dual_start_residual(lp, &d0, &q0);
        if (has_primal)
            spx_superbasis_keys_ratio(lp, a.keys, a.list);
        else
            spx_superbasis_keys_dual(lp, a.keys, a.list);
        clear_statuses(lp, cstat);
        int nb = 0;
        take_largest_keys(lp, a.keys, a.list, has_primal ? 1.0 : 1e6, cstat, head, &nb);
        status = spx_complete_basis(env, lp, a.list, &nb, head, cstat);
    }
    if (!status) {
        spx_start_reduced_costs(lp, a.w);
        status = dual_search(lp, a.keys, a.w, has_primal, d0, q0, &s);
    }
    if (!status && !(s.best <= 0.01 || s.best <= 1e5 * d0)) {
        status = slack_and_artificial_basis(env, lp, a.list, cstat, head);
        if (!status) {
            // The fallback has other artificial columns in the basis, so their entries of w must
            // be computed again before the search.
            spx_start_reduced_costs(lp, a.w);
            status = dual_search(lp, a.keys, a.w, has_primal, d0, q0, &s);
        }
    }
    int flag = 1;
    double t = 0.0;
    if (!status && !s.last_best)
        status = spx_dual_superbasis_try(lp, &flag, &t, a.keys, nullptr, s.best_lambda, a.w,
                                         has_primal);
    if (!status && sol->dsb_list.length > 100) {
        // Bisection on the magnitudes of the listed reduced costs, to list fewer positions
        // while the dual infeasibility stays within 1% of the best found.
        std::fill(a.pos_keys, a.pos_keys + m, 1e75);
        // lo and hi become the smallest and largest key among the listed positions. Unlisted
        // positions hold 1e75, so no try in the bisection brings them in.
        double lo = 1e75, hi = 0.0;
        for (int k = 0; k < sol->dsb_list.length; ++k) {
            const int i = sol->dsb_list.items[k];
            const double v = std::fabs(a.w[head[i]]);
            a.pos_keys[i] = v == 0.0 ? 1e75 : 1.0 / v;
            lo = std::min(lo, a.pos_keys[i]);
            hi = std::max(hi, a.pos_keys[i]);
        }
        hi += 1e-10;
        int accepted_size = sol->dsb_list.length, rejected_size = 0;
        bool last_accepted = true;
        double best = s.best;
        do {
            // The geometric mean halves the range in orders of magnitude: lo = 0.01 and hi = 100
            // give 1.
            const double lambda = std::sqrt(lo * hi);
            status = spx_dual_superbasis_try(lp, &flag, &t, a.keys, a.pos_keys, lambda, a.w,
                                             has_primal);
            if (status) break;
            // An accepted try lowers hi, which shortens the list further; a rejected one raises
            // lo, which lengthens it. The loop ends once hi is at most twice lo or the accepted
            // list is at most 100 longer than the rejected one.
            last_accepted = flag == 2 || t <= 1.01 * best;
            if (last_accepted) {
                hi = lambda;
                accepted_size = sol->dsb_list.length;
                // Once a feasible try is found, an infeasible one with positive t can no longer be
                // accepted.
                if (flag == 2) best = 0.0;
            } else {
                lo = lambda;
                rejected_size = sol->dsb_list.length;
            }
        } while (hi / lo > 2.0 && accepted_size > rejected_size + 100);
        // hi is the last accepted threshold, or the starting upper end if none was accepted;
        // repeating it replaces the state of the rejected try.
        if (!status && !last_accepted)
            status = spx_dual_superbasis_try(lp, &flag, &t, a.keys, a.pos_keys, hi, a.w,
                                             has_primal);
    }
    if (status)
        builder_failed(env, lp, &sol->dsb_list, singleton_order, "Dual superbasis not built.\n");
    return status;
}
