// Changing single numbers of the model: matrix coefficients, and through the indices -1 and
// -2 objective coefficients, right-hand sides and range values. Coefficients that exist change
// in place (a zero removes them); new ones, and those of pending rows or columns, go to the
// pending-additions cache. A zero for a coefficient that waits in the cache drops it there.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "env/env.h"
#include "env/error_codes.h"
#include "env/errors.h"
#include "env/memory.h"
#include "model/changes.h"
#include "model/growth.h"
#include "linalg/basis_status.h"
#include "model/model.h"
#include "model/operations.h"
#include "model/validate.h"

namespace {

bool cache_has_triplets(const Problem *lp) {
    const PendingCache *c = lp->data->cache;
    return c && c->nz_mode == 3 && c->nz_count > 0;
}

// A stored coefficient is the user's value divided by this factor. With a row factor of 4 and a
// column factor of 0.5 the result is 2, so a user value of 6 is held as 3. Unless both scale
// arrays exist, the data counts as unscaled.
double coef_factor(const LpData *d, int i, int j) {
    return d->row_scale && d->col_scale ? d->row_scale[i] * d->col_scale[j] : 1.0;
}

// A coefficient for the cache: a zero drops a pending one, anything else is queued.
int cache_coef(Environment *env, Problem *lp, int i, int j, double v) {
    // Written as a negated comparison so that -0.0 and NaN take the zero branch too.
    if (!(std::fabs(v) > 0.0)) {
        lp_cache_drop_coef(lp, i, j);
        return 0;
    }
    int status = lp_cache_add_triplets(env, lp, 1, &i, &j, &v);
    if (!status) lp_presolved_mark_stale(lp);
    return status;
}

// A pending column has its number changed in the cache, without a change note, since the stored
// model stays as it is. The cache pointer is used unchecked: an index from d->cols up to the total
// count can only exist when there is a cache, and lp_chg_coef has tested that range.
int change_obj(Environment *env, Problem *lp, int j, double v) {
    LpData *d = lp->data;
    if (j >= d->cols) {
        lp_cache_set_obj(d->cache, j, v);
        lp_presolved_mark_stale(lp);
        return 0;
    }
    lp_store_obj(lp, j, v);
    lp_note_change(env, lp, ChangeCode::ObjCoefChanged);
    return 0;
}

// Follows the same split as change_obj, by rows: pending rows go to the cache, stored rows are
// changed and noted.
int change_rhs(Environment *env, Problem *lp, int i, double v) {
    LpData *d = lp->data;
    if (i >= d->rows) {
        lp_cache_set_rhs(d->cache, i, v);
        lp_presolved_mark_stale(lp);
        return 0;
    }
    lp_store_rhs(lp, i, v);
    lp_note_change(env, lp, ChangeCode::RhsCoefChanged);
    return 0;
}

int change_range(Environment *env, Problem *lp, int i, double v) {
    LpData *d = lp->data;
    if (i >= d->rows) {
        lp_cache_set_rngval(d->cache, i, v);
        lp_presolved_mark_stale(lp);
        return 0;
    }
    // Has to come before the write to rngval, which needs the array to exist. The data pointer is
    // read again afterwards because the call receives lp and could change what it points to.
    int status = lp_ensure_range_values(env, lp);
    if (status) return status;
    d = lp->data;
    d->rngval[i] = v;
    int k = -1;
    // Range columns lie behind the structural ones, from cols up to range_end, and the one of row
    // i is recognised by the row index of its first entry. The count is tested first so that an
    // empty column's start is not read.
    for (int c = d->cols; c < d->range_end; ++c)
        if (d->matcnt[c] > 0 && d->matind[d->matbeg[c]] == i) {
            k = c;
            break;
        }
    if (k < 0) return Err::NoRanges;
    // The range column's factor is 1 / r_i: a value that would count as infinite once scaled
    // is set on unscaled data.
    if (lp_is_scaled(lp, nullptr) && !lp_scaled_bound_fits(v, 1.0 / d->row_scale[i]))
        lp_give_up_scaling(env, lp);
    // Infinite range values are held as +-1e20 like every other infinite bound.
    double held = v;
    // Infinite values skip the scaling so that they stay exactly at the bound constant. A finite
    // one is multiplied by the column factor: with a row factor of 2 the column factor is 0.5, and
    // a range value of 6 is held as 3.
    if (held >= kInfThreshold) held = kInfBound;
    else if (held <= -kInfThreshold) held = -kInfBound;
    else if (d->col_scale && d->row_scale) held *= d->col_scale[k];
    // The sign picks the side of zero on which the range column may move: an unscaled 4 gives the
    // bounds 0 and 4, while -4 gives -4 and 0. Zero takes the second branch and fixes the column
    // at 0.
    if (v > 0) {
        d->lb[k] = 0.0;
        d->ub[k] = held;
    } else {
        d->lb[k] = held;
        d->ub[k] = 0.0;
    }
    if (d->saved_col_scale && d->saved_row_scale) d->saved_col_scale[k] = 1.0 / d->saved_row_scale[i];
    lp_note_change(env, lp, ChangeCode::RangeCoefChanged);
    // Runs after the new bounds are stored, because the repair reads them. A basic column is left
    // out, as lp_repair_status requires.
    if (lp_has_factor(lp) && lp->solution && lp->solution->cstat &&
        lp->solution->cstat[k] != BS_BASIC)
        lp_repair_status(lp->solution->cstat, d, k);
    return 0;
}

// Works in stored units for an entry that exists and passes the user's value on to the cache for
// one that does not. The effect on a start's slack and reduced cost is computed before the old
// value is overwritten.
int change_matrix(Environment *env, Problem *lp, int i, int j, double v) {
    LpData *d = lp->data;
    if (i >= d->rows || j >= d->cols) return cache_coef(env, lp, i, j, v);
    int found = 0, pos = 0;
    lp_find_coef(d, i, j, &found, &pos);
    const double f = coef_factor(d, i, j);
    double held = v / f;
    // Turns -0.0 into a plain zero, so the tests below see one kind of zero. A tiny value that
    // underflows in the division is zero as well and removes the entry.
    if (!(std::fabs(held) > 0.0)) held = 0.0;
    double pdelta = 0.0, ddelta = 0.0;
    const double x = lp_start_has_primal(lp) ? lp->start->x[j] : 0.0;
    const double pi = lp_start_has_dual(lp) ? lp->start->pi[i] : 0.0;
    if (found) {
        double old = d->matval[pos];
        pdelta = (held - old) * x;
        ddelta = (held - old) * pi;
        if (held != 0.0) {
            d->matval[pos] = held;
        } else {
            lp_remove_coef_at(d, j, pos);
            if (lp->work) lp->stale_records |= STALE_WORK_NNZ;
        }
    } else if (held != 0.0 || cache_has_triplets(lp)) {
        // Gets the unscaled v, not held. A zero comes here only when triplets are waiting, to drop
        // a pending entry; otherwise it goes on below with both deltas at 0.
        return cache_coef(env, lp, i, j, v);
    }
    // If the coefficient goes from 2 to 5 and x[j] is 4, pdelta is 12: the slack of an 'E' or 'L'
    // row falls by 12, that of another row rises by 12.
    if (lp_start_has_primal(lp) && pdelta != 0.0) {
        if (d->sense[i] == 'E' || d->sense[i] == 'L') lp->start->slack[i] -= pdelta;
        else lp->start->slack[i] += pdelta;
    }
    if (lp_start_has_dual(lp) && ddelta != 0.0) lp->start->dj[j] -= d->objsen * ddelta;
    // Must be decided before the change is noted, because the effects of MatrixCoefsChanged free
    // the factor and the solution read here. A non-basic column is not part of the basis matrix,
    // so its coefficient can change while the factor stays valid.
    bool keep = lp_has_factor(lp) && lp->solution && lp->solution->cstat &&
                lp->solution->cstat[j] != BS_BASIC;
    lp_note_change(env, lp,
                   keep ? ChangeCode::NonbasicCoefChanged : ChangeCode::MatrixCoefsChanged);
    // Needed because the removal above may have taken the last entry of the matrix.
    lp_drop_scaling_if_empty(env, lp);
    return 0;
}

}  // namespace

