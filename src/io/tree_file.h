// Tree files: the saved state of a stopped branch-and-cut run, read back into the same model so
// that the search resumes. The file is little-endian and unpadded, written field by field in
// fixed-width types. This module holds its field routines and its leading part: the header
// that identifies the model and the presolve block that identifies the reductions the run
// worked on; the reader checks both against the problem before anything is restored.
#pragma once
#include <cstdint>
#include <cstdio>

struct Environment;
struct Problem;

constexpr int kTreMaxNameBytes = 510;   // longest objective name stored, NUL included
constexpr double kTreEpintRun = 1e-9;   // the least integrality tolerance a run works with

// ---- Field routines ------------------------------------------------------------------------

// Read count items into buffer: 0, or Err::ShortTreFile on a short read or a negative count.
int tre_read_bytes(FILE *file, int64_t count, void *buffer);
int tre_read_ints(FILE *file, int64_t count, int32_t *buffer);
int tre_read_doubles(FILE *file, int64_t count, double *buffer);
// Write count items: 0, or Err::TreWrite on a short write.
int tre_write_bytes(FILE *file, int64_t count, const void *data);
int tre_write_ints(FILE *file, int64_t count, const int32_t *data);
int tre_write_doubles(FILE *file, int64_t count, const double *data);
// A presence flag: int32 1 when the item that follows is present, 0 when absent.
int tre_write_flag(FILE *file, bool present);
// Reads a flag into *flag: 0, Err::ShortTreFile, or Err::TreIncompatible for a word other
// than 0 or 1.
int tre_read_flag(FILE *file, int32_t *flag);
// *cell becomes a new block of bytes (NULL for 0 bytes): 0 or QVRERR_NO_MEMORY.
int tre_alloc(void **cell, int64_t bytes);
// Reads a count first checked against [0, limit] (Err::TreIncompatible outside it), then
// allocates and reads that many items into *cell (owned by the caller; NULL for 0).
int tre_alloc_read_bytes(FILE *file, int64_t count, int64_t limit, unsigned char **cell);
int tre_alloc_read_ints(FILE *file, int64_t count, int64_t limit, int32_t **cell);
int tre_alloc_read_doubles(FILE *file, int64_t count, int64_t limit, double **cell);

// ---- Header and presolve block -------------------------------------------------------------

// The presolve block as stored: the switches and tolerances of the presolve record the run
// worked on (all 0 when it worked on the problem itself), and the probing level.
struct TrePresolveBlock {
    int32_t presolved;        // 1 when the run worked on a presolved problem
    int32_t ints[11];         // preind ... aggfill, in file order
    int32_t force_reduced;    // the presolve main loop's mode argument; not compared
    double dbls[4];           // aggregator, feasibility, optimality, integrality tolerances
    int32_t qpmakepsdind;
    int32_t probe;            // probing level; not compared
};

// The problem a run of lp searched: the presolved problem when a run on it left its context,
// else lp itself.
Problem *tre_working_problem(Problem *lp);
// Writes the header of lp and the presolve block of its run, which *block gets. 0 or
// Err::TreWrite.
int tre_write_header(Environment *env, Problem *lp, FILE *file, TrePresolveBlock *block);
// Reads the header and checks it against lp, printing every mismatch as it is found: the
// version (3403, before anything else is read), the name length (3414), the objective name,
// sense and the four counts (3404, 3415, 3405, 3406, 3408, 3407: all checked, the first
// failing code returned), then the type of every listed column (3409). On success reads the
// presolve block into *block and, for a presolved run, compares its settings with those in
// force (3410 for every difference). epint is the integrality tolerance the comparison uses.
int tre_read_header(Environment *env, Problem *lp, FILE *file, const char *filename,
                    double epint, TrePresolveBlock *block);

// ---- Whole files ----------------------------------------------------------------------------

// Writes the stopped run of the MIP lp (handle checked and made current by the caller):
// Err::NotMip, Err::NoTree without a processed root or after a run that lost its tree,
// QVRERR_NO_FILENAME for a NULL or empty name, QVRERR_FAIL_OPEN_WRITE (printed), Err::TreWrite
// for a failed write or close (a partly written file stays). Compressed names go through gzip.
int tre_write_file(Environment *env, Problem *lp, const char *filename);
// Reads a tree file into lp (handle checked and made current by the caller) so that the next
// MIP optimisation with ADVIND on continues the saved search: Err::NotMip, QVRERR_NULL_POINTER
// for a NULL name, the open failure (".tre" appended when the name does not open), the
// header's checks, then the presolve redone for a presolved run and every part restored. A
// failure drops the problem's run records; codes whose text names the file are printed here
// (negated), the others are left to the caller.
int tre_read_file(Environment *env, Problem *lp, const char *filename);
