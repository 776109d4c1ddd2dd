// The optimiser drivers above the engines: the workers behind the optimiser entry points and
// the hand-over of a problem to presolve and back.
#pragma once

struct Environment;
struct Problem;
struct CompressedArrays;

// The body of the dual optimiser for problems without a quadratic objective: checks, the
// solve and the report of a failure (once). Returns 0 or the positive code.
int dual_opt_worker(Environment *env, Problem *lp);

// Unpacks the arrays of a problem packed around the solve of its presolved copy. When memory
// is short, the presolved copy (the run's other large holder) is freed and the unpacking tried
// once more, so that the problem comes back whole with only the run's result lost. When that
// fails too the problem cannot be restored: its packed blocks and every record are freed
// (later calls report an invalid problem). Returns 0, or -1027 (printed) after a failure.
int spx_unpack_full_problem(Environment *env, Problem *lp, CompressedArrays *rec);
