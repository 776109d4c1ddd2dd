// Statuses of the nonbasic variables of a crossover start, its superbasic list, the four
// measures that accept or reject it, and the refinement that shortens the list where the
// listed values are negligible.
#include <algorithm>
#include <cmath>

#include "env/channels.h"
#include "env/env.h"
#include "env/error_codes.h"
#include "env/memory.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "linalg/lu_solve.h"
#include "model/model.h"
#include "qp/qp_positions.h"
#include "qp/qp_xstart.h"

namespace {

constexpr double kStatusTol = 1e-6;          // a value this close to a bound is at it
constexpr double kStatusTolUnscaled = 1e-10; // the same when scaling is off
constexpr double kSevere = 1.0;              // a violation this large refuses the point
constexpr double kMeasureTol = 1e-6;         // tolerance of the infeasibility measures
constexpr double kListClip = 1e17;           // listed values are clipped to this magnitude
constexpr double kNormFloor = 0.001;         // r1 is relative once the norm reaches this
constexpr double kRefineFirst = 0.01;        // first factor of a refinement phase
constexpr double kRefineLast = 100.0;        // last factor of a refinement phase
constexpr double kRefineR1 = 0.1;            // r1 a refinement trial must keep
constexpr double kRefineR2 = 0.1;            // r2 a refinement trial must keep
constexpr double kRefineDropR3 = 0.1;        // r3 the dual drops start from
constexpr double kRefineR3 = 1.0;            // r3 a refinement trial must keep
constexpr double kRefineR4 = 1e-6;           // r4 a refinement trial must keep

// The four measures of a start.
struct Measures {
    double r1 = 0.0, r2 = 0.0, r3 = 0.0, r4 = 0.0;
    bool kept() const {
        return r2 <= kRefineR2 && r3 <= kRefineR3 && r4 <= kRefineR4 && r1 <= kRefineR1;
    }
};

// Work arrays of the status step; freed on every exit.
struct StatusWork {
    double *v = nullptr;       // [columns] the barrier point
    double *bv = nullptr;      // [rows] its values at the basic columns
    double *w = nullptr;       // [rows] work vector of the measures
    int *items = nullptr;      // [columns + rows] saved list entries
    double *values = nullptr;  // [columns + rows] their values
    ~StatusWork() {
        mem_free(&v);
        mem_free(&bv);
        mem_free(&w);
        mem_free(&items);
        mem_free(&values);
    }
};

// Status of nonbasic primal position p with value x (its complement's z) and its working
// bounds; 1100 after the warning (unless quiet) when x lies kSevere or more outside them.
int primal_status(Environment *env, const Problem *kkt, int p, double x, double z, double tol,
                  bool quiet, int *status) {
    const QpSimplexWork *qw = kkt->qp_work;
    const double lb = qw->lower[p], ub = qw->upper[p];
    const bool lf = lb > -kQpxInf, uf = ub < kQpxInf;
    if (!lf && !uf) {
        *status = BS_FREE;
        return 0;
    }
    const bool lower_nearer = x - lb < ub - x;
    double d = lower_nearer ? x - lb : ub - x;
    if ((lower_nearer && !lf) || (!lower_nearer && !uf)) d = std::fabs(x);
    if (std::fabs(d) <= tol) {
        if (!uf)
            *status = BS_LOWER;
        else if (!lf)
            *status = BS_UPPER;
        else if (lb == ub)
            *status = z < 0.0 ? BS_UPPER : BS_LOWER;
        else
            *status = ub - x < x - lb ? BS_UPPER : BS_LOWER;
        return 0;
    }
    if (x >= lb && x <= ub) {
        *status = BS_FREE;
        return 0;
    }
    if (std::fabs(d) >= kSevere) {
        if (!quiet) {
            msg_print(env->chan_warning, "Warning: severely infeasible primal variable! ");
            msg_print(env->chan_warning, "Pinfeas = %11.3e\n", std::fabs(d));
        }
        return kQpxStartInfeasible;
    }
    *status = x < lb ? BS_LOWER : BS_UPPER;
    return 0;
}

int measure(Environment *env, Problem *kkt, StatusWork &sw, double bnorm, Measures *m) {
    return qpx_xstart_measures(env, kkt, sw.bv, sw.w, &m->r1, &m->r2, &m->r3, &m->r4, bnorm);
}

// One refinement phase: trials with factors 0.01 to 100 while start(m) holds and the list is
// not empty; a trial that spoils the measures is undone and ends the phase.
template <class Trial, class Start>
int refine_phase(Environment *env, Problem *kkt, StatusWork &sw, double bnorm, Measures *m,
                 Trial trial, Start start) {
    IndexedList *list = &kkt->solution->psb_list;
    for (double f = kRefineFirst; f <= kRefineLast && list->length > 0 && start(*m); f *= 10.0) {
        const int count = list->length;
        std::copy(list->items, list->items + count, sw.items);
        std::copy(list->values, list->values + count, sw.values);
        trial(kkt, count, sw.items, sw.values, f);
        int st = measure(env, kkt, sw, bnorm, m);
        if (st) return st;
        if (!m->kept()) {
            qpx_xstart_restore_list(kkt, count, sw.items, sw.values);
            return measure(env, kkt, sw, bnorm, m);
        }
    }
    return 0;
}

// The list rebuilt from count saved entries, leaving out the complements (fix false) or the
// primal positions (fix true) that the factor finds negligible: with x the position's value,
// y its complement's and dist the distance of x from the bound the sign of y asks for, a
// complement goes when factor dist > |y|, a position when dist < factor |y| (it then takes
// that bound as its status). The number left out.
int rebuild_list(Problem *kkt, int count, const int *items, const double *values, double factor,
                 bool fix) {
    const QpxCtx c(kkt);
    IndexedList *list = &c.sol->psb_list;
    svec_list_clear(list);
    int taken = 0;
    for (int t = 0; t < count; ++t) {
        const int j = items[t];
        const bool primal = c.is_primal(j);
        if (primal == fix && (primal || c.is_partner(j))) {
            const int p = primal ? j : j - c.offset;
            const double x = primal ? values[t] : c.value(p);
            const double y = primal ? c.value(p + c.offset) : values[t];
            const double dist = y > 0.0 ? std::fabs(x - c.qw->lower[p]) : std::fabs(c.qw->upper[p] - x);
            if (fix ? dist < factor * std::fabs(y) : factor * dist > std::fabs(y)) {
                if (fix) c.sol->cstat[p] = y > 0.0 ? BS_LOWER : BS_UPPER;
                ++taken;
                continue;
            }
        }
        // The entries were listed before, so the list has the room.
        svec_list_put(list, j, values[t]);
    }
    return taken;
}

}  // namespace

