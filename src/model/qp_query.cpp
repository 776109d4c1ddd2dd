// Reading the quadratic objective and changing one coefficient of it, with the list and entry
// routines that keep the Q matrix consistent. Values are handed out in user units and taken in
// user units; a coefficient that a general Q does not hold yet waits in the pending-additions
// cache and is inserted when the problem is next made current.
#include <cmath>
#include <cstring>

#include "env/env.h"
#include "env/error_codes.h"
#include "env/errors.h"
#include "env/memory.h"
#include "model/changes.h"
#include "model/model.h"
#include "model/quadratic.h"
#include "model/validate.h"

namespace {

// NaN counts as zero too: its magnitude fails the > 0.0 test, so the negated condition comes out
// true.
bool is_zero(double v) { return !(std::fabs(v) > 0.0 && v != 0.0); }

// Null means the stored values are already in user units, so callers apply a factor only when the
// pointer is set.
const double *active_col_scale(const Problem *lp) {
    return lp_is_scaled(lp, nullptr) ? lp->data->col_scale : nullptr;
}

// Removes the entry at pos of column col; the column leaves the list when emptied.
void drop_entry(QMatrix *q, int col, int pos) {
    // The row is compared before the delete, because qp_delete_entry moves the next entry into
    // pos.
    if (q->qind[pos] != col) --q->qoffnnz;
    qp_delete_entry(q->qbeg, q->qcnt, q->qind, q->qval, col, pos);
    --q->qnnz;
    if (q->qcnt[col] == 0) qp_list_remove(q->qcols, q->qcolpos, col, &q->nqcols);
}

}  // namespace

// Turns a separable Q into entry form in place. The column list, its positions, qdiag and the
// entry count stay valid, since each listed column simply gets its diagonal as a single entry
// stored at position j.
int qp_make_general(Problem *lp) {
    QMatrix *q = lp->qp->qmatrix;
    const int cap = lp->data->col_capacity, n = lp->data->cols;
    const int nzcap = cap + 2;
    int *beg = alloc_array<int>((size_t)cap), *cnt = alloc_zeroed<int>((size_t)cap);
    int *ind = alloc_zeroed<int>((size_t)nzcap);
    double *val = alloc_zeroed<double>((size_t)nzcap);
    // q is touched only after all four arrays exist, so on failure it is still a complete
    // separable Q.
    if (!beg || !cnt || !ind || !val) {
        mem_free(&beg);
        mem_free(&cnt);
        mem_free(&ind);
        mem_free(&val);
        return QVRERR_NO_MEMORY;
    }
    int next = 0;   // one past the last column before j that takes part
    for (int j = 0; j < n; ++j) {
        ind[j] = j;
        if (q->qcolpos[j] >= 0) {
            beg[j] = j;
            cnt[j] = 1;
            val[j] = q->qdiag[j];
            next = j + 1;
        } else {
            // An empty column starts where the last column with an entry ended. With diagonals in
            // columns 0 and 3 of four, beg becomes 0, 1, 1, 3 and cnt 1, 0, 0, 1; slots 1 and 2
            // are unused.
            beg[j] = next;
        }
    }
    for (int j = n; j < cap; ++j) beg[j] = next;
    q->qbeg = beg;
    q->qcnt = cnt;
    q->qind = ind;
    q->qval = val;
    q->nzcap = nzcap;
    q->separable = 0;
    return 0;
}

// Returns true when the diagonal was or becomes nonzero, even if the same value is written again,
// and false only for zero onto zero. In separable form a column is listed exactly when its qdiag
// is nonzero, so the list and qnnz change together with the value here.
bool qp_set_separable_diag(QMatrix *q, int i, double v) {
    if (is_zero(v)) v = 0.0;
    if (q->qdiag[i] != 0.0) {
        q->qdiag[i] = v;
        if (v == 0.0) {
            qp_list_remove(q->qcols, q->qcolpos, i, &q->nqcols);
            --q->qnnz;
        }
        return true;
    }
    if (v == 0.0) return false;
    q->qdiag[i] = v;
    qp_list_insert(q->qcols, q->qcolpos, i, &q->nqcols);
    ++q->qnnz;
    return true;
}

// ---- Support routines --------------------------------------------------------------------

void qp_list_remove(int *qcols, int *qcolpos, int j, int *nqcols) {
    const int p = qcolpos[j];
    // A column that is not listed is left alone, so the count cannot drop twice for one column.
    if (p < 0) return;
    // Closes the gap and records the new position of each moved column. Removing 4 from {1, 4, 7}
    // gives {1, 7} and sets qcolpos[7] to 1.
    for (int t = p; t + 1 < *nqcols; ++t) {
        qcols[t] = qcols[t + 1];
        qcolpos[qcols[t]] = t;
    }
    qcolpos[j] = -1;
    --*nqcols;
}

