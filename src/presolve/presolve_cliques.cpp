// The clique step of the MIP presolve. A row whose live entries are binary literals that sum
// to at most one (a packing row, 'L' or 'G') or to exactly one (a partitioning row, 'E') is a
// clique: a literal is a column or its complement 1 - x. The step puts these rows into a
// clique table of its own, lets the table grow its cliques by the literals in conflict with
// all their members and fix the binaries it forces, removes the fixed binaries, and writes
// every clique row back as the sum of its (possibly grown) clique's literals. A row whose
// clique a grown one took in leaves: the grown row implies it.
//
// Nothing here needs a postsolve record beyond the fixed values: a rewritten row keeps every
// integer point of the working model.
#include <algorithm>
#include <cmath>

#include "env/channels.h"
#include "env/env.h"
#include "env/error_codes.h"
#include "env/memory.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "env/timer.h"
#include "mipcuts/clique_table.h"
#include "model/model.h"
#include "presolve/presolve.h"
#include "presolve/presolve_mip_rows.h"

namespace {

constexpr double kUnitTol = 1e-10;   // bounds and coefficients this close to 0 or 1 are
constexpr int kPackingKind = 0;      // origin kind of a clique from an inequality row

bool near(double a, double b) { return std::fabs(a - b) <= kUnitTol; }

// The sums the step's work limit is made of: n log2 n over the columns and the live entries
// of the rows.
double clique_work_limit(const PresolveData *p) {
    const double n = p->ncols;
    double entries = 0.0;
    for (int i = 0; i < p->nrows; ++i)
        if (p->row_count[i] > 0) entries += p->row_count[i];
    const double sort = n > 1 ? n * std::log2(n) : 0.0;
    return std::max(1000.0, 50.0 * (sort + entries));
}

// Removes the binaries the table fixed (bounds lb, ub) from the working model; 1101 for one
// left without a value. Every non-continuous column is looked at, not only those typed binary:
// an integer column in [0, 1] (an SOS member keeps its 'i') can be a literal too, and a row
// whose clique went may have held its fixing alone.
int remove_fixed_binaries(Environment *env, PresolveData *p, const double *lb, const double *ub) {
    const double tol = std::max(p->epint, 1e-5);
    for (int j = 0; j < p->ncols; ++j) {
        const char t = p->ctype[j];
        if (t == 'C' || t == 'c' || p->col_count[j] <= 0) continue;
        if (lb[j] - tol > ub[j]) {
            if (run_lp(env)->predisp && j < p->ncols_orig) {
                char buf[32];
                msg_print(env->chan_results, "Bound infeasibility column '%.255s'.\n",
                          pre_col_name(p, j, buf));
            }
            return PRE_INFEASIBLE_OR_UNBOUNDED;
        }
        if (!(ub[j] < lb[j] + tol)) continue;
        double value = ub[j];
        int status = 0;
        if (ub[j] < p->ub[j]) {
            value = lb[j];
            status = pre_record_fixed_value(p, j, value);
            if (!status) status = pre_fix_column(env, p, j, 0);
        } else if (ub[j] > p->lb[j]) {
            status = pre_record_fixed_value(p, j, value);
            if (!status) status = pre_fix_column(env, p, j, 1);
        }
        if (status) return status;
        p->lb[j] = p->ub[j] = value;
    }
    return 0;
}

// The new rows, written apart from the working copies, which are rebuilt from them.
struct NewRows {
    int *beg = nullptr;     // per row (+1)
    int *end = nullptr;     // per row
    int *col = nullptr;     // per entry
    double *val = nullptr;  // per entry
    ~NewRows() {
        mem_free(&beg);
        mem_free(&end);
        mem_free(&col);
        mem_free(&val);
    }
};

// The length row i takes: its clique's members with columns not removed, or its live entries.
int new_length(const PresolveData *p, const CliqueTable *t, const int *row_clique, int i) {
    const int c = row_clique[i];
    int len = 0;
    if (c >= 0) {
        for (int k = 0; k < t->size[c]; ++k) len += p->col_count[clique_lit_col(t->lits[c][k])] >= 0;
        return len;
    }
    for (int q = p->row_beg[i]; q < p->row_end[i]; ++q)
        len += p->col_count[p->row_col[q]] > 0 && p->row_val[q] != 0.0;
    return len;
}

// Writes row i into r from position pos: a clique row as the sum of its literals (right-hand
// side and sense with it), any other row as its live entries. Returns the new end.
int write_row(PresolveData *p, const CliqueTable *t, const int *row_clique, int i, int pos,
              NewRows *r) {
    const int c = row_clique[i];
    if (c < 0) {
        for (int q = p->row_beg[i]; q < p->row_end[i]; ++q) {
            const int j = p->row_col[q];
            if (p->col_count[j] <= 0 || p->row_val[q] == 0.0) continue;
            r->col[pos] = j;
            r->val[pos++] = p->row_val[q];
        }
        return pos;
    }
    // sum of x over the column literals + sum of (1 - x) over the complements <= 1 (or = 1):
    // complements of kept columns move their 1 to the right-hand side, and so does every
    // literal whose column left at the value that makes it true.
    double rhs = 1.0;
    for (int k = 0; k < t->size[c]; ++k) {
        const int lit = t->lits[c][k], j = clique_lit_col(lit);
        if (p->col_count[j] >= 0) {
            r->col[pos] = j;
            r->val[pos++] = lit > 0 ? 1.0 : -1.0;
            if (lit < 0) rhs -= 1.0;
        } else if ((lit > 0) == (p->lb[j] > 0.5)) {
            rhs -= 1.0;
        }
    }
    if (t->size[c] > p->row_count[i]) ++p->coefs_changed;
    if (t->size[c] == 0) rhs = 1.0;
    p->rhs[i] = rhs;
    if (p->sense[i] != 'E' || t->size[c] == 0) p->sense[i] = 'L';
    return pos;
}

// Every clique row rewritten from its clique, then both copies of the matrix rebuilt from the
// new rows (the row-wise copy ordered by column index). 0 or QVRERR_NO_MEMORY.
int rewrite_rows(PresolveData *p, const CliqueTable *t, const int *row_clique) {
    const int m = p->nrows, n = p->ncols;
    long total = 0;
    for (int i = 0; i < m; ++i)
        if (p->row_count[i] >= 0) total += new_length(p, t, row_clique, i);
    if (total > 2100000000L) return QVRERR_NO_MEMORY;
    NewRows r;
    r.beg = alloc_array<int>((size_t)m + 1);
    r.end = alloc_array<int>(std::max(m, 1));
    r.col = alloc_array<int>(std::max(total, 1L));
    r.val = alloc_array<double>(std::max(total, 1L));
    if (!r.beg || !r.end || !r.col || !r.val) return QVRERR_NO_MEMORY;
    // The four entry arrays are made larger first, so that a failure changes nothing; their
    // contents are rebuilt below.
    const bool grow = total > p->nz_cap;
    int *ri = nullptr, *rc = nullptr;
    double *cv = nullptr, *rv = nullptr;
    if (grow) {
        const size_t z = (size_t)total;
        ri = alloc_array<int>(z), rc = alloc_array<int>(z);
        cv = alloc_array<double>(z), rv = alloc_array<double>(z);
        if (!ri || !rc || !cv || !rv) {
            mem_free(&ri), mem_free(&rc), mem_free(&cv), mem_free(&rv);
            return QVRERR_NO_MEMORY;
        }
    }
    int pos = 0;
    for (int i = 0; i < m; ++i) {
        r.beg[i] = pos;
        if (p->row_count[i] >= 0) pos = write_row(p, t, row_clique, i, pos, &r);
        r.end[i] = pos;
    }
    if (grow) {
        mem_free(&p->row_ind), mem_free(&p->col_val), mem_free(&p->row_col), mem_free(&p->row_val);
        p->row_ind = ri, p->row_col = rc, p->col_val = cv, p->row_val = rv;
        p->nz_cap = (int)total;
    }
    for (int i = 0; i < m; ++i)
        if (p->row_count[i] >= 0) p->row_count[i] = r.end[i] - r.beg[i];
    pre_transpose_lines(m, n, r.beg, r.end, r.col, r.val, p->col_count, p->col_beg, p->col_end,
                        nullptr, p->row_ind, p->col_val);
    pre_transpose_lines(n, m, p->col_beg, p->col_end, p->row_ind, p->col_val, p->row_count,
                        p->row_beg, p->row_end, nullptr, p->row_col, p->row_val);
    return 0;
}

// The work of the step: the bound copies, the row-to-clique map and the table.
struct CliqueWork {
    double *lb = nullptr;
    double *ub = nullptr;
    int *row_clique = nullptr;
    CliqueTable *table = nullptr;
    ~CliqueWork() {
        mem_free(&lb);
        mem_free(&ub);
        mem_free(&row_clique);
        clique_table_free(&table);
    }
};

}  // namespace

