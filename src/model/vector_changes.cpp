// In-place changes of the model's vectors: objective sense, bounds, objective coefficients,
// right-hand sides, range values and senses. Items of pending rows and columns change in the
// cache. Each change adjusts the start and repairs the statuses of a factored basis so that
// the change code can keep what stays valid.
#include <cmath>

#include "env/channels.h"
#include "env/env.h"
#include "env/error_codes.h"
#include "env/errors.h"
#include "env/memory.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "linalg/basis_status.h"
#include "model/changes.h"
#include "model/growth.h"
#include "model/model.h"
#include "model/operations.h"
#include "model/validate.h"

namespace {

// Count and array checks of the list changes; *done is set when there is nothing to do.
int list_frame(int count, const void *a, const void *b, bool *done) {
    if (count < 0) return QVRERR_BAD_ARGUMENT;
    *done = count == 0;
    if (*done) return 0;
    if (!a || !b) return QVRERR_NULL_POINTER;
    return 0;
}

// The list frame of a value change over columns ('c') or rows ('r'), then its checks: unique
// indices under DATACHECK; finite values and indices in range always.
int value_list_frame(Environment *env, Problem *lp, char kind, int cnt, const int *indices,
                     const double *values, bool *done) {
    int status = list_frame(cnt, indices, values, done);
    if (status || *done) return status;
    const int total = kind == 'c' ? lp_total_cols(lp) : lp_total_rows(lp);
    if (lp_datacheck_on(env)) status = lp_check_indices_unique(env, kind, total, cnt, indices);
    if (!status) status = lp_check_numbers(env, cnt, values);
    if (status) return status;
    return lp_check_index_range(env, kind, total, cnt, indices);
}

bool is_basic_in_solution(const Problem *lp, int j) {
    return lp->solution && lp->solution->cstat && lp->solution->cstat[j] == BS_BASIC;
}

// Range columns not basic in the factored solution get their statuses repaired.
void repair_range_statuses(Problem *lp) {
    if (!lp_has_factor(lp) || !lp->solution || !lp->solution->cstat) return;
    const LpData *d = lp->data;
    for (int j = d->cols; j < d->range_end; ++j)
        if (lp->solution->cstat[j] != BS_BASIC) lp_repair_status(lp->solution->cstat, d, j);
}

// The bound value a change of bound which ('L' or 'U') to v stores, in the caller's units:
// infinities at the library's infinity, values within 1e-10 of zero at zero. A lower bound of
// +infinity or an upper bound of -infinity is ignored with a warning (false).
bool bound_value(Environment *env, char which, double v, double *out) {
    if (which == 'L' ? v >= kInfThreshold : v <= -kInfThreshold) {
        msg_print(env->chan_warning, which == 'L' ? "Warning:  Infinity lower bound ignored.\n"
                                                  : "Warning:  -Infinity upper bound ignored.\n");
        return false;
    }
    *out = v <= -kInfThreshold ? -kInfBound
           : v >= kInfThreshold ? kInfBound
           : std::fabs(v) < 1e-10 ? 0.0
                                  : v;
    return true;
}

// The stored value of a finite bound is scaled with its column.
double stored_bound(const LpData *d, int j, double v) {
    const bool finite = v > -kInfBound && v < kInfBound;
    return finite && d->col_scale && d->row_scale ? v * d->col_scale[j] : v;
}

void set_lower(Environment *env, LpData *d, int j, double v) {
    if (bound_value(env, 'L', v, &v)) d->lb[j] = stored_bound(d, j, v);
}

void set_upper(Environment *env, LpData *d, int j, double v) {
    if (bound_value(env, 'U', v, &v)) d->ub[j] = stored_bound(d, j, v);
}

// A pending column takes a bound change under the rules of a stored one: which columns are
// still pending is not the caller's concern.
void set_pending_bounds(Environment *env, PendingCache *c, int j, char which, double v) {
    double u = 0.0;
    if ((which == 'L' || which == 'B') && bound_value(env, 'L', v, &u))
        lp_cache_set_bound(c, j, 'L', u);
    if ((which == 'U' || which == 'B') && bound_value(env, 'U', v, &u))
        lp_cache_set_bound(c, j, 'U', u);
}

// A column fixed before the change and free to move now leaves toward the bound that did not
// change, when its reduced cost says it may.
bool unfixes(const Problem *lp, int j, double oldlb, double oldub, double epopt, bool strict) {
    const LpData *d = lp->data;
    if (!(std::fabs(oldub - oldlb) < 1e-10) || std::fabs(d->ub[j] - d->lb[j]) < 1e-10)
        return false;
    if (!lp->solution || !lp->solution->dj) return false;
    double dj = std::fabs(lp->solution->dj[j]);
    return strict ? dj < epopt : dj <= epopt;
}

}  // namespace

