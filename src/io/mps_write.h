// The MPS writer: a problem as fixed-width MPS text whose name fields widen to the longest
// name, with every number in a 12-character field, and the section writers that the dual
// writer and the quadratic-objective file writer share.
//
// Writers return 0, a positive code not yet reported, or -code already printed.
#pragma once
#include <cstdio>

struct Environment;
struct Problem;
struct QConstraintSet;

// Bytes a number text needs: 12 characters for the values of two-digit exponents, up to
// kRdNumberMax (the characters the reader takes in a number field) beyond the exponents the
// readers take, and the terminator.
constexpr int kMpsFieldBytes = 32;
// Names are written padded to the field width and cut at this many characters.
constexpr int kMpsNameMax = 255;
// Entries share a line in pairs while the field width is at most this.
constexpr int kMpsPairWidth = 32;

// The 12-character text of value: 11 significant digits for values >= 0 (negative zero
// included), '-' and 10 for negative ones, in plain notation for decimal exponents -3 .. 10
// (9 for negative values) and in exponent notation otherwise, trailing zeros of the fraction
// dropped. Infinities are written as the library's infinity 1E+20, NaN as "NaN". A decimal
// exponent beyond what the readers take moves into the digits ("12.5E+37" for 1.25e38), in at
// most kRdNumberMax characters; false when even that does not hold the value (magnitudes
// from about 1e59 and nonzero ones below about 1e-56). out holds kMpsFieldBytes bytes.
bool mps_format_field(char *out, double value);

// A copy of name, or of fallback when name is NULL or empty, into *copy (library memory);
// *width is raised to the copy's length (at most kMpsNameMax). 0 or QVRERR_NO_MEMORY.
int mps_dup_name(const char *name, const char *fallback, char **copy, int *width);

// The objective row shares the ROWS namespace with the rows and quadratic constraints: when
// its name is taken by one of them, the file could not be read (a repeated row), so the
// objective is written as the first of "obj", "obj1", "obj2", ... that no row holds. So is
// an objective name that is no field (blanks inside, or a '$' that makes the rest of a line
// a comment). *objname (library memory) is replaced then, and *width raised to the new
// name's length. 0 or QVRERR_NO_MEMORY.
int mps_free_objective_name(char **objname, int m, const char *const *rownames, int nqc,
                            const char *const *qcnames, int *width);

// Where the section writers write: an open file and the name width W (8 .. kMpsNameMax).
// A failed write is found by the file's error flag when the file is closed.
struct MpsOut {
    FILE *file;
    int width;
    bool lost = false;   // a number was written that the readers cannot take back
};

// The columns as mps_write_columns reads them.
struct MpsColumnsIn {
    int ncols;
    const char *objname;
    const double *colscale;       // column factors of a scaled problem, else NULL
    const double *rowscale;       // row factors of a scaled problem, else NULL
    int objsen;                   // 1 minimise, -1 maximise: objective values are multiplied
    const double *obj;
    const int *beg, *cnt, *ind;   // entries of column j: beg[j] .. beg[j]+cnt[j]-1
    const double *val;
    const char *const *colnames;
    const char *const *rownames;
    const char *ctype;            // NULL: no integer markers
    // The linear parts of quadratic constraints, column-wise over ncols (qcbeg NULL: none);
    // qcind holds constraint numbers.
    const int *qcbeg, *qccnt, *qcind;
    const double *qcval;
    const char *const *qcnames;
};

// "ROWS", the objective row (N), then each row and each quadratic constraint with its sense.
void mps_write_rows(MpsOut *o, int nrows, const char *objname, const char *senses,
                    const char *const *rownames, const QConstraintSet *qcset,
                    const char *const *qcnames);
// "COLUMNS" with the integer markers around runs of integer columns, each column's objective
// entry (when nonzero or the column is empty), its matrix entries and its entries in the
// quadratic constraints' linear parts.
void mps_write_columns(MpsOut *o, const MpsColumnsIn *c);
// "RHS" with the nonzero right-hand sides of the rows and then of the quadratic constraints.
void mps_write_rhs(MpsOut *o, int nrows, const char *setname, const double *rowscale,
                   const double *rhs, const char *const *rownames, const QConstraintSet *qcset,
                   const char *const *qcnames);
// "RANGES" with |range value| of every 'R' row; nothing at all without range values.
void mps_write_ranges(MpsOut *o, int nrows, const char *setname, const char *const *rownames,
                      const char *senses, const double *rngval);
// "BOUNDS" (only with header set) with the bound lines of every column whose bounds or type
// need them.
void mps_write_bounds(MpsOut *o, int header, int ncols, const char *setname,
                      const double *colscale, const double *lb, const double *ub,
                      const char *const *colnames, const char *ctype);
// The bound lines of one column: FR; MI and UP; LO; FX; LO (when l != 0 or u < 0) and UP.
void mps_write_bound_line(MpsOut *o, const char *setname, const char *colname, double lb,
                          double ub);
// "QMATRIX" with one line per stored coefficient of the problem's Q (both triangles), values
// times the objective sense and unscaled by colscale; names NULL: default column names.
void mps_write_qmatrix(Environment *env, const Problem *lp, MpsOut *o, int ncols,
                       const char *const *colnames, const double *colscale, int objsen);
// One "QCMATRIX   name" block per quadratic constraint with the symmetric matrix of its
// terms, column by column. 0 or QVRERR_NO_MEMORY.
int mps_write_qcmatrix(MpsOut *o, int ncols, const char *const *colnames,
                       const QConstraintSet *qcset, const char *const *qcnames);

// The writer behind both MPS exports: generic nonzero ignores every name the problem holds.
// The handle is checked (a derived problem writes its working problem) and made current.
int mps_write_core(Environment *env, Problem *lp, const char *filename, int generic);
// The writers of the write dispatch: mps_write_core with the problem's names or generic ones,
// each reporting its own errors.
int mps_write_named(Environment *env, Problem *lp, const char *filename);
int mps_write_generic(Environment *env, Problem *lp, const char *filename);

// The dual of an LP as an MPS file (a minimisation); *objshift receives the constant that,
// added to the written problem's optimum and multiplied by -objective sense, gives the primal
// optimum.
int dual_write_core(Environment *env, Problem *lp, const char *filename, double *objshift);