void pre_transpose_lines(int source_lines, int target_lines, const int *src_beg,
                         const int *src_end, const int *src_ind, const double *src_val,
                         int *target_count, int *dst_beg, int *dst_end, int *count_copy,
                         int *dst_ind, double *dst_val) {
    for (int t = 0; t < target_lines; ++t)
        if (target_count[t] >= 0) target_count[t] = 0;
    for (int s = 0; s < source_lines; ++s)
        for (int q = src_beg[s]; q < src_end[s]; ++q) {
            const int t = src_ind[q];
            if (target_count[t] >= 0 && src_val[q] != 0.0) ++target_count[t];
        }
    if (count_copy) std::copy(target_count, target_count + target_lines, count_copy);
    // Zero entries are left out, as the count above left them.
    pre_transpose_filtered(target_lines, source_lines, target_count, src_beg, src_end, src_ind,
                           src_val, dst_beg, dst_end, dst_ind, dst_val, 0.0);
}

int pre_find_clique_rows(PresolveData *p, CliqueTable *t, int *row_clique, const double *lb,
                         const double *ub) {
    int *lits = alloc_array<int>(std::max(p->ncols, 1));
    if (!lits) return QVRERR_NO_MEMORY;
    int status = 0;
    for (int i = 0; i < p->nrows && !status; ++i) {
        row_clique[i] = -1;
        if (p->row_count[i] < 2 || p->row_count[i] != p->row_int_count[i]) continue;
        const char sense = p->sense[i];
        const double s = sense == 'G' ? -1.0 : 1.0;
        int npos = 0, nneg = 0;
        bool unit = true;
        for (int q = p->row_beg[i]; q < p->row_end[i] && unit; ++q) {
            const int j = p->row_col[q];
            if (p->col_count[j] <= 0) continue;
            const double sa = s * p->row_val[q];
            // The MIP row array said every column is non-continuous; the type is read again
            // all the same, since a continuous column in [0, 1] is no literal.
            const char type = p->ctype[j];
            unit = type != 'C' && type != 'c' && near(lb[j], 0.0) && near(ub[j], 1.0);
            if (near(sa, 1.0)) ++npos;
            else if (near(sa, -1.0)) ++nneg;
            else unit = false;
        }
        if (!unit || npos + nneg < 2) continue;
        const double b = p->rhs[i];
        double sign = s;
        if (sense != 'E') {
            if (!near(s * b, 1.0 - nneg)) continue;
        } else if (near(b, 1.0 - nneg)) {
            sign = 1.0;
        } else if (near(b, npos - 1.0)) {
            sign = -1.0;
        } else {
            continue;
        }
        int len = 0;
        for (int q = p->row_beg[i]; q < p->row_end[i]; ++q) {
            const int j = p->row_col[q];
            if (p->col_count[j] <= 0) continue;
            lits[len++] = sign * p->row_val[q] > 0 ? j + 1 : -(j + 1);
        }
        status = clique_table_add(t, len, lits, sense == 'E' ? kCliqueEquality : kPackingKind,
                                  &row_clique[i]);
        if (!status) ++p->cliques_found;
    }
    mem_free(&lits);
    return status ? status : clique_table_rebuild(t, lb, ub);
}

