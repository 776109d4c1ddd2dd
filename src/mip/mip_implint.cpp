// Implied-integer columns of a presolved MIP.
#include "mip/mip_implint.h"

#include <algorithm>
#include <cmath>

#include "env/error_codes.h"
#include "env/memory.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "mip/mip_context.h"
#include "mipcuts/row_copy.h"
#include "model/mip_records.h"
#include "model/model.h"
#include "model/problem.h"
#include "presolve/presolve.h"

namespace {

// Finds continuous columns that can take only integral values, or can be given one without loss,
// and turns them into integer or binary columns. implint_detect drives the work: it saves the
// types, lets the SOS test and then the row test write kImplintMark into the type array, and
// finally replaces each mark by a real type or by the saved one. A marked column no longer counts
// as continuous, so it can qualify further columns while the tests run. The row-wise copy must
// exist beforehand and is rebuilt once a column has been retyped.
constexpr double kIntegralTol = 1e-10;
constexpr int kReduceDual = 2;   // REDUCE bit of the dual reductions

// The tolerance is added before rounding down, so values just below an integer pass too:
// 2.99999999995 gives floor 3 and a difference of -5e-11, while 2.5 leaves 0.5 and fails.
bool integral(double v) { return v - std::floor(v + kIntegralTol) <= kIntegralTol; }
bool continuous(const char *ctype, int j) { return ctype[j] == 'C'; }

// Every non-continuous entry of the row and the right-hand side are integral multiples of e.
bool row_multiples(const char *ctype, double rhs, double e, int beg, int end, const int *ind,
                   const double *val) {
    const double q = 1.0 / e;
    if (!integral(rhs * q)) return false;
    for (int p = beg; p < end; ++p)
        if (!continuous(ctype, ind[p]) && !integral(val[p] * q)) return false;
    return true;
}

// The first presolved column holding a user column added after presolve, or the column
// count when there is none.
int column_limit(const Problem *user, const Problem *lp) {
    const int cols = lp->data->cols;
    if (!user || user == lp || !user->presolve) return cols;
    const PresolveData *pre = user->presolve;
    if (!pre->col_state) return cols;
    const int known = pre->user_cols_known, present = user->data->cols;
    for (int j = known; j < present && j < pre->col_cap; ++j) {
        const int r = pre->col_state[j];
        if (r >= 0 && r < cols) return r;
    }
    return cols;
}

}  // namespace

// Looks for an equality row stating exactly that the members sum to 1. work must be zero on entry:
// the first loop counts the unit entries per row in it, the second handles each touched row once
// and sets it back to zero. That is why the second loop runs on after a hit, and why the array can
// serve the next set.
int implint_sos_row_test(Problem *lp, MipContext *ctx, int count, const int *members,
                         int *work) {
    const LpData *d = lp->data;
    const RowCopy &rc = ctx->rowcopy;
    const int rows = std::min(std::max(rc.rows, 0), d->rows);
    int found = 0;
    for (int k = 0; k < count; ++k) {
        const int j = members[k];
        for (int q = d->matbeg[j]; q < d->matbeg[j] + d->matcnt[j]; ++q)
            if (d->matind[q] < rows && d->matval[q] == 1.0) ++work[d->matind[q]];
    }
    for (int k = 0; k < count; ++k) {
        const int j = members[k];
        for (int q = d->matbeg[j]; q < d->matbeg[j] + d->matcnt[j]; ++q) {
            const int r = d->matind[q];
            if (r >= rows || work[r] == 0) continue;
            if (!found && work[r] == count && d->sense[r] == 'E' && d->rhs[r] == 1.0 &&
                rc.end[r] - rc.beg[r] == count)
                found = 1;
            work[r] = 0;
        }
    }
    return found;
}