// ---- Objective sense ----------------------------------------------------------------------

int lp_check_obj_sen(Environment *env, int maxormin) {
    return lp_datacheck_on(env) && maxormin != 1 && maxormin != -1 ? QVRERR_BAD_ARGUMENT : 0;
}

void lp_apply_obj_sen(Environment *env, Problem *lp, int sense) {
    lp->data->objsen = sense;
    lp_note_change(env, lp, ChangeCode::ObjectiveSenseChanged);
}

int lp_chg_obj_sen(Environment *env, Problem *lp, int maxormin) {
    int status = lp_check_obj_sen(env, maxormin);
    if (!status) {
        int sense = maxormin < 0 ? -1 : 1;
        if (sense != lp->data->objsen) lp_apply_obj_sen(env, lp, sense);
    }
    return status;
}

// ---- Bounds -------------------------------------------------------------------------------

// Statuses of a stored column after its bounds changed, in the factored solution and in the
// start basis.
static void after_bound_change(Environment *env, Problem *lp, int j, char which, double oldlb,
                               double oldub) {
    const LpData *d = lp->data;
    const double epopt = run_lp(env)->epopt;
    const int to = which == 'L' ? BS_UPPER : BS_LOWER;
    if (lp_has_factor(lp) && lp->solution && lp->solution->cstat && !is_basic_in_solution(lp, j)) {
        SolutionState *s = lp->solution;
        int basis_valid = 0;
        if (lp_has_simplex_basis(lp, &basis_valid) && unfixes(lp, j, oldlb, oldub, epopt, false))
            s->cstat[j] = to;
        if (s->cstat[j] == BS_FREE && d->lb[j] > -kInfBound && d->ub[j] < kInfBound &&
            s->psb_list.positions && j < s->psb_list.universe &&
            svec_list_find(&s->psb_list, j) >= 0)
            svec_list_remove(&s->psb_list, j);
        lp_repair_status(s->cstat, d, j);
    }
    if (lp_start_has_basis(lp) && lp->start->cstat[j] != BS_BASIC) {
        if (unfixes(lp, j, oldlb, oldub, epopt, true)) lp->start->cstat[j] = to;
        lp_repair_status(lp->start->cstat, d, j);
    }
}

int lp_prepare_chg_bds(Environment *env, Problem *lp, int cnt, const int *indices,
                       const char *lu, const double *bd, bool *nothing) {
    int status = list_frame(cnt, indices, lu, nothing);
    if (!status && !*nothing && !bd) status = QVRERR_NULL_POINTER;
    if (status || *nothing) return status;
    if (lp_datacheck_on(env)) status = lp_check_bound_types(env, cnt, lu);
    if (!status) status = lp_check_numbers(env, cnt, bd);
    if (status) return status;
    status = lp_check_index_range(env, 'c', lp_total_cols(lp), cnt, indices);
    if (status) return status;
    // A finite bound whose scaled value would count as infinite is set on unscaled data.
    if (lp_is_scaled(lp, nullptr))
        for (int k = 0; k < cnt; ++k) {
            const int j = indices[k];
            if (j < lp->data->cols && (lu[k] == 'L' || lu[k] == 'U' || lu[k] == 'B') &&
                !lp_scaled_bound_fits(bd[k], lp->data->col_scale[j])) {
                lp_give_up_scaling(env, lp);
                break;
            }
        }
    return 0;
}

