// The incumbent record of a run: creation, offers, the cutoff rule, thread entries and their
// merge, the carrying of an incumbent onto a presolved problem, the candidate check and the
// copying out. Objectives and cutoffs are in minimisation form; 1e75 means none.
#include "mip/incumbent.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "env/env.h"
#include "env/error_codes.h"
#include "env/errors.h"
#include "env/memory.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "mip/lin_hooks.h"
#include "mip/mip.h"
#include "mip/mip_callbacks.h"
#include "mip/node.h"
#include "mip/redcost_fix.h"
#include "mip/sos_branching.h"
#include "mip/tree.h"
#include "model/model.h"
#include "model/operations.h"
#include "model/sub_records.h"
#include "presolve/presolve.h"

namespace {

constexpr double kNoObjective = 1e75;
constexpr double kDifferenceTol = 1e-10;   // OBJDIF, RELOBJDIF and steps below count as unset
constexpr double kCutoffShrink = 1e-10;    // relative margin of a cutoff below an objective

// The shared entry's node, objective and cutoff, and the solution count, are read without the
// lock by the threads of a parallel search; they are written with atomic stores (under the
// lock) and read with atomic loads.
void put_int(int *word, int value) { __atomic_store_n(word, value, __ATOMIC_RELAXED); }
// Relaxed loads give whole, untorn values but no ordering between words: a reader may see a new
// objective beside the previous cutoff, so nothing may be concluded about one word from another.
int get_int(const int *word) { return __atomic_load_n(word, __ATOMIC_RELAXED); }
void put_double(double *word, double value) { __atomic_store(word, &value, __ATOMIC_RELAXED); }
double get_double(const double *word) {
    double value;
    __atomic_load(word, &value, __ATOMIC_RELAXED);
    return value;
}

// Resets the scalars but keeps the x buffer, statuses and norms. Node -1 is what makes inc_exists
// answer no.
void entry_clear(IncumbentEntry *e) {
    put_int(&e->node, -1);
    e->x_stored = 0;
    put_double(&e->objective, kNoObjective);
    put_double(&e->cutoff, kNoObjective);
}

// The norms are wrapped in a temporary attachment so that the nodes' own release routine can be
// used. The pointer is nulled afterwards because the entry lives on and may be dropped again.
void entry_drop_norms(IncumbentEntry *e) {
    NodeAttachment holder{};
    holder.norms = e->norms;
    node_norms_free(&holder);
    e->norms = nullptr;
}

void entry_drop_statuses(IncumbentEntry *e) {
    mem_free(&e->cstat);
    mem_free(&e->rstat);
    e->cstat_count = e->rstat_count = 0;
}

// x_stored and the scalars keep their values, so an entry treated this way must not be read again;
// the callers discard the entry itself right after.
void entry_free_arrays(IncumbentEntry *e) {
    mem_free(&e->x);
    entry_drop_statuses(e);
    entry_drop_norms(e);
}

// An empty entry with its x array for cols columns; false when out of memory.
bool entry_init(IncumbentEntry *e, int cols) {
    *e = IncumbentEntry{};
    entry_clear(e);
    // At least one element is requested, so that a problem without columns still gets a block and
    // a null pointer can only mean out of memory.
    e->x = alloc_zeroed<double>(static_cast<size_t>(std::max(cols, 1)));
    return e->x != nullptr;
}

// The entry's copy of one status array: reallocated only when the count changes; a failed
// allocation leaves it empty with count 0.
void entry_keep_statuses(int **held, int *held_count, int count, const int *src) {
    if (*held_count != count || !*held) {
        mem_free(held);
        *held = alloc_array<int>(static_cast<size_t>(count));
        *held_count = *held ? count : 0;
    }
    if (*held) std::memcpy(*held, src, sizeof(int) * static_cast<size_t>(count));
}

// Column and row statuses are kept only when both are supplied. Otherwise the held ones are
// dropped, since they would belong to the previous solution and not to the one being stored.
void entry_set_statuses(IncumbentEntry *e, int ccount, const int *cstat, int rcount,
                        const int *rstat) {
    if (ccount > 0 && rcount > 0 && cstat && rstat) {
        entry_keep_statuses(&e->cstat, &e->cstat_count, ccount, cstat);
        entry_keep_statuses(&e->rstat, &e->rstat_count, rcount, rstat);
    } else {
        entry_drop_statuses(e);
    }
}

// The entry an offer of the thread writes: its own with several entries, else the shared one.
IncumbentEntry *target_entry(IncumbentRecord *r, int thread) {
    // With fewer than two entries there is no per-thread array to index. With several, an index
    // out of range falls back to entry 0.
    if (r->entry_count < 2) return &r->shared;
    if (thread < 0 || thread >= r->entry_count) thread = 0;
    return &r->thread_entries[thread];
}

// The objective less the objective difference: OBJDIF when set, else RELOBJDIF * |z|.
double less_difference(const IncumbentRecord *r, double z) {
    // OBJDIF wins whenever it is set, even if negative. With only RELOBJDIF = 0.01 and z = -200
    // the result is -202: the absolute value makes the difference point downwards for either sign
    // of z.
    if (std::fabs(r->objdif) > kDifferenceTol) return z - r->objdif;
    if (r->relobjdif > kDifferenceTol) return z - r->relobjdif * std::fabs(z);
    return z;
}

// The context's copy of the incumbent objective and the estimate ratios of node selection:
// the gap to the root LP spread over the root's fractional columns and their fractionality.
void update_context(IncumbentRecord *r) {
    MipContext *ctx = r->context;
    if (!ctx) return;
    const double z = inc_objective(r);
    mip_shared_set(&ctx->incumbent_objective, z);
    // Example: incumbent 120, root 100, 4 fractional columns with total fractionality 1.6. The gap
    // of 20 gives 5 per column and 12.5 per unit of fractionality. An incumbent below the root
    // objective counts as gap 0.
    const double gap = std::max(0.0, z - ctx->root_objective);
    // Guards both divisions. With an integral root the two ratios keep their earlier values.
    if (ctx->root_infeasibilities >= 1 && ctx->root_infeasibility_sum > 1e-13) {
        mip_shared_set(&ctx->column_estimate_factor, gap / ctx->root_infeasibilities);
        mip_shared_set(&ctx->estimate_factor, gap / ctx->root_infeasibility_sum);
    }
}

// The open-node tree's part of a new incumbent: the re-key of the open nodes (NODESEL 3, or
// 2 with VARSEL other than 4) and the prune against the new cutoff with the best bound
// recomputed. The re-key reads the context's estimate ratios, so it needs the context the
// tree belongs to.
void tree_after_new_incumbent(IncumbentRecord *r, Environment *env) {
    if (!r->tree) return;
    if (r->context && r->context->tree == r->tree) tree_rekey_after_incumbent(r->context);
    // The prune applies to whichever tree is linked, while the re-key above is skipped when the
    // context belongs to another tree.
    tree_prune_after_incumbent(env, r->tree, inc_cutoff(r));
}

// Root reduced-cost fixing on the linked problem after a new incumbent: the lower cutoff may
// reach the thresholds the root recorded.
void reduced_cost_fix_after_new_incumbent(IncumbentRecord *r, Environment *) {
    if (!r->rc_problem || !r->context) return;
    mip_redcost_fix_root(r->rc_problem, r->context, nullptr);
}

// Writes an accepted offer into e.
void entry_store(IncumbentEntry *e, int node, double objective, double cutoff) {
    // Writes the three scalars only. The caller must bring x_stored, statuses and norms in line,
    // or they would still describe the previous solution.
    put_int(&e->node, node);
    put_double(&e->objective, objective);
    put_double(&e->cutoff, cutoff);
}

// Exchanges the contents of two entries, the words read without the lock atomically.
void entry_exchange(IncumbentEntry *a, IncumbentEntry *b) {
    // A shallow exchange: the array pointers change hands without copying or allocating, so it
    // cannot fail, and afterwards each block again has exactly one owner. The only caller passes
    // the shared entry as a and the thread's as b.
    IncumbentEntry held = *b;
    const int node = get_int(&a->node);
    const double objective = get_double(&a->objective), cutoff = get_double(&a->cutoff);
    b->x_stored = a->x_stored;
    b->x = a->x;
    b->cstat_count = a->cstat_count;
    b->cstat = a->cstat;
    b->rstat_count = a->rstat_count;
    b->rstat = a->rstat;
    b->norms = a->norms;
    entry_store(b, node, objective, cutoff);
    a->x_stored = held.x_stored;
    a->x = held.x;
    a->cstat_count = held.cstat_count;
    a->cstat = held.cstat;
    a->rstat_count = held.rstat_count;
    a->rstat = held.rstat;
    a->norms = held.norms;
    entry_store(a, held.node, held.objective, held.cutoff);
}

}  // namespace