// Closes the gap inside the column, and the other columns stay where they are. With a start of 10,
// a count of 4 and pos 11, the entries at 12 and 13 move down by one and the count becomes 3. For
// the last entry nothing has to move.
void lp_remove_coef_at(LpData *d, int j, int pos) {
    int end = d->matbeg[j] + d->matcnt[j];
    if (pos + 1 < end) {
        std::memmove(d->matind + pos, d->matind + pos + 1, (size_t)(end - pos - 1) * sizeof(int));
        std::memmove(d->matval + pos, d->matval + pos + 1,
                     (size_t)(end - pos - 1) * sizeof(double));
    }
    --d->matcnt[j];
    if (d->matend) d->matend[j] = d->matbeg[j] + d->matcnt[j];
}

int lp_cache_drop_coef(Problem *lp, int row, int col) {
    PendingCache *c = lp->data->cache;
    if (!c || c->nz_count == 0 || c->nz_mode == 0) return 0;
    // Brings the pending entries into triplet form first, so that the loop below has a single
    // layout to search.
    if (lp_cache_lists_to_triplets(c)) return 0;
    int out = 0;
    // Compacts the three arrays in place: out never passes e, so no entry is overwritten before it
    // has been read. The others keep their order, and all triplets at the position are removed,
    // not just the first.
    for (int e = 0; e < c->nz_count; ++e) {
        if (c->trip_row[e] == row && c->trip_col[e] == col) continue;
        c->trip_row[out] = c->trip_row[e];
        c->trip_col[out] = c->trip_col[e];
        c->nz_val[out++] = c->nz_val[e];
    }
    int dropped = c->nz_count - out;
    c->nz_count = out;
    return dropped > 0;
}

