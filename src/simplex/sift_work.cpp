// The sifting record and its work LP: the column maps, the construction of the work LP, the
// adding and removing of columns with the matching shifts of the right-hand sides and the
// objective constant, the resets of the work LP's objective and bounds, and the queries and
// changes a pricing routine makes through the record. Every value of the sifted problem is
// read as held (scaled while its scaling is active), so the work LP is the held problem cut
// down to its work columns.
#include <algorithm>

#include "env/channels.h"
#include "env/env.h"
#include "env/error_codes.h"
#include "env/errors.h"
#include "env/memory.h"
#include "env/random.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "env/timer.h"
#include "model/model.h"
#include "model/operations.h"
#include "model/sub_records.h"
#include "simplex/sift_state.h"
#include "simplex/simplex_work.h"

namespace {

// A lower bound at or below -1e20, or an upper bound at or above 1e20, counts as infinite in the
// tests below; such a bound is not perturbed.
constexpr double kSiftInf = 1e20;

// The held bounds of sifted column j, perturbed ones while a perturbation is active.
double held_bound(const SiftState *s, int j, bool upper) {
    // The lower array alone tells whether a perturbation is active, since both arrays are set and
    // dropped together.
    if (s->pert_lb) return upper ? s->pert_ub[j] : s->pert_lb[j];
    return upper ? s->sifted->data->ub[j] : s->sifted->data->lb[j];
}

// Work method of a SIFTALG value: 0 and 5 mean the barrier.
int work_method_of(int siftalg) {
    return (siftalg == 0 || siftalg == LPMETHOD_SIFTING) ? LPMETHOD_BARRIER : siftalg;
}

}  // namespace

int sift_check_handle(Environment *env, const SiftState *sift) {
    if (!env_is_valid(env)) return QVRERR_NO_ENVIRONMENT;
    if (!sift) return QVRERR_NULL_POINTER;
    return 0;
}

// Reads the method and crossover from the current settings and clears the run's flags and
// counters. The work LP and the column maps are left as they are, so a kept record can go into
// another run with its columns.
void sift_reset(SiftState *s) {
    const LpSettings *ps = run_lp(s->env);
    s->method = work_method_of(ps->siftalg);
    s->crossover = run_bar(s->env)->barcrossalg;
    s->phase = 0;
    s->run_state = SIFT_STOPPED;
    s->changed = s->added = s->removed = 0;
}

SiftState *sift_create(Environment *env, Problem *lp, int start_kind, int *status) {
    // The zeroed memory is needed: sift_set_pricing_hook compares the hook before it was ever set,
    // and sift_destroy tests the work LP pointer.
    SiftState *s = alloc_zeroed<SiftState>(1);
    *status = 0;
    if (!s) {
        *status = QVRERR_NO_MEMORY;
        return nullptr;
    }
    s->env = env;
    s->sifted = lp;
    s->saved_scaind = run_lp(env)->scaind;
    s->start_kind = start_kind;
    s->start_time = timer_elapsed(env);
    sift_reset(s);
    sift_perturb_init(&s->perturb, s);
    if (sift_set_pricing_hook(s, nullptr, nullptr)) {
        sift_destroy(&s);
        *status = QVRERR_NO_MEMORY;
    }
    return s;
}

// Gives up what the record owns, then the record itself; a null record is accepted. The order
// matters, because the pricing data, the perturbation block and the work LP are all reached
// through the record.
void sift_destroy(SiftState **pp) {
    SiftState *s = *pp;
    if (!s) return;
    // The record owns the pricing data only under the default hook. Data passed in with another
    // hook belongs to its caller and is not freed here.
    if (s->hook == sift_default_pricing_hook) {
        SiftPricingData *data = static_cast<SiftPricingData *>(s->hook_data);
        sift_pricing_data_free(&data);
    }
    sift_perturb_free(&s->perturb);
    // The three maps share one block that starts at full_to_work, so this also frees col_state and
    // work_to_full.
    mem_free(&s->full_to_work);
    // The work LP an optimiser ran on may hold other engines' records: the sifted problem lets
    // go of it, and the solve layer frees it with them.
    if (s->work && s->sifted) lp_release_problem(s->env, s->sifted, &s->work);
    // Reached with a work LP when there is no sifted problem, or when the release above left the
    // pointer set.
    if (s->work) lp_free_model_problem(s->env, &s->work);
    mem_free(pp);
}

