// What the simplex keeps for a problem from one run to the next (Problem::simplex): the
// working copies of the adaptive tolerances. The simplex makes the record at its first need,
// from the parameters in force, and it lives as long as the problem, through replacements of
// the model; the model holds only the pointer.
#pragma once
#include "model/problem.h"

struct SimplexRecord {
    int tol_adapt;           // 1 while the simplex may adapt the tolerance copies
    double feas_tol_param;   // kHiddenAdaptiveFeasTol when last copied
    double opt_tol_param;    // kHiddenAdaptiveOptTol when last copied
    double feas_tol_work;    // working copy of kHiddenAdaptiveFeasTol
    double opt_tol_work;     // working copy of kHiddenAdaptiveOptTol
};

// The problem's record, made from the run's parameters when it has none; NULL only when it has
// none and there is no memory for one.
SimplexRecord *spx_record(const Environment *env, Problem *lp);
void spx_record_free(Problem *lp);
// The working copies of the adaptive feasibility and optimality tolerances; the parameters
// themselves when no record can be made.
double spx_adaptive_feas_tol(const Environment *env, Problem *lp);
double spx_adaptive_opt_tol(const Environment *env, Problem *lp);
