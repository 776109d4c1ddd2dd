#include "simplex/ratio_test.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "env/env.h"
#include "env/error_codes.h"
#include "env/memory.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "linalg/simplex_code.h"
#include "simplex/row_matrix.h"
#include "linalg/sparse_vector.h"
#include "model/model.h"
#include "simplex/dual_state.h"
#include "simplex/perturbation.h"
#include "simplex/simplex_view.h"
#include "simplex/simplex_work.h"
#include "simplex/spx_columns.h"

namespace {

constexpr double kDoubleEps = std::numeric_limits<double>::epsilon();
constexpr double kTiny = 1e-13;        // pivot-row entries at most this are ignored
constexpr double kNoCandidate = 1e-9;  // a largest |alpha| below this means no candidate
constexpr double kPassed = 1e37;       // ratio of a candidate whose group was passed
constexpr double kSlackScale = 2.000400080016003;   // 1 / 0.4999

size_t align8(size_t n) { return (n + 7) & ~size_t(7); }

// Harris minimum: the first slot sets the value, a later one replaces it only when
// ratio + tol / alpha is smaller, tested without the division.
inline void harris_take(double tol, double ratio, double alpha, bool *any, double *b) {
    if (!*any) {
        *b = ratio + tol / alpha;
        *any = true;
    } else if (tol < alpha * (*b - ratio)) {
        *b = ratio + tol / alpha;
    }
}

bool shifts_allowed(const SimplexView *view) {
    const Perturbation &p = view->dual->perturb;
    return p.shifting && p.shift_count < p.shift_limit;
}

bool has_superbasics(const SimplexView *view) {
    return view->solution->psb_list.length > 0 || view->solution->dsb_list.length > 0;
}

void common_start(RatioTest *rt, const SimplexView *view, const PackedVector *rho,
                  IndexedVector *row, int *work) {
    const SimplexWork *w = view->work;
    if (w && (w->sing_repairs != 0 || w->markowitz >= 0.1)) rt->sparsity_limit = -1;
    spx_ratio_reset(rt);
    if (row->nnz == 0)
        rowmat_pivot_row(row, rho, view->rowmat, view->solution->cstat, work);
}

void finish(RatioTest *rt, int answer_col, double step, double bound, double change,
            double reference) {
    rt->result_index = answer_col;
    rt->step = step;
    rt->bound = bound;
    rt->objective_change = change;
    rt->max_alpha = reference;
}

// Phase 1: the candidates of the pivot row, the largest |alpha| and the Harris bound.
void collect_p1(RatioTest *rt, const SimplexView *view, int direction, const IndexedVector *row,
                double *max_alpha, double *bound) {
    const DualSimplexState *s = view->dual;
    const double *d = view->solution->dj;
    const double *x = row->values;
    const double tol = rt->tol;
    int n = 0;
    double amax = 0.0, b = kSpxUnlimited;
    bool any = false;
    for (int k = 0; k < row->nnz; ++k) {
        int j = row->indices[k];
        double a = x[j];
        if (std::fabs(a) <= kTiny) continue;
        bool feasible = s->phase1_lower[j] != 0, infeasible = s->phase1_upper[j] != 0;
        double ratio;
        if (direction == kDirIncrease) {
            if (!((a > kTiny && feasible) || (a < -kTiny && infeasible))) continue;
            ratio = d[j] / a;
        } else {
            if (!((a < -kTiny && feasible) || (a > kTiny && infeasible))) continue;
            ratio = -d[j] / a;
        }
        double abs_a = std::fabs(a);
        rt->cand_index[n] = j;
        rt->cand_ratio[n] = ratio;
        rt->cand_alpha[n] = abs_a;
        ++n;
        if (abs_a > amax) amax = abs_a;
        harris_take(tol, ratio, abs_a, &any, &b);
    }
    rt->n_cand = n;
    *max_alpha = amax;
    *bound = any ? b : kSpxUnlimited;
}

// Appends every unmarked candidate with ratio <= b as a new group; returns the member with
// the largest |alpha| (-1 for an empty group) and the group's slope decrease.
int take_group_p1(RatioTest *rt, const int *status, double b, double *decrease) {
    rt->list_start = rt->list_len;
    int pick = -1;
    double best = 0.0, w = 0.0;
    for (int k = 0; k < rt->n_cand; ++k) {
        if (rt->mark[k] || rt->cand_ratio[k] > b) continue;
        rt->mark[k] = 1;
        rt->list[rt->list_len++] = k;
        double a = rt->cand_alpha[k];
        w += status[rt->cand_index[k]] == BS_FREE ? 2.0 * a : a;
        if (a > best) {
            best = a;
            pick = k;
        }
    }
    *decrease = w;
    return pick;
}

void clear_listed_marks(RatioTest *rt) {
    for (int k = 0; k < rt->list_len; ++k) rt->mark[rt->list[k]] = 0;
}

// The slots a phase-2 pass walks: the candidates not yet passed, in slot order, or every slot
// when slots is null.
struct SlotSet {
    const int *slots;
    int count;
    int slot(int i) const { return slots ? slots[i] : i; }
};

// Best-scored candidate of the set with ratio <= b; -1 when none.
int select_best(const RatioTest *rt, SlotSet set, double b) {
    int best = -1;
    double best_score = 0.0;
    for (int i = 0; i < set.count; ++i) {
        const int k = set.slot(i);
        if (rt->cand_ratio[k] > b) continue;
        double sc = dual_ratio_score(rt, rt->cand_index[k], rt->cand_alpha[k]);
        if (sc > best_score) {
            best_score = sc;
            best = k;
        }
    }
    return best;
}

// The group under b: its boxed columns go onto the flip list after the confirmed flips
// until the first member that is not boxed; the slope drops by the flips' total effect.
int flip_group(RatioTest *rt, const SimplexView *view, SlotSet set, double b, double *slope) {
    const LpData *d = view->data;
    rt->list_len = rt->list_start;
    double decrease = 0.0, best_score = 0.0;
    bool flipping = true;
    int best = -1;
    for (int i = 0; i < set.count; ++i) {
        const int k = set.slot(i);
        if (rt->cand_ratio[k] > b) continue;
        int j = rt->cand_index[k];
        double a = rt->cand_alpha[k];
        if (flipping) {
            if (j < d->range_end && d->lb[j] > -kInfBound && d->ub[j] < kInfBound) {
                rt->list[rt->list_len++] = j;
                decrease += a * (d->ub[j] - d->lb[j]);
            } else {
                decrease = kSpxUnlimited;
                flipping = false;
            }
        }
        double sc = dual_ratio_score(rt, j, a);
        if (sc > best_score) {
            best_score = sc;
            best = k;
        }
    }
    *slope -= decrease;
    return best;
}

// Slots of candidates kept apart from the rest by a threshold T: the near ones (ratio <= T)
// in slot order at the front of an array, the far ones (ratio > T) in any order from
// far_begin on. Moves the far slots whose ratio is at most a new threshold behind the near
// ones and sorts those by slot again. The threshold is at least b and taken from a sample of
// the far ratios, so that about a sixteenth of them (all when there are few) come near;
// returns it.
double split_near_far(const double *ratio, int *slots, int *n_near, int *far_begin, int *n_far,
                      double b) {
    int *far = slots + *far_begin;
    constexpr int kSample = 64;
    double sample[kSample];
    int ns = 0;
    const int step = *n_far > kSample ? *n_far / kSample : 1;
    for (int i = 0; i < *n_far && ns < kSample; i += step)
        if (ratio[far[i]] == ratio[far[i]]) sample[ns++] = ratio[far[i]];
    double t = b;
    if (ns > 0) {
        const int want = *n_far <= 1024 ? *n_far : std::max(64, *n_far / 16);
        int r = int(int64_t(want) * ns / *n_far);
        if (r >= ns) r = ns - 1;
        std::nth_element(sample, sample + r, sample + ns);
        if (sample[r] > t) t = sample[r];
    }
    if (!(t < kPassed)) t = std::nextafter(kPassed, 0.0);
    if (t < b) t = b;   // b < kPassed here
    int moved = 0;
    for (int i = 0; i < *n_far; ++i) {
        if (!(ratio[far[i]] > t)) std::swap(far[i], far[moved++]);
    }
    std::copy(far, far + moved, slots + *n_near);
    std::sort(slots, slots + *n_near + moved);
    *n_near += moved;
    *far_begin += moved;
    *n_far -= moved;
    return t;
}

// The Harris fold in slot order over a set of slots, reproduced from its near ones (see
// split_near_far) with a positive tolerance: a far slot can replace the running bound only
// when that bound is above the threshold t, and whatever it replaces it with is above t again;
// a near slot that would replace any bound above t takes over the fold. high says whether the
// fold starts above t (a far slot may open it). False where the result is undecided.
bool fold_near_slots(const RatioTest *rt, const int *near, int n_near, double t, bool high,
                     double *out) {
    const double tol = rt->tol;
    const double *ratio = rt->cand_ratio, *alpha = rt->cand_alpha;
    const double above = std::nextafter(t, kSpxUnlimited);
    bool any = false;
    double h = kSpxUnlimited;
    for (int i = 0; i < n_near; ++i) {
        const int k = near[i];
        if (high) {
            if (!(tol < alpha[k] * (above - ratio[k]))) return false;
            h = ratio[k] + tol / alpha[k];
            any = true;
        } else {
            harris_take(tol, ratio[k], alpha[k], &any, &h);
        }
        high = h > t;
    }
    if (high) return false;
    *out = h;
    return true;
}

// The phase-1 candidates not yet taken into a group, kept in the record's rest array so that
// each breakpoint pass walks a short list instead of every slot: split as above, the near ones
// in slot order. While the bound b is at most the threshold a group holds near candidates
// only, in slot order as a walk of every slot takes them, and the Harris bound over the
// untaken slots folds the near ones. Until the first group is taken, and when a ratio or a
// bound is NaN or the tolerance is not positive, every pass walks every slot.
class Untaken {
public:
    explicit Untaken(RatioTest *rt) : rt_(rt) {}
    // The group under b (see take_group_p1).
    int take_group(const int *status, double b, double *decrease) {
        if (!split_) {
            const int pick = take_group_p1(rt_, status, b, decrease);
            if (pick >= 0 && !tried_) start();
            return pick;
        }
        if (b != b) return take_group_p1_walk_stop(status, b, decrease);
        if (b > threshold_)
            threshold_ = split_near_far(rt_->cand_ratio, rt_->rest, &n_near_, &far_begin_,
                                        &n_far_, b);
        rt_->list_start = rt_->list_len;
        int *near = rt_->rest;
        const double *ratio = rt_->cand_ratio, *alpha = rt_->cand_alpha;
        int pick = -1, n = 0;
        double best = 0.0, w = 0.0;
        for (int i = 0; i < n_near_; ++i) {
            const int k = near[i];
            if (ratio[k] > b) {
                near[n++] = k;
                continue;
            }
            rt_->mark[k] = 1;
            rt_->list[rt_->list_len++] = k;
            const double a = alpha[k];
            w += status[rt_->cand_index[k]] == BS_FREE ? 2.0 * a : a;
            if (a > best) {
                best = a;
                pick = k;
            }
        }
        n_near_ = n;
        *decrease = w;
        return pick;
    }
    // The Harris bound over the untaken slots.
    double bound() const {
        double h;
        if (split_ && fold_near_slots(rt_, rt_->rest, n_near_, threshold_, true, &h)) return h;
        return spx_ratio_harris_bound(rt_, rt_->mark);
    }

private:
    // Collects the untaken slots after the first group, unless a ratio is NaN.
    void start() {
        tried_ = true;
        if (!(rt_->tol > 0.0)) return;
        const double *ratio = rt_->cand_ratio;
        int n = 0;
        for (int k = 0; k < rt_->n_cand; ++k) {
            if (rt_->mark[k]) continue;
            if (ratio[k] != ratio[k]) return;
            rt_->rest[n++] = k;
        }
        split_ = true;
        n_near_ = 0;
        far_begin_ = 0;
        n_far_ = n;
        threshold_ = -kSpxUnlimited;
    }
    // A NaN bound takes every untaken slot, as the walk of every slot does; the split ends.
    int take_group_p1_walk_stop(const int *status, double b, double *decrease) {
        split_ = false;
        return take_group_p1(rt_, status, b, decrease);
    }

