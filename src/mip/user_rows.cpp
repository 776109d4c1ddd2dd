// User cuts and lazy constraints in the search: loading the problem's pools into the run's
// user-row store, enforcing the stored rows at integer-feasible node solutions, and turning
// loose model rows into lazy constraints at the root.
#include "mip/user_rows.h"

#include <algorithm>
#include <cmath>

#include "env/channels.h"
#include "env/env.h"
#include "env/error_codes.h"
#include "env/memory.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "mip/mip_callbacks.h"
#include "mip/mip_context.h"
#include "mip/mip_thread.h"
#include "mip/node_loop.h"
#include "mip/node_lp_solve.h"
#include "mipcuts/cut_pool.h"
#include "model/mip_records.h"
#include "model/model.h"
#include "model/operations.h"
#include "model/solution_status.h"
#include "model/sub_records.h"
#include "presolve/presolve.h"

namespace {

constexpr double kLooseSlack = 1e-5;     // a root row with more slack becomes lazy
constexpr double kFarAlongRay = 1e20;    // the point of a ray the stored rows are tested at
constexpr double kRayViolation = 1e-10;
constexpr int kRoundStoreEntries = 16;   // first room of a round's store of separated rows
constexpr int kRoundStoreNonzeros = 256;

// An empty row that no solution can satisfy: 0 <= rhs < 0, 0 >= rhs > 0, 0 = rhs != 0.
bool never_satisfied(char sense, double rhs) {
    return (sense == 'L' && rhs < 0.0) || (sense == 'G' && rhs > 0.0) ||
           (sense == 'E' && rhs != 0.0);
}

int nonzeros_of(const LpData *d) {
    int n = 0;
    for (int j = 0; j < d->cols; ++j) n += d->matcnt[j];
    return n;
}

}  // namespace

CutStore *mip_user_row_store(const MipContext *ctx) {
    return ctx && ctx->user_pool ? ctx->user_pool->global : nullptr;
}

int mip_rowpool_load_rows(Environment *env, Problem *holder, Problem *lp, int type,
                          const UserRowPool *pool) {
    CutStore *store = mip_user_row_store(lp->mip ? lp->mip->context : nullptr);
    if (!store || !pool) return 0;
    const bool crush = holder != lp && holder->presolve;
    const int cols = lp->data->cols;
    // Widest row of the pool, at least 1 so that the buffers get a nonzero size. beg holds starts
    // alone, so the last row ends at nzcnt: starts 0 and 3 with nzcnt 5 are rows of 3 and 2
    // entries.
    int width = 1;
    for (int i = 0; i < pool->rcnt; ++i) {
        const int end = i + 1 < pool->rcnt ? pool->beg[i + 1] : pool->nzcnt;
        width = std::max(width, end - pool->beg[i]);
    }
    // A crushed row can spread over every column of the reduced problem.
    const int room = crush ? std::max(width, cols) : width;
    int *ind = alloc_array<int>(static_cast<size_t>(room));
    double *val = alloc_array<double>(static_cast<size_t>(room));
    int status = ind && val ? 0 : QVRERR_NO_MEMORY;
    for (int i = 0; i < pool->rcnt && !status; ++i) {
        const char sense = pool->sense[i];
        if (sense != 'L' && sense != 'G' && sense != 'E') continue;
        const int begin = pool->beg[i];
        const int end = i + 1 < pool->rcnt ? pool->beg[i + 1] : pool->nzcnt;
        int n = end - begin;
        double offset = 0.0;
        if (n > 0 && crush) {
            // The crush writes the mapped row to ind and val, replaces n by its new length, which
            // can be 0, and leaves in offset the constant part that no remaining column carries.
            status = crush_form_core(env, holder, n, pool->ind + begin, pool->val + begin, &n,
                                     &offset, ind, val, 1);
            if (status) break;
        } else if (n > 0) {
            std::copy(pool->ind + begin, pool->ind + end, ind);
            std::copy(pool->val + begin, pool->val + end, val);
        }
        // The constant moves to the right-hand side: a row <= 5 with offset 2 becomes <= 3 over
        // the remaining columns.
        const double rhs = pool->rhs[i] - offset;
        // An empty row that holds anyway carries no information and is dropped, while an
        // impossible one must stay to make the problem infeasible. With sense L and rhs 5, an
        // offset of 3 leaves 0 <= 2, dropped; an offset of 7 leaves 0 <= -2, stored.
        if (n == 0 && !never_satisfied(sense, rhs)) continue;
        status = cut_store_add_fields(store, type, n, rhs, sense, ind, val, nullptr, nullptr, 0);
    }
    mem_free(&ind);
    mem_free(&val);
    return status;
}

