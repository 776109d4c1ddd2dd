// The search context of a branch-and-cut run, its incumbent and the cbdata record of the MIP
// callbacks, as far as the callback information reads them.
#pragma once
#include "mipcuts/cut_pool.h"

struct Environment;
struct Problem;

// The best integer solution of a search.
struct IncumbentRecord {
    int has_solution;        // 1 once an integer solution has been stored
    double objective;        // its objective, minimisation form
    double cutoff;           // cutoff value, minimisation form
    int x_count;             // entries of x: the structural columns when it was stored
    double *x;               // the solution's values in user units; owned; NULL before one
};

struct MipContext {
    int nodes_done;                 // nodes processed
    int nodes_left;                 // nodes left in the tree
    double iterations;              // simplex iterations of the search
    double best_bound;              // best bound, minimisation form
    IncumbentRecord *incumbent;     // owned; NULL before the search made one
    CutPool *cut_pool;              // main cut pool; owned; NULL when none exists
    int applied[kCutTypes];         // applied cuts by CutType when there is no pool
    int pass_kind;                  // probing or clique pass under way: 0 clique growth,
                                    // 1 probing, 3 clique merging
    double pass_done;               // share of that pass done, 0..1
    double gomory_done;             // share of the Gomory candidates processed
    double disjunctive_done;        // share of the disjunctive candidates processed
    double flow_mir_done;           // share of the flow cover and MIR separation done
};

// cbdata of the MIP callbacks.
struct CallbackInfo {
    Problem *presolved;      // the presolved problem of the search; not owned
    MipContext *context;     // the search context; not owned
    Environment *env;        // environment owning the node problem; not owned
    Problem *node;           // node problem; NULL outside node processing; not owned
    int thread;              // index of the calling thread
};

int inc_exists(const IncumbentRecord *inc);
double inc_objective(const IncumbentRecord *inc);
double inc_cutoff(const IncumbentRecord *inc);
// Frees the context with its incumbent and cut pool and clears *ctx; takes NULL.
void mip_context_release(MipContext **ctx);
