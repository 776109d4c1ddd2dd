// Duplicate columns: two columns where one is a multiple of the other over the live rows act in
// every row only through one combination r x1 + x2 (column 1 = r times column 2). Depending on
// their bounds and on whether their costs are proportional, one of them goes to a bound (or to
// 0), the two merge into one column, or the problem is unbounded. Costs compare per unit of
// the combination: C1 = sigma c1 / r and C2 = sigma c2.
#include <cmath>

#include "env/channels.h"
#include "env/env.h"
#include "env/error_codes.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "linalg/basis_status.h"
#include "model/model.h"
#include "presolve/presolve.h"
#include "presolve/presolve_mip_rows.h"

namespace {

// Fixes column j at its lower bound (which 0), upper bound (1) or 0 (2).
int fix(Environment *env, PresolveData *p, int j, int which) {
    const int kind = which == 0 ? RK_AT_LOWER : which == 1 ? RK_AT_UPPER : RK_FREE_ZERO;
    return pre_record_and_fix(env, p, j, kind, which);
}

int unbounded(Environment *env, Problem *lp, int j1, int j2) {
    const PresolveData *p = lp->presolve;
    if (run_lp(env)->predisp && j1 < p->ncols_orig && j2 < p->ncols_orig) {
        char b1[32], b2[32];
        msg_print(env->chan_results, "Duplicate columns %.255s and ", pre_col_name(p, j1, b1));
        msg_print(env->chan_results, "%.255s make problem unbounded.\n", pre_col_name(p, j2, b2));
    }
    return PRE_INFEASIBLE_OR_UNBOUNDED;
}

// Column o leaves without touching the right-hand sides: its part of every row now lives in
// the merged column, whose activity limits are the sums of the two.
void merge_out(PresolveData *p, int o) {
    for (int q = p->col_beg[o]; q < p->col_end[o]; ++q)
        if (p->row_count[p->row_ind[q]] > 0) --p->row_count[p->row_ind[q]];
    pre_row_int_drop_column(p, o);
    if (p->change_mode) pre_mark_changed(p->change_mode, o, 1, 1, p);
    p->col_count[o] = -1;
    ++p->cols_removed;
}

// Two boxed columns merge into j1 with bounds covering every value of x1 + x2 / r; the entry
// records j1's bound at the split point and j2's lower bound.
int merge_boxed(PresolveData *p, int j1, int j2, double r) {
    const double l1 = p->lb[j1], u1 = p->ub[j1], l2 = p->lb[j2], u2 = p->ub[j2];
    int status = pre_push_triple(p, RK_DUPLICATE_SPLIT, j1, r < 0 ? BS_LOWER : BS_UPPER,
                                 r < 0 ? l1 : u1, BS_LOWER, l2, j2, r);
    if (status) return status;
    p->lb[j1] = r < 0 ? l1 + u2 / r : l1 + l2 / r;
    p->ub[j1] = r < 0 ? u1 + l2 / r : u1 + u2 / r;
    // A reference point stays a point of the merged problem: j1 now stands for x1 + x2 / r.
    if (p->ref_point) p->ref_point[j1] += p->ref_point[j2] / r;
    merge_out(p, j2);
    return 0;
}

// Two columns with one finite bound each whose combination is free: j2 goes to its bound and
// j1, shifted by its bound, becomes free and carries the combination.
int merge_one_sided(Environment *env, PresolveData *p, int j1, int j2, double r) {
    const bool lower1 = p->lb[j1] > -kPreInf, lower2 = p->lb[j2] > -kPreInf;
    const double b1 = lower1 ? p->lb[j1] : p->ub[j1], b2 = lower2 ? p->lb[j2] : p->ub[j2];
    int status = pre_push_triple(p, RK_DUPLICATE, j1, lower1 ? BS_LOWER : BS_UPPER, b1,
                                 lower2 ? BS_LOWER : BS_UPPER, b2, j2, r);
    if (!status) status = pre_fix_column(env, p, j2, lower2 ? 0 : 1);
    if (status) return status;
    const double side = lower1 ? 1.0 : -1.0;
    for (int q = p->col_beg[j1]; q < p->col_end[j1]; ++q) {
        const int i = p->row_ind[q];
        if (p->row_count[i] < 1) continue;
        const double a = p->col_val[q];
        p->rhs[i] -= b1 * a;
        if (a * side <= 0) {
            p->max_act[i] -= b1 * a;
            ++p->max_inf[i];
        } else {
            p->min_act[i] -= b1 * a;
            ++p->min_inf[i];
        }
    }
    if (lower1) p->lb[j1] = -kPreInf;
    else p->ub[j1] = kPreInf;
    // j1 now stands for (x1 - b1) + (x2 - b2) / r; a reference point follows.
    if (p->ref_point) p->ref_point[j1] += (p->ref_point[j2] - b2) / r - b1;
    p->obj_offset += b1 * p->obj[j1];
    if (p->change_mode) pre_mark_line(p, CHANGE_PASS, j1, 1);
    return 0;
}

// Two integer columns of a MIP with equal entries: the cheaper one k takes the other's part
// when nothing stops it, else the two merge when both are boxed with equal costs.
int integer_pair(Environment *env, PresolveData *p, int j1, int j2, double r) {
    auto integer = [p](int j) { return p->ctype[j] == 'B' || p->ctype[j] == 'I'; };
    if (!integer(j1) || !integer(j2) || !(std::fabs(r - 1.0) < 1e-8)) return 0;
    const double sigma = p->obj_sense;
    const int k = sigma * p->obj[j2] < sigma * p->obj[j1] ? j2 : j1, o = k == j1 ? j2 : j1;
    const double ck = sigma * p->obj[k], co = sigma * p->obj[o];
    double lo, hi;
    pre_implied_column_bounds(p, k, p->ctype[k], &lo, &hi, 1);
    if (ck - 1e-10 <= co && p->lb[k] >= 0 &&
        (p->ub[k] >= kPreInf || (hi - 1e-8 <= p->ub[k] && (p->reduce & 1))) && p->lb[o] >= 0) {
        int status = pre_record_fixed_value(p, o, p->lb[o]);
        return status ? status : pre_fix_column(env, p, o, 0);
    }
    if (std::fabs(ck - co) >= 1e-10 || p->lb[k] <= -kPreInf || p->ub[k] >= kPreInf ||
        p->lb[o] <= -kPreInf || p->ub[o] >= kPreInf || !p->prelinear)
        return 0;
    int status = merge_boxed(p, k, o, 1.0);
    if (status) return status;
    if (p->ctype[k] == 'B') p->ctype[k] = 'I';
    return 0;
}

// Relaxes a bound the rows imply anyway and fixes the other column where its costlier
// direction ends; when the costs differ the cheaper column takes the combination over.
// 1 when a rule applied (with its status in *status).
bool dominated_pair(Environment *env, PresolveData *p, int j1, int j2, double r, double C1,
                    double C2, int *status) {
    double lo1, hi1, lo2, hi2;
    pre_implied_column_bounds(p, j1, 'C', &lo1, &hi1, 1);
    pre_implied_column_bounds(p, j2, 'C', &lo2, &hi2, 1);
    const double l1 = p->lb[j1], u1 = p->ub[j1], l2 = p->lb[j2], u2 = p->ub[j2];
    const bool fl1 = l1 > -kPreInf, fu1 = u1 < kPreInf, fl2 = l2 > -kPreInf, fu2 = u2 < kPreInf;
    const bool pos = r > 0;
    if (C1 > C2) {
        if (((pos && fl1) || (!pos && fu1)) && hi2 - 1e-8 <= u2) {
            pre_drop_column_bound(p, j2, 1);
            *status = fix(env, p, j1, pos ? 0 : 1);
            return true;
        }
        if (fu2 && ((pos && lo1 + 1e-8 >= l1) || (!pos && hi1 - 1e-8 <= u1))) {
            pre_drop_column_bound(p, j1, pos ? 0 : 1);
            *status = fix(env, p, j2, 1);
            return true;
        }
        return false;
    }
    if (((pos && fu1) || (!pos && fl1)) && lo2 + 1e-8 >= l2) {
        pre_drop_column_bound(p, j2, 0);
        *status = fix(env, p, j1, pos ? 1 : 0);
        return true;
    }
    if (fl2 && ((pos && hi1 - 1e-8 <= u1) || (!pos && lo1 + 1e-8 >= l1))) {
        pre_drop_column_bound(p, j1, pos ? 1 : 0);
        *status = fix(env, p, j2, 0);
        return true;
    }
    return false;
}

}  // namespace

