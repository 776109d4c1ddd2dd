// The scratch record the knapsack cover, GUB cover, flow cover, MIR and flow path separators
// share: fifteen int arrays, ten double arrays, a lifting table and the flow path arrays, each
// reserved on first use by a group of uses so that one separator call allocates once and reuses
// the arrays for every row it examines.
#pragma once

// Reservation groups of cut_ws_reserve.
enum SeparatorUse : unsigned {
    SEP_USE_COVER = 1,       // knapsack cover search: I1-I3, D1-D3, the lifting table
    SEP_USE_GUB_COVER = 2,   // GUB cover search: I1-I8, I9 and I10 of GUB size, D1-D5
    SEP_USE_FLOW_COVER = 4,  // flow cover separation: I1-I4, D1-D8
    SEP_USE_MIR = 8,         // MIR rounding: I1-I3, D1-D3
    SEP_USE_FLOW_PATH = 16,  // flow paths: the FlowPathArrays (flow_path_reserve)
};

constexpr int kSepIntArrays = 15;
constexpr int kSepDoubleArrays = 10;
// The lifting table never grows beyond this many doubles.
constexpr long kLiftTableMax = 262499999;

// The arrays of the flow path separator; every pointer owned, NULL until reserved.
struct FlowPathArrays {
    int rows;                 // model rows the per-row arrays were made for (rows + 1 entries)
    int *col_state;           // n: class of each column (5 fixed, 0 flow, 10 other) or its state
                              // on the current path
    int *inflow_pos;          // n: position of a column in the inflow list; -1 none, -2 - p
                              // while marked by an evaluation
    int *arc;                 // n: inflow arcs from the front, outflow arcs from the back
    int *arc_step;            // n, by arc position: path position of the row it was met in
    double *arc_value;        // n, by arc position: an inflow arc's partner value (1.0 without
                              // partner), later its demand; 1.0 or 0.0 for an outflow arc kept
                              // in the cut or left out
    int *row_state;           // rows + 1: 0 flow row, 10 other row, 9 on the path, 11 listed
    int *path;                // rows + 1: rows of the path in order
    int *next;                // rows + 1: rows that may follow the path
    double *step_value;       // rows + 1: cumulative demand along the path, later the demand
                              // from each path row to its end
};

struct SeparatorWorkspace {
    int n;                       // column count; every array but I9, I10 and T has n + 1
                                 // entries
    int table_capacity;          // doubles in the lifting table
    int spare;                   // zero
    int gub_capacity;            // entries of I9 and I10
    unsigned flags;              // SeparatorUse bits of the groups reserved
    int complement;              // nonzero: the cover search complements negative weights
    int *iarr[kSepIntArrays];    // I1 .. I15 as iarr[0] .. iarr[14]; owned; NULL until reserved
    double *darr[kSepDoubleArrays];  // D1 .. D10; owned; NULL until reserved
    double *table;               // the lifting table T; owned; NULL until reserved
    FlowPathArrays path;         // the flow path separator's arrays
};

// A new workspace over n columns with every array NULL; NULL when out of memory.
SeparatorWorkspace *cut_ws_create(int complement, int n);
// Allocates, for each SeparatorUse bit given, the arrays of that group that are still NULL
// (the table grown to table_size when larger than its capacity; I9 and I10 to gub_size when
// larger than theirs, then I9 cleared over gub_size; I8 set to -2 under SEP_USE_GUB_COVER)
// and sets the bits. QVRERR_NULL_POINTER for a NULL workspace, QVRERR_NO_MEMORY when an array
// of a requested group is missing afterwards.
int cut_ws_reserve(SeparatorWorkspace *ws, long table_size, int gub_size, unsigned bits);
// Grows the lifting table to at least need doubles, keeping its content: twice its capacity,
// or need + 2 when that is still too small. 1 when the size would pass kLiftTableMax or the
// memory cannot be had (the table is then unchanged).
int cut_ws_grow_table(SeparatorWorkspace *ws, long need);
// Frees every array and zeroes the counts and flags; the record stays.
void cut_ws_clear(SeparatorWorkspace *ws);
// cut_ws_clear, then frees the record and clears *ws; takes NULL.
void cut_ws_free(SeparatorWorkspace **ws);