// Makes room for rows + cols entries in each map, enough for one artificial per row and every
// sifted column at once. The maps never shrink, and a failed allocation leaves the old ones in
// place.
int sift_grow_maps(SiftState *s, int rows, int cols) {
    const int need = rows + cols;
    if (need <= s->map_capacity) return 0;
    int *block = alloc_array<int>(3 * static_cast<size_t>(need));
    if (!block) return QVRERR_NO_MEMORY;
    // One block holds the three maps end to end. With 3 rows and 5 columns need is 8, so the maps
    // start at 0, 8 and 16. As the offsets depend on the capacity, growing has to copy each map
    // separately.
    int *f2w = block, *state = block + need, *w2f = block + 2 * need;
    const int old = s->map_capacity;
    if (old) {
        std::copy_n(s->full_to_work, old, f2w);
        std::copy_n(s->col_state, old, state);
        std::copy_n(s->work_to_full, old, w2f);
    }
    // New entries get defaults, with -1 in full_to_work for a column outside the work LP. The
    // building and adding of columns later write the real values.
    for (int p = old; p < need; ++p) {
        w2f[p] = p - rows;
        f2w[p] = -1;
        state[p] = SIFT_AT_LOWER;
    }
    mem_free(&s->full_to_work);
    s->full_to_work = f2w;
    s->col_state = state;
    s->work_to_full = w2f;
    s->map_capacity = need;
    return 0;
}

// Gives the bounds under which listed columns enter the work LP. With a perturbation active this
// may also change the record's perturbed bounds, so a caller that can fail afterwards must save
// them first, as sift_add_columns does.
void sift_column_bounds(SiftPerturbation *control, int cnt, const int *list, double *lower,
                        double *upper) {
    SiftState *s = control->owner;
    const LpData *d = s->sifted->data;
    for (int k = 0; k < cnt; ++k) {
        const int j = list[k];
        if (j < 0) {
            // A negative entry stands for a row's artificial, which enters fixed at zero.
            lower[k] = upper[k] = 0.0;
            continue;
        }
        if (!s->pert_lb) {
            lower[k] = d->lb[j];
            upper[k] = d->ub[j];
            continue;
        }
        // A bound still at its true value is perturbed as the column enters.
        if (s->pert_lb[j] == d->lb[j] && d->lb[j] > -kSiftInf)
            s->pert_lb[j] = d->lb[j] - control->magnitude * rng_next_double(s->env);
        // The exact comparison picks out bounds that have not moved yet. A column that left and
        // returns keeps its earlier perturbed bound, so repeated entries do not make it drift.
        if (s->pert_ub[j] == d->ub[j] && d->ub[j] < kSiftInf)
            s->pert_ub[j] = d->ub[j] + control->magnitude * rng_next_double(s->env);
        lower[k] = s->pert_lb[j];
        upper[k] = s->pert_ub[j];
    }
}

// Moves the fixed contributions of columns resting at a bound out of the work LP's right-hand
// sides (sign 1, the column enters) or into them (sign -1, it leaves). The column states must
// still name the bound at the time of the call, since they decide which value is used.
int sift_shift_rhs(SiftState *s, double sign, int cnt, const int *list) {
    const LpData *d = s->sifted->data;
    const int m = d->rows;
    double *rhs = nullptr;
    bool changed = false;
    // The new constant is kept aside until the right-hand sides are accepted, so a failure leaves
    // both at their old values.
    double constant = s->obj_constant;
    int status = 0;
    for (int k = 0; k < cnt; ++k) {
        const int j = list[k];
        if (j < 0) continue;
        const int state = s->col_state[j];
        // Columns in the work LP have their contribution there already, and a free column outside
        // it rests at zero.
        if (state != SIFT_AT_LOWER && state != SIFT_AT_UPPER) continue;
        const double b = held_bound(s, j, state == SIFT_AT_UPPER);
        if (b == 0.0) continue;
        // The right-hand sides are fetched at the first nonzero contribution. A list whose columns
        // all rest at zero therefore costs no allocation and no change to the work LP.
        if (!rhs) {
            rhs = alloc_array<double>(std::max(m, 1));
            if (!rhs) return QVRERR_NO_MEMORY;
            if (m > 0 && s->work) {
                status = lp_get_rhs(s->env, s->work, rhs, 0, m - 1);
                if (status) goto done;
            }
        }
        for (int e = d->matbeg[j], end = e + d->matcnt[j]; e < end; ++e)
            rhs[d->matind[e]] += sign * b * d->matval[e];
        // The constant moves against the right-hand side. A column with bound 2, coefficient 3 and
        // cost 5 adds 6 to its row and takes 10 off the constant as it enters; leaving does the
        // reverse.
        constant -= sign * b * d->obj[j];
        changed = true;
    }
    if (changed) {
        if (s->work && m > 0) {
            int *index = alloc_array<int>(m);
            if (!index) {
                status = QVRERR_NO_MEMORY;
                goto done;
            }
            for (int i = 0; i < m; ++i) index[i] = i;
            status = lp_chg_rhs(s->env, s->work, m, index, rhs);
            mem_free(&index);
            if (status) goto done;
        }
        s->obj_constant = constant;
    }
done:
    mem_free(&rhs);
    return status;
}

