// The LP reader core: the objective and row sections, then the model record of what was read
// (objective, column-wise matrix by one transpose, bounds, types, sets, quadratic data, names,
// row pools).
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "env/channels.h"
#include "env/env.h"
#include "env/error_codes.h"
#include "env/errors.h"
#include "env/files.h"
#include "env/memory.h"
#include "env/name_table.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "io/lp_reader.h"
#include "model/mip_records.h"
#include "model/model_data.h"
#include "model/qconstraint.h"
#include "model/quadratic.h"
#include "qovra.h"
#include "qp/qp.h"

// ---- Lines, marks and retries --------------------------------------------------------------

void lpf_mark_line(const LpReader *r, LpLineMark *m) {
    // The mark keeps only the lengths of the growing stores, so taking one costs a few assignments
    // per line. Dropping what a line added means setting the lengths back, which works as long as
    // a line only appends to these stores.
    m->ncols = names_count(r->cols);
    const LpRowSet *sets[3] = {&r->rows, &r->cuts, &r->lazy};
    for (int k = 0; k < 3; ++k) {
        m->counts[k][0] = sets[k]->count;
        m->counts[k][1] = sets[k]->nz;
        m->counts[k][2] = names_count(sets[k]->names);
    }
    // The parser goes in whole, by value: its state, coefficient and sign must come back together
    // when a row or the objective runs over several lines.
    m->parser = r->parser;
    m->nqterms = r->qterms.count;
    m->nbound = r->nbound;
    m->ndecl = r->ndecl;
    m->nsos = r->nsos;
    m->nsosnz = r->nsosnz;
    m->sos_state = r->sos_state;
    m->sos_skip = r->sos_skip;
}

int lpf_retry_line(LpReader *r, const LpLineMark *m) {
    // The status can carry either sign, so the magnitude is compared. A return of 0 means nothing
    // was undone and the caller must end the read; that holds for input from a file and for a lack
    // of memory, which typing the line again would not cure.
    int code = r->status < 0 ? -r->status : r->status;
    if (!r->interactive || code == QVRERR_NO_MEMORY) return 0;
    // The index is cut together with the column names, so that no index entry is left for a column
    // that the undone line introduced.
    lpf_index_truncate(&r->colindex, r->cols, m->ncols);
    LpRowSet *sets[3] = {&r->rows, &r->cuts, &r->lazy};
    for (int k = 0; k < 3; ++k) {
        sets[k]->count = m->counts[k][0];
        sets[k]->nz = m->counts[k][1];
        // For a row still open from an earlier line, begin[count] is its start and must stay: with
        // begin 7 and nz back at 10, the minimum keeps 7. Where the line had moved it past the
        // restored nz, it comes down to nz.
        sets[k]->begin[sets[k]->count] = std::min(sets[k]->nz, sets[k]->begin[sets[k]->count]);
        names_truncate(sets[k]->names, m->counts[k][2]);
    }
    // The current row set pointer is carried over the copy, so the restored parser goes on filling
    // the set it was using when the line failed.
    LpRowSet *rows = r->parser.rows;
    r->parser = m->parser;
    r->parser.rows = rows;
    r->qterms.count = m->nqterms;
    r->nbound = m->nbound;
    r->ndecl = m->ndecl;
    r->nsos = m->nsos;
    r->nsosnz = m->nsosnz;
    r->sos_state = m->sos_state;
    r->sos_skip = m->sos_skip;
    msg_print(r->prompt, "Please reenter last line:\n");
    msg_flush_channel(r->prompt);
    // Both statuses are cleared, since parse_one copies the parser's into the reader's. The 1
    // returned tells the caller that the line was undone and the next one should be read.
    r->status = 0;
    r->parser.status = 0;
    return 1;
}

// Returns the code of the next line, or LPS_ERROR once a retry is refused. A new mark is taken on
// each turn, just before the read, so an interactive user may mistype any number of times and only
// the latest attempt is undone.
int lpf_next_line(LpReader *r, int section, int keepblanks) {
    for (;;) {
        LpLineMark m;
        lpf_mark_line(r, &m);
        int code = lpf_read_line(r->env, section, r->file, r->line, &r->lineno, r->table,
                                 keepblanks, &r->status);
        if (code != LPS_ERROR) return code;
        if (!lpf_retry_line(r, &m)) return LPS_ERROR;
    }
}

void lpf_warn_unknown(LpReader *r, const char *name, int reserved_form) {
    if (reserved_form)
        msg_print(r->env->chan_warning, "Line %d: '%s' not valid identifier.\n", r->lineno, name);
    else
        msg_print(r->env->chan_warning, "Line %d: Name '%s' does not exist.\n", r->lineno, name);
}

