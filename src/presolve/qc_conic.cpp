// The conic reformulation record: the 'L' copies of the quadratic constraints and of the
// objective, their convexification over binaries, and the classification and counting pass
// with its convexity test.
#include "presolve/qc_conic.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>

#include "env/env.h"
#include "env/error_codes.h"
#include "env/errors.h"
#include "env/memory.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "env/sort.h"
#include "model/model.h"
#include "linalg/chol_factor.h"
#include "model/qc_factor.h"
#include "model/qconstraint.h"
#include "model/quadratic.h"
#include "qovra.h"

namespace {

constexpr double kDropTol = 1e-13;      // terms this small are dropped
constexpr double kFixedTol = 1e-10;     // a column whose bounds differ less is fixed
constexpr double kNegPivot = -1e-10;    // a pivot below this makes Q non-convex
constexpr double kShift = 1.0000000001; // diagonal shift of the convexification

// The difference is tested without its absolute value, so a column whose bounds cross counts as
// fixed too. Callers that fold such a column put its lower bound in its place.
bool is_fixed(const LpData *d, int j) { return d->ub[j] - d->lb[j] < kFixedTol; }

// True for an empty list as well, so both callers first make sure that there are quadratic terms.
bool all_diagonal(const QConstraint *q) {
    for (int t = 0; t < q->quad_count; ++t)
        if (q->quad_row[t] != q->quad_col[t]) return false;
    return true;
}

// Appends one objective addition, growing the arrays by half again when full.
int add_objective(QcConicRecord *rec, int col, double value) {
    // The capacity runs 0, 8, 20, 38 and so on; the added 8 is what lets the first call start from
    // an empty array. The capacity is stored only after both arrays have grown, so a failure
    // between them leaves it at a length that both still have.
    const int n = rec->obj_add_count;
    if (n == rec->obj_add_capacity) {
        const size_t cap = static_cast<size_t>(n) + static_cast<size_t>(n) / 2 + 8;
        if (!realloc_array(&rec->obj_add_col, cap) || !realloc_array(&rec->obj_add_val, cap))
            return QVRERR_NO_MEMORY;
        rec->obj_add_capacity = static_cast<int>(cap);
    }
    rec->obj_add_col[n] = col;
    rec->obj_add_val[n] = value;
    rec->obj_add_count = n + 1;
    return 0;
}

// A new constraint of the given parts, normalised, with entries of at most 1e-13 dropped.
// mark is -1 per problem column on entry and exit.
int make_constraint(int nlin, const int *lind, const double *lval, int nquad, const int *qrow,
                    const int *qcol, const double *qval, double rhs, int *mark,
                    QConstraint **out) {
    QConstraint *q = nullptr;
    int status = qc_init(nlin, nquad, &q);
    if (status) return status;
    // Linear entries merged per column through mark.
    int k = 0;
    // mark[j] holds the slot that column j took in q, or -1 while the column is unseen. With
    // entries (4, 2.0), (7, 1.0), (4, 3.0), column 4 takes slot 0 and ends at 5.0, and column 7
    // takes slot 1.
    for (int e = 0; e < nlin; ++e) {
        const int j = lind[e];
        if (mark[j] >= 0) {
            q->lin_val[mark[j]] += lval[e];
            continue;
        }
        mark[j] = k;
        q->lin_ind[k] = j;
        q->lin_val[k++] = lval[e];
    }
    int kept = 0;
    for (int e = 0; e < k; ++e) {
        // Resetting just the columns that were touched restores mark without a sweep over all
        // columns. It has to come before the drop test, or a dropped column would keep a stale
        // slot for the next call.
        mark[q->lin_ind[e]] = -1;
        // Tested after the merge, so that entries that cancel, such as 3 and -3 on one column,
        // leave nothing behind.
        if (std::fabs(q->lin_val[e]) <= kDropTol) continue;
        q->lin_ind[kept] = q->lin_ind[e];
        q->lin_val[kept++] = q->lin_val[e];
    }
    q->lin_count = kept;
    std::copy_n(qrow, nquad, q->quad_row);
    std::copy_n(qcol, nquad, q->quad_col);
    std::copy_n(qval, nquad, q->quad_val);
    q->rhs = rhs;
    status = qc_normalize_q(q);
    if (status) {
        qc_free(&q);
        return status;
    }
    // Small terms are removed after normalisation, which can change the values and the count that
    // the caller passed in.
    kept = 0;
    for (int t = 0; t < q->quad_count; ++t) {
        if (std::fabs(q->quad_val[t]) <= kDropTol) continue;
        q->quad_row[kept] = q->quad_row[t];
        q->quad_col[kept] = q->quad_col[t];
        q->quad_val[kept++] = q->quad_val[t];
    }
    q->quad_count = kept;
    *out = q;
    return 0;
}

// Prints the non-convexity of constraint index of rec and returns it as already printed.
int report_not_psd(Environment *env, const Problem *lp, const QcConicRecord *rec, int index) {
    // The objective sits in the last slot when it is included, and it has no constraint name to
    // look up. Other indices match those of the problem's own constraints, because the copies are
    // made in that order.
    if (rec->objective_included && index == rec->count - 1)
        return err_print(env, Err::QNotPsd, "objective");
    // Room for 255 characters of the name, two quotes and the terminator; the precision in the
    // format cuts longer names.
    char name[300];
    std::snprintf(name, sizeof name, "'%.255s'", qc_name(env, lp, index));
    return err_print(env, Err::QNotPsd, name);
}

}  // namespace

