// What a change of problem type releases or builds on the MIP side: the MIP, QP and
// quadratic-constraint data of a problem that leaves those families, and the fixed problem
// made from the incumbent.
#include <algorithm>
#include <cmath>

#include "env/channels.h"
#include "env/env.h"
#include "env/error_codes.h"
#include "env/memory.h"
#include "env/run_options.h"
#include "mip/mip.h"
#include "mip/mip_context.h"
#include "model/mip_records.h"
#include "model/model.h"
#include "model/operations.h"
#include "model/qconstraint.h"
#include "model/quadratic.h"
#include "model/start.h"
#include "model/vectors.h"
#include "presolve/presolve.h"

namespace {

bool datacheck_on(const Environment *env) { return run_lp(env)->datacheck == 1; }

// The lazy constraints the incumbent x meets with equality or violates (within EPRHS times
// max(|rhs|, 100)) become ordinary rows of the fixed problem sub: the rows that bind it.
int add_active_lazy_rows(Environment *env, Problem *lp, Problem *sub, const double *x) {
    const UserRowPool *pool = lp->data->lazy_constraints;
    if (!pool || pool->rcnt == 0) return 0;
    const double eprhs = run_lp(env)->eprhs;
    int status = 0;
    for (int i = 0; i < pool->rcnt && !status; ++i) {
        const char sense = mip_rowpool_sense(pool, i);
        const double rhs = pool->rhs[i];
        const double t = eprhs * std::max(std::fabs(rhs), 100.0);
        const double excess = mip_rowpool_violation(pool, x, i);
        const bool active = sense == 'E' || (sense == 'G' && excess < t) ||
                            (sense == 'L' && -excess < t);
        if (!active) continue;
        const int begin = pool->beg[i];
        const int end = i + 1 < pool->rcnt ? pool->beg[i + 1] : pool->nzcnt;
        const int zero = 0;
        status = lp_add_rows(env, sub, 0, 1, end - begin, &rhs, &sense, &zero, pool->ind + begin,
                             pool->val + begin, nullptr, nullptr);
    }
    if (!status) status = lp_make_current(env, sub);
    return status;
}

}  // namespace

void mip_free_mip_data(Environment *env, Problem *lp) {
    LpData *d = lp->data;
    if (!d->ctype) return;
    if (datacheck_on(env)) msg_print(env->chan_warning, "Freeing MIP data.\n");
    if (lp->presolve) pre_free(env, lp);
    lp_release_sub_problem(env, lp);
    lp_release_node_problem(env, lp);
    mip_data_free(env, lp);
    // Without its type a semi-continuous column's stored lower bound would bind: it becomes 0.
    for (int j = 0; j < d->cols; ++j)
        if (d->ctype[j] == 'S' || d->ctype[j] == 'N') d->lb[j] = 0.0;
    mip_data_free_problem_part(env, lp);
}

void mip_free_qp_data(Environment *env, Problem *lp) {
    if (!lp->qp) return;
    if (datacheck_on(env)) msg_print(env->chan_warning, "Freeing QP data.\n");
    qp_free_all(env, lp);
}

void mip_free_qc_data(Environment *env, Problem *lp) {
    if (!lp->qconstrs) return;
    if (datacheck_on(env)) msg_print(env->chan_warning, "Freeing QCONSTR data.\n");
    qc_set_free_in_problem(lp);
}

int mip_fixed_from_incumbent(Environment *env, Problem *lp) {
    if (!mip_incumbent_present(lp) || lp->status == 0) return Err::NoIntSoln;
    const IncumbentRecord *inc = lp->mip->context->incumbent;
    const double *x = inc_x(inc);
    if (!x || inc->cols != lp->data->cols) return Err::IntSolnUnavailable;
    const double e = inc->epint;
    int status = mip_subproblem_create(env, lp);
    if (status) return status;
    Problem *sub = lp->sub;
    const LpData *d = lp->data;
    // The incumbent is the start of the fixed problem: with its basis when it kept one, else
    // with the row slacks at x.
    const bool basis = inc->shared.cstat_count == d->cols && inc->shared.rstat_count == d->rows &&
                       inc->shared.cstat && inc->shared.rstat;
    double *slack = basis ? nullptr : alloc_array<double>(d->rows);
    if (!basis && !slack) status = QVRERR_NO_MEMORY;
    if (!status) {
        if (slack) pre_slacks_from_x(lp, x, slack, 0);
        status = lp_install_start(env, sub, basis ? inc->shared.cstat : nullptr,
                                  basis ? inc->shared.rstat : nullptr, x, slack, nullptr,
                                  nullptr, START_CALLER);
    }
    mem_free(&slack);
    if (!status) {
        // Every integer column, and a semi-continuous one at 0, is fixed at its incumbent
        // value; so is every continuous member of a special ordered set that sits at 0.
        LpData *s = sub->data;
        auto fix = [s, x](int j) { s->lb[j] = s->ub[j] = x[j]; };
        for (int j = 0; j < d->cols; ++j) {
            const char t = d->ctype[j];
            if (t == 'B' || t == 'I' || t == 'N' || (t == 'S' && std::fabs(x[j]) < e)) fix(j);
        }
        if (const SosData *sos = d->sos)
            for (int k = 0; k < sos->beg[sos->count]; ++k) {
                const int j = sos->ind[k];
                if (d->ctype[j] == 'C' && std::fabs(x[j]) < e) fix(j);
            }
        lp_note_change(env, sub, ChangeCode::ColumnBoundsChanged);
    }
    if (!status) status = add_active_lazy_rows(env, lp, sub, x);
    if (status) {
        lp_release_sub_problem(env, lp);
        return status;
    }
    // The family decides the fixed type, so that a relaxed MILP fixed is a fixed MILP.
    lp->type = lp_is_milp_family(lp)     ? PROB_FIXED_MILP
             : lp_is_miqcp_family(lp)    ? PROB_FIXED_MIQCP
                                         : PROB_FIXED_MIQP;
    return 0;
}
