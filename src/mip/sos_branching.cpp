// Special ordered sets in the search: the violation measure that the candidate check, the
// node evaluation and the branching read, and the set branching that competes with the
// variable branching of a node.
#include "mip/sos_branching.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "env/error_codes.h"
#include "env/memory.h"
#include "mip/branching.h"
#include "mip/mip_thread.h"
#include "mip/node.h"
#include "mip/node_lists.h"
#include "mip/node_loop.h"
#include "model/mip_records.h"
#include "model/model.h"
#include "model/operations.h"
#include "model/solution_status.h"
#include "model/sub_records.h"
#include "simplex/adv_pivot.h"

namespace {

constexpr double kZeroBound = 1e-10;   // a bound this close to 0 counts as 0

// Both bounds must lie within the tolerance of 0. One bound at 0, as in 0 <= x <= 5, does not fix
// the column.
bool column_fixed_at_zero(const Problem *lp, int j) {
    const LpData *d = lp->data;
    return std::fabs(d->lb[j]) < kZeroBound && std::fabs(d->ub[j]) < kZeroBound;
}

}  // namespace

// Returns the number of active members when set s is violated and 0 when it holds, so a violated
// set always returns at least 2. The measure is the share of the total absolute value outside the
// largest member: values 3 and 1 give 1 - 3/4 = 0.25, and three equal values give 2/3. Absolute
// values keep members of opposite sign from cancelling.
int mip_sos_infeasibility(const Problem *lp, const SosData *sos, int s, const double *x,
                          double eps, int skip_fixed, double *infeasibility) {
    *infeasibility = 0.0;
    const int begin = sos->beg[s];
    const int end = sos->beg[s + 1];
    int active = 0;
    int first = -1;
    int last = -1;
    double largest = 0.0;
    double sum = 0.0;
    for (int p = begin; p < end; ++p) {
        const int j = sos->ind[p];
        const double v = std::fabs(x[j]);
        if (v <= eps) continue;
        // A skipped member still takes up its position, so two active members on either side of it
        // do not count as neighbours below.
        if (skip_fixed && column_fixed_at_zero(lp, j)) continue;
        ++active;
        if (first < 0) first = p;
        last = p;
        sum += v;
        if (v > largest) largest = v;
    }
    bool violated;
    // Any type other than '1' is handled as type 2: at most two active members, and two only at
    // consecutive positions. Active positions 4 and 5 pass, while 4 and 6 violate the set although
    // there are only two.
    if (sos->type[s] == '1') violated = active > 1;
    else violated = active > 2 || (active == 2 && last != first + 1);
    if (!violated) return 0;
    *infeasibility = 1.0 - largest / sum;
    return active;
}

// Adds up the measure over the violated sets and counts them. Without sets both results are 0, so
// callers may pass a null sos.
void mip_sos_infeasibility_total(const Problem *lp, const SosData *sos, const double *x,
                                 double eps, int skip_fixed, int *count, double *sum) {
    *count = 0;
    *sum = 0.0;
    if (!sos) return;
    for (int s = 0; s < sos->count; ++s) {
        double inf = 0.0;
        if (mip_sos_infeasibility(lp, sos, s, x, eps, skip_fixed, &inf) > 0) {
            ++*count;
            *sum += inf;
        }
    }
}

// The same test as mip_sos_infeasibility, except that columns fixed at zero are always left out,
// plus the position to branch at. For a violated set, split is a position in sos->ind, not an
// offset within the set; for a set that holds it stays -1 and the score 0.
int br_sos_violation(const Problem *lp, const SosData *sos, int s, const double *x, double eps,
                     double *score, int *split) {
    *score = 0.0;
    *split = -1;
    const int begin = sos->beg[s];
    const int end = sos->beg[s + 1];
    int active = 0, first = -1, last = -1;
    double largest = 0.0, sum = 0.0, weighted = 0.0;
    for (int p = begin; p < end; ++p) {
        const int j = sos->ind[p];
        const double v = std::fabs(x[j]);
        if (v <= eps || column_fixed_at_zero(lp, j)) continue;
        ++active;
        if (first < 0) first = p;
        last = p;
        sum += v;
        weighted += v * sos->wt[p];
        if (v > largest) largest = v;
    }
    const bool violated = sos->type[s] == '1' ? active > 1
                                              : active > 2 || (active == 2 && last != first + 1);
    if (!violated) return 0;
    // The mean reference weight of the active members, weighted by their absolute values. The
    // split is the first position whose weight exceeds it: weights 1, 2, 3 with values 0.5, 0, 0.5
    // give a mean of 2 and a split at the third member.
    const double w = weighted / sum;
    int p = begin;
    while (p < end && !(sos->wt[p] > w)) ++p;
    // The right branch fixes the members from the split on, so the split may not pass the last
    // active member; otherwise that branch would leave the current point feasible.
    if (p >= end || p > last) p = last;
    // In a type 2 set the left branch leaves the member just before the split free. With weights
    // 1, 2, 3 and values 0.8, 0.1, 0.1 the mean is 1.3 and the split the second member, so the
    // left branch would fix nothing; moving on by one makes it fix the first.
    if (sos->type[s] == '2') {
        // The split needs an active member at or before p - 2.
        if (first > p - 2) ++p;
    }
    *score = 1.0 - largest / sum;
    *split = p;
    return active;
}

