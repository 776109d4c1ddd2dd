// The barrier record of a problem as the problem object and the callback information see it.
#pragma once

struct Problem;

// The barrier's view of the problem.
struct BarrierProblem {
    double obj_offset;       // objective offset
    double *q_diag;          // diagonal of the quadratic objective; NULL without one; owned
};

// The current barrier iterate, as printed in the iteration log.
struct BarrierIterate {
    double primal_obj;
    double dual_obj;
    double primal_infeas;
    double upper_infeas;
    double dual_infeas;
    int primal_feasible;     // 2 feasible within tolerance, 1 not
    int dual_feasible;       // 2 feasible within tolerance, 1 not
    int iterations;
};

struct BarrierData {
    BarrierProblem problem;
    BarrierIterate iterate;
    Problem *lp;             // the problem the record hangs on; not owned
};

// Frees the problem's barrier record and clears the slot; nothing when absent.
void bar_free_from_problem(Problem *lp);
