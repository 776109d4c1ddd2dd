// Vector files. Layout: "NAME" and the problem name; " c  name  primal  reduced-cost" per
// column and " r  name  slack  dual" per row, names padded to one width; "ENDATA". Values are
// in the caller's terms (unscaled, 'G' slacks and maximisation signs as the queries give them).
#include "io/vector_file.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "env/channels.h"
#include "env/env.h"
#include "env/error_codes.h"
#include "env/errors.h"
#include "env/files.h"
#include "env/memory.h"
#include "env/sort.h"
#include "env/text_fields.h"
#include "env/utility.h"
#include "model/model.h"
#include "model/start.h"
#include "solve/presolved_changes.h"

namespace {

// The longest key that matters, ENDATA, takes 6 of these characters, and buffers of this size add
// one for the terminator.
constexpr int kVecKeyMax = 10;   // characters of the key field

// The name field of both kinds: the wider of the column and the row name width.
int vector_name_width(const LpData *d) {
    // Both sections share one width, so the writer's value columns line up across them and the
    // reader's single name buffer fits a row or a column name.
    return std::max(rd_name_list_width(d->cols, d->colnames),
                    rd_name_list_width(d->rows, d->rownames));
}

// State of one read. vec_readcopy fills env, d, width and line_size, which have no defaults,
// allocates the arrays and releases them at its end; the two functions below only borrow them.
struct VectorReader {
    Environment *env;
    const LpData *d;
    FILE *file = nullptr;
    char *line = nullptr;   // line_size bytes
    int line_size;
    char *name = nullptr;   // width + 1 bytes
    int width;
    // Column indices in name order, the permutation the name lookup searches; d->colnames itself
    // keeps its order. row_order does the same for rows.
    int *col_order = nullptr;
    int *row_order = nullptr;
    double *x = nullptr, *dj = nullptr, *slack = nullptr, *pi = nullptr;
    int line_no = 0;
    int warnings = 0;       // truncations, unknown names and keys, printed to 20
    // One short line is enough to set this for the whole file, and vec_readcopy then passes on
    // neither dj nor pi.
    bool no_duals = false;  // a line lacked its second value
    bool endata = false;    // the last key read was exactly ENDATA
    unsigned char classes[256];
};

// One line after NAME; 1 to read on, 0 at the end of the records, or a negated error.
int read_vector_line(VectorReader *r) {
    Environment *env = r->env;
    char key[kVecKeyMax + 1], first[kRdNumberMax + 1], second[kRdNumberMax + 1];
    const int ln = r->line_no;
    // Each call continues where the previous field ended, so the four reads must stay in this
    // order: key, name, first value, second value.
    const char *p = rd_read_field(env, r->line, key, kVecKeyMax, r->classes, ln, &r->warnings);
    p = rd_read_field(env, p, r->name, r->width, r->classes, ln, &r->warnings);
    p = rd_read_field(env, p, first, kRdNumberMax, r->classes, ln, &r->warnings);
    rd_read_field(env, p, second, kRdNumberMax, r->classes, ln, &r->warnings);
    // Set afresh by each line, so after the loop it describes the last line read. The match is
    // exact and case-sensitive.
    r->endata = std::strcmp(key, "ENDATA") == 0;
    if (!first[0]) {
        // A line without a first value ends the records if its key merely starts with 'E'. "END"
        // thus stops the read without an error, but leaves endata false and so draws the missing
        // ENDATA warning.
        if (key[0] == 'E') return 0;
        return err_print(env, Err::WrongEntryCount, ln);
    }
    if (!second[0]) r->no_duals = true;
    // Only the first letter of the key counts, in either case: "C" and "col" both give 'c'. The
    // cast to unsigned char is needed because tolower is undefined for negative values other than
    // EOF.
    const char kind = static_cast<char>(std::tolower(static_cast<unsigned char>(key[0])));
    double v1 = 0.0, v2 = 0.0;
    int st = rd_parse_number(env, first, r->classes, ln, &v1);
    if (!st) st = rd_parse_number(env, second, r->classes, ln, &v2);
    if (st) return st;
    const char **colnames = const_cast<const char **>(r->d->colnames);
    const char **rownames = const_cast<const char **>(r->d->rownames);
    if (kind == 'r') {
        // The result indexes the problem's own row order, not the sorted one. If a name occurs on
        // several lines, the last one wins.
        const int i = rd_find_sorted_name(env, rownames, r->name, r->row_order, r->d->rows);
        if (i < 0) {
            rd_warn(env, &r->warnings, "Warning, line %d: '%.255s' is not a row.\n", ln, r->name);
        } else {
            r->slack[i] = v1;
            r->pi[i] = v2;
        }
    } else if (kind == 'c') {
        const int j = rd_find_sorted_name(env, colnames, r->name, r->col_order, r->d->cols);
        if (j < 0) {
            // An unknown name costs only its own line: the values are dropped, a warning is
            // counted and reading goes on.
            rd_warn(env, &r->warnings, "Warning, line %d: '%.255s' is not a variable.\n", ln,
                    r->name);
        } else {
            r->x[j] = v1;
            r->dj[j] = v2;
        }
    } else {
        rd_warn(env, &r->warnings, "Warning, line %d: Unrecognized key '%c'.\n", ln, kind);
    }
    return 1;
}

// Returns 0 both at an 'E' line and at the end of the file; r->endata tells the caller which it
// was. The problem name after NAME is not compared with the problem being loaded.
int read_vectors(VectorReader *r) {
    if (!rd_read_data_line_sized(r->file, r->line, r->line_size, r->classes, &r->line_no) ||
        !fio_prefix_match_nocase("NAME", r->line))
        return err_print(r->env, Err::NoNameSection, r->line_no);
    while (rd_read_data_line_sized(r->file, r->line, r->line_size, r->classes, &r->line_no)) {
        const int st = read_vector_line(r);
        if (st < 0) return st;
        if (st == 0) break;
    }
    return 0;
}

}  // namespace

