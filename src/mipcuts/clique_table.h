// The clique table: sets of literals of binary columns of which at most one can be true in
// any solution. A literal is +(j + 1) for column j (true when x_j = 1) and ~j = -j - 1 for its
// complement (true when x_j = 0); marks over literals use position j for +(j + 1) and n + j
// for ~j. Setting a literal false fixes its column: the upper bound becomes 0 for +(j + 1), the
// lower bound 1 for ~j.
//
// The table is filled from the rows and by probing, grown, merged and tidied at the root, and
// used to fix columns; the passes here work on bound arrays handed in and report progress
// through a hook, so that the search and MIP presolve can drive them alike.
#pragma once

struct Environment;

constexpr int kCliqueKinds = 5;   // origin kinds: 0 and 2 from rows, 1 equality (the
                                  // literals sum to exactly one), 3 probing, 4 extended
constexpr int kCliqueEquality = 1;
constexpr int kCliqueExtended = 4;

struct CliqueTable {
    int count;                     // cliques, removed ones included until the next rebuild
    int capacity;                  // room of the per-clique arrays; 100, then x 1.5
    int n;                         // columns
    int total;                     // literals summed over the cliques
    int kind_count[kCliqueKinds];  // cliques by origin kind
    int *size;                     // per clique its length; 0 marks a removed clique
    int *kind;                     // per clique its origin kind
    int **lits;                    // per clique its literals (owned); NULL when removed
    int *lit_cap;                  // per clique the room of its literal array
    int *occ_count_neg;            // per column: cliques holding ~j
    int *occ_count_pos;            // per column: cliques holding +(j + 1)
    int **occ_neg;                 // per column the cliques holding ~j, increasing; owned;
    int **occ_pos;                 // both NULL until the first rebuild
    int *occ_cap_neg;              // room of each occurrence list
    int *occ_cap_pos;
};

// Literal helpers.
inline int clique_lit_col(int lit) { return lit > 0 ? lit - 1 : -lit - 1; }
inline int clique_lit_pos(int lit, int n) { return lit > 0 ? lit - 1 : n - lit - 1; }

// Progress hook of the long passes, called with the pass (0 growth, 2 dominated-clique
// removal, 3 merging) and the share done; a non-zero return (such as a time-limit or stop
// status) ends the pass with that value.
struct CliqueProgress {
    int (*check)(void *data, int pass, double done);
    void *data;
};
constexpr int kCliquePassGrowth = 0;
constexpr int kCliquePassDominated = 2;
constexpr int kCliquePassMerging = 3;

// Frees any table at *out and makes an empty one of capacity 100 for n columns; 0 or 1001.
int clique_table_create(CliqueTable **out, int n);
// Frees the table with all its arrays and clears *table; takes NULL.
void clique_table_free(CliqueTable **table);
// Appends a copy of the literals as a clique of that kind; *index gets its number (may be
// NULL). 0 or 1001 (the table unchanged).
int clique_table_add(CliqueTable *t, int size, const int *lits, int kind, int *index);
// Drops literals the bounds make false (+x when ub <= 0.9, ~x when lb >= 0.1; a NULL array
// drops none of its sign), removes empty cliques, sorts every clique and rebuilds the
// occurrence lists and counters. 0 or 1001.
int clique_table_rebuild(CliqueTable *t, const double *lb, const double *ub);
// Appends a literal to a clique (nothing for a removed or unknown clique); its kind becomes
// extended. 0 or 1001.
int clique_append_literal(CliqueTable *t, int clique, int lit);
// Frees a clique's literals and marks it removed.
void clique_remove(CliqueTable *t, int clique);
// Sum of the literal values at x minus 1.
double clique_violation(int size, const int *lits, const double *x);
// Extends the clique lits[0..*size) in place (lits has room for 2n entries beyond the
// members) by literals in conflict with all members, drawn from the cliques of its first
// member; see the search's clique cut separator and growth. With x, literals whose value is
// at most threshold are not candidates and they are shuffled with env's random numbers;
// with weights, candidates go by increasing |weight| of their column. weight_buf holds 2n
// doubles; marks holds 2n ints, all -1 on entry and again on return. Adds visited entries to
// *work. 0 or 1001.
// The literals of every clique whose value at some point x is above floor, in the table's
// order: clique c's are lits[beg[c]..beg[c + 1]). An extension with that x and a threshold of
// at least floor draws the same candidates from them as from the whole cliques.
struct CliqueLitView {
    const int *beg;
    const int *lits;
    double floor;
};
// view (NULL: none) is used with x and a threshold of at least its floor; x must be the point
// it was made at.
int clique_extend(Environment *env, const CliqueTable *t, const double *lb, const double *ub,
                  int *lits, int *size, int max_add, const double *x, double threshold,
                  const double *weights, double *weight_buf, int *marks, double *work,
                  const CliqueLitView *view = nullptr);
// The growth loop: every clique of 2 to 99 literals is extended; an equality clique sets
// what it found false, another takes the literals and drops the cliques it now contains.
// Stops past the work limit while nothing grew, or past five times it. *work gets the work
// used and *grown whether any clique grew. 0, 1001 or the hook's value.
int clique_grow_pass(CliqueTable *t, double *lb, double *ub, double work_limit,
                     const CliqueProgress *progress, int *grown, double *work);
// Growth without time limit, messages or tidying (MIP presolve). 0 or 1001.
int clique_grow_all(CliqueTable *t, double *lb, double *ub, double work_limit, int *grown);
// Removes every clique another contains (an equality clique inside another instead sets the
// other's remaining literals false and removes the other), within budget entries visited.
// *removed gets the number removed. 0, 1001 or the hook's value.
int clique_remove_dominated_pass(CliqueTable *t, double *lb, double *ub, double budget,
                                 const CliqueProgress *progress, int *removed, double *work);
// Clique merging: assumes each literal true in turn, follows the cliques depth first, sets
// the literal false on a conflict and appends it to every clique all of whose literals it
// forces false; then rebuilds and removes dominated cliques. 0, 1001 or the hook's value.
int clique_merge_pass(CliqueTable *t, double *lb, double *ub, double work_limit,
                      const CliqueProgress *progress, double *work);
// Fixes every column that takes the same value whether x_j is 0 or 1, by the cliques of j's
// two literals. *changed (may be NULL) is set when a bound moved. 0 or 1001.
int clique_fix_by_table(const CliqueTable *t, double *lb, double *ub, double work_limit,
                        int *changed);
// A clique holding x and 1 - x sets its other literals false and goes; rebuilds when any
// went. 0 or 1001.
int clique_finalize_bounds(CliqueTable *t, double *lb, double *ub);
// Sets a literal false in the bounds.
void clique_set_false(int lit, double *lb, double *ub);
// Reduced-cost strengthening of free binaries through the cliques. d holds per column the
// cost of moving it off its bound (the reduced cost, sign reversed at an upper bound). A
// nonbasic free binary i whose cost f (as given in d, copied first to copy) is at least max(0.01 gap, 1e-10)
// adds f to the reduced cost of every free binary j whose currently false literal shares a
// clique with the literal of i that is true at i's bound (~i at lower, +i at upper), since
// making that literal true moves i off its bound. cstat holds the BasisStatus of the n
// columns; mark holds n ints (overwritten). Each i adds to a j at most once.
void clique_strengthen_redcosts(const CliqueTable *t, const double *lb, const double *ub,
                                const char *ctype, const int *cstat, double *d, double *copy,
                                int *mark, double gap);
