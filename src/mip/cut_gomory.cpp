// The Gomory fractional cut separator: the node LP's equality-form copy, the candidates in
// order of their dual-ratio scores, fixing against the gap, and per candidate the bounds and
// the cut its tableau row gives.
#include <algorithm>
#include <cmath>

#include "env/channels.h"
#include "env/env.h"
#include "env/error_codes.h"
#include "env/memory.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "linalg/sparse_vector.h"
#include "mip/cut_tableau.h"
#include "mip/incumbent.h"
#include "mip/mip_context.h"
#include "mip/mip_thread.h"
#include "mipcuts/cut_pool.h"
#include "mipcuts/cut_store.h"
#include "mipcuts/extended_lp.h"
#include "mipcuts/gomory_cut.h"
#include "mipcuts/implication_table.h"
#include "model/model.h"
#include "model/problem.h"
#include "model/solution_status.h"
#include "simplex/adv_pivot.h"

namespace {

// Turns fractional basic variables of the solved node LP into root bounds and cuts. The LP must
// have an optimal basic solution and a prepared simplex state; an equality-form copy of it then
// supplies bounds, values and tableau rows. Candidates are taken by score, and one may end in a
// fixing, in tighter bounds or in a cut for the caller's pool slot. The working arrays are made
// once and reused from candidate to candidate, and a budget on cut entries can end the loop early.
constexpr int kWhereGomory = 108;          // informational callback inside this separator
constexpr double kMinFraction = 0.001;     // least distance of a cut's basic value from an
                                           // integer
constexpr double kGapCap = 1e37;
constexpr double kInfinity = 1e20;         // infinite bound
constexpr int kNoBudget = 2100000000;
constexpr int kBudgetFactor = 5;

// The working arrays of one call beside the copy.
struct GomoryArrays {
    double *score = nullptr;    // per candidate
    double *alpha = nullptr;    // N each
    double *g = nullptr;
    int *list = nullptr;
    char *mark = nullptr;
    char *vub = nullptr;
    int *ind = nullptr;         // the cut, over the structural columns
    double *val = nullptr;
    // Room for one number per candidate is enough, since a candidate records at most one cut here.
    int *added = nullptr;       // entry numbers of this call's cuts in the slot's store
    int added_count = 0;
    PackedVector y{};           // the row of the basis inverse

    // Lengths are raised to at least 1, so an empty dimension never asks for a zero-length array.
    // On false some arrays may exist already; the destructor releases them.
    bool make(int candidates, int N, int n, int m) {
        const size_t c = static_cast<size_t>(std::max(candidates, 1));
        const size_t w = static_cast<size_t>(std::max(N, 1));
        const size_t s = static_cast<size_t>(std::max(n, 1));
        score = alloc_array<double>(c);
        alpha = alloc_zeroed<double>(w);
        g = alloc_zeroed<double>(w);
        list = alloc_array<int>(w);
        mark = alloc_zeroed<char>(w);
        vub = alloc_zeroed<char>(w);
        ind = alloc_array<int>(s);
        val = alloc_array<double>(s);
        added = alloc_array<int>(c);
        return score && alpha && g && list && mark && vub && ind && val && added &&
               !svec_packed_alloc(&y, std::max(m, 1));
    }
    ~GomoryArrays() {
        mem_free(&score);
        mem_free(&alpha);
        mem_free(&g);
        mem_free(&list);
        mem_free(&mark);
        mem_free(&vub);
        mem_free(&ind);
        mem_free(&val);
        mem_free(&added);
        svec_packed_free(&y);
    }
};

// Entries of rows from..to-1 of the copy.
int row_entries(const ExtendedLp *e, int from, int to) {
    int total = 0;
    for (int i = from; i < to; ++i) total += e->row_cnt[i];
    return total;
}

// The partners when some continuous column with a finite upper bound has one, else NULL:
// the rows then skip the substitution passes.
const int *usable_partners(const ExtendedLp *e, const int *partner) {
    if (!partner) return nullptr;
    for (int k = 0; k < e->n; ++k)
        if (partner[k] >= 0 && e->ctype[k] == 'C' && e->ub[k] < kInfinity) return partner;
    return nullptr;
}

}  // namespace