int vec_write(Environment *env, Problem *lp, const char *filename) {
    // Each line carries a primal and a dual value, so a start with only one of them is refused
    // before the file is opened.
    if (!lp_start_has_primal(lp) || !lp_start_has_dual(lp)) return Err::NoVectorSoln;
    if (!filename || !*filename) return QVRERR_NO_FILENAME;
    const LpData *d = lp->data;
    const int n = d->cols, m = d->rows;
    // At least one element is requested, so a problem without rows or columns does not ask for an
    // empty array and a null result can be read as lack of memory.
    double *x = alloc_array<double>(std::max(n, 1));
    double *dj = alloc_array<double>(std::max(n, 1));
    double *slack = alloc_array<double>(std::max(m, 1));
    double *pi = alloc_array<double>(std::max(m, 1));
    FILE *file = nullptr;
    int status = 0;
    if (!x || !dj || !slack || !pi) {
        status = QVRERR_NO_MEMORY;
        goto done;
    }
    file = fio_open_write(filename, "w", 1);
    if (!file) {
        status = err_print(env, QVRERR_FAIL_OPEN_WRITE, filename);
        goto done;
    }
    lp_start_user_values(lp, x, slack, dj, pi);
    {
        // The cap equals the .255 precision in the formats below, so padding never exceeds the
        // longest name printed. With w = 8, the name "x1" is followed by six blanks.
        const int w = std::min(vector_name_width(d), 255);
        const char **cn = const_cast<const char **>(d->colnames);
        const char **rn = const_cast<const char **>(d->rownames);
        std::fprintf(file, "NAME          %.255s\n", d->name ? d->name : "");
        // A width of 23 holds the longest value, such as -1.234567890123456e-100, so the columns
        // stay aligned.
        for (int j = 0; j < n; ++j)
            std::fprintf(file, " c  %-*.255s  %23.15e  %23.15e\n", w,
                         names_default_column(env, cn, n, j), x[j], dj[j]);
        for (int i = 0; i < m; ++i)
            std::fprintf(file, " r  %-*.255s  %23.15e  %23.15e\n", w,
                         names_default_row(env, rn, m, i), slack[i], pi[i]);
        std::fprintf(file, "ENDATA\n");
    }
    // Buffered output can fail as late as the close, so its result decides the status; the fprintf
    // results are not examined.
    if (fio_close_written(filename, &file))
        status = err_print(env, QVRERR_FAIL_OPEN_WRITE, filename);
// Success and failure both end here, which is why file and the four arrays are set before the
// first jump.
done:
    fio_close(filename, &file);
    mem_free(&x);
    mem_free(&dj);
    mem_free(&slack);
    mem_free(&pi);
    return status;
}

