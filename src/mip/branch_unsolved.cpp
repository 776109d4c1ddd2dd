// Branching at unsolved and integral nodes.
#include "mip/branch_unsolved.h"

#include <algorithm>
#include <cmath>

#include "env/env.h"
#include "env/error_codes.h"
#include "env/memory.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "mip/branching.h"
#include "mip/mip_context.h"
#include "mip/mip_scratch.h"
#include "mip/mip_thread.h"
#include "mip/node.h"
#include "mip/node_encoding.h"
#include "mip/node_loop.h"
#include "mip/node_lp_solve.h"
#include "mip/sos_branching.h"
#include "mipcuts/cut_store.h"
#include "model/mip_records.h"
#include "model/model.h"
#include "model/operations.h"
#include "model/solution_status.h"
#include "model/sub_records.h"

namespace {

constexpr double kFixedWidth = 1e-10;        // bounds closer than this fix a column
constexpr double kUnboundedObjective = -1e36;
constexpr int kIntegralRowRoom = 20;         // nonzeros of a fresh local-row store

// Bounds in LpData are stored scaled, so they are divided by the column's scale factor before
// being compared with solution values. Values at or beyond kInfBound pass unchanged, since
// dividing an infinite bound could turn it into an ordinary finite number.
double unscaled(const LpData *d, int j, double v) {
    if (d->col_scale && d->row_scale && v > -kInfBound && v < kInfBound) return v / d->col_scale[j];
    return v;
}

// Room for two records, an empty bound-change list in each (made when missing), and their
// local-row stores emptied.
int two_records_with_lists(BranchRecord **records, int *capacity) {
    int status = br_array_grow(records, capacity, 2);
    for (int r = 0; r < 2 && !status; ++r) {
        BranchRecord *rec = &(*records)[r];
        if (!rec->bounds) rec->bounds = node_bcl_create(&status);
        node_bcl_clear(rec->bounds);
        cut_store_clear(rec->local_rows);
    }
    return status;
}

}  // namespace

// Walks the members in set order, skipping those fixed at zero, and gives up as soon as one more
// than the type allows remains free. An empty set, or one with a single free member, is satisfied.
int br_sos_bounds_satisfied(const Problem *lp, const SosData *sos, int k) {
    const LpData *d = lp->data;
    const int limit = sos->type[k] == '1' ? 1 : 2;
    int free_members = 0, first = -1, last = -1;
    for (int p = sos->beg[k]; p < sos->beg[k + 1]; ++p) {
        const int j = sos->ind[p];
        // A zero bound stays zero under scaling, so the stored bounds answer directly.
        if (d->lb[j] == 0.0 && d->ub[j] == 0.0) continue;
        if (++free_members > limit) return 0;
        if (first < 0) first = p;
        last = p;
    }
    // With two free members only their positions in the set count, not their column indices:
    // positions 3 and 4 pass, positions 3 and 5 do not.
    return free_members < 2 || last == first + 1 ? 1 : 0;
}

int br_sos_split_by_value(const Problem *, const SosData *sos, int k, const double *x,
                          double eps) {
    const int begin = sos->beg[k], end = sos->beg[k + 1];
    int h = -1;
    for (int p = begin; p < end && h < 0; ++p)
        if (std::fabs(x[sos->ind[p]]) >= eps) h = p;
    // Reached when every member is below eps in magnitude. The strict comparison keeps the
    // earliest of equal values.
    if (h < 0) {
        double best = -1e75;
        for (int p = begin; p < end; ++p)
            if (x[sos->ind[p]] > best) {
                best = x[sos->ind[p]];
                h = p;
            }
    }
    // A type '2' split covers positions h and h + 1, so h may not stay on the last member. A set
    // with a single member has nothing to its left and keeps its position.
    if (sos->type[k] == '2' && h == end - 1 && h > begin) --h;
    return h;
}

BbNode *br_sibling_node(BbNode *const *local, int slot) {
    // The pairing is its own inverse: the partner of a slot's partner is the slot itself.
    static const int pair[6] = {3, 2, 1, 0, 5, 4};
    if (slot < 0 || slot > 5) return nullptr;
    return local[pair[slot]];
}

