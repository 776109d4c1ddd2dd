// The bound engine of the fix-and-propagate dive: working bounds with row activities kept up to
// date by every move, propagation of the queued row sides, of the objective cutoff and of the
// cones, the change log that undoes a failed fixing, and the two ways of fixing (by a list of
// codes, by cliques) with their reversal on failure.
#include <algorithm>
#include <cmath>

#include "env/error_codes.h"
#include "env/memory.h"
#include "env/random.h"
#include "mip/heur_dive.h"
#include "mip/mip_context.h"
#include "mipcuts/clique_table.h"
#include "mipcuts/propagate.h"
#include "mipcuts/row_copy.h"
#include "model/model.h"
#include "model/problem.h"
#include "model/qconstraint.h"

namespace {

constexpr double kInfActivity = 1e20;
constexpr double kClip = 2100000000.0;
constexpr double kFixedWidth = 1e-10;        // bounds closer than this fix a column
constexpr double kShiftTolerance = 1e-10;    // least activity move that queues a row side
constexpr double kContinuousShare = 0.9;     // a continuous bound moves by at least 10 %
constexpr double kConeCap = 1e20;            // cap of the head's square
constexpr double kConeStep = 1e-5;           // least move of a head bound; integer rounding
constexpr int kConePassLimit = 100;          // cone passes within one propagation
constexpr double kCliqueExcess = 1.05;       // literal sums above this always fix the clique
constexpr double kCliqueFull = 0.9999;       // a sum above this fixes when no literal is there

bool is_int(const DiveState *st, int j) {
    const char *ct = st->v.ctype;
    return ct && (ct[j] == 'B' || ct[j] == 'I');
}

bool le_side(char sense) { return sense == 'L' || sense == 'E'; }
bool ge_side(char sense) { return sense == 'G' || sense == 'E'; }

// Entries of row r (rows: the objective row).
void row_entries(const DiveState *st, int r, int *beg, int *end, const int **ind,
                 const double **val) {
    const RowCopy *c = st->v.copy;
    if (r == st->v.rows) {
        *beg = 0;
        *end = c->obj_count;
        *ind = c->obj_ind;
        *val = c->obj_val;
    } else {
        *beg = c->beg[r];
        *end = c->end[r];
        *ind = c->ind;
        *val = c->val;
    }
}

// Minimum (negate 0) or maximum activity of row r over the working bounds.
double row_activity(const DiveState *st, int r, int negate) {
    int beg = 0, end = 0;
    const int *ind = nullptr;
    const double *val = nullptr;
    row_entries(st, r, &beg, &end, &ind, &val);
    double act = 0.0;
    int infinite = 0;
    prop_min_activity(end - beg, ind + beg, val + beg, st->lb, st->ub, negate, &act, &infinite);
    if (infinite > 0) return negate ? kInfActivity : -kInfActivity;
    return negate ? -act : act;
}

// Marks the rows of column j (and the objective row when it has a cost) for recomputing
// their block positions and continuous contribution.
void mark_rows_stale(DiveState *st, int j) {
    const DiveView &v = st->v;
    for (int q = v.col_beg[j]; q < v.col_beg[j] + v.col_cnt[j]; ++q) {
        const int r = v.col_ind[q];
        if (r >= v.rows) continue;
        st->bin_pos[r] = -2;
        st->int_pos[r] = -2;
        st->cont_max[r] = -1.0;
    }
    if (st->obj[j] != 0.0) {
        st->bin_pos[v.rows] = -2;
        st->int_pos[v.rows] = -2;
        st->cont_max[v.rows] = -1.0;
    }
}

// Moves the activities of column j's rows for a change of its kind bound by delta; queues the
// tightened sides when asked.
void shift_activities(DiveState *st, int j, char kind, double delta, bool queue) {
    const DiveView &v = st->v;
    const int m = v.rows;
    for (int q = v.col_beg[j]; q < v.col_beg[j] + v.col_cnt[j]; ++q) {
        const int r = v.col_ind[q];
        if (r >= m) continue;
        const double a = v.col_val[q];
        const double f = delta * a;
        // A lower bound feeds the minimum activity through positive coefficients and the
        // maximum through negative ones; an upper bound the other way round.
        if ((kind == 'L') == (a > 0.0)) {
            st->min_act[r] += f;
            if (queue && f > kShiftTolerance && le_side(v.sense[r])) iqueue_push(&st->queue, r);
        } else {
            st->max_act[r] += f;
            if (queue && f < -kShiftTolerance && ge_side(v.sense[r]))
                iqueue_push(&st->queue, m + r);
        }
    }
    const double c = st->obj[j];
    if (c != 0.0) {
        if ((kind == 'L') == (c > 0.0)) st->min_act[m] += delta * c;
        else st->max_act[m] += delta * c;
    }
}

void reset_marks(DiveState *st) {
    for (int e = 0; e < st->log_count; ++e) {
        const int j = st->log_col[e];
        if (st->log_kind[e] == 'L') st->mark_lo[j] = -1;
        else st->mark_up[j] = -1;
    }
}

// Starts a new fixing: the log is emptied (its marks reset).
void log_restart(DiveState *st) {
    reset_marks(st);
    st->log_count = 0;
}

// Fixes column j up (lower bound to the upper) or down.
void fix_column(DiveState *st, int j, bool up) {
    if (up) heur_dive_set_bound(st, j, 'L', st->ub[j]);
    else heur_dive_set_bound(st, j, 'U', st->lb[j]);
}

// Effective fixings among the logged changes: integer columns whose new lower bound is away
// from the LP value.
int count_effective(const DiveState *st) {
    int n = 0;
    for (int e = 0; e < st->log_count; ++e) {
        const int j = st->log_col[e];
        if (is_int(st, j) && std::fabs(st->lb[j] - st->x[j]) > st->v.epint) ++n;
    }
    return n;
}

// Propagation after a fixing, with one reversal while flips are left: undo everything the
// fixing logged, apply reverse() and propagate again; after a cutoff the objective row
// propagates too. Returns the stop result.
template <class Reverse>
int propagate_or_flip(DiveState *st, double z, Reverse reverse, bool *flipped) {
    *flipped = false;
    const int first = heur_dive_propagate(st, z);
    if (first == DIVE_GO_ON || st->flips >= kDiveMaxFlips) return first;
    ++st->flips;
    *flipped = true;
    heur_dive_undo_log(st);
    reverse();
    int result = heur_dive_propagate(st, z);
    if (result == DIVE_GO_ON && first == DIVE_CUTOFF)
        result = heur_dive_propagate_objective(st, z);
    return result;
}

// A quadratic constraint in cone form has diagonal terms only, no linear part, right-hand side
// 0, one term of coefficient -1 (the head) in less-or-equal form and +1 on the others. Returns
// the head's term, or -1 when the constraint is not a cone.
int cone_head(const QConstraint *q) {
    if (q->lin_count != 0 || q->rhs != 0.0 || q->quad_count < 2) return -1;
    const double s = q->sense == 'L' ? 1.0 : -1.0;
    int head = -1;
    for (int t = 0; t < q->quad_count; ++t) {
        if (q->quad_row[t] != q->quad_col[t]) return -1;
        const double c = q->quad_val[t] * s;
        if (c == -1.0 && head < 0) head = t;
        else if (c != 1.0) return -1;
    }
    return head;
}

// The smallest square of a column over its bounds.
double smallest_square(double l, double u) {
    if (l > kFixedWidth) return l * l;
    if (u < -kFixedWidth) return u * u;
    return 0.0;
}

}  // namespace

