// The dual simplex driver and its optimiser worker.
#pragma once

struct Environment;
struct Problem;
struct CompressedArrays;

// Solves the problem by the dual simplex from set-up to final status. Returns 0 when the run
// ended with a status stored on the problem, else the code of the failure (not reported).
// markowitz carries the factorisation threshold in and the one in use out; resolve_allowed
// is cleared once a scaled re-solve has run, so that no later call re-solves again.
int dual_simplex(Environment *env, Problem *lp, int iteration_base, int phase1_base,
                 double start_time, int pricing_kind, double *markowitz, int abort_at_start,
                 int *resolve_allowed);

// The body of the dual optimiser for problems without a quadratic objective: checks, the
// solve and the report of a failure (once). Returns 0 or the positive code.
int dual_opt_worker(Environment *env, Problem *lp);

// Handle and kind checks that open a simplex worker: 0, or the code, reported once (1002, an
// invalid environment, cannot be). *lp becomes the working problem of a relaxed or fixed
// handle.
int spx_worker_enter(Environment *env, Problem **lp);

// Unpacks the arrays of a problem packed around the solve of its presolved copy. When memory
// is short, the presolved copy (the run's other large holder) is freed and the unpacking tried
// once more, so that the problem comes back whole with only the run's result lost. When that
// fails too the problem cannot be restored: its packed blocks and every record are freed
// (later calls report an invalid problem). Returns 0, or -1027 (printed) after a failure.
int spx_unpack_full_problem(Environment *env, Problem *lp, CompressedArrays *rec);
