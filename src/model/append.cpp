#include "model/append.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "env/env.h"
#include "env/error_codes.h"
#include "env/memory.h"
#include "env/default_names.h"
#include "linalg/basis_status.h"
#include "model/growth.h"
#include "model/model.h"
#include "model/quadratic.h"

static bool keeps_colnames(const LpData *d) {
    return d->colname_store_capacity && d->colnames && d->colname_store;
}

static bool keeps_rownames(const LpData *d) {
    return d->rowname_store_capacity && d->rownames && d->rowname_store;
}

// Copies count names behind the first `stored` names of the store, one after another.
static void write_names(char **names, char *store, int stored, int count,
                        char *const *newnames) {
    char *pos = store;
    if (stored > 0) pos = names[stored - 1] + std::strlen(names[stored - 1]) + 1;
    for (int i = 0; i < count; ++i) {
        size_t len = std::strlen(newnames[i]) + 1;
        std::memcpy(pos, newnames[i], len);
        names[stored + i] = pos;
        pos += len;
    }
}

static int column_end(const LpData *d, int j) { return d->matbeg[j] + d->matcnt[j]; }

// Names of count new items: the caller's, or default ones made into *tmp_names/*tmp_store
// when the problem keeps names and none are given. NULL when no names are to be written.
static int new_item_names(bool keeps, char *const *given, int start, int count, char prefix,
                          const char *const *existing, int *counter, char ***tmp_names,
                          char **tmp_store, char *const **out) {
    *out = nullptr;
    if (given) {
        if (keeps && *counter != -1) *counter += count;
        *out = given;
        return 0;
    }
    if (!keeps) return 0;
    int status = lp_make_default_names(start, start + count, tmp_names, 0, tmp_store, nullptr,
                                       prefix, existing, counter);
    if (!status) *out = *tmp_names;
    return status;
}

// Start slacks of 'G' and ranged rows are held as activity - rhs, of the others as rhs -
// activity.
static bool ge_slack_sign(char sense) { return sense == 'G' || sense == 'R'; }

// Start status of a column entering at its bounds: at lower, free, or at upper.
static int entry_status(double lb, double ub) {
    if (lb > -kInfThreshold) return 0;
    if (ub >= kInfThreshold) return 3;
    return 2;
}

int lp_append_cols(Environment *env, Problem *lp, int k, const double *obj, const double *lb,
                   const double *ub, const char *ctype, char *const *names) {
    LpData *d = lp->data;
    const int n = d->cols;
    char **tmp_names = nullptr;
    char *tmp_store = nullptr;
    char *const *use = nullptr;
    // Range columns that exist already only move up behind the new columns; otherwise every
    // row is looked at for ranged rows that still lack one.
    const bool move_ranges = lp_range_columns_movable(d);
    const int ranges = d->range_end - n;
    // Names appended behind names the scan covers extend it; any other way drops it.
    const bool extend_scan =
        keeps_colnames(d) && default_scan_covers(&d->col_number_scan, d->colnames, n, 'x');
    int status = new_item_names(keeps_colnames(d), names, n, k, 'x', d->colnames,
                                &d->col_default_counter, &tmp_names, &tmp_store, &use);
    if (!status)
        status = lp_prepare_growth(env, lp, k, 0, move_ranges ? 0 : lp_missing_range_columns(d),
                                   0, use, nullptr, ctype);
    if (status) goto done;
    d = lp->data;
    if (use) write_names(d->colnames, d->colname_store, n, k, use);
    if (use && extend_scan) default_scan_extend(&d->col_number_scan, d->colnames, n, n + k, 'x');
    else default_scan_drop(&d->col_number_scan);
    if (move_ranges) lp_move_range_columns_up(d, k);
    {
        int begin = n > 0 ? column_end(d, n - 1) : 0;
        for (int i = 0; i < k; ++i) {
            int j = n + i;
            d->matbeg[j] = begin;
            d->matcnt[j] = 0;
            d->obj[j] = obj ? obj[i] : 0.0;
            d->lb[j] = lb ? lb[i] : 0.0;
            d->ub[j] = ub ? ub[i] : kInfBound;
        }
    }
    if (ctype || d->ctype) {
        for (int i = 0; i < k; ++i) {
            char t = ctype ? ctype[i] : 'C';
            d->ctype[n + i] = t;
            if (t != 'C') ++d->num_noncontinuous;
        }
        // Quadratic constraints decide before a quadratic objective, which a problem with
        // quadratic constraints may also have.
        if (lp_is_qcp(lp) || lp->qconstrs)
            lp->type = PROB_MIQCP;
        else if (lp_is_qp(lp) || lp_has_qobj(lp))
            lp->type = PROB_MIQP;
        else
            lp->type = PROB_MILP;
    }
    if (d->saved_col_scale)
        for (int i = 0; i < k; ++i) d->saved_col_scale[n + i] = 1.0;
    qp_add_columns(lp, n + k);
    if (StartInfo *s = lp->start) {
        for (int i = 0; i < k; ++i) {
            int j = n + i;
            if (s->cstat && s->rstat) s->cstat[j] = entry_status(d->lb[j], d->ub[j]);
            if (s->x && s->slack) s->x[j] = 0.0;
            if (s->dj && s->pi) s->dj[j] = d->objsen * d->obj[j];
        }
    }
    d->cols += k;
    d->slack_end += k;
    d->artificial_end += k;
    if (move_ranges) {
        status = lp_rebuild_moved_range_columns(lp, n, ranges);
    } else if (d->rngval) {
        status = lp_build_range_columns(lp);
    } else {
        for (int j = n; j < n + k; ++j) d->matend[j] = d->matbeg[j] + d->matcnt[j];
        d->range_end += k;
    }
done:
    if (status) default_scan_drop(&lp->data->col_number_scan);
    mem_free(&tmp_names);
    mem_free(&tmp_store);
    return status;
}

