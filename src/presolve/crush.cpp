// Primal values between a problem and its presolved copy. The crush maps values of the
// original columns onto the reduced columns: it gives the range columns their row activities,
// applies the merges of the stack (or of the MIP list) oldest first so that each merged column
// carries the combination it stands for, and scatters through the column map. The uncrush
// scatters the reduced values back, gives removed columns their bounds, and replays the stack
// newest first to rebuild every removed column.
#include <algorithm>
#include <cmath>

#include "env/error_codes.h"
#include "env/memory.h"
#include "linalg/basis_status.h"
#include "model/changes.h"
#include "model/model.h"
#include "model/vectors.h"
#include "presolve/presolve.h"

double crush_own_bound(const Problem *lp, int j, int upper) {
    const LpData *d = lp->data;
    const double v = upper ? d->ub[j] : d->lb[j];
    return lp_is_scaled(lp, nullptr) && d->col_scale ? v / d->col_scale[j] : v;
}

namespace {

// The merge entries of the stack (kinds 19, 21, 25) or of the MIP list (markers -3, -4, -5),
// oldest first, in a fresh array the caller frees: each call collects its own, so that
// several threads may crush at once. 0 or QVRERR_NO_MEMORY.
int crush_merge_entries_lp(const PresolveData *p, const PostsolveEntry ***out, int *count) {
    int n = 0;
    for (const PostsolveEntry *e = p->stack; e; e = e->prev)
        if (e->kind == RK_DUPLICATE || e->kind == RK_DUPLICATE_SPLIT || e->kind == RK_RANGED_PAIR)
            ++n;
    const PostsolveEntry **list = alloc_array<const PostsolveEntry *>(std::max(n, 1));
    if (!list) return QVRERR_NO_MEMORY;
    int k = n;
    for (const PostsolveEntry *e = p->stack; e; e = e->prev)
        if (e->kind == RK_DUPLICATE || e->kind == RK_DUPLICATE_SPLIT || e->kind == RK_RANGED_PAIR)
            list[--k] = e;
    *out = list;
    *count = n;
    return 0;
}

// A MIP entry that merges columns: a duplicate pair (-3, -4) or an added range column (-5).
bool mip_merge_entry(const MipPostsolveEntry *e) {
    return e->count >= 1 && (e->ind[0] == -3 || e->ind[0] == -4 || e->ind[0] == -5);
}

int crush_merge_entries_mip(const PresolveData *p, const MipPostsolveEntry ***out, int *count) {
    int n = 0;
    for (const MipPostsolveEntry *e = p->mip_list; e; e = e->prev)
        if (mip_merge_entry(e)) ++n;
    const MipPostsolveEntry **list = alloc_array<const MipPostsolveEntry *>(std::max(n, 1));
    if (!list) return QVRERR_NO_MEMORY;
    int k = n;
    for (const MipPostsolveEntry *e = p->mip_list; e; e = e->prev)
        if (mip_merge_entry(e)) list[--k] = e;
    *out = list;
    *count = n;
    return 0;
}

// prex[col_state[j]] = x[j] for every column the reduced problem keeps.
void scatter_kept(const PresolveData *p, const double *x, double *prex) {
    for (int j = 0; j < p->ncols; ++j)
        if (p->col_state[j] >= 0) prex[p->col_state[j]] = x[j];
}

// Sum of val[k] * x[ind[k]] over the pairs from..to-1.
template <class Entry> double pair_sum(const Entry *e, const double *x, int from, int to) {
    double s = 0.0;
    for (int k = from; k < to; ++k) s += e->val[k] * x[e->ind[k]];
    return s;
}

// The reduced value of a merged column: a duplicate pair shifted by its base values (LP kind
// 19, MIP marker -4), a split pair (kind 21, -3), or a range column made from its row (kind
// 25, -5), with i the merged column.
double merged_value(const double *x, int i, const int *ind, const double *val, int form,
                    double constant, int count) {
    switch (form) {
    case RK_DUPLICATE: return (x[i] - val[0]) + (x[ind[2]] - val[1]) / val[2];
    case RK_DUPLICATE_SPLIT: return x[i] + x[ind[2]] / val[2];
    default: {
        double s = constant;
        for (int k = 1; k < count; ++k) s += val[k] * x[ind[k]];
        return s;
    }
    }
}

int crush_crushx_lp(Problem *lp, double *x, double *prex) {
    const PresolveData *p = lp->presolve;
    if (p->dual_form == 1) return Err::NotForDualForm;
    const PostsolveEntry **list = nullptr;
    int n = 0;
    int status = crush_merge_entries_lp(p, &list, &n);
    if (status) return status;
    for (int k = 0; k < n; ++k) {
        const PostsolveEntry *e = list[k];
        const double rhs = e->kind == RK_RANGED_PAIR ? e->row.rhs : 0.0;   // duplicates: none
        x[e->index] = merged_value(x, e->index, e->ind, e->val, e->kind, rhs, e->count);
    }
    mem_free(&list);
    scatter_kept(p, x, prex);
    return 0;
}

int crush_crushx_mip(Problem *lp, double *x, double *prex) {
    const PresolveData *p = lp->presolve;
    const MipPostsolveEntry **list = nullptr;
    int n = 0;
    int status = crush_merge_entries_mip(p, &list, &n);
    if (status) return status;
    for (int k = 0; k < n; ++k) {
        const MipPostsolveEntry *e = list[k];
        const int form = e->ind[0] == -3   ? RK_DUPLICATE_SPLIT
                         : e->ind[0] == -4 ? RK_DUPLICATE
                                           : RK_RANGED_PAIR;
        x[e->col] = merged_value(x, e->col, e->ind, e->val, form, e->value, e->count);
    }
    mem_free(&list);
    scatter_kept(p, x, prex);
    return 0;
}

// The first step of both uncrush walks: reduced values for kept columns, the problem's own
// (unscaled) bound for columns removed at an original bound without an entry, 0 otherwise.
void scatter_defaults(const Problem *lp, int n, const int *col_state, double *x,
                      const double *prex) {
    for (int j = 0; j < n; ++j) {
        const int s = col_state[j];
        if (s >= 0) x[j] = prex ? prex[s] : 0.0;
        else if (s == PCS_MIP_AT_LB) x[j] = crush_own_bound(lp, j, 0);
        else if (s == PCS_MIP_AT_UB) x[j] = crush_own_bound(lp, j, 1);
        else x[j] = 0.0;
    }
}

// The extreme value a dominated column may take: start, improved by every group of pairs
// read from position count-1 down to 1. A pair with a non-negative index adds its term, one
// with a negative index closes its group with the group's constant; skip_head drops the pair
// just below the closing one (the LP form heads each group with a coefficient pair).
template <class Entry>
double dominated_value(const Entry *e, const double *x, double start, bool smallest,
                       bool skip_head) {
    double result = start, sum = 0.0;
    for (int k = e->count - 1; k >= 1; --k) {
        if (e->ind[k] >= 0) {
            sum += e->val[k] * x[e->ind[k]];
            continue;
        }
        sum += e->val[k];
        result = smallest ? std::min(result, sum) : std::max(result, sum);
        sum = 0.0;
        if (skip_head) --k;
    }
    return result;
}

// Splits the reduced value t of a duplicate pair (i, j = ind[2]) shifted by its base values:
// i moves off its base value in the direction its bound allows (up from a lower bound, down
// from an upper one), a move the other way belongs to j.
void split_duplicate(double *x, int i, const int *ind, const double *val, bool base_is_upper) {
    const double t = x[i];
    const double g = base_is_upper ? -1.0 : 1.0;
    if (g * t >= 0) {
        x[ind[2]] = val[1];
        x[i] = t + val[0];
    } else {
        x[ind[2]] = val[1] + t * val[2];
        x[i] = val[0];
    }
}

// Splits the value t of a boxed pair merged as x_i + x_j / h: i keeps its value up to its
// bound val[0] at the split point, j the rest.
void split_boxed(double *x, int i, const int *ind, const double *val) {
    const double t = x[i], h = val[2], s = h > 0 ? 1.0 : -1.0;
    if (s * t > s * (val[0] + val[1] / h)) {
        x[ind[2]] = h * (t - val[0]);
        x[i] = val[0];
    } else {
        x[ind[2]] = val[1];
        x[i] = t - val[1] / h;
    }
}

int crush_uncrush_x_lp(Problem *lp, double *x, const double *prex) {
    const PresolveData *p = lp->presolve;
    if (p->dual_form == 1) return Err::NotForDualForm;
    scatter_defaults(lp, p->ncols, p->col_state, x, prex);
    for (const PostsolveEntry *e = p->stack; e; e = e->prev) {
        const int i = e->index;
        switch (e->kind) {
        case RK_DOMINATED_MIN: x[i] = dominated_value(e, x, e->col.upper, true, true); break;
        case RK_DOMINATED_MAX: x[i] = dominated_value(e, x, e->col.lower, false, true); break;
        case RK_FIXED:
        case RK_AT_LOWER: x[i] = e->col.lower; break;
        case RK_QUADRATIC: x[i] = e->quad.value; break;
        case RK_AT_UPPER: x[i] = e->col.upper; break;
        case RK_SINGLETON_FIX: x[e->ind[0]] = e->row.rhs / e->val[0]; break;
        case RK_SUBSTITUTED:
        case RK_FREE_SINGLETON:
        case RK_IMPLIED_FREE_SINGLETON: {
            const int j = e->ind[0];
            x[j] = 0.0;
            x[j] = (e->val[2] - pair_sum(e, x, 3, e->count)) / e->val[0];
            break;
        }
        case RK_FREE_ZERO: x[i] = 0.0; break;
        case RK_AGG_SUBSTITUTION: {
            const int c = e->count;
            x[i] = 0.0;
            x[i] = (e->val[c + 2] - pair_sum(e, x, c + 3, e->ind[c + 2])) / e->val[1];
            break;
        }
        case RK_DUPLICATE: split_duplicate(x, i, e->ind, e->val, e->ind[0] == BS_UPPER); break;
        case RK_DUPLICATE_SPLIT: split_boxed(x, i, e->ind, e->val); break;
        case RK_CONE_SHIFT:
            if (i >= 0) x[i] += e->cone.shift;
            else x[-i - 1] = e->cone.shift - x[-i - 1];
            break;
        default: break;   // rows, prices and range pairs carry no primal value
        }
    }
    return 0;
}

}  // namespace

