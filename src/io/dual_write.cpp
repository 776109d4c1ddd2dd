// The dual of a linear program as an MPS file. The primal is taken in its internal column
// space (structural columns, then the range columns of ranged rows), in user units. Every
// finite bound other than a zero lower bound becomes a constraint of the >= kind
// (x_j >= l_j, -x_j >= -u_j) with a dual variable of its own, a fixed column moves into the
// right-hand sides and a constant, and the dual is written as a minimisation:
//
//   one dual row per non-fixed column j: sum_i a~_ij y_i - w_j + v_j  (>= if l_j = 0, else =)
//                                         sign * c_j,
//   dual columns: y_i per row (objective b_i - sum over fixed j of a_ij l_j), w_j per lower
//   bound (objective -l_j), v_j per upper bound (objective u_j),
//
// with sign = -objective sense, a~ = a except for >= rows, whose dual columns are negated, and
// free dual columns for equality and ranged rows. The primal optimum is
// sign * (dual optimum + shift), shift = sign * sum over fixed j of c_j l_j.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "env/channels.h"
#include "env/default_names.h"
#include "env/env.h"
#include "env/error_codes.h"
#include "env/errors.h"
#include "env/files.h"
#include "env/memory.h"
#include "io/mps_write.h"
#include "model/model.h"
#include "model/problem.h"
#include "solve/problem_changes.h"

namespace {

constexpr double kInfinity = 1e20;
constexpr int64_t kDualColumnLimit = 262499999;      // dual columns and dual entries
constexpr int64_t kDualNameCountLimit = 524999999;
constexpr int64_t kDualNameBytesLimit = 2099999999;
constexpr int64_t kNameBytesEach = 17;
constexpr int kBoundNameBytes = 24;   // "l" or "u", ten digits, "_", ten digits, terminator

int decimal_digits(int64_t v) {
    int d = 1;
    for (; v >= 10; v /= 10) ++d;
    return d;
}

int longest(int count, const char *const *names) {
    size_t most = 0;
    for (int i = 0; i < count; ++i) most = std::max(most, strnlen(names[i], kMpsNameMax));
    return static_cast<int>(most);
}

struct DualData {
    char *rhsname = nullptr, *objname = nullptr;
    char **made_rows = nullptr, **made_cols = nullptr;   // default names x.. and c..
    char *made_row_store = nullptr, *made_col_store = nullptr;
    const char **rowname = nullptr;   // dual rows (non-fixed columns)
    const char **colname = nullptr;   // dual columns
    char *bound_store = nullptr;      // names of the bound variables
    const char **taken = nullptr;     // row names a bound variable's name could repeat, sorted
    int *rowpos = nullptr;            // per internal column: its dual row, -1 when fixed
    double *obj = nullptr, *rhs = nullptr, *val = nullptr;
    char *sense = nullptr;
    unsigned char *free_col = nullptr;
    int *beg = nullptr, *cnt = nullptr, *ind = nullptr;
    ~DualData() {
        mem_free(&rhsname), mem_free(&objname), mem_free(&made_rows), mem_free(&made_cols);
        mem_free(&made_row_store), mem_free(&made_col_store), mem_free(&rowname);
        mem_free(&colname), mem_free(&bound_store), mem_free(&taken), mem_free(&rowpos), mem_free(&obj);
        mem_free(&rhs), mem_free(&val), mem_free(&sense), mem_free(&free_col), mem_free(&beg);
        mem_free(&cnt), mem_free(&ind);
    }
};

// The primal in user units over the internal columns.
struct Primal {
    const LpData *d;
    const double *r = nullptr, *s = nullptr;   // row and column factors of a scaled problem
    double lb(int j) const { return d->lb[j] > -kInfinity && s ? d->lb[j] / s[j] : d->lb[j]; }
    double ub(int j) const { return d->ub[j] < kInfinity && s ? d->ub[j] / s[j] : d->ub[j]; }
    double obj(int j) const { return s ? d->obj[j] * s[j] : d->obj[j]; }
    double rhs(int i) const { return r ? d->rhs[i] * r[i] : d->rhs[i]; }
    double coef(int j, int e) const {
        return s ? d->matval[e] * s[j] * r[d->matind[e]] : d->matval[e];
    }
    bool fixed(int j) const {
        return d->lb[j] > -kInfinity && d->ub[j] < kInfinity && std::fabs(d->ub[j] - d->lb[j]) == 0;
    }
    bool has_lower(int j) const { return d->lb[j] > -kInfinity && d->lb[j] != 0.0; }
    bool has_upper(int j) const { return d->ub[j] < kInfinity; }
};

// The row names that begin like a bound variable's name ("l" or "u" and a digit), sorted, so
// that a bound variable never takes the name of a row's dual column: the reader would take the
// second column of that name for a repeated one and refuse the file.
int taken_bound_names(int m, const char *const *rownames, const char ***taken, int *count) {
    *count = 0;
    auto candidate = [](const char *name) {
        return (name[0] == 'l' || name[0] == 'u') && name[1] >= '0' && name[1] <= '9';
    };
    for (int i = 0; i < m; ++i) *count += candidate(rownames[i]);
    if (*count == 0) return 0;
    *taken = alloc_array<const char *>(static_cast<size_t>(*count));
    if (!*taken) return QVRERR_NO_MEMORY;
    for (int i = 0, k = 0; i < m; ++i)
        if (candidate(rownames[i])) (*taken)[k++] = rownames[i];
    std::sort(*taken, *taken + *count,
              [](const char *a, const char *b) { return std::strcmp(a, b) < 0; });
    return 0;
}

// Writes the bound variable's name, "l" or "u" followed by j + 1, into at; a name that a row
// already has gets the first suffix "_1", "_2", ... that no row has.
void bound_name(char *at, char letter, int j, const char *const *taken, int ntaken) {
    auto is_taken = [&](const char *name) {
        return std::binary_search(taken, taken + ntaken, name, [](const char *a, const char *b) {
            return std::strcmp(a, b) < 0;
        });
    };
    std::snprintf(at, kBoundNameBytes, "%c%d", letter, j + 1);
    for (int k = 1; ntaken > 0 && is_taken(at); ++k)
        std::snprintf(at, kBoundNameBytes, "%c%d_%d", letter, j + 1, k);
}

int default_names(int count, char letter, char ***names, char **store) {
    int counter = 0;
    return lp_make_default_names(0, count, names, 0, store, nullptr, letter, nullptr, &counter);
}

}  // namespace