    RatioTest *rt_;
    int n_near_ = 0;
    int far_begin_ = 0;
    int n_far_ = 0;
    double threshold_ = 0.0;
    bool split_ = false;
    bool tried_ = false;
};

// The candidates the phase-2 group loop has not passed yet, kept in the record's mark array
// (unused by that loop) so that each pass walks only a short list instead of every slot. They
// are split by a threshold T below the passed ratio: the near ones (ratio <= T, or NaN) in
// slot order at the front, the far ones (ratio > T) in any order behind them. While the bound
// B is at most T a group holds near candidates only. The Harris fold over all slots is
// reproduced from the near ones: a far or passed slot can replace the running bound only when
// that bound is above T (with a positive tolerance), and whatever it replaces it with is above
// T again; a near candidate that replaces any bound above T takes over the fold. Where that
// cannot be decided the fold walks every slot. Until the first group is passed, and for good
// once a bound is NaN (a NaN bound admits passed slots to a group), the passes walk every slot.
class Remaining {
public:
    explicit Remaining(RatioTest *rt) : rt_(rt) {}
    ~Remaining() {
        for (int i = 0; i < written_; ++i) rt_->mark[i] = 0;   // the marks are zero between tests
    }
    SlotSet set(double b) {
        if (b != b) {
            split_ = false;
            walk_all_ = true;
        }
        if (!split_) return SlotSet{nullptr, rt_->n_cand};
        if (b > threshold_) resplit(b);
        return SlotSet{rt_->mark, n_near_};
    }
    // Gives every candidate with ratio <= b the passed ratio and returns the Harris bound over
    // all slots, the passed ones included.
    double pass(double b) {
        if (!split_) return pass_all(b);
        int *near = rt_->mark;
        double *ratio = rt_->cand_ratio;
        int n = 0;
        for (int i = 0; i < n_near_; ++i) {
            const int k = near[i];
            if (ratio[k] <= b)
                ratio[k] = kPassed;
            else
                near[n++] = k;
        }
        n_near_ = n;
        return bound();
    }
    // The Harris bound over all slots.
    double bound() const {
        if (!split_) return spx_ratio_harris_bound_all(rt_);
        double h;
        return fold_near(&h) ? h : spx_ratio_harris_bound_all(rt_);
    }

private:
    // The first pass walks every slot, as the bound does, and collects what is left.
    double pass_all(double b) {
        double *ratio = rt_->cand_ratio;
        const double *alpha = rt_->cand_alpha;
        int *rem = rt_->mark;
        int n = 0;
        bool any = false;
        double h = kSpxUnlimited;
        const bool collect = b == b && !walk_all_ && rt_->tol > 0.0;
        for (int k = 0; k < rt_->n_cand; ++k) {
            if (ratio[k] <= b)
                ratio[k] = kPassed;
            else if (collect)
                rem[n++] = k;
            harris_take(rt_->tol, ratio[k], alpha[k], &any, &h);
        }
        if (collect && h < kPassed) {
            split_ = true;
            written_ = n;
            n_near_ = 0;
            far_begin_ = 0;
            n_far_ = n;
            threshold_ = -kSpxUnlimited;
            resplit(h);
        }
        return h;
    }