int implint_from_sos(Problem *lp, MipContext *ctx, const SosData *sos) {
    LpData *d = lp->data;
    int *work = alloc_zeroed<int>(static_cast<size_t>(std::max(d->rows, 1)));
    if (!work) return QVRERR_NO_MEMORY;
    for (int s = 0; s < sos->count; ++s) {
        if (sos->type[s] != '1') continue;
        const int beg = sos->beg[s], n = sos->beg[s + 1] - beg;
        bool binary_only = true;
        for (int k = 0; k < n; ++k) binary_only = binary_only && d->ctype[sos->ind[beg + k]] == 'B';
        // At most one member of a type 1 set is nonzero, so when a row fixes the sum at 1 that
        // member is 1 and the others are 0. Sets of binaries alone have nothing to gain, and an
        // empty set is skipped the same way.
        if (binary_only || !implint_sos_row_test(lp, ctx, n, sos->ind + beg, work)) continue;
        for (int k = 0; k < n; ++k) d->ctype[sos->ind[beg + k]] = kImplintMark;
    }
    mem_free(&work);
    return 0;
}

int implint_from_rows(Environment *env, Problem *lp, const int *row_beg, const int *row_end,
                      const int *row_ind, const double *row_val) {
    LpData *d = lp->data;
    char *ctype = d->ctype;
    const int rows = d->rows;
    int *count = alloc_zeroed<int>(static_cast<size_t>(std::max(rows, 1)));
    int *list = alloc_array<int>(static_cast<size_t>(std::max(rows, 1)));
    char *listed = alloc_zeroed<char>(static_cast<size_t>(std::max(rows, 1)));
    if (!count || !list || !listed) {
        mem_free(&count);
        mem_free(&list);
        mem_free(&listed);
        return QVRERR_NO_MEMORY;
    }
    // Equality rows with one continuous entry make it integral when the rest is integral in
    // its units; marking it may leave another row with one continuous entry.
    int listed_count = 0;
    for (int i = 0; i < rows; ++i) {
        if (d->sense[i] != 'E') continue;
        for (int p = row_beg[i]; p < row_end[i]; ++p) count[i] += continuous(ctype, row_ind[p]);
        if (count[i] == 1) {
            list[listed_count++] = i;
            listed[i] = 1;
        }
    }
    for (int k = 0; k < listed_count; ++k) {
        const int i = list[k];
        // The count may have dropped since the row was listed: if two rows share y as their only
        // continuous entry, marking y through the first takes the second to 0.
        if (count[i] != 1) continue;
        int g = -1;
        double e = 0.0;
        for (int p = row_beg[i]; p < row_end[i] && g < 0; ++p)
            if (continuous(ctype, row_ind[p])) {
                g = row_ind[p];
                e = row_val[p];
            }
        // Dividing the row by e expresses g through the rest: 2y + 4x = 6 means y = 3 - 2x, while
        // 2y + 3x = 6 proves nothing for y because 3 / 2 is not integral.
        if (g < 0 || !row_multiples(ctype, d->rhs[i], e, row_beg[i], row_end[i], row_ind, row_val))
            continue;
        ctype[g] = kImplintMark;
        for (int q = d->matbeg[g]; q < d->matbeg[g] + d->matcnt[g]; ++q) {
            const int r = d->matind[q];
            if (r >= rows || d->sense[r] != 'E' || count[r] == 0) continue;
            // listed admits each row once, so list never needs more than rows entries.
            if (--count[r] == 1 && !listed[r]) {
                list[listed_count++] = r;
                listed[r] = 1;
            }
        }
    }
    // Inequalities: a continuous column with integral bounds that is the only continuous
    // entry of every row holding it takes an integral value in some optimal solution when the
    // dual reductions may move it there.
    const bool dual = (run_lp(env)->reduce & kReduceDual) != 0;
    // With the other columns fixed, such rows bound the column at integral points: 2y + 4x <= 6
    // with x = 1 gives y <= 1. A linear objective has an optimum at an end of that range, but
    // quadratic terms may put it in between, hence the exclusion.
    if (dual && !lp_is_qp(lp) && !lp_has_qconstrs(lp)) {
        for (int i = 0; i < rows; ++i) {
            count[i] = 0;
            // Rows of other senses keep count 0, so a column with an entry in one of them fails
            // the test for exactly 1 below.
            if (d->sense[i] != 'L' && d->sense[i] != 'G') continue;
            for (int p = row_beg[i]; p < row_end[i]; ++p) count[i] += continuous(ctype, row_ind[p]);
        }
        for (int l = 0; l < d->cols; ++l) {
            if (!continuous(ctype, l) || !integral(d->lb[l]) || !integral(d->ub[l])) continue;
            const int beg = d->matbeg[l], end = beg + d->matcnt[l];
            bool ok = true;
            for (int q = beg; q < end && ok; ++q) ok = d->matind[q] < rows && count[d->matind[q]] == 1;
            for (int q = beg; q < end && ok; ++q) {
                const int i = d->matind[q];
                const int *hit = std::find(row_ind + row_beg[i], row_ind + row_end[i], l);
                if (hit == row_ind + row_end[i]) continue;
                const double e = row_val[hit - row_ind];
                ok = row_multiples(ctype, d->rhs[i], e, row_beg[i], row_end[i], row_ind, row_val);
            }
            if (ok) ctype[l] = kImplintMark;
        }
    }
    mem_free(&count);
    mem_free(&list);
    mem_free(&listed);
    return 0;
}

