// Reading a basis file into status arrays (and, for superbasic files, value arrays). The normal
// mode serves the callers' reads and skips what it does not know with a warning; the strict mode
// serves the restart load, which must not start from a file of another problem.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "env/channels.h"
#include "env/env.h"
#include "env/error_codes.h"
#include "env/errors.h"
#include "env/files.h"
#include "env/memory.h"
#include "env/sort.h"
#include "env/text_fields.h"
#include "io/basis_file.h"
#include "model/model.h"
#include "simplex/spx_columns.h"

namespace {

struct BasisReader {
    Environment *env;
    FILE *file = nullptr;
    const char *filename;
    int mode;
    int ncols, nrows;
    const char **colnames;     // the caller's names, searched through col_order
    const char **rownames;
    const char *senses;        // NULL: superbasic and basic-value records are refused
    int *cstat, *rstat;
    double *xcol = nullptr;    // ncols values read; returned only for superbasic files
    double *xrow = nullptr;
    int *col_order = nullptr;  // name-sorted index of the columns
    int *row_order = nullptr;
    char *line = nullptr;      // line_size bytes
    int line_size;
    char *name1 = nullptr;     // name_width + 1 bytes each
    char *name2 = nullptr;
    int name_width;            // longest column or row name, at least 8
    int line_no = 0;
    int warnings = 0;          // truncations, unknown names and missing values, printed to 20
    int basic_values = 0;      // values given for basic variables
    int superbasics = 0;
    unsigned char classes[256];
};

int find_column(BasisReader *r, const char *name) {
    return rd_find_sorted_name(r->env, r->colnames, name, r->col_order, r->ncols);
}
int find_row(BasisReader *r, const char *name) {
    return rd_find_sorted_name(r->env, r->rownames, name, r->row_order, r->nrows);
}

// A whole decimal int in token (up to white space), or false.
bool parse_count(const char *token, int *out) {
    char *end = nullptr;
    errno = 0;
    const long v = std::strtol(token, &end, 10);
    if (end == token || errno == ERANGE || v < INT_MIN || v > INT_MAX) return false;
    if (*end && !std::isspace(static_cast<unsigned char>(*end))) return false;
    *out = static_cast<int>(v);
    return true;
}

// The start of the word after skip words, or NULL when the line has fewer.
const char *word_after(const char *text, int skip) {
    const char *p = text;
    for (int w = 0;; ++w) {
        while (*p && std::isspace(static_cast<unsigned char>(*p))) ++p;
        if (!*p) return nullptr;
        if (w == skip) return p;
        while (*p && !std::isspace(static_cast<unsigned char>(*p))) ++p;
    }
}

// Strict header: "NAME name Iterations k Rows m Cols n" must carry the problem's counts.
bool header_counts_match(const BasisReader *r) {
    int rows = 0, cols = 0;
    const char *rw = word_after(r->line, 5);
    const char *cw = word_after(r->line, 7);
    return rw && cw && parse_count(rw, &rows) && parse_count(cw, &cols) && rows == r->nrows &&
           cols == r->ncols;
}

// One record line; 0, or the status that ends the read.
int read_record(BasisReader *r) {
    Environment *env = r->env;
    char code[kRdCodeMax + 1], number[kRdNumberMax + 1];
    const int ln = r->line_no;
    const char *p = rd_read_field(env, r->line + 1, code, kRdCodeMax, r->classes, ln, &r->warnings);
    for (char *c = code; *c; ++c)
        *c = static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
    p = rd_read_field(env, p, r->name1, r->name_width, r->classes, ln, &r->warnings);
    const bool row_record = !std::strcmp(code, "SR") || !std::strcmp(code, "BR");
    const bool value_record = row_record || !std::strcmp(code, "SC");
    r->name2[0] = '\0';
    if (!value_record)
        p = rd_read_field(env, p, r->name2, r->name_width, r->classes, ln, &r->warnings);
    rd_read_field(env, p, number, kRdNumberMax, r->classes, ln, &r->warnings);
    if (value_record && !r->senses) return Err::SuperbasisNotAllowed;
    if (!code[0] || !r->name1[0]) return err_print(env, Err::WrongEntryCount, ln);
    const bool has_value = number[0] != '\0';
    double value = 0.0;
    if (has_value) {
        const int st = rd_parse_number(env, number, r->classes, ln, &value);
        if (st) return st;
    }
    const bool strict = r->mode == BAS_READ_STRICT;
    auto column = [&](const char *name) {
        const int j = find_column(r, name);
        if (j < 0 && !strict)
            rd_warn(env, &r->warnings, "Warning, line %d: '%.255s' is not a variable.\n", ln, name);
        return j;
    };
    auto row = [&](const char *name) {
        const int i = find_row(r, name);
        if (i < 0 && !strict)
            rd_warn(env, &r->warnings, "Warning, line %d: '%.255s' is not a row.\n", ln, name);
        return i;
    };
    if (!std::strcmp(code, "XU") || !std::strcmp(code, "XL")) {
        const int j = column(r->name1);
        if (j < 0 && strict) return kBasNoSuchColumn;
        if (j >= 0) {
            r->cstat[j] = BS_BASIC;
            if (has_value) {
                r->xcol[j] = value;
                ++r->basic_values;
            }
        }
        const int i = row(r->name2);
        if (i < 0 && strict) return kBasNoSuchRow;
        if (i >= 0) r->rstat[i] = code[1] == 'U' ? BS_UPPER : BS_LOWER;
        return 0;
    }
    if (!std::strcmp(code, "BS") || !std::strcmp(code, "UL") || !std::strcmp(code, "LL") ||
        !std::strcmp(code, "SC")) {
        const int j = column(r->name1);
        if (j < 0) return strict ? kBasNoSuchColumn : 0;
        if (code[0] == 'B') r->cstat[j] = BS_BASIC;
        else if (code[0] == 'U') r->cstat[j] = BS_UPPER;
        else if (code[0] == 'L') r->cstat[j] = BS_LOWER;
        else if (!has_value) rd_warn(env, &r->warnings, "Line %d: Missing basic value.\n", ln);
        else {
            r->cstat[j] = BS_FREE;
            r->xcol[j] = value;
            ++r->superbasics;
        }
        return 0;
    }
    if (row_record) {
        const int i = row(r->name1);
        if (i < 0) return strict ? kBasNoSuchRow : 0;
        if (!has_value) {
            rd_warn(env, &r->warnings, "Line %d: Missing basic value.\n", ln);
            return 0;
        }
        // The file holds a row's value in the caller's form, the form the start installers
        // take; it is passed on unchanged.
        r->xrow[i] = value;
        if (code[0] == 'S') {
            r->rstat[i] = BS_FREE;
            ++r->superbasics;
        } else {
            ++r->basic_values;
        }
        return 0;
    }
    return err_print(env, Err::BadBasisIndicator, ln, code);
}

int read_body(BasisReader *r) {
    if (!rd_read_data_line_sized(r->file, r->line, r->line_size, r->classes, &r->line_no) ||
        !fio_prefix_match_nocase("NAME", r->line))
        return err_print(r->env, Err::NoNameSection, r->line_no);
    if (r->mode == BAS_READ_STRICT && !header_counts_match(r)) return kBasCountMismatch;
    int more;
    while ((more = rd_read_data_line_sized(r->file, r->line, r->line_size, r->classes,
                                           &r->line_no)) &&
           std::isspace(static_cast<unsigned char>(r->line[0]))) {
        const int st = read_record(r);
        if (st) return st;
    }
    if (r->superbasics > 0 && r->basic_values < r->nrows) return Err::BasisMissingBasics;
    if (r->mode == BAS_READ_STRICT) {
        int basic = 0;
        for (int j = 0; j < r->ncols; ++j) basic += r->cstat[j] == BS_BASIC;
        for (int i = 0; i < r->nrows; ++i) basic += r->rstat[i] == BS_BASIC;
        if (basic < r->nrows) return Err::BasisMissingBasics;
    }
    if (!more || std::strncmp(r->line, "ENDATA", 6) != 0) {
        if (r->mode == BAS_READ_STRICT) return Err::NoEndata;
        msg_print(r->env->chan_warning, "Warning: 'ENDATA' missing.\n");
    }
    return 0;
}

}  // namespace

