// LP postsolve: the replay of the postsolve stack, newest entry first, that turns the reduced
// problem's solution into values and basis statuses of every row and column of the original
// problem.
//
// Duals and reduced costs are held in the convention of a minimisation of sigma * c (sigma the
// objective sense); slacks are rhs - a x until the fold turns 'G' rows into a x - rhs.
#include <cmath>

#include "env/channels.h"
#include "env/env.h"
#include "env/error_codes.h"
#include "env/errors.h"
#include "env/memory.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "linalg/basis_status.h"
#include "model/model.h"
#include "model/operations.h"
#include "model/quadratic.h"
#include "model/quadratic_value.h"
#include "model/start.h"
#include "model/vectors.h"
#include "presolve/presolve.h"

namespace {

double dot_pi(const PostsolveEntry *e, const double *pi, int from = 0) {
    double s = 0.0;
    for (int k = from; k < e->count; ++k) s += e->val[k] * pi[e->ind[k]];
    return s;
}

// Sum of val[k] * x[ind[k]] over pairs from..to-1.
double dot_x(const PostsolveEntry *e, const double *x, int from, int to) {
    double s = 0.0;
    for (int k = from; k < to; ++k) s += e->val[k] * x[e->ind[k]];
    return s;
}

// The live-copy test: the column is kept in step and the reduction's recorded bound may have
// been overtaken by a later change of the problem's bounds.
bool live_copy(const PresolveData *p, int k) { return p->keep_state && p->col_state[k] >= 0; }

// A status with its bounds exchanged: at lower and at upper swap, basic stays basic.
int mirrored(int status) { return BS_LOWER + BS_UPPER - status; }

// What every undo step reads and writes: the original problem's values and statuses as the
// replay rebuilds them, in the convention of the file's top.
struct Undo {
    const PresolveData *p;   // the presolve record whose stack is replayed
    const LpData *d;         // the original problem: a live copy's bounds are read here
    int *rstat;              // BasisStatus per row
    int *cstat;              // BasisStatus per column
    double *x;               // value per column
    double *slack;           // slack per row
    double *pi;              // dual per row
    double *dj;              // reduced cost per column
    double sigma;            // objective sense
    double eps;              // optimality tolerance
    bool basis;              // statuses wanted too, not only values
};

// RK_DOMINATED_MIN, RK_DOMINATED_MAX: the column takes the smallest (min) or largest value its
// bound and its rows allow. Each row left with it turns basic; the row that sets the value
// makes the column basic and sits at its bound itself.
void undo_dominated(const Undo &u, const PostsolveEntry *e, bool min) {
    const int j = e->index;
    double value = min ? e->col.upper : e->col.lower;
    int winner = -1;
    double acc = 0.0;
    for (int k = e->count - 1; k >= 1; --k) {
        if (e->ind[k] >= 0) {
            acc += e->val[k] * u.x[e->ind[k]];
            continue;
        }
        const int r = -e->ind[k] - 1;
        u.rstat[r] = BS_BASIC;
        const double cand = acc + e->val[k];
        if (min ? cand < value : cand > value) {
            value = cand;
            winner = r;
        }
        acc = 0.0;
        --k;   // the (-1, a_rj) pair in front of it
    }
    u.x[j] = value;
    if (winner < 0) {
        u.cstat[j] = min ? BS_UPPER : BS_LOWER;
    } else {
        u.cstat[j] = BS_BASIC;
        u.rstat[winner] = BS_LOWER;
    }
}

// RK_FIXED, RK_AT_LOWER, RK_AT_UPPER: a column removed at a bound gets its value and its
// reduced cost; a fixed one sits at the bound its reduced cost favours.
void undo_at_bound(const Undo &u, const PostsolveEntry *e, int kind) {
    const int j = e->index;
    u.x[j] = kind == RK_AT_UPPER ? e->col.upper : e->col.lower;
    u.dj[j] += u.sigma * e->col.cost - dot_pi(e, u.pi);
    if (kind == RK_FIXED) u.cstat[j] = u.dj[j] < -u.eps ? BS_UPPER : BS_LOWER;
    else u.cstat[j] = kind == RK_AT_LOWER ? BS_LOWER : BS_UPPER;
}

// RK_SINGLETON_LB, RK_SINGLETON_UB: a singleton row that gave its column a lower (lower true)
// or upper bound. Where the column rests on that bound the row takes over: the column turns
// basic and the row prices it; otherwise the row is basic.
void undo_singleton_bound(const Undo &u, const PostsolveEntry *e, bool lower) {
    const int i = e->index, j = e->ind[0];
    const double a = e->val[0];
    if (live_copy(u.p, j) && (lower ? u.d->lb[j] > e->row.col_lower + kPreAtBound
                                    : u.d->ub[j] < e->row.col_upper - kPreAtBound))
        return;
    double *dj = u.dj;
    if (u.basis) {
        const int on_bound = lower ? BS_LOWER : BS_UPPER;
        if (u.cstat[j] == on_bound) {
            u.cstat[j] = BS_BASIC;
            u.rstat[i] = BS_LOWER;
            u.pi[i] = dj[j] / a;
            dj[j] = 0.0;
        } else if (u.cstat[j] == BS_BASIC || u.cstat[j] == mirrored(on_bound)) {
            u.rstat[i] = BS_BASIC;
        }
    } else if (lower ? dj[j] > 0 : dj[j] < 0) {
        u.pi[i] = dj[j] / a;
        dj[j] = 0.0;
    } else if (dj[j] == 0.0) {
        u.pi[i] = 0.0;
    }
}

// RK_SINGLETON_FIX: a singleton row that fixed its column: the column is basic at the row's
// value and the row prices it.
void undo_singleton_fix(const Undo &u, const PostsolveEntry *e) {
    const int i = e->index, j = e->ind[0];
    u.pi[i] = u.dj[j] / e->val[0];
    u.dj[j] = 0.0;
    u.cstat[j] = BS_BASIC;
    u.rstat[i] = BS_LOWER;
    u.x[j] = e->row.rhs / e->val[0];
}

// RK_FORCING_LOW, RK_FORCING_HIGH: a forcing row at the low end (high false) or the high end
// of its activity: the column with the best ratio of reduced cost to coefficient becomes basic
// and prices the row.
void undo_forcing(const Undo &u, const PostsolveEntry *e, bool high) {
    const int i = e->index;
    double *dj = u.dj;
    double best = 0.0;
    int best_col = -1;
    for (int k = 0; k < e->count; ++k) {
        const int j = e->ind[k];
        const double a = e->val[k];
        if (a == 0.0) continue;
        const double q = dj[j] / a;
        // At the low end a positive coefficient sits at the column's lower bound.
        const bool at_lower = (a > 0) != high;
        u.cstat[j] = at_lower ? BS_LOWER : BS_UPPER;
        const bool candidate = at_lower ? dj[j] < 0 : dj[j] > 0;
        if (candidate && (high ? q > best : q < best)) {
            best = q;
            best_col = j;
        }
    }
    if (best_col < 0) {
        u.rstat[i] = BS_BASIC;
        return;
    }
    u.rstat[i] = BS_LOWER;
    u.cstat[best_col] = BS_BASIC;
    u.pi[i] = best;
    for (int k = 0; k < e->count; ++k) dj[e->ind[k]] -= best * e->val[k];
}

// RK_SUBSTITUTED: a column substituted out through an equality row: basic at the value the
// row gives it, the row priced by its cost.
void undo_substituted(const Undo &u, const PostsolveEntry *e) {
    const int i = e->index, j = e->ind[0];
    u.cstat[j] = BS_BASIC;
    u.pi[i] = e->val[1] / e->val[0];
    u.dj[j] = 0.0;
    u.rstat[i] = BS_LOWER;
    u.x[j] = (e->val[2] - dot_x(e, u.x, 3, e->count)) / e->val[0];
}

// RK_FREE_SINGLETON, RK_IMPLIED_FREE_SINGLETON: a (implied) free column singleton removed with
// its row. A column without a status takes the row's, mirrored for an implied free one.
void undo_free_singleton(const Undo &u, const PostsolveEntry *e, bool implied) {
    const int i = e->index, j = e->ind[0];
    if (u.cstat[j] < 0) u.cstat[j] = implied ? mirrored(u.rstat[i]) : u.rstat[i];   // unset
    u.rstat[i] = BS_LOWER;
    u.x[j] = (e->val[2] - dot_x(e, u.x, 3, e->count)) / e->val[0];
    u.pi[i] += e->val[1] / e->val[0];
    u.dj[j] = e->val[1] - e->val[0] * u.pi[i];
}

// RK_FREE_ZERO: a free empty column, at 0.
void undo_free_zero(const Undo &u, const PostsolveEntry *e) {
    const int j = e->index;
    u.cstat[j] = BS_FREE;
    u.x[j] = 0.0;
    u.dj[j] = u.sigma * e->col.cost - dot_pi(e, u.pi);
}

// RK_AGG_SUBSTITUTION: a column the aggregator substituted out through row ind[1]: basic, the
// row priced so that the column's reduced cost is 0.
void undo_agg_substitution(const Undo &u, const PostsolveEntry *e) {
    const int j = e->index, r = e->ind[1], mm = e->count;
    double s = 0.0;
    for (int k = 2; k <= mm + 1; ++k) s += e->val[k] * u.pi[e->ind[k]];
    u.pi[r] = (u.sigma * e->val[0] - s) / e->val[1];
    u.rstat[r] = BS_LOWER;
    u.cstat[j] = BS_BASIC;
    u.dj[j] = 0.0;
    const int total = e->ind[mm + 2];
    u.x[j] = (e->val[mm + 2] - dot_x(e, u.x, mm + 3, total)) / e->val[1];
}

// RK_AGG_LOWER, RK_AGG_UPPER, RK_AGG_BOTH: column j eliminated through the doubleton row r,
// whose bounds moved onto the kept column k. Where k rests on a transferred bound, k turns
// basic and j takes over the bound.
void undo_bound_transfer(const Undo &u, const PostsolveEntry *e, int kind) {
    const int k = e->ind[0], j = e->ind[1];
    const double a = e->val[0], b = e->val[1];
    const int r = e->index;
    int *cstat = u.cstat;
    double *dj = u.dj;
    u.x[j] = (e->val[2] - a * u.x[k]) / b;
    if (live_copy(u.p, k)) {
        bool low_test = kind == RK_AGG_LOWER ||
                        (kind == RK_AGG_BOTH && (u.basis ? cstat[k] == BS_LOWER : dj[k] >= 0));
        bool up_test = kind == RK_AGG_UPPER ||
                       (kind == RK_AGG_BOTH && (u.basis ? cstat[k] == BS_UPPER : dj[k] < 0));
        if (low_test && u.d->lb[k] > e->row.col_lower + kPreAtBound) return;
        if (up_test && u.d->ub[k] < e->row.col_upper - kPreAtBound) return;
    }
    bool in_use;
    if (u.basis)
        in_use = kind == RK_AGG_LOWER   ? cstat[k] == BS_LOWER
                 : kind == RK_AGG_UPPER ? cstat[k] == BS_UPPER
                                        : (cstat[k] == BS_LOWER || cstat[k] == BS_UPPER);
    else
        in_use = kind == RK_AGG_LOWER   ? dj[k] >= 0
                 : kind == RK_AGG_UPPER ? dj[k] <= 0
                                        : dj[k] != 0;
    if (!in_use) return;
    const double w = u.pi[r];
    u.pi[r] = w + dj[k] / a;
    dj[j] = b * (w - u.pi[r]);
    dj[k] = 0.0;
    if (u.basis) {
        const int s = cstat[k];
        cstat[k] = BS_BASIC;
        if (dj[j] < -u.eps) cstat[j] = BS_UPPER;
        else if (dj[j] > u.eps) cstat[j] = BS_LOWER;
        else if (s == BS_LOWER) cstat[j] = a * b >= 0 ? BS_UPPER : BS_LOWER;
        else cstat[j] = a * b <= 0 ? BS_UPPER : BS_LOWER;
    }
}

// RK_DUPLICATE: column j = ind[2] merged into k, both shifted by their bounds; ind[0] and
// ind[1] hold the statuses of k and j at those bounds.
void undo_duplicate(const Undo &u, const PostsolveEntry *e) {
    const int k = e->index, j = e->ind[2];
    int *cstat = u.cstat;
    double *x = u.x;
    const double rho = e->val[2], t = x[k];
    u.dj[j] = u.dj[k] / rho;
    // k moved off its base value in the direction its bound allows (up from a lower
    // bound, down from an upper one); a move the other way belongs to j.
    const double g = e->ind[0] == BS_UPPER ? -1.0 : 1.0;
    if (u.basis && cstat[k] == BS_FREE) {
        x[k] = e->val[0];
        x[j] = e->val[1];
        cstat[k] = e->ind[0];
        cstat[j] = e->ind[1];
    } else if (g * t >= 0) {
        x[j] = e->val[1];
        x[k] = e->val[0] + t;
        if (u.basis) cstat[j] = e->ind[1];
    } else {
        x[j] = e->val[1] + rho * t;
        x[k] = e->val[0];
        if (u.basis) {
            cstat[j] = cstat[k];
            cstat[k] = e->ind[0];
        }
    }
}

// RK_DUPLICATE_SPLIT: two boxed columns merged as x_k + x_j / rho; k keeps its value up to the
// split point, j the rest. ind[0] and ind[1] hold their statuses at the split.
void undo_duplicate_split(const Undo &u, const PostsolveEntry *e) {
    const int k = e->index, j = e->ind[2];
    int *cstat = u.cstat;
    double *x = u.x;
    const double rho = e->val[2], t = x[k];
    u.dj[j] = u.dj[k] / rho;
    const double split = e->val[1] / rho + e->val[0];
    const double g = rho > 0 ? 1.0 : -1.0;
    if (g * t <= g * split) {
        x[j] = e->val[1];
        x[k] = t - e->val[1] / rho;
        if (u.basis) cstat[j] = e->ind[1];
    } else {
        x[j] = rho * (t - e->val[0]);
        x[k] = e->val[0];
        if (u.basis) {
            cstat[j] = rho > 0 ? cstat[k] : mirrored(cstat[k]);
            cstat[k] = e->ind[0];
        }
    }
}

// RK_DUAL_PRICED: a column singleton removed by the dual bound it put on its row's price.
void undo_dual_priced(const Undo &u, const PostsolveEntry *e) {
    const int j = e->index, i = e->ind[0];
    const double a = e->val[0];
    int *cstat = u.cstat, *rstat = u.rstat;
    u.dj[j] = u.sigma * e->col.cost - a * u.pi[i];
    const double q = u.slack[i] / a;
    if (u.basis && (rstat[i] == BS_BASIC || rstat[i] == BS_FREE)) {
        if (u.dj[j] < -u.eps) cstat[j] = BS_UPPER;
        else if (u.dj[j] > u.eps) cstat[j] = BS_LOWER;
        else {
            cstat[j] = rstat[i];
            rstat[i] = BS_LOWER;
            u.x[j] = q;
            u.slack[i] = 0.0;
        }
    } else if (u.basis) {
        cstat[j] = e->col.lower > -kPreInf ? BS_LOWER : BS_UPPER;
    } else if ((e->col.lower <= -kPreInf && q < 0) || (e->col.upper >= kPreInf && q > 0)) {
        u.x[j] = q;
        u.slack[i] = 0.0;
    }
}

// RK_PARALLEL_ROW: row l = ind[2] dropped as a multiple of row i; a price of i that l's
// sense (ind[0]) can carry moves onto l.
void undo_parallel_row(const Undo &u, const PostsolveEntry *e) {
    const int i = e->index, l = e->ind[2];
    if (u.basis && u.rstat[i] == BS_BASIC) return;
    if ((e->ind[0] == 'L' && u.pi[i] > u.eps) || (e->ind[0] == 'G' && u.pi[i] < -u.eps)) {
        u.pi[l] = e->val[2] * u.pi[i];
        u.pi[i] = 0.0;
        u.rstat[l] = u.rstat[i];
        u.rstat[i] = BS_BASIC;
    }
}

// RK_QUADRATIC: a column of a quadratic objective removed at a value.
void undo_quadratic(const Undo &u, const PostsolveEntry *e) {
    const int j = e->index;
    u.x[j] = e->quad.value;
    u.dj[j] = u.sigma * e->quad.cost;
    u.cstat[j] = u.dj[j] == 0.0 ? BS_BASIC : u.dj[j] < 0 ? BS_UPPER : BS_LOWER;
}

}  // namespace

