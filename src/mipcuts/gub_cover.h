// GUB cover cuts (CutType 1): lifted cover inequalities of knapsack row sides whose binaries
// fall into generalised upper bounds, groups of literals of which at most one is true, taken
// from the clique table.
//
// The knapsack (cut_knapsack_row, all-unit rows refused) is split into GUBs by the cliques;
// each GUB gets a slack (one minus the sum of its literals) that stands in for its member of
// least coefficient, so that exactly one member of every GUB is one. A cover takes at most one
// member per GUB, is made minimal, and the other members are lifted GUB by GUB with a table of
// the least weight that reaches each lifted value; the slacks are then substituted back.
#pragma once
#include "mipcuts/sep_rows.h"

struct CliqueTable;
struct CutPool;
struct SeparatorWorkspace;

constexpr int kGubRowBelow = 4;   // per-row flag: the row read as <= is a GUB row
constexpr int kGubRowAbove = 8;   // the row negated is

// Sets, in *flags (one int per row, allocated when NULL), the GUB bits of every row side whose
// knapsack has two entries that one clique holds and that fit together under its right-hand
// side; *count gets the number of sides marked. Nothing (count 0) without cliques. 0 or
// QVRERR_NO_MEMORY.
int cut_gub_setup(const SepRows *rows, const double *lb, const double *ub, const int *partner,
                  const CliqueTable *table, int **flags, int *count);

// Whether the knapsack (k entries, columns col, coefficients coef, right-hand side b) has two
// entries in one clique whose coefficients sum to at most b + 1e-10. minima holds one double
// per clique, all 1e75 (and left so); touched one int per clique.
int gub_row_test(int k, double b, const int *col, const double *coef, double *minima,
                 int *touched, const CliqueTable *table);

// What the GUB cover separator reads besides the pool, with its work buffers (the caller
// takes them from the thread's scratch pool: one entry per column, range columns counted).
struct GubSepInput {
    const SepRows *rows;
    const double *lb;           // global bounds
    const double *ub;
    const int *partner;         // variable-upper-bound partners; NULL: none
    const CliqueTable *table;   // NULL: none
    const int *flags;           // cut_gub_setup's flags; NULL: no row is tried
    const double *x;            // node LP solution
    int *item_col;              // knapsack columns
    double *item_coef;          // knapsack coefficients
    double *acc;                // zero on entry and again on return
    int *item_compl;            // knapsack complement flags
    double *cut_coef;           // the cut's coefficients
    int *cut_col;               // and columns
};

// GUB cover cuts violated at in->x over the flagged row sides, at most limit of them (tested
// once per row side), to the pool's slot. *count gets the cuts handed to the pool, duplicates
// included. 0, QVRERR_NO_MEMORY, or the first error of the core or the pool.
int cut_sep_gub_cover(const GubSepInput *in, int limit, CutPool *pool, int slot, int *count);

// Splits the knapsack (k columns col with coefficients coef, right-hand side b) into GUBs in
// the workspace's member arrays; *gubs gets their number.
void gub_partition(SeparatorWorkspace *ws, int k, double b, const int *col, const double *coef,
                   const CliqueTable *table, int *gubs);

// The GUB cover cut of one knapsack at x: k columns col with positive coefficients coef and
// complement flags compl (NULL: none), right-hand side b. Writes the cut sum cut_coef x_cut_col
// <= *cut_rhs of *cut_len entries (0: no cut). 0, QVRERR_NULL_POINTER for a NULL workspace or
// table, or the workspace reservation's error.
int gub_cover_core(SeparatorWorkspace *ws, int k, double b, const int *col, const double *coef,
                   const int *compl_flags, const double *x, const CliqueTable *table,
                   int *cut_len, double *cut_rhs, int *cut_col, double *cut_coef);