// Works in stages: install a basis, recompute the LP point without pivoting, then try a variable
// split and finally a set split. Each later stage runs only while *count is still 0, so the first
// rule that yields records decides the branching.
int br_unsolved_node(Environment *env, MipData *mip, Problem *lp, const char *ctype,
                     const SosData *sos, const LinContainer *lin, int *, BranchRecord **records,
                     int *capacity, int *count) {
    MipThread *t = mip->thread;
    MipContext *ctx = mip->context;
    *count = 0;
    if (lp_get_stat(lp) == SOLSTAT_ITLIM) return 0;
    BbNode *node = br_sibling_node(t->local, t->local_index);
    // Without a sibling the node's own stored basis serves as the start.
    if (!node) node = t->local[t->local_index];
    const bool conic = lp_has_qconstrs(lp) != 0;
    if (!conic && node && mip->work) {
        // Only the neighbour's basis: the node LP keeps the bounds of the node being branched,
        // which its children are built on.
        const int status = node_decode(env, lp, mip->work, lin, ctype, ctx->global_lb,
                                       ctx->global_ub, node, 1, nullptr, nullptr, nullptr);
        if (status) return status;
        lp_note_change(env, lp, ChangeCode::NodeBasisInstalled);
    }
    // Problems with quadratic constraints skip both the basis installation and this solve, and are
    // branched on whatever solution the LP already holds.
    if (!conic && lp_start_has_basis(lp)) {
        // The options are copied so that the zero iteration limit applies to this solve alone. The
        // copy is declared before the scope that points to it and so outlives it.
        RunOptions o = run_options_current(env);
        o.lp.itlim = 0;
        o.lp.spx_early_accept = 0;
        RunScope scope(env, &o);
        SubproblemResult resolve{0, -1};
        double iterations = 0.0;
        const int status = mip_solve_node_lp(env, ctx, lp, mip, ctype, t->start_time,
                                             t->time_limit, t->thread_index, t->subalg, &resolve,
                                             &iterations, nullptr, nullptr);
        // The shared iteration total is updated before the status check, so a failed solve is
        // counted too.
        mip_shared_add(&ctx->iterations, iterations);
        if (status) return status;
    }
    int method = -1, solution = 0, pfeas = 0, dfeas = 0;
    int status = lp_soln_info(env, lp, &method, &solution, &pfeas, &dfeas);
    if (status) return status;
    if (solution) {
        status = lp_get_x(env, lp, t->x, 0, lp->data->cols - 1);
        if (status) return status;
    }
    const double node_objective = node ? node->objective : t->node_objective;
    // For an unbounded LP the sets come first, ahead of the integer columns. If no set is violated
    // either, the node is reported as unbounded and the variable rule below is not tried.
    if (lp_get_stat(lp) == SOLSTAT_UNBOUNDED && sos && sos->count > 0 &&
        ctx->root_objective <= kUnboundedObjective && node_objective <= kUnboundedObjective) {
        status = br_sos_unsolved_branch(env, mip, lp, ctype, sos, solution, records, capacity,
                                        count);
        if (status) return status;
        if (*count == 0) return MIPSTAT_UNBOUNDED;
    }
    if (*count == 0) {
        status = br_unsolved_variable(env, mip, lp, ctype, solution, records, capacity, count);
        if (status) return status;
    }
    // The unbounded case above has either made records or returned by now, so the sets are not
    // examined twice.
    if (*count == 0 && sos && sos->count > 0) {
        status = br_sos_unsolved_branch(env, mip, lp, ctype, sos, solution, records, capacity,
                                        count);
        if (status) return status;
    }
    if (*count > 0) return 0;
    // Nothing could be split. A subproblem status of 1000 or more is handed on as it is; a lower
    // one is replaced by the general failure code.
    return t->subresult.status >= 1000 ? t->subresult.status : static_cast<int>(Err::SubMipFailed);
}

