// Variable selection: the entry of the node loops' branching step, the candidate filter by
// priority, the rules of minimum and maximum infeasibility and of pseudo-reduced-cost
// estimates, the dual-price and ratio-step estimates they use, the node estimate, and the
// pseudo-cost accessors.
#include "mip/branching.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "env/channels.h"
#include "env/env.h"
#include "env/error_codes.h"
#include "env/errors.h"
#include "env/memory.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "env/threads.h"
#include "mip/branch_unsolved.h"
#include "mip/lin_hooks.h"
#include "mip/mip_callbacks.h"
#include "mip/mip_context.h"
#include "mip/mip_thread.h"
#include "mip/node.h"
#include "mip/node_loop.h"
#include "mip/sos_branching.h"
#include "model/lin_container.h"
#include "model/mip_records.h"
#include "model/model.h"
#include "model/operations.h"
#include "model/solution_status.h"
#include "model/sub_records.h"
#include "simplex/adv_pivot.h"

namespace {

// Starting score for a search. The minimizing rule -1 starts at +1e75 and the maximizing rules at
// -1e75, so the first real candidate beats it.
constexpr double kNone = 1e75;
// Stands in for a pseudo-cost when the arrays do not exist, fills them when they are created, and
// serves (times the row scale) as the floor of the row weights in br_dual_estimates.
constexpr double kDefaultPseudoCost = 0.01;
constexpr double kMinInfeasThreshold = 0.01;   // rule -1 prefers candidates above this
constexpr int kIncumbentDiveEvery = 19;        // DIVETYPE 0 follows the incumbent at pop
                                               // counts 18, 37, ...

bool is_scaled(const LpData *d) { return d->col_scale && d->row_scale; }
// Scaling counts only when both scale arrays are present; otherwise the factor is 1.0, so callers
// can multiply or divide without a test.
double col_scale(const LpData *d, int j) { return is_scaled(d) ? d->col_scale[j] : 1.0; }
// The first argument only when strictly larger.
double max_first(double a, double b) { return a > b ? a : b; }

// The four candidate arrays are parallel, so an entry must move in all of them at once. The arrays
// deg_down and deg_up are not moved; take_winner computes them after its swap.
void swap_candidates(MipThread *t, int a, int b) {
    if (a == b) return;
    std::swap(t->cand_index[a], t->cand_index[b]);
    std::swap(t->cand_frac[a], t->cand_frac[b]);
    std::swap(t->cand_down[a], t->cand_down[b]);
    std::swap(t->cand_up[a], t->cand_up[b]);
}

}  // namespace

// ---- Candidates ----------------------------------------------------------------------------

int br_cand_column(const Problem *lp, const MipThread *t, int i) {
    // The meaning of cand_index depends on cand_positions: when set, the entry is a basis position
    // and the basis head gives the column; when clear, it is the column itself.
    const int k = t->cand_index[i];
    return t->cand_positions ? lp->solution->head[k] : k;
}

// The value is returned in the units of the unscaled model: a scaled solution value is divided by
// the column's scale. Indices at or beyond cols have no column scale and pass through unchanged.
double br_cand_value(const Problem *lp, const MipThread *t, int i) {
    const LpData *d = lp->data;
    const SolutionState *sol = lp->solution;
    const int k = t->cand_index[i];
    const int j = br_cand_column(lp, t, i);
    const double v = t->cand_positions ? sol->xb[k] : sol->x[j];
    return j < d->cols ? v / col_scale(d, j) : v;
}

// ---- Pseudo-costs --------------------------------------------------------------------------

int br_pseudo_create(MipContext *ctx, int cols) {
    // At least one element is requested, so a model without columns still gets non-null arrays.
    // The accessors treat null as "no pseudo-costs".
    const size_t n = static_cast<size_t>(std::max(cols, 1));
    double *down = alloc_array<double>(n);
    double *up = alloc_array<double>(n);
    int *state = alloc_zeroed<int>(n);
    if (!down || !up || !state) {
        mem_free(&down);
        mem_free(&up);
        mem_free(&state);
        return QVRERR_NO_MEMORY;
    }
    std::fill(down, down + n, kDefaultPseudoCost);
    std::fill(up, up + n, kDefaultPseudoCost);
    // The old arrays are released only after all three new ones exist, so running out of memory
    // leaves the context as it was.
    mem_free(&ctx->down_pseudo);
    mem_free(&ctx->up_pseudo);
    mem_free(&ctx->pseudo_state);
    ctx->down_pseudo = down;
    ctx->up_pseudo = up;
    ctx->pseudo_state = state;
    return 0;
}

