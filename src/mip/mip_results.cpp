// The results of the last MIP optimisation as the queries hand them out: the incumbent's
// values, row and quadratic-constraint slacks and objective, the best bound, the cutoff, and
// the run's counters. The context and its incumbent hold objective values in minimisation
// form; every value leaves in the caller's objective sense and unscaled. Nothing here changes
// the records it reads.
#include <algorithm>
#include <climits>
#include <cmath>

#include "env/env.h"
#include "env/error_codes.h"
#include "env/errors.h"
#include "env/memory.h"
#include "mip/mip.h"
#include "mip/mip_context.h"
#include "mipcuts/cut_store.h"
#include "model/model.h"
#include "model/qconstraint.h"
#include "model/solution_status.h"
#include "model/vectors.h"

namespace {

const MipContext *context_of(const Problem *lp) {
    return lp && lp->mip ? lp->mip->context : nullptr;
}

// The objective sense, 1 or -1, that turns a minimisation-form value back into the caller's.
double sense_of(const Problem *lp) { return lp->data->objsen == -1 ? -1.0 : 1.0; }

// The incumbent's values when the search kept them for the problem's present columns.
const double *kept_values(const Problem *lp) {
    const IncumbentRecord *inc = context_of(lp)->incumbent;
    return inc->cols == lp->data->cols ? inc_x(inc) : nullptr;
}

// The checks shared by the vector queries at the incumbent, in their order: an incumbent, an
// output array, begin..end within count (messages under the export's name), kept values.
int vector_checks(Environment *env, const Problem *lp, const double *out, const char *name,
                  int begin, int end, int count, const double **x) {
    if (!mip_has_incumbent(lp)) return Err::NoIntSoln;
    if (!out) return QVRERR_NULL_POINTER;
    if (!err_check_begin_end(env, name, begin, end, 0, count)) return QVRERR_INDEX_RANGE;
    *x = kept_values(lp);
    return *x ? 0 : Err::IntSolnUnavailable;
}

// A count kept as a double, as an int: truncated toward zero, and clamped to the int range
// (a value that does not fit is never converted); NaN gives 0.
int clamp_to_int(double v) {
    if (std::isnan(v)) return 0;
    if (v >= static_cast<double>(INT_MAX)) return INT_MAX;
    if (v <= static_cast<double>(INT_MIN)) return INT_MIN;
    return static_cast<int>(v);
}

}  // namespace

bool mip_has_solution_data(const Problem *lp) {
    return context_of(lp) && lp->status != SOLSTAT_NONE && lp->status != SOLSTAT_NEW;
}

bool mip_has_incumbent(const Problem *lp) {
    return mip_has_solution_data(lp) && inc_exists(lp->mip->context->incumbent);
}

int mip_get_x(Environment *env, Problem *lp, double *x, int begin, int end) {
    const double *v = nullptr;
    int status = vector_checks(env, lp, x, "QVRgetmipx", begin, end, lp->data->cols, &v);
    if (status) return status;
    for (int j = begin; j <= end; ++j) x[j - begin] = v[j];
    return 0;
}

int mip_get_slack(Environment *env, Problem *lp, double *slack, int begin, int end) {
    const double *x = nullptr;
    int status = vector_checks(env, lp, slack, "QVRgetmipslack", begin, end, lp->data->rows, &x);
    if (status) return status;
    // Every row's activity comes from one pass over the columns, so all slacks are computed
    // and the range copied out.
    double *all = alloc_array<double>(std::max(lp->data->rows, 1));
    if (!all) return QVRERR_NO_MEMORY;
    pre_slacks_from_x(lp, x, all, 0);
    for (int i = begin; i <= end; ++i) slack[i - begin] = all[i];
    mem_free(&all);
    return 0;
}

int mip_get_qconstr_slack(Environment *env, Problem *lp, double *slack, int begin, int end) {
    const int count = lp->qconstrs ? lp->qconstrs->count : 0;
    const double *x = nullptr;
    int status =
        vector_checks(env, lp, slack, "QVRgetmipqconstrslack", begin, end, count, &x);
    if (status) return status;
    for (int k = begin; k <= end; ++k)
        qc_slack(lp, lp->qconstrs->constraints[k], x, &slack[k - begin]);
    return 0;
}

int mip_get_obj_val(const Problem *lp, double *objval) {
    if (!mip_has_incumbent(lp)) return Err::NoIntSoln;
    if (!objval) return QVRERR_NULL_POINTER;
    *objval = sense_of(lp) * inc_objective(lp->mip->context->incumbent);
    return 0;
}

int mip_get_best_obj_val(const Problem *lp, double *objval) {
    if (!mip_has_solution_data(lp)) return QVRERR_NO_SOLN;
    if (!objval) return QVRERR_NULL_POINTER;
    *objval = sense_of(lp) * lp->mip->context->best_bound;
    return 0;
}

// The cutoff handed out is the incumbent record's objective: the best integer objective once
// there is one, the empty value before.
int mip_get_cutoff(const Problem *lp, double *cutoff) {
    if (!mip_has_solution_data(lp)) return QVRERR_NO_SOLN;
    if (!cutoff) return QVRERR_NULL_POINTER;
    *cutoff = sense_of(lp) * inc_objective(lp->mip->context->incumbent);
    return 0;
}

int mip_get_counter(const Problem *lp, MipCounter which, int *value) {
    if (which == MipCounter::IncumbentNode) {
        if (!mip_has_incumbent(lp)) return Err::NoIntSoln;
        *value = lp->mip->context->incumbent->shared.node;
        return 0;
    }
    if (!mip_has_solution_data(lp)) return QVRERR_NO_SOLN;
    // The applied-cut counters are those the run copied from its cut pool when it ended.
    const MipContext *c = lp->mip->context;
    switch (which) {
    case MipCounter::Iterations: *value = clamp_to_int(c->iterations); break;
    case MipCounter::NodesProcessed: *value = c->nodes_done; break;
    case MipCounter::NodesLeft: *value = c->nodes_left; break;
    case MipCounter::CliquesGenerated: *value = c->cliques_generated; break;
    case MipCounter::CliqueCuts: *value = c->applied[CUT_CLIQUE]; break;
    case MipCounter::CoverCuts: *value = c->applied[CUT_COVER]; break;
    case MipCounter::SubproblemStatus: *value = c->subresult.status; break;
    case MipCounter::SubproblemMethod: *value = c->subresult.method; break;
    case MipCounter::IncumbentNode: break;
    }
    return 0;
}
