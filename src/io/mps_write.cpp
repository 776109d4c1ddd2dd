// The MPS writer core: names (the problem's or default ones), the field width, the senses as
// ROWS states them, the quadratic constraints' linear parts by column, then the sections in
// file order. A maximisation is written as the minimisation of the negated objective.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "env/channels.h"
#include "env/default_names.h"
#include "env/env.h"
#include "env/error_codes.h"
#include "env/errors.h"
#include "env/files.h"
#include "env/hash_index.h"
#include "env/memory.h"
#include "env/name_table.h"
#include "io/mip_files.h"
#include "io/mps_write.h"
#include "model/growth.h"
#include "model/mip_records.h"
#include "model/model.h"
#include "model/problem.h"
#include "model/qconstraint.h"
#include "model/quadratic.h"
#include "solve/problem_changes.h"

namespace {

// The blocks one write allocates; all freed when it returns.
struct MpsWriteData {
    char *probname = nullptr, *objname = nullptr, *rhsname = nullptr, *rngname = nullptr,
         *bndname = nullptr;
    char **colnames = nullptr, **rownames = nullptr, **qcnames = nullptr;   // made defaults
    char *colstore = nullptr, *rowstore = nullptr, *qcstore = nullptr;
    const char **qcgiven = nullptr;   // the constraints' names as written
    char *qcrenamed = nullptr;        // replacements of names a row or constraint already holds
    char *rowcut = nullptr;           // row names longer than a field, cut as the file cuts them
    char *senses = nullptr;           // ROWS senses, when range values exist
    int *qcbeg = nullptr, *qccnt = nullptr, *qcind = nullptr;
    double *qcval = nullptr;
    ~MpsWriteData() {
        mem_free(&probname), mem_free(&objname), mem_free(&rhsname), mem_free(&rngname);
        mem_free(&bndname), mem_free(&colnames), mem_free(&rownames), mem_free(&qcnames);
        mem_free(&colstore), mem_free(&rowstore), mem_free(&qcstore), mem_free(&qcgiven);
        mem_free(&qcrenamed), mem_free(&rowcut);
        mem_free(&senses), mem_free(&qcbeg), mem_free(&qccnt), mem_free(&qcind);
        mem_free(&qcval);
    }
};

int longest(int count, const char *const *names) {
    size_t most = 0;
    for (int i = 0; i < count; ++i) most = std::max(most, strnlen(names[i], kMpsNameMax));
    return static_cast<int>(most);
}

// Default names letter1 .. letter<count> into *names and *store.
int make_defaults(int count, char letter, char ***names, char **store) {
    int counter = 0;
    return lp_make_default_names(0, count, names, 0, store, nullptr, letter, nullptr, &counter);
}

// The quadratic constraints' linear parts as rows, transposed to columns over ncols with the
// entries of one column in one constraint added up.
int qc_linear_columns(const QConstraintSet *set, int ncols, MpsWriteData *w) {
    int64_t total = 0;
    for (int k = 0; k < set->count; ++k) total += set->constraints[k]->lin_count;
    if (total > INT32_MAX) return Err::ProblemTooLarge;
    const size_t nz = static_cast<size_t>(total) + 1;
    int *rowstart = alloc_array<int>(static_cast<size_t>(set->count) + 1);
    int *rowind = alloc_array<int>(nz);
    double *rowval = alloc_array<double>(nz);
    w->qcbeg = alloc_array<int>(static_cast<size_t>(std::max(ncols, 1)));
    w->qccnt = alloc_array<int>(static_cast<size_t>(std::max(ncols, 1)));
    w->qcind = alloc_array<int>(nz);
    w->qcval = alloc_array<double>(nz);
    int status = 0;
    if (!rowstart || !rowind || !rowval || !w->qcbeg || !w->qccnt || !w->qcind || !w->qcval) {
        status = QVRERR_NO_MEMORY;
    } else {
        int at = 0;
        for (int k = 0; k < set->count; ++k) {
            const QConstraint &q = *set->constraints[k];
            rowstart[k] = at;
            std::copy_n(q.lin_ind, q.lin_count, rowind + at);
            std::copy_n(q.lin_val, q.lin_count, rowval + at);
            at += q.lin_count;
        }
        rowstart[set->count] = at;
        lp_transpose_sum(rowstart, rowind, rowval, ncols, set->count, w->qcbeg, w->qccnt,
                         w->qcind, w->qcval);
    }
    mem_free(&rowstart), mem_free(&rowind), mem_free(&rowval);
    return status;
}

// Quadratic constraints are rows of the file, and the reader refuses a row name that repeats.
// A constraint whose name (as the file cuts names, at kMpsNameMax characters) a row or an
// earlier constraint already holds takes the first free "<name>.1", "<name>.2", ...; one without
// a name takes its default name "q<k+1>" on the same terms. names[0..count) is rewritten in
// place to point at the names written.
int unique_qc_names(int m, const char *const *rownames, int count, const char **names,
                    MpsWriteData *w) {
    constexpr size_t kField = kMpsNameMax + 1;
    size_t longer = 0;
    for (int i = 0; i < m; ++i) longer += strnlen(rownames[i], kField) > kMpsNameMax;
    w->rowcut = alloc_array<char>(std::max<size_t>(longer, 1) * kField);
    w->qcrenamed = alloc_array<char>(static_cast<size_t>(std::max(count, 1)) * kField);
    int status = w->rowcut && w->qcrenamed ? 0 : QVRERR_NO_MEMORY;
    HashIndex *taken = status ? nullptr : hash_create(names_hash, names_equal, m + count, &status);
    char *cut = w->rowcut;
    for (int i = 0; i < m && !status; ++i) {
        const char *name = rownames[i];
        if (strnlen(name, kField) > kMpsNameMax) {
            std::snprintf(cut, kField, "%.*s", kMpsNameMax, name);
            name = cut;
            cut += kField;
        }
        if (hash_find(taken, name) < 0) status = hash_insert(taken, name, i);
    }
    for (int k = 0; k < count && !status; ++k) {
        char *own = w->qcrenamed + static_cast<size_t>(k) * kField;
        if (names[k][0]) std::snprintf(own, kField, "%.*s", kMpsNameMax, names[k]);
        else std::snprintf(own, kField, "q%d", k + 1);
        char base[kField];
        std::memcpy(base, own, kField);
        for (int suffix = 1; hash_find(taken, own) >= 0; ++suffix) {
            char tail[16];
            const int len = std::snprintf(tail, sizeof tail, ".%d", suffix);
            std::snprintf(own, kField, "%.*s%s", kMpsNameMax - len, base, tail);
        }
        status = hash_insert(taken, own, m + k);
        names[k] = own;
    }
    hash_free(&taken);
    return status;
}

// The BOUNDS header is written when a bound or type needs a line, when a primal superbasic
// value must be able to sit away from its bounds, or when range columns exist.
int bounds_needed(const Problem *lp) {
    const LpData *d = lp->data;
    if (lp_soln_has_psuperbasics(lp) || d->range_end > d->cols) return 1;
    for (int j = 0; j < d->cols; ++j) {
        if (d->lb[j] != 0.0 || d->ub[j] < 1e20) return 1;
        if (d->num_noncontinuous > 0 && d->ctype &&
            (d->ctype[j] == 'I' || d->ctype[j] == 'S' || d->ctype[j] == 'N'))
            return 1;
    }
    return 0;
}

// A field of the file holds a name as it is when the name is 1..kMpsNameMax characters that
// each end no field, and does not begin with '$' (which makes the rest of a line a comment:
// the reader would drop a row's entries or a column's bounds). A row name that begins like
// the MARKER keyword would turn a COLUMNS line into a marker line.
bool mps_field_name(const char *name) {
    const size_t n = strnlen(name, kMpsNameMax + 1);
    if (n == 0 || n > kMpsNameMax || name[0] == '$') return false;
    for (size_t k = 0; k < n; ++k) {
        const unsigned char c = static_cast<unsigned char>(name[k]);
        if (c <= ' ' || c == 127) return false;
    }
    return true;
}

// The first of the names written that an MPS file cannot give back as itself: a name that is no
// field, a row name beginning with 'MARKER', or a name that repeats among the rows (which the
// reader refuses) or among the columns (which it would merge or refuse). *kind says what it names;
// NULL when every name reads back. *status QVRERR_NO_MEMORY when the check runs out of memory.
const char *first_unheld_name(int n, const char *const *colnames, int m,
                              const char *const *rownames, int nqc, const char *const *qcnames,
                              const char **kind, int *status) {
    // Columns have names of their own; rows and quadratic constraints share the ROWS names.
    struct List {
        int count;
        const char *const *names;
        const char *kind;
        bool rows, fresh;
        int first;   // position of the first name in the index
    } lists[] = {{n, colnames, "Column", false, true, 0},
                 {m, rownames, "Row", true, true, 0},
                 {nqc, qcnames, "Quadratic constraint", true, false, m}};
    HashIndex *seen = nullptr;
    const char *found = nullptr;
    for (const List &l : lists) {
        if (l.fresh) {
            hash_free(&seen);
            seen = hash_create(names_hash, names_equal, std::max(l.rows ? m + nqc : n, 1), status);
        }
        for (int k = 0; !*status && !found && l.names && k < l.count; ++k) {
            const char *name = l.names[k];
            if (!mps_field_name(name) || (l.rows && std::strncmp(name, "'MARKER'", 8) == 0) ||
                hash_find(seen, name) >= 0)
                found = name, *kind = l.kind;
            else
                *status = hash_insert(seen, name, l.first + k);
        }
        if (found || *status) break;
    }
    hash_free(&seen);
    return *status ? nullptr : found;
}

int write_file(Environment *env, Problem *lp, const char *filename, MpsOut *o,
               MpsWriteData *w, const char *const *colnames, const char *const *rownames,
               const char *const *qcnames) {
    const LpData *d = lp->data;
    const QConstraintSet *qcset = lp_has_qconstrs(lp) ? lp->qconstrs : nullptr;
    const int n = d->cols, m = d->rows;
    LpData *scaled = nullptr;
    const bool is_scaled = lp_is_scaled(lp, &scaled);
    const double *colscale = is_scaled ? d->col_scale : nullptr;
    const double *rowscale = is_scaled ? d->row_scale : nullptr;
    const char *senses = w->senses ? w->senses : d->sense;

    std::fprintf(o->file, "NAME          %.255s\n", w->probname);
    mps_write_rows(o, m, w->objname, senses, rownames, qcset, qcnames);
    MpsColumnsIn c = {};
    c.ncols = n;
    c.objname = w->objname;
    c.colscale = colscale, c.rowscale = rowscale;
    c.objsen = d->objsen;
    c.obj = d->obj;
    c.beg = d->matbeg, c.cnt = d->matcnt, c.ind = d->matind, c.val = d->matval;
    c.colnames = colnames, c.rownames = rownames;
    c.ctype = d->ctype;
    if (qcset) {
        c.qcbeg = w->qcbeg, c.qccnt = w->qccnt, c.qcind = w->qcind, c.qcval = w->qcval;
        c.qcnames = qcnames;
    }
    mps_write_columns(o, &c);
    mps_write_rhs(o, m, w->rhsname, rowscale, d->rhs, rownames, qcset, qcnames);
    mps_write_ranges(o, m, w->rngname, rownames, d->sense, d->rngval);
    mps_write_bounds(o, bounds_needed(lp), n, w->bndname, colscale, d->lb, d->ub, colnames,
                     d->ctype);
    int status = 0;
    if (d->sos && d->sos->count > 0) {
        std::fputs("SOS\n", o->file);
        char *buf = alloc_array<char>(static_cast<size_t>(o->width) + 1);
        if (!buf) return QVRERR_NO_MEMORY;
        status = rd_write_sos_section(env, o->file, filename, n, colnames, d->sos->count,
                                      d->sos->type, d->sos->beg, d->sos->ind, d->sos->wt,
                                      nullptr, o->width, buf);
        mem_free(&buf);
        if (status) return status;
    }
    if (lp->qp && lp->qp->qmatrix && lp->qp->qmatrix->nqcols > 0)
        mps_write_qmatrix(env, lp, o, n, colnames, colscale, d->objsen);
    if (qcset) status = mps_write_qcmatrix(o, n, colnames, qcset, qcnames);
    if (!status) std::fputs("ENDATA\n", o->file);
    // A value the number fields cannot carry would read back as another model or not at all.
    if (!status && o->lost) status = Err::NotExponential;
    return status;
}

}  // namespace

