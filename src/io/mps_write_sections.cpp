// The section writers of MPS files. Every line is assembled with bounded appends in a buffer
// that holds the longest line the layout allows (three names of kMpsNameMax characters and
// two number fields) and written whole.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "env/error_codes.h"
#include "env/memory.h"
#include "env/utility.h"
#include "io/mps_write.h"
#include "io/text_line.h"
#include "model/problem.h"
#include "model/qconstraint.h"
#include "model/quadratic.h"

namespace {

constexpr int kLineBytes = 1024;
constexpr double kInfinity = 1e20;

// One output line of an MPS file.
struct Line : TextLine<kLineBytes> {
    bool lost = false;   // a number on the line does not read back
    // name cut or blank-padded to exactly width characters
    void name(const char *s, int width) {
        const int n = static_cast<int>(strnlen(s, static_cast<size_t>(width)));
        add(s, n);
        blanks(width - n);
    }
    // value right-aligned in a 12-character field
    void number(double value) {
        char field[kMpsFieldBytes];
        if (!mps_format_field(field, value)) lost = true;
        const int n = static_cast<int>(std::strlen(field));
        blanks(12 - n);
        add(field, n);
    }
    void emit(MpsOut *o) {
        std::fwrite(text, 1, static_cast<size_t>(len), o->file);
        if (lost) o->lost = true;
        lost = false;
        clear();
    }
};

void put(MpsOut *o, const char *text) { std::fputs(text, o->file); }

// "    lead  row  value" on a line of its own.
void single_entry(MpsOut *o, const char *lead, const char *row, double value) {
    Line l;
    l.add("    ");
    l.name(lead, o->width);
    l.add("  ");
    l.name(row, o->width);
    l.add("  ");
    l.number(value);
    l.add("\n");
    l.emit(o);
}

// " XX set  column  value" (no value field without a value).
void bound_entry(MpsOut *o, const char *type, const char *setname, const char *colname,
                 const double *value) {
    Line l;
    l.add(type);
    l.name(setname, o->width);
    l.add("  ");
    l.name(colname, o->width);
    if (value) {
        l.add("  ");
        l.number(*value);
    }
    l.add("\n");
    l.emit(o);
}

// Entries that share lines in pairs: "    lead  row  value" opens a line and "   row  value"
// completes it; with a width above kMpsPairWidth every entry has a line of its own.
struct PairLines {
    MpsOut *o;
    Line line;
    bool open = false;
    explicit PairLines(MpsOut *out) : o(out) {}
    void entry(const char *lead, const char *row, double value) {
        const int w = o->width;
        if (!open) {
            if (w > kMpsPairWidth) {
                single_entry(o, lead, row, value);
                return;
            }
            line.add("    ");
            line.name(lead, w);
            line.add("  ");
            line.name(row, w);
            line.add("  ");
            line.number(value);
            open = true;
            return;
        }
        line.add("   ");
        line.name(row, w);
        line.add("  ");
        line.number(value);
        line.add("\n");
        line.emit(o);
        open = false;
    }
    void close() {
        if (!open) return;
        line.add("\n");
        line.emit(o);
        open = false;
    }
};

// Marker lines of integer runs: numbers count up through the section and wrap from 9999 to 0.
void marker(MpsOut *o, int *counter, const char *keyword) {
    if (*counter >= 9999) *counter = 0;
    std::fprintf(o->file, "    MARK%04d  'MARKER'                 '%s'\n", *counter, keyword);
    ++*counter;
}

}  // namespace

void mps_write_rows(MpsOut *o, int nrows, const char *objname, const char *senses,
                    const char *const *rownames, const QConstraintSet *qcset,
                    const char *const *qcnames) {
    put(o, "ROWS\n");
    Line l;
    l.add(" N  ");
    l.name(objname, o->width);
    l.add("\n");
    l.emit(o);
    char type[5] = " ?  ";
    for (int i = 0; i < nrows; ++i) {
        type[1] = senses[i];
        l.add(type);
        l.name(rownames[i], o->width);
        l.add("\n");
        l.emit(o);
    }
    for (int k = 0; qcset && k < qcset->count; ++k) {
        type[1] = qcset->constraints[k]->sense;
        l.add(type);
        l.name(qcnames[k], o->width);
        l.add("\n");
        l.emit(o);
    }
}

