// Basis files: a simplex basis recorded by names, read into status arrays and written from the
// last simplex run or from the stored starting basis; and the restart file, a basis file that
// a run saves while the simplex iterates and loads as its start. The simplex and its drivers
// sit below this layer and reach the restart file through the hooks of bas_restart_file_hooks,
// which the export that starts a run gives it.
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
#include <cstddef>

#include "env/restart_hooks.h"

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

// out (size bytes) receives name without a final ".gz"/".z" and without its last extension.
// 0, or -1 with out empty when the stem does not fit.
int bas_file_stem(char *out, size_t size, const char *name);

// The restart file of a problem name: its stem followed by ".xxx", in out (size bytes). 0, or
// -1 when the name is missing or the result does not fit (out is then empty).
int bas_restart_file_name(const char *problem_name, char *out, int size);

// Writes the restart file of lp (a RestartKind) and announces it on the results channel. A
// failed write is left to the writer's own error message and never stops the caller.
void bas_write_restart(Environment *env, Problem *lp, int kind);

// Reads the restart file of lp strictly and installs it as lp's start (a RestartLoadMode);
// prints whether the load succeeded. 0 on success, else a nonzero status that is not
// reported.
int bas_load_restart(Environment *env, Problem *lp, int mode);

// The restart-file hooks of a run: bas_write_restart and bas_load_restart.
RestartFileHooks bas_restart_file_hooks();