// Pseudo-costs are shared by the threads of a parallel search and read and written without
// the lock: every word is an atomic of its own, and an observation raises a cost by
// compare-and-swap, so that no larger value is lost.
namespace {

double pseudo_load(const double *word) {
    double v;
    __atomic_load(word, &v, __ATOMIC_RELAXED);
    return v;
}
void pseudo_store(double *word, double v) { __atomic_store(word, &v, __ATOMIC_RELAXED); }
// Raises the word to v if v is larger. A failed exchange reloads seen and the test runs again:
// with 2.0 stored and v = 3.0, a thread that writes 5.0 in between makes seen 5.0, and the loop
// ends without lowering it. The weak exchange may also fail for no reason, which costs just
// another turn.
void pseudo_raise(double *word, double v) {
    double seen = pseudo_load(word);
    while (v > seen &&
           !__atomic_compare_exchange(word, &seen, &v, true, __ATOMIC_RELAXED, __ATOMIC_RELAXED)) {
    }
}

}  // namespace

// Without arrays the state is 0, the same as for a column created but not yet observed.
int br_pseudo_state(const MipContext *ctx, int j) {
    return ctx->pseudo_state ? __atomic_load_n(&ctx->pseudo_state[j], __ATOMIC_RELAXED) : 0;
}
double br_pseudo_down(const MipContext *ctx, int j) {
    return ctx->down_pseudo ? pseudo_load(&ctx->down_pseudo[j]) : kDefaultPseudoCost;
}
double br_pseudo_up(const MipContext *ctx, int j) {
    return ctx->up_pseudo ? pseudo_load(&ctx->up_pseudo[j]) : kDefaultPseudoCost;
}

void br_pseudo_set(MipContext *ctx, int j, int state, double down, double up) {
    // Testing one array is enough because br_pseudo_create installs the three together. The three
    // stores are separate atomics, so a concurrent reader may see a new state with an old cost.
    if (!ctx->pseudo_state) return;
    __atomic_store_n(&ctx->pseudo_state[j], state, __ATOMIC_RELAXED);
    pseudo_store(&ctx->down_pseudo[j], down);
    pseudo_store(&ctx->up_pseudo[j], up);
}

// Records a maximum, not an average: a cost here only rises. A negative argument means that
// direction was not observed. Each observed direction adds 1 to the state, so a call with both
// adds 2, even when neither cost was raised.
void br_pseudo_observe(MipContext *ctx, int j, double down, double up) {
    if (!ctx->pseudo_state || j < 0) return;
    if (down >= 0.0) {
        pseudo_raise(&ctx->down_pseudo[j], down);
        __atomic_fetch_add(&ctx->pseudo_state[j], 1, __ATOMIC_RELAXED);
    }
    if (up >= 0.0) {
        pseudo_raise(&ctx->up_pseudo[j], up);
        __atomic_fetch_add(&ctx->pseudo_state[j], 1, __ATOMIC_RELAXED);
    }
}

// Spreads the sparse priority order into arrays indexed by column. Both old arrays go first, so an
// inactive or empty order leaves them null, which br_filter_by_priority reads as "no filter".
// Columns not in the order get priority 0, and a column listed twice keeps its last entry.
int br_order_arrays_build(MipThread *t, const PriorityOrder *order, int cols) {
    mem_free(&t->col_priority);
    mem_free(&t->col_direction);
    if (!t->order_switch || !order || order->count <= 0) return 0;
    const size_t n = static_cast<size_t>(std::max(cols, 1));
    t->col_priority = alloc_zeroed<int>(n);
    if (!t->col_priority) return QVRERR_NO_MEMORY;
    bool any_direction = false;
    for (int k = 0; k < order->count; ++k) {
        const int j = order->cols[k];
        if (j < 0 || j >= cols) continue;
        t->col_priority[j] = order->priority ? order->priority[k] : 0;
        if (order->direction && order->direction[k] != 0) any_direction = true;
    }
    // Without any nonzero direction the array stays null, and br_select_variable then treats every
    // column as having no preferred direction.
    if (!any_direction) return 0;
    t->col_direction = alloc_zeroed<int>(n);
    if (!t->col_direction) {
        // Priorities are given up too, so a failure does not leave half of the order in force.
        mem_free(&t->col_priority);
        return QVRERR_NO_MEMORY;
    }
    for (int k = 0; k < order->count; ++k) {
        const int j = order->cols[k];
        if (j >= 0 && j < cols) t->col_direction[j] = order->direction[k];
    }
    return 0;
}