// ---- Record ------------------------------------------------------------------------------

int inc_create(IncumbentRecord **out, Environment *env, const Problem *lp) {
    *out = nullptr;
    // Zeroed memory matters here: if the next allocation fails, inc_free runs on the half-built
    // record and must find null pointers in it.
    IncumbentRecord *r = alloc_zeroed<IncumbentRecord>(1);
    if (!r) return QVRERR_NO_MEMORY;
    const LpData *d = lp->data;
    r->cols = d->cols;
    if (!entry_init(&r->shared, d->cols)) {
        inc_free(&r);
        return QVRERR_NO_MEMORY;
    }
    const MipSettings *ms = run_mip(env);
    r->entry_count = 1;
    r->epint = ms->epint;
    r->objdif = ms->objdif;
    r->relobjdif = ms->relobjdif;
    // The user's cutoff is stored without an incumbent: objective stays 1e75 and node -1. For
    // maximisation the lower cutoff is negated, so CUTLO = 50 becomes -50 in minimisation form.
    put_double(&r->shared.cutoff, d->objsen == -1 ? -ms->cutlo : ms->cutup);
    // Node LPs that end off a vertex (the barrier without crossover) leave a complementarity
    // gap that the cutoff must allow for.
    const BarrierSettings *bs = run_bar(env);
    // Quadratic constraints take precedence over the choice of subproblem algorithm. In the
    // remaining cases the tolerance stays 0, which sends inc_cutoff_for to its tightening branch.
    if (lp_has_qconstrs(lp)) r->subproblem_tol = bs->barqcpepcomp;
    else if (ms->subalg == 4 && bs->barcrossalg == -1) r->subproblem_tol = bs->barepcomp;
    *out = r;
    return 0;
}

