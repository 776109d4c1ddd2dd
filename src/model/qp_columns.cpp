// The quadratic objective's upkeep when columns are added, and the insertion of the
// coefficients queued in the pending-additions cache. Entry storage is column-wise in column
// order with possible gaps: column j owns qbeg[j] .. qbeg[j]+qcnt[j]-1 and the free room up to
// the next column's begin (nzcap for the last column).
#include <climits>
#include <cmath>
#include <cstring>

#include "env/env.h"
#include "env/error_codes.h"
#include "env/settings.h"
#include "env/memory.h"
#include "model/model.h"
#include "model/quadratic.h"

namespace {

// Batches up to this size are inserted one triplet at a time; larger ones are bucketed by
// column and appended at the column ends in one pass, with a single re-indexing.
constexpr int kSmallBatch = 5;

bool is_zero(double v) { return !(std::fabs(v) > 0.0 && v != 0.0); }

int column_limit(const QMatrix *q, int c, int ncols) {
    return c + 1 < ncols ? q->qbeg[c + 1] : q->nzcap;
}

bool has_offdiagonal(int count, const int *rows, const int *cols) {
    for (int k = 0; k < count; ++k)
        if (rows[k] != cols[k]) return true;
    return false;
}

// The small form: each triplet in turn, so the last value of a pair wins and a zero removes
// what an earlier triplet stored.
void insert_one_by_one(QMatrix *q, int ncols, int count, const int *rows, const int *cols,
                       const double *values, const double *s) {
    for (int k = 0; k < count; ++k) {
        const int r = rows[k], c = cols[k];
        const double v = s ? values[k] / (s[r] * s[c]) : values[k];
        const bool zero = is_zero(values[k]);
        int e = qp_find_entry(q->qbeg, q->qcnt, q->qind, c, r);
        if (e >= 0) {
            if (!zero) {
                q->qval[e] = v;
            } else {
                qp_delete_entry(q->qbeg, q->qcnt, q->qind, q->qval, c, e);
                --q->qnnz;
                if (r != c) --q->qoffnnz;
                if (q->qcnt[c] == 0) qp_list_remove(q->qcols, q->qcolpos, c, &q->nqcols);
            }
            if (r == c) q->qdiag[c] = zero ? 0.0 : v;
            continue;
        }
        if (zero) continue;
        e = qp_insert_entry(q->qbeg, q->qcnt, q->qind, q->qval, r, c, ncols, q->nzcap);
        q->qval[e] = v;
        if (q->qcnt[c] == 1) qp_list_insert(q->qcols, q->qcolpos, c, &q->nqcols);
        if (r == c) {
            q->qdiag[c] = v;
        } else {
            ++q->qoffnnz;
            q->separable = 0;
        }
        ++q->qnnz;
    }
}

// The large form: repeated pairs are resolved per column (the last queued wins), values of
// entries Q holds already are overwritten, and the new entries are appended at the column
// ends, after the columns are laid out again when some column lacks the room.
void insert_batch(QMatrix *q, int ncols, int count, const int *rows, const int *cols,
                  const double *values, const double *s, QpPendingWork *w) {
    int *start = w->start, *order = w->order, *kept = w->kept, *need = w->need;
    int *slot = w->slot, *seen = w->seen;
    for (int c = 0; c <= ncols; ++c) start[c] = 0;
    for (int k = 0; k < count; ++k) ++start[cols[k] + 1];
    for (int c = 0; c < ncols; ++c) start[c + 1] += start[c];
    for (int c = 0; c < ncols; ++c) kept[c] = start[c];   // fill cursors for the moment
    for (int k = 0; k < count; ++k) order[kept[cols[k]]++] = k;
    bool crowded = false;
    int64_t added = 0;
    for (int c = 0; c < ncols; ++c) {
        need[c] = 0;
        const int b = start[c], e = start[c + 1];
        kept[c] = e;
        if (b == e) continue;
        // Backwards, the first meeting of a row is its last queued value: kept ones are
        // gathered at the back of the bucket.
        for (int p = e - 1; p >= b; --p) {
            const int k = order[p];
            if (seen[rows[k]] == c + 1) continue;
            seen[rows[k]] = c + 1;
            order[--kept[c]] = k;
        }
        for (int t = q->qbeg[c]; t < q->qbeg[c] + q->qcnt[c]; ++t) slot[q->qind[t]] = t;
        bool zeroed = false;
        // A triplet that only overwrites an entry, or is zero, is marked -(k+1): not appended.
        for (int p = kept[c]; p < e; ++p) {
            const int k = order[p], r = rows[k];
            const double v = s ? values[k] / (s[r] * s[c]) : values[k];
            if (slot[r] >= 0) {
                q->qval[slot[r]] = is_zero(values[k]) ? 0.0 : v;
                zeroed = zeroed || is_zero(values[k]);
                order[p] = -(k + 1);
            } else if (!is_zero(values[k])) {
                ++need[c];
            } else {
                order[p] = -(k + 1);
            }
        }
        for (int t = q->qbeg[c]; t < q->qbeg[c] + q->qcnt[c]; ++t) slot[q->qind[t]] = -1;
        if (zeroed) {
            // Entries overwritten with zero leave the column.
            int out = q->qbeg[c];
            for (int t = q->qbeg[c]; t < q->qbeg[c] + q->qcnt[c]; ++t) {
                if (q->qval[t] == 0.0) continue;
                q->qind[out] = q->qind[t];
                q->qval[out++] = q->qval[t];
            }
            q->qcnt[c] = out - q->qbeg[c];
        }
        added += need[c];
        if (q->qbeg[c] + q->qcnt[c] + need[c] > column_limit(q, c, ncols)) crowded = true;
    }
    if (crowded) {
        // Close the gaps, then give every column exactly the room for its new entries,
        // moving the columns up from the last one; the spare room stays after the last.
        qp_compact_columns(q->qbeg, q->qcnt, q->qind, q->qval, ncols);
        int64_t total = added;
        for (int c = 0; c < ncols; ++c) total += q->qcnt[c];
        int end = (int)total;
        for (int c = ncols - 1; c >= 0; --c) {
            const int to = end - q->qcnt[c] - need[c];
            if (to != q->qbeg[c] && q->qcnt[c] > 0) {
                std::memmove(q->qind + to, q->qind + q->qbeg[c], sizeof(int) * (size_t)q->qcnt[c]);
                std::memmove(q->qval + to, q->qval + q->qbeg[c],
                             sizeof(double) * (size_t)q->qcnt[c]);
            }
            q->qbeg[c] = to;
            end = to;
        }
    }
    for (int c = 0; c < ncols; ++c) {
        for (int p = kept[c]; p < start[c + 1]; ++p) {
            const int k = order[p];
            if (k < 0) continue;
            const int r = rows[k];
            const int at = q->qbeg[c] + q->qcnt[c]++;
            q->qind[at] = r;
            q->qval[at] = s ? values[k] / (s[r] * s[c]) : values[k];
        }
    }
}

}  // namespace