int mps_write_core(Environment *env, Problem *lp, const char *filename, int generic) {
    if (!lp_check_handle(&lp)) return QVRERR_NO_PROBLEM;
    int status = solve_problem_make_current(env, lp);
    if (status) return status;
    const LpData *d = lp->data;
    const int n = d->cols, m = d->rows;
    const QConstraintSet *qcset = lp_has_qconstrs(lp) ? lp->qconstrs : nullptr;
    const char *objname = generic ? nullptr : d->objname;
    const char *const *colnames = generic ? nullptr : d->colnames;
    const char *const *rownames = generic ? nullptr : d->rownames;
    const bool qc_named = !generic && qcset && qcset->names;
    if (!filename || !filename[0]) return QVRERR_NO_FILENAME;
    FILE *file = fio_open_write(filename, "w", 1);
    if (!file) return err_print(env, QVRERR_FAIL_OPEN_WRITE, filename);

    MpsWriteData w;
    MpsOut o = {file, 8};
    const char *const *qcnames = nullptr;
    int setwidth = 0;   // the set names never widen the field past 8
    status = mps_dup_name(" ", " ", &w.probname, &setwidth);
    if (!status) status = mps_dup_name(objname, "obj ", &w.objname, &o.width);
    if (!status) status = mps_dup_name("rhs ", "rhs ", &w.rhsname, &setwidth);
    if (!status) status = mps_dup_name("rng ", "rng ", &w.rngname, &setwidth);
    if (!status) status = mps_dup_name("bnd ", "bnd ", &w.bndname, &setwidth);
    if (!status && !colnames) {
        msg_print(env->chan_warning, "Default column names x1, x2 ... being created.\n");
        status = make_defaults(n, 'x', &w.colnames, &w.colstore);
        colnames = w.colnames;
    }
    if (!status && !rownames) {
        msg_print(env->chan_warning, "Default row    names c1, c2 ... being created.\n");
        status = make_defaults(m, 'c', &w.rownames, &w.rowstore);
        rownames = w.rownames;
    }
    if (!status && qcset) {
        w.qcgiven = alloc_array<const char *>(static_cast<size_t>(qcset->count));
        if (!w.qcgiven) status = QVRERR_NO_MEMORY;
        if (!status && !qc_named) {
            msg_print(env->chan_warning,
                      "Default quadratic constraint names q1, q2 ... being created.\n");
            status = make_defaults(qcset->count, 'q', &w.qcnames, &w.qcstore);
        }
        for (int k = 0; !status && k < qcset->count; ++k) {
            w.qcgiven[k] = qc_named ? names_get(qcset->names, k) : w.qcnames[k];
            if (!w.qcgiven[k]) w.qcgiven[k] = "";
        }
        if (!status) status = unique_qc_names(m, rownames, qcset->count, w.qcgiven, &w);
        qcnames = w.qcgiven;
    }
    if (!status && !generic) {
        // A name the file cannot hold is written as it is, and the write says so, once,
        // naming the writer that can: the file reads back refused or as another model.
        const char *kind = nullptr;
        const char *unheld = first_unheld_name(n, colnames, m, rownames,
                                               qcset ? qcset->count : 0, qcnames, &kind, &status);
        if (unheld)
            msg_print(env->chan_warning,
                      "Warning:  %s name '%.255s' does not read back from an MPS file; "
                      "QVRmpsrewrite writes the model with generic names.\n",
                      kind, unheld);
    }
    if (!status)
        status = mps_free_objective_name(&w.objname, m, rownames, qcset ? qcset->count : 0,
                                         qcnames, &o.width);
    if (!status) {
        o.width = std::max({o.width, longest(n, colnames), longest(m, rownames),
                            qcset ? longest(qcset->count, qcnames) : 0});
        if (d->rngval) {
            w.senses = alloc_array<char>(static_cast<size_t>(std::max(m, 1)));
            if (!w.senses) status = QVRERR_NO_MEMORY;
            for (int i = 0; !status && i < m; ++i)
                w.senses[i] = d->sense[i] != 'R' ? d->sense[i] : d->rngval[i] >= 0 ? 'G' : 'L';
        }
    }
    if (!status && qcset) status = qc_linear_columns(qcset, n, &w);
    if (!status) status = write_file(env, lp, filename, &o, &w, colnames, rownames, qcnames);
    // A failed write or close leaves a cut file: that is never a success.
    if (fio_close_written(filename, &file) && !status)
        status = err_print(env, QVRERR_FAIL_OPEN_WRITE, filename);
    return status;
}

int mps_write_named(Environment *env, Problem *lp, const char *filename) {
    return err_finish(env, mps_write_core(env, lp, filename, 0));
}

int mps_write_generic(Environment *env, Problem *lp, const char *filename) {
    return err_finish(env, mps_write_core(env, lp, filename, 1));
}
