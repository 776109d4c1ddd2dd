// QVRgetcallbackinfo: the progress items an optimiser's callback may ask for, answered by the
// getter of the calling optimiser's kind from the records it runs on.
#include <cstring>

#include "env/callbacks.h"
#include "env/env.h"
#include "env/error_codes.h"
#include "env/memory.h"
#include "env/settings.h"
#include "env/threads.h"
#include "barrier/barrier.h"
#include "linalg/lu_factor.h"
#include "linalg/lu_solve.h"
#include "mip/mip_context.h"
#include "model/model.h"
#include "model/sub_records.h"
#include "network/network.h"
#include "presolve/presolve.h"
#include "qp/qp.h"
#include "qovra.h"
#include "simplex/dual_state.h"
#include "simplex/primal_measures.h"
#include "simplex/simplex_states.h"
#include "simplex/simplex_view.h"
#include "simplex/simplex_work.h"
#include "simplex/spx_columns.h"

namespace {

// One answer: its width decides how it is written to the caller's place.
struct CbValue {
    // Tells which one of i, d and h holds the answer; the other two mean nothing. The set_ helpers
    // below write kind and value together, so the two can't disagree when cb_get_info copies the
    // answer out.
    enum Kind { INT, DOUBLE, HANDLE } kind;
    int i;
    double d;
    void *h;
};

void set_int(CbValue *v, int x) { v->kind = CbValue::INT; v->i = x; }
void set_double(CbValue *v, double x) { v->kind = CbValue::DOUBLE; v->d = x; }
void set_handle(CbValue *v, void *x) { v->kind = CbValue::HANDLE; v->h = x; }

// The getters keep two failures apart: kBadItem when the number is not offered for this kind of
// optimiser, kNoRecord when the records it would be read from are absent or fail their validity
// test.
constexpr int kBadItem = QVRERR_BAD_ARGUMENT;
constexpr int kNoRecord = QVRERR_CALLBACK;
// Marker of reduced costs the primal simplex does not keep current.
constexpr int kDjNotCurrent = 2100000000;

// The cast alone proves nothing about the caller's pointer, so it is checked before a getter
// follows it. A null return becomes kNoRecord in the getters.
Problem *cb_problem(void *cbdata) {
    Problem *lp = static_cast<Problem *>(cbdata);
    return lp_is_valid(lp) ? lp : nullptr;
}

// Basic costs of the primal simplex for its phase: in phase 1 -1 below the lower bound, +1
// above the upper bound, else 0; in phase 2 sense times cost, 0 for logicals.
void primal_basic_costs(Problem *lp, double *cb) {
    const LpData *d = lp->data;
    const SolutionState *s = lp->solution;
    const bool phase1 = lp->primal->phase == 1;
    for (int p = 0; p < d->rows; ++p) {
        const int j = s->head[p];
        const double x = s->xb[p];
        // Outside phase 1 the position of x against its bounds plays no part, so the real cost is
        // taken and the bound test below is skipped.
        if (!phase1) {
            cb[p] = j < d->range_end ? d->objsen * d->obj[j] : 0.0;
            continue;
        }
        // These defaults are the bounds of a logical: zero below and none above. The lb and ub
        // arrays are read only for columns below range_end.
        double lo = 0.0, up = kInfBound;
        if (j < d->range_end) {
            lo = d->lb[j];
            up = d->ub[j];
        }
        // The comparison has no tolerance. With bounds 0 and 5, x = -2 gives -1, x = 7 gives +1
        // and x = 3 gives 0. An infinite bound is never counted as violated.
        cb[p] = lo > -kInfBound && x < lo ? -1.0 : (up < kInfBound && x > up ? 1.0 : 0.0);
    }
}

}  // namespace