// Writes src into dst as a "less or equal" row: a 'G' row is negated throughout, and with fold the
// terms whose value is already known move to the right-hand side. dst needs room for as many
// linear and quadratic entries as src has, since nothing is added and entries may go.
void qc_normalize_copy(const Problem *lp, int fold, QConstraint *dst, const QConstraint *src) {
    const LpData *d = lp->data;
    const double s = src->sense == 'G' ? -1.0 : 1.0;
    double rhs = s * src->rhs;
    // A tiny right-hand side becomes exactly 0.0, because the cone test in classify compares with
    // zero exactly. This runs before folding, so what folding adds later is not rounded.
    if (std::fabs(rhs) < kDropTol) rhs = 0.0;
    int k = 0;
    for (int e = 0; e < src->lin_count; ++e) {
        const int j = src->lin_ind[e];
        const double v = s * src->lin_val[e];
        // Written as a negated "greater than" so that a NaN coefficient is dropped along with the
        // small ones.
        if (!(std::fabs(v) > kDropTol)) continue;
        if (fold && is_fixed(d, j)) {
            // For example, 2x with x fixed at 3 and a right-hand side of 10 leaves 4 on the right
            // and no entry for x.
            rhs -= v * d->lb[j];
            continue;
        }
        dst->lin_ind[k] = j;
        dst->lin_val[k++] = v;
    }
    dst->lin_count = k;
    k = 0;
    for (int t = 0; t < src->quad_count; ++t) {
        const int r = src->quad_row[t], c = src->quad_col[t];
        const double v = s * src->quad_val[t];
        if (!(std::fabs(v) > kDropTol)) continue;
        // A product is folded only when both of its columns are fixed; with one fixed it stays
        // quadratic. Squares of fixed columns stay as well, unlike in the objective, where they
        // are folded.
        if (fold && r != c && is_fixed(d, r) && is_fixed(d, c)) {
            rhs -= v * d->lb[r] * d->lb[c];
            continue;
        }
        dst->quad_row[k] = r;
        dst->quad_col[k] = c;
        dst->quad_val[k++] = v;
    }
    dst->quad_count = k;
    dst->rhs = rhs;
    dst->sense = 'L';
}