// ---- Estimates -----------------------------------------------------------------------------

int br_dual_estimates(const Problem *lp, MipThread *t, const MipContext *ctx, int rule) {
    const LpData *d = lp->data;
    const int rows = d->rows;
    // The weight arrays only grow and are reused from node to node. Replacements are allocated
    // before the old ones are freed, so a failure keeps the old pair and its count consistent.
    if (t->row_wt_count < rows) {
        double *down = alloc_array<double>(static_cast<size_t>(rows));
        double *up = alloc_array<double>(static_cast<size_t>(rows));
        if (!down || !up) {
            mem_free(&down);
            mem_free(&up);
            return QVRERR_NO_MEMORY;
        }
        mem_free(&t->row_wt_down);
        mem_free(&t->row_wt_up);
        t->row_wt_down = down;
        t->row_wt_up = up;
        t->row_wt_count = rows;
    }
    const double s = d->objsen;
    // Without duals every price counts as 0, and the weights fall back to their floors.
    const double *pi = lp->solution ? lp->solution->pi : nullptr;
    for (int i = 0; i < rows; ++i) {
        const double p = pi ? pi[i] : 0.0;
        // The floor keeps a row with a zero price from looking free in the direction that can
        // violate it.
        const double c = kDefaultPseudoCost * (is_scaled(d) ? d->row_scale[i] : 1.0);
        double down, up;
        // The floor c applies only where movement can break the row: upward for 'L', downward for
        // 'G', both ways for the rest. An unscaled 'L' row with s = 1 and price -2 gets down =
        // max(2, 0) = 2 and up = max(-2, 0.01) = 0.01.
        switch (d->sense[i]) {
        case 'L':
            down = max_first(-s * p, 0.0);
            up = max_first(s * p, c);
            break;
        case 'G':
            down = max_first(-s * p, c);
            up = max_first(s * p, 0.0);
            break;
        default:
            down = max_first(-s * p, c);
            up = max_first(s * p, c);
            break;
        }
        t->row_wt_down[i] = down;
        t->row_wt_up[i] = up;
    }
    // Only rule 4 needs estimates for all candidates here; rule 3 gets just the row weights.
    if (rule == 4) br_candidate_dual_estimates(lp, t, ctx);
    return 0;
}

// Reads the row weights, so br_dual_estimates must have filled them for the current duals.
void br_candidate_dual_estimates(const Problem *lp, MipThread *t, const MipContext *ctx) {
    for (int i = 0; i < t->cand_count; ++i) {
        const int j = br_cand_column(lp, t, i);
        br_column_dual_estimate(lp, j, t->cand_frac[i], br_pseudo_down(ctx, j),
                                br_pseudo_up(ctx, j), t->row_wt_down, t->row_wt_up,
                                &t->cand_down[i], &t->cand_up[i]);
    }
}

void br_column_dual_estimate(const Problem *lp, int j, double f, double pseudo_down,
                             double pseudo_up, const double *weight_down,
                             const double *weight_up, double *down, double *up) {
    const LpData *d = lp->data;
    const double s = d->objsen;
    const double cj = d->obj[j];
    double u = max_first(s * cj, 0.0);
    double w = max_first(-s * cj, 0.0);
    const int end = d->matbeg[j] + d->matcnt[j];
    for (int p = d->matbeg[j]; p < end; ++p) {
        const int r = d->matind[p];
        const double a = d->matval[p];
        if (a > 0) {
            u += a * weight_up[r];
            w += a * weight_down[r];
        } else if (a < 0) {
            u += -a * weight_down[r];
            w += -a * weight_up[r];
        }
    }
    // The costs and coefficients are scaled, while f and the pseudo-costs are not, so the sums are
    // brought to original units before they are added.
    const double k = col_scale(d, j);
    *down = f * (pseudo_down + k * w);
    *up = (1.0 - f) * (pseudo_up + k * u);
}

