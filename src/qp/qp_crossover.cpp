// The QP crossover after a crossover start: every listed superbasic column is pushed toward a
// bound (a complementary column toward zero); when a basic variable blocks the move it leaves
// the basis, and QP simplex iterations with the crossover's own steps close the complementary
// pair that the exchange broke. The QP simplex then goes on from the basis left.
#include <cmath>

#include "env/callbacks.h"
#include "env/channels.h"
#include "env/env.h"
#include "env/error_codes.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "env/timer.h"
#include "linalg/indexed_list.h"
#include "linalg/lu_factor.h"
#include "linalg/lu_solve.h"
#include "linalg/simplex_code.h"
#include "model/model.h"
#include "model/svec_matrix.h"
#include "qp/qp_positions.h"
#include "qp/qp_simplex.h"
#include "qp/qp_xstart.h"
#include "simplex/lu_refactor.h"

namespace {

constexpr int kExchangeLimit = 200;      // iterations an exchange may take
constexpr double kProgressGap = 10.0;    // seconds between progress lines
// The distance to an infinite bound: a push toward it that nothing blocks is unbounded,
// rather than a move to the infinity marker itself.
constexpr double kFarBound = kQpxNoStep;

// The listed value of column j, 0 when it is not listed.
double listed_value(const SolutionState *sol, int j) {
    const int p = svec_list_find(&sol->psb_list, j);
    return p >= 0 ? sol->psb_list.values[p] : 0.0;
}

void set_listed_value(SolutionState *sol, int j, double v) {
    const int p = svec_list_find(&sol->psb_list, j);
    if (p >= 0) sol->psb_list.values[p] = v;
}

void count_step(const QpxCtx &c, int entering, bool exchange) {
    if (entering < c.offset)
        (exchange ? c.sol->xover_pexch : c.sol->xover_ppush) += 1;
    else
        (exchange ? c.sol->xover_dexch : c.sol->xover_dpush) += 1;
}

// The basis update of a crossover step. A push (no leaving row) moves the entering column
// from its listed value to the bound of its new status, or by the step limit when the
// ratio test's bound lies beyond it; an exchange pivots it into the basis from its listed
// value.
int update_basis(Environment *env, Problem *kkt, int l, int new_status, int k, double change,
                 const IndexedVector *col, double limit, char dir, double val) {
    QpxCtx c(kkt);
    QpSimplexWork *w = c.qw;
    QpRatioWork *rw = w->ratio;
    const int s = dir == 'I' ? 1 : dir == 'D' ? -1 : 0;
    count_step(c, k, l >= 0);
    if (l < 0) {
        const double u = s != 0 ? s * rw->step : rw->step;
        double *xb = c.sol->xb;
        if (u != 0.0) {
            const int nz = col->nnz >= 0 ? col->nnz : col->dim;
            for (int t = 0; t < nz; ++t) {
                const int i = col->nnz >= 0 ? col->indices[t] : t;
                xb[i] -= u * col->values[i];
            }
        }
        double moved = val + u;
        if (rw->step_bound <= limit || std::fabs(moved) < kQpxRestoreGap) {
            moved = new_status == BS_LOWER   ? w->lower[k]
                    : new_status == BS_UPPER ? w->upper[k]
                                             : 0.0;
        }
        c.sol->cstat[k] = new_status;
        set_listed_value(c.sol, k, new_status == BS_FREE ? moved : 0.0);
        c.sol->objval += c.data->objsen * change;
        kkt->factor->spike.length = 0;
        return 0;
    }
    if (c.sol->method == SOLN_PRIMAL && w->perturbation.active) {
        msg_print(env->chan_results, "(mqpbaseupd) perturb!...\n");
        qpx_perturb_bound_one(&w->perturbation, env, kkt, k);
    }
    // The entering column leaves the list before the pivot, so that a refactorisation inside
    // the update computes the basic values without it.
    set_listed_value(c.sol, k, 0.0);
    rw->step = s != 0 ? s * rw->step : rw->step;
    const int updates = kkt->factor->update_count;
    const int st = qpx_pivot(env, kkt, l, new_status, k, change, col);
    if (st) return st;
    if (kkt->factor->update_count > updates && w->headPos[k] >= 0)
        c.sol->xb[w->headPos[k]] += val;
    return 0;
}

// The crossover's pivot of an iteration: a listed superbasic entering column starts from its
// listed value; any other from its status.
int xover_pivot(Environment *env, Problem *kkt, int l, int new_status, int k, double change,
                const IndexedVector *col) {
    const QpxCtx c(kkt);
    const bool listed = c.status(k) == BS_FREE && svec_list_find(&c.sol->psb_list, k) >= 0;
    const double val = listed ? listed_value(c.sol, k) : 0.0;
    return update_basis(env, kkt, l, new_status, k, change, col, kQpxNoStep, 'E', val);
}

int xover_entering(QpSimplexWork *w, Problem *kkt, int *entering) {
    return qpx_xover_entering(w, kkt, entering);
}

const QpxSteps kXoverSteps = {xover_entering, xover_pivot, qpx_xover_refactor};

bool time_out(Environment *env, const Problem *kkt, double start) {
    return timer_elapsed(env) - start > kkt->work->tilim;
}

bool callback_stops(Environment *env, Problem *qp) {
    const LpSettings *s = run_lp(env);
    return s->lp_cb_fn && s->lp_cb_fn(env, qp, QVR_CALLBACK_PRIMAL_CROSSOVER, s->lp_cb_handle);
}

// Puts column k's FTRAN into the work record's row vector, keeping the spike for the update.
IndexedVector *ftran_column(Problem *kkt, int k) {
    IndexedVector *col = &kkt->work->row_vector;
    svec_indexed_clear(col);
    PackedVector view{};
    svec_column_view(kkt->data, k, &view);
    lu_ftran_spike(kkt->factor, col, &view);
    return col;
}

// The progress line, at most every ten seconds.
void progress(Environment *env, Problem *kkt, int left, double xstart, double *last) {
    if (!run_lp(env)->simdisplay || left == 0) return;
    const double now = timer_elapsed(env);
    if (now - *last < kProgressGap) return;
    *last = now;
    double primal = 0.0, dual = 0.0;
    qpx_kkt_infeasibilities(env, kkt, &primal, &dual, 0.0);
    Channel *ch = env->chan_results;
    msg_print(ch, "   Elapsed crossover time = %7.2f sec. ", now - xstart);
    msg_print(ch, "(%d Superbasics left)\n", left);
    msg_print(ch, "     Infeasibility: ");
    msg_print(ch, "   Primal %15.8e  ", primal);
    msg_print(ch, "   Dual %15.8e\n", dual);
    msg_flush_channel(ch);
}

void print_counts(Channel *ch, const char *side, int pushed, int exchanged) {
    if (pushed == 0 && exchanged == 0)
        msg_print(ch, "  %s:  Fixed no variables.\n", side);
    else
        msg_print(ch, "  %s:  Pushed %d, exchanged %d.\n", side, pushed, exchanged);
}

}  // namespace

