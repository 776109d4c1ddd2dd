// The infeasibility-finder result that hangs on a problem: the rows and column bounds of an
// irreducible infeasible subsystem with the limit each member contributes.
#pragma once

// How complete the stored subsystem is.
enum IisStatus : int {
    IIS_COMPLETE = 1,   // every member tested: infeasible, and feasible without any one member
    IIS_PARTIAL = 2,    // the time limit ran out while members were still being tested
};

// The limit a member contributes (its bound status).
enum IisBoundStatus : int {
    IIS_AT_LOWER = 0,   // a row's lower limit, a column's lower bound
    IIS_FIXED = 1,      // an equality row, a ranged row of range 0, a fixed column
    IIS_AT_UPPER = 2,   // a row's upper limit, a column's upper bound
    IIS_FREE = 3,       // a column nonbasic free or superbasic in the final basis
};

struct IisRecord {
    int *rows;          // IIS rows, ascending; row_count entries; owned
    int *cols;          // IIS columns, ascending; col_count entries and room for two more (the
                        // LP-form display closes the list with two end markers); owned
    int *row_status;    // IisBoundStatus of each IIS row; owned
    int *col_status;    // IisBoundStatus of each IIS column; owned
    int row_count;
    int col_count;
    int status;         // IisStatus; 0 while a run that made the record has not finished
    int indicator;      // the IISIND value the record was computed with
};