int br_ratio_steps(Environment *env, Problem *lp, MipThread *t, int n, const int *positions,
                   const double *frac, double epint, double *down, double *up) {
    // Zeroing first lets each early return below mean "no estimate" without further work.
    for (int i = 0; i < n; ++i) down[i] = up[i] = 0.0;
    if (n <= 0) return 0;
    if (!t->col_i0) {
        // The work array is allocated once and kept, so it is sized for the largest use, not for
        // this n.
        const size_t room = std::max<size_t>(static_cast<size_t>(t->cand_capacity),
                                             static_cast<size_t>(lp->data->cols));
        t->col_i0 = alloc_array<int>(room);
        if (!t->col_i0) return QVRERR_NO_MEMORY;
    }
    if (lp_has_qobj(lp)) return 0;   // the QP form: br_qp_degradations
    const int stat = lp_get_stat(lp);
    // The dual ratio test needs an optimal basis, a dual state and candidates given as basis
    // positions. Lacking any of these, the estimates stay 0 and this is no error.
    if ((stat != SOLSTAT_OPTIMAL && stat != SOLSTAT_OPTIMAL_INFEAS) || !lp->dual ||
        !t->cand_positions)
        return 0;
    // Out of memory ends the branching; a state that cannot be prepared gives no steps.
    const int prepared = spx_prepare_state(env, lp, 0, 1);
    if (std::abs(prepared) == QVRERR_NO_MEMORY) return QVRERR_NO_MEMORY;
    if (prepared) return 0;
    // Fractions within epint of an integer get no ratio step. Gathering and spreading must use
    // this same test, or the compacted results would land on the wrong candidates.
    auto steps = [&](int i) { return frac[i] > epint && frac[i] < 1.0 - epint; };
    int m = 0;
    for (int i = 0; i < n; ++i)
        if (steps(i)) t->col_i0[m++] = positions[i];
    if (m == 0) return 0;
    // The steps land compacted in front; spread them back from the end, where no unread
    // compacted entry lies behind the one written.
    spx_dual_ratio_batch(env, lp, t->col_i0, m, down, up, nullptr, nullptr, nullptr, nullptr);
    // With n = 4 and steps at i = 1 and 3, the batch leaves results at 0 and 1. The loop moves
    // result 1 to 3, zeroes 2, moves result 0 to 1 and zeroes 0.
    int k = m;
    for (int i = n - 1; i >= 0; --i) {
        if (!steps(i)) {
            down[i] = up[i] = 0.0;
            continue;
        }
        --k;
        const double f = frac[i];
        // Both values are read before either is written, because k equals i when no skipped
        // candidate lies in front. Negative steps count as 0, so an estimate never improves the
        // objective.
        const double d = std::max(down[k], 0.0);
        const double u = std::max(up[k], 0.0);
        down[i] = f * d;
        up[i] = (1.0 - f) * u;
    }
    return 0;
}

int br_ratio_degradations(Environment *env, Problem *lp, MipThread *t, int count,
                          double epint) {
    // Both arrays are sized by cand_capacity once and then reused, so count must not exceed that
    // capacity.
    if (!t->deg_down || !t->deg_up) {
        const size_t cap = static_cast<size_t>(t->cand_capacity);
        double *down = alloc_array<double>(cap);
        double *up = alloc_array<double>(cap);
        if (!down || !up) {
            mem_free(&down);
            mem_free(&up);
            return QVRERR_NO_MEMORY;
        }
        mem_free(&t->deg_down);
        mem_free(&t->deg_up);
        t->deg_down = down;
        t->deg_up = up;
    }
    if (lp_has_qobj(lp)) {
        br_qp_degradations(t, count);
        return 0;
    }
    return br_ratio_steps(env, lp, t, count, t->cand_index, t->cand_frac, epint, t->deg_down,
                          t->deg_up);
}

void br_qp_degradations(MipThread *t, int count) {
    for (int i = 0; i < count; ++i) t->deg_down[i] = t->deg_up[i] = 0.0;
}