// Two passes choose the column: first the basic columns with a fractional value, then, if there is
// no usable basis or no such column, the narrowest domain. Both leave a column and a split value,
// from which the two records are built.
int br_unsolved_variable(Environment *, MipData *mip, Problem *lp, const char *ctype,
                         int solution, BranchRecord **records, int *capacity, int *count) {
    MipThread *t = mip->thread;
    const LpData *d = lp->data;
    const double eps = t->epint;
    const double *x = t->x;
    int col = -1;
    double split = 0.0;
    int basis_valid = 0;
    const SolutionState *sol = lp->solution;
    if (!ctype) return 0;
    if (solution && sol && sol->head && lp_has_simplex_basis(lp, &basis_valid)) {
        // The marker array is allocated on first use and stays with the thread for later nodes;
        // the minimum of one element avoids an empty allocation when there are no columns.
        if (!t->col_i1) {
            t->col_i1 = alloc_array<int>(static_cast<size_t>(std::max(d->cols, 1)));
            if (!t->col_i1) return QVRERR_NO_MEMORY;
        }
        int *basic = t->col_i1;
        std::fill(basic, basic + d->cols, 0);
        // Entries of the basis head outside 0 to cols - 1 do not name a column and are left out,
        // which also keeps the writes inside the array.
        for (int i = 0; i < d->rows; ++i)
            if (sol->head[i] >= 0 && sol->head[i] < d->cols) basic[sol->head[i]] = 1;
        double best = 0.0;
        for (int j = 0; j < d->cols; ++j) {
            if (ctype[j] == 'C' || !basic[j]) continue;
            const double lb = unscaled(d, j, d->lb[j]), ub = unscaled(d, j, d->ub[j]);
            if (!(std::fabs(lb - ub) > kFixedWidth)) continue;
            // The value must lie more than eps inside both bounds; a column resting on a bound is
            // left to the second pass.
            if (!(lb + eps < x[j] && x[j] < ub - eps)) continue;
            // Adding eps before rounding down makes a value just below an integer count as that
            // integer: 2.9999999 gives a fraction slightly below 0, which cannot beat the starting
            // best of 0.
            const double g = x[j] - std::floor(x[j] + eps);
            const double score = g <= 0.5 ? g : g - 0.5;
            if (score > best) {
                best = score;
                col = j;
            }
        }
        if (col >= 0) split = x[col];
    }
    if (col < 0) {
        double smallest = 0.0;
        for (int j = 0; j < d->cols; ++j) {
            if (ctype[j] == 'C') continue;
            const double lb = unscaled(d, j, d->lb[j]), ub = unscaled(d, j, d->ub[j]);
            if (!(std::fabs(lb - ub) > kFixedWidth)) continue;
            // Ties keep the lowest column index.
            if (col < 0 || ub - lb < smallest) {
                smallest = ub - lb;
                col = j;
            }
        }
        if (col < 0) return 0;
        const double lb = unscaled(d, col, d->lb[col]), ub = unscaled(d, col, d->ub[col]);
        // The added half puts the split between two integers: bounds 0 and 5 give 2.5, so the
        // children are x <= 2 and x >= 3. Bounds 2 and 4 give 3.5, so both children keep at least
        // one value.
        split = std::floor((lb + ub) / 2.0 + eps) + 0.5;
    }
    const int status = br_array_grow(records, capacity, 2);
    if (status) return status;
    *count = 2;
    const int first = node_next_seqnum(t);
    const int second = node_next_seqnum(t);
    const double lb = unscaled(d, col, d->lb[col]), ub = unscaled(d, col, d->ub[col]);
    char direction = 0;
    // Such a large split has no usable integer neighbours, so it moves next to a bound of moderate
    // size. Bounds of 0 and 1e20 give 0.5, and the down child is fixed at 0. Bounds of -1e20 and
    // 10 give 9.5, with the up child, fixed at 10, first.
    if (std::fabs(split) >= kBranchIntLimit) {
        if (lb > -kBranchIntLimit) {
            split = lb + 0.5;
        } else if (ub < kBranchIntLimit) {
            split = ub - 0.5;
            direction = 'U';
        } else {
            split = 0.0;
        }
    }
    // With an infinite upper bound the down child goes first, because it is the one that gains a
    // finite upper bound.
    if (!direction) direction = ub >= kInfBound ? 'D' : 'U';
    const double z = t->node_objective;
    // Record 0 is the child explored first, so the direction decides which record is which. The
    // down child takes the earlier sequence number in either order.
    BranchRecord *up = &(*records)[direction == 'U' ? 0 : 1];
    BranchRecord *down = &(*records)[direction == 'U' ? 1 : 0];
    br_set(up, 'U', col, -1, split, second, z, 0.0);
    br_set(down, 'D', col, -1, split, first, z, 0.0);
    return 0;
}