int lp_chg_coef(Environment *env, Problem *lp, int i, int j, double newvalue) {
    int status = 0;
    if (!status) status = lp_check_numbers(env, 1, &newvalue);
    // The change routines below use the indices without checking them again. The total counts are
    // the limits, so pending rows and columns are accepted; -1 as row means the objective, -1 as
    // column the right-hand side and -2 the range value.
    if (!status && (i < -1 || i >= lp_total_rows(lp) || j < -2 || j >= lp_total_cols(lp)))
        status = QVRERR_INDEX_RANGE;
    if (status) goto out;
    if (i == -1) status = j < 0 ? Err::RhsNotInObj : change_obj(env, lp, j, newvalue);
    else if (j == -1) status = change_rhs(env, lp, i, newvalue);
    else if (j == -2) status = change_range(env, lp, i, newvalue);
    else status = change_matrix(env, lp, i, j, newvalue);
out:
    return status;
}

int lp_chg_coef_list(Environment *env, Problem *lp, int numcoefs,
                     const int *rowlist, const int *collist,
                     const double *vallist) {
    int status = 0;
    int *order = nullptr, *byrow = nullptr;
    char *hit = nullptr;
    int *newrow = nullptr, *newcol = nullptr;
    double *newval = nullptr;
    int hits = 0, nnew = 0;
    if (!status && numcoefs < 0) status = QVRERR_BAD_ARGUMENT;
    if (status || numcoefs == 0) goto out;
    if (!rowlist || !collist || !vallist) {
        status = QVRERR_NULL_POINTER;
        goto out;
    }
    // All values are checked before the first change, so a bad number late in the list leaves the
    // model as it was.
    status = lp_check_numbers(env, numcoefs, vallist);
    if (status) goto out;
    if (numcoefs == 1) return lp_chg_coef(env, lp, rowlist[0], collist[0], vallist[0]);
    if (numcoefs == 2) {
        // Tested before either change is made; otherwise the second value would silently replace
        // the first.
        if (rowlist[0] == rowlist[1] && collist[0] == collist[1]) {
            status = Err::DuplicateEntry;
            goto out;
        }
        status = lp_chg_coef(env, lp, rowlist[0], collist[0], vallist[0]);
        if (!status) status = lp_chg_coef(env, lp, rowlist[1], collist[1], vallist[1]);
        return status;
    }
    {
        // The work is kept to the list's own size, so that short lists on a large model cost
        // what they change: order holds the list by column (list order within a column),
        // byrow the same buckets sorted by row, where duplicates sit side by side and a
        // stored entry finds its list entry by binary search.
        const int nr = lp_total_rows(lp), nc = lp_total_cols(lp);
        const int k = numcoefs;
        order = alloc_array<int>((size_t)k);
        byrow = alloc_array<int>((size_t)k);
        hit = alloc_zeroed<char>((size_t)k);
        if (!order || !byrow || !hit) {
            status = QVRERR_NO_MEMORY;
            goto out;
        }
        // Must precede the loops that use the indices to address the model. Negative indices fail
        // here, so a list of three or more entries can change matrix coefficients only.
        status = lp_check_index_range(env, 'r', nr, numcoefs, rowlist);
        if (!status) status = lp_check_index_range(env, 'c', nc, numcoefs, collist);
        if (status) goto out;
        for (int q = 0; q < k; ++q) order[q] = byrow[q] = q;
        // The stable sort keeps the list order within a column, which decides the order of the new
        // coefficients. Both orders have the same column boundaries, so one pair of limits serves
        // both.
        std::stable_sort(order, order + k,
                         [&](int a, int b) { return collist[a] < collist[b]; });
        std::sort(byrow, byrow + k, [&](int a, int b) {
            return collist[a] != collist[b] ? collist[a] < collist[b]
                   : rowlist[a] != rowlist[b] ? rowlist[a] < rowlist[b]
                                              : a < b;
        });
        // The list entry of (row, the column of bucket [b, e) of byrow), or -1.
        auto find = [&](int b, int e, int row) {
            // Finds the first entry of the bucket whose row is not below the one sought. For rows
            // 2, 5, 9 and row 5 it stops at the second entry; for row 6 it stops at the third,
            // does not match and gives -1.
            int lo = b, hi = e;
            while (lo < hi) {
                int mid = lo + (hi - lo) / 2;
                if (rowlist[byrow[mid]] < row) lo = mid + 1;
                else hi = mid;
            }
            return lo < e && rowlist[byrow[lo]] == row ? byrow[lo] : -1;
        };
        LpData *d = lp->data;
        // The first pass only reads: it finds duplicates, which are neighbours in byrow, and
        // counts the stored entries the list will change. An error therefore ends the call before
        // any coefficient is touched.
        for (int b = 0, e = 0; b < k && !status; b = e) {
            const int j = collist[byrow[b]];
            for (e = b + 1; e < k && collist[byrow[e]] == j; ++e)
                if (rowlist[byrow[e]] == rowlist[byrow[e - 1]]) status = Err::DuplicateEntry;
            if (!status && j < d->cols)
                for (int q = d->matbeg[j]; q < d->matbeg[j] + d->matcnt[j]; ++q)
                    hits += find(b, e, d->matind[q]) >= 0;
        }
        if (status) goto out;
        newrow = alloc_array<int>((size_t)numcoefs);
        newcol = alloc_array<int>((size_t)numcoefs);
        newval = alloc_array<double>((size_t)numcoefs);
        // One note covers the whole list. If no stored entry is hit, the values go to the cache
        // and nothing is noted here.
        if (hits > 0) lp_note_change(env, lp, ChangeCode::MatrixCoefsChanged);
        if (!newrow || !newcol || !newval) {
            status = QVRERR_NO_MEMORY;
            goto out;
        }
        // Column by column: the stored entries the list hits take its values, then the list's
        // other entries of the column, in list order, become new coefficients.
        for (int b = 0, e = 0, ob = 0; b < k; b = e, ob = e) {
            const int j = collist[byrow[b]];
            for (e = b + 1; e < k && collist[byrow[e]] == j; ++e) {
            }
            if (j < d->cols && hits > 0) {
                bool zeroed = false;
                // Zeros are only written and remembered during this scan; removing them at once
                // would shift the entries still to be visited.
                for (int q = d->matbeg[j]; q < d->matbeg[j] + d->matcnt[j]; ++q) {
                    int at = find(b, e, d->matind[q]);
                    if (at < 0) continue;
                    double held = vallist[at] / coef_factor(d, d->matind[q], j);
                    if (!(std::fabs(held) > 0.0)) {
                        held = 0.0;
                        zeroed = true;
                    }
                    d->matval[q] = held;
                    hit[at] = 1;   // not a new coefficient
                }
                if (zeroed) {
                    // One sweep closes all gaps of the column. Entries with values 3, 0, 7 become
                    // 3, 7 from the same start, and the count drops from 3 to 2.
                    int out = d->matbeg[j];
                    for (int q = d->matbeg[j]; q < d->matbeg[j] + d->matcnt[j]; ++q) {
                        if (d->matval[q] == 0.0) continue;
                        d->matind[out] = d->matind[q];
                        d->matval[out++] = d->matval[q];
                    }
                    d->matcnt[j] = out - d->matbeg[j];
                    if (d->matend) d->matend[j] = out;
                }
            }
            // Walks order instead of byrow, because the new coefficients keep the order of the
            // caller's list.
            for (int p = ob; p < e; ++p) {
                int q = order[p];
                if (hit[q]) continue;
                newrow[nnew] = rowlist[q];
                newcol[nnew] = j;
                newval[nnew++] = vallist[q];
            }
        }
        // New coefficients go to the cache; a zero drops a pending coefficient at its place.
        int queued = 0;
        // Drops zeros from the new list in place: values 3, 0, 5 leave 3, 5 with queued at 2.
        // queued never exceeds t, so unread entries are not overwritten.
        for (int t = 0; t < nnew; ++t) {
            if (!(std::fabs(newval[t]) > 0.0)) {
                lp_cache_drop_coef(lp, newrow[t], newcol[t]);
                continue;
            }
            newrow[queued] = newrow[t];
            newcol[queued] = newcol[t];
            newval[queued++] = newval[t];
        }
        if (queued > 0) {
            status = lp_cache_add_triplets(env, lp, queued, newrow, newcol, newval);
            if (!status) lp_presolved_mark_stale(lp);
        }
        // Only a change to stored entries can have emptied the matrix, so without hits the columns
        // need not be scanned.
        if (!status && hits > 0) lp_drop_scaling_if_empty(env, lp);
    }
out:
    // The direct returns above happen before any allocation; from then on each exit comes through
    // here, with arrays not yet allocated still null.
    mem_free(&order);
    mem_free(&byrow);
    mem_free(&hit);
    mem_free(&newrow);
    mem_free(&newcol);
    mem_free(&newval);
    return status;
}
