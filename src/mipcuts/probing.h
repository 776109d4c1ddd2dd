// Probing: a binary column is fixed tentatively to 0 and to 1 (and a row whose slack is binary
// is loosened as far as it goes), each assumption is propagated through the rows, the clique
// table and the implication table, and permanent conclusions are drawn from the outcomes:
// fixings when one side is infeasible, bounds that hold on both sides, two-literal cliques,
// implications, stronger coefficients and rows that must be tight.
//
// The engine works on the arrays handed in through a ProbeInput: the global bounds are changed
// in place, the tables receive what it finds, and with matrix changes allowed the problem's
// column-wise matrix, right-hand sides and senses change and the row-wise copy is rebuilt.
// The branch-and-cut search fills the input from its context and the node LP.
#pragma once

struct Problem;
struct RowCopy;
struct CliqueTable;
struct ImplicationTable;

constexpr int kCliqueProbing = 3;   // origin kind of the cliques probing adds

// What the node LP tells probing; every pointer may be NULL.
struct ProbeLp {
    const double *x;         // LP values of the columns (unscaled): cliques are kept only
                             // when their two literals sum to more than 1.1 there
    const int *cstat;        // column basis statuses (0 at lower, 2 at upper) of an optimal
                             // LP with a basis: with dj, turns on the objective test
    const double *dj;        // reduced costs, minimisation form, reversed at the upper bound,
                             // unscaled
    double objective;        // LP objective, minimisation form
    double cutoff;           // incumbent cutoff, minimisation form; 1e75 for none
};

// Checks of a run between candidates: called with the share of candidates done; a non-zero
// return (a time-limit or stop status) ends the run with that value.
struct ProbeProgress {
    int (*check)(void *data, double done);
    void *data;
};

struct ProbeInput {
    Problem *lp;                  // matrix, rhs and senses read; changed with matrix changes
    RowCopy *rowcopy;             // row-wise copy with slack classes; rebuilt after changes
    const double *row_range;      // per row of the copy: largest |a (u - l)| at the root
    double *lb;                   // global bounds (unscaled), changed in place
    double *ub;
    CliqueTable *cliques;         // NULL: no clique consequences and no cliques kept
    ImplicationTable *impl;       // NULL: no implication consequences and none kept
    double *fix_threshold;        // per column, raised by the objective test; may be NULL
    char *fix_side;               // per column 'L' or 'U'; with fix_threshold
    int *probed;                  // cols + rows marks, 1 once probed; may be NULL
    int *queue_items;             // 2 x rows ints each: the row queue
    int *queue_flags;             // all 0 on entry and again on return
    const int *candidates;        // columns j, and rows r as cols + r; NULL: every free binary
                                  // in column order, then every binary-slack row
    int candidate_count;
    int skip_probed;              // 1: candidates marked in probed are passed over
    int matrix_changes;           // 1: coefficients, right-hand sides and senses may change
    double work_limit;            // entries visited before the run stops
    ProbeLp lp_info;
    ProbeProgress progress;       // check may be NULL
};

struct ProbeResult {
    int fixed;                    // binaries fixed
    int tightened;                // other bounds tightened
    int senses_changed;           // rows made equalities
    int rows_strengthened;        // rows whose coefficients or right-hand sides changed
    long long nonzeros_before;    // matrix entries when the run began
    long long nonzeros_after;     // and when it ended
    double work;                  // entries visited
};

// Runs probing over the candidates. 0, 1001, or the progress check's status; what was
// concluded before a stop remains.
int probe_engine_run(const ProbeInput *in, ProbeResult *result);
// Entries of the problem's column-wise matrix over its structural and range columns.
long long probe_matrix_nonzeros(const Problem *lp);
