// The simplex states that hang on a problem between runs: the primal and dual simplex states
// and the sifting record, with the routines the problem object calls to free or invalidate
// them. The simplex optimisers fill these records; the problem object only frees them.
#pragma once
#include "linalg/sparse_vector.h"
#include "simplex/dual_pricing.h"
#include "simplex/dual_state.h"
#include "simplex/perturbation.h"

struct Environment;
struct Problem;
struct PartialPricer;


struct PrimalSimplexState {
    int phase;               // 1 or 2
    Perturbation perturb;    // bound perturbation of the run
    double feas_tol;         // feasibility tolerance recorded for the run
    double opt_tol;          // optimality tolerance recorded for the run
    int dj_marker;           // 2100000000: the stored reduced costs are not current
    double *work_lb;         // working lower bound per internal column; owned
    double *work_ub;         // working upper bound per internal column; owned
    int cand_count;          // pricing candidate list: entries
    int *cand_list;          // pricing candidate list; owned
    double *ref_weights;     // reference weights of the norm work; owned
    PartialPricer *partial;  // partial pricer; NULL unless pricing is partial
};

// The sifting record: its arrays and its work problem.
struct SiftState {
    Environment *env;        // environment the work problem was created in
    Problem *work_problem;   // the sifting sub-problem; freed with the record
    int *cols;               // columns of the working set; owned
    int col_count;           // entries of cols
};

void sift_free_record(Problem *lp);
void primal_state_free(Problem *lp);
void dual_kill_norms_core(Problem *lp);
void spx_reset_slack_count(Problem *lp);
