// The LP writer: a problem as an LP file in a fixed layout (aligned row labels, lines folded
// before column 80, numbers in the compact text). Values are read unscaled through the query
// layer; a ranged row is written as an equality with a range column "Rg" + its row name.
// Every line is built with bounded appends in a fixed buffer and goes through a private
// channel whose only destination is the file; a failed write is reported as QVRERR_FAIL_OPEN_WRITE.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "env/channels.h"
#include "env/env.h"
#include "env/error_codes.h"
#include "env/errors.h"
#include "env/files.h"
#include "env/hash_index.h"
#include "env/memory.h"
#include "env/name_table.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "io/lp_format.h"
#include "io/text_line.h"
#include "model/mip_records.h"
#include "model/model.h"
#include "model/operations.h"
#include "model/problem.h"
#include "model/qconstraint.h"
#include "model/quadratic.h"
#include "qovra.h"
#include "solve/problem_changes.h"

namespace {

constexpr int kLineBuffer = 2048;
constexpr int kFold = 79;

using Line = TextLine<kLineBuffer>;

// The problem as the writer sees it: unscaled values, all columns (range columns after the
// structural ones) and the names to write.
struct WriteData {
    int n = 0, nall = 0, m = 0;
    double *obj = nullptr, *lb = nullptr, *ub = nullptr, *rhs = nullptr, *rng = nullptr;
    char *sense = nullptr;
    int *beg = nullptr, *cnt = nullptr, *ind = nullptr;   // column-wise over nall columns
    double *val = nullptr;
    const char **colname = nullptr, **rowname = nullptr;
    char *namestore = nullptr;
    const double *colscale = nullptr;
    // Row-wise copy over all columns, built by the first row write: row i holds entries
    // rbeg[i] .. rbeg[i+1]-1, each with its column's name and value.
    int *rbeg = nullptr;
    const char **rname = nullptr;
    double *rval = nullptr;
    ~WriteData() {
        mem_free(&obj), mem_free(&lb), mem_free(&ub), mem_free(&rhs), mem_free(&rng);
        mem_free(&sense), mem_free(&beg), mem_free(&cnt), mem_free(&ind), mem_free(&val);
        mem_free(&colname), mem_free(&rowname), mem_free(&namestore);
        mem_free(&rbeg), mem_free(&rname), mem_free(&rval);
    }
};

// Finished lines gather in a block that goes to the channel's destinations whole: one
// stream write per block instead of a formatted message per line.
constexpr int kBlockBytes = 1 << 16;

struct Writer {
    Environment *env;
    Problem *lp;
    Channel *ch;
    int generic;
    WriteData w;
    int status = 0;   // Err::NotExponential from a number that has no text; the first one is kept
    char *block = nullptr;   // kBlockBytes; NUL-terminated at block_len
    int block_len = 0;
    uint16_t table[256] = {};   // the reader's character classes
    // The problem's names that the file cannot hold (NULL when there are none): they are
    // written so that the reader refuses the file (unheld_term, unheld_label).
    HashIndex *unheld = nullptr;
    bool is_unheld(const char *name) const { return unheld && hash_find(unheld, name) >= 0; }

