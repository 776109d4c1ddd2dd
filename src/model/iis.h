// The infeasibility-finder result that hangs on a problem.
#pragma once

struct IisRecord {
    int row_count;           // entries of rows and row_status
    int col_count;           // entries of cols and col_status
    int *rows;               // row indices; owned
    int *cols;               // column indices; owned
    int *row_status;         // bound status of each row; owned
    int *col_status;         // bound status of each column; owned
};