// Returns the record to single-entry mode. Solutions still held by thread entries are discarded
// and not merged, so inc_take_thread_best has to run first for those worth keeping.
static void free_thread_entries(IncumbentRecord *r) {
    if (r->thread_entries && r->entry_count >= 2)
        for (int t = 0; t < r->entry_count; ++t) entry_free_arrays(&r->thread_entries[t]);
    mem_free(&r->thread_entries);
    r->entry_count = 1;
}

void inc_free(IncumbentRecord **rec) {
    if (!rec || !*rec) return;
    IncumbentRecord *r = *rec;
    free_thread_entries(r);
    entry_free_arrays(&r->shared);
    mem_free(rec);
}

// Replaces the earlier entries, so calling it with a count below 2 simply returns to the shared
// entry. On failure the record is also left in single-entry mode, still usable.
int inc_set_thread_entries(IncumbentRecord *r, int count) {
    free_thread_entries(r);
    if (count < 2) return 0;
    IncumbentEntry *entries = alloc_zeroed<IncumbentEntry>(static_cast<size_t>(count));
    if (!entries) return QVRERR_NO_MEMORY;
    for (int t = 0; t < count; ++t) {
        if (!entry_init(&entries[t], r->cols)) {
            // Entry t is included: its x is null after the failed allocation, and its other
            // pointers are null from the initialisation.
            for (int k = 0; k <= t; ++k) entry_free_arrays(&entries[k]);
            mem_free(&entries);
            return QVRERR_NO_MEMORY;
        }
        // Starting from the shared values means a thread entry that has accepted nothing is not
        // strictly better than the shared one, so inc_thread_view and inc_take_thread_best pass
        // over it.
        entries[t].objective = inc_objective(r);
        entries[t].cutoff = inc_cutoff(r);
    }
    // The array is linked only once complete, so the failure paths above never leave the record
    // pointing at freed entries.
    r->thread_entries = entries;
    r->entry_count = count;
    return 0;
}