void lp_apply_chg_bds(Environment *env, Problem *lp, int cnt, const int *indices,
                      const char *lu, const double *bd, const ColumnBoundHooks *hooks) {
    bool noted = false;
    for (int k = 0; k < cnt; ++k) {
        int j = indices[k];
        char which = lu[k];
        if (which != 'L' && which != 'U' && which != 'B') continue;
        if (j >= lp->data->cols) {
            set_pending_bounds(env, lp->data->cache, j, which, bd[k]);
            continue;
        }
        if (!noted) {
            lp_note_change(env, lp, ChangeCode::ColumnBoundsChanged);
            if (!hooks && lp->work) lp->stale_records |= STALE_WORK_COUNTS;
            noted = true;
        }
        LpData *d = lp->data;
        double oldlb = d->lb[j], oldub = d->ub[j];
        if (hooks) hooks->leave(lp, j);
        if (which == 'L' || which == 'B') set_lower(env, d, j, bd[k]);
        if (which == 'U' || which == 'B') set_upper(env, d, j, bd[k]);
        if (hooks) hooks->enter(lp, j);
        after_bound_change(env, lp, j, which, oldlb, oldub);
    }
    // Bounds the caller keeps apart that the scaled data would hold within the fixing width
    // would fix the column: the data go back to user units, and the next optimiser run
    // computes factors that keep them apart.
    if (lp_is_scaled(lp, nullptr))
        for (int k = 0; k < cnt; ++k)
            if (indices[k] < lp->data->cols && !lp_scaled_width_fits(lp->data, indices[k])) {
                lp_give_up_scaling(env, lp);
                break;
            }
}

int lp_chg_bds(Environment *env, Problem *lp, int cnt, const int *indices,
               const char *lu, const double *bd, const ColumnBoundHooks *hooks) {
    bool nothing = false;
    int status = lp_prepare_chg_bds(env, lp, cnt, indices, lu, bd, &nothing);
    if (!status && !nothing) lp_apply_chg_bds(env, lp, cnt, indices, lu, bd, hooks);
    return status;
}

// ---- Objective and right-hand sides -------------------------------------------------------

void lp_store_obj(Problem *lp, int j, double v) {
    LpData *d = lp->data;
    double old = d->obj[j];
    d->obj[j] = d->col_scale && d->row_scale ? v / d->col_scale[j] : v;
    if (lp_start_has_dual(lp)) lp->start->dj[j] += d->objsen * (d->obj[j] - old);
}

void lp_store_rhs(Problem *lp, int i, double v) {
    LpData *d = lp->data;
    double old = d->rhs[i];
    d->rhs[i] = d->row_scale && d->col_scale ? v / d->row_scale[i] : v;
    if (lp_start_has_primal(lp)) {
        double delta = d->rhs[i] - old;
        if (d->sense[i] == 'E' || d->sense[i] == 'L') lp->start->slack[i] += delta;
        else lp->start->slack[i] -= delta;
    }
}

int lp_check_value_list(Environment *env, Problem *lp, char kind, int cnt, const int *indices,
                        const double *values, bool *nothing) {
    return value_list_frame(env, lp, kind, cnt, indices, values, nothing);
}

void lp_apply_chg_obj(Environment *env, Problem *lp, int cnt, const int *indices,
                      const double *values) {
    bool noted = false;
    for (int k = 0; k < cnt; ++k) {
        int j = indices[k];
        LpData *d = lp->data;
        if (j >= d->cols) {
            lp_cache_set_obj(d->cache, j, values[k]);
            continue;
        }
        if (!noted) {
            lp_note_change(env, lp, ChangeCode::ObjectiveChanged);
            noted = true;
        }
        lp_store_obj(lp, j, values[k]);
    }
}

int lp_chg_obj(Environment *env, Problem *lp, int cnt, const int *indices,
               const double *values) {
    bool nothing = false;
    int status = value_list_frame(env, lp, 'c', cnt, indices, values, &nothing);
    if (!status && !nothing) lp_apply_chg_obj(env, lp, cnt, indices, values);
    return status;
}

void lp_apply_chg_rhs(Environment *env, Problem *lp, int cnt, const int *indices,
                      const double *values) {
    bool noted = false;
    for (int k = 0; k < cnt; ++k) {
        int i = indices[k];
        LpData *d = lp->data;
        if (i >= d->rows) {
            lp_cache_set_rhs(d->cache, i, values[k]);
            continue;
        }
        if (!noted) {
            lp_note_change(env, lp, ChangeCode::RhsChanged);
            noted = true;
        }
        lp_store_rhs(lp, i, values[k]);
    }
}

int lp_chg_rhs(Environment *env, Problem *lp, int cnt, const int *indices,
               const double *values) {
    bool nothing = false;
    int status = value_list_frame(env, lp, 'r', cnt, indices, values, &nothing);
    if (!status && !nothing) lp_apply_chg_rhs(env, lp, cnt, indices, values);
    return status;
}

// ---- Range values and senses --------------------------------------------------------------