int qpx_is_dual_side(const QpSimplexWork *, const Problem *kkt) {
    return kkt->solution->method == SOLN_DUAL;
}

int qpx_xover_refactor(Environment *env, Problem *kkt) {
    SimplexWork *sw = kkt->work;
    int st = spx_refactor_basis(env, kkt, &sw->markowitz, sw->singtol, 1, nullptr);
    if (st == SPX_REPAIRED || st == Err::BasisSingular)
        return Err::BasisSingular;
    if (st) return st;
    double *y = sw->row_work;
    qpx_basic_rhs(kkt, y);
    const IndexedList &list = kkt->solution->psb_list;
    for (int t = list.length - 1; t >= 0; --t)
        if (kkt->solution->cstat[list.items[t]] != BS_BASIC)
            spx_column_axpy(kkt->data, list.items[t], -list.values[t], y);
    lu_ftran_dense(kkt->factor, kkt->solution->xb, y);
    kkt->solution->values_current = 1;
    return 0;
}

int qpx_xover_entering(QpSimplexWork *w, Problem *kkt, int *entering) {
    const QpxCtx c(kkt);
    w->reversed = 0;
    w->pushComplementPos = -1;
    if (w->brokenPair < 0) return 0;
    const int q = w->lastLeaving;
    if (q >= 0) {
        *entering = q < c.offset ? q + c.offset : q - c.offset;
        return 1;
    }
    for (int p = 0; p < c.primal; ++p) {
        if (c.status(p) != BS_BASIC && c.status(p + c.offset) != BS_BASIC) {
            *entering = qpx_is_dual_side(w, kkt) ? p + c.offset : p;
            return 1;
        }
    }
    return 0;
}

