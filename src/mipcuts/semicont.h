// The semi-continuous reformulation of a MIP run: every semi-continuous ('S') and semi-integer
// ('N') column is replaced by the form the branch-and-cut search handles, and the record in
// slot 5 of the problem's MipData says what was added so that it can be undone after the run.
#pragma once

struct Environment;
struct Problem;

// What a reformulation added to the problem.
struct SemiContRecord {
    int first_col;      // first column added (the indicator binaries); -1 when none
    int added_cols;     // columns added
    int first_row;      // first row added (the bound links); -1 when none
    int added_rows;     // rows added
};

// Reformulates the problem's 'S' and 'N' columns for a run; 0 or an error code. A problem
// without such columns needs nothing and gets no record.
int sc_reformulate(Environment *env, Problem *lp);
// Removes what a reformulation added and restores the column types; nothing without a record.
void sc_undo(Environment *env, Problem *lp);
// Frees the record and clears *record; takes NULL.
void sc_state_free(SemiContRecord **record);
// In target, sets to 0 the lower bound of every column that is 'S' or 'N' in source's types.
void sc_clear_bound_data(const Problem *source, Problem *target);
