// Q-only files: the quadratic objective alone, read into caller arrays, written from a problem,
// and read into a problem against its column names.
#include "io/qp_file.h"

#include <algorithm>
#include <cstdio>

#include "env/channels.h"
#include "env/env.h"
#include "env/error_codes.h"
#include "env/errors.h"
#include "env/files.h"
#include "env/memory.h"
#include "env/settings.h"
#include "io/fields.h"
#include "io/mps_reader.h"
#include "io/mps_write.h"
#include "model/model.h"
#include "model/model_data.h"
#include "model/qconstraint.h"
#include "model/quadratic.h"
#include "solve/problem_changes.h"

namespace {

// A file name as messages print it: at most as long as a name.
struct PrintedName {
    char text[kRdNameMax + 1];
    explicit PrintedName(const char *name) {
        std::snprintf(text, sizeof text, "%s", name ? name : "");
    }
};

// The reader state the section routine works on: numcols column names over a capacity of
// colspace, a NULL name standing for its default name.
int reader_columns(MpsReader *r, int numcols, int colspace, char **colnames) {
    r->cols.cnt = numcols;
    r->cols.len = colspace;
    r->cols.cap = colspace;
    char fallback[16];
    for (int j = 0; j < numcols; ++j) {
        const char *name = colnames ? colnames[j] : nullptr;
        if (!name) {
            std::snprintf(fallback, sizeof fallback, "x%d", j + 1);
            name = fallback;
        }
        if (int status = mps_names_add(&r->col_names, name)) return status;
    }
    return mps_names_build_index(&r->col_names);
}

// The NAME line, the section header, the section and the check for ENDATA; the file is open.
int read_file_body(MpsReader *r, int spare, ModelData *m) {
    Environment *env = r->env;
    mps_next_line(r);
    if (!mps_line_opens(r, "NAME")) return err_print(env, Err::NoNameSection, r->line_no);
    mps_next_line(r);
    if (!mps_line_opens(r, "QMATRIX") && !mps_line_opens(r, "QUADOBJ"))
        return err_print(env, Err::NoQmatrixSection, r->line_no);
    QConstraintSet *none = nullptr;   // an objective section adds no constraint
    int status = qp_read_q_section(r, spare, m, &none);
    qc_set_free(&none);
    if (status) return status;
    if (!mps_line_opens(r, "ENDATA")) {
        msg_print(env->chan_warning, "Line %d:  Unrecognized section indicator.\n", r->line_no);
        msg_print(env->chan_warning, "Warning:  'ENDATA' missing.\n");
    }
    if (r->empty_field)
        msg_print(env->chan_warning, "Warning:  Empty numeric fields read as zeros.\n");
    return 0;
}

}  // namespace

int qp_file_read(Environment *env, const char *filename, int numcols, int colspace,
                 char **colnames, int **qmatbeg, int **qmatcnt, int **qmatind, double **qmatval,
                 int *qmatspace) {
    if (numcols > colspace || colspace <= 0 || numcols < 0) return QVRERR_BAD_ARGUMENT;
    if (!filename || !qmatbeg || !qmatcnt || !qmatind || !qmatval || !qmatspace)
        return QVRERR_NULL_POINTER;
    if (*qmatspace < 0) return QVRERR_BAD_ARGUMENT;
    const int spare = *qmatspace;
    *qmatbeg = *qmatcnt = *qmatind = nullptr;
    *qmatval = nullptr;
    *qmatspace = 0;

    ModelData *m = nullptr;
    MpsReader *r = alloc_zeroed<MpsReader>(1);
    int status = r ? model_data_create(&m) : QVRERR_NO_MEMORY;
    if (!status) {
        r->env = env;
        r->filename = filename;
        r->objsen = 1;
        rd_init_char_classes(r->table);
        status = reader_columns(r, numcols, colspace, colnames);
    }
    if (!status) {
        r->file = fio_open_read(env, filename, "r", ".qp", 0, 1, &status);
        if (!r->file && !status) status = -QVRERR_FAIL_OPEN_READ;
    }
    if (!status) status = read_file_body(r, spare, m);
    // A compressed file whose gzip process failed was not read whole.
    if (r && r->file && fio_close(filename, &r->file) && !status)
        status = err_print(env, QVRERR_FAIL_OPEN_READ, PrintedName(filename).text);
    if (!status) {
        *qmatbeg = m->qbeg, *qmatcnt = m->qcnt, *qmatind = m->qind, *qmatval = m->qval;
        *qmatspace = m->q_room;
        m->qbeg = m->qcnt = m->qind = nullptr;
        m->qval = nullptr;
    }
    if (r) mps_names_free(&r->col_names);
    mem_free(&r);
    model_data_free(&m);
    return status;
}

int qp_file_write(Environment *env, Problem *lp, const char *filename) {
    if (!lp->qp || !lp->qp->qmatrix) return Err::NotQuadratic;
    const LpData *d = lp->data;
    if (!d->colnames)
        msg_print(env->chan_warning, "Default variable names x1, x2 ... to be created.\n");
    if (!filename || !filename[0]) return QVRERR_NO_FILENAME;
    FILE *file = fio_open_write(filename, "w", 1);
    if (!file) return err_print(env, QVRERR_FAIL_OPEN_WRITE, PrintedName(filename).text);
    int column_width = 0, row_width = 0;
    rd_name_widths(lp, &column_width, &row_width);
    MpsOut o = {file, std::min(column_width, kMpsNameMax)};
    LpData *scaled = nullptr;
    const double *colscale = lp_is_scaled(lp, &scaled) ? d->col_scale : nullptr;
    std::fprintf(file, "NAME          %.255s\n", d->name ? d->name : "");
    mps_write_qmatrix(env, lp, &o, d->cols, d->colnames, colscale, d->objsen);
    std::fputs("ENDATA\n", file);
    // A failed write or close leaves a cut file: never a success.
    int status = 0;
    if (fio_close_written(filename, &file))
        status = err_print(env, QVRERR_FAIL_OPEN_WRITE, PrintedName(filename).text);
    // A value the number field cannot carry would read back as another Q.
    if (!status && o.lost) status = Err::NotExponential;
    return status;
}

int rd_readcopy_qp(Environment *env, Problem *lp, const char *filename) {
    if (!lp_is_valid(lp)) return QVRERR_NO_PROBLEM;
    if (!lp_is_single(lp)) return QVRERR_NOT_ONE_PROBLEM;
    int status = solve_problem_make_current(env, lp);
    if (!status && !lp->data->colnames) status = Err::NoNames;
    if (status) return status;
    const LpData *d = lp->data;
    int *beg = nullptr, *cnt = nullptr, *ind = nullptr;
    double *val = nullptr;
    int space = std::max(env->qp_settings->qpnzgrowth, 0);
    status = qp_file_read(env, filename, d->cols, std::max(d->col_capacity, 1), d->colnames,
                          &beg, &cnt, &ind, &val, &space);
    if (!status) status = qp_copy_quad(env, lp, beg, cnt, ind, val);
    mem_free(&beg), mem_free(&cnt), mem_free(&ind), mem_free(&val);
    return status;
}