// Adds up the magnitudes of the negative reduced costs of nonbasic columns, either priced afresh
// from the duals or read from the stored dj. Values of -0.5, 2 and -1.5 give 2.0. Without column
// statuses the sum is 0. The fresh route may rewrite the solution's pi, so this is not a pure
// read.
double cb_sum_dual_infeas(Problem *lp) {
    const LpData *d = lp->data;
    SolutionState *s = lp->solution;
    const PrimalSimplexState *ps = lp->primal;
    if (!s->cstat) return 0.0;
    const bool marker = ps && ps->dj_marker == kDjNotCurrent;
    // The devex, norm and full pricers keep the reduced costs of all columns current between
    // iterations; partial pricing keeps only the duals and prices the columns it looks at.
    const bool recompute = marker || (ps && primal_kind_is_partial(ps->pricing_kind));
    LuFactor *f = lp->factor;
    double sum = 0.0;
    // Fresh pricing needs the duals, the basis head, the basic values and a valid factor together.
    // If one of them is missing, control drops to the stored reduced costs further down.
    if (recompute && s->pi && s->head && s->xb && f && f->valid) {
        double *pi = s->pi;
        double *cb = nullptr;
        // The stored duals are used as they stand once iterations have been made and the marker is
        // not set. Otherwise they are first rebuilt from the basic costs of the current phase.
        if (s->itcnt == 0 || marker) {
            cb = alloc_array<double>(d->rows);
            if (cb) {
                primal_basic_costs(lp, cb);
                // The backward solve with the basis factor turns the basic costs into duals. Since
                // pi is the solution's own array, the new duals stay there after this call.
                lu_btran_dense(f, pi, cb);
            }
        }
        for (int j = 0; j < d->slack_end; ++j) {
            if (s->cstat[j] == BS_BASIC) continue;
            double dj;
            primal_reduced_cost(lp, j, &dj, pi);
            if (dj < 0.0) sum -= dj;
        }
        mem_free(&cb);
        return sum;
    }
    // With no reduced costs stored the answer is 0, which a caller can't tell from a dual feasible
    // basis.
    if (!s->dj) return 0.0;
    for (int j = 0; j < d->slack_end; ++j)
        if (s->cstat[j] != BS_BASIC && s->dj[j] < 0.0) sum -= s->dj[j];
    return sum;
}

// Sums the bound violations of the basic variables, without a tolerance. A column at 12 with upper
// bound 10 adds 2, one at 1 with lower bound 3 adds 2, and a logical at -0.5 adds 0.5, giving 4.5.
// Nonbasic variables are not looked at.
double cb_sum_primal_infeas(Problem *lp) {
    const LpData *d = lp->data;
    const SolutionState *s = lp->solution;
    if (!s->head || !s->xb) return 0.0;
    double sum = 0.0;
    for (int p = 0; p < d->rows; ++p) {
        const int j = s->head[p];
        const double x = s->xb[p];
        if (j < d->range_end) {
            if (x > d->ub[j]) sum += x - d->ub[j];
            else if (x < d->lb[j]) sum += d->lb[j] - x;
        } else if (x < 0.0) {
            sum -= x;
        }
    }
    return sum;
}