int lp_append_rows(Environment *env, Problem *lp, int k, const double *rhs, const char *sense,
                   const double *rngval, char *const *names, int /*in_place*/) {
    LpData *d = lp->data;
    const int m = d->rows;
    char **tmp_names = nullptr;
    char *tmp_store = nullptr;
    char *const *use = nullptr;
    int r = 0;
    if (sense)
        for (int i = 0; i < k; ++i) r += sense[i] == 'R';
    const bool extend_scan =
        keeps_rownames(d) && default_scan_covers(&d->row_number_scan, d->rownames, m, 'c');
    int status = new_item_names(keeps_rownames(d), names, m, k, 'c', d->rownames,
                                &d->row_default_counter, &tmp_names, &tmp_store, &use);
    if (!status) status = lp_prepare_growth(env, lp, 0, k, r, 0, nullptr, use, nullptr);
    if (status) goto done;
    d = lp->data;
    if (use) write_names(d->rownames, d->rowname_store, m, k, use);
    if (use && extend_scan) default_scan_extend(&d->row_number_scan, d->rownames, m, m + k, 'c');
    else default_scan_drop(&d->row_number_scan);
    for (int i = 0; i < k; ++i) {
        d->rhs[m + i] = rhs ? rhs[i] : 0.0;
        d->sense[m + i] = sense ? sense[i] : 'E';
        // Given range values are kept for rows of any sense, as a stored row keeps the value
        // it is given while not ranged: a value set on a pending row must survive the flush.
        if (d->rngval) d->rngval[m + i] = rngval ? rngval[i] : 0.0;
    }
    if (d->saved_row_scale)
        for (int i = 0; i < k; ++i) d->saved_row_scale[m + i] = 1.0;
    if (StartInfo *s = lp->start) {
        for (int i = 0; i < k; ++i) {
            int row = m + i;
            if (s->cstat && s->rstat) s->rstat[row] = BS_BASIC;
            if (s->x && s->slack)
                s->slack[row] = ge_slack_sign(d->sense[row]) ? -d->rhs[row] : d->rhs[row];
            if (s->pnorm_col && s->pnorm_row) s->pnorm_row[row] = 2.0;
            if (s->dj && s->pi) s->pi[row] = 0.0;
        }
    }
    d->rows = m + k;
    // Rows without a range leave the range columns as they are: only the slack list grows.
    if (r > 0) {
        status = lp_build_range_columns_with_room(env, lp);
        if (!status) status = lp_build_slack_columns(lp);
    } else {
        int appended = 0;
        int at = d->slack_end - d->range_end;
        for (int i = m; i < m + k; ++i) {
            char s = d->sense[i];
            if (s != 'L' && s != 'G') continue;
            d->slack_row[at + appended] = i;
            d->slack_sign[at + appended] = s == 'L' ? 1.0 : -1.0;
            ++appended;
        }
        d->slack_end += appended;
        spx_reset_slack_count(lp);
    }
done:
    if (status) default_scan_drop(&lp->data->row_number_scan);
    mem_free(&tmp_names);
    mem_free(&tmp_store);
    return status;
}