void qp_list_insert(int *qcols, int *qcolpos, int j, int *nqcols) {
    int lo = 0, hi = *nqcols;   // first list entry >= j
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        if (qcols[mid] < j)
            lo = mid + 1;
        else
            hi = mid;
    }
    // Shifting from the back keeps each column from being overwritten before it has moved.
    // Inserting 5 into {1, 4, 7} finds lo = 2, moves 7 to position 3 and puts 5 at 2. There is no
    // check for j being present already: the caller must know it is absent, and qcols needs room
    // for one more.
    for (int t = *nqcols; t > lo; --t) {
        qcols[t] = qcols[t - 1];
        qcolpos[qcols[t]] = t;
    }
    qcols[lo] = j;
    qcolpos[j] = lo;
    ++*nqcols;
}

int qp_find_entry(const int *qbeg, const int *qcnt, const int *qind, int column, int row) {
    // The scan is linear because rows within a column need not be sorted; if a row occurs twice,
    // the first position is returned.
    for (int e = qbeg[column], end = qbeg[column] + qcnt[column]; e < end; ++e)
        if (qind[e] == row) return e;
    return -1;
}

void qp_delete_entry(const int *qbeg, int *qcnt, int *qind, double *qval, int column, int pos) {
    const int end = qbeg[column] + qcnt[column];
    // Only this column's later entries move, in their old order. The freed slot stays as slack
    // behind the column, so no other qbeg changes.
    for (int e = pos; e + 1 < end; ++e) {
        qind[e] = qind[e + 1];
        qval[e] = qval[e + 1];
    }
    --qcnt[column];
}

// ---- Queries -----------------------------------------------------------------------------

int qp_get_num_qpnz(const Problem *lp, int *count) {
    *count = 0;
    if (!lp->qp) return Err::NotQuadratic;
    const QMatrix *q = lp->qp->qmatrix;
    // Separable form has no qcnt to add up, and each listed column stands for exactly one
    // diagonal.
    if (q->separable) {
        *count = q->nqcols;
        return 0;
    }
    // Both halves of the symmetric matrix are stored, so an off-diagonal pair counts twice.
    long long total = 0;
    for (int j = 0; j < lp->data->cols; ++j) total += q->qcnt[j];
    *count = (int)total;
    return 0;
}

int qp_get_num_quad(const Problem *lp, int *count) {
    *count = 0;
    if (!lp->qp) return Err::NotQuadratic;
    *count = lp->qp->qmatrix->nqcols;
    return 0;
}

int qp_get_qpcoef(const Problem *lp, int i, int j, double *coef) {
    if (!lp->qp) return Err::NotQuadratic;
    const int n = lp->data->cols;
    if (i < 0 || i >= n || j < 0 || j >= n) return QVRERR_INDEX_RANGE;
    if (!coef) return QVRERR_NULL_POINTER;
    const QMatrix *q = lp->qp->qmatrix;
    double v = 0.0;
    if (q->separable) {
        if (i == j) v = q->qdiag[j];
    } else {
        // Row i is looked up in column j; a position that is not stored reads as zero.
        const int e = qp_find_entry(q->qbeg, q->qcnt, q->qind, j, i);
        if (e >= 0) v = q->qval[e];
    }
    const double *s = active_col_scale(lp);
    *coef = s && v != 0.0 ? v * s[i] * s[j] : v;
    return 0;
}

