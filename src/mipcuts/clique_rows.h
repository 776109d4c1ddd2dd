// Cliques implied by the rows of a MIP: whole set-partitioning rows, and in the binary knapsack
// of every other row side (see cut_knapsack_row) each set of literals of which any two exceed
// the room left.
#pragma once
#include "mipcuts/clique_table.h"
#include "mipcuts/sep_rows.h"

// What clique_from_rows reads besides the table, and its work buffers (the caller takes them
// from the thread's scratch pool: one entry per column, range columns counted).
struct CliqueRowsInput {
    const SepRows *rows;
    const double *lb;           // global bounds
    const double *ub;
    const int *partner;         // variable-upper-bound partners; NULL: none
    double budget_factor;       // members allowed per nonzero of the row copy
    int *literals;              // knapsack columns, then their literals
    int *complemented;          // the knapsack's complement flags
    int *work;                  // the cliques of the extension step
    double *coef;               // knapsack coefficients
    double *acc;                // zero on entry and again on return
};

// Adds to t the cliques of the rows in index order until t holds budget_factor x (nonzeros
// of the copy) members: an equality row that reads as a sum of literals equal to one as one
// clique of kind 1; for every other 'L', 'G' or 'E' row side, the cliques of its knapsack
// (kind 0 when the smallest coefficient equals the right-hand side, else 2). Ranged rows give
// none. Then rebuilds t over lb, ub. 0, or the first error of the table (then no rebuild).
int clique_from_rows(const CliqueRowsInput *in, CliqueTable *t);

// 1 when every column of the equality row `row` is binary and its coefficients have one
// magnitude a with rhs + (number of nonpositive coefficients) a = a.
int row_is_set_partitioning(const SepRows *rows, int row);

// The cliques of one knapsack side: k literals lits with positive coefficients q ascending,
// right-hand side b. Adds the tail of the literals any two of which exceed b (kind 0 when its
// smallest coefficient is b, else 2), then for each smaller literal, while t holds fewer than
// limit members, that literal with the part of the tail it conflicts with (kind 2). work holds
// k ints. 0 or the table's error.
int clique_from_knapsack(CliqueTable *t, int k, const int *lits, const double *q, double b,
                         double limit, int *work);
