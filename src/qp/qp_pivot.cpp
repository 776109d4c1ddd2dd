// The pivot of the QP simplex: the checkpoint refactorisation, the statuses and basis head,
// the bookkeeping of the one complementary pair a pivot may leave broken, the undoing of a
// listed shift, the perturbation of the new basic position, the factor update, the basic
// values and the objective.
#include <algorithm>
#include <cmath>

#include "linalg/lu_factor.h"
#include "linalg/simplex_code.h"
#include "model/model.h"
#include "qp/qp_positions.h"
#include "qp/qp_simplex.h"
#include "simplex/lu_refactor.h"
#include "simplex/simplex_view.h"

namespace {

constexpr double kSmallGain = 1e-6;   // an objective change this far the wrong way is measured

// The row bounds of row r by the run's mode.
void refresh_row(Problem *kkt, bool cost, int r) {
    if (r < 0) return;
    if (cost)
        qpx_set_bound_range_cost(kkt, r, r);
    else
        qpx_set_bound_range(kkt, r, r);
}

// The statuses of the primal positions become the checkpoint the repair of a singular basis
// goes back to.
void take_checkpoint(const QpxCtx &c) {
    std::copy(c.sol->cstat, c.sol->cstat + c.primal, c.qw->checkpointStatus);
    c.qw->checkpointIteration = c.sol->itcnt;
    c.qw->checkpointEntering = -1;
}

}  // namespace