int qp_get_quad(Environment *env, Problem *lp, int *nzcnt, int *qmatbeg, int *qmatind,
                double *qmatval, int qmatspace, int *surplus, int begin, int end) {
    const int n = lp->data->cols;
    if (!err_check_begin_end(env, "QVRgetquad", begin, end, 0, n)) return QVRERR_INDEX_RANGE;
    // An empty range succeeds before any output argument is written.
    if (end < begin) return 0;
    if (!lp->qp) {
        if (qmatbeg) std::memset(qmatbeg, 0, sizeof(int) * (size_t)(end - begin + 1));
        return 0;
    }
    const QMatrix *q = lp->qp->qmatrix;
    const double *s = active_col_scale(lp);
    // A negative space writes nothing, like zero, but the surplus below is still computed from the
    // value as given.
    const long long space = qmatspace > 0 ? qmatspace : 0;
    long long d = 0;   // entries met so far; written only below space
    for (int j = begin; j <= end; ++j) {
        const int k = j - begin;
        if (q->separable) {
            if (qmatbeg) qmatbeg[k] = (int)d;
            if (q->qdiag[j] == 0.0) continue;
            if (d < space) {
                if (qmatind) qmatind[d] = j;
                if (qmatval) qmatval[d] = s ? q->qdiag[j] * s[j] * s[j] : q->qdiag[j];
            }
            ++d;
            continue;
        }
        // Once the space is used up, the remaining columns are only counted, and their begins are
        // held at the end of the space.
        if (d >= space) {
            if (qmatbeg) qmatbeg[k] = (int)space;
            d += q->qcnt[j];
            continue;
        }
        if (qmatbeg) qmatbeg[k] = (int)d;
        for (int e = q->qbeg[j], last = q->qbeg[j] + q->qcnt[j]; e < last; ++e, ++d) {
            // A column that straddles the end is written in part while d goes on counting. With
            // space 3 and two columns of 2 entries, the begins are 0 and 2, three entries are
            // written, d ends at 4 and the surplus is -1.
            if (d >= space) continue;
            const int r = q->qind[e];
            if (qmatind) qmatind[d] = r;
            if (qmatval) qmatval[d] = s ? q->qval[e] * s[r] * s[j] : q->qval[e];
        }
    }
    if (nzcnt) *nzcnt = (int)d;
    const long long left = (long long)qmatspace - d;
    if (surplus) *surplus = (int)left;
    if (left >= 0) return 0;
    // A size query (no space at all) is answered without a message.
    return qmatspace == 0 ? -QVRERR_NEGATIVE_SURPLUS : QVRERR_NEGATIVE_SURPLUS;
}

// ---- Change ------------------------------------------------------------------------------

int qp_chg_qpcoef(Environment *env, Problem *lp, int i, int j, double newvalue) {
    const int total = lp_total_cols(lp);
    if (i < 0 || i >= total || j < 0 || j >= total) return QVRERR_INDEX_RANGE;
    if (lp_datacheck_on(env)) {
        int status = lp_check_numbers(env, 1, &newvalue);
        if (status) return status;
    }
    // A column still pending has no place in Q yet: apply the pending items first.
    if (i >= lp->data->cols || j >= lp->data->cols) {
        int status = lp_make_current(env, lp);
        if (status) return status;
    }
    // The empty Q comes out separable, because qp_index_q finds no off-diagonal entry in it. A
    // first diagonal value therefore needs no entry arrays.
    if (!lp->qp) {
        int status = qp_copy_empty_q(env, lp);
        if (status) return status;
        lp_set_type_from_data(lp);
    }
    // Fetched only now, since installing the empty Q above replaces lp->qp.
    QMatrix *q = lp->qp->qmatrix;
    const double *s = active_col_scale(lp);
    const bool zero = is_zero(newvalue);
    // Stored values are divided by both column factors: 12 with factors 2 and 4 is held as 1.5,
    // and qp_get_qpcoef multiplies it back to 12.
    const double stored = s ? newvalue / (s[i] * s[j]) : newvalue;
    if (q->separable) {
        if (i == j) {
            if (qp_set_separable_diag(q, i, stored))
                lp_note_change(env, lp, ChangeCode::QuadraticCoefsChanged);
            return 0;
        }
        // An off-diagonal zero is already what separable form means, so the conversion is avoided.
        if (zero) return 0;
        int status = qp_make_general(lp);
        if (status) return status;
    }
    const int pos = qp_find_entry(q->qbeg, q->qcnt, q->qind, i, j);
    if (pos < 0) {
        // A zero for an absent entry is a no-op unless additions are pending, as one of those may
        // hold this very coefficient.
        if (zero && !(lp->data->cache && lp->data->cache->qp_count > 0)) return 0;
        int status = lp_cache_add_qpcoefs(env, lp, 1, &i, &j, &newvalue);
        if (status) return status;
        lp_note_change(env, lp, ChangeCode::QuadraticCoefsChanged);
        return 0;
    }
    if (zero)
        drop_entry(q, i, pos);
    else
        q->qval[pos] = stored;
    if (i == j) {
        // qdiag mirrors the diagonal entry in general form as well and has to follow it.
        q->qdiag[j] = zero ? 0.0 : stored;
    } else {
        // The mirrored entry gets the same treatment, otherwise Q would stop being symmetric.
        const int twin = qp_find_entry(q->qbeg, q->qcnt, q->qind, j, i);
        if (twin >= 0) {
            if (zero)
                drop_entry(q, j, twin);
            else
                q->qval[twin] = stored;
        }
    }
    lp_note_change(env, lp, ChangeCode::QuadraticCoefsChanged);
    return 0;
}