// Computes the right-hand sides and the constant from the held problem again instead of correcting
// the present ones, which also drops rounding left by earlier shifts. It needs an existing work
// LP.
int sift_reset_work_rhs(SiftState *s) {
    const LpData *d = s->sifted->data;
    const int m = d->rows, n = d->cols;
    // The same array lists first the rows and then the outside columns, hence the larger of the
    // two sizes.
    int *index = alloc_array<int>(std::max(std::max(m, n), 1));
    if (!index) return QVRERR_NO_MEMORY;
    int status = 0;
    if (m > 0) {
        for (int i = 0; i < m; ++i) index[i] = i;
        status = lp_chg_rhs(s->env, s->work, m, index, d->rhs);
    }
    if (!status) {
        // The constant must be reset before the shift, which adds the outside columns' costs to
        // whatever value it finds.
        s->obj_constant = d->obj_offset;
        int cnt = 0;
        for (int j = 0; j < n; ++j)
            if (s->col_state[j] != SIFT_IN_WORK) index[cnt++] = j;
        // Free columns may be on the list too; the shift passes over them.
        status = sift_shift_rhs(s, -1.0, cnt, index);
    }
    mem_free(&index);
    return status;
}

// Puts the held problem's own bounds back on the work columns, even while perturbed ones exist,
// and recomputes the constant from the same bounds.
int sift_reset_work_bounds(SiftState *s) {
    const LpData *d = s->sifted->data;
    const int m = d->rows, wc = s->work_cols;
    const int total = wc + m;
    int *index = alloc_array<int>(std::max(total, 1));
    char *lu = alloc_array<char>(std::max(total, 1));
    double *bd = alloc_array<double>(std::max(total, 1));
    int status = 0;
    if (!index || !lu || !bd) {
        status = QVRERR_NO_MEMORY;
    } else {
        int cnt = 0;
        // Outside phase 1 the artificials are fixed at zero again by setting both bounds at once.
        // In phase 1 their bounds are left alone.
        if (s->phase != 1)
            for (int p = 0; p < m; ++p) {
                index[cnt] = p;
                lu[cnt] = 'B';
                bd[cnt++] = 0.0;
            }
        for (int p = m; p < wc; ++p) {
            index[cnt] = p;
            lu[cnt] = 'L';
            bd[cnt++] = d->lb[s->work_to_full[p]];
        }
        // Lower bounds go in one call and upper bounds in a second, so the arrays are used twice
        // and never need more than one entry per work position.
        if (cnt) status = lp_chg_bds(s->env, s->work, cnt, index, lu, bd, spx_column_bound_hooks());
        cnt = 0;
        for (int p = m; p < wc && !status; ++p) {
            index[cnt] = p;
            lu[cnt] = 'U';
            bd[cnt++] = d->ub[s->work_to_full[p]];
        }
        if (cnt && !status) status = lp_chg_bds(s->env, s->work, cnt, index, lu, bd, spx_column_bound_hooks());
    }
    if (!status) {
        // With an offset of 1 and one outside column of cost 5 at lower bound 2, the constant
        // becomes 11. Columns in the work LP add nothing, since its own objective counts them.
        double constant = d->obj_offset;
        for (int j = 0; j < d->cols; ++j) {
            if (s->col_state[j] == SIFT_AT_LOWER) constant += d->obj[j] * d->lb[j];
            else if (s->col_state[j] == SIFT_AT_UPPER) constant += d->obj[j] * d->ub[j];
        }
        s->obj_constant = constant;
    }
    mem_free(&index);
    mem_free(&lu);
    mem_free(&bd);
    return status;
}

// Gives the work LP the held problem's costs, sense, bounds and right-hand sides. The phase itself
// is not changed, so a caller leaving phase 1 must set it first for the artificials to be fixed.
int sift_reset_work_objective(SiftState *s) {
    const LpData *d = s->sifted->data;
    const int wc = s->work_cols;
    int *index = alloc_array<int>(std::max(wc, 1));
    double *cost = alloc_array<double>(std::max(wc, 1));
    int status = 0;
    if (!index || !cost) {
        status = QVRERR_NO_MEMORY;
    } else {
        for (int p = 0; p < wc; ++p) {
            const int j = s->work_to_full[p];
            index[p] = p;
            // Artificials have a negative map entry and no cost in the held problem.
            cost[p] = j < 0 ? 0.0 : d->obj[j];
        }
        if (wc) status = lp_chg_obj(s->env, s->work, wc, index, cost);
        if (!status) status = lp_chg_obj_sen(s->env, s->work, d->objsen);
        if (!status) status = sift_reset_work_bounds(s);
        // This runs last and starts the constant from the offset again, so the sum made with the
        // bounds is replaced and not counted twice.
        if (!status) status = sift_reset_work_rhs(s);
    }
    mem_free(&index);
    mem_free(&cost);
    return status;
}

