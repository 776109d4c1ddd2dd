// The SAV file: the library's binary image of a problem (LP data in user units, names, an
// optional basis, column types and special ordered sets, the quadratic objective, the user-cut
// and lazy-constraint pools and the quadratic constraints), written in the host's byte order
// and read in either order.
//
// Layout: six counted strings (signature first), 17 int32 header values, the body arrays, then
// the MIP, quadratic-objective, cut and quadratic-constraint sections that the signature
// announces. Column-indexed arrays hold G entries: the structural columns followed by one range
// column per ranged row; readers use the first ncols of them.
#pragma once
#include <cstdint>
#include <cstdio>

struct Environment;
struct Problem;
struct QConstraintSet;
struct UserRowPool;

// Header counts are refused beyond this (sums compared unsigned, so negatives fail too).
constexpr uint32_t kSavCountLimit = 262499999;

// Everything one SAV file holds, as a reader returns it. Every pointer is owned (library
// allocator) until handed over; sav_data_free frees what is left and zeroes the counts.
// Counted strings and name stores end with a NUL one past their counted length.
struct SavData {
    int ncols, nrows;            // structural columns and rows
    int nthird;                  // T: names of the third kind
    int objsen;                  // 1 minimise, -1 maximise
    double *obj, *rhs;           // G and H entries
    char *sense;                 // H entries of 'L', 'E', 'G', 'R'
    int *matbeg, *matcnt;        // G entries; column j at matbeg[j] .. matbeg[j]+matcnt[j]-1
    int *matind;                 // NZ row indices
    double *matval;              // NZ values
    double *lb, *ub;             // G entries
    double *rngval;              // H entries; NULL without range values
    int *reserved_a[4];          // RA entries each; NULL when RA = 0
    int *reserved_b_int;         // RB entries
    double *reserved_b_dbl;      // RB entries
    char *probname, *objname, *rhsname, *rngname, *bndname;   // NULL when empty
    char **colname;              // G + 1 pointers, ncols set into colstore; NULL without names
    char *colstore;              // Lc bytes (+ a closing NUL)
    char **rowname;              // H + 1 pointers, nrows set into rowstore
    char *rowstore;              // Lr bytes (+ a closing NUL)
    char **thirdname;            // RA + 1 pointers, nthird set into thirdstore
    char *thirdstore;            // Lt bytes (+ a closing NUL)
    int colspace, rowspace, nzspace;   // G, H, NZ, each at least 1 after a read
    int64_t colroom;             // entries obj, lb, ub, matbeg and matcnt have room for
    int64_t rowroom;             // entries rhs, sense and rngval have room for
    int64_t nzroom;              // entries matind and matval have room for: NZ + 1 + spare
    int64_t colstore_room;       // bytes of colstore when its names lie back to back in order
    int64_t rowstore_room;       // from its start; else 0 (the same for rowstore)
    int count_a, count_b;        // RA, RB
    int colnamespace, rownamespace, thirdnamespace;   // Lc, Lr, Lt
    char *ctype;                 // G column types (with the spare room of the column arrays);
                                 // NULL when the file stores none
    int numsos, numsosnz;
    char *sostype;               // numsos entries of '1' or '2'
    int *sospri;                 // numsos priorities; NULL when the file stores none
    int *sosbeg;                 // numsos begins into sosind and soswt
    int *sosind;                 // numsosnz member columns
    double *soswt;               // numsosnz weights
    int *qmatbeg, *qmatcnt;      // G entries; NULL for a diagonal Q
    int *qmatind;                // qnz row indices; NULL for a diagonal Q
    double *qmatval;             // qnz values (one per column for a diagonal Q)
    int qnz;                     // 0 without a quadratic objective
    UserRowPool *user_cuts;      // NULL when the file has no user-cut pool
    UserRowPool *lazy_constraints;
    QConstraintSet *qcset;       // NULL without quadratic constraints
    int *cstat, *rstat;          // ncols and nrows basis statuses; NULL without a basis
};

void sav_data_free(SavData *data);