int pre_apply_clique_table(Environment *env, PresolveData *p, CliqueTable *t,
                           const int *row_clique, double *lb, double *ub) {
    const double limit = clique_work_limit(p);
    int grown = 0, fixed = 0;
    int status = clique_grow_all(t, lb, ub, limit, &grown);
    if (!status) status = clique_fix_by_table(t, lb, ub, limit, &fixed);
    if (status || (!grown && !fixed)) return status;
    status = remove_fixed_binaries(env, p, lb, ub);
    if (status) return status;
    // A row whose clique a grown one took in is implied by the grown row.
    for (int i = 0; i < p->nrows; ++i) {
        const int c = row_clique[i];
        if (c < 0 || p->row_count[i] < 0 || t->size[c] > 0) continue;
        status = pre_remove_row(env, p, p->row_beg, p->row_end, p->row_col, p->row_count,
                                p->col_count, i, 0);
        if (status) return status;
    }
    status = rewrite_rows(p, t, row_clique);
    if (status) return status;
    pre_row_activity_bounds(p);
    pre_row_int_counts(p);
    return 0;
}

int pre_clique_rows(Environment *env, Problem *lp) {
    PresolveData *p = lp->presolve;
    if (!p->ctype || !p->row_int_count) return 0;
    const double start = timer_precise_seconds();
    const int n = p->ncols;
    CliqueWork w;
    w.lb = alloc_array<double>(std::max(n, 1));
    w.ub = alloc_array<double>(std::max(n, 1));
    w.row_clique = alloc_array<int>(std::max(p->nrows, 1));
    int status = clique_table_create(&w.table, n);
    if (!status && (!w.lb || !w.ub || !w.row_clique)) status = QVRERR_NO_MEMORY;
    if (!status) {
        std::copy(p->lb, p->lb + n, w.lb);
        std::copy(p->ub, p->ub + n, w.ub);
        status = pre_find_clique_rows(p, w.table, w.row_clique, w.lb, w.ub);
    }
    if (!status) status = pre_apply_clique_table(env, p, w.table, w.row_clique, w.lb, w.ub);
    p->clique_seconds += timer_precise_seconds() - start;
    return status;
}