int vec_readcopy(Environment *env, Problem *lp, const char *filename) {
    const LpData *d = lp->data;
    // Lines are matched to rows and columns by name alone, so both name lists must exist.
    if (!d->colnames || !d->rownames) return Err::NoNames;
    if (!filename) return QVRERR_NULL_POINTER;
    VectorReader r;
    r.env = env;
    r.d = d;
    int status = 0;
    r.file = fio_open_read(env, filename, "r", ".vec", 0, 1, &status);
    // Nothing has been allocated yet, so a direct return leaks nothing.
    if (!r.file) return status ? status : -QVRERR_FAIL_OPEN_READ;
    const int n = d->cols, m = d->rows;
    r.width = vector_name_width(d);
    // A written line takes 54 characters besides the name (4 + 2 + 23 + 2 + 23), plus newline and
    // terminator, so 72 leaves 16 spare. Width 8 gives 512, width 500 gives 572.
    r.line_size = std::max(r.width + 72, 512);
    r.line = alloc_array<char>(r.line_size);
    r.name = alloc_array<char>(r.width + 1);
    r.col_order = alloc_array<int>(std::max(n, 1));
    r.row_order = alloc_array<int>(std::max(m, 1));
    // Zeroed because the file need not name every row and column: those it omits enter the start
    // with 0.
    r.x = alloc_zeroed<double>(std::max(n, 1));
    r.dj = alloc_zeroed<double>(std::max(n, 1));
    r.slack = alloc_zeroed<double>(std::max(m, 1));
    r.pi = alloc_zeroed<double>(std::max(m, 1));
    if (!r.line || !r.name || !r.col_order || !r.row_order || !r.x || !r.dj || !r.slack || !r.pi) {
        status = QVRERR_NO_MEMORY;
    } else {
        rd_init_char_classes(r.classes);
        // The sorts permute these indices, so they must begin as the identity, and both must be
        // done before the first lookup in read_vectors.
        for (int j = 0; j < n; ++j) r.col_order[j] = j;
        for (int i = 0; i < m; ++i) r.row_order[i] = i;
        rd_sort_name_index(n, const_cast<const char **>(d->colnames), r.col_order);
        rd_sort_name_index(m, const_cast<const char **>(d->rownames), r.row_order);
        status = read_vectors(&r);
        rd_warn_summary(env, r.warnings);
    }
    // The start is handed over only after a read without error; a missing ENDATA or missing duals
    // merely warn.
    if (!status) {
        if (!r.endata) msg_print(env->chan_warning, "Warning: 'ENDATA' missing.\n");
        if (r.no_duals) msg_print(env->chan_warning, "Warning: No dual values.\n");
        status = solve_copy_user_start(env, lp, nullptr, nullptr, r.x, r.slack,
                                       r.no_duals ? nullptr : r.dj, r.no_duals ? nullptr : r.pi);
    }
    // Every path after the successful open passes here, including a failed allocation.
    fio_close(filename, &r.file);
    mem_free(&r.line);
    mem_free(&r.name);
    mem_free(&r.col_order);
    mem_free(&r.row_order);
    mem_free(&r.x);
    mem_free(&r.dj);
    mem_free(&r.slack);
    mem_free(&r.pi);
    return status;
}