void lp_nz_scratch_free(NzScratch *s) {
    mem_free(&s->col_need);
    mem_free(&s->col_count);
    mem_free(&s->col_start);
    mem_free(&s->row_mark);
    mem_free(&s->order);
    mem_free(&s->slot);
}

int lp_nz_scratch_create(NzScratch *s, int cols, int rows, int count, bool triplets) {
    *s = NzScratch{};
    // The internal columns (structural, then one per ranged row) number at most cols + rows.
    s->col_need = alloc_array<int>((size_t)cols + (size_t)rows);
    bool made = s->col_need != nullptr;
    if (made && triplets) {
        s->col_count = alloc_array<int>((size_t)cols + 1);
        s->col_start = alloc_array<int>((size_t)cols + 1);
        s->row_mark = alloc_array<int>((size_t)rows);
        s->order = alloc_array<int>((size_t)count);
        s->slot = alloc_array<int>((size_t)count);
        made = s->col_count && s->col_start && s->row_mark && s->order && s->slot;
    }
    if (made) return 0;
    lp_nz_scratch_free(s);
    return QVRERR_NO_MEMORY;
}

int lp_add_nzs_by_col(Environment *env, Problem *lp, int first, int count, int nnz,
                      const int *beg, const int *ind, const double *val) {
    if (nnz <= 0 || count <= 0) return 0;
    int z = nnz - beg[0];
    int status = lp_prepare_growth(env, lp, 0, 0, 0, z, nullptr, nullptr, nullptr);
    if (status) return status;
    LpData *d = lp->data;
    // Range columns hold one entry each and sit behind the structural columns: move them up
    // by z, last first, to open room for the new entries.
    for (int j = d->range_end - 1; j >= d->cols; --j) {
        int b = d->matbeg[j];
        for (int e = b + d->matcnt[j] - 1; e >= b; --e) {
            d->matind[e + z] = d->matind[e];
            d->matval[e + z] = d->matval[e];
        }
        d->matbeg[j] = b + z;
        d->matend[j] = d->matbeg[j] + d->matcnt[j];
    }
    const double *rs = d->row_scale;
    int pos = first > 0 ? column_end(d, first - 1) : 0;
    for (int c = 0; c < count; ++c) {
        int j = first + c;
        int e_end = c + 1 < count ? beg[c + 1] : nnz;
        d->matbeg[j] = pos;
        for (int e = beg[c]; e < e_end; ++e) {
            double v = rs ? val[e] / rs[ind[e]] : val[e];
            if (!(std::fabs(v) > 0.0)) continue;
            d->matind[pos] = ind[e];
            d->matval[pos] = v;
            ++pos;
        }
        d->matcnt[j] = pos - d->matbeg[j];
        d->matend[j] = pos;
    }
    return 0;
}

// Lays the internal columns out anew: column j gets room for need[j] entries plus extra (for
// structural columns); old entries move to the new begins from the last column to the first,
// so that none is overwritten before it has moved. The ends stay behind the old entries.
static void relayout_columns(LpData *d, const int *need, int extra) {
    lp_compact_columns(d);   // every new begin is then at or above the old one
    int n = d->range_end;
    int pos = 0;
    int *newbeg = d->matend;   // the ends are rewritten below; use them for the new begins
    for (int j = 0; j < n; ++j) {
        newbeg[j] = pos;
        pos += need[j] + (j < d->cols ? extra : 0);
    }
    for (int j = n - 1; j >= 0; --j) {
        int from = d->matbeg[j], to = newbeg[j], c = d->matcnt[j];
        if (to != from) {
            std::memmove(d->matind + to, d->matind + from, (size_t)c * sizeof(int));
            std::memmove(d->matval + to, d->matval + from, (size_t)c * sizeof(double));
        }
    }
    for (int j = 0; j < n; ++j) {
        d->matbeg[j] = newbeg[j];
        d->matend[j] = newbeg[j] + d->matcnt[j];
    }
}