void br_node_estimate(const MipContext *ctx, MipThread *t, double estimate_factor,
                      const Problem *lp) {
    (void)lp;
    // These rules have estimates per candidate, so the increment sums the cheaper direction of
    // each and adds a small charge per candidate relative to the objective. Minima 2, 0.5 and 0 at
    // objective 999 give 2.5 + 3 * 1e-6 * 1000 = 2.503. The sum runs over cand_count, so the count
    // must still cover all filtered candidates.
    if (t->varsel == 2 || t->varsel == 4) {
        double sum = 0.0;
        // A candidate left without estimates (-1e75) adds nothing.
        for (int i = 0; i < t->cand_count; ++i) {
            const double m = std::min(t->cand_down[i], t->cand_up[i]);
            if (m > -kNone) sum += m;
        }
        t->estimate_increment =
            sum + t->cand_count * 1e-6 * (std::fabs(t->node_objective) + 1.0);
    } else {
        (void)ctx;
        t->estimate_increment = t->infeas_sum * estimate_factor;
    }
}

// Scores a column by how much of its coefficients resists each move. Moving down presses on
// positive entries outside 'L' rows and on negative entries outside 'G' rows; moving up is the
// mirror case, and other senses count both ways. Sums of 4 down and 2 up at f = 0.25 give 1 and
// 1.5, hence 10 * 1 + 1.5 = 11.5 before scaling.
double br_lock_score(const Problem *lp, int j, double f) {
    const LpData *d = lp->data;
    double a_sum = 0.0, b_sum = 0.0;
    const int end = d->matbeg[j] + d->matcnt[j];
    for (int p = d->matbeg[j]; p < end; ++p) {
        const char s = d->sense[d->matind[p]];
        const double a = d->matval[p];
        if (a > 0) {
            if (s != 'L') a_sum += a;
            if (s != 'G') b_sum += a;
        } else if (a < 0) {
            if (s != 'G') a_sum += -a;
            if (s != 'L') b_sum += -a;
        }
    }
    const double down = a_sum * f, up = b_sum * (1.0 - f);
    return (10.0 * std::min(down, up) + std::max(down, up)) * col_scale(d, j);
}

// ---- Rules -1, 1 and 4 ---------------------------------------------------------------------

namespace {

// The winner at position 0, alone, with its ratio degradations as the estimates. 0 or
// QVRERR_NO_MEMORY (no decision then).
int take_winner(Environment *env, Problem *lp, MipThread *t, int w, double score,
                BranchDecision *dec) {
    // The winner must come to the front because the degradations are computed for the first entry
    // only. The count stays at 1 afterwards; a caller that still needs the other candidates has to
    // restore it.
    swap_candidates(t, 0, w);
    t->cand_count = 1;
    const double f = t->cand_frac[0];
    const int column = br_cand_column(lp, t, 0);
    const double x = br_cand_value(lp, t, 0);
    const int status = br_ratio_degradations(env, lp, t, 1, t->epint);
    // The decision is still untouched here, so on failure its column keeps the value the caller
    // gave it.
    if (status) return status;
    dec->column = column;
    dec->x = x;
    dec->down = t->deg_down[0];
    dec->up = t->deg_up[0];
    dec->score = score;
    // Heads for the nearer integer; a fraction of exactly 0.5 goes up.
    dec->direction = f < 0.5 ? 'D' : 'U';
    return 0;
}

// Distance to the nearest integer, between 0 and 0.5 for a fraction in [0, 1].
double infeasibility(double f) { return f > 0.5 ? 1.0 - f : f; }

}  // namespace

// The first pass ignores candidates that are almost integral, and the second takes them if nothing
// else is left. Fractions 0.004, 0.03 and 0.5 select 0.03; 0.004 and 0.002 alone select 0.002.
// Strict comparison lets the earliest candidate win a tie.
int br_select_min_infeas(Environment *env, Problem *lp, MipThread *t, BranchDecision *dec) {
    int w = -1;
    double best = dec->score;
    for (int i = 0; i < t->cand_count; ++i) {
        const double g = infeasibility(t->cand_frac[i]);
        if (g > kMinInfeasThreshold && g < best) {
            best = g;
            w = i;
        }
    }
    if (w < 0) {
        best = dec->score;
        for (int i = 0; i < t->cand_count; ++i) {
            const double g = infeasibility(t->cand_frac[i]);
            if (g < best) {
                best = g;
                w = i;
            }
        }
    }
    return w >= 0 ? take_winner(env, lp, t, w, best, dec) : 0;
}

