// Network problems: the handle of a network model and its run state.
#pragma once
#include <cstdint>

#include "qovra.h"

struct Environment;

struct NetProblem {
    int32_t objsen;          // objective sense
    double objval;           // running objective value
    double objval_display;   // objective value kept for display level 2
    double infeas_sum;       // sum of infeasibilities
    int32_t iterations;      // iteration count
    int32_t run_state;       // NetRunState; 2 to 13 mean a run under way or finished
};

int net_has_solution(const NetProblem *net);
// Frees a network problem of env and drops it from env's owned objects; takes NULL.
void net_free_prob(Environment *env, NetProblem **net);
