// The branch-and-cut run on a prepared problem: the parameter set-up of the search's LPs, root
// processing (the run's records, the node problem, the root LP and what follows it), the
// dispatch to the node loop and the serial node loop itself. The user problem is the one the
// caller optimises, the working problem the one the search runs on (the same problem when
// nothing was presolved).
#pragma once

struct Environment;
struct Problem;
struct MipContext;
struct MipThread;
struct BbNode;

// The whole search on the working problem: 0 with the working problem's MipStatus stored, or
// an error code (the status then 109 or 110). Every option the search changes lives in its
// own run options; the caller's parameters read the same afterwards.
int mip_solve(Environment *env, Problem *user, Problem *lp, double start_time,
              double start_ticks, double user_epint);

// Runs the node loop on the root-node slot's node and the tree; 0 when the search completed,
// the MipStatus of a limit or an abort, or an error code.
int mip_bc_dispatch(Environment *env, Problem *user, Problem *lp, BbNode **root_slot,
                    int root_logged);
int mip_bc_serial(Environment *env, Problem *user, Problem *lp, BbNode **root_slot,
                  int root_logged);
// The search on n >= 2 threads, each with a clone environment, a clone of the node problem and
// records of its own, sharing the tree, incumbent, pools, global bounds and counters under the
// environment lock. The root-node slot's node goes into the tree. 0, a MipStatus, or an error
// code (the first error of any thread).
int mip_bc_parallel(Environment *env, Problem *user, Problem *lp, BbNode **root_slot,
                    int root_logged, int n);

// The run's records, the node problem and, on a fresh run, the root LP with its verdict and the
// root node; 0, a MipStatus that settles the run at the root (101, 103, 118, 119), or an error
// code (Err::SubMipFailed with the LP's outcome in the context).
int mip_root(Environment *env, Problem *user, Problem *lp, int resume, int user_dpriind,
             double start_time, double start_ticks, double user_epint);
// The root's implication table (rows, columns with range columns, at most 20 entries per
// column) filled from the rows of the context's row copy over its global bounds; the time it
// took in ctx->impl_seconds. 0 or QVRERR_NO_MEMORY.
int mip_root_implications(const Problem *lp, MipContext *ctx);
// What follows the root LP before the node loop; *root_logged 1 when the root's node line was
// printed. 0 or an error code.
int mip_root_process(Environment *env, Problem *user, Problem *lp, MipContext *ctx,
                     MipThread *thread, int *root_logged);
// The thread's priority and direction arrays and the context's pseudo-costs; 0 or
// QVRERR_NO_MEMORY.
int mip_root_branch_setup(Environment *env, Problem *lp);
// A resumed run: the node problem gets a basis of all-zero statuses and the root-node slot's
// node is installed in it. 0, QVRERR_NO_MEMORY, QVRERR_NULL_POINTER without a node problem, or an
// error of the installation.
int mip_resume_install_root(Environment *env, Problem *lp, MipContext *ctx, BbNode *root);