// Turns the quadratic objective, half of x'Qx, into the left side of one more constraint in
// minimisation form, put behind the copies of the constraints. The caller must have left a free
// slot in rec->constraints. The linear objective is not touched here.
int qc_objective_as_constraint(const Problem *lp, int fold, QcConicRecord *rec) {
    const LpData *d = lp->data;
    const QMatrix *qm = lp->qp ? lp->qp->qmatrix : nullptr;
    if (!qm) return 0;
    const double c = d->objsen == -1 ? -1.0 : 1.0;
    const int nq = qm->separable ? qm->nqcols : qm->qnnz;
    QConstraint *q = nullptr;
    int status = qc_init(0, nq, &q);
    if (status) return status;
    double constant = 0.0;
    int k = 0;
    // Takes one stored entry of Q, with the half and the sense applied. Q's stored entries bound
    // k, so the arrays sized by nq suffice.
    auto term = [&](int r, int col, double q_value) {
        const double v = c * q_value * 0.5;
        if (!(std::fabs(v) > kDropTol)) return;
        if (fold && is_fixed(d, r) && is_fixed(d, col)) {
            constant += v * d->lb[r] * d->lb[col];
            return;
        }
        q->quad_row[k] = r;
        q->quad_col[k] = col;
        q->quad_val[k++] = v;
    };
    for (int t = 0; t < qm->nqcols; ++t) {
        const int j = qm->qcols[t];
        if (qm->separable) {
            term(j, j, qm->qdiag[j]);
            continue;
        }
        for (int e = qm->qbeg[j]; e < qm->qbeg[j] + qm->qcnt[j]; ++e) term(qm->qind[e], j, qm->qval[e]);
    }
    q->quad_count = k;
    q->lin_count = 0;
    q->rhs = 0.0;
    // The sense is applied a second time to return to the problem's own direction. When maximising
    // with a Q entry of -4 on a column fixed at 2, v is 2, the constant gathers 8, and -8 is
    // stored, which is half of -4 times 4.
    rec->obj_constant = c * constant;
    // Everything was folded or negligible: there is no epigraph to build, but the constant just
    // stored still counts.
    if (k == 0) {
        qc_free(&q);
        rec->objective_included = 0;
        return 0;
    }
    status = qc_normalize_q(q);
    if (status) {
        qc_free(&q);
        return status;
    }
    // Being last is relied on elsewhere: the objective is recognised by its index being count - 1.
    rec->constraints[rec->count++] = q;
    rec->objective_included = 1;
    return 0;
}