void qp_add_columns(Problem *lp, int newcount) {
    if (!lp->qp) return;
    QMatrix *q = lp->qp->qmatrix;
    const int n = lp->data->cols;
    const int end = n > 0 && !q->separable ? q->qbeg[n - 1] + q->qcnt[n - 1] : 0;
    for (int j = n; j < newcount; ++j) {
        q->qdiag[j] = 0.0;
        q->qcolpos[j] = -1;
        if (q->separable) continue;
        q->qcnt[j] = 0;
        q->qbeg[j] = end;
    }
}

void qp_compact_columns(int *qbeg, const int *qcnt, int *qind, double *qval, int ncols) {
    int pos = 0;
    for (int j = 0; j < ncols; ++j) {
        if (qbeg[j] != pos && qcnt[j] > 0) {
            std::memmove(qind + pos, qind + qbeg[j], sizeof(int) * (size_t)qcnt[j]);
            std::memmove(qval + pos, qval + qbeg[j], sizeof(double) * (size_t)qcnt[j]);
        }
        qbeg[j] = pos;
        pos += qcnt[j];
    }
}

int qp_insert_entry(int *qbeg, int *qcnt, int *qind, double *qval, int row, int column,
                    int ncols, int nzcap) {
    int p = qbeg[column] + qcnt[column];
    const int limit = column + 1 < ncols ? qbeg[column + 1] : nzcap;
    if (p >= limit) {
        if (qbeg[ncols - 1] + qcnt[ncols - 1] >= nzcap) {
            qp_compact_columns(qbeg, qcnt, qind, qval, ncols);
            p = qbeg[column] + qcnt[column];
        }
        // The first column from this one on with a gap after it (or the last column) gives
        // its room: the entries from p up to that gap move up one place.
        int k = column;
        while (k + 1 < ncols && qbeg[k] + qcnt[k] >= qbeg[k + 1]) ++k;
        const int gap_end = qbeg[k] + qcnt[k];
        if (gap_end > p) {
            std::memmove(qind + p + 1, qind + p, sizeof(int) * (size_t)(gap_end - p));
            std::memmove(qval + p + 1, qval + p, sizeof(double) * (size_t)(gap_end - p));
        }
        for (int t = column + 1; t <= k; ++t) ++qbeg[t];
    }
    qind[p] = row;
    qval[p] = 0.0;
    ++qcnt[column];
    return p;
}