// Also the fallback for rule numbers without a case of their own. A tie goes to the earliest
// candidate, and a candidate must beat the score the decision came in with.
int br_select_max_infeas(Environment *env, Problem *lp, MipThread *t, BranchDecision *dec) {
    int w = -1;
    double best = dec->score;
    for (int i = 0; i < t->cand_count; ++i) {
        const double g = infeasibility(t->cand_frac[i]);
        if (g > best) {
            best = g;
            w = i;
        }
    }
    return w >= 0 ? take_winner(env, lp, t, w, best, dec) : 0;
}

int br_select_ratio_estimate(Environment *env, Problem *lp, MipThread *t,
                             BranchDecision *dec) {
    int w = -1;
    double best = dec->score;
    for (int i = 0; i < t->cand_count; ++i) {
        const double d = t->cand_down[i], u = t->cand_up[i];
        // The weight of 10 on the smaller side favors columns that move the objective both ways:
        // estimates 3 and 3 score 33, while 1 and 4 score only 14.
        const double score = 10.0 * std::min(d, u) + std::max(d, u);
        if (score > best) {
            best = score;
            w = i;
        }
    }
    if (w < 0) return 0;
    // take_winner cuts the count to 1, but br_node_estimate later sums over all filtered
    // candidates, so the count is put back. The swap only changed their order.
    const int filtered = t->cand_count;
    // Read before take_winner, whose swap puts another candidate at position w.
    const double d = t->cand_down[w], u = t->cand_up[w];
    const int status = take_winner(env, lp, t, w, best, dec);
    t->cand_count = filtered;
    // The cheaper side comes first, replacing the nearest-integer choice of take_winner; equal
    // estimates go up.
    if (!status) dec->direction = d >= u ? 'U' : 'D';
    return status;
}

// Keeps only candidates at the highest priority, which is at least the incoming level. If all of
// them lie below that level, none is kept. The level goes back to the caller, where br_choose
// passes it on to the set and extension branching.
void br_filter_by_priority(const Problem *lp, MipThread *t, int *level) {
    if (!t->col_priority) return;
    int top = *level;
    for (int i = 0; i < t->cand_count; ++i)
        top = std::max(top, t->col_priority[br_cand_column(lp, t, i)]);
    // Compacts in place: kept never passes i, so no unread entry is overwritten, and the order of
    // the survivors is unchanged.
    int kept = 0;
    for (int i = 0; i < t->cand_count; ++i) {
        if (t->col_priority[br_cand_column(lp, t, i)] != top) continue;
        t->cand_index[kept] = t->cand_index[i];
        t->cand_frac[kept] = t->cand_frac[i];
        t->cand_down[kept] = t->cand_down[i];
        t->cand_up[kept] = t->cand_up[i];
        ++kept;
    }
    t->cand_count = kept;
    *level = top;
}

// ---- Variable branching --------------------------------------------------------------------

namespace {

// The column's name, or its default name.
void column_name(Problem *lp, int j, char *buf, size_t size) {
    const LpData *d = lp->data;
    if (d->colnames && d->colnames[j]) std::snprintf(buf, size, "%s", d->colnames[j]);
    else std::snprintf(buf, size, "x%d", j + 1);
}

}  // namespace