void mps_write_columns(MpsOut *o, const MpsColumnsIn *c) {
    put(o, "COLUMNS\n");
    PairLines pairs(o);
    int counter = 0;
    bool in_run = false;
    for (int j = 0; j < c->ncols; ++j) {
        if (c->ctype) {
            const bool integer = c->ctype[j] != 'C' && c->ctype[j] != 'S';
            if (integer && !in_run) marker(o, &counter, "INTORG");
            if (!integer && in_run) marker(o, &counter, "INTEND");
            in_run = integer;
        }
        const double s = c->colscale ? c->colscale[j] : 1.0;
        const char *name = c->colnames[j];
        const int beg = c->beg[j], end = c->beg[j] + c->cnt[j];
        if (std::fabs(c->obj[j]) > 0 || end == beg)
            pairs.entry(name, c->objname, c->obj[j] * c->objsen * s);
        for (int e = beg; e < end; ++e) {
            const int i = c->ind[e];
            const double v = c->rowscale ? c->val[e] * s * c->rowscale[i] : c->val[e];
            pairs.entry(name, c->rownames[i], v);
        }
        pairs.close();
        if (!c->qcbeg) continue;
        for (int e = c->qcbeg[j]; e < c->qcbeg[j] + c->qccnt[j]; ++e)
            pairs.entry(name, c->qcnames[c->qcind[e]], c->qcval[e]);
        pairs.close();
    }
    if (in_run) marker(o, &counter, "INTEND");
}

void mps_write_rhs(MpsOut *o, int nrows, const char *setname, const double *rowscale,
                   const double *rhs, const char *const *rownames, const QConstraintSet *qcset,
                   const char *const *qcnames) {
    put(o, "RHS\n");
    PairLines pairs(o);
    for (int i = 0; i < nrows; ++i)
        if (rhs[i] != 0.0) pairs.entry(setname, rownames[i], rowscale ? rhs[i] * rowscale[i] : rhs[i]);
    for (int k = 0; qcset && k < qcset->count; ++k) {
        const double rhs_k = qcset->constraints[k]->rhs;
        if (rhs_k != 0.0) pairs.entry(setname, qcnames[k], rhs_k);
    }
    pairs.close();
}

void mps_write_ranges(MpsOut *o, int nrows, const char *setname, const char *const *rownames,
                      const char *senses, const double *rngval) {
    if (!rngval) return;
    put(o, "RANGES\n");
    PairLines pairs(o);
    for (int i = 0; i < nrows; ++i)
        if (senses[i] == 'R') pairs.entry(setname, rownames[i], std::fabs(rngval[i]));
    pairs.close();
}

void mps_write_bound_line(MpsOut *o, const char *setname, const char *colname, double lb,
                          double ub) {
    const bool lo_inf = lb <= -kInfinity, up_inf = ub >= kInfinity;
    if (lo_inf && up_inf) {
        bound_entry(o, " FR ", setname, colname, nullptr);
    } else if (lo_inf) {
        bound_entry(o, " MI ", setname, colname, nullptr);
        bound_entry(o, " UP ", setname, colname, &ub);
    } else if (up_inf) {
        bound_entry(o, " LO ", setname, colname, &lb);
    } else if (std::fabs(ub - lb) == 0.0) {
        bound_entry(o, " FX ", setname, colname, &lb);
    } else {
        // A zero lower bound is written beside a negative upper bound, which alone would read
        // back with a lower bound of minus infinity.
        if (lb != 0.0 || ub < 0.0) bound_entry(o, " LO ", setname, colname, &lb);
        bound_entry(o, " UP ", setname, colname, &ub);
    }
}

void mps_write_bounds(MpsOut *o, int header, int ncols, const char *setname,
                      const double *colscale, const double *lb, const double *ub,
                      const char *const *colnames, const char *ctype) {
    if (!header) return;
    put(o, "BOUNDS\n");
    const double zero = 0.0;
    for (int j = 0; j < ncols; ++j) {
        double lo = lb[j], up = ub[j];
        const char type = ctype ? ctype[j] : 'C';
        const bool semi = type == 'S' || type == 'N';
        if (lo == 0.0 && up >= kInfinity) {
            // An integer column says its bounds, else it would read back as binary.
            if (type == 'I') bound_entry(o, " LI ", setname, colnames[j], &zero);
            if (!semi) continue;
        }
        if (colscale) {
            if (lo > -kInfinity) lo /= colscale[j];
            if (up < kInfinity) up /= colscale[j];
        }
        // The file holds a binary column only with the bounds 0 and 1 (one inside the integer
        // markers with other bounds reads back as a general integer), so a binary column
        // that is not fixed is written with the bounds the MIP gives it: [0, 1] cut to its own.
        if (type == 'B' && !(lo > -kInfinity && up < kInfinity && std::fabs(up - lo) < 1e-10)) {
            lo = std::max(lo, 0.0);
            up = std::min(up, 1.0);
        }
        if (semi) {
            bound_entry(o, " SC ", setname, colnames[j], &up);
            // The SC line gave the upper bound, so an FR line would repeat it: MI alone says
            // the lower bound.
            if (lo <= -kInfinity) {
                bound_entry(o, " MI ", setname, colnames[j], nullptr);
                continue;
            }
            up = kInfinity;
        }
        mps_write_bound_line(o, setname, colnames[j], lo, up);
    }
}