void post_undo_stack(Environment *env, Problem *lp, int *rstat, int *cstat, double *x,
                     double *slack, double *pi, double *dj, int values_only) {
    const PresolveData *p = lp->presolve;
    const LpData *d = lp->data;
    const Undo u{p, d, rstat, cstat, x, slack, pi, dj, p->obj_sense, run_lp(env)->epopt,
                 !values_only};
    for (const PostsolveEntry *e = p->stack; e; e = e->prev) {
        const int kind = e->kind;
        switch (kind) {
        case RK_DOMINATED_MIN:
        case RK_DOMINATED_MAX: undo_dominated(u, e, kind == RK_DOMINATED_MIN); break;
        case RK_FIXED:
        case RK_AT_LOWER:
        case RK_AT_UPPER: undo_at_bound(u, e, kind); break;
        case RK_SINGLETON_LB:
        case RK_SINGLETON_UB: undo_singleton_bound(u, e, kind == RK_SINGLETON_LB); break;
        case RK_SINGLETON_FIX: undo_singleton_fix(u, e); break;
        case RK_FORCING_LOW:
        case RK_FORCING_HIGH: undo_forcing(u, e, kind == RK_FORCING_HIGH); break;
        case RK_SUBSTITUTED: undo_substituted(u, e); break;
        case RK_FREE_SINGLETON:
        case RK_IMPLIED_FREE_SINGLETON:
            undo_free_singleton(u, e, kind == RK_IMPLIED_FREE_SINGLETON);
            break;
        case RK_FREE_ZERO: undo_free_zero(u, e); break;
        case RK_AGG_SUBSTITUTION: undo_agg_substitution(u, e); break;
        case RK_AGG_LOWER:
        case RK_AGG_UPPER:
        case RK_AGG_BOTH: undo_bound_transfer(u, e, kind); break;
        case RK_DUPLICATE: undo_duplicate(u, e); break;
        case RK_DUPLICATE_SPLIT: undo_duplicate_split(u, e); break;
        case RK_DUAL_PRICED: undo_dual_priced(u, e); break;
        case RK_PARALLEL_ROW: undo_parallel_row(u, e); break;
        case RK_QUADRATIC: undo_quadratic(u, e); break;
        case RK_QUADRATIC_ROW: dj[e->index] = u.sigma * dot_x(e, x, 0, e->count); break;
        case RK_RANGED_PAIR:
            if (u.basis && cstat[e->index] == BS_BASIC) rstat[e->ind[0]] = BS_BASIC;
            break;
        default: break;   // shifts of cone columns carry nothing for LP values
        }
    }
    if (u.basis && lp_has_qobj(lp)) return;
    // Columns removed at an original bound without an entry, then every slack afresh.
    const double *rs = nullptr, *cs = nullptr;
    if (lp_is_scaled(lp, nullptr)) {
        rs = d->row_scale;
        cs = d->col_scale;
    }
    const double sigma = u.sigma;
    for (int j = 0; j < d->range_end; ++j) {
        const int st = p->col_state[j];
        if (st != PCS_MIP_AT_LB && st != PCS_MIP_AT_UB) continue;
        double v = st == PCS_MIP_AT_LB ? d->lb[j] : d->ub[j];
        x[j] = cs ? v / cs[j] : v;
        double s = 0.0;
        for (int q = d->matbeg[j]; q < d->matbeg[j] + d->matcnt[j]; ++q)
            s += pi[d->matind[q]] * d->matval[q] * (rs ? rs[d->matind[q]] : 1.0);
        dj[j] = (sigma * d->obj[j] - s) * (cs ? cs[j] : 1.0);
    }
    pre_slacks_from_x(lp, x, slack, 1);
}

