// The LU factorisation of a problem's columns: the basis matrix comes from its LpData and the
// room from its factor-sizing record, and the memory shortages the factorisation reports are met by
// compressing the files once or switching the dense block off. What to do about a singular
// or ill-conditioned factor is the caller's decision.
#pragma once

struct Environment;
struct Problem;

// Factors columns head[0..n-1] of the problem into lp->factor with the room of
// lp->factor_sizing (whose file multipliers it may grow); see lu_factor_matrix.
int lu_factor_core(Problem *lp, const int *head, int n, int **out_flags, int trial,
                   const int *row_mask, double threshold, double tolerance, double *condition);

// The first reaction to QVRERR_NO_MEMORY: false when the files were compressed already in this call
// (*compressed) or the multipliers moved from rmult0/cmult0 or cannot shrink.
bool lp_factor_compress_files(Environment *env, Problem *lp, bool *compressed, double rmult0,
                              double cmult0);
// The reaction to SPX_DENSE_TOO_LARGE: the factor keeps no dense block from now on.
void lp_factor_dense_off(Environment *env, Problem *lp);

// Factors columns cols[0..n-1] only to learn which slots and rows pivot. 0 all pivoted;
// SPX_REPAIRED singular (the flags tell which pivoted); SPX_NO_MEMORY; or another failure code.
int lu_factor_with_retry(Environment *env, Problem *lp, int n, const int *cols,
                         int *slot_flags, int *row_flags, const int *row_mask, double threshold,
                         double tolerance);

// Condition estimate of the factored basis of p itself (see lu_condition_estimate): 0,
// Err::NoFactor without a factor and basis head (p may be NULL), or QVRERR_NO_MEMORY.
int lp_basis_condition(Problem *p, double *kappa);
// Condition estimate of the problem's factored basis (for a QP, of the basis of the auxiliary
// program its QP simplex works on; that program itself is estimated on its own basis). Always
// writes *kappa: the estimate, 1e75 (status 0) when the estimate overflows, -1.0 on failure;
// returns 0, Err::NoFactor without a factorisation, or QVRERR_NO_MEMORY.
int qual_kappa_estimate(Environment *env, Problem *lp, double *kappa);