// Rewrites constraint index, when all its quadratic columns are binary, into one that has the same
// value at every binary point and is linear or convex. Other constraints are left as they are.
// mark must be -1 for each column on entry and is so again on exit. For the objective, linear
// parts go to the objective additions instead of into the constraint.
int qc_binary_convexify(Environment *env, const Problem *lp, QcConicRecord *rec, int index,
                        int objective, int *mark) {
    const LpData *d = lp->data;
    QConstraint *q = rec->constraints[index];
    const int nq = q->quad_count, nl = q->lin_count;
    if (nq == 0 || !d->ctype) return 0;
    for (int t = 0; t < nq; ++t)
        if (d->ctype[q->quad_row[t]] != 'B' || d->ctype[q->quad_col[t]] != 'B') return 0;
    const double sense = d->objsen == -1 ? -1.0 : 1.0;
    if (all_diagonal(q)) {
        if (objective) {
            for (int t = 0; t < nq; ++t) {
                // The constraint is in minimisation form, so the sense is applied again to give a
                // coefficient in the problem's own direction.
                const int status = add_objective(rec, q->quad_col[t], sense * q->quad_val[t]);
                if (status) return status;
            }
            // A count of zero tells qc_conic_reformulate to drop the objective's constraint.
            q->quad_count = 0;
            return 0;
        }
        // x^2 = x: the diagonal joins the linear part.
        int *ind = alloc_array<int>(static_cast<size_t>(nl + nq));
        double *val = alloc_array<double>(static_cast<size_t>(nl + nq));
        QConstraint *fresh = nullptr;
        int status = ind && val ? 0 : QVRERR_NO_MEMORY;
        if (!status) {
            // The squares go in front of the linear entries and make_constraint merges the two by
            // column, so 3x^2 - 3x cancels to nothing.
            std::copy_n(q->quad_col, nq, ind);
            std::copy_n(q->quad_val, nq, val);
            std::copy_n(q->lin_ind, nl, ind + nq);
            std::copy_n(q->lin_val, nl, val + nq);
            status = make_constraint(nl + nq, ind, val, 0, nullptr, nullptr, nullptr, q->rhs,
                                     mark, &fresh);
        }
        mem_free(&ind);
        mem_free(&val);
        if (status) return status;
        // The old constraint is released only once its replacement exists, so a failure leaves the
        // record with a valid entry in this slot.
        qc_free(&rec->constraints[index]);
        rec->constraints[index] = fresh;
        return 0;
    }
    int status = qc_factor(env, q, d->range_end, 1.0);
    if (status) return status;
    // Already convex over the reals, so the terms stay as they are and no shift is added.
    if (qc_is_psd(q)) return 0;
    // The shift: d_l on the diagonal of every column of an off-diagonal term and -d_l in the
    // linear part, with the old diagonal moved there too; equal on every binary point.
    // Off-diagonal terms and at most two shifted diagonals for each.
    const int nlin = nl + 3 * nq, nquad = 3 * nq;
    int *lind = alloc_array<int>(static_cast<size_t>(nlin));
    double *lval = alloc_array<double>(static_cast<size_t>(nlin));
    int *qrow = alloc_array<int>(static_cast<size_t>(nquad));
    int *qcol = alloc_array<int>(static_cast<size_t>(nquad));
    double *qval = alloc_array<double>(static_cast<size_t>(nquad));
    QConstraint *fresh = nullptr;
    status = lind && lval && qrow && qcol && qval ? 0 : QVRERR_NO_MEMORY;
    if (!status) {
        std::copy_n(q->lin_ind, nl, lind);
        std::copy_n(q->lin_val, nl, lval);
        int a = nl, b = 0;
        // First the off-diagonal terms, with the sums of |q| per column gathered through
        // mark in the diagonal slots behind them.
        int off = 0;
        for (int t = 0; t < nq; ++t)
            if (q->quad_row[t] != q->quad_col[t]) ++off;
        // The off-diagonal terms fill slots 0 to off - 1 and the new diagonals follow from off on.
        // With that split known beforehand, one pass can write both without moving anything.
        int diag = off;
        for (int t = 0; t < nq; ++t) {
            const int r = q->quad_row[t], c = q->quad_col[t];
            const double v = q->quad_val[t];
            if (r == c) {
                lind[a] = c, lval[a++] = v;
                continue;
            }
            qrow[b] = r, qcol[b] = c, qval[b++] = v;
            for (const int l : {r, c}) {
                if (mark[l] < 0) {
                    mark[l] = diag;
                    qrow[diag] = qcol[diag] = l;
                    qval[diag++] = 0.0;
                }
                // Each product adds |v| to both of its columns. Since |x_r x_c| is at most half of
                // x_r^2 + x_c^2, the diagonals outweigh the products and the form becomes convex.
                qval[mark[l]] += std::fabs(v);
            }
        }
        // With -3 on (a, b) and 1 on (a, c) the sums are 4 for a, 3 for b and 1 for c. Each,
        // scaled slightly up, is added as a square and subtracted as a linear term, which cancels
        // at 0 and at 1. Resetting mark here is required, since make_constraint uses it next.
        for (int e = off; e < diag; ++e) {
            mark[qrow[e]] = -1;
            qval[e] *= kShift;
            lind[a] = qrow[e], lval[a++] = -qval[e];
        }
        status = make_constraint(a, lind, lval, diag, qrow, qcol, qval, q->rhs, mark, &fresh);
    }
    mem_free(&lind);
    mem_free(&lval);
    mem_free(&qrow);
    mem_free(&qcol);
    mem_free(&qval);
    if (!status && objective) {
        for (int e = 0; e < fresh->lin_count && !status; ++e)
            status = add_objective(rec, fresh->lin_ind[e], sense * fresh->lin_val[e]);
        // The linear part now lives in the objective additions; left here too, it would be counted
        // twice.
        fresh->lin_count = 0;
    }
    if (status) {
        qc_free(&fresh);
        return status;
    }
    qc_free(&rec->constraints[index]);
    rec->constraints[index] = fresh;
    return 0;
}