namespace {

// Points the parser at the reader's tables and resets it for a new section. The starting sign '+'
// and coefficient 1.0 are the values in force before any number is read. The line number is not
// set here; parse_one does that before each line.
void parser_start(LpReader *r, LpRowSet *rows, int is_objective, int quad_allowed) {
    LpParser &p = r->parser;
    p.env = r->env;
    p.table = r->table;
    p.colnames = r->cols;
    p.colindex = &r->colindex;
    p.rows = rows;
    p.qterms = &r->qterms;
    p.is_objective = is_objective;
    p.quad_allowed = quad_allowed;
    p.state = LPP_START;
    p.qstate = LPQ_OUTSIDE;
    p.coef = 1.0;
    p.sign = '+';
    p.bracket_sign = '+';
    p.first_col = -1;
    p.status = 0;
}

// Parses one line; on failure retries it (interactive) or ends the read. Returns 1 when the
// line was parsed, 0 when it was undone, -1 on a fatal error.
int parse_one(LpReader *r, const LpLineMark &m) {
    // The parser reports by its own copy of the line number, so it is refreshed for each line.
    r->parser.lineno = r->lineno;
    if (!lpf_parse_line(&r->parser, r->line)) return 1;
    // The status must reach the reader before the retry, because lpf_retry_line decides from
    // r->status whether the failure can be undone.
    r->status = r->parser.status;
    return lpf_retry_line(r, &m) ? 0 : -1;
}

// Reads the sense and the objective, and returns the code of the line that ended it, or LPS_ERROR.
// The terms are parsed as a row of the main row set and moved out later by take_objective. A file
// is searched for the first keyword, while an interactive user must give the sense on the first
// line.
int read_objective(LpReader *r) {
    int code = r->interactive
                   ? lpf_read_line(r->env, LPS_NONE, r->file, r->line, &r->lineno, r->table, 0,
                                   &r->status)
                   : lpf_skip_to_keyword(r->env, LPS_NONE, r->file, r->line, &r->lineno,
                                         r->table, &r->status);
    if (r->status) return LPS_ERROR;
    if (code != LPS_MINIMIZE && code != LPS_MAXIMIZE) {
        r->status = Err::NoObjSense;
        return LPS_ERROR;
    }
    r->objsen = code == LPS_MINIMIZE ? 1 : -1;
    parser_start(r, &r->rows, 1, 1);
    // The loop parses before it reads, because the line buffer may still hold terms that followed
    // the sense keyword.
    for (;;) {
        LpLineMark m;
        lpf_mark_line(r, &m);
        int parsed = parse_one(r, m);
        if (parsed < 0) return LPS_ERROR;
        if (parsed > 0) {
            // Quadratic terms wait in qterms until their line has parsed, and only then enter
            // qobj. A line that fails part way therefore adds nothing, and the clearing below
            // empties the waiting terms in either case.
            r->status = lpf_qstore_commit(&r->qterms, &r->qobj);
            if (r->status) return LPS_ERROR;
        }
        lpf_qterms_clear(&r->qterms);
        code = lpf_next_line(r, LPS_SUBJECT_TO, 0);
        if (code != LPS_LINE) break;
    }
    if (code == LPS_ERROR) return code;
    const LpParser &p = r->parser;
    if (p.qstate == LPQ_CLOSED)
        msg_print(r->env->chan_warning,
                  "Warning:  Line %d: deprecated format, expecting '] / 2'.\n", r->lineno);
    else if ((p.state != LPP_TERM || p.qstate != LPQ_OUTSIDE) && names_count(r->cols) > 0)
        msg_print(r->env->chan_warning, "Warning, line %d: Objective ended unexpectedly.\n",
                  r->lineno);
    return code;
}

// Moves the objective terms from the main row set into the coefficient array.
int take_objective(LpReader *r, char *objname) {
    // Only the columns named so far get a coefficient here. Columns that first appear in the
    // constraints are beyond obj_count, and build_model gives them 0.
    int n = names_count(r->cols);
    r->obj = alloc_zeroed<double>(static_cast<size_t>(std::max(n, 1)));
    if (!r->obj) return QVRERR_NO_MEMORY;
    r->obj_count = n;
    // Adding, not assigning, joins repeated terms: 3 x + 2 x gives obj[x] = 5.
    for (int k = 0; k < r->rows.nz; ++k) r->obj[r->rows.ind[k]] += r->rows.val[k];
    if (names_count(r->rows.names) > 0) {
        // A long name is cut at kLpNameMax characters, and the terminator is set by hand because
        // strncpy writes none when it cuts. Without a name, the caller's default in objname stays.
        std::strncpy(objname, names_get(r->rows.names, 0), kLpNameMax);
        objname[kLpNameMax] = '\0';
    }
    // The objective only borrowed the main row set; emptying it lets the first constraint become
    // row 0.
    lpf_rowset_clear(&r->rows);
    return 0;
}

// The last row of set becomes a quadratic constraint with the constraint store's entries: the
// linear part sorted by column with repeated columns summed, the triplets in column order.
int make_qconstraint(LpReader *r, LpRowSet *set) {
    int i = set->count - 1;
    // The row's entries run from its begin to the end of the set, which is true only because it is
    // the last row.
    int b = set->begin[i], e = set->nz;
    const LpQuadTermStore &s = r->qcon;
    size_t nlin = static_cast<size_t>(e - b), nq = static_cast<size_t>(s.nz);
    int *lin_ind = alloc_array<int>(nlin);
    double *lin_val = alloc_array<double>(nlin);
    int *qrow = alloc_array<int>(nq), *qcol = alloc_array<int>(nq);
    double *qval = alloc_array<double>(nq);
    int status = lin_ind && lin_val && qrow && qcol && qval ? 0 : QVRERR_NO_MEMORY;
    int nl = 0, k = 0;
    if (!status) {
        for (int t = b; t < e; ++t) lin_ind[t - b] = t;   // positions, sorted by column below
        std::sort(lin_ind, lin_ind + nlin,
                  [&](int x, int y) { return set->ind[x] < set->ind[y]; });
        // lin_ind holds positions on the right and finished columns on the left. This works in
        // place because nl never passes t, and each position is read before its slot can be
        // overwritten. Columns 5, 2, 5 with values 1, 4, 3 become columns 2, 5 with values 4, 4. A
        // sum of zero stays as an entry.
        for (size_t t = 0; t < nlin; ++t) {
            int at = lin_ind[t];
            if (nl > 0 && lin_ind[nl - 1] == set->ind[at]) {
                lin_val[nl - 1] += set->val[at];
            } else {
                lin_ind[nl] = set->ind[at];
                lin_val[nl++] = set->val[at];
            }
        }
        // Each column's triplets form a list linked by position and ended by a negative index.
        // Walking the columns in order gives the triplets sorted by column, and k ends as their
        // number.
        for (int j = 0; j < s.ncols; ++j)
            for (int at = s.head[j]; at >= 0; at = s.next[at], ++k) {
                qrow[k] = s.row[at];
                qcol[k] = j;
                qval[k] = s.val[at];
            }
    }
    const char *name = names_get(set->names, i);
    if (name && name[0] == '*') name = nullptr;
    // The set is created with the first quadratic constraint, so a null qcset means that none was
    // read; build_model relies on this.
    if (!status && !r->qcset) status = qc_set_create(&r->qcset);
    if (!status)
        status = qc_append(r->qcset, nl, k, set->rhs[i], set->sense[i], lin_ind, lin_val, qrow,
                           qcol, qval, name);
    mem_free(&lin_ind), mem_free(&lin_val), mem_free(&qrow), mem_free(&qcol), mem_free(&qval);
    if (status) return status;
    // The row leaves the linear set only after the append has succeeded. Count, entries and name
    // go back together, and qcon is emptied so that the next row starts without these triplets.
    set->count = i;
    set->nz = b;
    names_truncate(set->names, i);
    lpf_qstore_clear(&r->qcon);
    return 0;
}

// Any section other than user cuts and lazy constraints falls to the main rows.
LpRowSet *section_rows(LpReader *r, int section) {
    return section == LPS_USER_CUTS ? &r->cuts : section == LPS_LAZY ? &r->lazy : &r->rows;
}

// Reads the constraint, user cut and lazy sections in whatever order they come, and returns the
// code of the line that ended them. A non-empty buffer at entry is the rest of the keyword's line
// and is parsed before anything more is read.
int read_constraints(LpReader *r, int section) {
    int code = r->line[0] ? LPS_LINE : lpf_next_line(r, LPS_BOUNDS, 0);
    parser_start(r, section_rows(r, section), 0, section == LPS_SUBJECT_TO);
    LpParser &p = r->parser;
    // These lengths are taken where a row starts and the line mark where a line starts. A row may
    // span several lines, so dropping a whole row needs its own set.
    int row_cols = 0, row_nz = 0, row_names = 0;
    bool quad_in_row = false;
    for (;;) {
        // START and DONE are the states between rows; in any other state a row is open and its
        // next terms may stand on the following line.
        bool unfinished = p.state != LPP_START && p.state != LPP_DONE;
        if (code & kLpsRowFlag) {
            // A section keyword takes effect only between rows. While a row is open, section keeps
            // its value and the row stays in the set where it began.
            if (!unfinished) {
                section = code;
                if (!r->line[0]) {
                    code = lpf_next_line(r, LPS_BOUNDS, 0);
                    continue;
                }
            }
            code = LPS_LINE;   // the rest of the line goes on with the row
        }
        if (code != LPS_LINE) {
            if (code != LPS_ERROR && unfinished) {   // the unfinished row leaves no trace
                // Columns first named by the dropped row go as well, or the model would have
                // columns that nothing kept refers to. After LPS_ERROR this is skipped, since the
                // whole read is given up.
                p.rows->nz = row_nz;
                names_truncate(p.rows->names, row_names);
                lpf_index_truncate(&r->colindex, r->cols, row_cols);
                lpf_qstore_clear(&r->qcon);
            }
            return code;
        }
        if (!unfinished) {
            // The row set is chosen before the line mark is taken, so the parser copy in the mark
            // already points to the right set.
            p.rows = section_rows(r, section);
            p.quad_allowed = section == LPS_SUBJECT_TO;
            row_cols = names_count(r->cols);
            row_nz = p.rows->nz;
            row_names = names_count(p.rows->names);
            quad_in_row = false;
        }
        LpLineMark m;
        lpf_mark_line(r, &m);
        int parsed = parse_one(r, m);
        if (parsed < 0) return LPS_ERROR;
        if (parsed > 0) {
            // qterms is emptied after every line, so the flag remembers quadratic terms from
            // earlier lines of the row. It is needed where the sense is checked, as the sense may
            // come lines later.
            quad_in_row = quad_in_row || r->qterms.count > 0;
            if (p.state == LPP_DONE && quad_in_row && p.rows->sense[p.rows->count - 1] == 'E') {
                r->status = err_print(r->env, Err::QuadEquality, r->lineno);
                if (!lpf_retry_line(r, &m)) return LPS_ERROR;
            } else {
                // qcon gathers the triplets over all lines of the row. Once the row is done, a
                // non-empty qcon turns it into a quadratic constraint, and make_qconstraint takes
                // it out of the linear rows.
                r->status = lpf_qstore_commit(&r->qterms, &r->qcon);
                if (!r->status && p.state == LPP_DONE && r->qcon.nz > 0)
                    r->status = make_qconstraint(r, p.rows);
                if (r->status) return LPS_ERROR;
            }
        }
        lpf_qterms_clear(&r->qterms);
        code = lpf_next_line(r, LPS_SUBJECT_TO, 0);
    }
}

// ---- Outputs -------------------------------------------------------------------------------

// Lays out names 0..n-1 (placeholders "*..." renamed "c" and the position) as a pointer array
// of slots entries and one store of the bytes used plus extra.
int names_to_arrays(const NameTable *t, int n, int slots, int extra, char ***ptrs, char **store,
                    int *bytes) {
    // The first pass counts the bytes and the second writes them; both must form the names in the
    // same way or the store would overflow. An unnamed third row is counted as "c3", 3 bytes with
    // its terminator. The sum is kept in 64 bits so that the limit is tested before it is narrowed
    // to int.
    int64_t used = 0;
    char buf[16];
    for (int i = 0; i < n; ++i) {
        const char *s = names_get(t, i);
        used += s[0] == '*' ? std::snprintf(buf, sizeof buf, "c%d", i + 1) + 1
                            : static_cast<int64_t>(std::strlen(s)) + 1;
    }
    int64_t total = used + extra;
    if (total >= 2100000000) return Err::ProblemTooLarge;
    *bytes = static_cast<int>(total);
    *ptrs = nullptr;
    *store = nullptr;
    // With no names and no extra room, success comes with both arrays null.
    if (total == 0) return 0;
    *ptrs = alloc_zeroed<char *>(static_cast<size_t>(std::max(slots, 1)));
    *store = alloc_array<char>(static_cast<size_t>(total));
    if (!*ptrs || !*store) {
        mem_free(ptrs);
        mem_free(store);
        return QVRERR_NO_MEMORY;
    }
    // Pointers from n up to slots stay null from the zeroed allocation, and the extra bytes after
    // the last name are left unset for later names.
    char *at = *store;
    for (int i = 0; i < n; ++i) {
        const char *s = names_get(t, i);
        int len = s[0] == '*' ? std::snprintf(buf, sizeof buf, "c%d", i + 1)
                              : static_cast<int>(std::strlen(s));
        std::memcpy(at, s[0] == '*' ? buf : s, static_cast<size_t>(len) + 1);
        (*ptrs)[i] = at;
        at += len + 1;
    }
    return 0;
}

// Warns about repeated row names (the objective name counts as one of them).
int warn_row_repeats(LpReader *r, const char *objname) {
    // The check runs on a second table built from the final names, with placeholders already
    // renamed. A row that the user called c3 is thus also compared with an unnamed third row,
    // which would get the same name.
    int n = r->rows.count;
    char **ptrs = nullptr;
    char *store = nullptr;
    int bytes = 0;
    int status = names_to_arrays(r->rows.names, n, n, 0, &ptrs, &store, &bytes);
    NameTable *t = nullptr;
    if (!status) t = names_create(n, std::max(bytes, 1), 'c', 0, &status);
    if (!status) status = names_add(t, n, const_cast<const char **>(ptrs));
    if (!status) status = names_warn_repeats(t, "Row", objname, nullptr, 0, r->env);
    names_free(&t);
    mem_free(&ptrs);
    mem_free(&store);
    return status;
}

// The bounds and declarations applied to lb, ub and (when given) ctype; 0 or QVRERR_NO_MEMORY.
int apply_bounds(LpReader *r, int ncols, double *lb, double *ub, char *ctype) {
    char *bounded = alloc_zeroed<char>(static_cast<size_t>(ncols));
    char *declared = alloc_zeroed<char>(static_cast<size_t>(ncols));
    if (!bounded || !declared) {
        mem_free(&bounded), mem_free(&declared);
        return QVRERR_NO_MEMORY;
    }
    // Records are applied in the order read, so a later bound replaces an earlier one: L 2, then U
    // 8, gives [2, 8], and a following B 5 fixes the column at 5. Any other kind changes no bound
    // but still marks the column as bounded.
    for (int k = 0; k < r->nbound; ++k) {
        int j = r->bound_col[k];
        char kind = r->bound_kind[k];
        if (kind == 'L' || kind == 'B') lb[j] = r->bound_val[k];
        if (kind == 'U' || kind == 'B') ub[j] = r->bound_val[k];
        bounded[j] = 1;
        // 'O' is a temporary mark for a bounded column; where no declaration replaces it, the loop
        // after the declarations turns it into 'C'.
        if (ctype) ctype[j] = 'O';
    }
    bool binary_warning = false;
    for (int k = 0; ctype && k < r->ndecl; ++k) {
        int j = r->decl_col[k];
        bool has_bounds = bounded[j];
        switch (r->decl_kind[k]) {
        case 'G':
            // General and semi-continuous declarations combine to 'N' whichever comes first; the
            // 'S' case below does the other order.
            ctype[j] = ctype[j] == 'S' ? 'N' : 'I';
            break;
        case 'B': {
            ctype[j] = 'B';
            // Without bounds the column gets [0, 1]. Bounds that were given are kept, even when
            // they draw the warning.
            if (!has_bounds) {
                lb[j] = 0.0;
                ub[j] = 1.0;
            } else {
                double l = lb[j], u = ub[j];
                // A range of at least 1e-10 must be exactly [0, 1]; a narrower one counts as fixed
                // and its upper bound must be exactly 0 or 1. So [0, 1] and [1, 1] pass, while [0,
                // 5] draws the warning.
                bool zero_one = u - l >= 1e-10 ? l == 0.0 && u == 1.0 : u == 0.0 || u == 1.0;
                if (!zero_one) binary_warning = true;
            }
            break;
        }
        case 'I':
            // Here the bounds decide the type. A column bounded to [0, 10] becomes 'I' and one
            // bounded to [0, 1] becomes 'B'. Without bounds, or when declared before, it becomes
            // 'B' with upper bound 1, and its lower bound is left alone.
            if (has_bounds && !declared[j]) {
                ctype[j] = lb[j] == 0.0 && ub[j] == 1.0 ? 'B' : 'I';
            } else {
                ctype[j] = 'B';
                ub[j] = 1.0;
            }
            break;
        case 'S':
            ctype[j] = ctype[j] == 'I' ? 'N' : 'S';
            break;
        }
        declared[j] = 1;
    }
    for (int j = 0; ctype && j < ncols; ++j)
        if (ctype[j] == 'O') ctype[j] = 'C';
    if (binary_warning)
        msg_print(r->env->chan_warning,
                  "Warning:  Binary variables declared with bounds other than 0 and 1.\n");
    mem_free(&bounded), mem_free(&declared);
    return 0;
}

// The column-wise matrix of the main row set, repeated entries of a row summed.
int build_matrix(LpReader *r, int ncols, int colspace, int nzextra, int **pbeg, int **pcnt,
                 int **pind, double **pval, int *nzspace) {
    const LpRowSet &s = r->rows;
    // One more start than columns, since the running sum below writes beg[j + 1] for the last
    // column too.
    int *beg = alloc_zeroed<int>(static_cast<size_t>(colspace) + 1);
    int *cnt = alloc_zeroed<int>(static_cast<size_t>(std::max(colspace, 1)));
    int *ind = alloc_array<int>(static_cast<size_t>(s.nz) + nzextra + 1);
    double *val = alloc_array<double>(static_cast<size_t>(s.nz) + nzextra + 1);
    if (!beg || !cnt || !ind || !val) {
        mem_free(&beg), mem_free(&cnt), mem_free(&ind), mem_free(&val);
        return QVRERR_NO_MEMORY;
    }
    // The rows are scattered into the columns: large pages spare most translation misses.
    mem_advise_large(ind, sizeof(int) * (static_cast<size_t>(s.nz) + 1));
    mem_advise_large(val, sizeof(double) * (static_cast<size_t>(s.nz) + 1));
    // A counting sort: count per column, sum the counts into starts, then reset the counts to
    // serve as fill positions. With row 0 holding columns 1 and 0 and row 1 holding column 1, the
    // counts are 1, 2 and the starts 0, 1, 3; column 1 then lists rows 0, 1.
    for (int k = 0; k < s.nz; ++k) ++cnt[s.ind[k]];
    for (int j = 0; j < ncols; ++j) beg[j + 1] = beg[j] + cnt[j];
    for (int j = 0; j < ncols; ++j) cnt[j] = 0;
    // Each entry lands in another column: the places of the entries a little ahead are
    // fetched for writing, so that their misses overlap.
    constexpr int kAhead = 16;
    for (int i = 0; i < s.count; ++i)
        for (int k = s.begin[i]; k < s.begin[i + 1]; ++k) {
            // The test guards the real read of s.ind ahead. The place computed from it is only a
            // guess, as cnt may grow before that entry is reached, but a prefetch changes no data,
            // so a near miss does no harm.
            if (k + kAhead < s.nz) {
                const int ahead = s.ind[k + kAhead];
                const int to = beg[ahead] + cnt[ahead];
                __builtin_prefetch(ind + to, 1);
                __builtin_prefetch(val + to, 1);
            }
            int j = s.ind[k];
            int at = beg[j] + cnt[j]++;
            ind[at] = i;
            val[at] = s.val[k];
        }
    // Rows ascend within each column: repeats are neighbours; compact left to right.
    int out = 0;
    for (int j = 0; j < ncols; ++j) {
        // The old start is read before it is overwritten, and beg[j + 1] is still the old one when
        // its turn comes. out never passes k, so entries move left without covering unread ones.
        int b = beg[j], e = b + cnt[j];
        beg[j] = out;
        for (int k = b; k < e; ++k) {
            // Comparing out with beg[j] keeps a column from merging into the last entry of the
            // column before it. Repeats that cancel are dropped: row 2 with 3 and -3, then row 4
            // with 1, leaves only row 4. A single zero written in the file is kept.
            if (out > beg[j] && ind[out - 1] == ind[k]) {
                val[out - 1] += val[k];
                if (val[out - 1] == 0.0) --out;
                continue;
            }
            ind[out] = ind[k];
            val[out++] = val[k];
        }
        cnt[j] = out - beg[j];
    }
    // Spare columns are empty and start at the end of the entries, so they can be filled later
    // without touching the columns before them.
    for (int j = ncols; j < colspace; ++j) beg[j] = out, cnt[j] = 0;
    *nzspace = std::max(out + nzextra, 1);
    // This only gives room back: out is at most s.nz, so the new size never exceeds the first
    // allocation.
    realloc_array(&ind, static_cast<size_t>(*nzspace));
    realloc_array(&val, static_cast<size_t>(*nzspace));
    *pbeg = beg, *pcnt = cnt, *pind = ind, *pval = val;
    return 0;
}

// Allocates len elements, at least one, and copies the first n, which must not exceed len. The
// rest is unset, and the caller fills it where it matters.
template <class T> int copy_out(T **dst, const T *src, int n, int len) {
    *dst = alloc_array<T>(static_cast<size_t>(std::max(len, 1)));
    if (!*dst) return QVRERR_NO_MEMORY;
    if (n > 0) std::memcpy(*dst, src, sizeof(T) * static_cast<size_t>(n));
    return 0;
}

// A pool of the reader as a row pool of the model: the arrays move over, the row names go.
int take_pool(LpRowSet *rows, UserRowPool **pool) {
    int status = mip_rowpool_create(pool);
    if (status) return status;
    UserRowPool *p = *pool;
    p->rcnt = rows->count, p->nzcnt = rows->nz;
    // Exchanging with null hands over ownership, so freeing the row set releases only what stayed
    // behind. The null begin also tells free_reader that this set is already done.
    p->rhs = std::exchange(rows->rhs, nullptr), p->sense = std::exchange(rows->sense, nullptr);
    p->beg = std::exchange(rows->begin, nullptr), p->ind = std::exchange(rows->ind, nullptr);
    p->val = std::exchange(rows->val, nullptr);
    lpf_rowset_free(rows);
    return 0;
}

// The model of what was read, in m: the arrays with the room the request asks for.
int build_model(LpReader *r, const ReadRequest &want, ModelData *m, char *objname_in) {
    // Fills m step by step and may return in the middle; lpf_read_model then frees the partly
    // built model. The sizes are added in 64 bits so that large spare requests cannot overflow
    // before they are tested.
    const int ncols = names_count(r->cols);
    const int nrows = r->rows.count;
    const int64_t colspace64 = int64_t{ncols} + want.spare_cols;
    const int64_t rowspace64 = int64_t{nrows} + want.spare_rows;
    if (colspace64 > kLpNzLimit || rowspace64 > kLpNzLimit ||
        int64_t{r->rows.nz} + want.spare_nz > kLpNzLimit)
        return Err::ProblemTooLarge;
    if (ncols > kLpItemLimit) return Err::TooManyCols;
    if (nrows > kLpItemLimit) return Err::TooManyRows;
    if (r->rows.nz > kLpItemLimit || r->qobj.nz > kLpItemLimit) return Err::TooManyCoefs;
    const int colspace = std::max(static_cast<int>(colspace64), 1);
    const int rowspace = std::max(static_cast<int>(rowspace64), 1);

    int status = copy_out(&m->obj, r->obj, std::min(ncols, r->obj_count), colspace);
    if (status) return status;
    // Zeroes the columns first seen after the objective, and the spare ones: with 2 objective
    // columns out of 5 and no spare, entries 2 to 4 are set here.
    for (int j = std::min(ncols, r->obj_count); j < colspace; ++j) m->obj[j] = 0.0;
    if ((status = copy_out(&m->rhs, r->rows.rhs, nrows, rowspace))) return status;
    if ((status = copy_out(&m->sense, r->rows.sense, nrows, rowspace))) return status;
    int nzspace = 0;
    status = build_matrix(r, ncols, colspace, want.spare_nz, &m->matbeg, &m->matcnt, &m->matind,
                          &m->matval, &nzspace);
    if (status) return status;
    m->lb = alloc_array<double>(static_cast<size_t>(colspace));
    m->ub = alloc_array<double>(static_cast<size_t>(colspace));
    m->objname = alloc_zeroed<char>(kLpNameMax + 1);
    m->rhsname = alloc_zeroed<char>(kLpNameMax + 1);
    if (want.types) m->ctype = alloc_array<char>(static_cast<size_t>(colspace));
    if (!m->lb || !m->ub || !m->objname || !m->rhsname || (want.types && !m->ctype))
        return QVRERR_NO_MEMORY;
    // The defaults cover the spare columns as well, and must stand before apply_bounds, which
    // changes only the columns that were bounded or declared.
    std::fill(m->lb, m->lb + colspace, 0.0);
    std::fill(m->ub, m->ub + colspace, kLpInfinity);
    if (m->ctype) std::fill(m->ctype, m->ctype + colspace, 'C');
    std::strcpy(m->objname, objname_in);
    std::strcpy(m->rhsname, "rhs");

    int rownamebytes = 0, colnamebytes = 0;
    if (nrows > 0 && (status = warn_row_repeats(r, objname_in))) return status;
    status = names_to_arrays(r->rows.names, nrows, rowspace, want.spare_rowname_bytes,
                             &m->rowname, &m->rowstore, &rownamebytes);
    if (status) return status;

    if ((status = apply_bounds(r, ncols, m->lb, m->ub, m->ctype))) return status;

    const bool want_sets = want.sets != SosSection::Unread;
    if (want_sets && r->nsos > 0) {
        if ((status = copy_out(&m->sostype, r->sos_type, r->nsos, r->nsos)) ||
            (status = copy_out(&m->sosbeg, r->sos_beg, r->nsos, r->nsos)) ||
            (status = copy_out(&m->sosind, r->sos_ind, r->nsosnz, r->nsosnz)) ||
            (status = copy_out(&m->soswt, r->sos_wt, r->nsosnz, r->nsosnz)))
            return status;
    }
    int qspace = 0;
    if (want.quadratic && r->qobj.nz > 0) {
        int64_t q64 = int64_t{r->qobj.nz} + want.spare_qnz;
        if (q64 >= 262500000) return Err::ProblemTooLarge;
        qspace = static_cast<int>(q64);
        m->qbeg = alloc_array<int>(static_cast<size_t>(colspace));
        m->qcnt = alloc_array<int>(static_cast<size_t>(colspace));
        m->qind = alloc_array<int>(static_cast<size_t>(qspace));
        m->qval = alloc_array<double>(static_cast<size_t>(qspace));
        if (!m->qbeg || !m->qcnt || !m->qind || !m->qval) return QVRERR_NO_MEMORY;
        // The columns are laid out up to colspace, not ncols, because qbeg and qcnt have entries
        // for the spare columns too.
        lpf_qstore_to_columns(colspace, &r->qobj, m->qbeg, m->qcnt, m->qind, m->qval);
    }
    if (want.qconstraints && r->qcset) {
        status = names_warn_repeats(r->qcset->names, "Quadratic constraint", nullptr, nullptr, 0,
                                    r->env);
        if (status) return status;
    }
    status = names_to_arrays(r->cols, ncols, colspace, want.spare_colname_bytes, &m->colname,
                             &m->colstore, &colnamebytes);
    if (status) return status;
    // The pools move after the other steps that can fail, so an earlier failure leaves them whole
    // with the reader, which frees them.
    if (want.pools && r->cuts.count > 0 && (status = take_pool(&r->cuts, &m->user_cuts)))
        return status;
    if (want.pools && r->lazy.count > 0 &&
        (status = take_pool(&r->lazy, &m->lazy_constraints)))
        return status;

    // Nothing fails from here on.
    const char *shown = r->interactive ? "<stdin>" : r->filename;
    // These warnings name parts that were read but not requested. Printed this late, they appear
    // only for a model that was built.
    if (r->ndecl > 0 && !want.types)
        msg_print(r->env->chan_warning,
                  "Problem %s contains integer variable declarations, ignored.\n", shown);
    if (r->qobj.nz > 0 && !want.quadratic)
        msg_print(r->env->chan_warning,
                  "Problem %s contains quadratic objective coefficients, ignored.\n", shown);
    if (r->qcset && r->qcset->count > 0 && !want.qconstraints)
        msg_print(r->env->chan_warning, "Problem %s contains quadratic constraints, ignored.\n",
                  shown);
    m->cols = ncols;
    m->rows = nrows;
    m->objsen = r->objsen;
    m->col_room = colspace;
    m->row_room = rowspace;
    m->nz_room = nzspace;
    m->colstore_bytes = colnamebytes;
    m->rowstore_bytes = rownamebytes;
    // sostype was allocated only when sets were both wanted and present, so it decides whether the
    // counts are set.
    if (m->sostype) m->numsos = r->nsos, m->numsosnz = r->nsosnz;
    m->q_room = qspace;
    // The exchange leaves the reader without the set, so free_reader does not free what the model
    // now owns.
    if (want.qconstraints && r->qcset && r->qcset->count > 0)
        m->qcset = std::exchange(r->qcset, nullptr);
    return 0;
}

}  // namespace