    void flush() {
        if (!block_len) return;
        block[block_len] = '\0';
        msg_put(ch, block);
        block_len = 0;
    }
    void emit(const char *s, int n) {
        if (block_len + n >= kBlockBytes) flush();
        n = std::min(n, kBlockBytes - 1);
        std::memcpy(block + block_len, s, static_cast<size_t>(n));
        block_len += n;
    }
    void emit(const Line &l) { emit(l.text, l.len); }
    void emit(const char *s) { emit(s, static_cast<int>(std::strlen(s))); }
    void note(int st) {
        if (st && !status) status = st;
    }
    // Appends the text of value with its sign ("0" for zero).
    void number(Line &l, double value) {
        char buf[kLpNumberBytes];
        int st = 0;
        if (value < 0) l.add("-");
        int n = lpf_format_number(buf, std::fabs(value), &st);
        note(st);
        l.add(buf, n);
    }
    // An SOS member weight. The SOS section ends a token at a sign that is not an exponent's,
    // so a weight is its compact text, with a positive exponent written without its sign
    // ("1.5e15").
    void weight(Line &l, double value) {
        Line t;
        number(t, value);
        const char *e = std::strchr(t.text, 'e');
        if (e && e[1] == '+') {
            l.add(t.text, static_cast<int>(e - t.text) + 1);
            l.add(e + 2);
        } else {
            l.add(t.text, t.len);
        }
    }
};

// A label of the problem's own that the file cannot hold as a row label.
bool unheld_label(const Writer &wr, const char *name) {
    return !wr.generic && name && !lpf_name_readable(wr.table, name, 0);
}

// Names: the problem's, else defaults; the range column of row k is "Rg" + the row's name.
int build_names(Writer &wr) {
    WriteData &w = wr.w;
    const LpData *d = wr.lp->data;
    bool colnames = !wr.generic && d->colnames;
    bool rownames = !wr.generic && d->rownames;
    int64_t bytes = 0;
    char buf[32];
    for (int i = 0; i < w.m; ++i)
        bytes += rownames ? std::min<size_t>(std::strlen(d->rownames[i]), kLpNameMax) + 1
                          : std::snprintf(buf, sizeof buf, "c%d", i + 1) + 1;
    for (int j = 0; j < w.nall; ++j) {
        if (!colnames) bytes += std::snprintf(buf, sizeof buf, "x%d", j + 1) + 1;
        else if (j < w.n) bytes += std::min<size_t>(std::strlen(d->colnames[j]), kLpNameMax) + 1;
        else bytes += kLpNameMax + 3;
    }
    w.colname = alloc_zeroed<const char *>(static_cast<size_t>(std::max(w.nall, 1)));
    w.rowname = alloc_zeroed<const char *>(static_cast<size_t>(std::max(w.m, 1)));
    w.namestore = alloc_array<char>(static_cast<size_t>(std::max<int64_t>(bytes, 1)));
    if (!w.colname || !w.rowname || !w.namestore) return QVRERR_NO_MEMORY;
    char *at = w.namestore;
    // A name with an optional prefix ("Rg"), cut to 255 characters, or a default name.
    auto put_name = [&](const char *prefix, const char *s) {
        char *start = at;
        int room = static_cast<int>(w.namestore + bytes - at);
        int n = std::snprintf(at, static_cast<size_t>(room), "%s%.255s", prefix, s);
        at += std::min(n, room - 1) + 1;
        return start;
    };
    auto put_default = [&](char letter, int k) {
        char *start = at;
        int room = static_cast<int>(w.namestore + bytes - at);
        int n = std::snprintf(at, static_cast<size_t>(room), "%c%d", letter, k);
        at += std::min(n, room - 1) + 1;
        return start;
    };
    for (int i = 0; i < w.m; ++i)
        w.rowname[i] = rownames ? put_name("", d->rownames[i]) : put_default('c', i + 1);
    int t = w.n;
    for (int j = 0; j < w.n; ++j)
        w.colname[j] = colnames ? put_name("", d->colnames[j]) : put_default('x', j + 1);
    if (!colnames || t == w.nall) {
        for (; t < w.nall; ++t) w.colname[t] = put_default('x', t + 1);
        return 0;
    }
    // A range column is "Rg" and its row's name. When a column already holds that name (as
    // the file cuts names, at 255 characters) the file would merge the two, so the range
    // column takes the first free "Rg<row>.1", "Rg<row>.2", ... instead.
    int status = 0;
    HashIndex *index = hash_create(names_hash, names_equal, w.nall, &status);
    for (int j = 0; j < w.n && !status; ++j)
        if (hash_find(index, w.colname[j]) < 0) status = hash_insert(index, w.colname[j], j);
    for (int i = 0; i < w.m && t < w.nall && !status; ++i) {
        if (w.sense[i] != 'R') continue;
        char name[kLpNameMax + 1];
        std::snprintf(name, sizeof name, "Rg%s", w.rowname[i]);
        for (int k = 1; hash_find(index, name) >= 0; ++k) {
            char suffix[16];
            const int len = std::snprintf(suffix, sizeof suffix, ".%d", k);
            std::snprintf(name, sizeof name, "Rg%.*s%s", kLpNameMax - 2 - len, w.rowname[i], suffix);
        }
        w.colname[t] = put_name("", name);
        status = hash_insert(index, w.colname[t], t);
        ++t;
    }
    hash_free(&index);
    return status;
}

// Reads the model through the query layer (unscaled) and adds one range column per ranged row:
// entry -1 in its row, bounds [0, r] or [r, 0] for the range value r.
int gather(Writer &wr) {
    Environment *env = wr.env;
    Problem *lp = wr.lp;
    WriteData &w = wr.w;
    const LpData *d = lp->data;
    w.n = d->cols;
    w.m = d->rows;
    int nranged = 0;
    for (int i = 0; i < w.m; ++i) nranged += d->sense[i] == 'R';
    w.nall = w.n + nranged;
    int nz = lp_get_num_nz(lp);
    size_t cols = static_cast<size_t>(std::max(w.nall, 1)), rows = static_cast<size_t>(std::max(w.m, 1));
    w.obj = alloc_zeroed<double>(cols);
    w.lb = alloc_zeroed<double>(cols);
    w.ub = alloc_zeroed<double>(cols);
    w.rhs = alloc_zeroed<double>(rows);
    w.rng = alloc_zeroed<double>(rows);
    w.sense = alloc_zeroed<char>(rows);
    w.beg = alloc_zeroed<int>(cols + 1);
    w.cnt = alloc_zeroed<int>(cols);
    w.ind = alloc_array<int>(static_cast<size_t>(nz) + nranged + 1);
    w.val = alloc_array<double>(static_cast<size_t>(nz) + nranged + 1);
    if (!w.obj || !w.lb || !w.ub || !w.rhs || !w.rng || !w.sense || !w.beg || !w.cnt || !w.ind ||
        !w.val)
        return QVRERR_NO_MEMORY;
    int status = 0;
    if (w.n > 0) {
        int got = 0, surplus = 0;
        status = lp_get_obj(env, lp, w.obj, 0, w.n - 1);
        if (!status) status = lp_get_lb(env, lp, w.lb, 0, w.n - 1);
        if (!status) status = lp_get_ub(env, lp, w.ub, 0, w.n - 1);
        if (!status)
            status = lp_get_cols(env, lp, &got, w.beg, w.ind, w.val, nz, &surplus, 0, w.n - 1);
        if (status) return status;
        for (int j = 0; j < w.n; ++j) w.cnt[j] = (j + 1 < w.n ? w.beg[j + 1] : got) - w.beg[j];
        w.beg[w.n] = got;
        nz = got;
    }
    if (w.m > 0) {
        status = lp_get_rhs(env, lp, w.rhs, 0, w.m - 1);
        if (!status) status = lp_get_sense(env, lp, w.sense, 0, w.m - 1);
        if (!status && nranged) status = lp_get_rng_val(env, lp, w.rng, 0, w.m - 1);
        if (status) return status;
    }
    int t = w.n;
    for (int i = 0; i < w.m; ++i) {
        if (w.sense[i] != 'R') continue;
        w.beg[t] = nz;
        w.cnt[t] = 1;
        w.ind[nz] = i;
        w.val[nz++] = -1.0;
        w.lb[t] = std::min(w.rng[i], 0.0);
        w.ub[t] = std::max(w.rng[i], 0.0);
        ++t;
        w.beg[t] = nz;
    }
    LpData *scaled = nullptr;
    if (lp_is_scaled(lp, &scaled)) w.colscale = d->col_scale;
    return build_names(wr);
}

// Writes a term, folding first when it would carry the line past column 79 and the line holds
// more than indent characters; continuation lines start with indent blanks.
void put_term(Writer &wr, Line &l, const char *term, int tlen, int indent) {
    if (l.len + tlen > kFold && l.len > indent) {
        l.add("\n");
        wr.emit(l);
        l.clear();
        l.blanks(indent);
    }
    l.add(term, tlen);
}

// A term whose column name the file cannot hold is written so that the reader refuses it
// rather than read another term. Its coefficient is always written. A name that begins like a
// number ("123", ".5", "1E5", "e5") follows it after a blank, as any name does: the reader
// meets a number where a name must stand and says the name is no valid identifier. Any other
// such name ("a+b", "end", one with a backslash) follows a "|" that touches the coefficient,
// where the reader expects a name and stops, before the name's own characters could split it
// into terms, open a comment or end a section.
int unheld_term(const Writer &wr, char *buf, double coef, const char *name, int *first,
                int *status) {
    const bool numeric = (wr.table[static_cast<unsigned char>(name[0])] & LPC_DIGIT) ||
                         name[0] == '.' || lpf_reserved_name(name) ||
                         ((name[0] == 'e' || name[0] == 'E') && (name[1] == '+' || name[1] == '-'));
    int n = lpf_format_term(buf, coef, name, first, status, true);
    if (!numeric) buf[n - static_cast<int>(strnlen(name, kLpNameMax)) - 1] = '|';
    return n;
}

void term_text(Writer &wr, Line &l, double coef, const char *name, int *first, int indent,
               const char *tail = nullptr) {
    char buf[kLpNumberBytes + 2 * kLpNameMax + 64];
    int st = 0;
    const bool unheld = wr.is_unheld(name);
    int n = unheld ? unheld_term(wr, buf, coef, name, first, &st)
                   : lpf_format_term(buf, coef, name, first, &st);
    wr.note(st);
    const int head = n;
    if (tail) n += std::snprintf(buf + n, sizeof buf - static_cast<size_t>(n), "%s", tail);
    // A product of two long names may not fit in the line the reader takes (it splits longer
    // lines only before a sign): such a term is broken after its "*", and the second name
    // begins the next line.
    if (tail && std::strncmp(tail, " * ", 3) == 0 && indent + n >= kLpLineRoom - 1) {
        put_term(wr, l, buf, head + 2, indent);
        put_term(wr, l, buf + head + 2, n - head - 2, indent);
        return;
    }
    put_term(wr, l, buf, n, indent);
}

// The quadratic objective: " [ ... ] / 2" with squares and doubled products, over the columns
// that take part in Q in increasing order.
void write_objective_q(Writer &wr, Line &l, int *linear_first) {
    const Problem *lp = wr.lp;
    if (!lp->qp || !lp->qp->qmatrix) return;
    const QMatrix *q = lp->qp->qmatrix;
    const WriteData &w = wr.w;
    const double *cs = w.colscale;
    bool any = false;
    for (int k = 0; k < q->nqcols && !any; ++k) {
        int j = q->qcols[k];
        if (j >= w.n) continue;
        if (q->separable) any = q->qdiag[j] != 0.0;
        else
            for (int e = q->qbeg[j]; e < q->qbeg[j] + q->qcnt[j] && !any; ++e)
                any = q->qval[e] != 0.0;
    }
    if (!any) return;
    if (*linear_first) l.add(" +");
    l.add(" [");
    int first = 0;
    char tail[kLpNameMax + 8];
    for (int k = 0; k < q->nqcols; ++k) {
        int j = q->qcols[k];
        if (j >= w.n) continue;
        if (q->separable) {
            double c = q->qdiag[j] * (cs ? cs[j] * cs[j] : 1.0);
            term_text(wr, l, c, w.colname[j], &first, 0, " ^2");
            continue;
        }
        for (int e = q->qbeg[j]; e < q->qbeg[j] + q->qcnt[j]; ++e) {
            int i = q->qind[e];
            if (i < j || i >= w.n) continue;
            double c = q->qval[e] * (cs ? cs[i] * cs[j] : 1.0);
            if (i == j) {
                term_text(wr, l, c, w.colname[j], &first, 0, " ^2");
            } else {
                std::snprintf(tail, sizeof tail, " * %.255s", w.colname[i]);
                term_text(wr, l, 2 * c, w.colname[j], &first, 0, tail);
            }
        }
    }
    put_term(wr, l, " ] / 2", 6, 0);
}

void write_objective(Writer &wr) {
    const LpData *d = wr.lp->data;
    const WriteData &w = wr.w;
    wr.emit(d->objsen == 1 ? "Minimize\n" : "Maximize\n");
    Line l;
    char label[kLpNameMax + 8];
    const char *name = wr.generic ? nullptr : d->objname;
    if (!name || !name[0]) std::strcpy(label, " obj:");
    else if (unheld_label(wr, name))
        std::snprintf(label, sizeof label, " |%.255s:", name);
    else if ((name[0] >= '0' && name[0] <= '9') || name[0] == '.')
        std::snprintf(label, sizeof label, " c%.255s:", name);
    else
        std::snprintf(label, sizeof label, " %.255s:", name);
    l.add(label);
    int first = 0;
    bool zeros = run_lp(wr.env)->lp_write_zero_coefs != 0;
    for (int j = 0; j < w.n; ++j) {
        if (w.obj[j] == 0.0 && w.cnt[j] > 0 && !zeros) continue;
        term_text(wr, l, w.obj[j], w.colname[j], &first, 0);
    }
    write_objective_q(wr, l, &first);
    l.add("\n");
    wr.emit(l);
}

int label_width(const char *const *names, int count) {
    int width = 0;
    for (int i = 0; i < count; ++i)
        width = std::max(width, static_cast<int>(std::min<size_t>(std::strlen(names[i]), kLpNameMax)) + 2);
    return std::min(width, 32);
}

// A label the file cannot hold ("a b", "r:1", 300 characters) follows a "|": no row begins
// with one, so the reader refuses the line, before the label could be cut, read as terms or
// open a comment and leave the row to be read as another.
void start_row(Line &l, const char *name, int width, bool unheld = false) {
    l.clear();
    l.add(unheld ? " |" : " ", unheld ? 2 : 1);
    l.add(name, static_cast<int>(strnlen(name, kLpNameMax)));
    l.add(":", 1);
    l.blanks(width - l.len);
}

void end_row(Writer &wr, Line &l, char sense, double rhs, int width) {
    Line tail;
    tail.add(sense == 'L' ? " <= " : sense == 'G' ? " >= " : sense == 'E' || sense == 'R' ? "  = " : "  ? ");
    wr.number(tail, rhs);
    put_term(wr, l, tail.text, tail.len, width);
    l.add("\n");
    wr.emit(l);
}

// The row-wise copy of the writer's data, holding each entry's column name: the columns are
// walked in order, so the names are read in order too, and a row's terms then find their
// names without a further lookup.
int build_row_copy(WriteData &w) {
    int nz = w.beg[w.nall];
    int *rbeg = alloc_zeroed<int>(static_cast<size_t>(w.m) + 1);
    const char **rname = alloc_array<const char *>(static_cast<size_t>(nz) + 1);
    double *rval = alloc_array<double>(static_cast<size_t>(nz) + 1);
    if (!rbeg || !rname || !rval) {
        mem_free(&rbeg), mem_free(&rname), mem_free(&rval);
        return QVRERR_NO_MEMORY;
    }
    // The columns are scattered into the rows: large pages spare most translation misses.
    mem_advise_large(rname, sizeof(const char *) * (static_cast<size_t>(nz) + 1));
    mem_advise_large(rval, sizeof(double) * (static_cast<size_t>(nz) + 1));
    for (int j = 0; j < w.nall; ++j)
        for (int k = w.beg[j]; k < w.beg[j] + w.cnt[j]; ++k) ++rbeg[w.ind[k] + 1];
    for (int i = 0; i < w.m; ++i) rbeg[i + 1] += rbeg[i];
    for (int j = 0; j < w.nall; ++j)
        for (int k = w.beg[j]; k < w.beg[j] + w.cnt[j]; ++k) {
            int at = rbeg[w.ind[k]]++;
            rname[at] = w.colname[j];
            rval[at] = w.val[k];
        }
    for (int i = w.m; i > 0; --i) rbeg[i] = rbeg[i - 1];
    rbeg[0] = 0;
    w.rbeg = rbeg, w.rname = rname, w.rval = rval;
    return 0;
}

int write_rows(Writer &wr, int begin, int end) {
    WriteData &w = wr.w;
    if (w.m == 0) {
        wr.emit("There are no constraints.\n");
        return 0;
    }
    if (end < begin || begin < 0 || end >= w.m) return QVRERR_INDEX_RANGE;
    if (!w.rbeg) {
        int status = build_row_copy(w);
        if (status) return status;
    }
    const int nz = w.beg[w.nall];
    const int *rbeg = w.rbeg;
    const char *const *rname = w.rname;
    const double *rval = w.rval;
    int width = label_width(w.rowname + begin, end - begin + 1);
    Line l;
    // The names of a large model lie all over memory: each one is fetched this many terms
    // ahead of its use, so that the fetches overlap instead of stalling one by one.
    constexpr int kAhead = 16;
    for (int i = begin; i <= end; ++i) {
        const char *const *own = wr.lp->data->rownames;
        start_row(l, w.rowname[i], width, unheld_label(wr, own ? own[i] : nullptr));
        int first = 0;
        for (int k = rbeg[i]; k < rbeg[i + 1]; ++k) {
            if (k + kAhead < nz) __builtin_prefetch(rname[k + kAhead]);
            term_text(wr, l, rval[k], rname[k], &first, width);
        }
        end_row(wr, l, w.sense[i], w.rhs[i], width);
    }
    return 0;
}

int write_qconstraints(Writer &wr) {
    const QConstraintSet *set = wr.lp->qconstrs;
    if (!set || set->count == 0) return 0;
    const WriteData &w = wr.w;
    char **names = alloc_zeroed<char *>(static_cast<size_t>(set->count));
    char *store = alloc_array<char>(static_cast<size_t>(set->count) * (kLpNameMax + 16));
    if (!names || !store) {
        mem_free(&names), mem_free(&store);
        return QVRERR_NO_MEMORY;
    }
    for (int k = 0; k < set->count; ++k) {
        names[k] = store + static_cast<size_t>(k) * (kLpNameMax + 16);
        const char *given = wr.generic || !set->names ? nullptr : names_get(set->names, k);
        if (given) std::snprintf(names[k], kLpNameMax + 16, "%.255s", given);
        else std::snprintf(names[k], kLpNameMax + 16, "q%d", k + 1);
    }
    int width = label_width(names, set->count);
    Line l;
    char tail[kLpNameMax + 8];
    for (int k = 0; k < set->count; ++k) {
        const QConstraint &q = *set->constraints[k];
        start_row(l, names[k], width,
                  unheld_label(wr, set->names ? names_get(set->names, k) : nullptr));
        int first = 0;
        for (int e = 0; e < q.lin_count; ++e)
            term_text(wr, l, q.lin_val[e], w.colname[q.lin_ind[e]], &first, width);
        bool any = false;
        for (int e = 0; e < q.quad_count && !any; ++e) any = q.quad_val[e] != 0.0;
        // The reader drops terms of coefficient zero, and a row whose bracket keeps no term is
        // a linear row; a bracket left empty does not read at all. A constraint without
        // quadratic terms (its columns deleted, or its values all zero) is written with a
        // square and its negative, which read back as a quadratic constraint with a zero term;
        // without any column to name it can only be written as a linear row.
        if (any || w.n > 0) {
            if (first) l.add(" +");
            l.add(" [");
            int qfirst = 0;
            if (!any) {
                const char *name = w.colname[q.lin_count > 0 ? q.lin_ind[0] : 0];
                term_text(wr, l, 1.0, name, &qfirst, width, " ^2");
                term_text(wr, l, -1.0, name, &qfirst, width, " ^2");
            }
            for (int e = 0; e < q.quad_count && any; ++e) {
                int i = q.quad_row[e], j = q.quad_col[e];
                if (i == j) std::strcpy(tail, " ^2");
                else std::snprintf(tail, sizeof tail, " * %.255s", w.colname[j]);
                term_text(wr, l, q.quad_val[e], w.colname[i], &qfirst, width, tail);
            }
            put_term(wr, l, " ]", 2, width);
        }
        end_row(wr, l, q.sense, q.rhs, width);
    }
    mem_free(&names), mem_free(&store);
    return 0;
}

// The rows of a user-cut or lazy-constraint pool, named letter + number, values as stored.
int write_pool_rows(Writer &wr, const UserRowPool *pool, char letter) {
    const WriteData &w = wr.w;
    const int count = pool->rcnt;
    char **names = alloc_zeroed<char *>(static_cast<size_t>(count));
    char *store = alloc_array<char>(static_cast<size_t>(count) * 16);
    if (!names || !store) {
        mem_free(&names), mem_free(&store);
        return QVRERR_NO_MEMORY;
    }
    for (int i = 0; i < count; ++i) {
        names[i] = store + static_cast<size_t>(i) * 16;
        std::snprintf(names[i], 16, "%c%d", letter, i + 1);
    }
    int width = label_width(names, count);
    Line l;
    for (int i = 0; i < count; ++i) {
        int end = i + 1 < count ? pool->beg[i + 1] : pool->nzcnt;
        start_row(l, names[i], width);
        int first = 0;
        for (int k = pool->beg[i]; k < end; ++k)
            term_text(wr, l, pool->val[k], w.colname[pool->ind[k]], &first, width);
        end_row(wr, l, pool->sense[i], pool->rhs[i], width);
    }
    mem_free(&names), mem_free(&store);
    return 0;
}

char column_type(const Writer &wr, int j) {
    const LpData *d = wr.lp->data;
    return j < wr.w.n && d->ctype ? d->ctype[j] : 'C';
}

int write_bounds(Writer &wr, int begin, int end) {
    const WriteData &w = wr.w;
    if (end < begin || begin < 0 || end >= w.nall) return QVRERR_INDEX_RANGE;
    Line l;
    char name[kLpNameMax + 1];
    for (int j = begin; j <= end; ++j) {
        double lo = w.lb[j], up = w.ub[j];
        char type = column_type(wr, j);
        if (lo == 0.0 && up >= kLpInfinity && type != 'I' && type != 'B') continue;
        const size_t nlen = strnlen(w.colname[j], kLpNameMax);
        std::memcpy(name, w.colname[j], nlen);
        name[nlen] = '\0';
        bool lo_inf = lo <= -kLpInfinity, up_inf = up >= kLpInfinity;
        l.clear();
        if (lo_inf && up_inf) {
            l.add("      "), l.add(name), l.add(" Free");
        } else if (type == 'B' && up_inf) {
            l.add(lo < 0 ? "" : " "), wr.number(l, lo), l.add(" <= "), l.add(name), l.add(" <= Inf");
        } else if (up_inf) {
            l.add("      "), l.add(name), l.add(" >= "), wr.number(l, lo);
        } else if (lo_inf) {
            l.add(" -Inf <= "), l.add(name), l.add(" <= "), wr.number(l, up);
        } else if (lo != up) {
            l.add(lo < 0 ? "" : " "), wr.number(l, lo), l.add(" <= "), l.add(name);
            l.add(" <= "), wr.number(l, up);
        } else {
            l.add("      "), l.add(name), l.add(" = "), wr.number(l, lo);
        }
        l.add("\n");
        wr.emit(l);
    }
    return 0;
}

int write_declarations(Writer &wr, int begin, int end, const char *letters, const char *header) {
    const WriteData &w = wr.w;
    if (end < begin || begin < 0 || end >= w.n) return QVRERR_INDEX_RANGE;
    Line l;
    bool any = false;
    int width = 0;
    char item[kLpNameMax + 4];
    for (int j = begin; j <= end; ++j) {
        if (!std::strchr(letters, column_type(wr, j))) continue;
        if (!any) {
            wr.emit(header);
            wr.emit("\n");
            any = true;
        }
        int n = std::snprintf(item, sizeof item, " %.255s ", w.colname[j]);
        width += n;
        if (width >= 80 && l.len > 0) {
            l.add("\n");
            wr.emit(l);
            l.clear();
            width = n;
        }
        l.add(item, n);
    }
    if (any) {
        l.add("\n");
        wr.emit(l);
    }
    return 0;
}

int write_sos(Writer &wr) {
    const SosData *sos = wr.lp->data->sos;
    if (!sos || sos->count == 0) return 0;
    const WriteData &w = wr.w;
    wr.emit("SOS\n");
    Line l;
    for (int s = 0; s < sos->count; ++s) {
        l.clear();
        char head[16];
        std::snprintf(head, sizeof head, " S%c :: ", sos->type[s]);
        l.add(head);
        int column = 7;
        for (int k = sos->beg[s]; k < sos->beg[s + 1]; ++k) {
            Line weight;
            wr.weight(weight, sos->wt[k]);
            char member[2 * kLpNameMax + 128];
            int n = std::snprintf(member, sizeof member, "  %.255s : %s ", w.colname[sos->ind[k]],
                                  weight.text);
            int grow = static_cast<int>(std::min<size_t>(std::strlen(w.colname[sos->ind[k]]), kLpNameMax)) +
                       weight.len + 6;
            if (column + grow > kFold) {
                l.add("\n");
                wr.emit(l);
                l.clear();
                l.blanks(7);
                column = 7;
            }
            column += grow;
            l.add(member, n);
        }
        l.add("\n");
        wr.emit(l);
    }
    return 0;
}

bool needs_bounds(const Writer &wr) {
    const WriteData &w = wr.w;
    if (w.nall == 0) return false;
    if (lp_soln_has_psuperbasics(wr.lp) || w.nall > w.n || wr.lp->data->num_noncontinuous > 0)
        return true;
    for (int j = 0; j < w.n; ++j)
        if (w.lb[j] != 0.0 || w.ub[j] < kLpInfinity || column_type(wr, j) != 'C') return true;
    return false;
}

int write_body(Writer &wr) {
    const WriteData &w = wr.w;
    write_objective(wr);
    int status = 0;
    bool qcs = wr.lp->qconstrs && wr.lp->qconstrs->count > 0;
    if (w.m > 0 || qcs) {
        wr.emit("Subject To\n");
        if (w.m > 0) status = write_rows(wr, 0, w.m - 1);
        if (!status) status = write_qconstraints(wr);
    }
    const struct {
        const UserRowPool *pool;
        const char *header;
        char letter;
    } pools[] = {{wr.lp->data->user_cuts, "User Cuts\n", 'u'},
                 {wr.lp->data->lazy_constraints, "Lazy Constraints\n", 'l'}};
    for (const auto &p : pools) {
        if (status || !p.pool || p.pool->rcnt < 1) continue;
        wr.emit(p.header);
        status = write_pool_rows(wr, p.pool, p.letter);
    }
    if (!status && needs_bounds(wr)) {
        wr.emit("Bounds\n");
        status = write_bounds(wr, 0, w.nall - 1);
    }
    bool integer = false;
    for (int j = 0; j < w.n && !integer; ++j) integer = column_type(wr, j) != 'C';
    if (!status && integer) {
        status = write_declarations(wr, 0, w.n - 1, "B", "Binaries");
        if (!status) status = write_declarations(wr, 0, w.n - 1, "IN", "Generals");
        if (!status) status = write_declarations(wr, 0, w.n - 1, "SN", "Semi-Continuous");
    }
    if (!status) status = write_sos(wr);
    return status;
}

// Finds the problem's own names that an LP file cannot give back as themselves: column names
// that the reader would take apart, for a number, a keyword or an infinite bound, or under
// which two columns would merge (these go to wr.unheld, as written); row, quadratic
// constraint and objective labels that are not one run of name characters. Range columns are
// named by the writer so that they stay clear of the columns. Returns the first such name
// (*kind says what it names), or NULL.
const char *find_unheld_names(Writer &wr, const char **kind, int *status) {
    const LpData *d = wr.lp->data;
    const WriteData &w = wr.w;
    const char *found = nullptr;
    if (d->colnames) {
        HashIndex *seen = hash_create(names_hash, names_equal, std::max(d->cols, 1), status);
        for (int j = 0; !*status && j < d->cols; ++j) {
            const char *name = w.colname[j];   // cut as it is written
            const bool repeated = hash_find(seen, name) >= 0;
            if (!repeated) *status = hash_insert(seen, name, j);
            if (*status || (!repeated && lpf_name_readable(wr.table, d->colnames[j], 1))) continue;
            if (!wr.unheld) wr.unheld = hash_create(names_hash, names_equal, 16, status);
            if (!*status && hash_find(wr.unheld, name) < 0)
                *status = hash_insert(wr.unheld, name, j);
            if (!found) found = d->colnames[j], *kind = "Column";
        }
        hash_free(&seen);
        if (*status || found) return found;
    }
    for (int i = 0; d->rownames && i < d->rows; ++i)
        if (unheld_label(wr, d->rownames[i])) return *kind = "Row", d->rownames[i];
    const QConstraintSet *qcs = wr.lp->qconstrs;
    for (int k = 0; qcs && qcs->names && k < qcs->count; ++k)
        if (unheld_label(wr, names_get(qcs->names, k)))
            return *kind = "Quadratic constraint", names_get(qcs->names, k);
    // An objective name that begins like a number is written with a leading "c".
    const char *obj = d->objname;
    if (obj && obj[0] && unheld_label(wr, obj)) return *kind = "Objective", obj;
    return nullptr;
}

}  // namespace

