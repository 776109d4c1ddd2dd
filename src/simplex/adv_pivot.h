// Single steps on a problem's simplex basis, asked for by an application or the branch-and-cut:
// the working state behind them (prepared before a call and stored as a solution after it),
// the feasibility scans, the index convention of the pivoting functions, and the placing of
// variables at given values as superbasics.
//
// Index convention: j >= 0 names column j; -(r + 1) names row r (its logical variable);
// kApiNone means none.
#pragma once
struct Environment;
struct Problem;

constexpr int kApiNone = 2100000000;
// The smallest pivot element the single tests and a caller's own pivot accept.
constexpr double kApiPivotTol = 1e-8;

// The internal column an index names (an equality row gets an artificial slack appended as its
// logical), or kApiNone for kApiNone and every index outside -m .. n-1.
int spx_api_index_in(Problem *lp, int index);
// The index of internal column j by the convention.
int spx_api_index_out(const Problem *lp, int j);

// The working state of the pivoting functions: simplex work, the requested simplex states,
// factor, row-wise copy and a basis marked valid. The _api form first applies SCAIND.
int spx_prepare_state(Environment *env, Problem *lp, int primal, int dual);
int spx_prepare_state_api(Environment *env, Problem *lp, int primal, int dual);
// The working state becomes the stored solution (method 10) and its basis the next start.
int spx_api_finish(Environment *env, Problem *lp);

// The most primally infeasible basic variable (by EPRHS) and the most dually infeasible
// nonbasic one (by EPOPT), by the convention; kApiNone when there is none.
int spx_most_primal_infeasible(Environment *env, Problem *lp);
int spx_most_dual_infeasible(Environment *env, Problem *lp);
// Sets both feasibility flags and the status (1 when both hold, else 0); returns the status.
int spx_check_feasibility(Environment *env, Problem *lp);
// Puts the listed variables (by the convention) at the given values as superbasics; 0 or
// QVRERR_NO_MEMORY.
int spx_make_superbasic(Problem *lp, int cnt, const int *indices, const double *values);

// Bodies of the exports, after their frame.
int spx_set_phase2(Environment *env, Problem *lp);
int spx_check_pfeas(Environment *env, Problem *lp, int *infeasout);
int spx_check_dfeas(Environment *env, Problem *lp, int *infeasout);
int spx_check_soln(Environment *env, Problem *lp, int *status);

// ---- Ratio tests and pivots ----
struct RatioTest;
struct Perturbation;
// The ratio-test settings of single tests, for the lifetime of the object: no breakpoints
// passed, pivots down to 1e-8 accepted, EPRHS as tolerance, no bound or cost shifted, and no
// refusal of a step that worsens the objective (a test asked for by the caller answers what
// the step would be, whichever way the objective goes). The former settings come back at the
// end.
struct SingleTestSettings {
    RatioTest *rt;
    Perturbation *perturb;
    int pass_breakpoints, lenient;
    double pivot_tol, tol;
    int shift_limit;
    SingleTestSettings(Environment *env, RatioTest *r, Perturbation *p);
    ~SingleTestSettings();
    SingleTestSettings(const SingleTestSettings &) = delete;
    SingleTestSettings &operator=(const SingleTestSettings &) = delete;
};
// One primal test of nonbasic internal column l (its FTRAN column in SimplexWork's entering
// vector), down or up: the ratio-test code (0, 2 unbounded, SPX_UNSAFE_PIVOT unstable), the step
// (in the caller's units: unscaled by the variable's own factor), the leaving basis position (-1: l
// reaches its other bound; kApiNone: unbounded), the status the leaving variable takes and the
// objective change.
struct PrimalTestResult {
    int code;
    double step;
    int leave_pos;
    int leave_status;
    double change;
};
int spx_primal_test(Problem *lp, int l, bool up, PrimalTestResult *out);
// One dual test of basis position p (its row of the inverse in the dual state's rho, the
// pivot row empty or computed from it), down or up: code, step (unscaled by the basic
// column's scale factor), entering column (kApiNone when none) and objective change.
struct DualTestResult {
    int code;
    double step;
    int enter;
    double change;
};
int spx_dual_test(Problem *lp, int p, bool up, DualTestResult *out);
// Row p of the inverse into the dual state's rho; the pivot row cleared.
void spx_dual_row_of_inverse(Problem *lp, int p);
// The tests for lists of internal columns and of basis positions (a basic column or a negative
// position gets Err::IllegalPivot and kApiNone); each output array may be NULL. The ratio-test
// settings and the shift limit are changed for the batch and restored after it.
void spx_primal_ratio_batch(Environment *env, Problem *lp, const int *cols, int cnt,
                            double *downratio, double *upratio, int *downleave, int *upleave,
                            int *downleavestatus, int *upleavestatus, int *downstatus,
                            int *upstatus);
void spx_dual_ratio_batch(Environment *env, Problem *lp, const int *positions, int cnt,
                          double *downratio, double *upratio, int *downenter, int *upenter,
                          int *downstatus, int *upstatus);
// Basis position of every internal column (-1 when nonbasic); NULL when memory fails. The
// caller frees it.
int *spx_basis_position_map(Problem *lp);
// One basis change: q entering (kApiNone: a dual test chooses it), p leaving position (-1: a
// bound flip of q to status s; kApiNone: a primal test chooses it), s the leaving status.
// 0 or a code (SPX_UNSAFE_PIVOT unstable or impossible, SPX_REPAIRED singular).
int spx_api_pivot(Environment *env, Problem *lp, int q, int p, int s);

int spx_pratio(Environment *env, Problem *lp, int *indices, int cnt, double *downratio,
               double *upratio, int *downleave, int *upleave, int *downleavestatus,
               int *upleavestatus, int *upstatus, int *downstatus);
int spx_dratio(Environment *env, Problem *lp, int *indices, int cnt, double *downratio,
               double *upratio, int *downenter, int *upenter, int *downstatus, int *upstatus);
int spx_mdleave(Environment *env, Problem *lp, const int *indices, int cnt, double *downratio,
                double *upratio);
int spx_pivot(Environment *env, Problem *lp, int enter, int leave, int leavestat);

// ---- Pivot-in and pivot-out ----
// Bodies of the exports after the handle checks: the frame (QVRERR_NOT_FOR_MIP, QVRERR_NOT_FOR_QP,
// QVRERR_NOT_FOR_QCP, Err::NoBasis, QVRERR_BAD_ARGUMENT), the list checks (QVRERR_ROW_INDEX_RANGE;
// QVRERR_COL_INDEX_RANGE and Err::OnlyFixedPivoted, printed with the index) and the early returns,
// then the cores. Pivot-in leaves method 8, pivot-out method 9, both status 6.
int pivotin_api(Environment *env, Problem *lp, const int *rlist, int rlen);
int pivotin_core(Environment *env, Problem *lp, const int *rows, int n);
// Infinite basic bounds for every basic logical of a marked row (marks: one int per row).
void pivotin_free_marked_rows(Problem *lp, const int *marks);
// *pivoted is set once the pivots begin: from then on the barrier and sifting records of the
// problem are wrong, and the caller drops them.
int pivotout_api(Environment *env, Problem *lp, const int *clist, int clen, bool *pivoted);
// Also called by the branch-and-cut to pivot fixed columns out before a node's re-solve;
// Err::Superbasis when the problem holds superbasics or start values. *pivoted as above.
int pivotout_core(Environment *env, Problem *lp, const int *cols, int n, bool *pivoted);
