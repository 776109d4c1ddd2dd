// Cliques implied by the rows of a MIP: in a row over binaries (the other columns at the
// bounds that minimise the row), any two literals whose coefficients together exceed the room
// left cannot both be true.
#pragma once
#include "mipcuts/clique_table.h"
#include "mipcuts/row_copy.h"

// Adds to t the clique of each reading of each 'L', 'G' or 'E' row of the copy: the longest
// run of leading binaries (largest coefficients first) in which any two exceed the room.
// Kinds: 1 when the literals of an equality row of unit coefficients sum to exactly one,
// 0 for other rows of equal coefficients, 2 for knapsack rows. sense and rhs are the rows';
// ctype the column types; lb and ub the bounds. 0 or 1001.
int clique_from_rows(const RowCopy *copy, const char *sense, const double *rhs,
                     const char *ctype, const double *lb, const double *ub, CliqueTable *t);