int qpx_pivot(Environment *env, Problem *kkt, int leaving_row, int new_status, int entering,
              double obj_change, const IndexedVector *column) {
    QpxCtx c(kkt);
    QpSimplexWork *w = c.qw;
    SimplexWork *sw = c.work;
    const bool cost = qpx_cost_mode(kkt) != 0;
    const double step = w->ratio->step;
    const int l = leaving_row;
    const int leaving = l >= 0 ? c.sol->head[l] : -1;
    const int partner = c.complement(entering);
    const int broken_before = w->brokenPair;

    // 1. A checkpoint every checkpointInterval iterations, on a fresh factor whose values must
    // leave the driving row on the side it was.
    if (broken_before < 0 && l >= 0 && leaving != partner &&
        c.sol->itcnt - w->checkpointIteration >= w->checkpointInterval) {
        const int row = w->chosenRow;
        const double ref = c.is_primal(entering) ? 0.0 : w->lower[partner];
        const bool above = row >= 0 && c.sol->xb[row] >= ref;
        const int repairs = w->repairCount;
        if (qpx_refactor(env, kkt) || w->repairCount != repairs) return SPX_UNSAFE_PIVOT;
        if (row >= 0 && (c.sol->xb[row] >= ref) != above) return SPX_UNSAFE_PIVOT;
        take_checkpoint(c);
    }

    // 2. Noise of the basic values and the work of the entering columns.
    const double entry = l >= 0 ? column->values[l] : 0.0;
    sw->primal_error += std::fabs(entry * step) * 1e-13;
    w->columnWork += column->nnz >= 0 ? column->nnz : c.rows;

    // 3. Statuses and head.
    const double old_value = c.value(entering);
    const int entering_status = c.status(entering);
    sw->last_enter = entering;
    sw->last_leave = leaving;
    sw->last_leave_slot = l;
    if (l < 0) {
        c.sol->cstat[entering] = new_status;
        w->lastLeaving = entering;
    } else {
        c.sol->cstat[entering] = BS_BASIC;
        c.sol->cstat[leaving] = new_status;
        if (sw->col_flags[leaving] == CF_TEMP_EXCLUDED) {
            sw->col_flags[leaving] = CF_PRICED;
            w->excludedCount -= 1;
        }
        c.sol->head[l] = entering;
        w->headPos[entering] = l;
        w->headPos[leaving] = -1;
        w->lastLeaving = leaving;
    }

    // 4. The complementary pair of the entering position.
    const int primal_side = c.is_partner(entering) ? entering - c.offset : entering;
    bool bounds_given = false;
    if (l >= 0) {
        const int former = broken_before;
        double *lo = sol_basic_lower(c.sol), *up = sol_basic_upper(c.sol);
        if (leaving == partner) {
            // The pair stays closed.
        } else if (former >= 0 && (leaving == former || leaving == former + c.offset)) {
            w->brokenPair = -1;
            // The member of the pair that stays basic gets the bounds of a closed pair.
            refresh_row(kkt, cost, c.row_of(former));
            refresh_row(kkt, cost, c.row_of(former + c.offset));
        } else if (former < 0) {
            const int row = w->chosenRow;
            if (!w->fromShiftList) {
                if (c.is_primal(entering)) {
                    w->brokenPair = entering;
                    if (row >= 0) {
                        if (c.sol->xb[row] >= 0.0)
                            lo[row] = 0.0;
                        else
                            up[row] = 0.0;
                    }
                } else {
                    const int k = partner;
                    w->brokenPair = k;
                    if (row >= 0) {
                        if (c.sol->xb[row] < w->lower[k])
                            up[row] = w->lower[k];
                        else
                            lo[row] = w->upper[k];
                    }
                }
            } else {
                w->brokenPair = primal_side;
                bounds_given = true;
                if (cost) {
                    const double change =
                        c.data->rhs[c.m + primal_side] - w->rhs[c.m + primal_side];
                    lo[l] = change > 0.0 ? 0.0 : -kQpxInf;
                    up[l] = change > 0.0 ? kQpxInf : 0.0;
                } else if (entering_status == BS_LOWER) {
                    lo[l] = -kQpxInf;
                    up[l] = w->lower[entering];
                } else {
                    lo[l] = w->upper[entering];
                    up[l] = kQpxInf;
                }
            }
        }
        if (!bounds_given) refresh_row(kkt, cost, l);
    }

    // 5. A listed shift of the entering position is undone.
    double value_shift = 0.0;
    const bool marked = cost ? w->costMark[primal_side] : w->boundMark[primal_side];
    if (w->fromShiftList || marked) {
        if (cost) {
            const int row = c.m + primal_side;
            value_shift = c.data->rhs[row] - w->rhs[row];
            w->rhs[row] = c.data->rhs[row];
            w->costMark[primal_side] = 0;
        } else {
            const int k = primal_side;
            if (entering_status == BS_UPPER)
                w->upper[k] = c.data->ub[k];
            else
                w->lower[k] = c.data->lb[k];
            if (w->upper[k] - w->lower[k] < kQpxFixedGap) sw->col_flags[k] = CF_EXCLUDED;
            w->boundMark[k] = 0;
        }
    }
    if (c.sol->itcnt <= w->checkpointIteration + 1 && w->brokenPair < 0 &&
        w->checkpointEntering == -1)
        w->checkpointEntering = entering;

    // 6. A perturbed run perturbs what the pivot brought in.
    Perturbation *pert = &w->perturbation;
    if (pert->active) {
        if (c.sol->method == SOLN_DUAL) {
            if (l >= 0) qpx_perturb_cost_one(pert, env, kkt, l);
        } else {
            qpx_perturb_bound_one(pert, env, kkt, entering);
        }
    }

    // 7. Factor update, basic values and the candidate keys.
    double *xb = c.sol->xb;
    const double *a = column->values;
    bool refactored = false;
    if (l >= 0) {
        const int repairs = w->repairCount;
        const int st = spx_update_after_pivot(env, spx_view(kkt));
        if (st && st != SPX_REPAIRED) return st;
        refactored = kkt->factor->update_count == 0;
        if (w->repairCount != repairs) {
            // A singular basis went back to the checkpoint: a basis decided afresh.
            c.sol->objval = qpx_objective(kkt);
            return 0;
        }
    }
    if (!refactored) {
        if (step != 0.0) {
            if (column->nnz >= 0) {
                for (int t = 0; t < column->nnz; ++t) {
                    const int i = column->indices[t];
                    xb[i] -= step * a[i];
                }
            } else {
                for (int i = 0; i < column->dim; ++i) xb[i] -= step * a[i];
            }
        }
        if (l >= 0) xb[l] = old_value + step + value_shift;
        if (w->pricingMode < 1.0) {
            if (column->nnz >= 0) {
                qpx_pricelist_update_rows(kkt, column->nnz, column->indices);
            } else {
                qpx_pricelist_rebuild(kkt);
            }
            const int moved[2] = {entering, leaving};
            qpx_pricelist_update_cols(kkt, leaving >= 0 ? 2 : 1, moved);
        }
    }

    // 8. The objective.
    if (refactored) {
        c.sol->objval = qpx_objective(kkt);
    } else if ((cost && obj_change <= kSmallGain) || (!cost && obj_change >= -kSmallGain)) {
        c.sol->objval += c.data->objsen * obj_change;
    } else {
        c.sol->objval = qpx_objective(kkt);
    }
    return 0;
}
