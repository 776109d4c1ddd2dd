// The working records of the QP simplex, which runs on the KKT program of a QP with the
// factor, solution record, pricing lists and weights of the LP simplex. The QP engine (qp/)
// makes, fills and frees them; they are declared here because the LP simplex reads the record
// that hangs on a KKT program (its perturbation, its repair after a singular factor).
//
// Positions: with n QP columns and m QP rows, KKT columns 0..n+m-1 are the primal positions
// (x, then the row slacks), n+m..n+2m-1 the row duals and n+2m+p the partner of primal
// position p. N is the KKT program's column count with ranges, rows its row count (n + 2m).
#pragma once
#include "linalg/sparse_vector.h"
#include "simplex/perturbation.h"
#include "simplex/price_list.h"
#include "simplex/pricing_weights.h"

struct Environment;
struct Problem;

// The ratio-test record: one block holding the head and the candidate arrays.
struct QpRatioWork {
    int capacity;             // entries of the three candidate arrays
    const int *col_counts;    // the KKT program's column counts (LpData::matcnt); not owned
    double pivot_tol;         // relative pivot tolerance, 1e-8
    double tol;               // ratio-test tolerance, copied from shiftSize2 before each test
    int count;                // candidates held
    int *positions;           // [capacity] candidate positions; in the block
    double *ratios;           // [capacity] candidate ratios; in the block
    double *pivots;           // [capacity] candidate pivot magnitudes; in the block
    int chosen;               // chosen candidate, -1 for none
    double step_bound;        // bound on the step; 1e75 when reset
    double best_ratio;        // best ratio; 1e75 when reset
    double scaled_step;       // step times the KKT objective scale; 0 when reset
    double max_pivot;         // largest pivot magnitude seen
    int new_status;           // new status of the leaving position; 1 when reset
    // The outcome of a ratio test (qpx_ratio_test).
    int leaving_row;          // basis row of the leaving position, -1 for a bound move
    double step;              // signed step of the entering position
    double obj_change;        // objective change of the step times the KKT objective factor
    double pivot;             // |entry| of the leaving row, 0 for a bound move
};

// The QP simplex's record on a KKT program (Problem::qp_work): one block holding the head,
// triedPos and triedRow and the buffers behind weights and candidates; the arrays marked
// separate are allocated apart. P = n + m primal positions.
struct QpSimplexWork {
    int phase;                // 0 not yet decided, 1 phase 1, 2 phase 2
    int setupWord;            // cleared at set-up
    int phase2Losses;         // phase-2 feasibility tests failed after phase 2 was reached
    int excludedCount;        // positions marked excluded (33) in this iteration
    int restartWord;          // cleared at set-up, by perturbation removal and by restarts
    Perturbation perturbation;// level, count, shifts (limit 2100000000), magnitude, and the
                              // saved objective constant of qpx_fold_fixed_columns
    int brokenPair;           // -1 while the basis is complementary, else the primal position
                              // whose pair is broken (both partners basic or both nonbasic)
    int lastLeaving;          // -1, or the position that left last while the pair was broken
    int repairCount;          // checkpoint restores after singular-basis repairs
    int checkpointEntering;   // -1, or the entering position of the pivot at the checkpoint
    int checkpointInterval;   // N^(2/3) truncated, plus 10
    int checkpointIteration;  // iteration count at the last checkpoint
    int *checkpointStatus;    // [P] statuses of the primal positions at the checkpoint; separate
    double feasTol;           // working feasibility tolerance, EPRHS at set-up
    double shiftSize;         // size of bound and cost shifts
    double shiftSize2;        // second shift size, also the ratio-test tolerance
    ProgressMonitor progress; // stall detector
    double *lower;            // [N] working lower bounds; separate
    double *upper;            // [N] working upper bounds; separate
    double *rhs;              // [rows] working right-hand sides; separate
    int *headPos;             // [N] basis row of each basic column, -1 for nonbasic; separate
    int columnWork;           // total length of the entering columns so far
    double pricingMode;       // 0.0 candidate-list pricing, 1.0 full scans
    double *keys;             // [P] infeasibility key of every primal position; separate
    int *keyWork;             // [P] index list for key updates; separate
    PriceList candidates;     // candidate list over the P positions, heap in the block
    PackedVector column;      // entering column, capacity rows; separate
    int sizeClass;            // candidates tried per iteration (5 to 35, qpx_set_limits)
    int *triedPos;            // [sizeClass + 1] candidates tried and rejected; in the block
    int *triedRow;            // [sizeClass + 1] their rows; in the block
    int chosenRow;            // -1, or the row of the current candidate
    QpRatioWork *ratio;       // ratio-test record; separate, owned
    PricingWeights weights;   // pricing weights over P entries, storage in the block
    int fromShiftList;        // the entering position came from a shift-removal list
    int boundListCount;       // entries left in the bound-mode shift-removal list
    int costListCount;        // entries left in the cost-mode shift-removal list
    char *boundMark;          // [P] membership marks of the bound-mode list; separate
    char *costMark;           // [P] membership marks of the cost-mode list; separate
    int *shiftList;           // [P] the shift-removal list (row numbers); separate
    int recheckIteration;     // iteration of the last feasibility re-check of the candidate
                              // selection, -1 at set-up: at most one per iteration
    // Read by the QP crossover.
    int pushComplementPos;    // basis row of the complement of the current push, -1 none
    int reversed;             // the entering position moves in the reversed direction
    double weightReference;   // the pricing weights are recomputed at a refactorisation
                              // once this falls below its threshold
    // The QP simplex's refactorisation (with its singular-basis repair), set by the QP engine
    // when it makes the record: the factor update of the simplex calls it for a KKT program.
    int (*refactor)(Environment *env, Problem *kkt);
    // Sizes the record was made for.
    int primalCount;          // P
    int columnCount;          // N
    int rowCount;             // rows
};
