// The QP crossover after a crossover start: every listed superbasic column is pushed toward a
// bound (a complementary column toward zero); when a basic variable blocks the move it leaves
// the basis, and QP simplex iterations with the crossover's own steps close the complementary
// pair that the exchange broke. The QP simplex then goes on from the basis left.
#include <algorithm>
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
constexpr int kCallbackEvery = 100;      // list entries between callback calls
// The distance to an infinite bound: a push toward it that nothing blocks is unbounded,
// rather than a move to the infinity marker itself.
constexpr double kFarBound = kQpxNoStep;

int xover_entering(QpSimplexWork *w, Problem *kkt, int *entering) {
    return qpx_xover_entering(w, kkt, entering);
}

const QpxSteps kXoverSteps = {xover_entering, qpx_xover_pivot_step, qpx_xover_refactor};

void print_counts(Channel *ch, const char *side, int pushed, int exchanged) {
    if (pushed == 0 && exchanged == 0)
        msg_print(ch, "  %s:  Fixed no variables.\n", side);
    else
        msg_print(ch, "  %s:  Pushed %d, exchanged %d.\n", side, pushed, exchanged);
}

// One call of the crossover: its clock, limits and progress lines.
struct XoverRun {
    Environment *env;
    Problem *qp;
    Problem *kkt;
    double start_time;     // of the optimisation, for the time limit
    double xstart;         // of the crossover
    double last_line;      // time of the last progress line
    bool show;

    bool time_out() const { return timer_elapsed(env) - start_time > kkt->work->tilim; }
    bool limit_or_stop() const { return time_out() || cb_stop_requested(env); }
    bool has_callback() const { return run_lp(env)->lp_cb_fn != nullptr; }
    bool callback_stops() const {
        const LpSettings *s = run_lp(env);
        return s->lp_cb_fn &&
               s->lp_cb_fn(env, qp, QVR_CALLBACK_PRIMAL_CROSSOVER, s->lp_cb_handle) != 0;
    }
    // The progress line, at most every ten seconds, with left entries still to do.
    void progress(int left) {
        if (!show || left == 0) return;
        const double now = timer_elapsed(env);
        if (now - last_line < kProgressGap) return;
        last_line = now;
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
};

// The complement's per-position bounds for a push of a primal position in direction dir: its
// reduced cost keeps the sign the bound being approached asks for.
void bound_complement(SolutionState *sol, int row, char dir) {
    if (row < 0) return;
    sol_basic_lower(sol)[row] = dir == 'D' ? 0.0 : -kQpxInf;
    sol_basic_upper(sol)[row] = dir == 'D' ? kQpxInf : 0.0;
}

// What the exchange iterations of one list entry came to.
enum class Exchange { Closed, Abandon, End };

// QP simplex iterations with the crossover's steps until the broken pair is closed; result
// receives the last iteration's code and left is the count the progress lines show.
Exchange run_exchange(XoverRun &x, int c100, int left, int *result) {
    Problem *kkt = x.kkt;
    QpSimplexWork *w = kkt->qp_work;
    w->phase = 2;
    for (int its = 1;; ++its) {
        int entering = -1;
        qpx_xover_entering(w, kkt, &entering);
        *result = qpx_xover_iterate(x.env, kkt, entering);
        const bool unbounded = kkt->status == SOLSTAT_UNBOUNDED;
        if ((*result == 0 || *result == SPX_UNSAFE_PIVOT) && !unbounded &&
            its <= kExchangeLimit) {
            if (w->brokenPair >= 0 &&
                (x.limit_or_stop() || (c100 == 0 && x.callback_stops())))
                break;
            x.progress(left);
            if (w->brokenPair < 0) return Exchange::Closed;
            continue;
        }
        if (w->brokenPair < 0) x.progress(left);
        if (unbounded || its > kExchangeLimit) return Exchange::Abandon;
        break;
    }
    // Stopped inside an exchange, or an iteration failed: the time limit gives the exchange
    // up; otherwise the crossover ends where it is unless the callback, asked once more, wants
    // the exchange given up.
    if (x.time_out()) return Exchange::Abandon;
    if (c100 != 0 || !x.has_callback() || !x.callback_stops()) return Exchange::End;
    return Exchange::Abandon;
}

}  // namespace

int qpx_is_dual_side(const QpSimplexWork *, const Problem *kkt) { return qpx_cost_mode(kkt); }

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