namespace {

// Column work of the factored constraints, kept across them and grown to the widest.
struct FactorScratch {
    // Number of columns that each of the three arrays can hold.
    int cap = 0;
    // Points into the block owned by val, as does pos, so neither is freed by itself.
    int *cols = nullptr;
    int *pos = nullptr;
    double *val = nullptr;

    bool reserve(int n) {
        if (n <= cap) return true;
        // The old contents are discarded rather than copied; keep_factor_rows refills the arrays
        // for each constraint.
        mem_free(&val);
        const size_t c = static_cast<size_t>(std::max(n, 2 * cap));
        val = alloc_array<double>(2 * c);   // c doubles, then 2 c ints
        if (!val) {
            cap = 0;
            return false;
        }
        cols = reinterpret_cast<int *>(val + c);
        pos = cols + c;
        cap = static_cast<int>(c);
        return true;
    }
    ~FactorScratch() { mem_free(&val); }
};

// Makes room for rows more rows and nz more entries in the factor rows.
bool reserve_factor_rows(QcFactorRows *store, int rows, int nz) {
    // Grows by half plus 64, or to the need if that is more: from 0 to 64, then to 160. The sums
    // are in long long so that they cannot overflow before the check against INT_MAX.
    auto grown = [](int cap, long long need) {
        return std::max(need, static_cast<long long>(cap) + cap / 2 + 64);
    };
    // The extra one is for the closing entry of beg, which has one element more than there are
    // rows; row_cap therefore counts elements of beg.
    const long long need_rows = static_cast<long long>(store->rows) + rows + 1;
    const long long need_nz = static_cast<long long>(store->nz) + nz;
    if (need_rows > INT_MAX || need_nz > INT_MAX) return false;
    if (need_rows > store->row_cap) {
        const long long cap = std::min(grown(store->row_cap, need_rows),
                                       static_cast<long long>(INT_MAX));
        if (!realloc_array(&store->beg, static_cast<size_t>(cap))) return false;
        // A fresh beg needs its first offset, because appending a row starts at beg[rows].
        if (store->row_cap == 0) store->beg[0] = 0;
        store->row_cap = static_cast<int>(cap);
    }
    if (need_nz > store->nz_cap) {
        const long long cap = std::min(grown(store->nz_cap, need_nz),
                                       static_cast<long long>(INT_MAX));
        if (!realloc_array(&store->col, static_cast<size_t>(cap)) ||
            !realloc_array(&store->val, static_cast<size_t>(cap)))
            return false;
        store->nz_cap = static_cast<int>(cap);
    }
    return true;
}

// Appends the rows of the factored q to store, one per positive pivot d_k: sqrt(d_k) at the
// pivot's column, sqrt(d_k) l_jk at the column of each entry j below it, entries of at most
// 1e-13 left out, each row by ascending column; counts the rows in *rows and every entry's column in col_counts (the pivot's
// always, as its column's room).
int keep_factor_rows(const QConstraint *q, QcFactorRows *store, int *col_counts, int *rows,
                     FactorScratch *work) {
    const CholFactor *f = q->factor;
    const int n = q->distinct_cols;
    if (!work->reserve(n)) return QVRERR_NO_MEMORY;
    int *cols = work->cols, *pos = work->pos;
    double *val = work->val;
    qc_factor_column_map(q, cols);
    for (int k = 0; k < n; ++k) {
        // The form is the sum over k of d_k times the square of (column k of L)'x, so a zero pivot
        // contributes no square and gets no row. For x0^2 + 2 x0 x1 + 4 x1^2, with pivots in that
        // order, d is 1 and 3 and the rows are (1, 1) and (0, sqrt 3).
        if (!(f->diag[k] > 0.0)) continue;
        int count = 0;
        qc_factor_get_column(q, k, &count, pos, val);
        if (!reserve_factor_rows(store, 1, count)) return QVRERR_NO_MEMORY;
        const double s = std::sqrt(f->diag[k]);
        // Read after the reservation, which may have moved the arrays; pointers kept from an
        // earlier row could be stale.
        int *col = store->col;
        double *kept = store->val;
        int at = store->beg[store->rows];
        ++col_counts[cols[k]];
        if (std::fabs(s) > kDropTol) col[at] = cols[k], kept[at++] = s;
        // Starts at 1 because the pivot's own entry has been written above. pos gives places in
        // the factor, and cols turns them into problem columns.
        for (int e = 1; e < count; ++e) {
            const double v = s * val[e];
            if (!(std::fabs(v) > kDropTol)) continue;
            ++col_counts[cols[pos[e]]];
            col[at] = cols[pos[e]];
            kept[at++] = v;
        }
        // By ascending column, the order of the row-wise copy the build writes.
        const int first = store->beg[store->rows];
        sort_int_asc_with_dbl(at - first, kept + first, col + first);
        // Closes this row and opens the next, so beg[rows] stays equal to nz.
        store->beg[++store->rows] = at;
        store->nz = at;
        ++*rows;
    }
    return 0;
}

// Classifies constraint i of rec and counts its rows and column entries; *rotated is set
// for a rotated pair and *linear_row for an ordinary row.
int classify(Environment *env, const Problem *lp, QcConicRecord *rec, int i, bool objective,
             int *rows, int *rotated, int *linear_row, double eprhs, FactorScratch *work) {
    const LpData *d = lp->data;
    QConstraint *q = rec->constraints[i];
    *rows = 0;
    *rotated = *linear_row = 0;
    if (q->quad_count > 0) {
        int kind = QC_DIAGONAL;
        if (!all_diagonal(q)) {
            kind = QC_GENERAL;
            int status = qc_factor(env, q, d->range_end, 1.0);
            if (status) return status;
            if (!qc_is_psd(q)) return report_not_psd(env, lp, rec, i);
            // One row per positive pivot over the columns of its column of L, kept for the
            // build; the factor goes once they are.
            status = keep_factor_rows(q, &rec->factor_rows, rec->col_counts, rows, work);
            qc_drop_factor(q);
            if (status) return status;
        } else {
            int negative = 0;
            bool unit = true;
            for (int t = 0; t < q->quad_count; ++t) {
                const double v = q->quad_val[t];
                // A negative square is acceptable only on a column that cannot go below zero, as
                // the head of a cone. One that can counts as two, so it fails the test below by
                // itself, just as two negative squares do.
                if (v < 0.0) negative += d->lb[q->quad_col[t]] < -kFixedTol ? 2 : 1;
                unit = unit && std::fabs(std::fabs(v) - 1.0) <= kDropTol;
            }
            if (negative > 1) return report_not_psd(env, lp, rec, i);
            // With one negative square, no linear part and a right-hand side of at most zero, the
            // row says that x'x + r <= y^2 with r >= 0 and y >= 0, which is convex. A positive
            // right-hand side would lose that, and so would an objective, which has to be bounded
            // by a further column.
            if (negative == 1) {
                if (objective || q->lin_count > 0 || q->rhs > 0.0)
                    return report_not_psd(env, lp, rec, i);
                // A cone that can be used directly needs coefficients of 1 and -1 and a zero
                // right-hand side. It adds no rows or entries to the counts; the other accepted
                // cases stay diagonal and get one row per square.
                if (unit && q->rhs == 0.0) kind = QC_CONE;
            }
            if (kind == QC_DIAGONAL) {
                *rows = q->quad_count;
                for (int t = 0; t < q->quad_count; ++t) ++rec->col_counts[q->quad_col[t]];
            }
        }
        if (kind != QC_CONE && q->lin_count > 0) {
            *rotated = 1;
            // Each linear column appears in both rows of the rotated pair, hence two entries.
            for (int e = 0; e < q->lin_count; ++e) rec->col_counts[q->lin_ind[e]] += 2;
        }
        rec->kinds[i] = kind;
        ++rec->quad_count;
        return 0;
    }
    if (q->lin_count > 0) {
        rec->kinds[i] = QC_LINEAR;
        *linear_row = 1;
        for (int e = 0; e < q->lin_count; ++e) ++rec->col_counts[q->lin_ind[e]];
        return 0;
    }
    // Nothing is left but 0 <= rhs, which a value of -1 contradicts; within the tolerance the row
    // is kept as empty.
    if (q->rhs < -eprhs) return Err::PresolveInfOrUnbd;
    rec->kinds[i] = QC_EMPTY;
    return 0;
}

}  // namespace