// The tree, problem and context are borrowed: inc_free does not release them, and inc_after_store
// uses them while they are linked. A null link switches the matching step off.
void inc_attach_tree(IncumbentRecord *r, BbTree *tree) { r->tree = tree; }
void inc_attach_problem(IncumbentRecord *r, Problem *rc_problem) { r->rc_problem = rc_problem; }
void inc_attach_context(IncumbentRecord *r, MipContext *ctx) { r->context = ctx; }
void inc_set_objective_step(IncumbentRecord *r, double step) { r->objective_step = step; }
void inc_reset_count(IncumbentRecord *r) { put_int(&r->solution_count, 0); }
int inc_solution_count(const IncumbentRecord *r) { return get_int(&r->solution_count); }

// Existence hangs on the shared node number, not on the objective, so a cutoff alone is no
// incumbent. A solution in a thread entry does not count until it is taken over.
int inc_exists(const IncumbentRecord *inc) {
    return inc && get_int(&inc->shared.node) >= 0 ? 1 : 0;
}

double inc_objective(const IncumbentRecord *inc) {
    return inc ? get_double(&inc->shared.objective) : kNoObjective;
}

double inc_cutoff(const IncumbentRecord *inc) {
    return inc ? get_double(&inc->shared.cutoff) : kNoObjective;
}

// Null also when an incumbent exists but was offered by value only. The pointer refers to the
// record's own buffer, which a later accepted solution may overwrite, free or hand to a thread
// entry.
const double *inc_x(const IncumbentRecord *inc) {
    return inc_exists(inc) && inc->shared.x_stored ? inc->shared.x : nullptr;
}

// The better of the thread's own entry and the shared one; a tie goes to the shared entry.
const IncumbentEntry *inc_thread_view(const IncumbentRecord *r, int thread) {
    if (!r) return nullptr;
    if (r->entry_count < 2 || thread < 0 || thread >= r->entry_count) return &r->shared;
    const IncumbentEntry *own = &r->thread_entries[thread];
    return get_double(&own->objective) < get_double(&r->shared.objective) ? own : &r->shared;
}

int inc_thread_node(const IncumbentRecord *r, int thread) {
    return r ? get_int(&inc_thread_view(r, thread)->node) : -1;
}

double inc_thread_cutoff(const IncumbentRecord *r, int thread) {
    if (!r) return kNoObjective;
    // The shared cutoff may have been lowered below what the objective gives (inc_set_cutoff).
    return std::min(inc_cutoff(r), get_double(&inc_thread_view(r, thread)->cutoff));
}

int mip_incumbent_present(const Problem *lp) {
    return lp && lp->mip && lp->mip->context && inc_exists(lp->mip->context->incumbent);
}

// ---- Cutoff ------------------------------------------------------------------------------