    void resplit(double b) {
        threshold_ = split_near_far(rt_->cand_ratio, rt_->mark, &n_near_, &far_begin_, &n_far_, b);
    }

    // The Harris fold over all slots from the near candidates; false where it is undecided.
    // Slot 0 opens the fold; when it is far or passed the bound starts above the threshold.
    bool fold_near(double *out) const {
        const bool high = n_near_ == 0 || rt_->mark[0] != 0;
        return fold_near_slots(rt_, rt_->mark, n_near_, threshold_, high, out);
    }

    RatioTest *rt_;
    int n_near_ = 0;         // near candidates at the front of the mark array, in slot order
    int far_begin_ = 0;      // far candidates from here, in any order
    int n_far_ = 0;
    double threshold_ = 0.0;
    int written_ = 0;        // mark entries to clear at the end
    bool split_ = false;
    bool walk_all_ = false;  // a NaN bound was seen: every pass walks every slot
};

}  // namespace

double dual_ratio_score(const RatioTest *rt, int j, double alpha) {
    if (j < rt->sparsity_limit && rt->column_counts) {
        int c = rt->column_counts[j];
        return c < 50 ? alpha / (c - 0.5) : alpha / 50.0;
    }
    return alpha * kSlackScale;
}

RatioTest *spx_ratio_alloc(Environment *, int n, int *status) {
    if (n < 1) n = 1;
    size_t ints = sizeof(int) * size_t(n);
    size_t dbls = sizeof(double) * size_t(n);
    size_t off_ratio = align8(sizeof(RatioTest));
    size_t off_alpha = off_ratio + dbls;
    size_t off_index = off_alpha + dbls;
    size_t off_list = off_index + ints;
    size_t off_mark = off_list + ints;
    size_t off_rest = off_mark + ints;
    size_t bytes = off_rest + ints;
    char *block = static_cast<char *>(mem_calloc_aligned(bytes, 1));
    if (!block) {
        *status = QVRERR_NO_MEMORY;
        return nullptr;
    }
    RatioTest *rt = reinterpret_cast<RatioTest *>(block);
    rt->capacity = n;
    rt->pass_breakpoints = 1;
    rt->lenient = 0;
    rt->long_step_iterations = 0;
    rt->sparsity_limit = -1;
    rt->column_counts = nullptr;
    rt->pivot_tol = 1e-8;
    rt->cand_ratio = reinterpret_cast<double *>(block + off_ratio);
    rt->cand_alpha = reinterpret_cast<double *>(block + off_alpha);
    rt->cand_index = reinterpret_cast<int *>(block + off_index);
    rt->list = reinterpret_cast<int *>(block + off_list);
    rt->mark = reinterpret_cast<int *>(block + off_mark);
    rt->rest = reinterpret_cast<int *>(block + off_rest);
    spx_ratio_reset(rt);
    *status = 0;
    return rt;
}