// ---- State ------------------------------------------------------------------------------------

int heur_dive_state_init(DiveState *st, const DiveView *view, Environment *env) {
    *st = DiveState{};
    st->v = *view;
    st->env = env;
    const size_t n = static_cast<size_t>(std::max(view->cols, 1));
    const size_t m1 = static_cast<size_t>(view->rows) + 1;
    const size_t m2 = std::max<size_t>(2 * static_cast<size_t>(view->rows), 1);
    // The log holds each side of each column once per batch; a fixing can span the batch of
    // its own propagation, that of its reversal and that of the objective row: 4 n.
    const size_t cap = 4 * n + 4;
    const size_t doubles = 3 * n + 3 * m1 + cap;
    const size_t ints = 3 * m1 + cap + 2 * m2;
    const size_t bytes = doubles * sizeof(double) + ints * sizeof(int) + cap + 2 * n;
    char *p = static_cast<char *>(mem_alloc_aligned(bytes));
    if (!p) return QVRERR_NO_MEMORY;
    st->block = p;
    auto take_d = [&](size_t k) {
        double *a = reinterpret_cast<double *>(p);
        p += k * sizeof(double);
        return a;
    };
    auto take_i = [&](size_t k) {
        int *a = reinterpret_cast<int *>(p);
        p += k * sizeof(int);
        return a;
    };
    st->lb = take_d(n);
    st->ub = take_d(n);
    st->obj = take_d(n);
    st->min_act = take_d(m1);
    st->max_act = take_d(m1);
    st->cont_max = take_d(m1);
    st->log_prev = take_d(cap);
    st->bin_pos = take_i(m1);
    st->int_pos = take_i(m1);
    st->cont_beg = take_i(m1);
    st->log_col = take_i(cap);
    int *items = take_i(m2);
    int *flags = take_i(m2);
    st->log_kind = p;
    p += cap;
    st->mark_lo = reinterpret_cast<signed char *>(p);
    p += n;
    st->mark_up = reinterpret_cast<signed char *>(p);
    st->log_cap = static_cast<int>(cap);
    iqueue_init(&st->queue, 2 * view->rows, items, flags);
    std::fill(st->obj, st->obj + n, 0.0);
    const RowCopy *c = view->copy;
    for (int k = 0; k < c->obj_count; ++k) st->obj[c->obj_ind[k]] = c->obj_val[k];
    std::fill(st->mark_lo, st->mark_lo + n, static_cast<signed char>(-1));
    std::fill(st->mark_up, st->mark_up + n, static_cast<signed char>(-1));
    return 0;
}

