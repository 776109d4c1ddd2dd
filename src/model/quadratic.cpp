// The quadratic objective's storage: loading a general or a diagonal Q, the symmetry test, the
// indexing of the columns that take part, cloning, growth with the problem, freeing, and the
// column scaling of the stored values.
#include "model/quadratic.h"

#include <climits>
#include <cmath>
#include <cstring>

#include "env/env.h"
#include "env/error_codes.h"
#include "env/settings.h"
#include "env/errors.h"
#include "env/memory.h"
#include "linalg/chol_factor.h"
#include "model/changes.h"
#include "model/model.h"
#include "model/operations.h"
#include "model/validate.h"

namespace {

// A stored value counts when it is unequal to zero and of positive magnitude: NaN does not.
bool is_nonzero(double v) { return v != 0.0 && std::fabs(v) > 0.0; }

// Length of the per-column arrays of Q, which may exceed the columns in use. qp_grow_q takes the
// same figure as their old length when it extends them.
int col_capacity(const Problem *lp) { return lp->data->col_capacity; }

// Every list lies inside int range with nonnegative begins and counts, and every row index
// names a structural column: refused whatever DATACHECK says, since the copy and the symmetry
// test address memory by them. *extent gets the entries the lists need: their largest end, or
// their total when they overlap or come out of column order (they are then laid out again).
int check_lists(Environment *env, int n, const int *colbeg, const int *colcnt,
                const int *rowind, int64_t *extent, bool *ordered) {
    // Sums are kept in 64 bits, so that a begin plus a count, or the total of overlapping lists,
    // can pass INT_MAX and be refused instead of wrapping.
    int64_t end = 0, total = 0;
    *ordered = true;
    for (int j = 0; j < n; ++j) {
        if (colbeg[j] < 0 || colcnt[j] < 0) return QVRERR_INDEX_RANGE;
        int64_t e = (int64_t)colbeg[j] + colcnt[j];
        if (e > INT_MAX) return QVRERR_INDEX_RANGE;
        // Begins {0, 2} with counts {3, 1} overlap: the second column starts at 2, before the end
        // at 3. The extent is then the total, 4, rather than the largest end. Empty columns never
        // spoil the order, wherever they begin.
        if (colbeg[j] < end && colcnt[j] > 0) *ordered = false;
        if (e > end) end = e;
        total += colcnt[j];
    }
    if (total > INT_MAX) return Err::ProblemTooLarge;
    // Row indices are read only after every begin and count has passed, since those decide which
    // positions are addressed.
    for (int j = 0; j < n; ++j)
        for (int e = colbeg[j]; e < colbeg[j] + colcnt[j]; ++e)
            if (rowind[e] < 0 || rowind[e] >= n) return lp_index_fault(env, 'c', e);
    *extent = *ordered ? end : total;
    return 0;
}

// A null argument means the caller has no such array; a separable load, for instance, passes only
// the diagonal.
void free_arrays(int **begin, int **count, int **index, double **value, double **diag) {
    if (begin) mem_free(begin);
    if (count) mem_free(count);
    if (index) mem_free(index);
    if (value) mem_free(value);
    if (diag) mem_free(diag);
}

// The separable pass of the indexing: a column takes part when its diagonal is nonzero.
void index_separable(QMatrix *q, int n) {
    int pos = 0;
    for (int j = 0; j < n; ++j) {
        if (q->qdiag[j] != 0.0) {
            q->qcols[pos] = j;
            q->qcolpos[j] = pos++;
        } else {
            q->qcolpos[j] = -1;
        }
    }
    q->nqcols = pos;
    // Separable form holds one diagonal per listed column, so the entry count equals the list
    // length.
    q->qnnz = pos;
    q->qoffnnz = 0;
}

// Moves stored values into scaled units (scale true, divide) or back to user units (multiply),
// using the factors of both the row and the column. A diagonal of 18 with factor 3 is stored as 18
// / 9 = 2. Only listed columns are visited, so the list must be built before this runs.
void apply_factors(QMatrix *q, const double *s, bool scale) {
    if (!q || !s) return;
    for (int t = 0; t < q->nqcols; ++t) {
        const int j = q->qcols[t];
        if (q->separable) {
            const double f = s[j] * s[j];
            q->qdiag[j] = scale ? q->qdiag[j] / f : q->qdiag[j] * f;
            continue;
        }
        for (int e = q->qbeg[j], end = q->qbeg[j] + q->qcnt[j]; e < end; ++e) {
            const double f = s[j] * s[q->qind[e]];
            q->qval[e] = scale ? q->qval[e] / f : q->qval[e] * f;
            // Keeps the diagonal copy equal to the entry just rescaled.
            if (q->qind[e] == j) q->qdiag[j] = q->qval[e];
        }
    }
}

}  // namespace