// True when every column the entries ind[b0..nnz) fall into has free room behind its entries
// for its share of them; the counts are then raised and the entries can be written in place.
// need (one int per internal column) is left all zero.
static bool rows_fit_behind_columns(LpData *d, int b0, int nnz, const int *ind, int *need) {
    const int n = d->range_end;
    if (n < 1) return false;
    for (int e = b0; e < nnz; ++e) need[ind[e]] = 0;
    for (int e = b0; e < nnz; ++e) ++need[ind[e]];
    bool fits = true;
    for (int e = b0; e < nnz && fits; ++e) {
        int j = ind[e];
        int room = (j + 1 < n ? d->matbeg[j + 1] : d->nz_capacity) - column_end(d, j);
        if (need[j] > room) fits = false;
    }
    if (fits)
        for (int e = b0; e < nnz; ++e) d->matcnt[ind[e]] += need[ind[e]], need[ind[e]] = 0;
    return fits;
}

// Re-lays the columns so that the entries ind[b0..nnz) fit, with the counts raised by them.
// The spare room left is shared out behind the structural columns; when it would be less than
// a quarter of the entries, the capacity grows first, so that the next rows of a run of small
// additions fit in place and a re-layout is paid for by the additions that came before it.
static int relayout_for_rows(Environment *env, Problem *lp, int z, int b0, int nnz,
                             const int *ind, int *need) {
    LpData *d = lp->data;
    for (int j = 0; j < d->range_end; ++j) need[j] = d->matcnt[j];
    for (int e = b0; e < nnz; ++e) ++need[ind[e]];
    int status = 0;
    long long last_end = d->range_end > 0 ? column_end(d, d->range_end - 1) : 0;
    long long room = z + (last_end + z) / 4;
    if (room > INT_MAX - last_end) room = z;
    if (d->range_end > 0 && (long long)d->nz_capacity >= room + last_end) {
        lp_compact_columns(d);
    } else {
        status = lp_prepare_growth(env, lp, 0, 0, 0, (int)room, nullptr, nullptr, nullptr);
    }
    if (status) return status;
    d = lp->data;
    last_end = d->range_end > 0 ? column_end(d, d->range_end - 1) : 0;
    long long spare = (long long)d->nz_capacity - z - last_end;
    int extra = 0;
    if (d->cols > 0 && spare > 1) extra = (int)((spare - 1) / d->cols);
    relayout_columns(d, need, extra);
    for (int j = 0; j < d->range_end; ++j) d->matcnt[j] = need[j];
    return 0;
}

int lp_add_nzs_by_row(Environment *env, Problem *lp, int first, int count, int nnz,
                      const int *beg, const int *ind, const double *val, int in_place,
                      NzScratch *scratch) {
    if (nnz <= 0 || count <= 0) return 0;
    LpData *d = lp->data;
    const int b0 = beg[0];
    const int z = nnz - b0;
    if (in_place) {
        for (int e = b0; e < nnz; ++e) ++d->matcnt[ind[e]];
    } else {
        int status = rows_fit_behind_columns(d, b0, nnz, ind, scratch->col_need)
                         ? 0
                         : relayout_for_rows(env, lp, z, b0, nnz, ind, scratch->col_need);
        if (status) return status;
        d = lp->data;
    }
    const double *cs = d->col_scale;
    for (int i = 0; i < count; ++i) {
        int row = first + i;
        int e_end = i + 1 < count ? beg[i + 1] : nnz;
        for (int e = beg[i]; e < e_end; ++e) {
            int j = ind[e];
            double v = cs ? val[e] / cs[j] : val[e];
            if (!(std::fabs(v) > 0.0)) {
                --d->matcnt[j];
                continue;
            }
            int p = d->matend[j]++;
            d->matind[p] = row;
            d->matval[p] = v;
        }
    }
    return 0;
}