void heur_dive_state_free(DiveState *st) {
    mem_free(&st->block);
    *st = DiveState{};
}

void heur_dive_view_fill(const Problem *mip_prob, const MipContext *ctx, double epint,
                         double eprhs, DiveView *view) {
    const LpData *d = mip_prob->data;
    view->rows = ctx->rowcopy.rows;
    view->cols = d->cols;
    view->col_beg = d->matbeg;
    view->col_cnt = d->matcnt;
    view->col_ind = d->matind;
    view->col_val = d->matval;
    view->sense = d->sense;
    view->rhs = d->rhs;
    view->ctype = d->ctype;
    view->copy = &ctx->rowcopy;
    view->cones = lp_has_qconstrs(mip_prob) ? mip_prob->qconstrs : nullptr;
    view->cliques = ctx->clique_table;
    view->epint = epint;
    view->eprhs = eprhs;
}

// ---- Set-up and moves -------------------------------------------------------------------------

void heur_dive_setup(DiveState *st, const double *x, const double *lb, const double *ub) {
    const DiveView &v = st->v;
    const int n = v.cols, m = v.rows;
    st->x = x;
    for (int j = 0; j < n; ++j) {
        double l = lb[j], u = ub[j];
        if (l <= -kClip && u > -kClip) l = -kClip;
        if (u >= kClip && l < kClip) u = kClip;
        if (v.ctype && v.ctype[j] == 'I' && u - l >= 1.0) {
            const double t = std::floor(x[j] + v.epint);
            const double w = std::min(std::max(t, std::trunc(l)), std::trunc(u));
            if (w == u) l = u - 1.0;
            else {
                l = w;
                u = w + 1.0;
            }
        }
        st->lb[j] = l;
        st->ub[j] = u;
    }
    for (int r = 0; r <= m; ++r) {
        st->min_act[r] = row_activity(st, r, 0);
        st->max_act[r] = row_activity(st, r, 1);
        st->bin_pos[r] = -2;
        st->int_pos[r] = -2;
        st->cont_beg[r] = -2;
        st->cont_max[r] = -1.0;
    }
    st->min_act[m] += v.copy->obj_constant;
    st->max_act[m] += v.copy->obj_constant;
    log_restart(st);
    iqueue_clear(&st->queue);
    st->flips = 0;
}