void post_check_strengthened(Environment *, Problem *lp, int *cstat, int *rstat,
                             const double *x, const double *slack, int *changes) {
    const PresolveData *p = lp->presolve;
    const LpData *d = lp->data;
    const unsigned char *f = p->bs_flags;
    *changes = 0;
    bool trouble = false;
    for (int j = 0; j < d->cols && !trouble; ++j)
        trouble = ((f[j] & 2) && cstat[j] == BS_LOWER) || ((f[j] & 1) && cstat[j] == BS_UPPER);
    for (int j = d->cols; j < d->range_end && !trouble; ++j) {
        const int r = d->matind[d->matbeg[j]];
        trouble = ((f[j] & 2) && rstat[r] == BS_LOWER) || ((f[j] & 1) && rstat[r] == BS_UPPER);
    }
    if (!trouble) return;
    const double tau = p->eprhs;
    for (int j = 0; j < d->cols; ++j) {
        if ((cstat[j] == BS_LOWER && std::fabs(x[j] - d->lb[j]) > tau) ||
            (cstat[j] == BS_UPPER && std::fabs(x[j] - d->ub[j]) > tau)) {
            cstat[j] = BS_FREE;
            ++*changes;
        }
    }
    for (int j = d->cols; j < d->range_end; ++j) {
        const int r = d->matind[d->matbeg[j]];
        if ((rstat[r] == BS_LOWER && std::fabs(x[j] - d->lb[j]) > tau) ||
            (rstat[r] == BS_UPPER && std::fabs(x[j] - d->ub[j]) > tau)) {
            rstat[r] = BS_FREE;
            ++*changes;
        }
    }
    for (int i = 0; i < d->rows; ++i) {
        if (rstat[i] == BS_LOWER && std::fabs(slack[i]) > tau) {
            rstat[i] = BS_FREE;
            ++*changes;
        }
    }
}