namespace {

int get_primal(void *cbdata, int which, CbValue *v) {
    Problem *lp = cb_problem(cbdata);
    if (!lp || !lp->primal || !lp->solution) return kNoRecord;
    SolutionState *s = lp->solution;
    const int phase = lp->primal->phase;
    switch (which) {
    case 1:
        // In phase 1 the objective item is measured anew through primal_infeas_sum; the stored
        // objval is reported only in the other phase, because item 3 uses that field for the
        // infeasibility sum during phase 1.
        set_double(v, phase == 1 ? primal_infeas_sum(lp, 1, PRIMAL_MEASURE_OBJECTIVE)
                                 : s->objval);
        return 0;
    case 3:
        if (phase == 1) {
            // A sum of infeasibilities can't be negative, so a negative objval means none is held
            // yet. It is computed once and kept in the record, and later questions in phase 1
            // return the kept value.
            if (s->objval < 0.0) s->objval = primal_infeas_sum(lp, 1, PRIMAL_MEASURE_INFEAS);
            set_double(v, s->objval);
        } else {
            set_double(v, primal_infeas_sum(lp, 1, PRIMAL_MEASURE_INFEAS));
        }
        return 0;
    case 4: set_double(v, cb_sum_dual_infeas(lp)); return 0;
    // Phases are numbered from 1 inside and from 0 for the caller: phase 1 is reported as 0 and
    // phase 2 as 1.
    case 5: set_int(v, phase - 1); return 0;
    case 7: set_int(v, s->itcnt); return 0;
    case 17: set_handle(v, lp->owner); return 0;
    default: return kBadItem;
    }
}

int get_dual(void *cbdata, int which, CbValue *v) {
    Problem *lp = cb_problem(cbdata);
    // The dual measures also read the simplex work record's column flags.
    if (!lp || !lp->dual || !lp->solution || !lp->work) return kNoRecord;
    SolutionState *s = lp->solution;
    const int phase = lp->dual->phase;
    switch (which) {
    case 2:
        set_double(v, phase == 1 ? primal_infeas_sum(lp, 1, PRIMAL_MEASURE_OBJECTIVE)
                                 : s->objval);
        return 0;
    // Both phases use the plain sum over the basic variables here; it is item 4, the dual sum,
    // that depends on the phase.
    case 3: set_double(v, cb_sum_primal_infeas(lp)); return 0;
    case 4:
        if (phase == 1) {
            // The same scheme as item 3 of the primal getter, with the dual sum: in phase 1 a
            // negative objval is replaced by the measured value and stored.
            if (s->objval < 0.0) s->objval = dual_infeas_sum(spx_view(lp), 1, 1);
            set_double(v, s->objval);
        } else {
            set_double(v, dual_infeas_sum(spx_view(lp), 1, 1));
        }
        return 0;
    case 6: set_int(v, phase - 1); return 0;
    case 7: set_int(v, s->itcnt); return 0;
    case 17: set_handle(v, lp->owner); return 0;
    default: return kBadItem;
    }
}

// Serves both crossovers. The flag changes item 12 alone, which takes the length of dsb_list for
// the dual and of psb_list for the primal; the push and exchange counts come from the same fields
// either way.
int get_crossover(void *cbdata, int which, CbValue *v, bool dual) {
    Problem *lp = cb_problem(cbdata);
    if (!lp || !lp->solution) return kNoRecord;
    const SolutionState *s = lp->solution;
    switch (which) {
    case 8: set_int(v, s->xover_ppush); return 0;
    case 9: set_int(v, s->xover_pexch); return 0;
    case 10: set_int(v, s->xover_dpush); return 0;
    case 11: set_int(v, s->xover_dexch); return 0;
    case 12: set_int(v, dual ? s->dsb_list.length : s->psb_list.length); return 0;
    case 17: set_handle(v, lp->owner); return 0;
    default: return kBadItem;
    }
}

int get_barrier(void *cbdata, int which, CbValue *v) {
    Problem *lp = cb_problem(cbdata);
    // The items are spread over the barrier's problem and iterate records, so both must exist
    // before the references below are formed.
    if (!lp || !lp->barrier || !lp->barrier->problem || !lp->barrier->iterate) return kNoRecord;
    const BarrierProblem &bp = *lp->barrier->problem;
    const BarrierIterate &it = *lp->barrier->iterate;
    switch (which) {
    // The constant is added to the primal and dual objectives alike, so their gap is unchanged: 12
    // and 11.5 with a constant of 100 become 112 and 111.5.
    case 1: set_double(v, it.pobj + bp.obj_constant); return 0;
    case 2: set_double(v, it.dobj + bp.obj_constant); return 0;
    case 3: set_double(v, it.rp_norm + it.ru_norm); return 0;
    case 4: set_double(v, it.rd_norm); return 0;
    case 5: set_int(v, it.pstate - 1); return 0;
    case 6: set_int(v, it.dstate - 1); return 0;
    case 7: set_int(v, it.iter); return 0;
    case 17: set_handle(v, lp->owner); return 0;
    default: return kBadItem;
    }
}

// Needs the presolve record but no solution record, unlike the simplex getters.
int get_presolve(void *cbdata, int which, CbValue *v) {
    Problem *lp = cb_problem(cbdata);
    if (!lp || !lp->presolve) return kNoRecord;
    const PresolveData *pre = lp->presolve;
    switch (which) {
    case 13: set_int(v, pre->rows_removed); return 0;
    case 14: set_int(v, pre->cols_removed); return 0;
    case 15: set_int(v, pre->agg_substitutions); return 0;
    case 16: set_int(v, pre->coefs_changed); return 0;
    case 17: set_handle(v, lp->owner); return 0;
    default: return kBadItem;
    }
}

int get_qp_simplex(void *cbdata, int which, CbValue *v) {
    Problem *lp = cb_problem(cbdata);
    if (!lp || !lp->qp_work || !lp->solution) return kNoRecord;
    const SolutionState *s = lp->solution;
    const int phase = lp->qp_work->phase;
    switch (which) {
    case 1:
    case 2: set_double(v, s->objval); return 0;
    case 5:
        // Items 5 and 6 report the same phase field, but each answers only for its own method.
        // Asking for the other one is a bad item, not a phase of 0.
        if (s->method != SOLN_PRIMAL) return kBadItem;
        set_int(v, phase - 1);
        return 0;
    case 6:
        if (s->method != SOLN_DUAL) return kBadItem;
        set_int(v, phase - 1);
        return 0;
    case 7: set_int(v, s->itcnt); return 0;
    case 17: set_handle(v, lp->owner); return 0;
    default: return kBadItem;
    }
}

// The optimiser problem that the LP-family optimisers pass as cbdata is known by its first
// word pointing at itself; the MIP callback record does not start so.
bool cbdata_is_problem(const void *cbdata) {
    const void *first = nullptr;
    // Reads one pointer's worth of bytes, so cbdata must not be null; get_mip tests that first.
    std::memcpy(&first, cbdata, sizeof first);
    return first == cbdata;
}

int get_network(Environment *env, void *cbdata, int which, CbValue *v) {
    // Only a network of this environment is read as one: an LP callback that asks with the
    // network's where code must not have its problem taken for a network.
    if (!cbdata || !env_owns_object(env, OWNED_NET_PROBLEM, cbdata)) return kNoRecord;
    const NetProblem *net = static_cast<const NetProblem *>(cbdata);
    if (!net_is_valid(net) || !net_has_solution(net)) return kNoRecord;
    switch (which) {
    case 1: {
        const double obj =
            env->net_settings->netdisplay == 2 ? net->obj_sum_charged : net->obj_sum;
        set_double(v, net->objsen * obj);
        return 0;
    }
    case 3: set_double(v, net->infeas_sum); return 0;
    case 5:
        // The range test relies on the order of the run states: those from NET_PHASE2 through
        // NET_OPTIMAL report 1, the ones before or after report 0.
        set_int(v, net->run_state >= NET_PHASE2 && net->run_state <= NET_OPTIMAL ? 1 : 0);
        return 0;
    case 7: set_int(v, net->iterations); return 0;
    default: return kBadItem;
    }
}

int get_mip(void *cbdata, int which, CbValue *v) {
    // Nor may a problem be read as the MIP search's callback record.
    if (!cbdata || cbdata_is_problem(cbdata)) return kNoRecord;
    const CallbackInfo *info = static_cast<const CallbackInfo *>(cbdata);
    if (!info->context || !info->env) return kNoRecord;
    // The node problem is preferred and the presolved one stands in when it is not valid. The
    // choice decides whose sense and owner are reported below.
    Problem *lp = lp_is_valid(info->node) ? info->node : info->presolved;
    if (!lp_is_valid(lp)) return kNoRecord;
    const MipContext *ctx = info->context;
    const double sense = lp->data->objsen;
    // The counts of applied cuts come from the cut pool when there is one, else from the context's
    // own array.
    const int *applied = ctx->cut_pool ? ctx->cut_pool->applied : ctx->applied;
    switch (which) {
    case 17: set_handle(v, lp->owner); return 0;
    case 101:
        // Values are multiplied by the sense before they are reported: with sense -1 a stored -50
        // is shown as 50. Without an incumbent the answer is the worst possible value for the
        // sense, -1e75 when it is negative and 1e75 otherwise.
        if (inc_exists(ctx->incumbent)) set_double(v, sense * inc_objective(ctx->incumbent));
        else set_double(v, sense < 0.0 ? -1e75 : 1e75);
        return 0;
    case 102: set_double(v, sense * ctx->best_bound); return 0;
    case 103: set_int(v, ctx->nodes_done); return 0;
    case 104: set_int(v, ctx->nodes_left); return 0;
    case 105: set_int(v, static_cast<int>(ctx->iterations)); return 0;
    case 106: set_double(v, sense * inc_cutoff(ctx->incumbent)); return 0;
    case 107: set_int(v, applied[CUT_CLIQUE]); return 0;
    case 108: set_int(v, applied[CUT_COVER]); return 0;
    case 109: set_int(v, inc_exists(ctx->incumbent)); return 0;
    case 110: set_int(v, applied[CUT_FLOW_COVER]); return 0;
    case 111: set_int(v, applied[CUT_GUB_COVER]); return 0;
    case 112: set_int(v, applied[CUT_IMPLIED_BOUND]); return 0;
    case 113: set_int(v, ctx->pass_kind); return 0;
    case 114: set_double(v, ctx->pass_done); return 0;
    case 115: set_int(v, applied[CUT_GOMORY]); return 0;
    case 116: set_double(v, ctx->gomory_done); return 0;
    case 117: set_int(v, applied[CUT_DISJUNCTIVE]); return 0;
    case 118: set_double(v, ctx->disjunctive_done); return 0;
    case 119: set_int(v, applied[CUT_FLOW_PATH]); return 0;
    case 120: set_int(v, applied[CUT_MIR]); return 0;
    case 121: {
        // Written by the separators of every search thread without the lock.
        double share = 0.0;
        // The atomic load keeps the double from being read half written. Relaxed order promises
        // nothing about other fields, so the share may be slightly behind them.
        __atomic_load(&ctx->flow_mir_done, &share, __ATOMIC_RELAXED);
        set_double(v, share);
        return 0;
    }
    case 122: set_int(v, info->thread); return 0;
    case 123: set_int(v, thr_threads_for(info->env, THREADS_MIP)); return 0;
    default: return kBadItem;
    }
}

}  // namespace