int qpx_xover_iterate(Environment *env, Problem *kkt, int entering) {
    (void)entering;
    return qpx_iterate(env, kkt, &kXoverSteps);
}

int qpx_xover_push(Environment *env, Problem *, Problem *kkt, double val, char dir,
                   double *change) {
    QpxCtx c(kkt);
    QpSimplexWork *w = c.qw;
    const int k = c.work->last_enter;
    const int s = dir == 'D' ? -1 : 1;
    double limit;
    if (c.is_primal(k)) {
        const double lb = w->lower[k], ub = w->upper[k];
        const bool lf = lb > -kQpxInf, uf = ub < kQpxInf;
        if (lf || uf) {
            if (s < 0)
                limit = lf ? val - lb : kFarBound;
            else
                limit = uf ? ub - val : kFarBound;
        } else if (s < 0 && val > 0.0) {
            limit = val;
        } else if (s > 0 && val < 0.0) {
            limit = -val;
        } else {
            limit = kFarBound;
        }
    } else {
        limit = std::fabs(val);
    }
    QpRatioWork *rw = w->ratio;
    rw->tol = w->feasTol;
    const int comp = c.complement(k);
    const double beta = comp >= 0 && c.row_of(comp) >= 0 ? c.sol->xb[c.row_of(comp)] : 0.0;
    const IndexedVector *col = &c.work->row_vector;
    int st = qpx_xover_ratio_test(env, rw, kkt, s, beta, limit, col, k);
    *change = rw->obj_change;
    c.work->last_leave_slot = rw->leaving_row;
    if (st == 0) {
        w->chosenRow = w->pushComplementPos;
        w->fromShiftList = 0;
        st = update_basis(env, kkt, rw->leaving_row, rw->new_status, k, rw->obj_change, col,
                          limit, dir, val);
    } else if (st == SOLSTAT_UNBOUNDED) {
        kkt->status = SOLSTAT_UNBOUNDED;
        qpx_set_feasible_flags(c.sol, 0, 1);
    }
    if (st) kkt->factor->spike.length = 0;
    return st;
}

int qpx_xover_abandon_exchange(Environment *env, Problem *, Problem *kkt, int position) {
    QpxCtx c(kkt);
    QpSimplexWork *w = c.qw;
    const int pc = w->brokenPair;
    if (pc >= 0) {
        const int d = pc + c.offset;
        const int r = c.row_of(d);
        if (r >= 0) {
            c.sol->psb_list.values[position] = c.sol->xb[r];
            c.sol->cstat[d] = BS_FREE;
            w->headPos[d] = -1;
            for (int p = c.primal - 1; p >= 0; --p) {
                if (c.status(p) != BS_BASIC && c.status(p + c.offset) != BS_BASIC) {
                    const int j = p + c.offset;
                    c.sol->cstat[j] = BS_BASIC;
                    c.sol->head[r] = j;
                    w->headPos[j] = r;
                    break;
                }
            }
        }
    }
    w->brokenPair = -1;
    lp_reset_factor(kkt);
    return qpx_xover_refactor(env, kkt);
}