// The basis-mode installation hands lp_install_start the caller's conventions, which it
// converts into the internal ones itself: 'G' slacks as rhs - a x, a ranged row's slack as the
// value of its range column, duals and reduced costs of the problem's own objective sense.
static int install_start(Environment *env, Problem *lp, const int *cstat, const int *rstat,
                         const double *x, const double *slack, const double *pi,
                         const double *dj, bool values, bool duals) {
    const LpData *d = lp->data;
    const PresolveData *p = lp->presolve;
    const double sigma = p->obj_sense;
    double *cs = nullptr, *cpi = nullptr, *cdj = nullptr;
    int status = 0;
    if (values) {
        cs = alloc_array<double>(std::max(d->rows, 1));
        if (!cs) return QVRERR_NO_MEMORY;
        for (int i = 0; i < d->rows; ++i) cs[i] = d->sense[i] == 'G' ? -slack[i] : slack[i];
        for (int j = d->cols; j < d->range_end; ++j) cs[d->matind[d->matbeg[j]]] = x[j];
    }
    if (duals) {
        cpi = alloc_array<double>(std::max(d->rows, 1));
        cdj = alloc_array<double>(std::max(d->cols, 1));
        if (!cpi || !cdj) {
            status = QVRERR_NO_MEMORY;
            goto done;
        }
        for (int i = 0; i < d->rows; ++i) cpi[i] = sigma * pi[i];
        for (int j = 0; j < d->cols; ++j) cdj[j] = sigma * dj[j];
    }
    status = lp_install_start(env, lp, cstat, rstat, values ? x : nullptr, cs, cdj, cpi,
                              START_POSTSOLVE);
done:
    mem_free(&cs);
    mem_free(&cpi);
    mem_free(&cdj);
    return status;
}