// Entries of unread room behind the column (G), row (H) and matrix (NZ) arrays, for a caller
// that hands the arrays on to a problem with room to grow; with names, the name stores also get
// the bytes a problem keeps for the names of its range columns and spare items.
struct SavSpare {
    int cols, rows, nz;
    bool names;
};

// Reads filename (default extension ".sav", compressed names through gzip) into *out, first in
// the byte order QVR_PARAM_REVERSEIND names, then once more in the other order when the header
// does not fit. The arrays get the spare room asked for (negative counts as 0). Returns 0, a
// positive code not yet printed (1001, 1561), or a negated code already printed (1423, 1560,
// 1563). On failure *out holds nothing.
int sav_read_core(Environment *env, const char *filename, SavData *out, SavSpare spare = {});

// Writes lp (made current, relaxed and fixed problems redirected by the caller) to filename.
// 0 or a status: 1421, 1001, 1562 unprinted; 1422 printed and negated.
int sav_write_core_problem(Environment *env, Problem *lp, const char *filename);
// The writer behind the "SAV" extension of the write dispatch: frame, write, report.
int sav_write_prob(Environment *env, Problem *lp, const char *filename);

// ---- Sections of the model parts -----------------------------------------------------------

// The quadratic objective in user units (scaled values multiplied back by the column factors
// col_scale, or as held when it is NULL), compacted column by column over G columns.
int qp_sav_write(const Problem *lp, FILE *file, int ncols_internal, const double *col_scale);
// The quadratic constraints with their names.
int qc_sav_write(const Problem *lp, FILE *file);

// ---- The array readers ------------------------------------------------------------------------

// The output cells of the array readers, in the order of their arguments. The plain reader
// fills the LP cells, the MIP reader also the column types and sets, the quadratic reader also
// Q; cstat and rstat come last in each.
struct SavCells {
    int *ncols, *nrows, *nthird, *objsen;
    double **obj, **rhs;
    char **sense;
    int **matbeg, **matcnt, **matind;
    double **matval, **lb, **ub, **rngval;
    int **reserved_a[4], **reserved_b_int;
    double **reserved_b_dbl;
    char **probname, **objname, **rhsname, **rngname, **bndname;
    char ***colname;
    char **colstore;
    char ***rowname;
    char **rowstore;
    char ***thirdname;
    char **thirdstore;
    int *colspace, *rowspace, *nzspace, *count_a, *count_b;
    int *colnamespace, *rownamespace, *thirdnamespace;
    char **ctype;                            // MIP and quadratic readers
    int *numsos, *numsosnz;
    char **sostype;
    int **sospri, **sosbeg, **sosind;
    double **soswt;
    int **qmatbeg, **qmatcnt, **qmatind;     // quadratic reader
    double **qmatval;
    int *qnz;
    int **cstat, **rstat;
};

// Which cells a reader fills.
enum class SavCellSet { Lp, Mip, Quadratic };

// Checks the environment (1002) and every cell of the set (1004), clears them, reads the file
// and hands the arrays over; data outside the set is read and freed. On failure every cell
// holds 0 or NULL. 0, a positive code or a negated printed one.
int sav_read_cells(Environment *env, const char *filename, const SavCells &cells, SavCellSet set);

// ---- Perturbed copies -------------------------------------------------------------------------

enum class PerturbSide { Primal, Dual };

// Writes lp (framed by the caller) with its right-hand sides and upper bounds (Primal) or its
// objective (Dual) perturbed by random steps of at most epsilon, the generator seeded with 1
// before and after; the changed arrays are put back whatever the write returned.
int sav_write_perturbed(Environment *env, Problem *lp, const char *filename, double epsilon,
                        PerturbSide side);

// ---- The presolved problem ----------------------------------------------------------------------

// Writes lp's reduced problem as a SAV file: the live one when its presolve settings are the
// present ones, else one made by presolving anew (the record is freed and the scaling restored
// afterwards). *offset is the reduced problem's objective offset (0 on failure). 1103 when
// presolve leaves no reduced problem; 1017 for a MIP and 1018 for a QP, whose presolve loops
// this library does not run here.
int sav_write_presolved(Environment *env, Problem *lp, const char *filename, double *offset);