void spx_ratio_free(RatioTest **rt) { mem_free(rt); }

static void set_common_tol(RatioTest *rt, Environment *env, Problem *lp) {
    rt->sparsity_limit = run_lp(env)->ratio_no_sparsity ? -1 : lp->data->cols;
    rt->column_counts = lp->data->matcnt;
    rt->pivot_tol = 1e-8;
}

void spx_ratio_set_dual_tol(RatioTest *rt, Environment *env, Problem *lp) {
    set_common_tol(rt, env, lp);
    rt->tol = run_lp(env)->epopt;
}

void spx_ratio_set_primal_tol(RatioTest *rt, Environment *env, Problem *lp) {
    set_common_tol(rt, env, lp);
    rt->tol = run_lp(env)->eprhs;
}

void spx_ratio_reset(RatioTest *rt) {
    rt->result_index = -1;
    rt->step = kSpxUnlimited;
    rt->bound = kSpxUnlimited;
    rt->objective_change = 0.0;
    rt->leaving_status = 1;
    rt->list_len = 0;
    rt->list_start = 0;
    rt->primal_passed = -1;
}

double spx_ratio_harris_bound(const RatioTest *rt, const int *marks) {
    bool any = false;
    double b = kSpxUnlimited;
    for (int k = 0; k < rt->n_cand; ++k)
        if (!marks[k]) harris_take(rt->tol, rt->cand_ratio[k], rt->cand_alpha[k], &any, &b);
    return b;
}

