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
struct ModelData;
struct Problem;

// Header counts are refused beyond this (sums compared unsigned, so negatives fail too).
constexpr uint32_t kSavCountLimit = 262499999;

// What a SAV file holds beside its model: the names of the third kind and the reserved
// arrays, which no problem keeps, and the lengths of the file's arrays. Every pointer is owned
// (library allocator) until handed over; sav_extras_free frees what is left and zeroes the
// counts. Name stores end with a NUL one past their counted length.
struct SavExtras {
    int nthird;                  // T: names of the third kind
    char **thirdname;            // RA + 1 pointers, nthird set into thirdstore
    char *thirdstore;            // Lt bytes (+ a closing NUL)
    int thirdnamespace;          // Lt
    int *reserved_a[4];          // RA entries each; NULL when RA = 0
    int *reserved_b_int;         // RB entries
    double *reserved_b_dbl;      // RB entries
    int count_a, count_b;        // RA, RB
    int colspace, rowspace, nzspace;   // G, H, NZ, each at least 1
};
void sav_extras_free(SavExtras *extras);

// Entries of unread room behind the column (G), row (H) and matrix (NZ) arrays, for a caller
// that hands the arrays on to a problem with room to grow; with names, the name stores also get
// the bytes a problem keeps for the names of its range columns and spare items.
struct SavSpare {
    int cols, rows, nz;
    bool names;
};

// Reads filename (default extension ".sav", compressed names through gzip) into a new model
// (*out) and the rest of the file into *extras, first in the byte order QVR_PARAM_REVERSEIND
// names, then once more in the other order when the header does not fit. The model's column-
// indexed arrays (column types and names too) hold G entries, the structural columns followed
// by one range column per ranged row, and its row arrays H, each with one entry and the spare
// room asked for (negative counts as 0) behind them; the quadratic objective's column lists
// hold G entries and q_room values. colstore_bytes and rowstore_bytes are Lc and Lr. Returns
// 0, a positive code not yet printed (QVRERR_NO_MEMORY, Err::ShortSavFile), or a negated code
// already printed (QVRERR_FAIL_OPEN_READ, Err::NotSavFile, Err::SavIncompatible). On failure
// *out is NULL and *extras holds nothing.
int sav_read_model(Environment *env, const char *filename, SavSpare spare, ModelData **out,
                   SavExtras *extras);

// Writes lp (made current, relaxed and fixed problems redirected by the caller) to filename. 0 or a
// status: QVRERR_NO_FILENAME, QVRERR_NO_MEMORY, Err::SavWrite unprinted; QVRERR_FAIL_OPEN_WRITE
// printed and negated.
int sav_write_core_problem(Environment *env, Problem *lp, const char *filename);
// The writer behind the "SAV" extension of the write dispatch: frame, write, report.
int sav_write_prob(Environment *env, Problem *lp, const char *filename);

// ---- Sections of the model parts -----------------------------------------------------------

// The quadratic objective in user units (scaled values multiplied back by the column factors
// col_scale, or as held when it is NULL), compacted column by column over G columns.
int qp_sav_write(const Problem *lp, FILE *file, int ncols_internal, const double *col_scale);
// The quadratic constraints with their names.
int qc_sav_write(const Problem *lp, FILE *file);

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
// afterwards). *offset is the reduced problem's objective offset (0 on failure). Err::NotPresolved
// when presolve leaves no reduced problem; QVRERR_NOT_FOR_MIP for a MIP and QVRERR_NOT_FOR_QP for a
// QP, whose presolve loops this library does not run here.
int sav_write_presolved(Environment *env, Problem *lp, const char *filename, double *offset);