// The maps and column states change only once the work LP holds the new columns, and a
// failure takes the right-hand sides and the perturbed bounds back, so that a pricing that
// goes on after a refused change still finds the record and the work LP in step.
int sift_add_columns(SiftState *s, const int *list, int cnt) {
    if (cnt <= 0) return 0;
    const LpData *d = s->sifted->data;
    double *cost = nullptr, *lower = nullptr, *upper = nullptr, *val = nullptr;
    double *saved_pert = nullptr;
    int *beg = nullptr, *ind = nullptr;
    long nz = 0;
    int status = 0;
    if (s->work) {
        // An artificial has a single entry, in its own row.
        for (int k = 0; k < cnt; ++k) nz += list[k] < 0 ? 1 : d->matcnt[list[k]];
        cost = alloc_array<double>(cnt);
        lower = alloc_array<double>(cnt);
        upper = alloc_array<double>(cnt);
        beg = alloc_array<int>(cnt);
        ind = alloc_array<int>(std::max<long>(nz, 1));
        val = alloc_array<double>(std::max<long>(nz, 1));
        if (s->pert_lb) saved_pert = alloc_array<double>(2 * static_cast<size_t>(cnt));
        if (!cost || !lower || !upper || !beg || !ind || !val || (s->pert_lb && !saved_pert))
            status = QVRERR_NO_MEMORY;
    }
    // The shift must come before sift_column_bounds. It has to take out the contribution with the
    // bound that went into the right-hand sides, and entering may perturb that bound.
    if (!status) status = sift_shift_rhs(s, 1.0, cnt, list);
    if (!status && s->work) {
        // In phase 1 the sifted columns enter with zero cost.
        const double g = s->phase == 1 ? 0.0 : 1.0;
        int e = 0;
        for (int k = 0; k < cnt; ++k) {
            const int j = list[k];
            beg[k] = e;
            if (j < 0) {
                cost[k] = 0.0;
                // Undoes the coding of artificials, where row i is written as -(i + 1): entry -3
                // gives row 2.
                ind[e] = -j - 1;
                val[e++] = 1.0;
                continue;
            }
            cost[k] = g * d->obj[j];
            for (int q = d->matbeg[j], end = q + d->matcnt[j]; q < end; ++q) {
                ind[e] = d->matind[q];
                val[e++] = d->matval[q];
            }
        }
        if (saved_pert)
            for (int k = 0; k < cnt; ++k) {
                const int j = list[k];
                // Artificials have no perturbed bounds; their slots are filled but skipped when
                // the bounds are restored.
                saved_pert[2 * k] = j < 0 ? 0.0 : s->pert_lb[j];
                saved_pert[2 * k + 1] = j < 0 ? 0.0 : s->pert_ub[j];
            }
        sift_column_bounds(&s->perturb, cnt, list, lower, upper);
        status = lp_add_cols(s->env, s->work, cnt, e, cost, beg, ind, val, lower, upper, nullptr);
        if (status) {
            // The columns stay outside: their bounds as the shift saw them, then their
            // contributions back into the right-hand sides.
            if (saved_pert)
                for (int k = cnt - 1; k >= 0; --k) {
                    const int j = list[k];
                    if (j < 0) continue;
                    s->pert_lb[j] = saved_pert[2 * k];
                    s->pert_ub[j] = saved_pert[2 * k + 1];
                }
            sift_shift_rhs(s, -1.0, cnt, list);
        }
    }
    if (!status) {
        // The work LP appends new columns in list order, so entry k stands at the old column count
        // plus k.
        const int first = s->work_cols;
        for (int k = 0; k < cnt; ++k) {
            s->work_to_full[first + k] = list[k];
            if (list[k] >= 0) {
                s->full_to_work[list[k]] = first + k;
                s->col_state[list[k]] = SIFT_IN_WORK;
            }
        }
        s->work_cols += cnt;
    }
    mem_free(&cost);
    mem_free(&lower);
    mem_free(&upper);
    mem_free(&beg);
    mem_free(&ind);
    mem_free(&val);
    mem_free(&saved_pert);
    return status;
}