// ---- Loading -----------------------------------------------------------------------------

// A refused or failed load changes nothing: the arguments are checked and the new Q is built
// in arrays and a block of its own, which replace the old Q only once all of it stands.
int qp_copy_quad(Environment *env, Problem *lp, const int *colbeg, const int *colcnt,
                 const int *rowind, const double *val) {
    if (!colbeg || !colcnt || !rowind || !val) return QVRERR_NULL_POINTER;
    // Pending changes are applied first, because the column count read next sizes and bounds
    // everything below.
    int status = lp_make_current(env, lp);
    if (status) return status;
    const int n = lp->data->cols;
    int64_t extent = 0;
    bool ordered = true;
    if (lp_datacheck_on(env))
        status = lp_check_counted_lists(env, 'c', n, n, colbeg, colcnt, rowind, val);
    // Runs with data checking off as well, and supplies the extent that sizes the entry arrays.
    if (!status) status = check_lists(env, n, colbeg, colcnt, rowind, &extent, &ordered);
    if (status) return status;
    const int readlim = env->qp_settings->qpnzreadlim;
    // The read limit is a lower bound on the capacity, so a small Q gets spare entry slots.
    const int nzcap = extent > readlim ? (int)extent : readlim;
    int *begin = alloc_array<int>((size_t)col_capacity(lp));
    int *count = alloc_array<int>((size_t)col_capacity(lp));
    int *index = alloc_zeroed<int>((size_t)nzcap);
    double *value = alloc_zeroed<double>((size_t)nzcap);
    if (!begin || !count || !index || !value) status = QVRERR_NO_MEMORY;
    // Nonzero entries only, each column from its own start (back to back when the lists
    // overlap or come out of order); its count loses the dropped zeros.
    int next = 0;
    for (int j = 0; j < n && !status; ++j) {
        const int from = colbeg[j];
        // Ordered lists keep the caller's starts, gaps included. Otherwise a column starts where
        // the previous one ended: for begins {0, 2} and counts {3, 1} without zeros, the second
        // column goes to position 3.
        const int to = ordered ? from : next;
        int out = to;
        for (int e = from; e < from + colcnt[j]; ++e) {
            if (!is_nonzero(val[e])) continue;
            index[out] = rowind[e];
            value[out++] = val[e];
        }
        begin[j] = to;
        count[j] = out - to;
        next = out;
    }
    if (!status) status = qp_copy_q_checked(env, lp, &begin, &count, &index, &value, nzcap);
    // Reached on success and failure alike. After a successful install the four pointers are null,
    // so nothing now owned by the problem is freed here.
    free_arrays(&begin, &count, &index, &value, nullptr);
    return status;
}

int qp_copy_qpsep(Environment *env, Problem *lp, const double *diag) {
    if (!diag) return QVRERR_NULL_POINTER;
    int status = lp_make_current(env, lp);
    const int n = lp->data->cols;
    if (!status && lp_datacheck_on(env)) status = lp_check_numbers(env, n, diag);
    if (status) return status;
    // Allocated to the column capacity, not to n, because the array itself becomes qdiag and is
    // later indexed beyond the current columns.
    double *copy = alloc_array<double>((size_t)col_capacity(lp));
    if (!copy) return QVRERR_NO_MEMORY;
    if (n > 0) std::memcpy(copy, diag, sizeof(double) * (size_t)n);
    // Ownership of copy passes on here: qp_install_q either keeps it or frees it, so there is
    // nothing to release on failure.
    return qp_copy_q_separable(env, lp, &copy);
}

// Takes over the four arrays whatever the outcome: a failed symmetry test frees them, and
// otherwise qp_install_q decides their fate. Only the asymmetry result goes through err_print;
// running out of memory is returned as it is.
int qp_copy_q_checked(Environment *env, Problem *lp, int **begin, int **count, int **index,
                      double **value, int nzcap) {
    int status =
        qp_check_symmetric(*begin, *count, *index, *value, nzcap, lp->data->cols);
    if (status == Err::QNotSymmetric) status = err_print(env, Err::QNotSymmetric, "objective");
    if (status) {
        free_arrays(begin, count, index, value, nullptr);
        return status;
    }
    return qp_install_q(env, lp, begin, count, index, value, nzcap, nullptr);
}