void heur_dive_queue_all_rows(DiveState *st) {
    const int m = st->v.rows;
    for (int r = 0; r < m; ++r) {
        if (le_side(st->v.sense[r])) iqueue_push(&st->queue, r);
        if (ge_side(st->v.sense[r])) iqueue_push(&st->queue, m + r);
    }
}

void heur_dive_bound_shift(DiveState *st, int j, char kind, double delta) {
    shift_activities(st, j, kind, delta, true);
}

void heur_dive_set_bound(DiveState *st, int j, char kind, double value) {
    double &bound = kind == 'L' ? st->lb[j] : st->ub[j];
    signed char &mark = kind == 'L' ? st->mark_lo[j] : st->mark_up[j];
    if (mark < 0 && st->log_count < st->log_cap) {
        st->log_col[st->log_count] = j;
        st->log_kind[st->log_count] = kind;
        st->log_prev[st->log_count] = bound;
        ++st->log_count;
        mark = 1;
    }
    const double delta = value - bound;
    bound = value;
    heur_dive_bound_shift(st, j, kind, delta);
}

void heur_dive_undo_change(DiveState *st, int e) {
    const int j = st->log_col[e];
    const char kind = st->log_kind[e];
    double &bound = kind == 'L' ? st->lb[j] : st->ub[j];
    const double delta = st->log_prev[e] - bound;
    bound = st->log_prev[e];
    if (kind == 'L') st->mark_lo[j] = -1;
    else st->mark_up[j] = -1;
    shift_activities(st, j, kind, delta, false);
    mark_rows_stale(st, j);
}

void heur_dive_undo_log(DiveState *st) {
    for (int e = st->log_count - 1; e >= 0; --e) heur_dive_undo_change(st, e);
    st->log_count = 0;
    iqueue_clear(&st->queue);
}

// ---- Propagation ------------------------------------------------------------------------------

void heur_dive_row_block_starts(DiveState *st, int r) {
    int beg = 0, end = 0;
    const int *ind = nullptr;
    const double *val = nullptr;
    row_entries(st, r, &beg, &end, &ind, &val);
    const char *ct = st->v.ctype;
    int k = beg;
    st->bin_pos[r] = ct && k < end && ct[ind[k]] == 'B' ? k : -1;
    while (ct && k < end && ct[ind[k]] == 'B') ++k;
    st->int_pos[r] = ct && k < end && ct[ind[k]] == 'I' ? k : -1;
    while (ct && k < end && ct[ind[k]] == 'I') ++k;
    st->cont_beg[r] = k;
}

double heur_dive_row_max_contribution(const DiveState *st, int r) {
    int beg = 0, end = 0;
    const int *ind = nullptr;
    const double *val = nullptr;
    row_entries(st, r, &beg, &end, &ind, &val);
    double best = 0.0;
    for (int k = st->cont_beg[r] < 0 ? beg : st->cont_beg[r]; k < end; ++k) {
        const int j = ind[k];
        if (is_int(st, j)) continue;
        best = std::max(best, std::fabs((st->ub[j] - st->lb[j]) * val[k]));
    }
    return best;
}

