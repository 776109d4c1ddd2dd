// Writing basis files: from the basis of the last simplex run (basis head and statuses, with
// values when the solution holds primal superbasic variables) or from the stored starting basis
// (statuses, with values when the start holds primal values). Every write is checked: a full
// disk or a failed gzip process gives 1422, never a silently cut file.
#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "env/channels.h"
#include "env/env.h"
#include "env/error_codes.h"
#include "env/errors.h"
#include "env/files.h"
#include "env/memory.h"
#include "env/text_fields.h"
#include "env/utility.h"
#include "io/basis_file.h"
#include "model/model.h"
#include "model/solution_values.h"
#include "model/start.h"
#include "simplex/spx_columns.h"

namespace {

struct BasisWriter {
    Environment *env;
    const Problem *lp;
    FILE *file = nullptr;
    const char *filename;
    int col_width;   // padded column-name field, at most 255
    int row_width;   // padded row-name field, at most 255
    int pair_width;  // name field of the value-only records: both widths and two blanks
};

__attribute__((format(printf, 2, 3))) void put(BasisWriter *w, const char *format, ...) {
    va_list args;
    va_start(args, format);
    std::vfprintf(w->file, format, args);
    va_end(args);
}

const char *column_name(BasisWriter *w, int j) {
    const LpData *d = w->lp->data;
    return names_default_column(w->env, const_cast<const char **>(d->colnames), d->cols, j);
}
const char *row_name(BasisWriter *w, int i) {
    const LpData *d = w->lp->data;
    return names_default_row(w->env, const_cast<const char **>(d->rownames), d->rows, i);
}

void header(BasisWriter *w, bool with_count, int iterations) {
    const LpData *d = w->lp->data;
    const char *name = d->name ? d->name : "";
    if (with_count)
        put(w, "NAME          %.255s  Iterations %d  Rows %d  Cols %d\n", name, iterations, d->rows,
            d->cols);
    else
        put(w, "NAME          %.255s\n", name);
}

void pair_record(BasisWriter *w, bool upper, int col, int row, const double *value) {
    const char letter = upper ? 'U' : 'L';
    if (value)
        put(w, " X%c %-*.255s  %-*.255s  %23.15e\n", letter, w->col_width, column_name(w, col),
            w->row_width, row_name(w, row), *value);
    else
        put(w, " X%c %-*.255s  %-*.255s\n", letter, w->col_width, column_name(w, col), w->row_width,
            row_name(w, row));
}

void value_record(BasisWriter *w, const char *code, const char *name, double value) {
    put(w, " %s %-*.255s  %23.15e\n", code, w->pair_width, name, value);
}

// Opens the file after the checks that need no file; 0 or the status.
int open_writer(Environment *env, const Problem *lp, const char *filename, BasisWriter *w) {
    if (!filename || !*filename) return QVRERR_NO_FILENAME;
    w->env = env;
    w->lp = lp;
    w->filename = filename;
    int cw = 0, rw = 0;
    const LpData *d = lp->data;
    cw = rd_name_list_width(d->cols, d->colnames);
    rw = rd_name_list_width(d->rows, d->rownames);
    w->col_width = std::min(cw, 255);
    w->row_width = std::min(rw, 255);
    w->pair_width = std::min(cw + rw + 2, 255);
    w->file = fio_open_write(filename, "w", 1);
    if (!w->file) return err_print(env, QVRERR_FAIL_OPEN_WRITE, filename);
    return 0;
}

// Ends the file with ENDATA (when status is 0), then flushes and closes it in every case.
int close_writer(BasisWriter *w, int status) {
    if (!w->file) return status;
    if (!status) put(w, "ENDATA\n");
    const int closed = fio_close_written(w->filename, &w->file);
    if (!status && closed) status = err_print(w->env, QVRERR_FAIL_OPEN_WRITE, w->filename);
    return status;
}

// The row of an internal column that stands for a row: a range column's or a logical's.
int row_of_column(const LpData *d, int j) {
    if (j < d->range_end) return d->matind[d->matbeg[j]];
    return d->slack_row[j - d->range_end];
}

}  // namespace

