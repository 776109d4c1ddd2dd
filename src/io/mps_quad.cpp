// The quadratic sections of MPS files: QMATRIX and QUADOBJ give the objective's Q in
// column-wise arrays, QCMATRIX the Q of a quadratic constraint on an 'L' or 'G' row. Rows that
// carry a quadratic constraint then leave the linear part with their COLUMNS entries.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "env/channels.h"
#include "env/env.h"
#include "env/error_codes.h"
#include "env/errors.h"
#include "env/memory.h"
#include "env/name_table.h"
#include "env/settings.h"
#include "io/fields.h"
#include "io/mps_reader.h"
#include "model/model_data.h"
#include "model/qconstraint.h"
#include "model/quadratic.h"
#include "qovra.h"
#include "qp/qp.h"

namespace {

enum class QSection { Objective, Mirrored, Constraint };

// Triplets while a section is read; rows and columns are column indices.
struct Triplets {
    int *row = nullptr, *col = nullptr;
    double *val = nullptr;
    int count = 0, cap = 0;
    ~Triplets() { mem_free(&row), mem_free(&col), mem_free(&val); }
};

}  // namespace

// Grows the triplet arrays to newcap (1 at least, 262499999 at most); 0, QVRERR_NO_MEMORY or
// Err::ProblemTooLarge. Each array that was reallocated is kept; the capacity changes only when all
// three were.
int qp_grow_triplets(int newcap, int *cap, int **rowind, double **values, int **colind) {
    if (newcap <= 0) newcap = 1;
    if (newcap > kMpsNzLimit) {
        if (*cap >= kMpsNzLimit) return Err::ProblemTooLarge;
        newcap = kMpsNzLimit;
    }
    bool ok = realloc_array(rowind, static_cast<size_t>(newcap));
    ok = realloc_array(values, static_cast<size_t>(newcap)) && ok;
    ok = realloc_array(colind, static_cast<size_t>(newcap)) && ok;
    if (!ok) return QVRERR_NO_MEMORY;
    *cap = newcap;
    return 0;
}

// Sorts count triplets into columns 0..ncols-1 in place: beg/cnt per column, rows ascending in each
// column. A repeated (row, column) pair prints Err::QDuplicateEntry with label and the two names
// and returns -Err::QDuplicateEntry.
int qp_triplets_to_columns(Environment *env, int count, int ncols, int *beg, int *cnt,
                           int *rowind, double *values, int *colind, int *work,
                           const MpsNameList *colnames, const char *label) {
    std::fill(cnt, cnt + ncols, 0);
    for (int k = 0; k < count; ++k) ++cnt[colind[k]];
    for (int j = 0, at = 0; j < ncols; ++j) {
        beg[j] = at;
        work[j] = at;
        at += cnt[j];
    }
    // Cycle-following permutation: each swap puts one triplet into its column's next place.
    for (int j = 0; j < ncols; ++j) {
        int end = beg[j] + cnt[j];
        while (work[j] < end) {
            int k = work[j];
            int to_col = colind[k];
            if (to_col == j) {
                ++work[j];
                continue;
            }
            int to = work[to_col]++;
            std::swap(colind[k], colind[to]);
            std::swap(rowind[k], rowind[to]);
            std::swap(values[k], values[to]);
        }
    }
    for (int j = 0; j < ncols; ++j) {
        int b = beg[j], e = b + cnt[j];
        // By row, the values moving with their rows: a Shell sort, which also takes the long
        // columns of a dense Q listed in any order in far fewer than cnt^2 steps.
        rd_sort_int_keys(cnt[j], rowind + b, values + b);
        for (int k = b + 1; k < e; ++k)
            if (rowind[k] == rowind[k - 1])
                return err_print(env, Err::QDuplicateEntry, label,
                                 mps_names_get(colnames, j), mps_names_get(colnames, rowind[k]));
    }
    return 0;
}

