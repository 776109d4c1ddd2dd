// The exported MPS array readers: the arrays of mps_read_core handed to the application.
#include "env/channels.h"
#include "env/env.h"
#include "env/errors.h"
#include "env/memory.h"
#include "io/mps_reader.h"

// Packs the output addresses of an array-returning MPS read into one MpsCells record and runs such
// a read for callers that take no column types or ordered sets. mps_cells copies addresses only;
// the fields it does not name stay null from the zero initialiser. mps_read_continuous points
// several of those at its own locals before calling mps_read_core, so it can see what the file
// declared and then drop it.
MpsCells mps_cells(int *ncols_p, int *nrows_p, int *nrim_p, int *objsen_p, double **obj_p,
                   double **rhs_p, char **sense_p, int **matbeg_p, int **matcnt_p, int **matind_p,
                   double **matval_p, double **lb_p, double **ub_p, double **rngval_p,
                   int **rimrows_p, int **rimtypes_p, int **rimbeg_p, int **rimcnt_p,
                   int **rimind_p, double **rimval_p, char **probname_p, char **objname_p,
                   char **rhsname_p, char **rngname_p, char **bndname_p, char ***colname_p,
                   char **colnamestore_p, char ***rowname_p, char **rownamestore_p,
                   char ***rimname_p, char **rimnamestore_p, int *colspace_p, int *rowspace_p,
                   int *nzspace_p, int *rimspace_p, int *rimnzspace_p, int *colnamespace_p,
                   int *rownamespace_p, int *rimnamespace_p) {
    MpsCells c = {};
    c.ncols = ncols_p, c.nrows = nrows_p, c.nrim = nrim_p, c.objsen = objsen_p;
    c.obj = obj_p, c.rhs = rhs_p, c.sense = sense_p;
    c.matbeg = matbeg_p, c.matcnt = matcnt_p, c.matind = matind_p, c.matval = matval_p;
    c.lb = lb_p, c.ub = ub_p, c.rngval = rngval_p;
    c.rimrows = rimrows_p, c.rimtypes = rimtypes_p, c.rimbeg = rimbeg_p, c.rimcnt = rimcnt_p;
    c.rimind = rimind_p, c.rimval = rimval_p;
    c.probname = probname_p, c.objname = objname_p, c.rhsname = rhsname_p;
    c.rngname = rngname_p, c.bndname = bndname_p;
    c.colname = colname_p, c.colstore = colnamestore_p;
    c.rowname = rowname_p, c.rowstore = rownamestore_p;
    c.rimname = rimname_p, c.rimstore = rimnamestore_p;
    c.colspace = colspace_p, c.rowspace = rowspace_p, c.nzspace = nzspace_p;
    c.rimspace = rimspace_p, c.rimnzspace = rimnzspace_p;
    c.colnamespace = colnamespace_p, c.rownamespace = rownamespace_p;
    c.rimnamespace = rimnamespace_p;
    return c;
}

// The record comes by value, so the addresses of locals stored below never reach the caller's
// copy.
int mps_read_continuous(Environment *env, const char *filename, MpsCells c) {
    char *ctype = nullptr, *sostype = nullptr;
    int numsos = 0, numsosnz = 0;
    int *sosbeg = nullptr, *sosind = nullptr;
    double *soswt = nullptr;
    c.ctype = &ctype;
    c.numsos = &numsos, c.numsosnz = &numsosnz;
    c.sostype = &sostype, c.sosbeg = &sosbeg, c.sosind = &sosind, c.soswt = &soswt;
    int sos_skipped = 0;
    c.sos_skipped = &sos_skipped;
    int status = mps_read_core(env, filename, &c);
    if (!status) {
        // A set that was read and a set section passed over count alike.
        bool integer = numsos > 0 || sos_skipped;
        // Stops at the first type other than 'C'. c.ncols is dereferenced after a successful read,
        // so it must not be null.
        for (int j = 0; j < *c.ncols && !integer; ++j) integer = ctype[j] != 'C';
        if (integer)
            msg_print(env->chan_warning,
                   "Problem %s contains integer variable declarations, ignored.\n", filename);
    }
    // Runs after failure too, and the warning leaves status unchanged.
    mem_free(&ctype);
    mem_free(&sostype);
    mem_free(&sosbeg);
    mem_free(&sosind);
    mem_free(&soswt);
    return status;
}
