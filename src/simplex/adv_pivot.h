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
// Puts the listed variables (by the convention) at the given values as superbasics; 0 or 1001.
int spx_make_superbasic(Problem *lp, int cnt, const int *indices, const double *values);

// Bodies of the exports, after their frame.
int spx_set_phase2(Environment *env, Problem *lp);
int spx_check_pfeas(Environment *env, Problem *lp, int *infeasout);
int spx_check_dfeas(Environment *env, Problem *lp, int *infeasout);
int spx_check_soln(Environment *env, Problem *lp, int *status);
