// Reduced-cost fixing at the nodes and at the root, with the strengthening of binary reduced
// costs through the cliques.
#include "mip/redcost_fix.h"

#include <algorithm>
#include <cmath>

#include "env/error_codes.h"
#include "mip/incumbent.h"
#include "mip/mip_context.h"
#include "mip/mip_scratch.h"
#include "mip/mip_thread.h"
#include "mip/node_loop.h"
#include "mipcuts/clique_table.h"
#include "model/lin_container.h"
#include "model/model.h"
#include "model/operations.h"
#include "model/sub_records.h"

namespace {

// The same width serves as the tolerance when a bound is floored to an integer below.
constexpr double kFixedWidth = 1e-10;       // bounds closer than this fix a column
constexpr double kIntegerLimit = 2100000000.0;
// A cutoff at or above this size counts as no incumbent, so nothing is fixed globally.
constexpr double kCutoffFinite = 1e74;
constexpr int kAtLower = 0;
constexpr int kAtUpper = 2;

// Scaling counts only when both scale arrays exist, and infinite bounds pass through undivided so
// that they stay recognisable. A stored bound of 6 with column scale 2 is 3 in user units.
double unscaled(const LpData *d, int j, double v) {
    if (d->col_scale && d->row_scale && v > -kInfBound && v < kInfBound) return v / d->col_scale[j];
    return v;
}

// The node LP holds an exactly optimal solution with duals and a basis.
bool solved_with_basis(const Problem *lp) {
    int basis_valid = 0;
    // The last two tests let callers read start->cstat without a check of their own.
    return lp_status_optimal_exact(lp) && lp_start_has_basis(lp) &&
           lp_has_simplex_basis(lp, &basis_valid) && lp->start && lp->start->cstat;
}

// The reduced costs of the LP in minimisation form, reversed for columns at their upper bound
// (so >= 0 at an optimal basis), unscaled, into d; cstat the column statuses.
int read_reduced_costs(Environment *env, Problem *lp, const int *cstat, double *d) {
    const LpData *data = lp->data;
    const int status = lp_get_dj(env, lp, d, 0, data->cols - 1);
    if (status) return status;
    // With objsen 1, a column at its upper bound with reduced cost -3 becomes 3: moving it down by
    // one unit costs 3. Callers can then compare either side with the gap by one test.
    for (int j = 0; j < data->cols; ++j)
        d[j] = cstat[j] == kAtUpper ? -data->objsen * d[j] : data->objsen * d[j];
    return 0;
}

// The node LP's unscaled bounds of column j.
void node_bounds(const LpData *d, int j, double *l, double *u) {
    *l = unscaled(d, j, d->lb[j]);
    *u = unscaled(d, j, d->ub[j]);
}

}  // namespace

void mip_redcost_fix_binaries(int cols, const char *ctype, const double *lb, const double *ub,
                              const int *cstat, const CliqueTable *cliques, double gap,
                              double *d, double *copy, int *marks) {
    // Without cliques or types d stays as it is, but copy and marks are still filled, so the
    // caller finds both outputs set on either path.
    if (!cliques || !ctype) {
        std::copy(d, d + cols, copy);
        std::fill(marks, marks + cols, -1);
        return;
    }
    clique_strengthen_redcosts(cliques, lb, ub, ctype, cstat, d, copy, marks, gap);
}

int mip_redcost_take(Environment *env, Problem *node_lp, MipThread *t, RedcostSnapshot *snap) {
    // Cleared first, so that every early return leaves a snapshot that can be released.
    snap->d = nullptr;
    snap->cstat = nullptr;
    if (!solved_with_basis(node_lp)) return 0;
    ScratchPool *pool = t->scratch;
    const int cols = node_lp->data->cols;
    // Buffers are sized for pool->cols columns; a smaller pool is refused before anything is taken
    // from it.
    if (!pool || pool->cols < cols) return QVRERR_NO_MEMORY;
    snap->d = static_cast<double *>(mip_scratch_get(t, 0, pool->class_bytes[0]));
    snap->cstat = static_cast<int *>(mip_scratch_get(t, 1, pool->class_bytes[1]));
    int status = snap->d && snap->cstat ? 0 : QVRERR_NO_MEMORY;
    if (!status) {
        // The statuses are copied because later solves may change the LP's own, and they must be
        // in place before the next call, which picks each column's sign from them.
        std::copy(node_lp->start->cstat, node_lp->start->cstat + cols, snap->cstat);
        status = read_reduced_costs(env, node_lp, snap->cstat, snap->d);
    }
    if (status) mip_redcost_release(t, snap);
    return status;
}

