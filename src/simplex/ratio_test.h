// The ratio-test record shared by every ratio test of the simplex codes, and the dual ratio
// tests of phase 1 and phase 2.
//
// All tests are two-pass tests after Harris (1973): the first pass bounds the step by
// B = min over candidates of (ratio + tol / |alpha|), the second chooses among the candidates
// whose ratio is at most B the one with the best pivot. The phase-2 dual test also passes
// breakpoints of boxed columns by flipping them to their other bound while the slope of the
// dual objective stays positive (the bound-flipping test), and both tests shift a cost
// instead of taking a negative step while the cost-shifting budget allows.
//
// Conventions: the pivot row leaves basic columns out and negates at-upper columns; the
// reduced costs are kept in the same normalised form, so a nonbasic column is dual feasible
// when d_j >= -tol at either bound.
#pragma once

struct Environment;
struct Problem;
struct SimplexView;
struct PackedVector;
struct IndexedVector;

// Direction codes of the leaving basic variable.
constexpr int kDirIncrease = 'I';   // it rises to its lower bound
constexpr int kDirDecrease = 'D';   // it falls to its upper bound

struct RatioTest {
    int capacity;              // candidate slots
    int pass_breakpoints;      // phase 1 passes breakpoints; phase 2 flips boxed columns
    int lenient;               // skip the final tests on the objective change and the step
    int long_step_iterations;  // long-step test in use below this iteration count
    int sparsity_limit;        // columns below it are scored by nonzero count; -1 off
    const int *column_counts;  // nonzero count per structural column; borrowed
    double pivot_tol;          // smallest acceptable pivot, absolute and relative
    double tol;                // feasibility tolerance of the test
    int n_cand;                // candidates collected
    int *cand_index;           // [capacity] column (dual) or row position (primal)
    double *cand_ratio;        // [capacity] ratio of each candidate
    double *cand_alpha;        // [capacity] |alpha| of each candidate
    int list_len;              // entries of list
    int list_start;            // phase 1: start of the last group; phase 2: confirmed flips
    int *list;                 // [capacity] phase 1: slots passed; phase 2: columns to flip
    int *mark;                 // [capacity] per slot: nonzero taken (phase 1); zero between
    int *rest;                 // [capacity] phase 1: slots not taken yet, split by ratio
    int primal_passed;         // phase 1: list[0, primal_passed) holds the slots of the rows the
                               // step passed or reached (a row may repeat); -1 for no such list
    int result_index;          // entering column (dual) or leaving row position; -1 none
    double step;               // chosen step theta
    double bound;              // Harris bound in force at the end
    double objective_change;   // change of the phase objective over the step
    double max_alpha;          // reference of the relative pivot test
    int leaving_status;        // primal tests: status the leaving variable takes
};

// One block; NULL with *status QVRERR_NO_MEMORY when memory fails.
RatioTest *spx_ratio_alloc(Environment *env, int n, int *status);
void spx_ratio_free(RatioTest **rt);
void spx_ratio_set_dual_tol(RatioTest *rt, Environment *env, Problem *lp);
void spx_ratio_set_primal_tol(RatioTest *rt, Environment *env, Problem *lp);
void spx_ratio_reset(RatioTest *rt);
// Harris bounds: over unmarked slots, over all slots, over slots k and later; 1e75 when none.
double spx_ratio_harris_bound(const RatioTest *rt, const int *marks);
double spx_ratio_harris_bound_all(const RatioTest *rt);
double spx_ratio_harris_bound_from(const RatioTest *rt, int k);
double spx_ratio_max_alpha(const RatioTest *rt);
// The confirmed flips when breakpoints are passed (their count), else 0.
int spx_ratio_copy_flips(const RatioTest *rt, PackedVector *out);
// The columns of the slots on the list (phase 1); returns list_len.
int spx_ratio_listed_columns(const RatioTest *rt, int *out);

// Dual ratio tests: 0 step found (result_index -1 when the limit came first), 2 dual
// unbounded (primal infeasible), SPX_UNSAFE_PIVOT unsafe pivot. The pivot row is computed from rho
// through the row copy when it is empty; work, when given, is a counter that grows by the row
// entries that computation touches (not a scratch array). Of the view they read the reduced
// costs, statuses, superbasic counts and iteration count of the solution record, the bounds
// of the model, the free-column count and factor state of the work record, the row copy
// (only to compute the pivot row), and of the dual state the phase-1 marks, the feasibility
// tolerance and the perturbation record, whose shifts move the state's costs.
int dual_ratio_test_p1(RatioTest *rt, const SimplexView *view, int direction, double limit,
                       double slope, const PackedVector *rho, IndexedVector *row, int *work);
int dual_ratio_test(RatioTest *rt, const SimplexView *view, int direction, double limit,
                    double slope, const PackedVector *rho, IndexedVector *row, int *work);

// The long-step (bound-flipping) form of the phase-2 test, which dual_ratio_test runs while
// the iteration count is below long_step_iterations: it finds the breakpoint where the slope
// of the dual objective turns by partitioning the candidates, flips the boxed columns passed
// before it and chooses the entering column by a Harris pass from there. The pivot row must
// be computed. Same results and codes as dual_ratio_test, and kRatioUndecided when the slope
// never turns by less than the rounding error of the flips' decreases, which leaves the choice
// to the standard test.
constexpr int kRatioUndecided = -1;
int dual_ratio_long_step(RatioTest *rt, const SimplexView *view, int direction, double limit,
                         double slope, const IndexedVector *row);

// Score of candidate column j with |alpha| alpha in the phase-2 choices (larger is better).
double dual_ratio_score(const RatioTest *rt, int j, double alpha);