double inc_cutoff_for(const IncumbentRecord *r, double z) {
    // Here z is the new objective and c the cutoff after the objective difference. Unlike
    // less_difference, a difference too small to count as set is still subtracted, which changes c
    // by less than the tolerance.
    double c = z - r->objdif;
    if (std::fabs(r->objdif) < kDifferenceTol && r->relobjdif > kDifferenceTol)
        c = z - r->relobjdif * std::fabs(z);
    const double t = r->subproblem_tol;
    // Widens the cutoff instead of tightening it, and ignores the objective step. With t = 1e-7
    // and c = 99 it becomes 99 + 2e-7 * 100 = 99.00002.
    if (t != 0.0) return c + 2.0 * t * (std::fabs(c) + 1.0);
    // The absolute value moves the cutoff down for negative objectives too, so that a merely equal
    // objective does not pass.
    const double shrunk = c - std::fabs(kCutoffShrink * c);
    const double q = r->objective_step;
    const double e = r->epint;
    // Example with z = 100, q = 5, e = 1e-5 and no difference: shrunk is just under 100, above
    // 95.00001, so the cutoff becomes 95.00005. The next attainable value, 95, still passes.
    if (q > 1.0 && shrunk > z - q + e) return z - q + q * e;
    // The stronger of the two reductions wins. With z = 100, q = 0.5 and e = 1e-5 the step gives
    // 99.50001; with q = 5 and OBJDIF = 8 the difference gives just under 92, below 95.00001, and
    // is kept.
    if (q > kDifferenceTol) return std::min(shrunk, z - q + e);
    return shrunk;
}

// Can only lower the cutoff: with 100 in force, a value of 120 changes nothing and returns 0.
// Thread entries are not touched; inc_thread_cutoff picks the change up through its minimum.
int inc_set_cutoff(IncumbentRecord *r, double value) {
    const double before = inc_cutoff(r);
    double c = std::min(before, value);
    if (inc_exists(r)) c = std::min(c, less_difference(r, inc_objective(r)));
    put_double(&r->shared.cutoff, c);
    return c < before ? 1 : 0;
}

double inc_max_int_infeasibility(const IncumbentRecord *r, const char *ctype, double t) {
    if (!r->shared.x_stored || !ctype) return 0.0;
    double worst = 0.0;
    for (int j = 0; j < r->cols; ++j) {
        if (ctype[j] != 'I' && ctype[j] != 'B') continue;
        const double v = r->shared.x[j];
        // With t = 1e-5, 2.9999999 rounds to 3 and gives a tiny negative f, which the maximum
        // ignores; 3.3 gives 0.3, and 2.8 gives 0.8, folded to 0.2 below.
        double f = v - std::floor(v + t);
        if (f > 0.5) f = 1.0 - f;
        worst = std::max(worst, f);
    }
    return worst;
}

// ---- Offers ------------------------------------------------------------------------------

int inc_offer_value(IncumbentRecord *r, Environment *env, int thread, int node,
                    double objective, int *accepted) {
    // Without a vector the accepted entry loses its x mark, statuses and norms, so inc_x then
    // returns null although an incumbent exists.
    return inc_offer_solution(r, env, thread, node, objective, nullptr, 0, nullptr, 0, nullptr,
                              nullptr, accepted);
}

int inc_offer_solution(IncumbentRecord *r, Environment *env, int thread, int node,
                       double objective, const double *x, int cstat_count, const int *cstat,
                       int rstat_count, const int *rstat, const NodeNorms *norms,
                       int *accepted) {
    if (accepted) *accepted = 0;
    // The negated comparison turns away ties and NaN alike. A refusal is no error: the status is 0
    // and *accepted stays 0.
    if (!(objective < inc_objective(r))) return 0;
    IncumbentEntry *e = target_entry(r, thread);
    // The thread's own entry may already hold something better than the shared one, so the offer
    // has to beat both.
    if (e != &r->shared && !(objective < e->objective)) return 0;
    entry_store(e, node, objective, inc_cutoff_for(r, objective));
    e->x_stored = x ? 1 : 0;
    if (x) std::memcpy(e->x, x, sizeof(double) * static_cast<size_t>(r->cols));
    entry_set_statuses(e, cstat_count, cstat, rstat_count, rstat);
    entry_drop_norms(e);
    if (norms) e->norms = node_norms_from_parts(norms);
    if (accepted) *accepted = 1;
    // An offer kept in a thread entry is accepted but not yet counted, and it prunes nothing; that
    // follows when inc_take_thread_best moves it to the shared entry.
    if (e == &r->shared) inc_after_store(r, env, thread);
    return 0;
}