double spx_ratio_harris_bound_from(const RatioTest *rt, int from) {
    bool any = false;
    double b = kSpxUnlimited;
    for (int k = from; k < rt->n_cand; ++k)
        harris_take(rt->tol, rt->cand_ratio[k], rt->cand_alpha[k], &any, &b);
    return b;
}

double spx_ratio_harris_bound_all(const RatioTest *rt) { return spx_ratio_harris_bound_from(rt, 0); }

double spx_ratio_max_alpha(const RatioTest *rt) {
    double m = 0.0;
    for (int k = 0; k < rt->n_cand; ++k)
        if (rt->cand_alpha[k] > m) m = rt->cand_alpha[k];
    return m;
}

int spx_ratio_copy_flips(const RatioTest *rt, PackedVector *out) {
    if (!rt->pass_breakpoints) return 0;
    out->length = 0;
    for (int k = 0; k < rt->list_start; ++k) svec_packed_push(out, rt->list[k], 0.0);
    return rt->list_start;
}

int spx_ratio_listed_columns(const RatioTest *rt, int *out) {
    for (int k = 0; k < rt->list_len; ++k) out[k] = rt->cand_index[rt->list[k]];
    return rt->list_len;
}

int dual_ratio_test_p1(RatioTest *rt, const SimplexView *view, int direction, double limit,
                       double slope, const PackedVector *rho, IndexedVector *row, int *work) {
    common_start(rt, view, rho, row, work);
    const int *status = view->solution->cstat;
    double *d = view->solution->dj;
    const double tol = rt->tol;
    double amax = 0.0, b = kSpxUnlimited;
    collect_p1(rt, view, direction, row, &amax, &b);
    if (amax < kNoCandidate) {
        finish(rt, -1, limit, b, limit * slope, amax);
        return limit >= kSpxUnlimited ? 2 : 0;
    }

    // Pass breakpoints while the slope stays positive.
    double s = slope, l = 0.0, g = 0.0;
    int answer = -1;
    Untaken untaken(rt);
    while (!(b >= kSpxUnlimited || b > limit)) {
        double w = 0.0;
        int pick = untaken.take_group(status, b, &w);
        if (pick < 0) break;
        answer = pick;
        if (s - w > 1e-6 && rt->pass_breakpoints) {
            l += s * (b - g);
            g = b;
            s -= w;
            b = untaken.bound();
        } else {
            break;
        }
    }
    int code = 0;
    if (answer < 0) {
        clear_listed_marks(rt);
        finish(rt, -1, limit, b, l + s * (limit - g), amax);
        return 0;
    }

    // A negative step becomes a cost shift while the shifting budget lasts.
    while (rt->cand_ratio[answer] < -1e-10 && shifts_allowed(view)) {
        int j = rt->cand_index[answer];
        if (d[j] >= 0.0 || d[j] <= -tol || !view->dual->phase1_lower[j]) break;
        if (!spx_shift_dual_cost(&view->dual->perturb, view, j)) break;
        rt->cand_ratio[answer] = d[j] / rt->cand_alpha[answer];
        for (int k = rt->list_start; k < rt->list_len; ++k) rt->mark[rt->list[k]] = 0;
        rt->list_len = rt->list_start;
        b = spx_ratio_harris_bound(rt, rt->mark);
        if (limit < b) {
            finish(rt, -1, limit, b, l + s * (limit - g), amax);
            clear_listed_marks(rt);
            return 0;
        }
        double best = 0.0;
        for (int k = 0; k < rt->n_cand; ++k) {
            if (rt->mark[k] || rt->cand_ratio[k] > b) continue;
            rt->mark[k] = 1;
            rt->list[rt->list_len++] = k;
            if (rt->cand_alpha[k] > best) {
                best = rt->cand_alpha[k];
                answer = k;
            }
        }
    }

    const double theta = rt->cand_ratio[answer];
    const double change = l + s * (theta - g);
    const double a = rt->cand_alpha[answer];
    double ref = amax;
    if (change < -100.0 || a < 0.1 || amax < 0.1) ref = svec_indexed_maxabs(row);
    if (a / ref < rt->pivot_tol || a < rt->pivot_tol) code = SPX_UNSAFE_PIVOT;
    if (!rt->lenient && (change < -1e-6 || change < -10.0 * tol || theta < -10.0 * tol))
        code = SPX_UNSAFE_PIVOT;
    clear_listed_marks(rt);
    finish(rt, rt->cand_index[answer], theta, b, change, ref);
    return code;
}

