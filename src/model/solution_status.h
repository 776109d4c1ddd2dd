// The solution statuses a problem holds in Problem::status and QVRgetstat returns: the
// statuses of an LP or QP run, then those a MIP run stores. Each value is the code of its
// text in the status table of lp_get_stat_string.
#pragma once

enum SolutionStatus : int {
    SOLSTAT_NEW = -1,                  // a new problem before its first change
    SOLSTAT_NONE = 0,                  // no solution: nothing ran since the last change
    SOLSTAT_OPTIMAL = 1,               // "optimal"
    SOLSTAT_UNBOUNDED = 2,             // "unbounded"
    SOLSTAT_INFEASIBLE = 3,            // "infeasible"
    SOLSTAT_INF_OR_UNBD = 4,           // "unbounded or infeasible"
    SOLSTAT_OPTIMAL_INFEAS = 5,        // "optimal with unscaled infeasibilities"
    SOLSTAT_NONOPTIMAL = 6,            // "non-optimal"
    SOLSTAT_RELAXED = 7,               // the feasibility relaxation's cheapest point; no text
    SOLSTAT_RELAXED_BEST = 8,          // the same, best for the objective among them; no text
    SOLSTAT_ITLIM = 10,                // "iteration limit exceeded"
    SOLSTAT_TIMELIM = 11,              // "time limit exceeded"
    SOLSTAT_OBJLIM = 12,               // "objective limit exceeded"
    SOLSTAT_ABORTED = 13,              // "user aborted"
    SOLSTAT_OPTIMAL_FACE_UNBOUNDED = 20,  // "optimal face unbounded"
    SOLSTAT_PRIMAL_OBJLIM = 21,        // "primal objective limit exceeded"
    SOLSTAT_DUAL_OBJLIM = 22,          // "dual objective limit exceeded"
};

enum MipStatus : int {
    MIPSTAT_OPTIMAL = 101,             // "integer optimal solution"
    MIPSTAT_OPTIMAL_TOL = 102,         // "integer optimal, tolerance"
    MIPSTAT_INFEASIBLE = 103,          // "integer infeasible"
    MIPSTAT_SOLLIM = 104,              // "solution limit exceeded, integer feasible"
    MIPSTAT_NODELIM_FEAS = 105,        // "node limit exceeded, integer feasible"
    MIPSTAT_NODELIM_INFEAS = 106,      // "node limit exceeded, no integer solution"
    MIPSTAT_TIMELIM_FEAS = 107,        // "time limit exceeded, integer feasible"
    MIPSTAT_TIMELIM_INFEAS = 108,      // "time limit exceeded, no integer solution"
    MIPSTAT_FAIL_FEAS = 109,           // "error termination, integer feasible"
    MIPSTAT_FAIL_INFEAS = 110,         // "error termination, no integer solution"
    MIPSTAT_MEMLIM_FEAS = 111,         // "memory limit exceeded, integer feasible"
    MIPSTAT_MEMLIM_INFEAS = 112,       // "memory limit exceeded, no integer solution"
    MIPSTAT_ABORT_FEAS = 113,          // "aborted, integer feasible"
    MIPSTAT_ABORT_INFEAS = 114,        // "aborted, no integer solution"
    MIPSTAT_OPTIMAL_INFEAS = 115,      // "integer optimal with unscaled infeasibilities"
    MIPSTAT_FAIL_FEAS_NO_TREE = 116,   // "error termination, integer feasible, no tree"
    MIPSTAT_FAIL_INFEAS_NO_TREE = 117, // "error termination, no integer solution, no tree"
    MIPSTAT_UNBOUNDED = 118,           // "integer unbounded"
    MIPSTAT_INF_OR_UNBD = 119,         // "integer infeasible or unbounded"
    MIPSTAT_RELAXED = 120,             // the feasibility relaxation's cheapest point; no text
    MIPSTAT_RELAXED_BEST = 121,        // the same, best for the objective among them; no text
};