int inc_accept_node_solution(IncumbentRecord *r, int thread, int node, CallbackInfo *cbinfo,
                             double objective, Environment *env, Problem *nodelp,
                             int *accepted) {
    if (accepted) *accepted = 0;
    // The user's incumbent callback may reject the solution.
    if (cbinfo) {
        // The callback is asked before the objective test, so its consent does not yet mean that
        // the solution is stored. A refusal returns 0 with *accepted at 0.
        int taken = 1;
        const int status = mcb_call_incumbent(env, cbinfo, objective, nullptr, &taken);
        if (status) return status;
        if (!taken) return 0;
    }
    IncumbentEntry *e = target_entry(r, thread);
    if (!(objective < inc_objective(r) && objective < e->objective)) return 0;
    // x first, into a block of its own, so that a failed read leaves the entry as it was.
    double *x = alloc_array<double>(static_cast<size_t>(std::max(r->cols, 1)));
    if (!x) return QVRERR_NO_MEMORY;
    // Without columns the index range would end at -1, so the read is skipped.
    int status = r->cols > 0 ? lp_get_x(env, nodelp, x, 0, r->cols - 1) : 0;
    if (status) {
        mem_free(&x);
        // A positive status is reported here and goes back negated; a negative one is returned as
        // it came.
        if (status > 0) err_report(env, &status);
        return -std::abs(status);
    }
    entry_store(e, node, objective, inc_cutoff_for(r, objective));
    // The old buffer is released only now that the new values are complete. Pointers obtained
    // earlier from inc_x for this entry become invalid.
    mem_free(&e->x);
    e->x = x;
    e->x_stored = 1;
    if (lp_start_has_basis(nodelp))
        entry_set_statuses(e, nodelp->data->cols, nodelp->start->cstat, nodelp->data->rows,
                           nodelp->start->rstat);
    else
        entry_drop_statuses(e);
    NodeAttachment holder{};
    // The norms are saved into a temporary attachment, whose pointer then passes to the entry; the
    // holder must not free it.
    node_norms_save(env, nodelp, &holder);
    entry_drop_norms(e);
    e->norms = holder.norms;
    if (accepted) *accepted = 1;
    if (e == &r->shared) inc_after_store(r, env, thread);
    return 0;
}

int inc_take_thread_best(IncumbentRecord *r, Environment *env, int thread) {
    // In single-entry mode offers went straight to the shared entry and were followed up there, so
    // there is nothing to move and the answer is 1.
    if (r->entry_count < 2) return 1;
    IncumbentEntry *e = target_entry(r, thread);
    if (!(inc_objective(r) > e->objective)) return 0;
    // Exchanging rather than copying leaves the thread with the former shared entry and its x
    // buffer, ready for its next offer.
    entry_exchange(&r->shared, e);
    inc_after_store(r, env, thread);
    return 1;
}

void inc_after_store(IncumbentRecord *r, Environment *env, int) {
    // This is a separate load and store, not an atomic increment, so two threads must not get here
    // together: the caller has to hold the lock.
    put_int(&r->solution_count, get_int(&r->solution_count) + 1);
    // The context comes first because the tree's re-key below reads the ratios computed here. The
    // new entry must already be stored, since the steps read objective and cutoff from the record.
    update_context(r);
    reduced_cost_fix_after_new_incumbent(r, env);
    tree_after_new_incumbent(r, env);
}

// ---- Candidates from elsewhere -----------------------------------------------------------