namespace {

// A fallback answer remembered from a passed group.
struct Fallback {
    int col = -1;
    double alpha = 0.0, change = 0.0, theta = 0.0;
    int flips = 0;
};

// Phase 2: candidates of the pivot row; columns with status 3 count in both directions
// only when the problem has free or superbasic columns.
void collect_p2(RatioTest *rt, const SimplexView *view, int direction, const IndexedVector *row,
                double *max_alpha, double *bound) {
    const double *d = view->solution->dj;
    const int *status = view->solution->cstat;
    const double *x = row->values;
    const bool two_sided = (view->work && view->work->free_count > 0) ||
                           view->solution->psb_list.length > 0 ||
                           view->solution->dsb_list.length > 0;
    const double tol = rt->tol;
    const double sign = direction == kDirIncrease ? 1.0 : -1.0;
    // The candidates first, without a branch on the sign of each entry (which the processor
    // cannot predict): every entry is written to the next slot, and the slot is kept when the
    // entry is a candidate. Then their ratios, the largest |alpha| and the Harris bound.
    int *index = rt->cand_index;
    double *alpha = rt->cand_alpha, *ratio = rt->cand_ratio;
    int n = 0;
    for (int k = 0; k < row->nnz; ++k) {
        const int j = row->indices[k];
        const double a = sign * x[j];  // positive: the usual direction
        const bool reversed = two_sided && a < -kTiny && status[j] == BS_FREE;
        index[n] = j;
        alpha[n] = reversed ? -a : a;
        n += int(reversed | !(a <= kTiny));
    }
    double amax = 0.0, b = kSpxUnlimited;
    bool any = false;
    for (int i = 0; i < n; ++i) {
        const int j = index[i];
        const double a = alpha[i];
        const double r = sign * d[j] / x[j];
        ratio[i] = r;
        if (a > amax) amax = a;
        harris_take(tol, r, a, &any, &b);
    }
    rt->n_cand = n;
    *max_alpha = amax;
    *bound = any ? b : kSpxUnlimited;
}

}  // namespace