// Picks the getter by wherefrom, since the same item number means different things to different
// optimisers: 5 is a simplex phase in one and a barrier state in another.
int cb_get_info(Environment *env, void *cbdata, int wherefrom, int which, void *result_p) {
    CbValue v{};
    int status;
    switch (wherefrom) {
    case QVR_CALLBACK_PRIMAL: status = get_primal(cbdata, which, &v); break;
    case QVR_CALLBACK_DUAL: status = get_dual(cbdata, which, &v); break;
    case QVR_CALLBACK_NETWORK: status = get_network(env, cbdata, which, &v); break;
    case QVR_CALLBACK_PRIMAL_CROSSOVER: status = get_crossover(cbdata, which, &v, false); break;
    case QVR_CALLBACK_DUAL_CROSSOVER: status = get_crossover(cbdata, which, &v, true); break;
    case QVR_CALLBACK_BARRIER:
    case QVR_CALLBACK_QPBARRIER: status = get_barrier(cbdata, which, &v); break;
    case QVR_CALLBACK_PRESOLVE: status = get_presolve(cbdata, which, &v); break;
    case QVR_CALLBACK_QPSIMPLEX: status = get_qp_simplex(cbdata, which, &v); break;
    default:
        // 101..113 but the delete-node code come from the branch-and-cut search.
        if (wherefrom >= QVR_CALLBACK_MIP && wherefrom <= QVR_CALLBACK_MIP_BRANCH_NOSOLN &&
            wherefrom != QVR_CALLBACK_MIP_DELETENODE)
            status = get_mip(cbdata, which, &v);
        else
            status = kBadItem;
        break;
    }
    // On an error the caller's place is left untouched. With a null result_p the call still tells
    // whether the item could be answered, because the getter has already run.
    if (status || !result_p) return status;
    // The copy is as wide as the item's own type, so the caller must supply room for an int, a
    // double or a pointer to match. Copying bytes puts no alignment demand on that place.
    switch (v.kind) {
    case CbValue::INT: std::memcpy(result_p, &v.i, sizeof v.i); break;
    case CbValue::DOUBLE: std::memcpy(result_p, &v.d, sizeof v.d); break;
    case CbValue::HANDLE: std::memcpy(result_p, &v.h, sizeof v.h); break;
    }
    return 0;
}