// Looks for a violated set at the LP point, then at the upper bounds, and splits it at the
// position the violation test reports. The thread's x buffer is overwritten by the upper bounds in
// the second attempt, so callers may not count on the LP values afterwards.
int br_sos_unsolved_branch(Environment *env, MipData *mip, Problem *lp, const char *ctype,
                           const SosData *sos, int solution, BranchRecord **records,
                           int *capacity, int *count) {
    MipThread *t = mip->thread;
    const double eps = t->epint;
    int set = -1, split = -1;
    double score = 0.0;
    // Besides returning the set, the search leaves the split position of that set in split, which
    // the code below depends on.
    auto first_violated = [&]() {
        for (int s = 0; s < sos->count; ++s)
            if (br_sos_violation(lp, sos, s, t->x, eps, &score, &split) > 0) return s;
        return -1;
    };
    if (solution) set = first_violated();
    if (set < 0) {
        const int status = lp_get_ub(env, lp, t->x, 0, lp->data->cols - 1);
        if (status) return status;
        set = first_violated();
    }
    if (set < 0) return 0;
    int status = two_records_with_lists(records, capacity);
    if (status) return status;
    *count = 2;
    const int first = node_next_seqnum(t);
    const int second = node_next_seqnum(t);
    const int b = sos->beg[set];
    // A type '1' split divides the members cleanly; a type '2' split leaves the member before it
    // free in both children, so that a neighbouring pair across the split is not lost. With b =
    // 10, split = 13 and end 16, the left child fixes positions 10 to 12 for type '1' but 10 and
    // 11 for type '2'; the right child fixes 13 to 15 in both cases.
    const int n = sos->type[set] == '1' ? split - b : split - b - 1;
    const int column = sos->ind[split - 1];
    const double z = t->node_objective;
    BranchRecord *left = &(*records)[0];
    BranchRecord *right = &(*records)[1];
    br_set(left, 'L', column, set, 0.0, first, z, 0.0);
    br_set(right, 'R', column, set, 0.0, second, z, 0.0);
    status = node_bcl_add_fixings(left->bounds, n, &sos->ind[b], ctype);
    if (!status)
        status = node_bcl_add_fixings(right->bounds, sos->beg[set + 1] - split, &sos->ind[split],
                                      ctype);
    return status;
}