int lpf_write_core(Environment *env, Problem *lp, const char *filename, int generic) {
    int status = solve_problem_make_current(env, lp);
    if (status) return status;
    if (!filename || !filename[0]) return QVRERR_NO_FILENAME;
    FILE *file = fio_open_write(filename, "w", 1);
    if (!file) return err_print(env, QVRERR_FAIL_OPEN_WRITE, filename);
    Writer wr{env, lp, nullptr, generic, {}, 0};
    lpf_init_char_classes(wr.table);
    status = msg_add_channel(env, &wr.ch);
    if (!status && !wr.ch) status = QVRERR_NO_MEMORY;
    if (!status && !(wr.block = alloc_array<char>(kBlockBytes))) status = QVRERR_NO_MEMORY;
    if (!status) status = msg_add_file_dest(wr.ch, file);
    if (!status) {
        const LpData *d = lp->data;
        if (generic || !d->colnames)
            msg_print(env->chan_warning, "Default variable names x1, x2 ... being created.\n");
        if (generic || !d->rownames)
            msg_print(env->chan_warning, "Default row names c1, c2 ... being created.\n");
        Line head;
        head.add("\\Problem name: ");
        head.add(filename, static_cast<int>(strnlen(filename, kLpNameMax)));
        head.add("\n\n");
        wr.emit(head);
        status = gather(wr);
        // A name the file cannot hold is written so that the reader refuses the file; the
        // write says so, once, and names the writer that writes the model readably.
        const char *kind = nullptr;
        const char *unheld = status || generic ? nullptr : find_unheld_names(wr, &kind, &status);
        if (unheld)
            msg_print(env->chan_warning,
                      "Warning:  %s name '%.255s' does not read back from an LP file; "
                      "QVRlprewrite writes the model with generic names.\n",
                      kind, unheld);
        if (!status) status = write_body(wr);
        wr.emit("End\n");
        wr.flush();
        if (!status && wr.status) status = wr.status;
        msg_del_file_dest(wr.ch, file);
    }
    if (wr.ch) msg_del_channel(env, &wr.ch);
    mem_free(&wr.block);
    hash_free(&wr.unheld);
    // The stream keeps any write error; it and a failed close make the file unusable.
    bool failed = std::fflush(file) != 0 || std::ferror(file) != 0;
    if (fio_close(filename, &file) || failed) {
        if (!status || status == Err::NotExponential)
            status = err_print(env, QVRERR_FAIL_OPEN_WRITE, filename);
    }
    return status;
}