// Adds to count for a fixing, a bound that cuts off the LP point or an infeasible row as well as
// for a cut, so it can exceed the number of pool entries added.
int cut_sep_gomory(Environment *env, Problem *lp, Problem *node_lp, MipContext *ctx,
                   MipThread *t, int limit, CutPool *pool, int slot, int *count) {
    *count = 0;
    if (lp_is_qp(node_lp) || lp_is_qcp(node_lp)) return 0;
    int status = 0;
    const bool usable = lp_status_optimal(node_lp) && lp_has_basic_solution(node_lp);
    if (usable) status = spx_prepare_state(env, node_lp, 0, 1);
    // Without an optimal basic solution the status is still 0, so the caller carries on without
    // Gomory cuts; only a failed preparation is passed up.
    if (!usable || status) {
        if (t->display != 0)
            msg_print(env->chan_warning, "Warning: cannot generate Gomory cuts.\n");
        return status;
    }
    const int candidates = t->cand_positions ? t->cand_count : 0;
    ExtendedLp e{};
    status = elp_build(env, node_lp, lp->data->ctype, lp->data->rows, ELP_INTEGRAL_SLACKS, &e);
    if (status) return status;
    // With both settings automatic, all rows together may hold five times the entries of the model
    // rows. With 1000 model entries and 1500 in cut rows, 5 * 1000 - 2500 leaves 2500 entries for
    // new cuts.
    long long budget = kNoBudget;
    if (ctx->frac_cuts == 0 && run_mip(env)->fracpass == 0)
        budget = static_cast<long long>(kBudgetFactor) * row_entries(&e, 0, e.model_rows) -
                 row_entries(&e, 0, e.m);
    GomoryArrays a;
    if (budget < 1 || candidates <= 0) {
        elp_free(&e);
        return 0;
    }
    if (!a.make(candidates, e.N, e.n, e.m)) status = QVRERR_NO_MEMORY;
    if (!status) status = cut_rank_candidates(env, node_lp, t, a.score);
    if (status) {
        elp_free(&e);
        return status;
    }
    const int *partner = usable_partners(&e, impl_table_vub_partners(ctx->impl_table));
    // The cap keeps the gap finite when the cutoff is huge.
    const double gap = std::min(inc_cutoff(ctx->incumbent) - t->node_objective, kGapCap);
    const int rounds = std::min(limit, candidates);
    CallbackInfo info;
    SeparatorWatch watch;
    sep_watch_start(&watch, &info, env, lp, node_lp, ctx, t, kWhereGomory, &ctx->gomory_done,
                    "Elapsed time %0.2f sec. for %d of %d candidates for Gomory cuts\n");
    GomoryRowWork work{a.alpha, a.g, a.list, 0, a.mark, a.vub};
    for (int k = 0; k < rounds && !status; ++k) {
        status = sep_watch_check(&watch, k, rounds);
        if (status) break;
        const int i = cut_take_best_candidate(a.score, candidates);
        if (i < 0) break;
        const int p = t->cand_index[i];
        const int j = node_lp->solution->head[p];
        // Only a structural column of the copy can be branched on or bounded here, so other basis
        // heads are skipped.
        if (j < 0 || j >= e.n) continue;
        const double x = e.x[j], fl = std::floor(x), ce = std::ceil(x);
        // Both neighbouring integers must lie within the bounds. An integral x gives fl == ce and
        // is skipped as well.
        if (!(e.lb[j] <= fl && ce <= e.ub[j] && fl != ce)) continue;
        int fixed = 0;
        status = cut_fix_against_gap(env, lp, ctx, t, node_lp, j, fl, t->deg_down[i],
                                     t->deg_up[i], gap, &fixed);
        if (status) break;
        if (fixed) {
            ++*count;
            continue;
        }
        const double f0 = x - fl;
        // With x = 2.0004 the fraction is 0.0004, below 0.001, and dividing by so small a number
        // would make the cut numerically poor.
        if (f0 < kMinFraction || 1.0 - f0 < kMinFraction) continue;
        // A bound set above may have left the factor to be made again.
        if (!lp_has_factor(node_lp) || !node_lp->solution || !node_lp->solution->head) {
            if (spx_prepare_state(env, node_lp, 0, 1)) break;
        }
        elp_tableau_row(&e, node_lp, p, &a.y, work.alpha, work.list, &work.count, work.mark);
        GomoryRowResult row;
        cut_gomory_row(&e, j, x, t->epint, partner, &work, &row, a.ind, a.val);
        if (row.outcome == GOMORY_ABANDONED) continue;
        // The row admits neither side, so the two bounds are made to cross: for x = 2.4 the upper
        // becomes 2 and the lower 3. No further candidate matters after that.
        if (row.outcome == GOMORY_INFEASIBLE) {
            status = cut_set_root_bound(env, lp, ctx, t, node_lp, j, 'U', fl);
            if (!status) status = cut_set_root_bound(env, lp, ctx, t, node_lp, j, 'L', ce);
            ++*count;
            break;
        }
        if (row.ub_set) {
            status = cut_set_root_bound(env, lp, ctx, t, node_lp, j, 'U', row.new_ub);
            if (status) break;
            // A bound below x already removes the LP point, so no cut is needed. With x = 2.4, a
            // new upper bound of 2 ends this candidate, while 5 is set and the cut is still tried.
            if (row.new_ub < x) {
                ++*count;
                continue;
            }
        }
        if (row.lb_set) {
            status = cut_set_root_bound(env, lp, ctx, t, node_lp, j, 'L', row.new_lb);
            if (status) break;
            if (row.new_lb > x) {
                ++*count;
                continue;
            }
        }
        if (row.nnz <= 0) continue;
        // Rows of several candidates often round to one cut: it goes to the pool once.
        const CutEntry cut{CUT_GOMORY, 'L', row.rhs, row.nnz, a.ind, a.val};
        // The recorded numbers index this slot's store, so the comparison covers just the cuts
        // added in this call.
        const CutStore *mine = pool->new_cuts[slot];
        bool repeated = false;
        for (int q = 0; q < a.added_count && !repeated; ++q)
            repeated = cut_equal_exact(&cut, &mine->entries[a.added[q]]) != 0;
        if (!repeated) {
            int duplicate = 0, number = -1;
            status = cut_pool_add_fields(pool, slot, CUT_GOMORY, row.nnz, row.rhs, 'L', a.ind,
                                         a.val, &duplicate, &number);
            if (status) break;
            if (!duplicate && number >= 0) a.added[a.added_count++] = number;
        }
        ++*count;
        // The budget is charged by entries, not by cuts, so a few dense cuts can use it up as fast
        // as many sparse ones.
        budget -= row.nnz;
        if (budget < 1) break;
    }
    elp_free(&e);
    return status;
}