bool PostReducedValues::alloc(const Problem *red) {
    const int rn = std::max(red->data->range_end, 1), rm = std::max(red->data->rows, 1);
    x = alloc_zeroed<double>(rn);
    dj = alloc_zeroed<double>(rn);
    pi = alloc_zeroed<double>(rm);
    slack = alloc_zeroed<double>(rm);
    return x && dj && pi && slack;
}

int PostReducedValues::fetch(Environment *env, Problem *red) {
    int status = lp_frame_query(env, &red);
    if (!status) status = lp_solution(env, red, nullptr, nullptr, x, pi, slack, dj);
    return err_finish(env, status);
}

PostReducedValues::~PostReducedValues() {
    mem_free(&x);
    mem_free(&dj);
    mem_free(&pi);
    mem_free(&slack);
}

int post_lp_solution(Environment *env, Problem *lp, int mode, int *rstat, int *cstat, int m,
                     int n, const int *row_map, const int *col_state) {
    PresolveData *p = lp->presolve;
    Problem *red = p->reduced;
    const bool values_only = mode == POST_VALUES;
    double *pi = alloc_zeroed<double>(std::max(m, 1));
    double *slack = alloc_zeroed<double>(std::max(m, 1));
    double *x = alloc_zeroed<double>(std::max(n, 1));
    double *dj = alloc_zeroed<double>(std::max(n, 1));
    PostReducedValues rv;
    int status = 0;
    const bool ok = pi && slack && x && dj && (!red || rv.alloc(red));
    if (!ok) {
        msg_print(env->chan_error, "%s", err_text_format(env, Err::UnpresolveStartMemory));
        status = QVRERR_NO_MEMORY;
        goto done;
    }
    if (red && rv.fetch(env, red) == 0) {
        if (p->dual_form == 1)
            post_map_dual_values(red, col_state, row_map, p->obj_sense, n, m, x, pi, slack, dj,
                                 rv.x, rv.pi, rv.slack, rv.dj);
        else
            post_map_values(col_state, row_map, p->obj_sense, n, m, x, pi, slack, dj, rv.x,
                            rv.pi, rv.slack, rv.dj);
    }
    post_undo_stack(env, lp, rstat, cstat, x, slack, pi, dj, values_only);
    post_fold_slack_columns(values_only, lp->data, rstat, cstat, x, slack, col_state, m);
    if (lp->solution) {
        const LpData *d = lp->data;
        double obj = d->obj_offset;
        for (int j = 0; j < d->cols; ++j) obj += d->obj[j] * x[j];
        if (lp_has_qobj(lp)) obj += qp_quad_objective(lp, x);
        lp->solution->objval = obj;
    }
    {
        int changes = 0;
        if (!values_only && env->mip_settings->bndstrenind == 1 && p->bs_flags)
            post_check_strengthened(env, lp, cstat, rstat, x, slack, &changes);
        const LpData *d = lp->data;
        if (values_only) {
            SolutionState *sol = lp->solution;
            if (sol) {
                for (int i = 0; i < d->rows; ++i) {
                    if (sol->slack) sol->slack[i] = slack[i];
                    if (sol->pi) sol->pi[i] = pi[i];
                }
                for (int j = 0; j < d->range_end; ++j) {
                    if (sol->x) sol->x[j] = x[j];
                    if (sol->dj) sol->dj[j] = dj[j];
                }
                const SolutionState *rs = red ? red->solution : nullptr;
                if (!red) {
                    sol->primal_feasible = sol->dual_feasible = 1;
                } else if (rs) {
                    const bool dual = p->dual_form == 1;
                    sol->primal_feasible = dual ? rs->dual_feasible : rs->primal_feasible;
                    sol->dual_feasible = dual ? rs->primal_feasible : rs->dual_feasible;
                } else {
                    sol->primal_feasible = sol->dual_feasible = 0;
                }
            }
        } else {
            const bool all = run_lp(env)->finalfactor == 0 && red && red->status == SOLSTAT_OPTIMAL;
            status = install_start(env, lp, cstat, rstat, x, slack, pi, dj, all || changes > 0,
                                   all);
            if (status) {
                msg_print(env->chan_error, "%s", err_text_format(env, Err::UnpresolveBasisLoad));
            }
        }
    }
done:
    mem_free(&pi);
    mem_free(&slack);
    mem_free(&x);
    mem_free(&dj);
    return status;
}