// Without entry arrays there is nothing to test for symmetry, and the diagonal argument is what
// makes qp_install_q mark the matrix separable.
int qp_copy_q_separable(Environment *env, Problem *lp, double **diag) {
    return qp_install_q(env, lp, nullptr, nullptr, nullptr, nullptr, 0, diag);
}

// Builds a new matrix block around the given arrays and swaps it in as the last step. The arrays
// belong to this function from the call on and the caller's pointers are set to null, so the
// caller must not use or free them afterwards, even on an error.
int qp_install_q(Environment *env, Problem *lp, int **begin, int **count, int **index,
                 double **value, int nzcap, double **diag) {
    LpData *d = lp->data;
    QpData *qp = alloc_zeroed<QpData>(1);
    QMatrix *q = alloc_zeroed<QMatrix>(1);
    // Adopted: the new matrix owns them from here on, also when a later step fails.
    if (q) {
        q->nzcap = nzcap;
        if (begin) q->qbeg = *begin;
        if (count) q->qcnt = *count;
        if (index) q->qind = *index;
        if (value) q->qval = *value;
        if (diag && *diag) {
            q->qdiag = *diag;
            q->separable = 1;
        }
    }
    const bool adopted = q != nullptr;
    // Without a matrix block nothing can own the arrays, so they are released directly.
    if (!adopted) free_arrays(begin, count, index, value, diag);
    if (begin) *begin = nullptr;
    if (count) *count = nullptr;
    if (index) *index = nullptr;
    if (value) *value = nullptr;
    if (diag) *diag = nullptr;
    int status = qp && q ? 0 : QVRERR_NO_MEMORY;
    // A general Q arrives without a diagonal array; qp_index_q fills this one from the entries.
    if (!status && !q->qdiag) {
        q->qdiag = alloc_zeroed<double>((size_t)d->col_capacity);
        if (!q->qdiag) status = QVRERR_NO_MEMORY;
    }
    if (!status) status = qp_index_q(q, d->cols, d->range_end, d->col_capacity);
    if (status) {
        // This also frees the adopted arrays, and copes with a null q when that allocation was the
        // one that failed.
        qp_free_qmatrix(&q);
        mem_free(&qp);
        return status;
    }
    // The incoming values are in user units. Scaling has to follow the indexing, since
    // apply_factors walks the column list.
    if (lp_is_scaled(lp, nullptr)) apply_factors(q, d->col_scale, true);
    // Only now the old Q goes.
    lp_note_change(env, lp, ChangeCode::QuadraticObjectiveInstalled);
    // Releases the old matrix together with its factor and KKT problem, all of which belonged to
    // the replaced objective. It has to run before lp->qp is overwritten, or the old block would
    // be lost.
    qp_free_all(env, lp);
    qp->qmatrix = q;
    lp->qp = qp;
    lp_set_type_from_data(lp);
    return 0;
}