int dual_write_core(Environment *env, Problem *lp, const char *filename, double *objshift) {
    if (!lp_check_handle(&lp)) return QVRERR_NO_PROBLEM;
    int status = solve_problem_make_current(env, lp);
    if (status) return status;
    if (lp_is_mip(lp)) return QVRERR_NOT_FOR_MIP;
    if (lp_has_qobj(lp)) return QVRERR_NOT_FOR_QP;
    if (lp_has_qconstrs(lp)) return QVRERR_NOT_FOR_QCP;
    if (!objshift) return QVRERR_NULL_POINTER;
    if (!filename || !filename[0]) return QVRERR_NO_FILENAME;
    FILE *file = fio_open_write(filename, "w", 1);
    if (!file) return err_print(env, QVRERR_FAIL_OPEN_WRITE, filename);

    DualData w;
    const LpData *d = lp->data;
    Primal p{d};
    LpData *scaled = nullptr;
    if (lp_is_scaled(lp, &scaled)) p.r = d->row_scale, p.s = d->col_scale;
    const int m = d->rows, n = d->cols, nall = d->range_end;
    const int sign = -d->objsen;
    MpsOut o = {file, 8};
    status = mps_dup_name("rhs", "rhs", &w.rhsname, &o.width);
    if (!status) status = mps_dup_name(d->objname, "obj", &w.objname, &o.width);

    int nrows = 0, nlower = 0, nupper = 0, neq = 0;
    for (int j = 0; j < nall; ++j) {
        if (p.fixed(j)) continue;
        ++nrows;
        nlower += p.has_lower(j);
        nupper += p.has_upper(j);
    }
    for (int i = 0; i < m; ++i) neq += d->sense[i] == 'E' || d->sense[i] == 'R';
    const int64_t ncols64 = int64_t{m} + nlower + nupper;
    const int64_t name_bytes = d->rownames
                                   ? d->rowname_store_capacity + kNameBytesEach * (ncols64 - m)
                                   : kNameBytesEach * ncols64;
    if (!status && (ncols64 > kDualNameCountLimit || name_bytes > kDualNameBytesLimit))
        status = Err::ProblemTooLarge;
    const int ncols = static_cast<int>(std::min<int64_t>(ncols64, INT32_MAX));

    // Dual row names: the columns' own names when every internal column has one.
    if (!status) {
        w.rowname = alloc_array<const char *>(static_cast<size_t>(std::max(nrows, 1)));
        w.rowpos = alloc_array<int>(static_cast<size_t>(std::max(nall, 1)));
        if (!w.rowname || !w.rowpos) status = QVRERR_NO_MEMORY;
    }
    const char *const *colnames = d->colnames;
    if (!status && !(d->colnames && n >= nall)) {
        msg_print(env->chan_warning, "Default row names x1, x2 ... being created.\n");
        status = default_names(nall, 'x', &w.made_rows, &w.made_row_store);
        colnames = w.made_rows;
        o.width = std::max(o.width, 1 + decimal_digits(nall));
    }
    if (!status) {
        for (int j = 0, r = 0; j < nall; ++j) {
            w.rowpos[j] = p.fixed(j) ? -1 : r;
            if (!p.fixed(j)) w.rowname[r++] = colnames[j];
        }
        o.width = std::max(o.width, longest(nrows, w.rowname));
        // The dual's rows carry the columns' names, one of which may be the objective's.
        status = mps_free_objective_name(&w.objname, nrows, w.rowname, 0, nullptr, &o.width);
    }
    // Dual column names: the rows' names, then l<j+1> and u<j+1> for the bound variables.
    if (!status) {
        w.colname = alloc_array<const char *>(static_cast<size_t>(std::max(ncols, 1)));
        if (!w.colname) status = QVRERR_NO_MEMORY;
    }
    const char *const *rownames = d->rownames;
    if (!status && !rownames) {
        msg_print(env->chan_warning, "Default variable names c1, c2 ... being created.\n");
        status = default_names(m, 'c', &w.made_cols, &w.made_col_store);
        rownames = w.made_cols;
        o.width = std::max(o.width, 1 + decimal_digits(int64_t{m} + 1));
    }
    if (!status) {
        for (int i = 0; i < m; ++i) w.colname[i] = rownames[i];
        o.width = std::max(o.width, longest(m, rownames));
        const int nbound = nlower + nupper;
        w.bound_store = alloc_array<char>(static_cast<size_t>(std::max(nbound, 1)) * kBoundNameBytes);
        if (!w.bound_store) status = QVRERR_NO_MEMORY;
        int ntaken = 0;
        if (!status && nbound > 0 && d->rownames)
            status = taken_bound_names(m, d->rownames, &w.taken, &ntaken);
        for (int pass = 0, k = m; !status && pass < 2; ++pass)
            for (int j = 0; j < nall; ++j) {
                if (p.fixed(j) || !(pass == 0 ? p.has_lower(j) : p.has_upper(j))) continue;
                char *at = w.bound_store + static_cast<size_t>(k - m) * kBoundNameBytes;
                bound_name(at, pass == 0 ? 'l' : 'u', j, w.taken, ntaken);
                o.width = std::max(o.width, static_cast<int>(std::strlen(at)));
                w.colname[k++] = at;
            }
        if (!status && nbound > 0) o.width = std::max(o.width, 1 + decimal_digits(nall));
        o.width = std::min(o.width, kMpsNameMax);
    }
    if (!status && ncols64 > kDualColumnLimit) status = Err::ProblemTooLarge;
    if (!status) {
        const size_t cols = static_cast<size_t>(std::max(ncols, 1));
        w.obj = alloc_zeroed<double>(cols);
        w.beg = alloc_zeroed<int>(cols + 1);
        w.cnt = alloc_zeroed<int>(cols);
        w.free_col = alloc_zeroed<unsigned char>(cols);
        w.rhs = alloc_zeroed<double>(static_cast<size_t>(std::max(nrows, 1)));
        w.sense = alloc_zeroed<char>(static_cast<size_t>(std::max(nrows, 1)));
        if (!w.obj || !w.beg || !w.cnt || !w.free_col || !w.rhs || !w.sense)
            status = QVRERR_NO_MEMORY;
    }

    // The dual's data: objective, senses and right-hand sides, entries per dual column.
    if (!status) {
        double shift = 0.0;
        for (int i = 0; i < m; ++i) w.obj[i] = p.rhs(i);
        int64_t total = nlower + nupper;
        for (int j = 0; j < nall; ++j) {
            const int beg = d->matbeg[j], end = beg + d->matcnt[j];
            if (p.fixed(j)) {
                const double l = p.lb(j);
                for (int e = beg; e < end; ++e) w.obj[d->matind[e]] -= l * p.coef(j, e);
                shift += p.obj(j) * l;
                continue;
            }
            const int r = w.rowpos[j];
            w.sense[r] = d->lb[j] == 0.0 ? 'G' : 'E';
            w.rhs[r] = sign * p.obj(j);
            for (int e = beg; e < end; ++e) ++w.cnt[d->matind[e]];
            total += end - beg;
        }
        shift *= sign;
        *objshift = shift;
        if (total > kDualColumnLimit) status = QVRERR_NO_MEMORY;
        if (!status) {
            w.ind = alloc_array<int>(static_cast<size_t>(total) + 1);
            w.val = alloc_array<double>(static_cast<size_t>(total) + 1);
            if (!w.ind || !w.val) status = QVRERR_NO_MEMORY;
        }
        if (!status) {
            for (int k = m; k < ncols; ++k) w.cnt[k] = 1;
            for (int k = 0; k < ncols; ++k) w.beg[k + 1] = w.beg[k] + w.cnt[k];
            for (int k = 0; k < ncols; ++k) w.cnt[k] = 0;
            for (int j = 0; j < nall; ++j) {
                if (p.fixed(j)) continue;
                for (int e = d->matbeg[j]; e < d->matbeg[j] + d->matcnt[j]; ++e) {
                    const int i = d->matind[e];
                    const int at = w.beg[i] + w.cnt[i]++;
                    w.ind[at] = w.rowpos[j];
                    w.val[at] = p.coef(j, e);
                }
            }
            for (int pass = 0, k = m; pass < 2; ++pass)
                for (int j = 0; j < nall; ++j) {
                    if (p.fixed(j) || !(pass == 0 ? p.has_lower(j) : p.has_upper(j))) continue;
                    w.cnt[k] = 1;
                    w.ind[w.beg[k]] = w.rowpos[j];
                    w.val[w.beg[k]] = pass == 0 ? -1.0 : 1.0;
                    w.obj[k++] = pass == 0 ? -p.lb(j) : p.ub(j);
                }
            for (int i = 0; i < m; ++i) {
                const char s = d->sense[i];
                if (s == 'G') {
                    w.obj[i] = -w.obj[i];
                    for (int e = w.beg[i]; e < w.beg[i] + w.cnt[i]; ++e) w.val[e] = -w.val[e];
                }
                w.free_col[i] = s == 'E' || s == 'R';
            }
        }
        if (!status) {
            const char *name = d->name ? d->name : "";
            if (shift != 0.0)
                std::fprintf(file, "NAME          %.255s.dual (objshift = %18.10e)\n", name, shift);
            else
                std::fprintf(file, "NAME          %.255s.dual\n", name);
            mps_write_rows(&o, nrows, w.objname, w.sense, w.rowname, nullptr, nullptr);
            MpsColumnsIn c = {};
            c.ncols = ncols;
            c.objname = w.objname;
            c.objsen = 1;
            c.obj = w.obj;
            c.beg = w.beg, c.cnt = w.cnt, c.ind = w.ind, c.val = w.val;
            c.colnames = w.colname, c.rownames = w.rowname;
            mps_write_columns(&o, &c);
            mps_write_rhs(&o, nrows, w.rhsname, nullptr, w.rhs, w.rowname, nullptr, nullptr);
            if (neq > 0) {
                std::fputs("BOUNDS\n", file);
                for (int i = 0; i < m; ++i)
                    if (w.free_col[i] && (w.cnt[i] > 0 || w.obj[i] != 0.0))
                        mps_write_bound_line(&o, "BOUND", w.colname[i], -kInfinity, kInfinity);
            }
            std::fputs("ENDATA\n", file);
            if (o.lost) status = Err::NotExponential;
        }
    }
    if (fio_close_written(filename, &file) && !status)
        status = err_print(env, QVRERR_FAIL_OPEN_WRITE, filename);
    return status;
}
