// The data of a run that root processing sets up once and the separators, propagation and
// probing read: the row-wise copy, the global bounds, the row marks, the cut pools and stores,
// the row limit of the node LP, and the class of every row.
#pragma once

struct Environment;
struct Problem;
struct MipContext;

// Row classes of the working problem.
enum RowClass : int {
    ROW_BINARY_KNAPSACK = 1,   // binaries, some coefficient not +-1, sense 'L' or 'G'
    ROW_BINARY_UNIT = 2,       // binaries, every coefficient +-1, sense 'L' or 'G'
    ROW_BINARY_KNAPSACK_EQ = 3,// as 1 with sense 'E' or 'R'
    ROW_BINARY_UNIT_EQ = 4,    // as 2 with sense 'E' or 'R'
    ROW_MIXED = 5,             // a non-binary column, not class 6
    ROW_VARIABLE_BOUND = 6,    // one non-binary column and one nonzero on a non-continuous one
};

// Builds what the context still lacks: the row-wise copy, the fixing thresholds and sides with
// the global bounds (unscaled, integer bounds rounded by EPINT), the row marks and slack-class
// array, the user pool, the row limit (floor(rows of the copy x CUTSFACTOR)), the cut pool and
// the two purged stores. The first failing creator's code.
int mip_root_data_init(Environment *env, Problem *lp, MipContext *ctx);
// Frees *classes and makes a class per row (rows entries) from the problem's matrix, range
// columns included; 0 or QVRERR_NO_MEMORY.
int mip_row_classes(const Problem *lp, int rows, int **classes);
