// Moving fractional basic binaries of zero cost to 0 or 1 after an optimal node LP, at the
// same objective value.
#pragma once

struct Environment;
struct Problem;
struct NodeLpEngines;

// What the pushes of a node LP did, for the run's statistics.
struct NodeLpPushCounts {
    long long pushed;        // columns fixed at 0 or 1 and re-optimised
    long long iterations;    // simplex iterations of the re-optimisations and re-solves
};

// After an optimal solve of the node LP lp (column types ctype, integrality tolerance epint):
// every basic binary of cost 0 with a fractional value that every row containing it leaves
// room to move to 1 (else to 0) is fixed there; the slacks of the tight rows it touches
// become superbasic at their new values, the primal simplex re-optimises, and the columns get
// their bounds back. At most ten such passes. The LP leaves with its entry bounds and its
// recorded solution method, optimal at the same objective; the caller's settings are not
// written (ADVIND and LPMETHOD are set in a copy of the run's options). 0 when nothing was
// done or the pushes succeeded, else the negated status of the recovery solve, which re-solves
// the LP from its entry basis by lp_opt of engines. counts (may be NULL) is added to.
int node_lp_push_binaries(Environment *env, Problem *lp, const char *ctype, double epint,
                          const NodeLpEngines *engines, NodeLpPushCounts *counts);