int lpf_check_limits(Environment *env) {
    const LpSettings *s = run_lp(env);
    // Twice the column limit is tested because start_reader allocates two bound records per
    // column, plus one; the 64-bit product cannot overflow.
    if (s->rowreadlim > kLpRowLimit || 2 * int64_t{s->colreadlim} > kLpNzLimit ||
        s->nzreadlim > kLpNzLimit || env->qp_settings->qpnzreadlim > kLpNzLimit)
        return Err::ProblemTooLarge;
    return 0;
}

namespace {

// Below this many bytes the settings' sizes serve: the few growths cost less than fresh
// memory, which a small read would take from the kernel page by page every time.
constexpr int64_t kLpSizedFrom = int64_t{16} << 20;

struct LpReadSizes {
    int cols, rows, nz;
};

// Sizes for a file of the given bytes (-1 when unknown, as for standard input or a pipe):
// the settings, raised for a large file to what it likely holds, so that it is read without
// repeated growth and copying of its arrays. An LP file spends a dozen bytes or more on each
// coefficient and well over a hundred on each row or column; blocks that the estimate leaves
// untouched cost address space only. The column estimate is lower: the name index is touched
// all over and doubles cheaply.
LpReadSizes read_sizes(const LpSettings *s, int64_t bytes) {
    LpReadSizes z{std::max(s->colreadlim, 1), std::max(s->rowreadlim, 1),
                  std::max(s->nzreadlim, 1)};
    if (bytes < kLpSizedFrom) return z;
    // An estimate can only raise a setting, and is itself capped by the limit. A file of 32 MiB
    // suggests 104857 columns, 209715 rows and 2796202 coefficients; a larger setting wins over
    // these.
    auto raise = [](int have, int64_t want, int64_t limit) {
        return static_cast<int>(std::max<int64_t>(have, std::min(want, limit)));
    };
    z.cols = raise(z.cols, bytes / 320, kLpRowLimit);
    z.rows = raise(z.rows, bytes / 160, kLpRowLimit);
    z.nz = raise(z.nz, bytes / 12, kLpNzLimit);
    return z;
}

// Bytes of the regular file behind stream, or -1.
int64_t stream_bytes(FILE *stream) {
    struct stat st;
    if (fstat(fileno(stream), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return static_cast<int64_t>(st.st_size);
}

// Allocates the reader's stores. A failure returns at once and leaves the earlier ones in place
// for free_reader. Columns, rows and entries follow the file size, but the bound and declaration
// arrays follow the setting alone.
int start_reader(LpReader *r, int64_t file_bytes) {
    const LpReadSizes z = read_sizes(run_lp(r->env), file_bytes);
    const int colread = std::max(run_lp(r->env)->colreadlim, 1);
    int status = 0;
    r->line = alloc_zeroed<char>(kLpLineBuffer);
    if (!r->line) return QVRERR_NO_MEMORY;
    lpf_init_char_classes(r->table);
    // Allows 17 bytes per column name to begin with; the product is formed in 64 bits and capped
    // before it becomes an int.
    int64_t bytes = std::min<int64_t>(int64_t{17} * z.cols, kNamesMaxBytes);
    r->cols = names_create(z.cols, static_cast<int>(bytes), 'x', 0, &status);
    if (!r->cols) return status ? status : QVRERR_NO_MEMORY;
    names_set_flag(r->cols, 1);
    names_set_grow_names(r->cols, 12000);
    names_set_grow_bytes(r->cols, 204000);
    if ((status = lpf_index_create(&r->colindex, z.cols))) return status;
    if ((status = lpf_rowset_create(&r->rows, z.rows, z.nz))) return status;
    if ((status = lpf_rowset_create(&r->cuts, 100, 1000))) return status;
    if ((status = lpf_rowset_create(&r->lazy, 100, 1000))) return status;
    if ((status = lpf_qterms_create(&r->qterms))) return status;
    r->bound_cap = 2 * colread + 1;
    r->bound_col = alloc_array<int>(static_cast<size_t>(r->bound_cap));
    r->bound_kind = alloc_array<char>(static_cast<size_t>(r->bound_cap));
    r->bound_val = alloc_array<double>(static_cast<size_t>(r->bound_cap));
    r->decl_cap = colread + 1;
    r->decl_col = alloc_array<int>(static_cast<size_t>(r->decl_cap));
    r->decl_kind = alloc_array<char>(static_cast<size_t>(r->decl_cap));
    if (!r->bound_col || !r->bound_kind || !r->bound_val || !r->decl_col || !r->decl_kind)
        return QVRERR_NO_MEMORY;
    return 0;
}

void free_reader(LpReader *r) {
    mem_free(&r->line);
    names_free(&r->cols);
    lpf_index_free(&r->colindex);
    // A null begin means that the set was never created or that take_pool has moved it into the
    // model. The reader may be only partly set up here, which works because it was allocated
    // zeroed.
    if (r->rows.begin) lpf_rowset_free(&r->rows);
    if (r->cuts.begin) lpf_rowset_free(&r->cuts);
    if (r->lazy.begin) lpf_rowset_free(&r->lazy);
    lpf_qterms_free(&r->qterms);
    lpf_qstore_free(&r->qobj);
    lpf_qstore_free(&r->qcon);
    qc_set_free(&r->qcset);
    mem_free(&r->obj);
    mem_free(&r->bound_col), mem_free(&r->bound_kind), mem_free(&r->bound_val);
    mem_free(&r->decl_col), mem_free(&r->decl_kind);
    mem_free(&r->sos_type), mem_free(&r->sos_beg), mem_free(&r->sos_ind), mem_free(&r->sos_wt);
}

}  // namespace

// Runs the whole read: open, size the stores, read the sections, build the model, close and free.
// Once the reader exists there is no early return; each step tests r->status or the section code,
// so every path reaches the clean-up at the end.
int lpf_read_model(Environment *env, Channel *prompt, const char *filename,
                   const ReadRequest &want, ModelData **out) {
    *out = nullptr;
    int status = lpf_check_limits(env);
    if (status) return status;
    LpReader *r = alloc_zeroed<LpReader>(1);
    if (!r) return QVRERR_NO_MEMORY;
    r->env = env;
    r->prompt = prompt;
    r->filename = filename;
    r->objsen = 1;
    char objname[kLpNameMax + 1] = "obj";
    if (filename && filename[0]) {
        r->file = fio_open_read(env, filename, "r", ".lp", 0, 1, &r->status);
    } else {
        r->file = stdin;
        r->interactive = 1;
        msg_print(prompt, "Enter new problem ['end' on a separate line terminates]:\n");
        msg_flush_channel(prompt);
    }
    if (r->file && !r->status)
        r->status = start_reader(r, r->interactive ? -1 : stream_bytes(r->file));
    // Starting from LPS_ERROR skips every section when the open or the set-up failed. After that,
    // each section reader returns the code that stopped it, and the tests below take the sections
    // in one fixed order, passing over those that are absent.
    int code = LPS_ERROR;
    if (r->file && !r->status) code = read_objective(r);
    if (code != LPS_ERROR && (r->status = take_objective(r, objname))) code = LPS_ERROR;
    if (code & kLpsRowFlag) code = read_constraints(r, code);
    // Nothing after the constraints uses these two stores, so their memory goes back before the
    // model is built. free_reader frees them again, so the calls must leave them empty.
    lpf_qterms_free(&r->qterms);
    lpf_qstore_free(&r->qcon);
    if (code == LPS_BOUNDS) code = lpf_read_bounds(r);
    if (code != LPS_ERROR && (code & kLpsDeclFlag)) code = lpf_read_declarations(r, code);
    if (code == LPS_SOS) code = lpf_read_sos(r);
    if (code != LPS_ERROR && code != LPS_END)
        msg_print(env->chan_warning, "Warning: 'End' missing.\n");
    mem_free(&r->line);
    ModelData *m = nullptr;
    // Only r->status is tested here, not the section code, so a section reader that returns
    // LPS_ERROR must also have set the status.
    if (!r->status) r->status = model_data_create(&m);
    if (!r->status) r->status = build_model(r, want, m, objname);
    if (r->file && !r->interactive) {
        // Standard input is left open. A failed close makes the read fail too, but does not
        // replace an earlier error, and the finished model is then freed below.
        int closed = fio_close(filename, &r->file);
        if (closed && !r->status) r->status = err_print(env, QVRERR_FAIL_OPEN_READ, filename);
    }
    status = r->status;
    if (status) model_data_free(&m);
    *out = m;
    free_reader(r);
    mem_free(&r);
    return status;
}