// The held contributions move into the right-hand sides before the work LP loses the
// columns, so that either step failing can be taken back and the record stays in step with
// the work LP.
int sift_remove_columns(SiftState *s, const int *list, int cnt) {
    if (cnt <= 0) return 0;
    const LpData *d = s->sifted->data;
    const int m = d->rows, wc = s->work_cols;
    // Several arrays are needed before anything is changed, so running out of memory here leaves
    // the record as it was.
    double *x = alloc_array<double>(std::max(wc, 1));
    int *cstat = alloc_array<int>(std::max(wc, 1));
    int *delstat = alloc_zeroed<int>(std::max(wc, 1));
    int *kept = alloc_array<int>(cnt);
    int status = 0, nkept = 0;
    if (!x || !cstat || !delstat || !kept) {
        status = QVRERR_NO_MEMORY;
        goto done;
    }
    // Only positions from the first removable one on may leave.
    for (int k = 0; k < cnt; ++k)
        if (list[k] >= 0 && s->full_to_work[list[k]] >= s->first_removable) kept[nkept++] = list[k];
    // A list with nothing removable counts as success and changes nothing.
    if (!nkept) goto done;
    // The values are read while the columns are still in the work LP; they decide below at which
    // bound a column comes to rest.
    status = lp_get_x(s->env, s->work, x, 0, wc - 1);
    if (status) goto done;
    {
        // A missing basis is no error. Status 1 is then assumed for each column, which leads to
        // the choice by value and bounds.
        const bool have_stat = lp_get_base(s->env, s->work, cstat, nullptr) == 0;
        for (int k = 0; k < nkept; ++k) {
            const int j = kept[k], p = s->full_to_work[j];
            const double l = d->lb[j], u = d->ub[j];
            const int st = have_stat ? cstat[p] : 1;
            int state;
            // These statuses are taken over unchanged as the column state. Any other status has no
            // bound to go with it, so the tests below pick one.
            if (st == 0 || st == 2 || st == 3) {
                state = st;
            } else if (l > -kSiftInf && u >= kSiftInf) {
                state = SIFT_AT_LOWER;
            } else if (l > -kSiftInf) {
                // With both bounds finite the nearer one is taken, and a tie goes to the lower.
                // For bounds 0 and 10, value 3 compares 7 with 3 and rests at the lower, value 8
                // compares 2 with 8 and rests at the upper.
                state = u - x[p] >= x[p] - l ? SIFT_AT_LOWER : SIFT_AT_UPPER;
            } else {
                // Without a finite lower bound the column rests at its upper bound, or at zero as
                // a free column when that is infinite too.
                state = u >= kSiftInf ? SIFT_FREE : SIFT_AT_UPPER;
            }
            s->col_state[j] = state;
            delstat[p] = 1;
        }
    }
    // The states had to be set first, because the shift passes over columns still marked as in the
    // work LP.
    status = sift_shift_rhs(s, -1.0, nkept, kept);
    if (!status) {
        status = lp_del_set_cols(s->env, s->work, delstat);
        // The opposite shift relies on the states just chosen, which is why they are put back to
        // SIFT_IN_WORK only afterwards.
        if (status) sift_shift_rhs(s, 1.0, nkept, kept);
    }
    if (status) {
        for (int k = 0; k < nkept; ++k) s->col_state[kept[k]] = SIFT_IN_WORK;
        goto done;
    }
    for (int k = 0; k < nkept; ++k) s->full_to_work[kept[k]] = -1;
    // delstat now gives each old position its new one (-1 deleted); positions keep order.
    for (int p = m; p < wc; ++p) {
        // As order is kept, q is never above p, so the map can be closed up in place from the
        // front. If position 3 of 2 to 4 is deleted, the entry at 4 moves to 3 and its column is
        // told so.
        const int q = delstat[p];
        if (q < 0) continue;
        const int j = s->work_to_full[p];
        s->work_to_full[q] = j;
        if (j >= 0) s->full_to_work[j] = q;
    }
    // Each kept entry counts as one lost position, so the list must not name a column twice;
    // sift_del_cols checks this before the call.
    s->work_cols = wc - nkept;
done:
    mem_free(&x);
    mem_free(&cstat);
    mem_free(&delstat);
    mem_free(&kept);
    return status;
}

// Builds a work LP of all rows and one artificial per row, with every sifted column outside. A
// work LP that exists already keeps its columns and gets only its objective, bounds and right-hand
// sides reset. The maps must have been grown to rows + cols before.
int sift_build_work_lp(SiftState *s) {
    s->phase = 0;
    Problem *lp = s->sifted;
    const LpData *d = lp->data;
    if (s->work) {
        int status = sift_reset_work_objective(s);
        if (!status) status = lp_chg_obj_sen(s->env, s->work, d->objsen);
        if (!status) status = sift_reset_work_rhs(s);
        return status;
    }
    const int m = d->rows, n = d->cols;
    for (int j = 0; j < n; ++j) {
        s->full_to_work[j] = -1;
        // A finite lower bound is preferred, then a finite upper one. A column between minus
        // infinity and 7 starts at 7, and one without finite bounds starts free at zero.
        s->col_state[j] = d->lb[j] > -kSiftInf ? SIFT_AT_LOWER
                          : d->ub[j] >= kSiftInf ? SIFT_FREE
                                                 : SIFT_AT_UPPER;
    }
    // Must be zero before the artificials are added, so that they take positions 0 to m - 1. Other
    // methods rely on sifted columns starting at position m.
    s->work_cols = 0;
    int status = 0;
    s->work = lp_create(s->env, &status, d->name);
    if (!s->work) return status;
    // The work LP acts for the sifted problem: its callbacks report that problem's owner.
    s->work->owner = lp->owner;
    double *range = nullptr;
    int *artificial = alloc_array<int>(std::max(m, 1));
    if (!artificial) status = QVRERR_NO_MEMORY;
    if (!status && d->rngval && m > 0) {
        range = alloc_array<double>(m);
        if (!range) status = QVRERR_NO_MEMORY;
        for (int i = 0; range && i < m; ++i) {
            const double r = d->rngval[i];
            // A range of 6 in a row with scale 2 becomes 3. One beyond kInfThreshold in size
            // passes undivided, as it stands for infinity.
            range[i] = (d->row_scale && std::abs(r) <= kInfThreshold) ? r / d->row_scale[i] : r;
        }
    }
    if (!status && m > 0)
        status = lp_new_rows(s->env, s->work, m, d->rhs, d->sense, range, nullptr);
    // The extra 1 keeps row 0 apart from sifted column 0.
    for (int i = 0; artificial && i < m; ++i) artificial[i] = -(i + 1);
    if (!status) status = sift_add_columns(s, artificial, m);
    if (!status) status = lp_chg_obj_sen(s->env, s->work, d->objsen);
    // The rows were created with the plain right-hand sides; this brings in the contributions of
    // the columns resting at nonzero bounds.
    if (!status) status = sift_reset_work_rhs(s);
    mem_free(&range);
    mem_free(&artificial);
    if (status) {
        // A work LP built in part would be taken as complete by the next run of a kept
        // record: drop it, so that run builds it again.
        for (int j = 0; j < n; ++j) s->full_to_work[j] = -1;
        s->work_cols = 0;
        lp_free_model_problem(s->env, &s->work);   // never optimised: the model's alone
    }
    return status;
}