int implint_detect(Environment *env, Problem *user, Problem *lp, MipContext *ctx) {
    LpData *d = lp->data;
    if (!d->ctype || ctx->rowcopy.rows < 0) return 0;
    const int cols = d->cols;
    char *before = alloc_array<char>(static_cast<size_t>(std::max(cols, 1)));
    if (!before) return QVRERR_NO_MEMORY;
    std::copy(d->ctype, d->ctype + cols, before);
    int status = 0;
    if (d->sos && d->sos->count > 0) status = implint_from_sos(lp, ctx, d->sos);
    const RowCopy &rc = ctx->rowcopy;
    if (!status) status = implint_from_rows(env, lp, rc.beg, rc.end, rc.ind, rc.val);
    const int limit = column_limit(user, lp);
    const double epint = run_mip(env)->epint;
    const double *scale = d->col_scale;
    int retyped = 0;
    for (int j = 0; j < cols; ++j) {
        if (d->ctype[j] != kImplintMark) continue;
        // After a failure each mark is undone, so retyped stays 0 and types and bounds are as they
        // were. Columns from limit on get their saved type back as well.
        if (status || j >= limit) {
            d->ctype[j] = before[j];
            continue;
        }
        // Stored bounds carry the column scale factor while scaling is active.
        const double s = scale ? scale[j] : 1.0;
        const bool lower = d->lb[j] > -kInfBound, upper = d->ub[j] < kInfBound;
        // Rounding goes inward, with epint sparing a bound that misses an integer by noise: at
        // 1e-5 a lower bound of 1.000001 becomes 1, while 1.2 becomes 2. The problem's bounds are
        // then scaled again, but the global bounds take the unscaled values.
        const double l = lower ? std::ceil(d->lb[j] / s - epint) : -kInfBound;
        const double u = upper ? std::floor(d->ub[j] / s + epint) : kInfBound;
        if (lower) d->lb[j] = l * s;
        if (upper) d->ub[j] = u * s;
        if (ctx->global_lb && ctx->global_ub) {
            ctx->global_lb[j] = l;
            ctx->global_ub[j] = u;
        }
        d->ctype[j] = l == 0.0 && u == 1.0 ? 'B' : 'I';
        ++retyped;
    }
    mem_free(&before);
    if (status || retyped == 0) return status;
    lp_set_type_from_data(lp);
    return cut_rowmat_build(lp, &ctx->rowcopy);
}