// Convexifies if asked, then classifies each constraint and adds up the size of the conic model.
// The counts and the factor rows are reset first, and the factor rows keep their buffers. On
// failure what has been built stays in rec for its owner to free.
int qc_conic_reformulate(Environment *env, const Problem *lp, int convexify,
                         QcConicRecord *rec) {
    // The factorisations of the constraints print nothing.
    RunOptions options = run_options_current(env);
    options.bar.bardisplay = 0;
    RunScope scope(env, &options);
    const double eprhs = options.lp.eprhs;
    int *mark = nullptr;
    if (convexify) {
        mark = alloc_array<int>(static_cast<size_t>(std::max(rec->ncols, 1)));
        if (!mark) return QVRERR_NO_MEMORY;
        std::fill_n(mark, rec->ncols, -1);
    }
    QcFactorRows *store = &rec->factor_rows;
    mem_free(&store->first);
    // One element more than there are slots, for the closing offset, so that constraint i owns
    // factor rows first[i] up to first[i + 1].
    store->first = alloc_array<int>(static_cast<size_t>(rec->capacity) + 1);
    if (!store->first) {
        mem_free(&mark);
        return QVRERR_NO_MEMORY;
    }
    store->rows = store->nz = 0;
    if (store->beg) store->beg[0] = 0;
    int status = 0;
    FactorScratch work;
    int rotated_parts = 0, linear_rows = 0, own_nz = 0;
    rec->quad_count = rec->cone_rows = 0;
    std::fill_n(rec->col_counts, rec->ncols, 0);
    for (int i = 0; i < rec->count && !status; ++i) {
        const bool objective = rec->objective_included && i == rec->count - 1;
        // Set for every kind of constraint; only general ones append factor rows, so for the
        // others the range is empty.
        store->first[i] = store->rows;
        if (convexify) {
            status = qc_binary_convexify(env, lp, rec, i, objective, mark);
            if (status) break;
            // The objective became linear and its terms are in the additions, so its slot is given
            // up. Leaving the loop skips nothing, as the objective is the last entry.
            if (objective && rec->constraints[i]->quad_count == 0) {
                qc_free(&rec->constraints[i]);
                --rec->count;
                rec->objective_included = 0;
                break;
            }
        }
        int rows = 0, rotated = 0, linear_row = 0;
        status = classify(env, lp, rec, i, objective, &rows, &rotated, &linear_row, eprhs,
                          &work);
        if (status) break;
        rec->cone_rows += rows;
        rotated_parts += rotated;
        linear_rows += linear_row;
        rec->cone_row_counts[i] = rows + 2 * rotated + linear_row + (objective ? 2 : 0);
    }
    mem_free(&mark);
    if (status) return status;
    store->first[rec->count] = store->rows;
    const int epigraph = rec->objective_included ? 1 : 0;
    // With 5 cone rows, one rotated pair, no linear row and an objective this gives 5 + 2 + 2 = 9
    // rows, 5 + 2 + 3 = 10 columns and 5 + 2 + 4 = 11 own entries.
    rec->new_rows = rec->cone_rows + 2 * rotated_parts + linear_rows + 2 * epigraph;
    rec->new_cols = rec->cone_rows + 2 * rotated_parts + 3 * epigraph;
    // Own entries: one per y, u and w of the constraints; t two, the epigraph's u and w one.
    own_nz = rec->cone_rows + 2 * rotated_parts + 4 * epigraph;
    // Summed in long long, as the column counts together may exceed an int. The limit of
    // 2000000000 lies below INT_MAX, so the cast is exact; a larger model is reported as out of
    // memory.
    long long nz = own_nz;
    for (int j = 0; j < rec->ncols; ++j) nz += rec->col_counts[j];
    if (nz > 2000000000LL) return QVRERR_NO_MEMORY;
    rec->new_nz = static_cast<int>(nz);
    return 0;
}

