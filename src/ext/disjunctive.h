// The disjunctive constraint, extension-constraint type 1: of a set of disjuncts, each a small
// system of linear rows over the problem's columns, at least a given number must hold. Adding
// one linearises it at once into a binary column per disjunct, a row counting them and rows
// that enforce a disjunct when its binary is 1 (big-M rows, or a disaggregated form with a
// copy of each column per disjunct).
#pragma once
#include <cstdint>
#include <cstdio>

#include "ext/ext.h"

// The type data of a type-1 object; the source record its build takes has the same layout,
// with columns referring to entries of any container (they are resolved again by position).
struct DisjunctiveData {
    int32_t disjuncts;               // D
    int32_t rows;                    // R, all disjuncts together
    int32_t nonzeros;                // N
    int32_t *disjunct_starts;        // [D] first row of each disjunct (ascending, <= R); owned
    int32_t *row_starts;             // [R] first coefficient of each row (ascending, <= N); owned
    double *values;                  // [N] coefficients; owned
    LinColumnEntry **columns;        // [N] column of each coefficient (the container's); owned
    double *rhs;                     // [R] right-hand sides; owned
    char *senses;                    // [R] 'L', 'G' or 'E'; owned
    int32_t formulation;             // 0 big-M, otherwise disaggregated
    int32_t required;                // disjuncts that must hold
    double m_limit;                  // bound on the big-M values
    int32_t linearise;               // nonzero: linearised when added
    int32_t cuts;                    // nonzero: tableau cuts at the root
    int32_t cut_passes;              // calls of the cut slot so far
    int32_t cut_pass_limit;          // no cut work once cut_passes reaches it
};

// The rows of disjunct d are rows disjunct_begin(d) .. disjunct_end(d) - 1; the coefficients of
// row r are row_begin(r) .. row_end(r) - 1.
inline int disj_rows_begin(const DisjunctiveData *d, int k) { return d->disjunct_starts[k]; }
inline int disj_rows_end(const DisjunctiveData *d, int k) {
    return k + 1 < d->disjuncts ? d->disjunct_starts[k + 1] : d->rows;
}
inline int disj_coefs_begin(const DisjunctiveData *d, int r) { return d->row_starts[r]; }
inline int disj_coefs_end(const DisjunctiveData *d, int r) {
    return r + 1 < d->rows ? d->row_starts[r + 1] : d->nonzeros;
}

// The body of the export that adds one (the problem's handles checked): the data checked
// before the problem is touched (QVRERR_BAD_ARGUMENT for negative counts, QVRERR_NULL_POINTER
// for a missing array, Err::NotAscending for starts out of order or range, Err::BadSense,
// QVRERR_COL_INDEX_RANGE), then added and linearised by the big-M formulation, and the problem
// type recomputed. Counts of 0 add nothing. After a failure that changed the problem every
// extension constraint is deleted with what it added, and the failure's status is returned.
int disj_add(Environment *env, Problem *lp, int ndisj, int nrows, int nnz, const int *disjbeg,
             const int *rowbeg, const double *rowval, const int *rowind, const double *rhs,
             const char *sense, int nrequired, int level, double mlimit);

// The type slots.
int disj_data_create(Environment *env, LinObject *object, const void *source, void **data);
void disj_data_free(void *data);
int disj_after_add(Environment *env, Problem *lp, LinObject *object);
int disj_linearise(Environment *env, Problem *lp, LinObject *object);
int disj_linearise_bigm(Environment *env, Problem *lp, const DisjunctiveData *d);
int disj_linearise_hull(Environment *env, Problem *lp, const DisjunctiveData *d);
// The separate_cuts slot: nothing with the object's cuts flag off or skip set, else
// disj_tableau_cuts.
int disj_cut_callback(Environment *env, LinObject *object, int kind, CallbackInfo *info,
                      int limit, int skip);
// One cut from the simplex tableau of the root LP, through the search's node services in
// info, when the LP point leaves fewer than the required disjuncts holding (within EPRHS).
// Every call counts as a pass; none works past the pass limit, at a node other than the root,
// on a quadratic node problem or without an optimal basis (then "Warning: cannot generate
// Gomory cuts." under MIPDISPLAY > 0). 0, QVRERR_NO_MEMORY, or the status of a service.
int disj_tableau_cuts(Environment *env, LinObject *object, int kind, CallbackInfo *info,
                      int limit);
// The record in a binary model file: counts, arrays and flags field by field in the writer's
// byte order, columns by position. The reader reverses the byte order under swap, checks the
// counts, starts and positions (Err::ShortSavFile) and resolves the positions in the object's
// container. Err::SavWrite, Err::ShortSavFile or QVRERR_NO_MEMORY, with nothing left made.
int disj_sav_write(FILE *out, LinObject *object);
int disj_sav_read(FILE *in, int swap, LinObject *object);

// Saturating arithmetic of activity bounds, where 1e20 stands for infinity: a product or sum
// that reaches it (or passes 5e19) is +-1e20.
double disj_sat_product(double bound, double value);
double disj_sat_sum(double a, double b);
// The least and greatest start + sum of values[k] * x[position of columns[k]] over the box
// [lower, upper], both indexed by position - offset. QVRERR_NULL_POINTER for a NULL array.
int disj_row_activity_bounds(int count, LinColumnEntry *const *columns, const double *values,
                             double start, const double *lower, const double *upper,
                             double *min, double *max, int offset);
