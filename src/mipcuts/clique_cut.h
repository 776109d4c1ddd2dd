// Clique cuts: cliques of the clique table whose literals sum to more than one at the node
// LP solution, extended greedily through the table and added as rows (sum of literals <= 1)
// of CutType 3.
//
// Candidates come from two phases: the table's cliques that are violated (whole) or tight
// (their literals of value above 0.05), and every literal of value above 0.1 that occurs in a
// clique, each extended by LP value (first literals above 0.05, then above 0.00001, in a
// random order) and kept when violated by at least 0.1. Each candidate is then extended once
// more through the table, by increasing reduced cost when the node LP has them, and emitted.
#pragma once

struct Environment;
struct CliqueTable;
struct CliqueLitView;
struct CutPool;

// What the clique separator reads.
struct CliqueSepInput {
    Environment *env;            // random numbers of the extension order
    const CliqueTable *table;    // the run's clique table; NULL: none
    int cols;                    // structural columns
    int all_cols;                // columns with the range columns of ranged rows
    const double *lb;            // global bounds
    const double *ub;
    const double *x;             // node LP solution, one value per column
    const double *redcost;       // absolute reduced costs of the node LP; NULL: none
    int *cut_ind;                // work buffers of a cut: all_cols entries each
    double *cut_val;
};

// The candidates of one call: member count and sorted literals of each, owned.
struct CliqueCandidateList {
    int count;
    int capacity;     // 0 until the first candidate, then 100, doubled when full
    int *size;
    int **members;
    int hash_size;    // entries of hash_slot: a power of two, at least 2 x capacity
    int *hash_slot;   // open-addressing index of the candidates (-1 empty), for the
                      // duplicate test
    const CliqueLitView *view;   // the cliques' literals above the second threshold at the
                                 // input's x, or NULL
};

// Clique cuts violated at in->x, at most limit of them, to the pool's slot. *count gets the
// cuts the pool took as new. 0, QVRERR_NO_MEMORY or the pool's error.
int cut_sep_clique(const CliqueSepInput *in, int limit, CutPool *pool, int slot, int *count);

// Extends lits[0..count) by LP value (thresholds 0.05, then 0.00001) and appends the result to
// the list unless its violation is below 0.1 or the list holds it already. lits and marks are
// the separator's buffers (4 and 2 entries per column, marks -1); weights 2 per column.
// 0 or QVRERR_NO_MEMORY.
int clique_candidate_add(const CliqueSepInput *in, CliqueCandidateList *list, int count,
                         int *lits, int *marks, double *weights, double *work);

// Adds to the list a candidate grown from each single literal whose value is above 0.1 and
// that occurs in a clique, after setting the environment's random seed to 2134.
int clique_seed_single_literals(const CliqueSepInput *in, CliqueCandidateList *list, int *lits,
                                int *marks, double *weights, double *work);

// Extends the clique lits[0..count) through the table without LP values (at most 1000 new
// literals while *work is below work_limit, else 20), writes it as a cut and hands it to the
// pool; *cuts grows when the pool takes it as new. The pool's status.
int clique_emit(const CliqueSepInput *in, CutPool *pool, int slot, int count, int *lits,
                int *marks, double *weights, int *cuts, double *work, double work_limit);

void clique_candidates_free(CliqueCandidateList *list);