void qc_conic_free(QcConicRecord **rec) {
    QcConicRecord *r = *rec;
    if (!r) return;
    // Runs over the capacity rather than the count, and before the block of copies is freed,
    // because the constraints placed in that block are still read here. The array itself may be
    // null when creation failed early.
    for (int i = 0; r->constraints && i < r->capacity; ++i) qc_free(&r->constraints[i]);
    mem_free(&r->constraints);
    mem_free(&r->obj_add_col);
    mem_free(&r->obj_add_val);
    mem_free(&r->col_counts);
    mem_free(&r->cone_row_counts);
    mem_free(&r->kinds);
    mem_free(&r->copies);
    mem_free(&r->factor_rows.first);
    mem_free(&r->factor_rows.beg);
    mem_free(&r->factor_rows.col);
    mem_free(&r->factor_rows.val);
    mem_free(rec);
}

// Builds the record from start to end: copies of the constraints, then the objective, then the
// reformulation and its counts. On success the caller owns the record and releases it with
// qc_conic_free; on failure all of it is freed and out is not written.
int qc_conic_record_create(Environment *env, const Problem *lp, int reduce, int qpmakepsdind,
                           QcConicRecord **out) {
    const LpData *d = lp->data;
    const QConstraintSet *set = lp->qconstrs;
    const int user = set ? set->count : 0;
    const int fold = reduce & 1;
    QcConicRecord *rec = alloc_zeroed<QcConicRecord>(1);
    if (!rec) return QVRERR_NO_MEMORY;
    // One slot beyond the constraints, for the objective.
    rec->capacity = user + 1;
    rec->ncols = d->range_end;
    const size_t cap = static_cast<size_t>(rec->capacity);
    rec->constraints = alloc_zeroed<QConstraint *>(cap);
    rec->cone_row_counts = alloc_zeroed<int>(cap);
    rec->kinds = alloc_zeroed<int>(cap);
    rec->col_counts = alloc_zeroed<int>(static_cast<size_t>(std::max(rec->ncols, 1)));
    int status = 0;
    if (!rec->constraints || !rec->cone_row_counts || !rec->kinds || !rec->col_counts)
        status = QVRERR_NO_MEMORY;
    // The copies in one block: a record made and freed per constraint cost the heap more
    // than the copying as their number grew.
    size_t bytes = 0;
    // Sized by the source counts, an upper bound on what the normalised copies hold. The placement
    // loop below must advance by the same sizes.
    for (int i = 0; i < user && !status; ++i)
        bytes += qc_place_bytes(set->constraints[i]->lin_count, set->constraints[i]->quad_count);
    if (!status && user > 0) {
        rec->copies = mem_alloc_aligned(bytes);
        if (!rec->copies) status = QVRERR_NO_MEMORY;
        else mem_advise_large(rec->copies, bytes);
    }
    char *at = static_cast<char *>(rec->copies);
    for (int i = 0; i < user && !status; ++i) {
        const QConstraint *src = set->constraints[i];
        rec->constraints[i] = qc_place(at, src->lin_count, src->quad_count);
        at += qc_place_bytes(src->lin_count, src->quad_count);
        qc_normalize_copy(lp, fold, rec->constraints[i], src);
        rec->count = i + 1;
    }
    if (!status) status = qc_objective_as_constraint(lp, fold, rec);
    // Convexifying is done only when asked for, with folding on and with column types present;
    // without types no column could be binary.
    const int convexify = qpmakepsdind && fold && d->ctype ? 1 : 0;
    if (!status) status = qc_conic_reformulate(env, lp, convexify, rec);
    if (status) {
        qc_conic_free(&rec);
        return status;
    }
    *out = rec;
    return 0;
}