int qpx_crossover(Environment *env, Problem *qp, Problem *kkt, int, int, double start_time,
                  int *stopped) {
    QpxCtx c(kkt);
    QpSimplexWork *w = c.qw;
    const LpSettings *s = run_lp(env);
    const bool show = s->simdisplay != 0;
    Channel *ch = env->chan_results;
    IndexedList *list = &c.sol->psb_list;
    const double epopt = s->epopt;
    const int length = list->length;
    int e = length - 1, d = 0, result = 0;
    const int method = c.sol->method;
    w->brokenPair = -1;
    *stopped = 0;
    int (*saved_refactor)(Environment *, Problem *) = w->refactor;
    w->refactor = qpx_xover_refactor;
    if (show) {
        msg_print(ch, "\nQP crossover.\n");
        if (length == 1)
            msg_print(ch, "  Primal and Dual:  Fixing 1 variable.\n");
        else if (length > 1)
            msg_print(ch, "  Primal and Dual:  Fixing %d variables.\n", length);
        msg_flush_channel(ch);
    }
    const double xstart = timer_elapsed(env);
    double last_line = xstart;
    bool firm = true, prev_deferred = false, stop = false;
    int c100 = length > 0 ? (length - 1) % 100 : 0;
    while (length > 0 && e >= d) {
        if (c100 == 0 && callback_stops(env, qp)) { stop = true; break; }
        if (time_out(env, kkt, start_time) || cb_stop_requested(env)) { stop = true; break; }
        if (e < list->length - 1 && w->brokenPair < 0 && result == 0 && !prev_deferred)
            svec_list_remove_at(list, list->length - 1);
        if (w->brokenPair >= 0) {
            w->phase = 2;
            int its = 0;
            bool abandon = false, finish = false;
            for (;;) {
                ++its;
                int entering = -1;
                if (!qpx_xover_entering(w, kkt, &entering)) break;
                result = qpx_xover_iterate(env, kkt, entering);
                if (result == Err::BasisSingular) { finish = true; break; }
                if ((result == 0 || result == SPX_UNSAFE_PIVOT) && its <= kExchangeLimit &&
                    kkt->status != SOLSTAT_UNBOUNDED) {
                    if (w->brokenPair >= 0 &&
                        (time_out(env, kkt, start_time) || cb_stop_requested(env) ||
                         (c100 == 0 && callback_stops(env, qp)))) {
                        abandon = true;
                        break;
                    }
                    if (w->brokenPair < 0) break;
                    progress(env, kkt, e, xstart, &last_line);
                    continue;
                }
                if (w->brokenPair < 0) progress(env, kkt, e, xstart, &last_line);
                abandon = true;
                break;
            }
            if (finish) break;
            if (abandon) {
                result = qpx_xover_abandon_exchange(env, qp, kkt, e);
                if (result) break;
                kkt->status = SOLSTAT_NONE;
                svec_list_swap(list, e, d);
                ++d;
                prev_deferred = true;
                if (time_out(env, kkt, start_time) || cb_stop_requested(env)) {
                    stop = true;
                    break;
                }
                if ((e - d) % 100 == 0 && callback_stops(env, qp)) { stop = true; break; }
            } else if (w->brokenPair < 0 && (result == 0 || result == SPX_UNSAFE_PIVOT)) {
                result = 0;
                prev_deferred = false;
                --e;
            }
        } else {
            const int k = list->items[e];
            const double val = list->values[e];
            if (c.status(k) == BS_BASIC) {
                --e;
                prev_deferred = false;
            } else {
                const int comp = c.complement(k);
                w->pushComplementPos = comp >= 0 ? c.row_of(comp) : -1;
                ftran_column(kkt, k);
                c.work->last_enter = k;
                c.work->last_leave_slot = -1;
                char dir;
                double *lo = sol_basic_lower(c.sol), *up = sol_basic_upper(c.sol);
                const int q = w->pushComplementPos;
                if (k >= c.offset) {
                    c.sol->method = SOLN_DUAL;
                    dir = val > 0.0 ? 'D' : 'I';
                } else {
                    c.sol->method = SOLN_PRIMAL;
                    const double y = q >= 0 ? c.sol->xb[q] : 0.0;
                    if (std::fabs(y) >= epopt) {
                        dir = y > 0.0 ? 'D' : 'I';
                        firm = true;
                    } else {
                        firm = false;
                        const double lb = w->lower[k], ub = w->upper[k];
                        if (lb > -kQpxInf || ub < kQpxInf)
                            dir = ub - val > val - lb ? 'D' : 'I';
                        else
                            dir = val >= 0.0 ? 'D' : 'I';
                    }
                    if (q >= 0) {
                        lo[q] = dir == 'D' ? 0.0 : -kQpxInf;
                        up[q] = dir == 'D' ? kQpxInf : 0.0;
                    }
                }
                double change = 0.0;
                result = qpx_xover_push(env, qp, kkt, val, dir, &change);
                if (result == Err::BasisSingular) break;
                if (result && !firm) {
                    dir = dir == 'D' ? 'I' : 'D';
                    if (k < c.offset && q >= 0) {
                        lo[q] = dir == 'D' ? 0.0 : -kQpxInf;
                        up[q] = dir == 'D' ? kQpxInf : 0.0;
                    }
                    kkt->status = SOLSTAT_NONE;
                    ftran_column(kkt, k);
                    c.work->last_enter = k;
                    result = qpx_xover_push(env, qp, kkt, val, dir, &change);
                    if (result == Err::BasisSingular) break;
                }
                if (result) {
                    svec_list_swap(list, e, d);
                    ++d;
                    prev_deferred = true;
                    result = 0;
                    kkt->status = SOLSTAT_NONE;
                } else {
                    prev_deferred = false;
                    if (w->brokenPair < 0) --e;
                }
                if (show) {
                    progress(env, kkt, e, xstart, &last_line);
                } else if (!result && w->brokenPair >= 0) {
                    continue;
                }
            }
        }
        progress(env, kkt, e, xstart, &last_line);
        if (e < d) break;
        c100 = (e - d) % 100;
    }
    if (stop) {
        kkt->status = time_out(env, kkt, start_time) ? SOLSTAT_TIMELIM : SOLSTAT_ABORTED;
        *stopped = 1;
    } else if (result != Err::BasisSingular && (result == 0 || result == SPX_UNSAFE_PIVOT ||
                                                 result == SOLSTAT_UNBOUNDED)) {
        if (list->length > d) svec_list_remove_at(list, list->length - 1);
        if (kkt->factor->update_count > 0) {
            const int st = qpx_xover_refactor(env, kkt);
            if (st) result = st;
        }
    }
    if (show) {
        print_counts(ch, "Primal", c.sol->xover_ppush, c.sol->xover_pexch);
        print_counts(ch, "Dual  ", c.sol->xover_dpush, c.sol->xover_dexch);
        msg_flush_channel(ch);
    }
    if (result == SPX_UNSAFE_PIVOT || result == SOLSTAT_UNBOUNDED) result = 0;
    if (result == 0 && !*stopped) kkt->status = SOLSTAT_NONE;
    c.sol->method = method;
    w->refactor = saved_refactor;
    const int cols = w->columnCount;
    for (int j = 0; j < cols; ++j) {
        w->lower[j] = c.data->lb[j];
        w->upper[j] = c.data->ub[j];
    }
    for (int i = 0; i < c.rows; ++i) w->rhs[i] = c.data->rhs[i];
    if (result == Err::BasisSingular) {
        msg_print(env->chan_warning, "Warning: Crossover terminates with a singular basis.\n");
        kkt->status = SOLSTAT_NONE;
        qpx_build_head(kkt, w, c.sol->cstat, c.sol->head, w->headPos);
        lp_reset_factor(kkt);
        return 0;
    }
    return result;
}