int qpx_xstart_superbasics(Environment *env, Problem *kkt, const double *v) {
    const QpxCtx c(kkt);
    const double eprhs = run_lp(env)->eprhs;
    const double tol = run_lp(env)->scaind == -1 ? kStatusTolUnscaled : kStatusTol;
    IndexedList *list = &c.sol->psb_list;
    svec_list_clear(list);
    for (int p = 0; p < c.primal; ++p) {
        const int z = c.offset + p;
        if (c.status(z) != BS_BASIC && std::fabs(v[z]) > eprhs && svec_list_put(list, z, v[z]))
            return QVRERR_NO_MEMORY;
    }
    for (int p = 0; p < c.primal; ++p) {
        if (c.status(p) != BS_FREE) continue;
        const bool bounded = c.qw->lower[p] > -kQpxInf || c.qw->upper[p] < kQpxInf;
        if (!bounded && std::fabs(v[p]) <= tol) continue;
        const double x = std::clamp(v[p], -kListClip, kListClip);
        if (svec_list_put(list, p, x)) return QVRERR_NO_MEMORY;
    }
    return 0;
}

int qpx_xstart_statuses(Environment *env, Problem *qp, Problem *kkt) {
    const QpxCtx c(kkt);
    const int columns = c.data->cols, rows = c.rows;
    StatusWork sw;
    sw.v = alloc_array<double>(std::max(columns, 1));
    sw.bv = alloc_array<double>(std::max(rows, 1));
    sw.w = alloc_array<double>(std::max(rows, 1));
    sw.items = alloc_array<int>(std::max(columns + rows, 1));
    sw.values = alloc_array<double>(std::max(columns + rows, 1));
    if (!sw.v || !sw.bv || !sw.w || !sw.items || !sw.values) return QVRERR_NO_MEMORY;
    qpx_kkt_point_from_barrier(qp, sw.v);
    const double *v = sw.v;

    const double tol = run_lp(env)->scaind == -1 ? kStatusTolUnscaled : kStatusTol;
    int *status = c.sol->cstat;
    for (int p = 0; p < c.primal; ++p) {
        if (status[p] == BS_BASIC) {
            status[c.offset + p] = BS_FREE;
            continue;
        }
        const int st = primal_status(env, kkt, p, v[p], v[c.offset + p], tol,
                                     qp->type == PROB_NODE_QP, &status[p]);
        if (st) return st;
    }
    int st = qpx_xstart_superbasics(env, kkt, v);
    if (st) return st;

    for (int r = 0; r < rows; ++r) sw.bv[r] = v[c.sol->head[r]];
    const double bnorm = qpx_norm2(rows, sw.bv);
    Measures m;
    st = measure(env, kkt, sw, bnorm, &m);
    if (st) return st;
    if (m.r1 > 1.0 || m.r2 > 1.0 || m.r3 > 1.0 || m.r4 > 1.0) return kQpxStartRejected;
    if (m.r2 > kRefineR2) return 0;

    st = refine_phase(env, kkt, sw, bnorm, &m, qpx_xstart_drop_duals, [](const Measures &x) {
        return x.r3 <= kRefineDropR3 && x.r4 <= kRefineR4 && x.r1 <= kRefineR1;
    });
    if (st || m.r2 > kRefineR2) return st;
    return refine_phase(env, kkt, sw, bnorm, &m, qpx_xstart_fix_primals, [](const Measures &x) {
        return x.r3 <= kRefineR3 && x.r4 <= kRefineR4 && x.r1 <= kRefineR1;
    });
}