void heur_dive_tighten_row(DiveState *st, int r, int sign, double s) {
    if (st->bin_pos[r] == -2 || st->int_pos[r] == -2 || st->cont_beg[r] < 0)
        heur_dive_row_block_starts(st, r);
    int beg = 0, end = 0;
    const int *ind = nullptr;
    const double *val = nullptr;
    row_entries(st, r, &beg, &end, &ind, &val);
    const char *ct = st->v.ctype;
    // Integer blocks: every column whose unit move exceeds the slack sits at the bound that
    // gives the row its least activity on this side.
    for (int *pos : {&st->bin_pos[r], &st->int_pos[r]}) {
        while (*pos >= 0 && std::fabs(val[*pos]) > s) {
            const int k = *pos;
            const int j = ind[k];
            *pos = k + 1 < end && ct[ind[k + 1]] == ct[j] ? k + 1 : -1;
            if (st->ub[j] - st->lb[j] <= kFixedWidth) continue;
            if (sign * val[k] > 0.0)
                heur_dive_set_bound(st, j, 'U', std::max(st->ub[j] - 1.0, st->lb[j]));
            else
                heur_dive_set_bound(st, j, 'L', std::min(st->lb[j] + 1.0, st->ub[j]));
        }
    }
    if (st->cont_max[r] == -1.0) st->cont_max[r] = heur_dive_row_max_contribution(st, r);
    if (!(s < st->cont_max[r])) return;
    for (int k = st->cont_beg[r]; k < end; ++k) {
        const int j = ind[k];
        if (is_int(st, j)) continue;
        const double range = st->ub[j] - st->lb[j];
        if (!(range > kFixedWidth)) continue;
        const double t = s / (sign * val[k]);
        if (kFixedWidth * range < t && t < kContinuousShare * range)
            heur_dive_set_bound(st, j, 'U', st->lb[j] + t);
        else if (kFixedWidth * range < -t && -t < kContinuousShare * range)
            heur_dive_set_bound(st, j, 'L', st->ub[j] + t);
    }
    st->cont_max[r] = heur_dive_row_max_contribution(st, r);
}

int heur_dive_propagate_cones(DiveState *st) {
    const QConstraintSet *set = st->v.cones;
    if (!set) return 0;
    const double eprhs = st->v.eprhs;
    for (int c = 0; c < set->count; ++c) {
        const QConstraint *q = set->constraints[c];
        const int h = cone_head(q);
        if (h < 0) continue;
        const int a = q->quad_row[h];
        const double la = st->lb[a], ua = st->ub[a];
        const double big = std::min(std::max(la * la, ua * ua), kConeCap);
        double sum = 0.0;
        for (int t = 0; t < q->quad_count; ++t)
            if (t != h) sum += smallest_square(st->lb[q->quad_row[t]], st->ub[q->quad_row[t]]);
        if (sum > big + eprhs) return 1;
        const double root = std::sqrt(sum);
        const bool int_head = is_int(st, a);
        if (la > -kFixedWidth - root && la < -kFixedWidth + root) {
            const double nl = int_head ? std::ceil(root - kConeStep) : root;
            if (nl > la + kConeStep) heur_dive_set_bound(st, a, 'L', nl);
        }
        if (st->ub[a] > kFixedWidth - root && st->ub[a] < kFixedWidth + root) {
            const double nu = int_head ? std::floor(kConeStep - root) : -root;
            if (nu < st->ub[a] - kConeStep) heur_dive_set_bound(st, a, 'U', nu);
        }
        for (int t = 0; t < q->quad_count; ++t) {
            if (t == h) continue;
            const int k = q->quad_row[t];
            const double lk = st->lb[k], uk = st->ub[k];
            const double room = std::sqrt(std::max(big - sum + smallest_square(lk, uk), 0.0));
            const bool integer = is_int(st, k);
            const double nu = integer ? std::floor(room + kConeStep) : room;
            const double nl = integer ? std::ceil(-room - kConeStep) : -room;
            if (nu < uk - kFixedWidth && nu >= st->lb[k]) heur_dive_set_bound(st, k, 'U', nu);
            if (nl > lk + kFixedWidth && nl <= st->ub[k]) heur_dive_set_bound(st, k, 'L', nl);
        }
    }
    return 0;
}

