// Probing in the branch-and-cut search: the run at the root over every free binary and
// binary-slack row, and the LP-driven runs between the root cut passes over the fractional
// basic ones. The engine is mipcuts/probing.h; this fills its input from the context, the
// thread and the node LP and reports on the results channel.
#pragma once

struct Environment;
struct Problem;
struct MipContext;
struct MipThread;
struct BbNode;

// Probing at level (the context's probing level at the root, 0 in the cut loop) in mode 0
// (every free binary and binary-slack row) or 1 (the basic fractional ones of the node LP,
// none without a simplex basis, each at most once per cut loop). x: LP values or NULL.
// *fixed (may be NULL) gets the binaries fixed. 0, MIPSTAT_TIMELIM_INFEAS,
// MIPSTAT_ABORT_INFEAS, QVRERR_NO_MEMORY or a table's status.
int probe_run(Environment *env, Problem *lp, MipContext *ctx, MipThread *t, const double *x,
              int level, int mode, int *fixed);
// Up to 20 LP-driven rounds between root cut passes, stopping at the first round that fixes
// nothing; after each round that fixed something the node LP gets the global bounds and is
// solved again, and after the last one the root is evaluated again into *verdict. 0 or an
// error.
int mip_probe_root_rounds(Environment *env, Problem *lp, MipContext *ctx, MipThread *t,
                          BbNode *root, int *verdict);
// 1 when lp is the presolved copy of the problem it acts for.
int mip_problem_is_presolved(const Problem *lp);