int lpf_write_lp(Environment *env, Problem *lp, const char *filename) {
    return err_finish(env, lpf_write_core(env, lp, filename, 0));
}

int lpf_write_rlp(Environment *env, Problem *lp, const char *filename) {
    return err_finish(env, lpf_write_core(env, lp, filename, 1));
}

// The row writer held open for a caller: the problem brought up to date (pending additions
// applied), its data and names gathered once, the row-wise copy built by the first row
// written.
struct LpRowWriter {
    Writer wr;
};

int lpf_with_row_writer(Environment *env, Problem *lp, Channel *ch, LpRowWriterBody body,
                        void *arg) {
    int status = solve_problem_make_current(env, lp);
    if (status) return status;
    LpRowWriter rw{Writer{env, lp, ch, 0, {}, 0}};
    Writer &wr = rw.wr;
    lpf_init_char_classes(wr.table);
    if (!(wr.block = alloc_array<char>(kBlockBytes))) status = QVRERR_NO_MEMORY;
    if (!status) status = gather(wr);
    const char *kind = nullptr;
    if (!status) find_unheld_names(wr, &kind, &status);
    if (!status) status = body(&rw, arg);
    wr.flush();
    mem_free(&wr.block);
    hash_free(&wr.unheld);
    return status;
}

int lpf_row_writer_rows(LpRowWriter *rw, int begin, int end) {
    Writer &wr = rw->wr;
    int status = write_rows(wr, begin, end);
    wr.flush();
    if (!status) status = wr.status;
    wr.status = 0;
    return status;
}

int lpf_write_rows(Environment *env, Problem *lp, Channel *ch, int begin, int end) {
    struct Range {
        int begin, end;
    } range{begin, end};
    return lpf_with_row_writer(
        env, lp, ch,
        [](LpRowWriter *rw, void *arg) {
            const Range *r = static_cast<const Range *>(arg);
            return lpf_row_writer_rows(rw, r->begin, r->end);
        },
        &range);
}