int heur_dive_propagate(DiveState *st, double z) {
    const DiveView &v = st->v;
    const int m = v.rows;
    int result = DIVE_GO_ON;
    st->cone_passes = 0;
    for (;;) {
        while (st->queue.count > 0 && result == DIVE_GO_ON) {
            const int item = iqueue_pop(&st->queue);
            const int r = item < m ? item : item - m;
            const double s = item < m ? v.rhs[r] - st->min_act[r] : st->max_act[r] - v.rhs[r];
            if (s + v.eprhs < 0.0) result = DIVE_INFEASIBLE;
            else if (st->min_act[m] >= z) result = DIVE_CUTOFF;
            else heur_dive_tighten_row(st, r, item < m ? 1 : -1, s + v.eprhs);
        }
        if (result != DIVE_GO_ON || !v.cones || st->cone_passes >= kConePassLimit) break;
        ++st->cone_passes;
        if (heur_dive_propagate_cones(st)) result = DIVE_INFEASIBLE;
        if (st->queue.count == 0) break;
    }
    iqueue_clear(&st->queue);
    reset_marks(st);
    if (z + v.eprhs < st->min_act[m]) return DIVE_CUTOFF;
    return result;
}

int heur_dive_propagate_objective(DiveState *st, double z) {
    const int m = st->v.rows;
    const double s = z - st->min_act[m] + st->v.eprhs;
    int result = DIVE_CUTOFF;
    if (s >= 0.0) {
        heur_dive_tighten_row(st, m, 1, s);
        result = heur_dive_propagate(st, z);
    }
    reset_marks(st);
    return result;
}

// ---- Fixing -----------------------------------------------------------------------------------

int heur_dive_apply_list(DiveState *st, const int *list, int count, double limit, double z,
                         int *effective) {
    const int n = st->v.cols;
    int result = DIVE_GO_ON;
    st->flips = 0;
    for (int i = 0; i < count && result == DIVE_GO_ON && *effective < limit; ++i) {
        const int code = list[i];
        const int j = code % n;
        if (st->ub[j] - st->lb[j] <= 0.0) continue;
        bool up = false;
        if (code < n) up = st->x[j] > st->lb[j] + 0.5;
        else up = code >= 2 * n;
        log_restart(st);
        fix_column(st, j, up);
        bool flipped = false;
        result = propagate_or_flip(st, z, [&] { fix_column(st, j, !up); }, &flipped);
        *effective += count_effective(st);
    }
    return result;
}

int heur_dive_fix_cliques(DiveState *st, double limit, double z, int *effective) {
    const CliqueTable *t = st->v.cliques;
    if (!t || t->count == 0) return DIVE_GO_ON;
    const double *x = st->x;
    int result = DIVE_GO_ON;
    st->flips = 0;
    const int start = rng_next_int(st->env) % t->count;
    for (int visited = 0; visited < t->count && result == DIVE_GO_ON && *effective < limit;) {
        const int c = (start + visited) % t->count;
        const int size = t->size[c];
        const int *lits = t->lits[c];
        bool settled = size == 0 || !lits;
        double sum = 0.0, best_value = -1.0;
        int best = 0;
        for (int k = 0; k < size && !settled; ++k) {
            const int lit = lits[k];
            const int j = clique_lit_col(lit);
            const bool plain = lit > 0;
            if (plain ? st->lb[j] == 1.0 : st->ub[j] == 0.0) settled = true;
            const double value = plain ? x[j] : 1.0 - x[j];
            sum += value;
            if (st->ub[j] - st->lb[j] > kFixedWidth && value > best_value) {
                best_value = value;
                best = lit;
            }
        }
        if (settled || best == 0 ||
            !(sum > kCliqueExcess || (sum > kCliqueFull && best_value < kCliqueFull))) {
            ++visited;
            continue;
        }
        // The best literal true, every other free member false.
        log_restart(st);
        const int bj = clique_lit_col(best);
        fix_column(st, bj, best > 0);
        for (int k = 0; k < size; ++k) {
            const int j = clique_lit_col(lits[k]);
            if (lits[k] == best || st->ub[j] - st->lb[j] <= kFixedWidth) continue;
            fix_column(st, j, lits[k] < 0);
        }
        bool flipped = false;
        result = propagate_or_flip(st, z, [&] { fix_column(st, bj, best < 0); }, &flipped);
        *effective += count_effective(st);
        // After a reversal the same clique is looked at again.
        if (!flipped) ++visited;
    }
    return result;
}