// Picks a column by the active rule, settles the direction and writes two records, the preferred
// child first. When no column is found it returns 0 and leaves count, records and best_score
// alone, so a set or extension branch can still supply the children.
int br_select_variable(Environment *env, MipData *mip, Problem *lp, const char *ctype,
                       const SosData *sos, const LinContainer *lin, double estimate_factor,
                       int *level, int *decided, int root, BranchRecord **records,
                       int *capacity, int *count, double *best_score) {
    MipThread *t = mip->thread;
    MipContext *ctx = mip->context;
    *decided = 0;
    BranchDecision dec{-1, 'N', 0.0, 0.0, *best_score, 0.0};
    // The infeasibility rules do not fill these estimates, and the filter copies them, so values
    // from an earlier node must not remain.
    for (int i = 0; i < t->cand_count; ++i) t->cand_down[i] = t->cand_up[i] = 0.0;
    const int rule = t->varsel;
    const bool extras = (sos && sos->count > 0) || lin_object_count(lin) > 0;
    if (rule == 4 || (rule == 3 && extras)) {
        const int status = br_dual_estimates(lp, t, ctx, rule);
        if (status) return status;
    }
    // Runs after the dual estimates, which it carries along with their candidates, and before the
    // rule, which then sees only the top priority.
    br_filter_by_priority(lp, t, level);
    int status = 0;
    switch (rule) {
    case -1: status = br_select_min_infeas(env, lp, t, &dec); break;
    case 2: status = br_select_pseudocost(env, mip, lp, ctype, sos, lin, &dec, decided, root); break;
    case 3: status = br_select_strong(env, mip, lp, ctype, sos, lin, &dec, decided); break;
    case 4: status = br_select_ratio_estimate(env, lp, t, &dec); break;
    default: status = br_select_max_infeas(env, lp, t, &dec); break;
    }
    // The node estimate is set on this path too, from whatever candidate estimates the failed rule
    // left.
    if (status) {
        br_node_estimate(ctx, t, estimate_factor, lp);
        return status;
    }
    if (dec.column >= 0 && std::fabs(dec.x) > kBranchIntLimit) {
        char name[256];
        column_name(lp, dec.column, name, sizeof name);
        err_print(env, Err::IntVarMagnitude, name, dec.x, static_cast<int>(kBranchIntLimit));
        return -Err::IntVarMagnitude;
    }
    // Comes before the test for a missing column, so a node that ends up with a set branch still
    // has an estimate.
    br_node_estimate(ctx, t, estimate_factor, lp);
    const int col = dec.column;
    const int preferred = col >= 0 && t->col_direction ? t->col_direction[col] : 0;
    // Without a user preference, a general integer column whose path has tightened only one bound
    // is turned toward the opposite side: if only its lower bound was changed, 'U' becomes 'D'.
    // The incumbent test below can still override this.
    if (col >= 0 && ctype && ctype[col] == 'I' && t->branch_dir == 0 && preferred == 0) {
        int lower = -1, upper = -1;
        node_bcl_find(t->node_bounds, col, &lower, &upper);
        if (dec.direction == 'U' && lower >= 0 && upper < 0) dec.direction = 'D';
        else if (dec.direction == 'D' && upper >= 0 && lower < 0) dec.direction = 'U';
    }
    if (col < 0) return 0;
    // Growing may move the array, so the record pointers are taken only afterwards.
    status = br_array_grow(records, capacity, 2);
    if (status) return status;
    *count = 2;
    // A rule that has set decided keeps its direction, and the settings below do not apply.
    if (!*decided) {
        const int divetype = run_mip(env)->divetype;
        bool follow = divetype == 3 ||
                      (divetype == 0 && t->pops % kIncumbentDiveEvery == kIncumbentDiveEvery - 1);
        double incumbent_value = 0.0;
        if (follow) {
            // Another search thread may replace the incumbent: its value is read under the
            // environment lock.
            thr_lock_enter(env);
            const double *incumbent = inc_x(ctx->incumbent);
            // An incumbent with fewer columns than this index has no value to follow.
            follow = incumbent && col < ctx->incumbent->cols;
            if (follow) incumbent_value = incumbent[col];
            thr_lock_leave(env);
        }
        // Order of precedence: the column's own direction, the global branch direction, then the
        // incumbent. Following leads toward the incumbent's side: x = 2.4 goes down when the
        // incumbent has 2 and up when it has 3.
        if (preferred != 0) dec.direction = preferred == 1 ? 'U' : 'D';
        else if (t->branch_dir == 1) dec.direction = 'U';
        else if (t->branch_dir == -1) dec.direction = 'D';
        else if (follow) dec.direction = dec.x + t->epint > incumbent_value ? 'D' : 'U';
    }
    // The down child takes the first number and the up child the second, whichever is preferred,
    // so numbering does not depend on the direction.
    const int first = node_next_seqnum(t);
    const int second = node_next_seqnum(t);
    const double z = t->node_objective;
    // Slot 0 is the preferred child; br_build_children handles the records in order, and the first
    // that survives the cutoff reuses the parent node and is dived into. For x = 2.4 the up record
    // later becomes lower bound 3 and the down record upper bound 2.
    BranchRecord *up = &(*records)[dec.direction == 'U' ? 0 : 1];
    BranchRecord *down = &(*records)[dec.direction == 'U' ? 1 : 0];
    br_set(up, 'U', col, -1, dec.x, second, z + dec.up, 0.0);
    br_set(down, 'D', col, -1, dec.x, first, z + dec.down, 0.0);
    *best_score = dec.score;
    return 0;
}