// ---- Set branching ---------------------------------------------------------------------------

namespace {

constexpr double kNone = 1e75;
constexpr double kChangeZero = 1e-13;     // row activity changes below this are not priced
constexpr double kLeastIncrement = 1e-10;
constexpr int kMembersBeforeSplit = 4;    // a set this deep always replaces a variable branch

// The column factor counts only when row scaling is present too; otherwise it is 1.
double col_factor(const LpData *d, int j) {
    return d->col_scale && d->row_scale ? d->col_scale[j] : 1.0;
}

// Direction of a set branch at split: 'L' when less than half the set's value lies before the
// split, 'R' when more; on exactly half, 'R' when fewer members lie before the split.
char set_direction(const SosData *sos, int s, const double *x, int split) {
    double before = 0.0, total = 0.0;
    for (int p = sos->beg[s]; p < sos->beg[s + 1]; ++p) {
        total += x[sos->ind[p]];
        if (p < split) before += x[sos->ind[p]];
    }
    // Values enter with their sign here, unlike in the violation measure. A total of 0 is treated
    // as an even share, which avoids the division and leaves the choice to the member counts.
    const double share = total != 0.0 ? before / total : 0.5;
    // The left branch fixes members before the split to zero, so with little value there it
    // disturbs the current point least. The right branch is the mirror case.
    if (share < 0.5) return 'L';
    if (share > 0.5) return 'R';
    return split - sos->beg[s] < sos->beg[s + 1] - split ? 'R' : 'L';
}

// The shared walk of rules 1 and -1; better(a, b) is true when score a beats score b.
template <class Better>
void select_by_score(const Problem *lp, const SosData *sos, const double *x, double eps,
                     int order, int *level, int *set, int *split, char *direction,
                     double *best_score, Better better) {
    *set = -1;
    // Without priorities, level is neither read nor changed.
    const bool prioritised = order && sos->priority;
    int winner_active = 0, winner_split = -1;
    double best = *best_score;
    // Starts from the caller's best score, so a set has to beat or tie what was found before. On a
    // tie the set with more active members wins, and since winner_active starts at 0, the first
    // set that ties the incoming score wins as well.
    for (int s = 0; s < sos->count; ++s) {
        double score = 0.0;
        int p = -1;
        const int active = br_sos_violation(lp, sos, s, x, eps, &score, &p);
        if (active < 2) continue;
        bool wins = false;
        if (prioritised && sos->priority[s] < *level) continue;
        // A higher priority wins whatever its score, and the raised level then shuts out sets of
        // lower priority later in the walk.
        if (prioritised && sos->priority[s] > *level) {
            *level = sos->priority[s];
            wins = true;
        } else {
            wins = better(score, best) || (score == best && active > winner_active);
        }
        if (!wins) continue;
        *set = s;
        winner_split = p;
        winner_active = active;
        best = score;
    }
    // With no winner, split, direction and best_score keep the caller's values.
    if (*set < 0) return;
    *split = winner_split;
    *best_score = best;
    *direction = set_direction(sos, *set, x, winner_split);
}

}  // namespace

void br_sos_select_max(const Problem *lp, const SosData *sos, const double *x, double eps,
                       int order, int *level, int *set, int *split, char *direction,
                       double *best_score) {
    select_by_score(lp, sos, x, eps, order, level, set, split, direction, best_score,
                    [](double a, double b) { return a > b; });
}

void br_sos_select_min(const Problem *lp, const SosData *sos, const double *x, double eps,
                       int order, int *level, int *set, int *split, char *direction,
                       double *best_score) {
    select_by_score(lp, sos, x, eps, order, level, set, split, direction, best_score,
                    [](double a, double b) { return a < b; });
}

