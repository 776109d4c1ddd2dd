// Sensitivity analysis of a linear program around its final simplex basis: the intervals of
// right-hand sides, column bounds and row limits over which the basis stays primal feasible,
// and of objective coefficients over which it stays optimal. Everything is computed on the
// data as held (scaled while scaling is active) with the problem's factor, and handed out in
// the caller's units; infinite ends are exactly -1e20 or +1e20. Nothing in the problem changes.
#pragma once

struct Environment;
struct Problem;
struct LpData;
struct IndexedVector;

// Whether a limit of the basic limit table takes part in the ratio test.
enum SensLimitKind : int {
    SENS_LIMIT_ABSENT = 0,   // infinite: never tested
    SENS_LIMIT_FINITE = 1,   // a finite nonzero limit
    SENS_LIMIT_ZERO = 2,     // the limit is exactly 0.0
};

// The interval each basic variable must keep to for the basis to count as unchanged. The
// arrays are work arrays of the caller, one entry per basis position.
struct SensLimitTable {
    double *low;      // low[p]: least value of the variable basic at position p
    double *high;     // high[p]: greatest value
    int *low_kind;    // SensLimitKind of low[p]
    int *high_kind;   // SensLimitKind of high[p]
};

// Fills the table for the rows of d from the basis header head and the basic values xb (held
// units). A primal feasible basis keeps every basic variable within its bounds (logical slacks
// at or above 0, equality artificials at 0); an infeasible one lets a violating variable move
// up to the bound it violates, but not across it.
void sens_limit_table_fill(const LpData *d, const int *head, const double *xb, bool feasible,
                           SensLimitTable *t);

// The ratio tests over the listed entries of w: the interval [*lo, *up] (starting from
// -1e20, +1e20) of the step t over which no basic variable leaves its limits, when the basic
// values move as xb + t w (right-hand-side form) or as xb - t w (bound form). Entries that
// are exactly 0.0 are skipped.
void sens_ratio_rhs(const SensLimitTable *t, const double *xb, const IndexedVector *w,
                    double *lo, double *up);
void sens_ratio_bound(const SensLimitTable *t, const double *xb, const IndexedVector *w,
                      double *lo, double *up);

// The four analyses on a problem that passed the handle checks of a query and was made
// current. Each runs its state tests and its range test and returns 0 or a code, unreported
// except where the code says it was printed (negative). begin..end index rows (rhssa, rangesa)
// or columns (boundsa, objsa); entry k of each array belongs to index begin + k.
//
// lower/upper: the right-hand side of each row.
int sens_rhssa(Environment *env, Problem *lp, int begin, int end, double *lower, double *upper);
// The lower-bound interval into lblower/lbupper and the upper-bound interval into
// ublower/ubupper; a pair is computed when both of its arrays are given.
int sens_boundsa(Environment *env, Problem *lp, int begin, int end, double *lblower,
                 double *lbupper, double *ublower, double *ubupper);
// Least and greatest value of each row's lower limit, then of its upper limit.
int sens_rangesa(Environment *env, Problem *lp, int begin, int end, double *lolower,
                 double *loupper, double *uplower, double *upupper);

// How QVRobjsa computes the ranges of basic columns: one transposed solve per basic column of
// the range, or one solve per nonbasic column for all of them at once. Both give the same
// intervals; the automatic choice takes the second when the basic columns of the range
// outnumber a quarter of the rows.
enum class ObjsaMethod { Automatic, Columnwise, Rowwise };

// lower/upper: the objective coefficient of each column.
int sens_objsa(Environment *env, Problem *lp, int begin, int end, double *lower, double *upper,
               ObjsaMethod method = ObjsaMethod::Automatic);