int mip_rowpool_load(Environment *env, Problem *holder, Problem *lp) {
    if (!lp_is_valid(holder) || !lp->mip || !lp->mip->context) return 0;
    const MipSettings *ms = run_mip(env);
    const struct {
        const UserRowPool *pool;
        int type;
        const char *line;
    } pools[] = {
        {holder->data->user_cuts, CUT_USER, "Model contains %d user cuts\n"},
        {holder->data->lazy_constraints, CUT_LAZY, "Model contains %d lazy constraints\n"},
    };
    for (const auto &p : pools) {
        if (!p.pool || p.pool->rcnt <= 0) continue;
        if (ms->mipdisplay != 0) msg_print(env->chan_results, p.line, p.pool->rcnt);
        if (int status = mip_rowpool_load_rows(env, holder, lp, p.type, p.pool)) return status;
    }
    return 0;
}

// Works in rounds: read the solution, collect the violated rows, let the callback add cuts, extend
// the node LP and solve it again. The rounds end when nothing is violated, the LP gains no row, it
// is no longer optimal, its solution turns fractional, or an error occurs.
int mip_enforce_lazy_cuts(Environment *env, MipContext *ctx, Problem *lp, Problem *node_lp,
                          MipThread *t, int *resolved) {
    *resolved = 0;
    CutStore *rows = mip_user_row_store(ctx);
    const bool user_cuts = t->callbacks[MCB_CUT] != nullptr;
    const int stored = rows ? rows->count : 0;
    if ((stored == 0 && !user_cuts) || !ctx->cut_pool) return 0;
    const LpData *d = lp->data;
    // The problem the search runs on acts for the user's (its owner).
    CallbackInfo info;
    mcb_info_init(&info, lp->owner ? lp->owner : lp, lp, ctx, env, node_lp, lp->mip, d->ctype,
                  d->sos, d->lin, t->thread_index);
    CutStore *round = nullptr;
    int status = cut_store_create(kRoundStoreEntries, kRoundStoreNonzeros, &round);
    while (!status) {
        status = lp_get_x(env, node_lp, t->x, 0, node_lp->data->cols - 1);
        if (status) break;
        cut_store_clear(round);
        int found = 0;
        for (int i = 0; i < stored && found < kLazySeparateLimit && !status; ++i) {
            CutEntry *e = &rows->entries[i];
            // Only negative lengths are skipped. An empty row has activity 0 and is still tested,
            // so a stored 0 <= -2 counts as violated by 2 at any solution.
            if (e->nnz < 0) continue;
            double activity = 0.0;
            for (int k = 0; k < e->nnz; ++k) activity += e->val[k] * t->x[e->ind[k]];
            const double violation =
                e->sense == 'E' ? std::fabs(activity - e->rhs) : activity - e->rhs;
            // Written as a negated test so that a violation that is not a number skips the row
            // too. An equality with rhs 1 and activity 0.9999 is violated by 1e-4 and goes into
            // the round.
            if (!(violation > kLazyViolation)) continue;
            status = cut_store_add(round, e, nullptr, nullptr, 0);
            ++found;
        }
        // The user's cut callback may cut the solution off too.
        int user_global = 0, user_local = 0;
        if (!status && user_cuts) status = mcb_call_cut(env, &info, &user_global, &user_local);
        if (status || found + user_global + user_local == 0) break;
        const int before = node_lp->data->rows;
        status = mip_add_cuts_to_lp(env, t, node_lp, round, ctx->cut_pool, t->thread_index,
                                        std::max(t->threads, 1));
        if (!status) status = mcb_apply_cuts(env, t, node_lp, ctx->cut_pool, 1, user_local);
        // Rows the node LP holds already leave it unchanged: nothing more can be enforced.
        if (status || node_lp->data->rows == before) break;
        double objective = 0.0;
        status = mip_solve_node_lp(env, ctx, node_lp, lp->mip, d->ctype, t->start_time,
                                   t->time_limit, t->thread_index, t->subalg, &t->subresult,
                                   &ctx->iterations, &objective, t->x);
        *resolved = 1;
        // A subproblem status of 1000 or more becomes this function's own error;
        // mip_root_cut_off_ray instead just leaves its loop and lets the caller find it in
        // *result.
        if (!status && t->subresult.status >= 1000) status = t->subresult.status;
        if (status || !lp_status_optimal(node_lp)) break;
        // The integrality counts in t belong to the previous solution and have to be taken again.
        // Once the total is positive the point is no longer a candidate solution, and the rounds
        // stop.
        mip_count_node_infeasibilities(env, node_lp, t, d->ctype, d->sos, t->epint, 1);
        if (t->total_infeas > 0) break;
    }
    cut_store_free(&round);
    return status;
}