int mip_check_candidate(Environment *env, Problem *lp, const char *ctype, const SosData *sos,
                        const LinContainer *lin, const double *x, int *feasible) {
    *feasible = 0;
    int status = lp_make_current(env, lp);
    if (status) return status;
    const LpData *d = lp->data;
    const double e = run_mip(env)->epint;
    // Every type except 'C' must be integral. With e = 1e-5, 2.999995 and 3.000005 pass while
    // 3.00002 fails. Failing is not an error: *feasible stays 0 and the status is 0.
    if (ctype)
        for (int j = 0; j < d->cols; ++j)
            if (ctype[j] != 'C' && x[j] - std::floor(x[j] + e) > e) return 0;
    int violated = 0;
    double sum = 0.0;
    mip_sos_infeasibility_total(lp, sos, x, e, 0, &violated, &sum);
    if (violated > 0) return 0;
    double *slack = alloc_array<double>(static_cast<size_t>(std::max(d->rows, 1)));
    if (!slack) return QVRERR_NO_MEMORY;
    status = lp_slack_from_x(lp, x, slack);
    const double f = run_lp(env)->eprhs;
    bool ok = status == 0;
    for (int i = 0; ok && i < d->rows; ++i) {
        const double s = slack[i];
        switch (d->sense[i]) {
        case 'L': ok = s >= -f; break;
        case 'G': ok = s <= f; break;
        case 'E': ok = s <= f && s >= -f; break;
        case 'R': {
            // The sign of the range sets the side: 4 admits slacks from 0 to 4, -4 admits slacks
            // from -4 to 0, each end widened by the feasibility tolerance.
            const double range = d->rngval ? d->rngval[i] : 0.0;
            ok = range > 0 ? s >= -f && s <= range + f : s >= range - f && s <= f;
            break;
        }
        default: break;
        }
    }
    mem_free(&slack);
    // The extension constraints are evaluated only for a point that already satisfies the rows.
    if (status == 0 && ok && lin) {
        int ext_violated = 0;
        double ext_sum = 0.0;
        status = lin_check_infeasible(env, lp, lin, x, e, &ext_violated, &ext_sum);
        ok = ext_violated == 0;
    }
    if (status == 0 && ok) *feasible = 1;
    return status;
}

int inc_from_other_problem(Environment *env, Problem *original, Problem *presolved, int thread,
                           int node) {
    if (!original->mip || !original->mip->context || !presolved->mip ||
        !presolved->mip->context)
        return 0;
    const IncumbentRecord *from = original->mip->context->incumbent;
    IncumbentRecord *to = presolved->mip->context->incumbent;
    const double z = inc_objective(from);
    int accepted = 0;
    const double *x = inc_x(from);
    // If the presolved problem has quadratic constraints, the vector is not carried over and the
    // offer at the end passes on the objective alone.
    if (x && !lp_has_qconstrs(presolved)) {
        const LpData *d = presolved->data;
        double *mapped = alloc_zeroed<double>(static_cast<size_t>(std::max(d->cols, 1)));
        if (!mapped) return QVRERR_NO_MEMORY;
        int status = crush_x(original, x, mapped);
        if (status) {
            mem_free(&mapped);
            if (status > 0) err_report(env, &status);
            return -std::abs(status);
        }
        int feasible = 0;
        status = mip_check_candidate(env, presolved, d->ctype, d->sos, d->lin, mapped, &feasible);
        // A mapped point that fails the check is dropped without an error, leaving its objective
        // to the final offer.
        if (!status && feasible) {
            // A carried solution is not a new one.
            const int count = inc_solution_count(to);
            status = inc_offer_solution(to, env, thread, node, z, mapped, 0, nullptr, 0, nullptr,
                                        nullptr, &accepted);
            // Undoes the increment made by inc_after_store inside the offer.
            put_int(&to->solution_count, count);
        }
        mem_free(&mapped);
        if (status) return status;
    }
    // After an accepted vector this offer is refused, because z is not below itself, and the
    // stored x survives. It takes effect when no vector was carried. With no incumbent to carry, z
    // is 1e75 and is refused as well.
    return inc_offer_value(to, env, thread, node, z, &accepted);
}