int pre_parallel_columns_cb(Environment *env, Problem *lp, int j1, int j2) {
    PresolveData *p = lp->presolve;
    if (p->col_count[j1] < 1 || p->col_count[j2] < 1) return 0;
    if (p->protect && (p->protect[j1] || p->protect[j2])) return 0;
    double r;
    if (!pre_lines_parallel(p->col_beg, p->col_end, p->row_ind, p->col_val, p->row_count, j1, j2,
                            &r) ||
        r == 0.0)
        return 0;
    if (p->is_mip && !(p->ctype[j1] == 'C' && p->ctype[j2] == 'C'))
        return integer_pair(env, p, j1, j2, r);

    // Proportional costs: c1 / c2 equals r (a zero cost against a non-zero one never does).
    const double sigma = p->obj_sense, c1 = p->obj[j1], c2 = p->obj[j2];
    const bool z1 = std::fabs(c1) <= 1e-10, z2 = std::fabs(c2) <= 1e-10;
    const double q = z1 && z2 ? r : z1 || z2 ? 2 * r : c1 / c2;
    const double dev = std::fabs(1.0 - std::max(q, r) / std::min(q, r));
    const bool prop = q * r >= 0 && dev < 1e-10;
    const bool differ = !prop && !(dev < 100 * p->epopt);   // clearly, not only in doubt
    if (prop) r = (q + r) / 2;
    const double C1 = sigma * c1 / r, C2 = sigma * c2 / 1.0;

    const double l1 = p->lb[j1], u1 = p->ub[j1], l2 = p->lb[j2], u2 = p->ub[j2];
    const bool fl1 = l1 > -kPreInf, fu1 = u1 < kPreInf, fl2 = l2 > -kPreInf, fu2 = u2 < kPreInf;
    const int F = fl1 + fu1 + fl2 + fu2;
    switch (F) {
    case 0:
        if (prop) return fix(env, p, j2, 2);
        return differ ? unbounded(env, lp, j1, j2) : 0;
    case 1: {
        // B holds the only finite bound; moving away from it must not pay.
        const bool b_is_1 = fl1 || fu1;
        const int B = b_is_1 ? j1 : j2;
        const bool lower = b_is_1 ? fl1 : fl2;
        const double CB = b_is_1 ? C1 : C2, CO = b_is_1 ? C2 : C1;
        const bool flipped = b_is_1 && r < 0;
        const bool stays = prop || (lower != flipped ? CO <= CB : CB <= CO);
        if (!stays && differ) return unbounded(env, lp, j1, j2);
        return fix(env, p, B, lower ? 0 : 1);
    }
    case 2:
        if ((fl1 != fu1) && (fl2 != fu2)) {
            // One finite bound each: the combination is free or bounded on one side.
            if ((r > 0 && fl1 != fl2) || (r < 0 && fl1 == fl2)) {
                if (prop) return p->prelinear ? merge_one_sided(env, p, j1, j2, r) : 0;
                const double e = fu2 ? C2 - C1 : C1 - C2;
                if (e > 0 && differ) return unbounded(env, lp, j1, j2);
                break;
            }
            double K1, K2;
            if (prop) {
                K1 = C1 * r * (fl1 ? l1 : u1);
                K2 = C2 * r * (fl2 ? l2 : u2);
            } else {
                K1 = fl2 ? -C1 : C1;
                K2 = fl2 ? -C2 : C2;
            }
            if (K2 < K1) return fix(env, p, j2, fl2 ? 0 : 1);
            return fix(env, p, j1, fl1 ? 0 : 1);
        }
        if (fl2 && fu2) {   // j1 free
            const bool up = prop ? std::fabs(u2) < std::fabs(l2) : C2 < C1;
            return fix(env, p, j2, up ? 1 : 0);
        }
        {   // j1 boxed, j2 free
            const bool up = prop ? std::fabs(u1) < std::fabs(l1)
                                 : (r > 0 && C1 < C2) || (r < 0 && C2 < C1);
            return fix(env, p, j1, up ? 1 : 0);
        }
    case 3: {
        const bool b_is_1 = fl1 && fu1;
        const int B = b_is_1 ? j1 : j2;
        const bool other_upper = b_is_1 ? !fl2 : !fl1;
        double s = other_upper ? -1.0 : 1.0;
        if (prop) return fix(env, p, B, r * s <= 0 ? 1 : 0);
        if (!b_is_1 && r < 0) s = -s;
        const double CB = b_is_1 ? C1 : C2, CO = b_is_1 ? C2 : C1;
        if (CB * s <= CO * s) break;
        const bool up = (r < 0 && !other_upper) || (r > 0 && other_upper);
        return fix(env, p, B, up ? 1 : 0);
    }
    default:
        if (prop) return p->prelinear ? merge_boxed(p, j1, j2, r) : 0;
        break;
    }
    // Nothing done yet: bounds the rows imply may still let one column dominate the other.
    int status = 0;
    if ((p->reduce & 1) && !prop && F >= 2 && dominated_pair(env, p, j1, j2, r, C1, C2, &status))
        return status;
    return 0;
}