// ---- Hook --------------------------------------------------------------------------------

int sift_default_pricing_hook(Environment *env, SiftState *sift, void *reserved, void *data) {
    return sift_default_pricing(static_cast<SiftPricingData *>(data), env, sift, reserved);
}

// Installs a pricing hook, or the default one with new data when none is given. The record frees
// the default hook's data as it is replaced, but never data that came with another hook.
int sift_set_pricing_hook(SiftState *s, SiftPricingHook hook, void *data) {
    if (!hook) {
        SiftPricingData *fresh = nullptr;
        // The new data is made before the old is freed, so a failure leaves the present hook
        // usable.
        if (sift_pricing_data_create(&fresh)) return QVRERR_NO_MEMORY;
        if (s->hook == sift_default_pricing_hook) {
            SiftPricingData *old = static_cast<SiftPricingData *>(s->hook_data);
            sift_pricing_data_free(&old);
        }
        s->hook = sift_default_pricing_hook;
        s->hook_data = fresh;
        return 0;
    }
    if (hook != sift_default_pricing_hook && s->hook == sift_default_pricing_hook) {
        SiftPricingData *old = static_cast<SiftPricingData *>(s->hook_data);
        sift_pricing_data_free(&old);
    }
    s->hook = hook;
    s->hook_data = data;
    return 0;
}

// ---- Queries and changes of a pricing routine --------------------------------------------

int sift_num_rows(const SiftState *s) { return s->sifted->data->rows; }
int sift_num_cols(const SiftState *s) { return s->sifted->data->cols; }

// Gives the objective of the whole held problem by adding the outside columns' share: 12 in the
// work LP with a constant of 3 gives 15. Phase 1 leaves the constant out, since it is made from
// real costs. The output is written only on success.
int sift_get_objval(SiftState *s, double *objval) {
    if (!objval) return QVRERR_NULL_POINTER;
    if (!s->work) return QVRERR_NO_PROBLEM;
    double v = 0.0;
    const int status = lp_get_obj_val(s->env, s->work, &v);
    if (status) return status;
    *objval = s->phase == 1 ? v : v + s->obj_constant;
    return 0;
}

namespace {

// The frame of the four range queries: QVRERR_NULL_POINTER for a NULL array with begin <= end,
// QVRERR_INDEX_RANGE after a printed range failure, QVRERR_NO_PROBLEM while the record has no work
// LP (nothing to read, and no maps yet), else 0 (an empty range included).
int range_frame(SiftState *s, const char *name, const void *array, int begin, int end,
                int count) {
    // A null array passes when begin is greater than end, because nothing would be written to it.
    if (!array && begin <= end) return QVRERR_NULL_POINTER;
    if (!err_check_begin_end(s->env, name, begin, end, 0, count)) return QVRERR_INDEX_RANGE;
    if (!s->work) return QVRERR_NO_PROBLEM;
    return 0;
}

}  // namespace