int qpx_xover_iterate(Environment *env, Problem *kkt, int) {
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
        st = qpx_xover_update_basis(env, kkt, rw->leaving_row, rw->new_status, k,
                                    rw->obj_change, col, limit, dir, val);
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
    IndexedList *list = &c.sol->psb_list;
    if (pc >= 0) {
        const int d = pc + c.offset;
        const int r = c.row_of(d);
        if (r >= 0) {
            // The complement goes back to the list at the abandoned entry's place, with the
            // value it had as a basic variable.
            const double v = c.sol->xb[r];
            const int at = svec_list_find(list, d);
            if (at >= 0)
                list->values[at] = v;
            else if (position >= 0 && position < list->length)
                svec_list_replace_at(list, position, d, v);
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
    XoverRun x{env, qp, kkt, start_time, 0.0, 0.0, s->simdisplay != 0};
    if (x.show) {
        msg_print(ch, "\nQP crossover.\n");
        if (length == 1)
            msg_print(ch, "  Primal and Dual:  Fixing 1 variable.\n");
        else if (length > 1)
            msg_print(ch, "  Primal and Dual:  Fixing %d variables.\n", length);
        msg_flush_channel(ch);
    }
    x.xstart = x.last_line = timer_elapsed(env);
    // The direction of a primal position's push is firm when its reduced cost decides it; a
    // guessed one is tried the other way round when the push fails.
    bool firm = true, prev_deferred = false, stop = false, ended = false;
    int c100 = length > 0 ? (length - 1) % kCallbackEvery : 0;
    while (length > 0 && e >= d) {
        if (c100 == 0 && x.callback_stops()) { stop = true; break; }
        if (x.limit_or_stop()) { stop = true; break; }
        // The entry finished last leaves the end of the list.
        if (e < list->length - 1 && w->brokenPair < 0 && result == 0 && !prev_deferred)
            svec_list_remove_at(list, list->length - 1);
        if (w->brokenPair >= 0) {
            const Exchange how = run_exchange(x, c100, e, &result);
            if (how == Exchange::End) { ended = true; break; }
            if (how == Exchange::Abandon) {
                result = qpx_xover_abandon_exchange(env, qp, kkt, e);
                if (result) { ended = true; break; }
                kkt->status = SOLSTAT_NONE;
                svec_list_swap(list, e, d);
                ++d;
                // The entry now at e came from the front and is still to be done.
                prev_deferred = true;
                if (x.limit_or_stop()) { stop = true; break; }
                if ((e - d) % kCallbackEvery == 0 && x.callback_stops()) { stop = true; break; }
            } else {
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
                const int q = comp >= 0 ? c.row_of(comp) : -1;
                w->pushComplementPos = q;
                qpx_ftran_column(kkt, k);
                c.work->last_enter = k;
                c.work->last_leave_slot = -1;
                char dir;
                if (k >= c.offset) {
                    c.sol->method = SOLN_DUAL;
                    dir = val > 0.0 ? 'D' : 'I';
                } else {
                    c.sol->method = SOLN_PRIMAL;
                    const double y = q >= 0 ? c.sol->xb[q] : 0.0;
                    firm = std::fabs(y) >= epopt;
                    if (firm) {
                        dir = y > 0.0 ? 'D' : 'I';
                    } else {
                        const double lb = w->lower[k], ub = w->upper[k];
                        if (lb > -kQpxInf || ub < kQpxInf)
                            dir = ub - val > val - lb ? 'D' : 'I';
                        else
                            dir = val >= 0.0 ? 'D' : 'I';
                    }
                    bound_complement(c.sol, q, dir);
                }
                double change = 0.0;
                result = qpx_xover_push(env, qp, kkt, val, dir, &change);
                if (result == Err::BasisSingular) { ended = true; break; }
                // A guessed direction of a primal position is tried the other way round; a
                // complementary column has only the one way to zero.
                if (result && !firm && k < c.offset) {
                    dir = dir == 'D' ? 'I' : 'D';
                    bound_complement(c.sol, q, dir);
                    kkt->status = SOLSTAT_NONE;
                    qpx_ftran_column(kkt, k);
                    c.work->last_enter = k;
                    result = qpx_xover_push(env, qp, kkt, val, dir, &change);
                    if (result == Err::BasisSingular) { ended = true; break; }
                }
                if (result) {
                    // The entry is deferred: it joins the front part of the list.
                    svec_list_swap(list, e, d);
                    ++d;
                    prev_deferred = true;
                    result = 0;
                    kkt->status = SOLSTAT_NONE;
                } else {
                    prev_deferred = false;
                    if (w->brokenPair < 0) --e;
                }
                if (!x.show && w->brokenPair >= 0) continue;
            }
        }
        x.progress(e);
        if (e < d) break;
        c100 = (e - d) % kCallbackEvery;
    }
    if (stop) {
        kkt->status = x.time_out() ? SOLSTAT_TIMELIM : SOLSTAT_ABORTED;
        *stopped = 1;
    } else if (!ended) {
        if (list->length > d) svec_list_remove_at(list, list->length - 1);
        if (kkt->factor->update_count > 0) result = qpx_xover_refactor(env, kkt);
    }
    if (x.show) {
        print_counts(ch, "Primal", c.sol->xover_ppush, c.sol->xover_pexch);
        print_counts(ch, "Dual  ", c.sol->xover_dpush, c.sol->xover_dexch);
        msg_flush_channel(ch);
    }
    if (result == SPX_UNSAFE_PIVOT || result == SOLSTAT_UNBOUNDED) result = 0;
    if (result == 0 && !*stopped) kkt->status = SOLSTAT_NONE;
    c.sol->method = method;
    w->refactor = saved_refactor;
    // The shifts of the crossover start and of the pushes are removed.
    std::copy(c.data->lb, c.data->lb + w->columnCount, w->lower);
    std::copy(c.data->ub, c.data->ub + w->columnCount, w->upper);
    std::copy(c.data->rhs, c.data->rhs + c.rows, w->rhs);
    if (result == Err::BasisSingular) {
        msg_print(env->chan_warning, "Warning: Crossover terminates with a singular basis.\n");
        kkt->status = SOLSTAT_NONE;
        // The ordinary start of the QP simplex replaces the basis left.
        svec_list_clear(list);
        qpx_install_start(env, qp, kkt, c.sol->cstat, c.sol->head, 0, 0, nullptr);
        return 0;
    }
    return result;
}