// Each buffer must go back to the size class it came from, 0 for doubles and 1 for ints. NULL
// arrays are skipped, so a half-filled or already released snapshot is accepted.
void mip_redcost_release(MipThread *t, RedcostSnapshot *snap) {
    ScratchPool *pool = t->scratch;
    if (snap->d) {
        void *p = snap->d;
        mip_scratch_put(t, &p, 0, pool->class_bytes[0]);
    }
    if (snap->cstat) {
        void *p = snap->cstat;
        mip_scratch_put(t, &p, 1, pool->class_bytes[1]);
    }
    snap->d = nullptr;
    snap->cstat = nullptr;
}

int mip_redcost_fix_node(Environment *env, Problem *node_lp, const char *ctype, MipThread *t,
                         const CliqueTable *cliques, double gap, RedcostSnapshot *snap,
                         int *fixed) {
    if (fixed) *fixed = 0;
    RedcostSnapshot own{nullptr, nullptr};
    // Without a caller's snapshot the function takes its own, which it also has to release at the
    // end.
    if (!snap) {
        snap = &own;
        if (int status = mip_redcost_take(env, node_lp, t, snap)) return status;
    }
    if (!ctype || !snap->d) return 0;
    ScratchPool *pool = t->scratch;
    LpData *d = node_lp->data;
    const int cols = d->cols;
    double *dj = snap->d, *copy = nullptr;
    int *marks = nullptr;
    copy = static_cast<double *>(mip_scratch_get(t, 0, pool->class_bytes[0]));
    marks = static_cast<int *>(mip_scratch_get(t, 1, pool->class_bytes[1]));
    int status = copy && marks ? 0 : QVRERR_NO_MEMORY;
    const int *cstat = snap->cstat;
    // The strengthening works on dj in place, so a caller's snapshot holds the strengthened costs
    // afterwards.
    if (!status)
        mip_redcost_fix_binaries(cols, ctype, d->lb, d->ub, cstat, cliques, gap, dj, copy, marks);
    const int has_ext = lin_object_count(d->lin) > 0;
    int count = 0;
    for (int j = 0; j < cols && !status; ++j) {
        const char type = ctype[j];
        const int s = cstat[j];
        if ((type != 'B' && type != 'I') || (s != kAtLower && s != kAtUpper)) continue;
        // Leaving the bound by one unit raises the objective by at least dj. With cutoff 100 and
        // node objective 97 the gap is 3: a cost of 3.5 leads to 100.5 and fixes the column, while
        // exactly 3 does not.
        if (!(dj[j] > gap)) continue;
        double lo = 0.0, hi = 0.0;
        node_bounds(d, j, &lo, &hi);
        if (type == 'B') {
            // A lower bound other than 0 or an upper bound of 0 means the binary is no longer
            // free.
            if (lo != 0.0 || hi == 0.0) continue;
        } else if (!(hi - lo > kFixedWidth)) {
            continue;
        }
        if (s == kAtLower) {
            if (type == 'I' && !(lo < kIntegerLimit)) continue;
            // The tolerance keeps a bound just under an integer from dropping by one:
            // 2.99999999995 gives 3, not 2.
            const double v = type == 'B' ? 0.0 : std::floor(lo + kFixedWidth);
            // A column at its lower bound is fixed by bringing the upper bound down to it. The
            // change is recorded before the LP is touched, so a failed record leaves that column's
            // bound in the LP alone.
            status = node_record_bound_change(t, node_lp, has_ext, j, 'U', v, type);
            if (!status) status = mip_lp_set_ub(env, node_lp, j, v);
        } else {
            if (type == 'I' && !(hi < kIntegerLimit)) continue;
            const double v = type == 'B' ? 1.0 : std::floor(hi + kFixedWidth);
            status = node_record_bound_change(t, node_lp, has_ext, j, 'L', v, type);
            if (!status) status = mip_lp_set_lb(env, node_lp, j, v);
        }
        if (!status) ++count;
    }
    // This runs even when a later column failed, since the bounds already set have made the
    // solution stale.
    if (count > 0) lp_clear_status(node_lp);
    if (fixed) *fixed = count;
    // Each buffer is returned if it was obtained, also when the other one could not be had.
    if (copy) {
        void *p = copy;
        mip_scratch_put(t, &p, 0, pool->class_bytes[0]);
    }
    if (marks) {
        void *p = marks;
        mip_scratch_put(t, &p, 1, pool->class_bytes[1]);
    }
    // A caller's snapshot is left for the caller to release.
    if (snap == &own) mip_redcost_release(t, &own);
    return status;
}