// The counterpart of mip_enforce_lazy_cuts for an LP without a finite optimum: the direction in
// which it is unbounded takes the place of the solution. Rounds go on while the solved LP remains
// unbounded and gains rows.
int mip_root_cut_off_ray(Environment *env, MipContext *ctx, Problem *lp, Problem *node_lp,
                         MipThread *t, int algorithm, SubproblemResult *result,
                         double *iterations, double *objective) {
    CutStore *rows = mip_user_row_store(ctx);
    const NodeLpEngines *engines = ctx->lp_engines;
    const bool user_cuts = t->callbacks[MCB_CUT] != nullptr;
    const int stored = rows ? rows->count : 0;
    if ((stored == 0 && !user_cuts) || !ctx->cut_pool || !engines || !engines->ray) return 0;
    const LpData *d = lp->data;
    // The problem the search runs on acts for the user's (its owner).
    CallbackInfo info;
    mcb_info_init(&info, lp->owner ? lp->owner : lp, lp, ctx, env, node_lp, lp->mip, d->ctype,
                  d->sos, d->lin, t->thread_index);
    CutStore *round = nullptr;
    int status = cut_store_create(kRoundStoreEntries, kRoundStoreNonzeros, &round);
    const int cols = node_lp->data->cols;
    while (!status && lp_get_stat(node_lp) == SOLSTAT_UNBOUNDED) {
        // A ray is asked for only when the last run was primal or dual simplex; after another
        // method, or when the method cannot be told, the LP is left as it is and 0 is returned.
        int method = 0;
        if (lp_get_method(node_lp, &method) || (method != SOLN_PRIMAL && method != SOLN_DUAL))
            break;
        status = engines->ray(env, node_lp, t->x);
        if (status) break;
        // Scaling turns the direction into a distant point. For x <= 5, a ray with component 1 in
        // x gives activity 1e20 and a violation; with component 0 the activity is 0, which is 5
        // below the bound, and the row is not added.
        for (int j = 0; j < cols; ++j) t->x[j] *= kFarAlongRay;
        cut_store_clear(round);
        for (int i = 0; i < stored && !status; ++i) {
            CutEntry *e = &rows->entries[i];
            // An empty row has the same activity at any point and cannot cut off a ray, so unlike
            // at integer solutions it is passed over.
            if (e->nnz <= 0) continue;
            double activity = 0.0;
            for (int k = 0; k < e->nnz; ++k) activity += e->val[k] * t->x[e->ind[k]];
            const double violation =
                e->sense == 'E' ? std::fabs(activity - e->rhs) : activity - e->rhs;
            if (violation > kRayViolation) status = cut_store_add(round, e, nullptr, nullptr, 0);
        }
        int user_global = 0, user_local = 0;
        if (!status && user_cuts) status = mcb_call_cut(env, &info, &user_global, &user_local);
        if (status || round->count + user_global + user_local == 0) break;
        const int before = node_lp->data->rows;
        status = mip_add_cuts_to_lp(env, t, node_lp, round, ctx->cut_pool, t->thread_index,
                                        std::max(t->threads, 1));
        if (!status) status = mcb_apply_cuts(env, t, node_lp, ctx->cut_pool, 1, user_local);
        // Without a new row the LP is unchanged and still unbounded, and going on would repeat the
        // same round without end.
        if (status || node_lp->data->rows == before) break;
        status = mip_solve_node_lp(env, ctx, node_lp, lp->mip, lp->data->ctype, t->start_time,
                                   t->time_limit, t->thread_index, algorithm, result,
                                   iterations, objective, t->x);
        if (status || result->status >= 1000) break;
    }
    cut_store_free(&round);
    return status;
}