// Tries the sources of children in turn: the unsolved-node handling, the variable rule, the sets,
// the extension constraints, and last the integral-node branch if none gave any. Level and best
// score pass from one to the next so that they compete on equal terms. Increments are set once the
// records are final, just before the user callback sees them.
int br_choose(Environment *env, MipData *mip, Problem *lp, const char *ctype,
              const SosData *sos, const LinContainer *lin, CallbackInfo *cbinfo,
              double estimate_factor, int *node_state, int *decided, BranchRecord **records,
              int *capacity, int *count) {
    MipThread *t = mip->thread;
    MipContext *ctx = mip->context;
    t->estimate_increment = 0.0;
    int level = 0;
    double best = t->varsel == -1 ? kNone : -kNone;
    *decided = 0;
    *count = 0;
    int status = 0;
    // node_state is passed by pointer and read again below, so a change made by this handling
    // decides which later steps run.
    if (*node_state == 3) {
        status = br_unsolved_node(env, mip, lp, ctype, sos, lin, node_state, records, capacity,
                                  count);
        if (status) return status;
    }
    if (*node_state == 4 && t->total_infeas > 0) {
        status = br_select_variable(env, mip, lp, ctype, sos, lin, estimate_factor, &level,
                                    decided, 0, records, capacity, count, &best);
        // A set branch replaces the variable branch when its set scores better.
        if (!status && t->sos_infeas > 0)
            status = br_sos_choose(env, lp, t, ctype, sos, &t->estimate_increment, &level,
                                   &best, records, capacity, count);
        if (status) return status;
    }
    if (lin && lin->has_branching && cbinfo && (*node_state == 2 || *node_state == 4)) {
        int reuse = 0;
        t->lin_node_state = *node_state;
        status = lin_branch(env, cbinfo, &level, &best, records, capacity, count, &reuse);
        if (status) return status;
    }
    // Everything is integral, yet the node is still open and no earlier step gave children, so a
    // branch is sought that does not need a fractional candidate.
    if (*node_state == 4 && t->total_infeas == 0 && *count == 0) {
        status = br_integral_node_branch(env, lp, t, ctype, sos, records, capacity, count);
        if (status) return status;
    }
    t->node_estimate = t->node_objective + t->estimate_increment;
    for (int i = 0; i < *count; ++i) br_set_increment(&(*records)[i], t->estimate_increment);
    // Under pseudo-costs each variable child replaces the cheaper share of its column in the
    // node's increment by its own share. With value 2.3, costs 2 down and 1 up and an increment of
    // 5, the shares are 0.6 and 0.7: the down child keeps 5.0 and the up child gets 5.1.
    if (t->varsel == 2 && *node_state == 4) {
        const double z = t->node_objective;
        for (int i = 0; i < *count; ++i) {
            BranchRecord *rec = &(*records)[i];
            // Set branches and other records without a column keep the node's common increment.
            if ((rec->kind != 'U' && rec->kind != 'D') || rec->column < 0) continue;
            const double v = rec->value;
            // The tolerance makes a value just below an integer count as that integer, with a
            // fraction near 0 instead of near 1.
            const double f = v - std::floor(v + 1e-10);
            const double pd = br_pseudo_down(ctx, rec->column);
            const double pu = br_pseudo_up(ctx, rec->column);
            const double m = std::min(pd * f, pu * (1.0 - f));
            const double own = rec->kind == 'U' ? pu * (1.0 - f) : pd * f;
            br_set_increment(rec, std::max(t->estimate_increment - m + own, rec->bound - z));
        }
    }
    // The user's branch callback may keep, restate or replace the children.
    if (cbinfo && t->callbacks[MCB_BRANCH] &&
        (*node_state == 0 || *node_state == 3 || *node_state == 4))
        return mcb_call_branch(env, cbinfo, records, capacity, count);
    // States other than 0, 3 and 4 end here even with a branch callback installed.
    return 0;
}
