// RowLists: where the matrix entries of each row lie in the column-wise arrays of an LpData,
// row by row in column order. A query of a few rows reads their lists instead of scanning
// every column, so that reading a model row by row costs one pass over the matrix in all.
// The lists are built by such a query and dropped by every change of the problem except a
// rename; the entries they point at are read live, so values and scale factors are current.
#pragma once

struct LpData;

struct RowLists {
    const int *matind;   // the entry array the lists were built over (not owned)
    const int *matbeg;   // the column starts they were built over (not owned)
    int rows;            // rows listed
    int cols;            // structural columns walked
    int *start;          // rows + 1 entries: row i owns [start[i], start[i + 1]); owned
    int *col;            // per listed entry: its column, ascending within a row; owned
    int *pos;            // per listed entry: its place in matind and matval; owned
};

void row_lists_free(RowLists **lists);

// The lists of d, built or rebuilt when absent, built over other arrays or counts, or when an
// entry of rows begin..end no longer lies where they say; NULL when memory fails (the caller
// scans instead).
const RowLists *row_lists_for(RowLists **lists, const LpData *d, int begin, int end);