int qp_check_symmetric(const int *begin, const int *count, const int *index, const double *value,
                       int nzcap, int n) {
    if (nzcap == 0) return Err::ZeroCapacity;
    // The off-diagonal entries grouped by row (a transpose), then for each column r the first
    // position of each row in it: entry (r, i) of column i must meet (i, r) of column r with
    // the same value. Linear in the entries.
    int64_t offdiag = 0;
    for (int i = 0; i < n; ++i)
        for (int e = begin[i]; e < begin[i] + count[i]; ++e) offdiag += index[e] != i;
    // A purely diagonal or empty Q is symmetric and needs no work arrays.
    if (offdiag == 0) return 0;
    int *rowstart = alloc_zeroed<int>((size_t)n + 1);
    int *tcol = alloc_array<int>((size_t)offdiag);
    int *tpos = alloc_array<int>((size_t)offdiag);
    int *first = alloc_array<int>((size_t)n);
    int status = 0;
    if (!rowstart || !tcol || !tpos || !first) {
        status = QVRERR_NO_MEMORY;
    } else {
        // Counts go one slot up, so that the running sum below turns rowstart[r] into the start of
        // row r's group and rowstart[r + 1] into its end. Row counts 2, 0, 1 give starts 0, 2, 2,
        // 3.
        for (int i = 0; i < n; ++i)
            for (int e = begin[i]; e < begin[i] + count[i]; ++e)
                if (index[e] != i) ++rowstart[index[e] + 1];
        for (int r = 0; r < n; ++r) rowstart[r + 1] += rowstart[r];
        // For now first serves as the write cursor of each row group; afterwards it is reset and
        // used for the lookup.
        for (int r = 0; r < n; ++r) first[r] = rowstart[r];
        for (int i = 0; i < n; ++i)
            for (int e = begin[i]; e < begin[i] + count[i]; ++e) {
                const int r = index[e];
                if (r == i) continue;
                // Each off-diagonal entry leaves its column and its position in the group of its
                // row.
                tcol[first[r]] = i;
                tpos[first[r]++] = e;
            }
        for (int r = 0; r < n; ++r) first[r] = -1;
        for (int r = 0; r < n && !status; ++r) {
            // Walking backwards leaves the earliest position in first when a row is repeated
            // within the column.
            for (int e = begin[r] + count[r] - 1; e >= begin[r]; --e) first[index[e]] = e;
            for (int t = rowstart[r]; t < rowstart[r + 1]; ++t) {
                // For row 0 holding an entry from column 1, tcol is 1, and first[1] is the
                // position of row 1 in column 0, or -1 if that column has none.
                const int twin = first[tcol[t]];
                // The values must be equal exactly; there is no tolerance for rounding.
                if (twin < 0 || value[twin] != value[tpos[t]]) {
                    status = Err::QNotSymmetric;
                    break;
                }
            }
            // Only the slots this column set are cleared. Resetting the whole array for each
            // column would cost n steps every time and lose the linear bound.
            for (int e = begin[r]; e < begin[r] + count[r]; ++e) first[index[e]] = -1;
        }
    }
    mem_free(&rowstart);
    mem_free(&tcol);
    mem_free(&tpos);
    mem_free(&first);
    return status;
}

// Rebuilds the column list, the positions and the counts from the stored values. In separable form
// qdiag is the input; in general form it is an output derived from the entries. The list arrays
// are allocated on first use at full column capacity, so calling it again reuses them.
int qp_index_q(QMatrix *q, int n, int nall, int colcap) {
    if (!q->qcols) {
        int *cols = alloc_array<int>((size_t)colcap);
        int *pos = alloc_array<int>((size_t)colcap);
        if (!cols || !pos) {
            mem_free(&cols);
            mem_free(&pos);
            return QVRERR_NO_MEMORY;
        }
        q->qcols = cols;
        q->qcolpos = pos;
    }
    if (!q->separable) {
        int pos = 0, diag_only = 1;
        q->qnnz = q->qoffnnz = 0;
        for (int j = 0; j < n; ++j) {
            q->qdiag[j] = 0.0;
            // A column without entries has no place in the list, and its position must say so.
            if (q->qcnt[j] < 1) {
                q->qcolpos[j] = -1;
                continue;
            }
            q->qcols[pos] = j;
            q->qcolpos[j] = pos++;
            const int b = q->qbeg[j], c = q->qcnt[j];
            // One column with two entries, or with a single entry off the diagonal, is enough to
            // keep the general form. A Q with no entries at all passes as diagonal.
            if (c >= 2 || q->qind[b] != j) diag_only = 0;
            for (int e = b; e < b + c; ++e) {
                if (q->qval[e] == 0.0) continue;
                if (q->qind[e] == j)
                    q->qdiag[j] = q->qval[e];
                else
                    ++q->qoffnnz;
            }
            q->qnnz += c;
        }
        q->nqcols = pos;
        if (diag_only) {
            // A general Q that turned out diagonal is held separable.
            for (int t = 0; t < pos; ++t) {
                const int j = q->qcols[t];
                // The values have to be saved in qdiag before the entry arrays are freed, as qdiag
                // is the only storage from then on.
                q->qdiag[j] = q->qval[q->qbeg[j]];
            }
            mem_free(&q->qbeg);
            mem_free(&q->qcnt);
            mem_free(&q->qind);
            mem_free(&q->qval);
            q->nzcap = 0;
            q->separable = 1;
        }
    }
    // Not an else branch: it also covers a matrix that was converted just above, and drops columns
    // whose single entry was zero from the list.
    if (q->separable) index_separable(q, n);
    // The slots from the structural columns up to nall take no part in Q but are indexed by the
    // same arrays, so they get neutral values.
    for (int j = n; j < nall; ++j) {
        q->qcolpos[j] = -1;
        q->qdiag[j] = 0.0;
    }
    return 0;
}

