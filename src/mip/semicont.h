// The semi-continuous reformulation of a MIP run. A semi-continuous column x ('S': x = 0 or
// l <= x <= u) or semi-integer column ('N': likewise and integral) is turned into an ordinary
// column with lower bound 0 ('C' or 'I') plus a binary z "SCBV_<name>" and the rows
// "SCLB_<name>": x - l z >= 0 and "SCUB_<name>": x - u z <= 0, which the search handles like
// any other model. The record in slot 5 of the problem's MipData says what was added, so that
// sc_undo can give the caller's model back after the run.
#pragma once

struct Environment;
struct Problem;

// What a reformulation changed. One allocation holds the record and its arrays, so that the
// model's release of a MipData (a plain free of the slot) frees it whole.
struct SemiContRecord {
    int count;               // reformulated columns
    int *columns;            // their indices, ascending; count entries
    double *lower;           // their lower bounds before the reformulation, user units
    int first_row;           // first added row (the row count before); -1 until rows were added
    int last_row;            // last added row
    int first_col;           // first added binary (the column count before); -1 likewise
    int last_col;            // last added binary
    int lower_cleared;       // 1 once the columns' lower bounds were set to 0
    int start_count;         // entries of the MIP start whose values were changed; 0 none
    double *start_values;    // those entries' values before the change; start_count entries
    int *start_entry;        // per reformulated column, its own entry in the start; -1 none
    int *undo_map;           // room for the index map of the undo's deletions, so that the
    int undo_map_size;       // undo needs no memory: undo_map_size entries
};

// Binary i belongs to the i-th reformulated column; its rows are first_row + 2i ("SCLB") and
// first_row + 2i + 1 ("SCUB").

// Reformulates the problem's 'S' and 'N' columns: 0 when there is none (no MipData is made
// then) or the reformulation is in place; else QVRERR_NO_MEMORY, a status of the model
// functions, or -Err::BadSemiBounds (printed) for a column with bounds it cannot have, each
// after everything was taken back. A branching order (under MIPORDIND) gets an entry per
// binary with its column's priority and direction; a MIP start (under MIPSTART) loses the
// values of the 'S' columns that are not set members and gets a value per binary.
int sc_reformulate(Environment *env, Problem *lp);
// Takes the reformulation back: types, added columns and rows, lower bounds, the MIP start's
// values (those of 'S' columns taking the incumbent's, when there is one) and the incumbent's
// basis entries of the added items. The run's status and search context stay. Nothing
// without a record.
void sc_undo(Environment *env, Problem *lp);
// Frees the record and clears *record; takes NULL.
void sc_state_free(SemiContRecord **record);
// In target, sets to 0 the lower bound of every column that is 'S' or 'N' in source's types.
void sc_clear_bound_data(const Problem *source, Problem *target);