// Columns in the work LP take their reduced cost from it. The others are priced here with the work
// LP's duals, which works because both problems have the same rows in the same order.
int sift_get_dj(SiftState *s, double *dj, int begin, int end) {
    const LpData *d = s->sifted->data;
    int status = range_frame(s, "QVRsiftgetdj", dj, begin, end, d->cols);
    if (status || begin > end) return status;
    const int m = d->rows, wc = s->work_cols;
    double *pi = alloc_array<double>(std::max(m, 1));
    double *wdj = alloc_array<double>(std::max(wc, 1));
    if (!pi || !wdj) status = QVRERR_NO_MEMORY;
    if (!status && m > 0) status = lp_get_pi(s->env, s->work, pi, 0, m - 1);
    if (!status && wc > 0) status = lp_get_dj(s->env, s->work, wdj, 0, wc - 1);
    if (!status) {
        const double g = s->phase == 1 ? 0.0 : 1.0;
        for (int j = begin; j <= end; ++j) {
            const int p = s->full_to_work[j];
            if (p >= 0) {
                dj[j - begin] = wdj[p];
                continue;
            }
            // Cost 5, dual 2 and coefficient 3 give 5 - 6 = -1, or -6 in phase 1, where the cost
            // counts as zero.
            double v = g * d->obj[j];
            for (int e = d->matbeg[j], stop = e + d->matcnt[j]; e < stop; ++e)
                v -= pi[d->matind[e]] * d->matval[e];
            dj[j - begin] = v;
        }
    }
    mem_free(&pi);
    mem_free(&wdj);
    return status;
}

// Joins the work LP's values with the resting values of the outside columns. Those are the held
// problem's own bounds, not perturbed ones.
int sift_get_x(SiftState *s, double *x, int begin, int end) {
    const LpData *d = s->sifted->data;
    int status = range_frame(s, "QVRsiftgetx", x, begin, end, d->cols);
    if (status || begin > end) return status;
    const int wc = s->work_cols;
    double *wx = alloc_array<double>(std::max(wc, 1));
    if (!wx) return QVRERR_NO_MEMORY;
    status = wc > 0 ? lp_get_x(s->env, s->work, wx, 0, wc - 1) : 0;
    if (!status)
        for (int j = begin; j <= end; ++j) {
            double v = 0.0;
            switch (s->col_state[j]) {
            case SIFT_IN_WORK: v = wx[s->full_to_work[j]]; break;
            case SIFT_AT_LOWER: v = d->lb[j]; break;
            case SIFT_AT_UPPER: v = d->ub[j]; break;
            // A free column outside the work LP keeps the zero set above.
            default: break;
            }
            x[j - begin] = v;
        }
    mem_free(&wx);
    return status;
}

// Row indices are the same in both problems, so the duals need no mapping.
int sift_get_pi(SiftState *s, double *pi, int begin, int end) {
    int status = range_frame(s, "QVRsiftgetpi", pi, begin, end, s->sifted->data->rows);
    if (status || begin > end) return status;
    return lp_get_pi(s->env, s->work, pi, begin, end);
}

// The work LP's slacks serve for the whole problem, because the outside columns' contributions are
// already in its right-hand sides.
int sift_get_slack(SiftState *s, double *slack, int begin, int end) {
    int status = range_frame(s, "QVRsiftgetslack", slack, begin, end, s->sifted->data->rows);
    if (status || begin > end) return status;
    return lp_get_slack(s->env, s->work, slack, begin, end);
}

namespace {

// Every entry a sifted column, none twice, each in the work LP at a removable position
// (removal) or outside it (addition). The states are marked negative while checking and
// always put back.
bool list_is_acceptable(SiftState *s, const int *list, int cnt, bool removal) {
    if (!list) return false;
    const int n = s->sifted->data->cols;
    int k = 0;
    bool ok = true;
    for (; k < cnt; ++k) {
        const int j = list[k];
        // A negative state means that an earlier entry marked this column, so the list names it
        // twice.
        if (j < 0 || j >= n || s->col_state[j] < 0) {
            ok = false;
            break;
        }
        const int p = s->full_to_work[j];
        if (removal ? (p < 0 || p < s->first_removable) : p >= 0) {
            ok = false;
            break;
        }
        // The mapping is its own inverse: 0 becomes -1 and 3 becomes -4, and a second use restores
        // them. Plain negation would leave state 0 unmarked.
        s->col_state[j] = -1 - s->col_state[j];
    }
    // Just the first k entries were marked; the entry that failed was not, unless it repeats one
    // of them.
    for (int q = 0; q < k; ++q) s->col_state[list[q]] = -1 - s->col_state[list[q]];
    return ok;
}

}  // namespace

// The whole list is checked before anything changes, so one bad entry refuses the request. An
// empty list succeeds even without a work LP.
int sift_del_cols(SiftState *s, const int *list, int cnt) {
    if (cnt <= 0) return 0;
    if (!s->work || !list_is_acceptable(s, list, cnt, true)) return QVRERR_INDEX_RANGE;
    const int status = sift_remove_columns(s, list, cnt);
    if (!status) {
        s->changed = 1;
        // Adding the full count is right here, since each entry passed the check for a removable
        // position and none is dropped later.
        s->removed += cnt;
    }
    return status;
}