int lp_chg_rng_val(Environment *env, Problem *lp, int cnt, const int *indices,
                   const double *values) {
    bool done = false, noted = false;
    int status = value_list_frame(env, lp, 'r', cnt, indices, values, &done);
    if (status || done) goto out;
    status = lp_ensure_range_values(env, lp);
    if (status) goto out;
    // A range column's factor is 1 / r_i: a range value of a ranged row that would count as
    // infinite once scaled is set on unscaled data (other rows are checked when they become
    // ranged).
    if (lp_is_scaled(lp, nullptr))
        for (int k = 0; k < cnt; ++k) {
            const int i = indices[k];
            if (i < lp->data->rows && lp->data->sense[i] == 'R' &&
                !lp_scaled_bound_fits(values[k], 1.0 / lp->data->row_scale[i])) {
                lp_give_up_scaling(env, lp);
                break;
            }
        }
    for (int k = 0; k < cnt; ++k) {
        int i = indices[k];
        LpData *d = lp->data;
        if (i >= d->rows) {
            lp_cache_set_rngval(d->cache, i, values[k]);
            lp_presolved_mark_stale(lp);
            continue;
        }
        if (!noted) {
            lp_note_change(env, lp, ChangeCode::RangeValuesChanged);
            noted = true;
        }
        d->rngval[i] = values[k];
    }
    if (noted) {
        // Ranged rows of a problem that had no range values gain their range columns here:
        // the internal column space changes, so the factor and solution go with it.
        const int range_end = lp->data->range_end;
        status = lp_build_range_columns_with_room(env, lp);
        if (!status && lp->data->range_end != range_end)
            lp_note_change(env, lp, ChangeCode::RowSensesChanged);
        if (!status) repair_range_statuses(lp);
    }
out:
    return status;
}

static bool slack_group_ge(char s) { return s == 'G' || s == 'R'; }

int lp_chg_sense(Environment *env, Problem *lp, int cnt, const int *indices,
                 const char *sense) {
    bool done = false;
    int status = list_frame(cnt, indices, sense, &done);
    int stored = 0, become = 0, stop = 0;
    if (status || done) goto out;
    if (lp_datacheck_on(env))
        status = lp_check_indices_unique(env, 'r', lp_total_rows(lp), cnt, indices);
    if (!status) status = lp_check_senses(env, cnt, sense);
    if (status) goto out;
    status = lp_check_index_range(env, 'r', lp_total_rows(lp), cnt, indices);
    if (status) goto out;
    for (int k = 0; k < cnt; ++k) {
        if (sense[k] == 'R' && !status) status = lp_ensure_range_values(env, lp);
        int i = indices[k];
        if (i >= lp->data->rows) continue;
        ++stored;
        char old = lp->data->sense[i];
        if (sense[k] == 'R' && old != 'R') ++become;
        if (sense[k] != 'R' && old == 'R') ++stop;
    }
    if (status) goto out;
    // A row that becomes ranged gets a range column of factor 1 / r_i: when its range value
    // would count as infinite once scaled, the change is made on unscaled data.
    if (become && lp_is_scaled(lp, nullptr))
        for (int k = 0; k < cnt; ++k) {
            const int i = indices[k];
            const LpData *d = lp->data;
            if (i < d->rows && sense[k] == 'R' && d->sense[i] != 'R' &&
                !lp_scaled_bound_fits(d->rngval[i], 1.0 / d->row_scale[i])) {
                lp_give_up_scaling(env, lp);
                break;
            }
        }
    if (stored) lp_note_change(env, lp, ChangeCode::RowSensesChanged);
    if (become > stop) {
        status = lp_prepare_growth(env, lp, 0, 0, become - stop, 0, nullptr, nullptr, nullptr);
        if (status) goto out;
    }
    for (int k = 0; k < cnt; ++k) {
        int i = indices[k];
        LpData *d = lp->data;
        if (i >= d->rows) {
            lp_cache_set_sense(d->cache, i, sense[k]);
            lp_presolved_mark_stale(lp);
            continue;
        }
        char old = d->sense[i];
        if (lp_start_has_basis(lp) && lp->start->rstat[i] != BS_BASIC && old != 'R')
            lp->start->rstat[i] = BS_LOWER;
        if (slack_group_ge(old) != slack_group_ge(sense[k])) {
            if (lp_start_has_primal(lp)) lp->start->slack[i] = -lp->start->slack[i];
            if (lp_start_has_dual(lp)) lp->start->pi[i] = -lp->start->pi[i];
        }
        d->sense[i] = sense[k];
    }
    if (stored) {
        if (become || stop) status = lp_build_range_columns_with_room(env, lp);
        if (!status) status = lp_build_slack_columns(lp);
    }
out:
    return status;
}
