// The stored irreducible infeasible subsystem in LP-file syntax. Rows of sense 'L', 'E' and
// 'G' go through the LP writer's row routine; a ranged row is written here as the single
// inequality at the limit it contributes, since its other limit plays no part in the
// infeasibility. Values are read unscaled through the query layer.
#include "io/iis_write.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "env/channels.h"
#include "env/env.h"
#include "env/error_codes.h"
#include "env/errors.h"
#include "env/files.h"
#include "env/memory.h"
#include "io/lp_format.h"
#include "io/text_line.h"
#include "model/iis.h"
#include "model/model.h"
#include "model/operations.h"
#include "model/problem.h"
#include "qovra.h"

namespace {

// Length of a name as written: at most 255 characters.
int name_len(const char *name) {
    return static_cast<int>(std::min<size_t>(std::strlen(name), kLpNameMax));
}

constexpr int kFold = 79;              // a line is folded before it passes this column
constexpr int kMaxLabelWidth = 32;
constexpr double kZeroValue = 1e-10;   // right-hand sides and sums this small are written 0

using Line = TextLine<2048>;

// One write: the record, the output and the work arrays of the problem's column dimension.
struct IisText {
    Environment *env;
    Problem *lp;
    Channel *ch;
    const IisRecord *iis;
    const char *suffix;   // "" for a complete subsystem, " (partial)" otherwise
    int n;                // structural columns
    int width;            // label width of the ranged rows
    int *ind;             // n: columns of one row
    double *val;          // n: its coefficients
    double *sum;          // n: coefficients summed over the equality rows; zero on entry
    char *touched;        // n: 1 for a column with an entry in some IIS row; zero on entry
    double rhs_sum;       // right-hand sides summed over the equality rows
    int equalities;       // IIS rows of sense 'E'
    int status;           // the first Err::NotExponential of a number text
};

// The name written for column j: its own (the term text cuts it at 255 characters), else
// "x" and its 1-based number in buf.
const char *col_name(const IisText &t, int j, char (&buf)[24]) {
    const char *const *names = t.lp->data->colnames;
    if (names) return names[j];
    std::snprintf(buf, sizeof buf, "x%d", j + 1);
    return buf;
}

const char *row_name(const IisText &t, int i, char (&buf)[24]) {
    const char *const *names = t.lp->data->rownames;
    if (names) return names[i];
    std::snprintf(buf, sizeof buf, "c%d", i + 1);
    return buf;
}

// The value's text: "0" for zero, else its sign when negative and the compact text of its
// magnitude.
void add_number(IisText &t, Line &l, double v) {
    if (v == 0.0) {
        l.add("0");
        return;
    }
    if (v < 0) l.add("-");
    char buf[kLpNumberBytes];
    int st = 0;
    int len = lpf_format_number(buf, std::fabs(v), &st);
    if (st && !t.status) t.status = st;
    l.add(buf, len);
}

// A right-hand side or a sum: values within 1e-10 of zero are written "0".
void add_limit(IisText &t, Line &l, double v) {
    add_number(t, l, std::fabs(v) <= kZeroValue ? 0.0 : v);
}

// Appends a term (or the closing sense and value), first ending the line when the text would
// carry it past column 79 and the line holds more than its head; the next line begins with
// the head (blanks, or "\ " in a comment).
void put_term(IisText &t, Line &l, const char *term, int len, const char *head, int head_len) {
    if (l.len + len > kFold && l.len > head_len) {
        l.add("\n");
        msg_put(t.ch, l.text);
        l.clear();
        l.add(head, head_len);
    }
    l.add(term, len);
}

void add_term(IisText &t, Line &l, double coef, int j, int *first, const char *head,
              int head_len) {
    char name[24];
    char buf[kLpNumberBytes + kLpNameMax + 8];
    int st = 0;
    int len = lpf_format_term(buf, coef, col_name(t, j, name), first, &st);
    if (st && !t.status) t.status = st;
    put_term(t, l, buf, len, head, head_len);
}

// A ranged row as the inequality of its bound status: its lower limit (status 0), its upper
// limit (status 2) or its right-hand side as an equality (status 1). The range value r makes
// the row's interval [rhs, rhs + r] when r >= 0 and [rhs + r, rhs] when r < 0.
void write_ranged_row(IisText &t, int i, int bound, int count, double rhs, double rng) {
    char name[24];
    Line l;
    l.add(" ");
    const char *label = row_name(t, i, name);
    l.add(label, name_len(label));
    l.add(":");
    l.blanks(t.width - l.len);
    char indent[kMaxLabelWidth];
    std::memset(indent, ' ', sizeof indent);
    int first = 0;
    for (int k = 0; k < count; ++k) add_term(t, l, t.val[k], t.ind[k], &first, indent, t.width);
    Line tail;
    if (bound == IIS_AT_LOWER) {
        tail.add(" >= ");
        add_limit(t, tail, rng < 0 ? rhs + rng : rhs);
    } else if (bound == IIS_AT_UPPER) {
        tail.add(" <= ");
        add_limit(t, tail, rng > 0 ? rhs + rng : rhs);
    } else {
        tail.add("  = ");
        add_limit(t, tail, rhs);
    }
    put_term(t, l, tail.text, tail.len, indent, t.width);
    l.add("\n");
    msg_put(t.ch, l.text);
}

// The IIS rows in record order; every column of them is marked touched, and the equality
// rows are summed.
int write_rows(IisText &t, LpRowWriter *rows) {
    const IisRecord *r = t.iis;
    for (int k = 0; k < r->row_count; ++k) {
        const int i = r->rows[k];
        char sense = 0;
        double rhs = 0.0, rng = 0.0;
        int count = 0, beg = 0, surplus = 0;
        int status = lp_get_sense(t.env, t.lp, &sense, i, i);
        if (!status) status = lp_get_rhs(t.env, t.lp, &rhs, i, i);
        if (!status && sense == 'R') status = lp_get_rng_val(t.env, t.lp, &rng, i, i);
        if (!status)
            status = lp_get_rows(t.env, t.lp, &count, &beg, t.ind, t.val, std::max(t.n, 1),
                                 &surplus, i, i);
        if (status) return status;
        if (sense == 'R') write_ranged_row(t, i, r->row_status[k], count, rhs, rng);
        else if ((status = lpf_row_writer_rows(rows, i, i))) return status;
        for (int e = 0; e < count; ++e) t.touched[t.ind[e]] = 1;
        if (sense != 'E') continue;
        ++t.equalities;
        t.rhs_sum += rhs;
        for (int e = 0; e < count; ++e) t.sum[t.ind[e]] += t.val[e];
    }
    return 0;
}

// With two or more equality rows, their sum as a comment: the terms whose summed coefficient
// is at least 1e-10 in magnitude, in column order, and the summed right-hand side.
void write_equality_sum(IisText &t) {
    if (t.equalities < 2) return;
    msg_print(t.ch, "\\Sum of equality rows in the%s IIS:\n", t.suffix);
    Line l;
    l.add("\\ ");
    int first = 0;
    for (int j = 0; j < t.n; ++j)
        if (std::fabs(t.sum[j]) >= kZeroValue) add_term(t, l, t.sum[j], j, &first, "\\ ", 2);
    Line tail;
    tail.add("  = ");
    add_limit(t, tail, t.rhs_sum);
    put_term(t, l, tail.text, tail.len, "\\ ", 2);
    l.add("\n");
    msg_put(t.ch, l.text);
}

// An IIS column's bound: its lower bound (status 0), its value (status 1), its upper bound
// (status 2); "free" for a column nonbasic free or superbasic (status 3). A bound at or beyond
// the infinity is written "Inf" or "-Inf", as the LP writer writes infinite bounds.
int write_column(IisText &t, int j, int bound) {
    double lb = 0.0, ub = 0.0;
    int status = lp_get_lb(t.env, t.lp, &lb, j, j);
    if (!status) status = lp_get_ub(t.env, t.lp, &ub, j, j);
    if (status) return status;
    char name[24];
    const char *own = col_name(t, j, name);
    Line l;
    l.add(" ");
    l.add(own, name_len(own));
    double v = ub;
    if (bound == IIS_FREE) {
        l.add(" free\n");
        msg_put(t.ch, l.text);
        return 0;
    }
    if (bound == IIS_AT_LOWER) l.add(" >= "), v = lb;
    else if (bound == IIS_FIXED) l.add(" = "), v = lb;
    else l.add(" <= ");
    if (v >= kLpInfinity) l.add("Inf");
    else if (v <= -kLpInfinity) l.add("-Inf");
    else add_number(t, l, v);
    l.add("\n");
    msg_put(t.ch, l.text);
    return 0;
}

// The columns of the IIS rows that are not IIS columns are free in the subsystem.
void write_free_columns(IisText &t) {
    const IisRecord *r = t.iis;
    bool heading = false;
    int next = 0;   // position in the ascending IIS column list
    for (int j = 0; j < t.n; ++j) {
        while (next < r->col_count && r->cols[next] < j) ++next;
        if (!t.touched[j] || (next < r->col_count && r->cols[next] == j)) continue;
        if (!heading) {
            msg_print(t.ch, "\\Non-IIS columns intersecting%s IIS rows:\n", t.suffix);
            heading = true;
        }
        char name[24];
        msg_print(t.ch, " %.255s Free\n", col_name(t, j, name));
    }
}

// Label width of the ranged rows: the longest IIS row name plus 2, or for default names
// that of the longest default name of the problem's rows; at most 32.
int label_width(const IisText &t) {
    const LpData *d = t.lp->data;
    int width = 0;
    if (d->rownames) {
        for (int k = 0; k < t.iis->row_count; ++k)
            width = std::max(width, name_len(d->rownames[t.iis->rows[k]]) + 2);
    } else {
        char buf[24];
        width = std::snprintf(buf, sizeof buf, "c%d", std::max(d->rows, 1)) + 2;
    }
    return std::min(width, kMaxLabelWidth);
}

int write_body(LpRowWriter *rows, void *arg) {
    IisText &t = *static_cast<IisText *>(arg);
    msg_print(t.ch, "\\Rows in the%s IIS:\n", t.suffix);
    int status = write_rows(t, rows);
    if (status) return status;
    write_equality_sum(t);
    const IisRecord *r = t.iis;
    msg_print(t.ch, "\\Columns in the%s IIS:\n", t.suffix);
    if (r->col_count == 0) msg_put(t.ch, "\\None.\n");
    msg_put(t.ch, "Bounds\n");
    for (int k = 0; k < r->col_count; ++k)
        if ((status = write_column(t, r->cols[k], r->col_status[k]))) return status;
    write_free_columns(t);
    msg_put(t.ch, "End\n");
    return t.status;
}

}  // namespace