int bas_read_core(Environment *env, const char *filename, int ncols, int nrows,
                  char **colnames, char **rownames, int *cstat, int *rstat, double **xcol,
                  double **xrow, const char *senses, int mode) {
    if (!env_is_valid(env)) return QVRERR_NO_ENVIRONMENT;
    if (!cstat || !rstat) return QVRERR_NULL_POINTER;
    if (!colnames || !rownames) return Err::NoNames;
    if (ncols < 0 || nrows < 0) return QVRERR_BAD_ARGUMENT;
    if (!filename) return QVRERR_NULL_POINTER;
    if (xcol) *xcol = nullptr;
    if (xrow) *xrow = nullptr;
    BasisReader r;
    r.env = env;
    r.filename = filename;
    r.mode = mode;
    r.ncols = ncols;
    r.nrows = nrows;
    r.colnames = const_cast<const char **>(colnames);
    r.rownames = const_cast<const char **>(rownames);
    r.senses = senses;
    r.cstat = cstat;
    r.rstat = rstat;
    int status = 0;
    if (mode == BAS_READ_STRICT) {
        // The restart load reports a missing file by its own message.
        r.file = fio_open_read(env, filename, "r", nullptr, 1, 1, nullptr);
        if (!r.file) return QVRERR_FAIL_OPEN_READ;
    } else {
        r.file = fio_open_read(env, filename, "r", ".bas", 0, 1, &status);
        if (!r.file) return status ? status : -QVRERR_FAIL_OPEN_READ;
    }
    // The name fields hold the longest name of the problem, so that no name of it is cut.
    r.name_width = std::max(rd_name_list_width(ncols, r.colnames),
                            rd_name_list_width(nrows, r.rownames));
    r.line_size = std::max(2 * r.name_width + 46, 512);
    r.line = alloc_array<char>(r.line_size);
    r.name1 = alloc_array<char>(r.name_width + 1);
    r.name2 = alloc_array<char>(r.name_width + 1);
    r.xcol = alloc_zeroed<double>(std::max(ncols, 1));
    r.xrow = alloc_zeroed<double>(std::max(nrows, 1));
    r.col_order = alloc_array<int>(std::max(ncols, 1));
    r.row_order = alloc_array<int>(std::max(nrows, 1));
    if (!r.line || !r.name1 || !r.name2 || !r.xcol || !r.xrow || !r.col_order || !r.row_order) {
        status = QVRERR_NO_MEMORY;
    } else {
        rd_init_char_classes(r.classes);
        std::fill(cstat, cstat + ncols, BS_LOWER);
        std::fill(rstat, rstat + nrows, BS_BASIC);
        for (int j = 0; j < ncols; ++j) r.col_order[j] = j;
        for (int i = 0; i < nrows; ++i) r.row_order[i] = i;
        rd_sort_name_index(ncols, r.colnames, r.col_order);
        rd_sort_name_index(nrows, r.rownames, r.row_order);
        status = read_body(&r);
        rd_warn_summary(env, r.warnings);
    }
    if (!status && r.superbasics > 0) {
        if (xcol) *xcol = r.xcol, r.xcol = nullptr;
        if (xrow) *xrow = r.xrow, r.xrow = nullptr;
    }
    fio_close(filename, &r.file);
    mem_free(&r.line);
    mem_free(&r.name1);
    mem_free(&r.name2);
    mem_free(&r.xcol);
    mem_free(&r.xrow);
    mem_free(&r.col_order);
    mem_free(&r.row_order);
    return status;
}