// Copies the loose rows to the store first and then empties them in the node LP instead of
// deleting them, so row numbers and the length of the basis stay as they were.
int mip_lazy_root(Environment *env, MipContext *ctx, Problem *lp, Problem *node_lp,
                  MipThread *) {
    CutStore *store = mip_user_row_store(ctx);
    LpData *nd = node_lp->data;
    const LpData *d = lp->data;
    int basis_valid = 0;
    if (!store || !lp_status_optimal(node_lp) || !lp_has_simplex_basis(node_lp, &basis_valid))
        return 0;
    const RowCopy *rc = &ctx->rowcopy;
    // Row i must mean the same row in the model, the node LP and the row copy, so only the range
    // all three share is looked at.
    const int rows = std::min({d->rows, nd->rows, rc->rows});
    if (rows <= 0) return 0;
    double *slack = alloc_array<double>(static_cast<size_t>(nd->rows));
    char *marked = alloc_zeroed<char>(static_cast<size_t>(nd->rows));
    int *cstat = alloc_array<int>(static_cast<size_t>(std::max(nd->cols, 1)));
    int *rstat = alloc_array<int>(static_cast<size_t>(nd->rows));
    int status = slack && marked && cstat && rstat ? 0 : QVRERR_NO_MEMORY;
    if (!status) status = lp_get_slack(env, node_lp, slack, 0, nd->rows - 1);
    int moved = 0;
    for (int i = 0; i < rows && !status; ++i) {
        // The absolute value makes the test independent of the slack's sign. A row <= 10 with
        // activity 8 has slack 2 and moves; an equality that holds has slack 0 and stays. Ranged
        // rows stay because one stored sense and rhs cannot hold both their ends.
        if (!(std::fabs(slack[i]) > kLooseSlack) || d->sense[i] == 'R') continue;
        const int begin = rc->beg[i];
        status = cut_store_add_fields(store, CUT_LAZY, rc->end[i] - begin, d->rhs[i],
                                      d->sense[i], rc->ind + begin, rc->val + begin, nullptr,
                                      nullptr, 0);
        marked[i] = 1;
        ++moved;
    }
    // The basis is saved before the changes, which may discard it, and put back after them. It
    // still fits: at a basic solution a row with nonzero slack has its slack basic, so removing
    // the row's coefficients does not make the basis singular.
    if (!status && moved > 0) status = lp_get_base(env, node_lp, cstat, rstat);
    if (!status && moved > 0) {
        const int before = nonzeros_of(nd);
        // The entries of the marked rows go (changed to 0 through the model), and each
        // marked row becomes 0 <= 0.
        int entries = 0;
        for (int j = 0; j < nd->cols; ++j)
            for (int q = nd->matbeg[j]; q < nd->matbeg[j] + nd->matcnt[j]; ++q)
                entries += marked[nd->matind[q]];
        // list_rows and zeros serve twice, for the entries and then for the rows. Three marked
        // rows with 2 entries in total need room for 3.
        int *list_rows = alloc_array<int>(static_cast<size_t>(std::max(entries, moved)));
        int *list_cols = alloc_array<int>(static_cast<size_t>(std::max(entries, 1)));
        double *zeros = alloc_zeroed<double>(static_cast<size_t>(std::max(entries, moved)));
        char *senses = alloc_array<char>(static_cast<size_t>(moved));
        if (!list_rows || !list_cols || !zeros || !senses) status = QVRERR_NO_MEMORY;
        if (!status) {
            int k = 0;
            for (int j = 0; j < nd->cols; ++j)
                for (int q = nd->matbeg[j]; q < nd->matbeg[j] + nd->matcnt[j]; ++q)
                    if (marked[nd->matind[q]]) {
                        list_rows[k] = nd->matind[q];
                        list_cols[k++] = j;
                    }
            status = lp_chg_coef_list(env, node_lp, entries, list_rows, list_cols, zeros);
        }
        if (!status) {
            int k = 0;
            for (int i = 0; i < rows; ++i)
                if (marked[i]) list_rows[k++] = i;
            std::fill(senses, senses + moved, 'L');
            // The right-hand side has to go along with the coefficients: an emptied row >= 5 would
            // read 0 >= 5 and make the LP infeasible. Sense L with rhs 0 holds at any point.
            status = lp_chg_rhs(env, node_lp, moved, list_rows, zeros);
            if (!status) status = lp_chg_sense(env, node_lp, moved, list_rows, senses);
        }
        mem_free(&list_rows);
        mem_free(&list_cols);
        mem_free(&zeros);
        mem_free(&senses);
        if (!status) status = lp_copy_base(env, node_lp, cstat, rstat);
        double objective = 0.0, iterations = 0.0;
        MipThread *t = lp->mip->thread;
        if (!status)
            status = mip_solve_node_lp(env, ctx, node_lp, lp->mip, d->ctype, t->start_time,
                                       t->time_limit, t->thread_index, t->subalg, &t->subresult,
                                       &iterations, &objective, t->x);
        ctx->iterations += iterations;
        if (!status && run_mip(env)->mipdisplay > 0) {
            msg_print(env->chan_results, "Lazy constraints: %d of %d ", moved, nd->rows);
            msg_print(env->chan_results, "(NZ in A from %d to %d)\n", before, nonzeros_of(nd));
        }
    }
    mem_free(&slack);
    mem_free(&marked);
    mem_free(&cstat);
    mem_free(&rstat);
    return status;
}