void crush_uncrush_x_mip(const Problem *lp, int n, const int *col_state, double *x,
                         const double *prex) {
    const PresolveData *p = lp->presolve;
    scatter_defaults(lp, n, col_state, x, prex);
    for (const MipPostsolveEntry *e = p->mip_list; e; e = e->prev) {
        const int c = e->col;
        if (e->count < 1) {
            x[c] = e->value;
            continue;
        }
        switch (e->ind[0]) {
        case -1: x[c] = std::ceil(dominated_value(e, x, e->value, false, false)); break;
        case -2: x[c] = std::floor(dominated_value(e, x, e->value, true, false)); break;
        case -3: split_boxed(x, c, e->ind, e->val); break;
        case -4: {
            // The pair's base status sits in ind[1]: BS_LOWER or BS_UPPER; any other status
            // gives the whole move to the second column.
            const double t = x[c];
            if ((t >= 0 && e->ind[1] == BS_LOWER) || (t < 0 && e->ind[1] == BS_UPPER)) {
                x[e->ind[2]] = e->val[1];
                x[c] = t + e->val[0];
            } else {
                x[e->ind[2]] = e->val[1] + t * e->val[2];
                x[c] = e->val[0];
            }
            break;
        }
        default:
            if (e->ind[0] >= 0) x[c] = e->value + pair_sum(e, x, 0, e->count);
            break;   // other markers (added range columns) carry nothing
        }
    }
}