int qp_clone_q(Environment *env, Problem *dst, const Problem *src) {
    // A source without Q counts as success and leaves the destination as it is.
    if (!src->qp || !src->qp->qmatrix) return 0;
    const QMatrix *q = src->qp->qmatrix;
    // A separable matrix has no entry arrays, so their presence decides which loader makes the
    // copy.
    if (q->qbeg && q->qcnt && q->qind && q->qval)
        return qp_copy_quad(env, dst, q->qbeg, q->qcnt, q->qind, q->qval);
    return qp_copy_qpsep(env, dst, q->qdiag);
}

// Gives the problem a Q with no terms. All counts are zero, so the symmetry test has nothing to
// compare and the indexing turns the matrix separable, freeing the entry arrays allocated here.
int qp_copy_empty_q(Environment *env, Problem *lp) {
    const int cap = col_capacity(lp);
    const int nzcap = env->qp_settings->qpnzreadlim;
    int *begin = alloc_zeroed<int>((size_t)cap), *count = alloc_zeroed<int>((size_t)cap);
    int *index = alloc_zeroed<int>((size_t)nzcap);
    double *value = alloc_zeroed<double>((size_t)nzcap);
    int status = 0;
    if (!begin || !count || !index || !value)
        status = QVRERR_NO_MEMORY;
    else
        status = qp_copy_q_checked(env, lp, &begin, &count, &index, &value, nzcap);
    free_arrays(&begin, &count, &index, &value, nullptr);
    lp_set_type_from_data(lp);
    return status;
}

int qp_grow_q(Problem *lp, int colcap, int nzcap) {
    if (!lp->qp || !lp->qp->qmatrix) return 0;
    QMatrix *q = lp->qp->qmatrix;
    // The old length comes from the problem itself, so this must run before col_capacity is
    // raised; otherwise the new tails would not be initialised.
    const int old = lp->data->col_capacity;
    // A failure is remembered rather than returned at once, so the remaining arrays are still
    // tried.
    bool failed = false;
    if (old < colcap) {
        const size_t n = (size_t)colcap;
        if (q->qcols && !realloc_array(&q->qcols, n)) failed = true;
        if (q->qcolpos && realloc_array(&q->qcolpos, n)) {
            // New slots must read as unlisted; qp_list_remove and qp_make_general take any value
            // from 0 up as a real list position.
            for (int j = old; j < colcap; ++j) q->qcolpos[j] = -1;
        } else if (q->qcolpos) {
            failed = true;
        }
        if (!q->separable) {
            if (!realloc_array(&q->qbeg, n)) failed = true;
            if (realloc_array(&q->qcnt, n)) {
                for (int j = old; j < colcap; ++j) q->qcnt[j] = 0;
            } else {
                failed = true;
            }
        }
        if (realloc_array(&q->qdiag, n)) {
            for (int j = old; j < colcap; ++j) q->qdiag[j] = 0.0;
        } else {
            failed = true;
        }
    }
    if (!q->separable && q->nzcap < nzcap) {
        const bool ind = realloc_array(&q->qind, (size_t)nzcap);
        const bool val = realloc_array(&q->qval, (size_t)nzcap);
        // The capacity rises only when both arrays have grown, so it never promises more room than
        // the shorter one has.
        if (ind && val)
            q->nzcap = nzcap;
        else
            failed = true;
    }
    return failed ? QVRERR_NO_MEMORY : 0;
}

// ---- Freeing -----------------------------------------------------------------------------

void qp_free_all(Environment *env, Problem *lp) {
    if (!lp || !lp->qp) return;
    qp_factor_free(&lp->qp->qfactor);
    qp_free_qmatrix(&lp->qp->qmatrix);
    // Has to come before the block is freed, because the KKT problem is reached through lp->qp.
    qp_free_kkt(env, lp);
    mem_free(&lp->qp);
}