// Estimates the cost of moving the set's whole absolute value onto one member: the one just before
// the split for left, the one at the split for right. On entry change must be zero in every row,
// and it is zero again on return; touched needs room for one entry per row.
void br_sos_dual_estimates(const Problem *lp, const SosData *sos, int s, const double *x,
                           const double *weight_down, const double *weight_up, double eps,
                           int split, double *change, int *touched, double *left,
                           double *right) {
    const LpData *d = lp->data;
    const double sense = d->objsen;
    int ntouched = 0;
    // Adds factor times column j to the row changes, remembering the rows first touched.
    auto add_column = [&](int j, double factor) {
        for (int q = d->matbeg[j]; q < d->matbeg[j] + d->matcnt[j]; ++q) {
            const int r = d->matind[q];
            // A zero entry means the row is not listed yet. Were a listed row to cancel to exactly
            // 0, it would be listed twice, priced twice and could overrun touched. The 1e-300 put
            // in its place is far below kChangeZero and so costs nothing.
            if (change[r] == 0.0) touched[ntouched++] = r;
            change[r] += factor * d->matval[q];
            if (change[r] == 0.0) change[r] = 1e-300;   // a listed row never reads as new
        }
    };
    double removed = 0.0, mass = 0.0;
    for (int p = sos->beg[s]; p < sos->beg[s + 1]; ++p) {
        const int j = sos->ind[p];
        if (!(std::fabs(x[j]) >= eps)) continue;
        const double v = col_factor(d, j) * std::fabs(x[j]);
        removed -= d->obj[j] * v;
        add_column(j, -v);
        mass += std::fabs(x[j]);
    }
    // Prices the removed contribution plus the mass on member m, then undoes the mass.
    auto price = [&](int m) {
        const double k = col_factor(d, m);
        // Net objective change of the move. With unit factors, two members at 0.5 with objective 2
        // and 4 give removed = -3 and mass = 1; moving all onto the second gives -3 + 4 = 1, onto
        // the first -3 + 2 = -1. For a minimisation sense of 1 the first costs 1, and the second
        // counts as 0, since a gain is not credited.
        const double o = removed + k * mass * d->obj[m];
        add_column(m, k * mass);
        double e = sense * o > 0.0 ? sense * o : 0.0;
        for (int i = 0; i < ntouched; ++i) {
            const double c = change[touched[i]];
            if (c < -kChangeZero) e += -c * weight_down[touched[i]];
            else if (c > kChangeZero) e += c * weight_up[touched[i]];
        }
        // Takes the mass off again so that the other side is priced from the same removed state.
        // The member's rows stay listed and are cleared with the rest at the end.
        add_column(m, -k * mass);
        return e;
    };
    const int b = sos->beg[s], end = sos->beg[s + 1];
    *left = split - 1 >= b ? price(sos->ind[split - 1]) : 0.0;
    *right = split < end ? price(sos->ind[split]) : 0.0;
    for (int i = 0; i < ntouched; ++i) change[touched[i]] = 0.0;
}

// Estimates the objective loss of each branch from the dual ratio test on the largest member that
// the branch fixes. Both results stay 0 when the LP is not optimal, has no basis, has a quadratic
// objective or cannot be prepared; none of this is reported as an error.
void br_sos_ratio_estimates(Environment *env, Problem *lp, const SosData *sos, int s,
                            const double *x, int split, double *left, double *right) {
    *left = *right = 0.0;
    const int stat = lp_get_stat(lp);
    const SolutionState *sol = lp->solution;
    if ((stat != SOLSTAT_OPTIMAL && stat != SOLSTAT_OPTIMAL_INFEAS) || !sol || !sol->head ||
        lp_has_qobj(lp))
        return;
    if (spx_prepare_state(env, lp, 0, 1) != 0) return;
    const LpData *d = lp->data;
    // The largest member of positions [from, to), stepped toward zero when basic.
    auto side = [&](int from, int to) {
        int best = -1;
        for (int p = from; p < to; ++p)
            if (best < 0 || std::fabs(x[sos->ind[p]]) > std::fabs(x[sos->ind[best]])) best = p;
        if (best < 0) return 0.0;
        const int j = sos->ind[best];
        int position = -1;
        // The ratio test takes a basis position, not a column index, hence the search through the
        // basis head. A nonbasic member gets the estimate 0.
        for (int i = 0; i < d->rows && position < 0; ++i)
            if (sol->head[i] == j) position = i;
        if (position < 0) return 0.0;
        double down = 0.0, up = 0.0;
        spx_dual_ratio_batch(env, lp, &position, 1, &down, &up, nullptr, nullptr, nullptr,
                             nullptr);
        // A member at or above 0 reaches zero by going down, a negative one by going up. At x = 2
        // with 0.5 per unit down, the estimate is 1.
        const double per_unit = x[j] >= 0.0 ? down : up;
        const double e = std::fabs(x[j]) * per_unit;
        return e > 0.0 ? e : 0.0;
    };
    const int b = sos->beg[s];
    *left = side(b, sos->type[s] == '2' ? split - 1 : split);
    *right = side(split, sos->beg[s + 1]);
}