int dual_ratio_test(RatioTest *rt, const SimplexView *view, int direction, double limit,
                    double slope, const PackedVector *rho, IndexedVector *row, int *work) {
    common_start(rt, view, rho, row, work);
    if (view->solution->itcnt < rt->long_step_iterations && rt->pass_breakpoints) {
        const int code = dual_ratio_long_step(rt, view, direction, limit, slope, row);
        if (code != kRatioUndecided) return code;
        spx_ratio_reset(rt);
    }
    const double tol = rt->tol;
    double *d = view->solution->dj;
    double amax = 0.0, b = kSpxUnlimited;
    collect_p2(rt, view, direction, row, &amax, &b);
    if (amax < kNoCandidate) {
        finish(rt, -1, limit, b, limit * slope, amax);
        return limit >= kSpxUnlimited ? 2 : 0;
    }

    const bool superbasics = has_superbasics(view);
    double change = 0.0, theta = 0.0, s = slope, p = 0.0;
    // Rounding error of the slope left after the flips: a flip across a bound of 1e16 takes
    // off a decrease whose last digits are lost, and a slope within them proves nothing.
    double slope_err = 4.0 * kDoubleEps * std::fabs(slope);
    int h = -1;
    Fallback w_fb, x_fb;
    Remaining remaining(rt);
    bool stability = false;
    for (;;) {
        const double change0 = change, theta0 = theta, s0 = s;
        if (b < 0.0) b = 0.0;
        if (b > limit) {
            change += (limit - theta0) * s0;
            finish(rt, -1, limit, b, change, amax);
            return 0;
        }
        if (b >= kPassed) {
            if (s0 > view->dual->feas_tol + slope_err) {
                rt->list_start = 0;
                finish(rt, -1, kSpxUnlimited, b, change, amax);
                return 2;
            }
            p = 0.0;
            break;
        }
        int k;
        bool final_pass;
        if (s0 >= 1e-6 && rt->pass_breakpoints && !superbasics) {
            k = flip_group(rt, view, remaining.set(b), b, &s);
            if (s > 0.0) slope_err += 4.0 * kDoubleEps * (s0 - s);
            final_pass = s <= 0.0;
        } else {
            rt->list_len = rt->list_start;
            k = select_best(rt, remaining.set(b), b);
            final_pass = true;
        }
        if (k < 0) break;
        theta = rt->cand_ratio[k];
        change += (theta - theta0) * s0;
        const int j = rt->cand_index[k];
        const double a = rt->cand_alpha[k];
        if (shifts_allowed(view) &&
            (theta < -10.0 * tol || change < -10.0 * tol || change < -1e-6)) {
            if (!spx_shift_dual_cost(&view->dual->perturb, view, j)) {
                h = j;
                p = a;
                stability = true;
                break;
            }
            rt->cand_ratio[k] = d[j] / a;
            change = change0;
            theta = theta0;
            s = s0;
            rt->list_len = rt->list_start;
            b = remaining.bound();
            continue;
        }
        if (final_pass) {
            h = j;
            p = a;
            stability = p >= 1e-6;
            break;
        }
        // A passed group: its members are done, its flips confirmed.
        const int flips_before = rt->list_start;
        rt->list_start = rt->list_len;
        Fallback fb{j, a, change, theta, flips_before};
        if (a >= 1e-6) {
            w_fb = fb;
        } else if (w_fb.col < 0 && a > x_fb.alpha) {
            x_fb = fb;
        }
        b = remaining.pass(b);
    }
    if (!stability) {
        const Fallback *f = nullptr;
        if (w_fb.col >= 0)
            f = &w_fb;
        else if (x_fb.col >= 0 && x_fb.alpha > p)
            f = &x_fb;
        if (f) {
            h = f->col;
            p = f->alpha;
            change = f->change;
            theta = f->theta;
            rt->list_start = f->flips;
        }
    }
    rt->list_len = rt->list_start;

    int code = 0;
    double ref = amax;
    if (change < -100.0 || p < 0.1 || amax < 0.1) {
        double row_max = svec_indexed_maxabs(row);
        ref = amax > row_max ? amax : row_max;
        if (amax / ref < kTiny) {
            finish(rt, h, theta, b, change, ref);
            return 2;
        }
        ref = amax;
    }
    if (p / ref < rt->pivot_tol || p < rt->pivot_tol) code = SPX_UNSAFE_PIVOT;
    if (!rt->lenient && (change < -1e-6 || change < -10.0 * tol || theta < -10.0 * tol))
        code = SPX_UNSAFE_PIVOT;
    finish(rt, h, theta, b, change, ref);
    return code;
}