int lp_add_nzs_triplets(Environment *env, Problem *lp, int t, const int *rows, const int *cols,
                        const double *vals, NzScratch *scratch) {
    if (t <= 0) return 0;
    LpData *d = lp->data;
    const int nc = d->cols;
    int status = 0;
    int *cnt = scratch->col_count;
    int *start = scratch->col_start;
    int *mark = scratch->row_mark;
    int *order = scratch->order;
    int *slot = scratch->slot;
    bool relayout = false;
    int remaining = 0;
    std::fill_n(cnt, (size_t)nc + 1, 0);
    for (int i = 0; i < d->rows; ++i) mark[i] = -1;
    for (int k = 0; k < t; ++k) ++cnt[cols[k]];
    start[0] = 0;
    for (int j = 0; j < nc; ++j) start[j + 1] = start[j] + cnt[j];
    for (int j = 0; j < nc; ++j) cnt[j] = start[j];
    for (int k = 0; k < t; ++k) order[cnt[cols[k]]++] = k;
    // Merge repeats of a row inside each bucket (the later value wins, the first place stays),
    // pack the bucket, and test whether the column has room behind it.
    for (int j = 0; j < nc; ++j) {
        int out = start[j];
        for (int p = start[j]; p < start[j + 1]; ++p) {
            int k = order[p];
            int r = rows[k];
            if (mark[r] >= 0) {
                slot[mark[r]] = k;
                continue;
            }
            mark[r] = out;
            order[out] = k;
            slot[out] = k;
            ++out;
        }
        for (int p = start[j]; p < out; ++p) mark[rows[order[p]]] = -1;
        cnt[j] = out - start[j];
        remaining += cnt[j];
        int room = (j == d->range_end - 1 ? d->nz_capacity : d->matbeg[j + 1]) - column_end(d, j);
        if (cnt[j] > room) relayout = true;
    }
    if (relayout) {
        int last_end = d->range_end > 0 ? column_end(d, d->range_end - 1) : 0;
        if ((long long)d->nz_capacity < (long long)remaining + last_end)
            status = lp_prepare_growth(env, lp, 0, 0, 0, remaining, nullptr, nullptr, nullptr);
        else
            lp_compact_columns(d);
        if (status) return status;
        d = lp->data;
        int *keep = scratch->col_need;
        for (int j = 0; j < d->range_end; ++j) keep[j] = d->matcnt[j] + (j < nc ? cnt[j] : 0);
        relayout_columns(d, keep, 0);
    }
    {
        const double *rs = d->row_scale, *cs = d->col_scale;
        for (int j = 0; j < nc; ++j) {
            for (int p = start[j]; p < start[j] + cnt[j]; ++p) {
                int k = slot[p];
                int r = rows[k];
                double v = vals[k];
                if (rs && cs) v /= rs[r] * cs[j];
                if (!(std::fabs(v) > 0.0)) continue;
                int e = d->matend[j]++;
                d->matind[e] = r;
                d->matval[e] = v;
                ++d->matcnt[j];
            }
        }
    }
    return 0;
}

void lp_start_new_col_dj(Environment *, Problem *lp, int first) {
    StartInfo *s = lp->start;
    if (!s || !s->dj || !s->pi) return;
    const LpData *d = lp->data;
    for (int j = first; j < d->cols; ++j) {
        double sum = 0.0;
        for (int e = d->matbeg[j]; e < d->matbeg[j] + d->matcnt[j]; ++e)
            sum += s->pi[d->matind[e]] * d->matval[e];
        s->dj[j] -= sum;
    }
}

void lp_start_new_row_slack(Environment *, Problem *lp, int first) {
    StartInfo *s = lp->start;
    if (!s || !s->x || !s->slack) return;
    const LpData *d = lp->data;
    for (int j = 0; j < d->cols; ++j) {
        double x = s->x[j];
        if (x == 0.0) continue;
        for (int e = d->matbeg[j]; e < d->matbeg[j] + d->matcnt[j]; ++e) {
            int r = d->matind[e];
            if (r < first) continue;
            if (ge_slack_sign(d->sense[r]))
                s->slack[r] += x * d->matval[e];
            else
                s->slack[r] -= x * d->matval[e];
        }
    }
}