// Rules 2 to 4: scores every violated set with the row weights and lets the best one replace the
// variable branch only if it passes the test at the end. When set comes back as -1, level, split,
// direction and best_score are unchanged, but estimate_increment has been updated.
int br_sos_select_estimate(Problem *lp, MipThread *t, const SosData *sos,
                           double *estimate_increment, int *level, int *set, int *split,
                           char *direction, double *best_score) {
    *set = -1;
    const int rows = lp->data->rows;
    // The weights are computed when they are absent or cover fewer rows than the model now has.
    if (t->row_wt_count < rows || !t->row_wt_down) {
        if (int status = br_dual_estimates(lp, t, lp->mip ? lp->mip->context : nullptr, 0))
            return status;
    }
    double *change = alloc_zeroed<double>(static_cast<size_t>(std::max(rows, 1)));
    int *touched = alloc_array<int>(static_cast<size_t>(std::max(rows, 1)));
    if (!change || !touched) {
        mem_free(&change);
        mem_free(&touched);
        return QVRERR_NO_MEMORY;
    }
    const bool prioritised = t->col_priority && sos->priority;
    const double eps = t->epint;
    int win_split = -1, win_level = *level;
    double win_score = -kNone, win_infeas = 0.0, win_left = 0.0, win_right = 0.0;
    for (int s = 0; s < sos->count; ++s) {
        double infeas = 0.0;
        int p = -1;
        if (br_sos_violation(lp, sos, s, t->x, eps, &infeas, &p) == 0) continue;
        double left = 0.0, right = 0.0;
        br_sos_dual_estimates(lp, sos, s, t->x, t->row_wt_down, t->row_wt_up, eps, p, change,
                              touched, &left, &right);
        *estimate_increment += std::max(left, right);
        // The smaller side counts ten times, which favours sets where both moves are costly: 1 and
        // 3 score 13, while 0 and 8 score only 8. The increment above is summed before the
        // priority test, so it includes sets that the test passes over.
        const double score = 10.0 * std::min(left, right) + std::max(left, right);
        if (prioritised && sos->priority[s] < win_level) continue;
        bool wins;
        if (prioritised && sos->priority[s] > win_level) {
            win_level = sos->priority[s];
            wins = true;
        } else {
            wins = *set < 0 || score > win_score || (score == win_score && infeas > win_infeas);
        }
        if (!wins) continue;
        *set = s;
        win_split = p;
        win_score = score;
        win_infeas = infeas;
        win_left = left;
        win_right = right;
    }
    mem_free(&change);
    mem_free(&touched);
    if (*estimate_increment < kLeastIncrement) *estimate_increment = kLeastIncrement;
    if (*set < 0) return 0;
    // A set takes over when there is no score to beat, its priority is higher, its split lies at
    // least four members in, or its score is at least as good. The level test needs *level still
    // to hold the incoming value, which is why the walk works on win_level. On success, the
    // direction is 'L' when the mass is costlier before the split, because the left branch is the
    // one that forbids those members.
    const bool replaces = *best_score == 0.0 || win_level > *level ||
                          win_split - sos->beg[*set] >= kMembersBeforeSplit ||
                          win_score >= *best_score;
    if (!replaces) {
        *set = -1;
        return 0;
    }
    *level = win_level;
    *split = win_split;
    *best_score = win_score;
    *direction = win_left > win_right ? 'L' : 'R';
    return 0;
}

