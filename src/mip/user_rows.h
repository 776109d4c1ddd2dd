// User cuts and lazy constraints in the search: the two pools of the problem loaded into the
// run's user-row store at the root, the enforcement of the stored rows at integer-feasible node
// solutions, and the move of loose model rows into the store as lazy constraints.
#pragma once

struct Environment;
struct Problem;
struct MipContext;
struct MipThread;
struct UserRowPool;
struct CutStore;
struct SubproblemResult;

// Rows of the lazy and user pools violated by more than this at an integer solution are
// separated; at most kLazySeparateLimit of them in one round.
constexpr double kLazyViolation = 1e-6;
constexpr int kLazySeparateLimit = 500;

// The run's user-row store (the global store of the context's user pool); NULL when none.
CutStore *mip_user_row_store(const MipContext *ctx);
// Loads the user-cut and the lazy-constraint pools of holder (the problem the caller gave)
// into the user-row store of lp's run, announcing each non-empty pool on the results channel
// when MIPDISPLAY is not 0. Nothing when holder is not valid or lp has no context. 0 or an
// error (a failed crush negated).
int mip_rowpool_load(Environment *env, Problem *holder, Problem *lp);
// One pool's rows as cut type type: each row mapped into lp's columns (through holder's
// presolve record when lp is the reduced problem), empty rows kept only when they can never
// hold, 'R' rows skipped.
int mip_rowpool_load_rows(Environment *env, Problem *holder, Problem *lp, int type,
                          const UserRowPool *pool);
// At an integer-feasible solution of the node LP: the stored rows the solution violates are
// added to the node LP through the cut pool and the LP is solved again, as long as the new
// solution stays integer feasible. *resolved is set to 1 when the node LP was solved again (its
// verdict must then be taken anew). 0 or an error.
int mip_enforce_lazy_cuts(Environment *env, MipContext *ctx, Problem *lp, Problem *node_lp,
                          MipThread *thread, int *resolved);
// While the root LP is unbounded after a primal or dual simplex run: the stored rows that a
// point far out along its ray violates are added to the node LP, which is solved again with
// algorithm; *objective and *iterations as the root solve gives them. 0 or an error.
int mip_root_cut_off_ray(Environment *env, MipContext *ctx, Problem *lp, Problem *node_lp,
                         MipThread *thread, int algorithm, SubproblemResult *result,
                         double *iterations, double *objective);
// Under the hidden switch of the MIP settings: the model rows of the solved root LP with slack
// above 1e-5 (not ranged) become lazy constraints of the store and empty rows of the node LP,
// which is solved again from its basis. 0 or an error.
int mip_lazy_root(Environment *env, MipContext *ctx, Problem *lp, Problem *node_lp,
                  MipThread *thread);