void qp_free_qmatrix(QMatrix **q) {
    // An empty slot is accepted, which the error path of qp_install_q relies on.
    if (!*q) return;
    mem_free(&(*q)->qcols);
    mem_free(&(*q)->qcolpos);
    mem_free(&(*q)->qdiag);
    mem_free(&(*q)->qbeg);
    mem_free(&(*q)->qcnt);
    mem_free(&(*q)->qind);
    mem_free(&(*q)->qval);
    mem_free(q);
}

// At least one slot is allocated even for n = 0, so the column buffers are never of zero length.
// On false one of the two may still have been allocated; the destructor releases it.
bool QFactorColumn::alloc(int n) {
    rows = alloc_array<int>(static_cast<size_t>(n > 0 ? n : 1));
    vals = alloc_array<double>(static_cast<size_t>(n > 0 ? n : 1));
    return rows && vals;
}

QFactorColumn::~QFactorColumn() {
    mem_free(&rows);
    mem_free(&vals);
}

// Fetches column k with its pivot d in front and multiplies the rest by sqrt(d), the step from an
// LDL' column to an LL' column. A pivot of 4 followed by 0.5 and 0 becomes 2 and 1, and 2 is
// returned as the number of entries kept. The buffers in col must already be allocated and hold
// the whole unfiltered column.
int qp_scaled_factor_column(const CholFactor *chol, int k, QFactorColumn *col) {
    constexpr double kSignificant = 1e-13;
    int count = 0;
    chol_get_column(chol, k, &count, col->rows, col->vals);
    const double d = col->vals[0];
    const double s = d >= 0.0 ? std::sqrt(d) : 0.0;
    // Written as negations so that a NaN pivot is refused together with negative and negligible
    // ones; -1 tells the caller there is no usable column.
    if (!(d >= 0.0) || !(s > kSignificant)) return -1;
    col->vals[0] = s;
    int kept = 1;
    for (int e = 1; e < count; ++e) {
        const double v = s * col->vals[e];
        if (!(std::fabs(v) > kSignificant)) continue;
        // Compacting in place works because kept never runs ahead of e.
        col->rows[kept] = col->rows[e];
        col->vals[kept++] = v;
    }
    return kept;
}

// Frees the parts before the block that holds their pointers; an empty slot is a no-op.
void qp_factor_free(QFactor **qfactor) {
    QFactor *f = *qfactor;
    if (!f) return;
    chol_factor_free(&f->chol);
    mem_free(&f->colfactnz);
    mem_free(&f->perm);
    mem_free(&f->iperm);
    mem_free(&f->pivstat);
    mem_free(&f->pivval);
    mem_free(qfactor);
}

// Drops only the factor and leaves the matrix itself in place.
void qp_free_factor_of_problem(Problem *lp) {
    if (lp_is_valid(lp) && lp->qp) qp_factor_free(&lp->qp->qfactor);
}

// The KKT system is held as a problem of its own, so it is released as a problem rather than as
// plain memory.
void qp_free_kkt(Environment *env, Problem *lp) {
    if (lp && lp->qp && lp->qp->kkt) lp_release_problem(env, lp, &lp->qp->kkt);
}

// Passes the change on to the KKT problem, if there is one, and leaves lp itself unmarked.
void qp_kkt_changed(Environment *env, Problem *lp) {
    if (lp && lp->qp && lp->qp->kkt) lp_note_change(env, lp->qp->kkt, ChangeCode::StartInstalled);
}

// The flag lives in the kkt record of the KKT problem, hence the two levels: lp->qp->kkt is a
// problem, and its own kkt member is the record.
void qp_kkt_bounds_stale(Problem *lp) {
    if (lp && lp->qp && lp->qp->kkt && lp->qp->kkt->kkt) lp->qp->kkt->kkt->bounds_current = 0;
}

// Frees the record hanging directly on lp, not the KKT problem that belongs to its objective.
void qp_free_kkt_info(Problem *lp) {
    if (lp) mem_free(&lp->kkt);
}

// ---- Scaling -----------------------------------------------------------------------------

void qp_scale_q(Problem *lp, const double *s) {
    // Divides the stored values by the factors in s; a linear problem has nothing to convert.
    if (lp->qp) apply_factors(lp->qp->qmatrix, s, true);
}

// Reverses qp_scale_q and therefore needs the same s. Values return up to rounding, since a
// division is undone by a multiplication.
void qp_unscale_q(Problem *lp, const double *s) {
    if (lp->qp) apply_factors(lp->qp->qmatrix, s, false);
}