// One pass over the integer columns builds both children together: each column at a bound adds a
// bound change to record 0 and a term to the row of record 1. Only if no column contributes does
// it fall back to splitting one general integer column, and after that one set.
int br_integral_node_branch(Environment *env, Problem *lp, MipThread *t, const char *ctype,
                            const SosData *sos, BranchRecord **records, int *capacity,
                            int *count) {
    if (t->total_infeas != 0) return 0;
    const int had = *count;
    int status = br_array_grow(records, capacity, 2);
    if (status) return status;
    BranchRecord *r0 = &(*records)[0];
    BranchRecord *r1 = &(*records)[1];
    // Sequence numbers already held by existing records are reused, and new ones are drawn only
    // for records that lack them.
    const int s0 = had > 0 && r0->seqnum >= 0 ? r0->seqnum : node_next_seqnum(t);
    const int s1 = had > 1 && r1->seqnum >= 0 ? r1->seqnum : node_next_seqnum(t);
    *count = 2;
    const double z = t->node_objective;
    for (BranchRecord *rec : {r0, r1}) {
        if (!rec->bounds) rec->bounds = node_bcl_create(&status);
        if (status) return status;
    }
    // Only record 1 receives a row, so only it needs a store.
    if (!r1->local_rows) status = cut_store_create(1, kIntegralRowRoom, &r1->local_rows);
    if (status) return status;
    br_set(r0, 'A', -1, -1, 0.0, s0, z, 0.0);
    br_set(r1, 'A', -1, -1, 0.0, s1, z, 0.0);
    const LpData *d = lp->data;
    const int cols = d->cols;
    status = lp_get_x(env, lp, t->x, 0, cols - 1);
    if (status) return status;
    ScratchPool *pool = t->scratch;
    void *ibuf = pool ? mip_scratch_get(t, 1, pool->class_bytes[1]) : nullptr;
    void *dbuf = pool ? mip_scratch_get(t, 0, pool->class_bytes[0]) : nullptr;
    // Also handles the case where just one of the two buffers was obtained, so every exit after
    // the requests can use it.
    auto give_back = [&]() {
        if (ibuf) mip_scratch_put(t, &ibuf, 1, pool->class_bytes[1]);
        if (dbuf) mip_scratch_put(t, &dbuf, 0, pool->class_bytes[0]);
    };
    if (!ibuf || !dbuf) {
        give_back();
        return QVRERR_NO_MEMORY;
    }
    int *ind = static_cast<int *>(ibuf);
    double *val = static_cast<double *>(dbuf);
    const double eps = t->epint;
    const double *x = t->x;
    int nz = 0;
    // The right-hand side ends up one below the row's value at the current assignment, so that
    // this assignment alone is cut off. For binaries at 1 and 0 the row is x0 - x1 <= 0: the point
    // (1, 0) gives 1 and fails, while the other three give 0 or less.
    double e = -1.0;
    for (int j = 0; j < cols && !status; ++j) {
        const char type = ctype ? ctype[j] : 'C';
        if (type != 'B' && type != 'I') continue;
        const double lb = unscaled(d, j, d->lb[j]), ub = unscaled(d, j, d->ub[j]);
        if (!(std::fabs(lb - ub) > kFixedWidth)) continue;
        if (type == 'B') {
            const bool one = x[j] >= 0.5;
            ind[nz] = j;
            val[nz++] = one ? 1.0 : -1.0;
            if (one) e += 1.0;
            status = node_bcl_add(r0->bounds, j, one ? 'L' : 'U', one ? 1.0 : 0.0, type);
        } else if (std::fabs(x[j] - lb) <= eps) {
            ind[nz] = j;
            val[nz++] = -1.0;
            e -= lb;
            status = node_bcl_add(r0->bounds, j, 'U', lb, type);
        } else if (std::fabs(x[j] - ub) <= eps) {
            ind[nz] = j;
            val[nz++] = 1.0;
            e += ub;
            status = node_bcl_add(r0->bounds, j, 'L', ub, type);
        }
    }
    if (!status && nz > 0) {
        status = cut_store_add_fields(r1->local_rows, CUT_LOCAL, nz, e, 'L', ind, val, nullptr,
                                      nullptr, 0);
    } else if (!status) {
        // No row was built, so no unfixed binary exists and every unfixed general integer column
        // lies inside its bounds. The first of these is split.
        int j = 0;
        for (; j < cols; ++j) {
            if (!ctype || ctype[j] != 'I') continue;
            if (std::fabs(unscaled(d, j, d->lb[j]) - unscaled(d, j, d->ub[j])) > kFixedWidth) break;
        }
        if (j < cols) {
            const double lb = unscaled(d, j, d->lb[j]), ub = unscaled(d, j, d->ub[j]);
            const double big_j = std::floor(eps + x[j]);
            // Record 0 takes the side from the current value to the nearer bound, and the value
            // itself stays in it. With bounds 0 and 10, a value of 7 gives x >= 7 and x <= 6,
            // while a value of 3 gives x <= 3 and x >= 4.
            if (ub - big_j <= big_j - lb) {
                status = node_bcl_add(r0->bounds, j, 'L', big_j, 'I');
                if (!status) status = node_bcl_add(r1->bounds, j, 'U', big_j - 1.0, 'I');
            } else {
                status = node_bcl_add(r0->bounds, j, 'U', big_j, 'I');
                if (!status) status = node_bcl_add(r1->bounds, j, 'L', big_j + 1.0, 'I');
            }
        } else if (sos) {
            for (int s = 0; s < sos->count && !status; ++s) {
                if (br_sos_bounds_satisfied(lp, sos, s)) continue;
                const int h = br_sos_split_by_value(lp, sos, s, x, eps);
                const int last = sos->type[s] == '2' ? h + 1 : h;
                for (int p = sos->beg[s]; p < sos->beg[s + 1] && !status; ++p) {
                    const int m = sos->ind[p];
                    if (ctype && ctype[m] != 'C') continue;
                    BranchRecord *rec = p >= h && p <= last ? r1 : r0;
                    status = node_bcl_add_fixings(rec->bounds, 1, &m, ctype);
                }
                // Only the first set not settled by its bounds is split at this node.
                break;
            }
        }
    }
    give_back();
    return status;
}