int mip_redcost_setup(Environment *env, Problem *lp, Problem *node_lp, MipContext *ctx,
                      MipThread *t, const CliqueTable *cliques) {
    const char *ctype = lp->data->ctype;
    if (!ctype || !ctx->fix_threshold || !ctx->fix_side || !solved_with_basis(node_lp)) return 0;
    ScratchPool *pool = t->scratch;
    const int cols = node_lp->data->cols;
    double *dj = nullptr, *copy = nullptr;
    int *marks = nullptr;
    // A missing or too small pool leaves all three pointers NULL, which becomes the memory error
    // below.
    if (pool && pool->cols >= cols) {
        dj = static_cast<double *>(mip_scratch_get(t, 0, pool->class_bytes[0]));
        copy = static_cast<double *>(mip_scratch_get(t, 0, pool->class_bytes[0]));
        marks = static_cast<int *>(mip_scratch_get(t, 1, pool->class_bytes[1]));
    }
    int status = dj && copy && marks ? 0 : QVRERR_NO_MEMORY;
    const int *cstat = node_lp->start->cstat;
    if (!status) status = read_reduced_costs(env, node_lp, cstat, dj);
    // The gap of 0 lowers the clique threshold to its floor of 1e-10, because no cutoff is known
    // to measure against yet. The bounds are the global ones, since these fixings are to hold in
    // the whole tree.
    if (!status)
        mip_redcost_fix_binaries(cols, ctype, ctx->global_lb, ctx->global_ub, cstat, cliques,
                                 0.0, dj, copy, marks);
    const double z = t->node_objective;
    for (int j = 0; j < cols && !status; ++j) {
        if (ctype[j] == 'C' || !(ctx->global_ub[j] - ctx->global_lb[j] > kFixedWidth)) continue;
        // With z = 90 and d = 12 the column records 102; an incumbent that later brings the cutoff
        // to 101 fixes it.
        const double o = z + dj[j];
        // A repeated call replaces an entry only when it fixes earlier, and the side is always
        // stored with its threshold. Basic columns match neither branch and keep what they had.
        if (!(o > ctx->fix_threshold[j])) continue;
        if (cstat[j] == kAtLower) {
            ctx->fix_threshold[j] = o;
            ctx->fix_side[j] = 'L';
        } else if (cstat[j] == kAtUpper) {
            ctx->fix_threshold[j] = o;
            ctx->fix_side[j] = 'U';
        }
    }
    void *slots[] = {dj, copy};
    for (void *&p : slots)
        if (p) mip_scratch_put(t, &p, 0, pool->class_bytes[0]);
    if (marks) {
        void *p = marks;
        mip_scratch_put(t, &p, 1, pool->class_bytes[1]);
    }
    return status;
}

void mip_redcost_fix_root(const Problem *lp, MipContext *ctx, int *fixed) {
    if (fixed) *fixed = 0;
    const double cutoff = inc_cutoff(ctx->incumbent);
    const char *ctype = lp->data->ctype;
    if (!(cutoff < kCutoffFinite) || !ctype || !ctx->fix_threshold || !ctx->fix_side) return;
    // Separate fixing bounds take precedence where the context has them; otherwise the global
    // bounds are changed directly.
    double *lb = ctx->fixing_lb ? ctx->fixing_lb : ctx->global_lb;
    double *ub = ctx->fixing_ub ? ctx->fixing_ub : ctx->global_ub;
    int count = 0;
    for (int j = 0; j < lp->data->cols; ++j) {
        // A column that was never recorded still holds -1e75, which an ordinary cutoff does not
        // reach, so its unset side is not consulted.
        if (ctype[j] == 'C' || !(cutoff <= ctx->fix_threshold[j])) continue;
        // Columns fixed by an earlier call are passed over, so the count covers new fixings only.
        if (!(ub[j] - lb[j] > kFixedWidth)) continue;
        if (ctx->fix_side[j] == 'L') ub[j] = lb[j];
        else lb[j] = ub[j];
        ++count;
    }
    if (fixed) *fixed = count;
}