int lpf_write_iis(Environment *env, Problem *lp, Channel *ch) {
    const IisRecord *iis = lp->iis;
    IisText t{};
    t.env = env;
    t.lp = lp;
    t.ch = ch;
    t.iis = iis;
    t.suffix = iis->status == IIS_COMPLETE ? "" : " (partial)";
    t.n = lp->data->cols;
    const size_t n = static_cast<size_t>(std::max(t.n, 1));
    t.ind = alloc_array<int>(n);
    t.val = alloc_array<double>(n);
    t.sum = alloc_zeroed<double>(n);
    t.touched = alloc_zeroed<char>(n);
    int status = 0;
    if (!t.ind || !t.val || !t.sum || !t.touched) status = QVRERR_NO_MEMORY;
    if (!status) {
        t.width = label_width(t);
        if (const char *name = lp->data->name; name && name[0])
            msg_print(ch, "\\Problem name: %.255s\n\n", name);
        msg_put(ch, "Minimize\nsubject to\n");
        status = lpf_with_row_writer(env, lp, ch, write_body, &t);
    }
    mem_free(&t.ind), mem_free(&t.val), mem_free(&t.sum), mem_free(&t.touched);
    return status;
}

int lpf_write_iis_file(Environment *env, Problem *lp, const char *filename) {
    if (!filename || !filename[0]) return QVRERR_NO_FILENAME;
    FILE *file = fio_open_write(filename, "w", 1);
    if (!file) return err_print(env, QVRERR_FAIL_OPEN_WRITE, filename);
    Channel *ch = nullptr;
    int status = msg_add_channel(env, &ch);
    if (!status && (!ch || msg_add_file_dest(ch, file))) status = QVRERR_NO_MEMORY;
    if (!status) status = lpf_write_iis(env, lp, ch);
    msg_del_channel(env, &ch);
    // A failed write or close leaves a cut file: it is reported, never taken for success.
    if (fio_close_written(filename, &file) && (!status || status == Err::NotExponential))
        status = err_print(env, QVRERR_FAIL_OPEN_WRITE, filename);
    return status;
}
