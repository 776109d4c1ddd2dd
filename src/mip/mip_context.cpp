// The context of a MIP run: creation with the run's settings, and freeing.
#include "mip/heuristics.h"
#include "mip/mip_context.h"

#include <algorithm>

#include "env/env.h"
#include "env/error_codes.h"
#include "env/memory.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "mip/mip.h"
#include "mip/node.h"
#include "mip/lin_hooks.h"
#include "mip/tree.h"
#include "mipcuts/clique_table.h"
#include "mipcuts/cut_store.h"
#include "mipcuts/implication_table.h"
#include "model/lin_container.h"
#include "model/model.h"

namespace {

// Builds the record that holds the state of a branch-and-cut run, and takes it apart again.
// Creation frees the problem's old context, fills a zeroed one from the MIP settings, gives it an
// incumbent record and attaches it to the problem only when nothing can fail any more. Freeing has
// two parts, the members and then the incumbent, and the failure path of creation uses the first
// part alone. Two helpers serve the running search: one fills the record for callbacks, the other
// merges heuristic counters into a total.
constexpr double kNoObjective = 1e75;

}  // namespace

int mip_context_create(Environment *env, Problem *lp) {
    if (!lp_is_valid(lp) || !lp->mip) return QVRERR_NULL_POINTER;
    mip_context_free(env, lp);
    MipContext *c = alloc_zeroed<MipContext>(1);
    if (!c) return QVRERR_NO_MEMORY;
    const MipSettings *ms = run_mip(env);
    // Paired with values by position: entry k of both arrays must belong to the same cut family,
    // and the loop bound 10 must match both lengths.
    int *const switches[] = {&c->covers,     &c->cliques,        &c->flow_covers,
                             &c->flow_paths, &c->implied_bounds, &c->gub_covers,
                             &c->frac_cuts,  &c->disj_cuts,      &c->mir_cuts,
                             &c->local_covers};
    const int values[] = {ms->covers,     ms->cliques, ms->flowcovers, ms->flowpaths,
                          ms->implbd,     ms->gubcovers, ms->fraccuts, ms->disjcuts,
                          ms->mircuts,    ms->localcovers};
    for (int k = 0; k < 10; ++k) *switches[k] = values[k];
    c->probe = ms->probe;
    if (ms->mipemphasis == 3) {
        // Emphasis on the bound: every automatic switch becomes aggressive.
        for (int *s : switches)
            if (*s == 0) *s = 2;
        // Probing stays out of the switch array because its automatic level 0 rises to 3 and not
        // to 2. A negative setting is left as it is in both cases.
        if (c->probe == 0) c->probe = 3;
    }
    c->node_number_base = 1;
    c->subresult.method = -1;
    c->root_infeasibilities = -1;
    c->estimate_factor = 0.5;
    c->column_estimate_factor = 0.5;
    // Zero would read as a real objective or bound, so these zeroed fields get a value that stands
    // for none.
    c->root_objective = kNoObjective;
    c->root_bound = kNoObjective;
    c->best_bound = kNoObjective;
    c->estimate_reference = kNoObjective;
    c->incumbent_objective = kNoObjective;
    c->loop_coef = 0.5;
    c->round_dive_threshold = 0.5;
    heur_stats_clear(c);
    // A row count below zero means that no row copy has been built. implint_detect tests for this,
    // and a zero would pass as a copy without rows.
    c->rowcopy.rows = -1;
    int status = 0;
    if (lin_object_count(lp->data->lin) > 0 &&
        !(c->ext_columns = alloc_zeroed<int>(lp->data->cols)))
        status = QVRERR_NO_MEMORY;
    if (!status) status = inc_create(&c->incumbent, env, lp);
    if (status) {
        // The context is not attached yet, so mip_context_free cannot reach it. No incumbent is
        // left to free, since inc_create is the last step and leaves NULL when it fails.
        mip_context_free_members(env, lp, c);
        mem_free(&c);
        return status;
    }
    lp->mip->context = c;
    return 0;
}

// Leaves the incumbent and the context block itself to the caller. It also runs on a context that
// creation has only begun to fill, where most members are still NULL.
void mip_context_free_members(Environment *env, Problem *, MipContext *c) {
    // The cover rows are built by later stages of the search and freed by their own
    // functions there. The clique and implication tables are the root's.
    tree_free(env, c);
    node_free(env, &c->root_node);
    cut_rowmat_free(&c->rowcopy);
    mem_free(&c->rowcopy.slack_class);
    cut_dominance_lists_free(&c->dominance);
    mem_free(&c->row_range);
    c->row_range_count = 0;
    clique_table_free(&c->clique_table);
    impl_table_free(&c->impl_table);
    mem_free(&c->row_classes);
    mem_free(&c->work_array);
    mem_free(&c->down_pseudo);
    mem_free(&c->up_pseudo);
    mem_free(&c->pseudo_state);
    mem_free(&c->row_marks);
    mem_free(&c->fix_threshold);
    mem_free(&c->fix_side);
    mem_free(&c->global_lb);
    mem_free(&c->global_ub);
    mem_free(&c->cover_rows);
    mem_free(&c->gub_rows);
    cut_pool_free(&c->cut_pool);
    cut_pool_free(&c->user_pool);
    cut_store_free(&c->purged_cuts);
    cut_store_free(&c->purged_pool_rows);
    mem_free(&c->ext_columns);
}

void mip_context_free(Environment *env, Problem *lp) {
    if (!lp_is_valid(lp) || !lp->mip || !lp->mip->context) return;
    MipContext *c = lp->mip->context;
    mip_context_free_members(env, lp, c);
    inc_free(&c->incumbent);
    mem_free(&lp->mip->context);
}

void mcb_info_init(CallbackInfo *info, Problem *user, Problem *presolved, MipContext *ctx,
                   Environment *env, Problem *node, MipData *mip, const char *ctype,
                   const SosData *sos, const LinContainer *lin, int thread) {
    info->user = user;
    info->presolved = presolved;
    info->context = ctx;
    info->env = env;
    info->node = node;
    info->mip = mip;
    info->ctype = ctype;
    info->sos = sos;
    info->lin = lin;
    info->thread = thread;
    info->lin_bounds = nullptr;
    info->lin_proposals = nullptr;
    info->lin_proposals_allocated = 0;
    info->lin_proposals_used = 0;
    info->lin_services = lin_node_services();
}

// Gains are differences against a snapshot, so what was counted before start is not added again. A
// maximum cannot be treated that way: with 50 in into, 40 at start and 60 now, submip_nodes_most
// becomes 60 and not 70.
void heur_counters_add_since(HeuristicCounters *into, const HeuristicCounters &now,
                             const HeuristicCounters &start) {
    for (int k = 0; k < 5; ++k) {
        into->effort[k] += now.effort[k] - start.effort[k];
        into->successes[k] += now.successes[k] - start.successes[k];
    }
    for (int k = 0; k < kSubmipKinds; ++k) {
        into->submip_runs[k] += now.submip_runs[k] - start.submip_runs[k];
        into->submip_found[k] += now.submip_found[k] - start.submip_found[k];
    }
    into->submip_too_free += now.submip_too_free - start.submip_too_free;
    into->submip_repeats += now.submip_repeats - start.submip_repeats;
    into->submip_nodes += now.submip_nodes - start.submip_nodes;
    into->submip_nodes_most = std::max(into->submip_nodes_most, now.submip_nodes_most);
    into->submip_continued += now.submip_continued - start.submip_continued;
    into->polish_rounds += now.polish_rounds - start.polish_rounds;
}