int bas_write_from_solver(Environment *env, Problem *lp, const char *filename) {
    const LpData *d = lp->data;
    const SolutionState *sol = lp->solution;
    const int m = d->rows, n = d->cols;
    if (!filename || !*filename) return QVRERR_NO_FILENAME;
    const bool values = sol->psb_list.length > 0;
    int *mark = alloc_zeroed<int>(std::max(m, 1));
    double *x = values ? alloc_array<double>(std::max(n, 1)) : nullptr;
    double *slack = values ? alloc_array<double>(std::max(m, 1)) : nullptr;
    BasisWriter w;
    int status = 0;
    if (!mark || (values && (!x || !slack))) status = QVRERR_NO_MEMORY;
    if (!status && values)
        status =
            lp_get_solution_values(lp, nullptr, nullptr, x, nullptr, slack, nullptr, 0, m, 0, n);
    if (!status) status = open_writer(env, lp, filename, &w);
    if (status) goto done;
    header(&w, true, sol->itcnt);
    // Row marks: 1 when the row's logical is basic, else the status of its range column.
    for (int j = n; j < d->range_end; ++j) mark[row_of_column(d, j)] = sol->cstat[j];
    for (int k = 0; k < m; ++k)
        if (sol->head[k] >= d->range_end) mark[row_of_column(d, sol->head[k])] = BS_BASIC;
    // Each basic structural column is paired with the next row whose logical is nonbasic.
    for (int k = 0, r = 0; k < m; ++k) {
        const int c = sol->head[k];
        if (c >= n) continue;
        while (r < m && mark[r] == BS_BASIC) ++r;
        if (r == m) break;
        pair_record(&w, d->sense[r] == 'G' || mark[r] == BS_UPPER, c, r, values ? &x[c] : nullptr);
        ++r;
    }
    for (int j = 0; j < n; ++j)
        if (sol->cstat[j] == BS_UPPER) put(&w, " UL %.255s\n", column_name(&w, j));
    if (values) {
        for (int k = 0; k < m; ++k) {
            const int h = sol->head[k];
            if (h >= n) {
                const int r = row_of_column(d, h);
                value_record(&w, "BR", row_name(&w, r), slack[r]);
            }
        }
        for (int p = 0; p < sol->psb_list.length; ++p) {
            const int j = sol->psb_list.items[p];
            if (j < n) {
                value_record(&w, "SC", column_name(&w, j), x[j]);
            } else if (j < d->artificial_end) {
                const int r = row_of_column(d, j);
                value_record(&w, "SR", row_name(&w, r), slack[r]);
            }
        }
    }
done:
    status = close_writer(&w, status);
    mem_free(&mark);
    mem_free(&x);
    mem_free(&slack);
    return status;
}

int bas_write_stored(Environment *env, Problem *lp, const char *filename) {
    const LpData *d = lp->data;
    const StartInfo *s = lp->start;
    const int m = d->rows, n = d->cols;
    if (!filename || !*filename) return QVRERR_NO_FILENAME;
    int basic = 0;
    for (int j = 0; j < n; ++j) basic += s->cstat[j] == BS_BASIC;
    for (int i = 0; i < m; ++i) basic += s->rstat[i] == BS_BASIC;
    if (basic < m) return err_print(env, Err::BasicCountWrong, m - basic, "too few");
    if (basic > m && !lp_is_qp(lp)) return err_print(env, Err::BasicCountWrong, basic - m, "extra");
    const bool values = s->x != nullptr;
    double *x = values ? alloc_array<double>(std::max(n, 1)) : nullptr;
    double *slack = values ? alloc_array<double>(std::max(m, 1)) : nullptr;
    BasisWriter w;
    int status = 0;
    if (values && (!x || !slack)) status = QVRERR_NO_MEMORY;
    if (!status) status = open_writer(env, lp, filename, &w);
    if (status) goto done;
    if (values) lp_start_user_values(lp, x, slack, nullptr, nullptr);
    header(&w, lp_has_soln_state(lp) != 0, lp->solution ? lp->solution->itcnt : 0);
    {
        int c = 0;   // next basic column to pair
        for (int r = 0; r < m; ++r) {
            if (s->rstat[r] == BS_BASIC) continue;
            while (c < n && s->cstat[c] != BS_BASIC) ++c;
            if (c == n) break;
            pair_record(&w, d->sense[r] == 'G' || s->rstat[r] == BS_UPPER, c, r,
                        values ? &x[c] : nullptr);
            ++c;
        }
        for (; c < n; ++c)
            if (s->cstat[c] == BS_BASIC) put(&w, " BS %.255s\n", column_name(&w, c));
    }
    for (int j = 0; j < n; ++j)
        if (s->cstat[j] == BS_UPPER) put(&w, " UL %.255s\n", column_name(&w, j));
    if (values) {
        for (int i = 0; i < m; ++i)
            value_record(&w, s->rstat[i] == BS_BASIC ? "BR" : "SR", row_name(&w, i), slack[i]);
        for (int j = 0; j < n; ++j)
            if (s->cstat[j] != BS_BASIC) value_record(&w, "SC", column_name(&w, j), x[j]);
    }
done:
    status = close_writer(&w, status);
    mem_free(&x);
    mem_free(&slack);
    return status;
}