// Picks a set by the node's selection rule and, if one wins, overwrites the first two branch
// records with its branches. When no set wins it returns 0 and leaves the records and count as the
// variable branching left them.
int br_sos_choose(Environment *env, Problem *lp, MipThread *t, const char *ctype,
                  const SosData *sos, double *estimate_increment, int *level,
                  double *best_score, BranchRecord **records, int *capacity, int *count) {
    if (!sos || sos->count == 0) return 0;
    const bool prioritised = t->col_priority && sos->priority;
    // A variable branch whose priority is above that of every set cannot be displaced, so the sets
    // need not be evaluated.
    if (prioritised && *count > 0) {
        int highest = sos->priority[0];
        for (int s = 1; s < sos->count; ++s) highest = std::max(highest, sos->priority[s]);
        if (*level > highest) return 0;
    }
    int set = -1, split = -1;
    char direction = 'R';
    switch (t->varsel) {
    case -1:
        br_sos_select_min(lp, sos, t->x, t->epint, prioritised, level, &set, &split, &direction,
                          best_score);
        break;
    case 2:
    case 3:
    case 4:
        if (int status = br_sos_select_estimate(lp, t, sos, estimate_increment, level, &set,
                                                &split, &direction, best_score))
            return status;
        break;
    default:
        br_sos_select_max(lp, sos, t->x, t->epint, prioritised, level, &set, &split, &direction,
                          best_score);
        break;
    }
    if (set < 0) return 0;
    double left_estimate = 0.0, right_estimate = 0.0;
    br_sos_ratio_estimates(env, lp, sos, set, t->x, split, &left_estimate, &right_estimate);
    // Kept before count is overwritten, since it tells which sequence numbers can be reused.
    const int existed = *count;
    int status = br_array_grow(records, capacity, 2);
    for (int r = 0; r < 2 && !status; ++r) {
        BranchRecord *rec = &(*records)[r];
        // A bound list already in the record is kept; only a record without one gets a new list.
        if (!rec->bounds) rec->bounds = node_bcl_create(&status);
    }
    if (status) return status;
    // A variable branch being replaced gives its numbers to the set branch.
    const int left_seq = existed >= 1 ? (*records)[0].seqnum : node_next_seqnum(t);
    // Both numbers must be read before br_set overwrites the records. They go with the left and
    // right branch, whichever slot each ends up in.
    const int right_seq = existed >= 2 ? (*records)[1].seqnum : node_next_seqnum(t);
    // The preferred direction takes slot 0.
    BranchRecord *left = &(*records)[direction == 'L' ? 0 : 1];
    BranchRecord *right = &(*records)[direction == 'L' ? 1 : 0];
    const int b = sos->beg[set];
    const int column = sos->ind[split - 1];
    const double z = t->node_objective;
    br_set(left, 'L', column, set, 0.0, left_seq, z + left_estimate, 0.0);
    br_set(right, 'R', column, set, 0.0, right_seq, z + right_estimate, 0.0);
    *count = 2;
    // With a set at positions 0 to 4 and split 2, the right branch fixes 2, 3 and 4. The left one
    // fixes 0 and 1 for type 1, but only 0 for type 2: member 1 stays free in both branches, so
    // that the pairs 0, 1 and 1, 2 each remain possible in one of them.
    const int n = sos->type[set] == '1' ? split - b : split - b - 1;
    status = node_bcl_add_fixings(left->bounds, n, &sos->ind[b], ctype);
    if (!status)
        status = node_bcl_add_fixings(right->bounds, sos->beg[set + 1] - split,
                                      &sos->ind[split], ctype);
    return status;
}

// Tightens the global bounds from members whose bounds already exclude zero. One pass is enough:
// only members that are not forced get fixed, so fixing in one set never changes the forced count
// of another. On infeasibility, the fixings made for earlier sets remain.
int mip_sos_fix_root(MipContext *ctx, const SosData *sos) {
    if (!sos) return 0;
    double *lb = ctx->global_lb, *ub = ctx->global_ub;
    for (int s = 0; s < sos->count; ++s) {
        const int begin = sos->beg[s], end = sos->beg[s + 1];
        int forced = 0, a = -1, b = -1;
        for (int p = begin; p < end; ++p) {
            const int j = sos->ind[p];
            if (!(lb[j] > kZeroBound) && !(ub[j] < -kZeroBound)) continue;
            ++forced;
            // a and b hold the last two forced positions; with a single one, a stays -1 and
            // matches no position below.
            a = b;
            b = p;
        }
        if (forced == 0) continue;
        const bool two = sos->type[s] == '2';
        if ((!two && forced > 1) || (two && (forced > 2 || (forced == 2 && b != a + 1))))
            return MIPSTAT_INFEASIBLE;
        for (int p = begin; p < end; ++p) {
            // One forced member of a type 2 set may still pair with either neighbour: forced at
            // position 3, positions 2, 3 and 4 stay open. Otherwise only the forced members
            // themselves do.
            const bool keep = forced == 1 && two ? std::abs(p - b) <= 1 : p == a || p == b;
            if (keep) continue;
            lb[sos->ind[p]] = 0.0;
            ub[sos->ind[p]] = 0.0;
        }
    }
    return 0;
}
