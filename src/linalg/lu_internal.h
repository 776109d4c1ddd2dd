// Working state of one factorisation call, shared by the frame (singleton phases, final
// storage), the Markowitz elimination and the dense block. Nothing outside the three
// factorisation files includes this header.
#pragma once
#include <climits>

#include "linalg/lu_factor.h"

constexpr double kLuDropTol = 1e-13;     // updated or fill values below this are not stored
// A fresh factor whose solve misses the rows by more than this share of their terms grew
// unstably under its Markowitz threshold; the drivers raise the threshold and factor again.
constexpr double kLuSolveResidualLimit = 1e-9;
constexpr int kLuUnlinked = INT_MIN;     // prev of a line that sits in no count list

struct LuWork {
    LuFactor *f;
    const LuBasisMatrix *b;
    const int *head;         // basis head: the internal column of each slot
    int n;                   // slots
    int m;                   // rows
    int N;                   // max(n, m): size of the slot-indexed arrays and the count bound
    int trial;
    const int *mask;         // optional row mask (0: treated as pivoted)
    double threshold;        // Markowitz threshold u
    double tol;              // absolute pivot tolerance
    double *cmult;           // working column-file multiplier (in and out)
    double *rmult;           // working row-file multiplier (in and out)

    // Per slot (N entries).
    int *ccount;             // active entries of each slot
    int *cmark;              // marks of the slots of the current pivot row
    int *wlist;              // work list: singleton slots, elimination rows, dense column map
    int *dperm;              // dense column permutation; the pivot row's slots while eliminating
    double *prow;            // pivot row scattered by slot (unscaled)
    int *sflag;              // 1 = slot pivoted
    int *rflag;              // [m] 1 = row pivoted (or masked out)
    int *own;                // working ints of the call when N > m (else NULL)
    double *own_d;           // working doubles of the call when N > m (else NULL)
    int *own_flags;          // flag allocation when the caller takes none (freed at the end)

    // Row file: rows are described by the factor's u_row_beg (first entry) and u_row_len
    // (active count) per row; u_row_end holds a copy of the counts in the row-singleton phase.
    int row_end;             // first slot after the last row written
    int pivots;              // pivots taken: the next position
    long long active;        // active nonzeros
    long long fill;          // net fill

    // Column file (per call): each active slot has a header slot holding the slot index,
    // then the rows of its active entries; free slots below cf_end hold -1, the slots from
    // cf_end on are written before they are read.
    int *cf;                 // [cf_cap + 1]
    int cf_cap;
    int cf_end;
    int *cbeg;               // [N] first entry of each slot's column
    int *hits;               // [N + 1] while merging a row: file positions of its pivot-row slots

    // Count lists: heads indexed by count 0..N and N+1 for rejected lines.
    int *rhead, *rnext, *rprev, *rkey;   // rows: heads [N+2], nodes [m]
    int *chead, *cnext, *cprev, *ckey;   // slots: heads [N+2], nodes [N]
    int *lists;                          // the one allocation behind the lists and cbeg
};

// ---- Markowitz elimination ----
int lu_markowitz_setup(LuWork *w);
int lu_markowitz(LuWork *w);
void lu_markowitz_release(LuWork *w);
int lu_compact_rows(LuWork *w, int keep_row, int *keep_pos);
int lu_grow_rows(LuWork *w, int needed);

// ---- dense block ----
int lu_dense_block(LuWork *w);
// Keeps the block's L (positions P .. m-1) densely for the solves; after the final storage.
void lu_dense_keep_l(LuFactor *f, int P);