int qpx_xstart_measures(Environment *env, Problem *kkt, const double *bv, double *w,
                        double *r1, double *r2, double *r3, double *r4, double bnorm) {
    const QpxCtx c(kkt);
    std::copy(c.data->rhs, c.data->rhs + c.rows, w);
    qpx_kkt_reduced_rhs(kkt, w);
    double *xb = c.sol->xb;
    lu_ftran_dense(kkt->factor, xb, w);
    c.sol->values_current = 1;
    for (int r = 0; r < c.rows; ++r) w[r] = xb[r] - bv[r];
    *r1 = qpx_norm2(c.rows, w);
    if (bnorm >= kNormFloor) *r1 /= bnorm;
    qpx_kkt_infeasibilities(env, kkt, r2, r3, kMeasureTol);
    return qpx_kkt_residual(env, kkt, r4);
}

int qpx_xstart_drop_duals(Problem *kkt, int count, const int *items, const double *values,
                          double factor) {
    return rebuild_list(kkt, count, items, values, factor, false);
}

int qpx_xstart_fix_primals(Problem *kkt, int count, const int *items, const double *values,
                           double factor) {
    return rebuild_list(kkt, count, items, values, factor, true);
}

void qpx_xstart_restore_list(Problem *kkt, int count, const int *items, const double *values) {
    SolutionState *sol = kkt->solution;
    svec_list_clear(&sol->psb_list);
    for (int t = 0; t < count; ++t) {
        sol->cstat[items[t]] = BS_FREE;
        svec_list_put(&sol->psb_list, items[t], values[t]);
    }
}
