// The presolve record of a problem as the problem object reads and writes it, and its release.
#pragma once

struct Environment;
struct Problem;

// Live-copy states of a presolve record.
enum PresolveLiveState : int {
    PRE_NOT_LIVE = 0,        // the reduced problem is not kept in step with the original
    PRE_LIVE = 1,            // changes to the original are applied to the reduced problem too
    PRE_PROTECTED = 2,       // pre_free leaves the record alone
};

struct PresolveData {
    int live_state;          // PresolveLiveState
    int reduce_mode;         // REDUCE when presolve ran: 0 none, 1 primal, 2 dual, 3 both
    Problem *reduced;        // the reduced problem; owned
    int preind;              // copies of the presolve parameters when the record was made
    int prepass;
    int aggind;
    int depind;
    int aggfill;
    int predual;
    int reduce;
    int prelinear;
    int opt_mode;            // the optimiser mode the record was made for
    int mip;                 // made for a mixed-integer problem
    int orig_rows;           // original row count
    int orig_cols;           // original structural column count
    int orig_cols_internal;  // original column count with range columns
    int *col_map;            // original column -> reduced index, or a negative code; owned
    int *crush_codes;        // same domain, built on demand; owned
    int *rev_col_map;        // reduced column -> original column; owned
    int *row_map;            // original row -> reduced row; owned
    unsigned char *col_flags;// one flag byte per original column; owned
    int col_map_capacity;    // entries of the column maps
    int row_map_capacity;    // entries of the row map
    int crush_work_count;    // entries of crush_work
    double **crush_work;     // per-thread crush work arrays; owned with their arrays
    double obj_offset;       // objective offset carried with the reduced problem
    int rows_eliminated;     // counters read by the callback information
    int cols_eliminated;
    int coefs_modified;
    int aggregations;
};

// Frees the problem's presolve record unless it is protected; nothing without a record.
void pre_free(Environment *env, Problem *lp);

// Maps a linear form over original columns onto the surviving original columns (fixed
// columns move into *constant); reports nothing. 0 or a status.
int crush_form_wrapper(Environment *env, Problem *lp, int count, const int *cols,
                       const double *vals, int *outcount, double *constant, int *outcols,
                       double *outvals);