int sift_add_cols(SiftState *s, const int *list, int cnt) {
    if (cnt <= 0) return 0;
    if (!s->work || !list_is_acceptable(s, list, cnt, false)) return QVRERR_INDEX_RANGE;
    const int status = sift_add_columns(s, list, cnt);
    if (!status) {
        s->changed = 1;
        s->added += cnt;
    }
    return status;
}

int sift_set_method(SiftState *s, int method) {
    // -1 stops the run at the next work solve; a value that names no method would leave the
    // work LP unsolved and the run ending without a solution, yet successful.
    if (method < -1 || method > LPMETHOD_CONCURRENT) return QVRERR_BAD_ARGUMENT;
    // Setting the method already in use does not count as a change.
    if (method != s->method) {
        s->method = method;
        s->changed = 1;
    }
    return 0;
}

// ---- Perturbation control ----------------------------------------------------------------

void sift_perturb_init(SiftPerturbation *c, SiftState *sift) {
    c->owner = sift;
    c->stall_limit = 2;
    c->magnitude = 1e-6;
    c->stall_count = 2;
    c->note_phase = -1;
    c->note_objective = 1e75;
}

// Records the phase and objective of this step. A nonzero reset starts the stall count at 0,
// otherwise it grows by one.
void sift_progress_note(SiftPerturbation *c, double objective, int reset) {
    c->note_phase = c->owner->phase;
    c->note_objective = objective;
    c->stall_count = reset ? 0 : c->stall_count + 1;
}

int sift_perturb_active(const SiftPerturbation *c) { return c->owner->pert_lb != nullptr; }

// Ends a perturbation by dropping its bounds, so held_bound goes back to the true ones. The work
// LP's bounds are not touched here.
void sift_perturb_free(SiftPerturbation *c) {
    SiftState *s = c->owner;
    if (!s) return;
    mem_free(&s->pert_lb);
    // The upper array lies in the block just freed, so its pointer is only cleared.
    s->pert_ub = nullptr;
}

// Perturbs the columns now in the work LP. Those outside keep their bounds until
// sift_column_bounds perturbs them on entry, so the right-hand sides still match the bounds they
// were made with.
int sift_perturb_start(SiftState *s) {
    SiftPerturbation *c = &s->perturb;
    const LpData *d = s->sifted->data;
    const int n = d->cols, m = d->rows;
    // A second start keeps the arrays and perturbs further from the bounds already moved.
    if (!s->pert_lb) {
        double *block = alloc_array<double>(2 * static_cast<size_t>(std::max(n, 1)));
        if (!block) return QVRERR_NO_MEMORY;
        std::copy_n(d->lb, n, block);
        std::copy_n(d->ub, n, block + n);
        s->pert_lb = block;
        s->pert_ub = block + n;
    }
    // The first m positions are artificials, which are not perturbed and have no entry in these
    // arrays.
    const int cnt = s->work_cols - m;
    int *index = alloc_array<int>(std::max(cnt, 1));
    char *lu = alloc_array<char>(std::max(cnt, 1));
    double *bd = alloc_array<double>(std::max(cnt, 1));
    int status = 0;
    if (!index || !lu || !bd) {
        status = QVRERR_NO_MEMORY;
    } else {
        for (int p = m; p < s->work_cols; ++p) {
            const int j = s->work_to_full[p];
            if (s->pert_lb[j] > -kSiftInf) s->pert_lb[j] -= c->magnitude * rng_next_double(s->env);
            if (s->pert_ub[j] < kSiftInf) s->pert_ub[j] += c->magnitude * rng_next_double(s->env);
        }
        // The first pass sends the lower bounds and the second the upper ones.
        for (int pass = 0; pass < 2 && !status && cnt > 0; ++pass) {
            for (int k = 0; k < cnt; ++k) {
                const int p = m + k, j = s->work_to_full[p];
                index[k] = p;
                lu[k] = pass ? 'U' : 'L';
                bd[k] = pass ? s->pert_ub[j] : s->pert_lb[j];
            }
            status = lp_chg_bds(s->env, s->work, cnt, index, lu, bd, spx_column_bound_hooks());
        }
    }
    mem_free(&index);
    mem_free(&lu);
    mem_free(&bd);
    if (status) return status;
    // Each successful start makes the next one gentler and later: magnitude goes from 1e-6 to
    // 5e-7, and the stall limit from 2 to 4. A failure returns before this and leaves both
    // unchanged.
    c->magnitude *= 0.5;
    c->stall_limit *= 2;
    sift_progress_note(c, 1e75, 1);
    const LpSettings *ps = run_lp(s->env);
    // With the setting at 0 the run goes over to the barrier, even if a pricing routine had chosen
    // another method. A method named in the settings is kept.
    if (s->method != LPMETHOD_BARRIER && ps->siftalg == 0) s->method = LPMETHOD_BARRIER;
    if (ps->siftdisplay) msg_print(s->env->chan_results, "Sifting perturbation started\n");
    return 0;
}