int qp_prepare_pending(Environment *env, Problem *lp, int ncols, int count, const int *rows,
                       const int *cols, QpPendingWork *work) {
    *work = QpPendingWork{};
    if (!lp->qp || count <= 0) return 0;
    QMatrix *q = lp->qp->qmatrix;
    if (q->separable) {
        // Diagonal pairs go straight into the diagonal; an off-diagonal one needs entries.
        if (!has_offdiagonal(count, rows, cols)) return 0;
        int status = qp_make_general(lp);
        if (status) return status;
    }
    // Each triplet adds at most one entry; one spare place lets an insertion always find room.
    const int64_t need = (int64_t)q->qnnz + count + 1;
    if (need > q->nzcap) {
        const int64_t cap = need + count + env->qp_settings->qpnzgrowth;
        if (cap > INT_MAX) return Err::ProblemTooLarge;
        int status = qp_grow_q(lp, lp->data->col_capacity, (int)cap);
        if (status) return status;
    }
    if (count <= kSmallBatch) return 0;
    const size_t n = (size_t)ncols;
    work->ncols = ncols;
    work->start = alloc_array<int>(n + 1);
    work->order = alloc_array<int>((size_t)count);
    work->kept = alloc_array<int>(n);
    work->need = alloc_array<int>(n);
    work->slot = alloc_array<int>(n);
    work->seen = alloc_zeroed<int>(n);
    if (!work->start || !work->order || !work->kept || !work->need || !work->slot ||
        !work->seen) {
        qp_pending_work_free(work);
        return QVRERR_NO_MEMORY;
    }
    for (int j = 0; j < ncols; ++j) work->slot[j] = -1;
    return 0;
}

void qp_pending_work_free(QpPendingWork *work) {
    mem_free(&work->start);
    mem_free(&work->order);
    mem_free(&work->kept);
    mem_free(&work->need);
    mem_free(&work->slot);
    mem_free(&work->seen);
    work->ncols = 0;
}

void qp_apply_pending_prepared(Environment *env, Problem *lp, int count, const int *rows,
                               const int *cols, const double *values, QpPendingWork *work) {
    if (!lp->qp || count <= 0) return;
    lp_note_change(env, lp, ChangeCode::QuadraticCoefsChanged);
    QMatrix *q = lp->qp->qmatrix;
    const LpData *d = lp->data;
    const double *s = lp_is_scaled(lp, nullptr) ? d->col_scale : nullptr;
    if (q->separable) {
        for (int k = 0; k < count; ++k) {
            const int c = cols[k];
            qp_set_separable_diag(q, c, s ? values[k] / (s[c] * s[c]) : values[k]);
        }
        return;
    }
    if (work->start) {
        insert_batch(q, d->cols, count, rows, cols, values, s, work);
        // The prepared arrays exist, so the re-indexing allocates nothing.
        qp_index_q(q, d->cols, d->range_end, d->col_capacity);
    } else {
        insert_one_by_one(q, d->cols, count, rows, cols, values, s);
    }
}

int qp_apply_pending_coefs(Environment *env, Problem *lp, int count, const int *rows,
                           const int *cols, const double *values) {
    QpPendingWork work{};
    int status = qp_prepare_pending(env, lp, lp->data->cols, count, rows, cols, &work);
    if (!status) qp_apply_pending_prepared(env, lp, count, rows, cols, values, &work);
    qp_pending_work_free(&work);
    return status;
}