namespace {

// The checks both primal maps share after the handle: 0 or the code.
int crush_qp_mode(const Problem *lp, bool allow_none) {
    const int mode = lp->presolve->mode;
    if (lp_is_qp(lp) && mode != 1 && mode != 2 && !(allow_none && mode == -1))
        return QVRERR_NOT_FOR_QP;
    return 0;
}

}  // namespace

int crush_x(Problem *lp, const double *x, double *prex) {
    if (!lp_is_single(lp)) return QVRERR_NOT_ONE_PROBLEM;
    const PresolveData *p = lp->presolve;
    if (!p || !p->reduced) return Err::NotPresolved;
    int status = crush_qp_mode(lp, true);
    if (status) return status;
    if (lp_has_qconstrs(lp)) return QVRERR_NOT_FOR_QCP;
    if (!x || !prex) return QVRERR_NULL_POINTER;
    const LpData *d = lp->data;
    // Columns added to the original problem and carried over to the copy may still wait in
    // the cache: they follow the internal columns in the presolve space, as in x.
    const int pending = lp_total_cols(lp) - d->cols, internal = d->range_end + pending;
    // Columns that presolve added have no value among the caller's: refused without a message.
    if (internal < p->ncols) return -Err::CrushAddedColumns;
    // The work vector covers every internal column, range columns included, and every
    // column of the presolve space.
    const int width = std::max(p->ncols, internal);
    double *work = alloc_zeroed<double>(std::max(width, 1));
    double *act = d->range_end > d->cols ? alloc_array<double>(std::max(d->rows, 1)) : nullptr;
    if (!work || (d->range_end > d->cols && !act)) {
        status = QVRERR_NO_MEMORY;
        goto done;
    }
    std::copy_n(x, d->cols, work);
    std::copy_n(x + d->cols, pending, work + d->range_end);
    if (act) {
        // A ranged row reads a x - r = rhs: its range column holds the activity minus rhs.
        pre_slacks_from_x(lp, x, act, 0);
        for (int j = d->cols; j < d->range_end; ++j) work[j] = act[d->matind[d->matbeg[j]]];
    }
    status = p->is_mip ? crush_crushx_mip(lp, work, prex) : crush_crushx_lp(lp, work, prex);
done:
    mem_free(&work);
    mem_free(&act);
    return status;
}

int uncrush_x(Problem *lp, double *x, const double *prex) {
    if (!lp_is_single(lp)) return QVRERR_NOT_ONE_PROBLEM;
    const PresolveData *p = lp->presolve;
    if (!p) return Err::NotPresolved;
    if ((!prex && p->reduced) || !x) return QVRERR_NULL_POINTER;
    int status = crush_qp_mode(lp, true);
    if (status) return status;
    const int cols = lp_total_cols(lp);   // with columns still pending, as in the crush
    // The caller's x serves as the work vector when it covers the presolve column space.
    double *work = p->ncols <= cols ? x : alloc_zeroed<double>(p->ncols);
    if (!work) return QVRERR_NO_MEMORY;
    if (p->is_mip) crush_uncrush_x_mip(lp, p->ncols, p->col_state, work, prex);
    else status = crush_uncrush_x_lp(lp, work, prex);
    if (work != x) {
        if (!status) std::copy_n(work, cols, x);
        mem_free(&work);
    }
    return status;
}