int qp_read_q_section(MpsReader *r, int spare, ModelData *model, QConstraintSet **qcset) {
    Environment *env = r->env;
    QSection kind = mps_line_opens(r, "QUADOBJ")    ? QSection::Mirrored
                    : mps_line_opens(r, "QCMATRIX") ? QSection::Constraint
                                                    : QSection::Objective;
    const char *keyword = kind == QSection::Mirrored     ? "QUADOBJ"
                          : kind == QSection::Constraint ? "QCMATRIX"
                                                         : "QMATRIX";
    const int ncols = r->cols.cnt, colcap = std::max(r->cols.len, 1);
    int qwarn = 0;
    char rowname[kRdNameMax + 1], name1[kRdNameMax + 1], name2[kRdNameMax + 1];
    char number[kRdNumberMax + 1];
    rd_read_name_field(env, r->line + std::strlen(keyword), rowname, r->table, r->line_no,
                       &qwarn);
    int qc_row = -1;
    if (kind != QSection::Constraint) {
        if (rowname[0])
            msg_print(env->chan_warning, "Warning:  Line %d row name ignored\n", r->line_no);
    } else if (!rowname[0]) {
        return err_print(env, Err::NoRowName, r->line_no);
    } else if ((qc_row = mps_find_row(r, rowname)) < 0) {
        return rd_report_error(env, Err::NotRowName, rowname, r->line_no);
    } else if (r->sense[qc_row] != 'L' && r->sense[qc_row] != 'G') {
        return err_print(env, Err::QuadEquality, r->line_no);
    }

    Triplets t;
    int64_t cap = int64_t{std::max(env->qp_settings->qpnzreadlim, 1)} + spare;
    int status = qp_grow_triplets(static_cast<int>(std::min<int64_t>(cap, kMpsNzLimit)), &t.cap,
                                  &t.row, &t.val, &t.col);
    if (status) return status;
    for (mps_next_line(r); mps_is_data_line(r); mps_next_line(r)) {
        const char *p = rd_read_name_field(env, r->line, name1, r->table, r->line_no, &qwarn);
        p = rd_read_name_field(env, p, name2, r->table, r->line_no, &qwarn);
        rd_read_number_field(env, p, number, r->table, r->line_no, &qwarn);
        if (!name1[0] && !name2[0]) continue;   // a blank line
        double value = 0.0;
        if ((status = mps_convert(r, number, &value))) return status;
        int i = mps_names_find(&r->col_names, name1), j = mps_names_find(&r->col_names, name2);
        if (i < 0 || j < 0) {
            if (qwarn < kRdWarnCap)
                msg_print(env->chan_warning, "Warning, line %d:  '%s' is not a variable.\n",
                          r->line_no, i < 0 ? name1 : name2);
            ++qwarn;
            continue;
        }
        if (t.count + 2 > t.cap) {
            int64_t grown = static_cast<int64_t>(t.cap * 1.2) + 2;
            status = qp_grow_triplets(static_cast<int>(std::min<int64_t>(grown, kMpsNzLimit)),
                                      &t.cap, &t.row, &t.val, &t.col);
            if (status) return status;
        }
        t.row[t.count] = i, t.col[t.count] = j, t.val[t.count++] = value;
        if (kind == QSection::Mirrored && i != j)
            t.row[t.count] = j, t.col[t.count] = i, t.val[t.count++] = value;
    }
    if (qwarn > kRdWarnCap)
        msg_print(env->chan_warning, "%d quadratic matrix warnings not printed.\n",
                  qwarn - kRdWarnCap);
    if (t.count > kMpsMaxItems) return Err::TooManyCoefs;

    int *beg = alloc_array<int>(static_cast<size_t>(colcap));
    int *cnt = alloc_array<int>(static_cast<size_t>(colcap));
    int *work = alloc_array<int>(static_cast<size_t>(colcap));
    if (!beg || !cnt || !work) status = QVRERR_NO_MEMORY;
    if (!status && kind != QSection::Constraint) {
        int64_t room = int64_t{t.count} + spare;
        status = qp_grow_triplets(static_cast<int>(std::min<int64_t>(room, kMpsNzLimit)),
                                  &t.cap, &t.row, &t.val, &t.col);
    }
    char label[kRdNameMax + 3];
    std::snprintf(label, sizeof label, "'%s'", rowname);
    if (!status)
        status = qp_triplets_to_columns(env, t.count, colcap, beg, cnt, t.row, t.val, t.col, work,
                                        &r->col_names,
                                        kind == QSection::Constraint ? label : "objective");
    if (!status && kind != QSection::Constraint) {
        // A later objective section replaces an earlier one.
        mem_free(&model->qbeg), mem_free(&model->qcnt);
        mem_free(&model->qind), mem_free(&model->qval);
        model->qbeg = beg, model->qcnt = cnt, model->qind = t.row, model->qval = t.val;
        beg = cnt = t.row = nullptr;
        t.val = nullptr;
        model->q_room = t.cap;
    } else if (!status) {
        status = qp_check_symmetric(beg, cnt, t.row, t.val, t.cap, ncols);
        if (status == Err::QNotSymmetric) status = err_print(env, Err::QNotSymmetric, label);
        if (!status) {
            // The triplets in column order: row index, column, value.
            for (int j = 0; j < ncols; ++j)
                for (int k = beg[j]; k < beg[j] + cnt[j]; ++k) t.col[k] = j;
            if (!*qcset) status = qc_set_create(qcset);
            if (!status)
                status = qc_append(*qcset, 0, t.count, 0.0, '?', nullptr, nullptr, t.row, t.col,
                                   t.val, rowname);
        }
    }
    mem_free(&beg), mem_free(&cnt), mem_free(&work);
    return status;
}

void mps_extract_qc_rows(MpsReader *r, QConstraintSet *set) {
    const int nrows = r->rows.cnt;
    int *owner = alloc_array<int>(static_cast<size_t>(std::max(nrows, 1)));
    if (!owner) {
        r->status = QVRERR_NO_MEMORY;
        return;
    }
    std::fill(owner, owner + nrows, -1);
    for (int q = 0; q < set->count; ++q) {
        int row = mps_find_row(r, names_get(set->names, q));
        if (row < 0) continue;
        owner[row] = q;
        QConstraint &qc = *set->constraints[q];
        qc.sense = r->sense[row];
        qc.rhs = r->rhs[row];
        qc.lin_count = 0;
    }
    // Count, then fill the linear parts in column order from the COLUMNS entries.
    for (int k = 0; k < r->nz.cnt; ++k)
        if (owner[r->matind[k]] >= 0) ++set->constraints[owner[r->matind[k]]]->lin_count;
    for (int q = 0; q < set->count && !r->status; ++q) {
        QConstraint &qc = *set->constraints[q];
        if (qc_linear_room(&qc, qc.lin_count)) r->status = QVRERR_NO_MEMORY;
    }
    for (int j = 0; j < r->cols.cnt && !r->status; ++j)
        for (int k = r->matbeg[j]; k < r->matbeg[j + 1]; ++k) {
            int q = owner[r->matind[k]];
            if (q < 0) continue;
            QConstraint &qc = *set->constraints[q];
            qc.lin_ind[qc.lin_count] = j;
            qc.lin_val[qc.lin_count++] = r->matval[k];
        }
    // The rows leave the linear program; the rows after them move up.
    for (int i = 0, next = 0; i < nrows; ++i) {
        if (owner[i] >= 0) {
            r->row_map[i] = -1;
            ++r->nextracted;
        } else if (r->row_map[i] >= 0) {
            r->row_map[i] = next++;
        }
    }
    mem_free(&owner);
}
