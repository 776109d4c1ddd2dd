// Basis files: a simplex basis recorded by names, read into status arrays and written from the
// last simplex run or from the stored starting basis, and the restart file that the simplex
// drivers save while they iterate and the optimiser workers load before they start.
//
// The format lives with the simplex rather than with the other file formats in io/ because its
// two heaviest users sit below io: the dual and primal drivers (this layer) write the restart
// file, and the optimiser workers (solve/) read it back. The exports that read and write basis
// files for a caller reach it from io/ above.
//
// File layout: a NAME line, then records of one blank, a two-letter indicator and blank-separated
// fields, then ENDATA.
//   XU column row [value]   column basic, row nonbasic at its upper bound
//   XL column row [value]   column basic, row nonbasic at its lower bound
//   UL column / LL column   column nonbasic at its upper / lower bound
//   BS column               column basic
//   SC column value         column superbasic with that value
//   SR row value            row superbasic with that value
//   BR row value            value of a basic row
// Values are in the caller's terms: unscaled, the logical of a 'G' row negated.
#pragma once

struct Environment;
struct Problem;
struct RunOptions;

// Reading modes of bas_read_core.
enum BasisReadMode : int {
    BAS_READ_NORMAL = 'b',   // names not found warn; the ".bas" extension is tried
    BAS_READ_STRICT = 'x',   // header counts must match, every name must exist, ENDATA required
};

// Statuses of a strict read that has no message: the restart load reports them by its own.
constexpr int kBasCountMismatch = 2004;   // header counts differ from the problem's
constexpr int kBasNoSuchColumn = 2005;
constexpr int kBasNoSuchRow = 2006;

// Reads a basis file into cstat (ncols) and rstat (nrows): every column starts at status 0 and
// every row at 1. senses (the rows' senses, or NULL) admit the superbasic and basic-value
// records; without them those records fail with 1554. *xcol and *xrow (when the cells are given)
// receive library arrays of the values read only when the file held superbasic records, else
// NULL; the values stay in the caller's form the file holds them in, ready for the start
// installers. Returns 0; a positive code for the caller to report (1002, 1003, 1004, 1219,
// 1550, 1552, 1554, 1001, or a strict status above); or a negated code already printed (1441,
// 1551, 1553, 1434, 1435, 1423).
int bas_read_core(Environment *env, const char *filename, int ncols, int nrows,
                  char **colnames, char **rownames, int *cstat, int *rstat, double **xcol,
                  double **xrow, const char *senses, int mode);

// Write the basis of the last simplex run, or the stored starting basis, to filename (compressed
// names through gzip). 0, a positive code (1421, 1001), or a negated printed one (1422, 1555).
int bas_write_from_solver(Environment *env, Problem *lp, const char *filename);
int bas_write_stored(Environment *env, Problem *lp, const char *filename);

// The restart file of a problem name: its stem followed by ".xxx", in out (size bytes). 0, or
// -1 when the name is missing or the result does not fit (out is then empty).
int spx_restart_file_name(const char *problem_name, char *out, int size);

// Kinds of bas_write_restart.
enum RestartKind : int {
    RESTART_PERIODIC = 'x',   // the basis of the running simplex
    RESTART_RECOVERY = 'X',   // the stored basis, after running out of memory
};
// Writes the restart file of lp and announces it on the results channel. A failed write is
// left to the writer's own error message and never stops the caller.
void bas_write_restart(Environment *env, Problem *lp, int kind);

// After a run that ran out of memory past its first iterations: frees the simplex work record
// and the factor (the caller has freed its own state) to make room, stores the basis as the
// problem's start and, when that succeeded, writes it to the recovery file. The primal driver
// empties the primal superbasic list first (clear_superbasics).
void spx_save_recovery_basis(Environment *env, Problem *lp, bool clear_superbasics);

// Modes of bas_load_restart: what a start may carry besides the statuses.
enum RestartLoadMode : int {
    RESTART_LOAD_PRIMAL = 1,   // primal optimiser: statuses and primal values
    RESTART_LOAD_DUAL = 2,     // dual optimiser: statuses only
};
// Reads the restart file of lp strictly and installs it as lp's start; prints whether the load
// succeeded. 0 on success, else a nonzero status that is not reported.
int bas_load_restart(Environment *env, Problem *lp, int mode);

// The optimiser workers' use of the restart file: when XXXIND is on, loads it as lp's start and
// sets ADVIND to 1 in the worker's options (run, installed for its run) when that succeeds. A
// full problem (reduced false) keeps a start the caller gave when ADVIND asks for it; a
// presolved problem always tries the file.
void bas_restart_as_start(Environment *env, Problem *lp, int mode, bool reduced,
                          RunOptions *run);

// Iteration counts that save the periodic restart file: positive multiples of the interval.
inline bool bas_restart_due(int iterations, int interval) {
    return iterations > 0 && interval > 0 && iterations % interval == 0;
}