// ---- Copying out -------------------------------------------------------------------------

static int copy_statuses(const int *held, int held_count, int *space, int *out, int status) {
    // *space holds the room on entry and the count on return. With 10 statuses and room for 6, six
    // are copied, *space becomes -4 and the negative-surplus error results. A null space skips the
    // array.
    if (!space) return status;
    const int room = *space;
    const int n = std::min(std::max(room, 0), held_count);
    if (out && n > 0) std::memcpy(out, held, sizeof(int) * static_cast<size_t>(n));
    if (room >= held_count) {
        *space = held_count;
        return status;
    }
    *space = room - held_count;
    // An error from an earlier step takes precedence over the shortage found here.
    return status ? status : QVRERR_NEGATIVE_SURPLUS;
}

int inc_get(const IncumbentRecord *r, double *objective, double *x, int *cspace, int *cstat,
            int *rspace, int *rstat) {
    int status = 0;
    const IncumbentEntry &e = r->shared;
    if (objective) *objective = inc_objective(r);
    if (x) {
        // A missing x is noted but does not stop the call: the statuses are still copied and the
        // first error is returned.
        if (e.x_stored) std::memcpy(x, e.x, sizeof(double) * static_cast<size_t>(r->cols));
        else status = Err::IntSolnUnavailable;
    }
    status = copy_statuses(e.cstat, e.cstat_count, cspace, cstat, status);
    status = copy_statuses(e.rstat, e.rstat_count, rspace, rstat, status);
    return status;
}

int inc_get_integer_values(const IncumbentRecord *r, int *indices, double *values,
                           const char *ctype, int *count) {
    *count = 0;
    if (!r->shared.x_stored) return Err::IntSolnUnavailable;
    int n = 0;
    for (int j = 0; j < r->cols; ++j) {
        // Output is packed: types "CIB" give indices 1 and 2 and a count of 2. Without types every
        // column is listed. Both arrays may be null, which leaves just the count.
        if (ctype && ctype[j] == 'C') continue;
        if (indices) indices[n] = j;
        if (values) values[n] = r->shared.x[j];
        ++n;
    }
    *count = n;
    return 0;
}

// Copies neither x nor statuses and does not run inc_after_store, so the solution count, the
// context and the tree of dst see no new incumbent.
void inc_copy_scalars(IncumbentRecord *dst, const IncumbentRecord *src) {
    put_double(&dst->shared.objective, inc_objective(src));
    put_double(&dst->shared.cutoff, inc_cutoff(src));
    put_int(&dst->shared.node, get_int(&src->shared.node));
    dst->objective_step = src->objective_step;
}

// Removes entries first..last (capped at *count - 1) of a status array.
static void delete_statuses(int *a, int *count, int first, int last) {
    if (!a || first < 0 || last < 0) return;
    last = std::min(last, *count - 1);
    if (last < first) return;
    const int len = last - first + 1;
    // Deleting 3 to 5 of 10 moves the four entries from 6 on down to 3. The regions can overlap,
    // hence memmove; the block keeps its size.
    std::memmove(a + first, a + last + 1, sizeof(int) * static_cast<size_t>(*count - last - 1));
    *count -= len;
}

void inc_delete_range(IncumbentRecord *r, int first_row, int last_row, int first_col,
                      int last_col) {
    if (!inc_exists(r)) return;
    IncumbentEntry &e = r->shared;
    // Both limits are capped before anything is removed, since the norms and the statuses must
    // lose the same ranges and the counts shrink below. Without statuses the cap is -1, and
    // delete_statuses does nothing.
    last_row = std::min(last_row, e.rstat_count - 1);
    last_col = std::min(last_col, e.cstat_count - 1);
    node_norms_delete_range(e.norms, first_row, last_row, first_col, last_col);
    delete_statuses(e.rstat, &e.rstat_count, first_row, last_row);
    delete_statuses(e.cstat, &e.cstat_count, first_col, last_col);
}