void mps_write_qmatrix(Environment *env, const Problem *lp, MpsOut *o, int ncols,
                       const char *const *colnames, const double *colscale, int objsen) {
    put(o, "QMATRIX\n");
    const QMatrix *q = lp->qp->qmatrix;
    // Without names both names of a line are default names; the first is copied because the
    // environment's name buffer holds one at a time.
    char column_name[kMpsNameMax + 1];
    auto name_of = [&](int j) {
        return colnames ? colnames[j] : names_default_column(env, nullptr, ncols, j);
    };
    for (int t = 0; t < q->nqcols; ++t) {
        const int j = q->qcols[t];
        if (j >= ncols) continue;
        std::snprintf(column_name, sizeof column_name, "%s", name_of(j));
        const double sj = colscale ? colscale[j] : 1.0;
        if (q->separable) {
            single_entry(o, column_name, column_name, q->qdiag[j] * objsen * sj * sj);
            continue;
        }
        for (int e = q->qbeg[j]; e < q->qbeg[j] + q->qcnt[j]; ++e) {
            const int i = q->qind[e];
            const double si = colscale ? colscale[i] : 1.0;
            single_entry(o, column_name, name_of(i), q->qval[e] * objsen * sj * si);
        }
    }
}

int mps_write_qcmatrix(MpsOut *o, int ncols, const char *const *colnames,
                       const QConstraintSet *qcset, const char *const *qcnames) {
    int most = 0;
    for (int k = 0; k < qcset->count; ++k) most = std::max(most, qcset->constraints[k]->quad_count);
    const size_t entries = 2 * static_cast<size_t>(most) + 1;
    const size_t cols = static_cast<size_t>(std::max(ncols, 1));
    // count[c]: entries of column c while counting, then its fill position, zero between
    // constraints; slot[r]: where row r's entry of the column at hand went, -1 when none.
    int *count = alloc_zeroed<int>(cols);
    int *slot = alloc_array<int>(cols);
    int *touched = alloc_array<int>(entries);
    int *col = alloc_array<int>(entries), *row = alloc_array<int>(entries);
    int *out_row = alloc_array<int>(entries);
    double *val = alloc_array<double>(entries), *out_val = alloc_array<double>(entries);
    int status = 0;
    if (!count || !slot || !touched || !col || !row || !out_row || !val || !out_val) {
        status = QVRERR_NO_MEMORY;
        goto done;
    }
    std::fill_n(slot, cols, -1);
    for (int k = 0; k < qcset->count; ++k) {
        const QConstraint &qc = *qcset->constraints[k];
        // The symmetric matrix of the terms: v x_i x_j gives v/2 at (i, j) and at (j, i),
        // v x_i^2 gives v at (i, i). The store may hold a product in both triangles, so
        // entries that meet at one position are added up.
        int n = 0, ntouched = 0;
        for (int e = 0; e < qc.quad_count; ++e) {
            const int r = qc.quad_row[e], c = qc.quad_col[e];
            const double v = qc.quad_val[e];
            if (r == c) {
                col[n] = c, row[n] = r, val[n++] = v;
                continue;
            }
            col[n] = c, row[n] = r, val[n++] = v / 2;
            col[n] = r, row[n] = c, val[n++] = v / 2;
        }
        for (int e = 0; e < n; ++e)
            if (count[col[e]]++ == 0) touched[ntouched++] = col[e];
        std::sort(touched, touched + ntouched);
        int fill = 0;
        for (int t = 0; t < ntouched; ++t) {
            const int c = touched[t], cnt = count[c];
            count[c] = fill;
            fill += cnt;
        }
        for (int e = 0; e < n; ++e) {
            const int at = count[col[e]]++;
            out_row[at] = row[e];
            out_val[at] = val[e];
        }
        Line l;
        l.add("QCMATRIX   ");
        l.add(qcnames[k], static_cast<int>(strnlen(qcnames[k], kMpsNameMax)));
        l.add("\n");
        l.emit(o);
        int start = 0;
        for (int t = 0; t < ntouched; ++t) {
            const int c = touched[t];
            int kept = start;
            for (int e = start; e < count[c]; ++e) {
                const int r = out_row[e];
                if (slot[r] >= 0) {
                    out_val[slot[r]] += out_val[e];
                    continue;
                }
                slot[r] = kept;
                out_row[kept] = r;
                out_val[kept++] = out_val[e];
            }
            for (int e = start; e < kept; ++e) {
                slot[out_row[e]] = -1;
                single_entry(o, colnames[c], colnames[out_row[e]], out_val[e]);
            }
            start = count[c];
            count[c] = 0;
        }
    }
done:
    mem_free(&count), mem_free(&slot), mem_free(&touched), mem_free(&col), mem_free(&row);
    mem_free(&out_row), mem_free(&val), mem_free(&out_val);
    return status;
}
