// The problems a MIP run derives from the user's problem: the node problem "nodelp" that the
// search solves at every node, and the working copy of the relaxed and fixed types; with the
// rounding of integer bounds they share.
#include <cmath>

#include "env/channels.h"
#include "env/env.h"
#include "env/error_codes.h"
#include "env/memory.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "mip/mip.h"
#include "model/model.h"
#include "model/operations.h"
#include "model/qconstraint.h"
#include "qp/qp.h"

namespace {

constexpr double kFixedWidth = 1e-10;   // bounds closer than this count as a fixing

// A copy of the problem's model (names, objective offset, quadratic parts, start) in user
// units in a new problem of the given name, with lb and ub (when given) in place of its
// bounds. Unfixed binaries get [0, 1] when clamp_binaries is set; the integer bounds are then
// rounded with the problem's column types. The copy has no column types of its own.
int derived_copy(Environment *env, Problem *lp, const char *name, const double *lb,
                 const double *ub, bool clamp_binaries, Problem **out) {
    *out = nullptr;
    lp_unscale(env, lp);
    int status = 0;
    Problem *copy = lp_create(env, &status, name);
    if (!copy) return status;
    const LpData *d = lp->data;
    {
        // The copy gets capacities of exactly the model.
        RunOptions exact = run_options_current(env);
        exact.lp.rowgrowth = exact.lp.colgrowth = exact.lp.nzgrowth = 0;
        RunScope scope(env, &exact);
        status = lp_copy_lp_with_names(env, copy, d->cols, d->rows, d->objsen, d->obj, d->rhs,
                                       d->sense, d->matbeg, d->matcnt, d->matind, d->matval,
                                       lb ? lb : d->lb, ub ? ub : d->ub, d->rngval, d->colnames,
                                       d->rownames);
    }
    if (!status) status = qp_clone_q(env, copy, lp);
    if (!status && lp_has_qconstrs(lp)) status = qc_set_clone(env, copy, lp);
    if (!status) {
        LpData *c = copy->data;
        if (lp_is_scaled(copy, nullptr)) lp_unscale(env, copy);
        if (clamp_binaries && d->ctype)
            for (int j = 0; j < d->cols; ++j) {
                if (d->ctype[j] != 'B') continue;
                const bool fixed = c->lb[j] > -kInfBound && c->ub[j] < kInfBound &&
                                   std::fabs(c->ub[j] - c->lb[j]) <= kFixedWidth;
                if (!fixed) {
                    c->lb[j] = 0.0;
                    c->ub[j] = 1.0;
                }
            }
        if (d->ctype && d->num_noncontinuous > 0)
            mip_round_integer_bounds(env, c->lb, c->ub, d->ctype, d->cols);
        // A start of another size is not copied; the copy then starts without one.
        lp_copy_start(env, lp, copy);
        c->obj_offset = d->obj_offset;
        // An LP, QP or QCP by its quadratic parts, so that the optimisers take it as such.
        lp_set_type_from_data(copy);
    }
    if (status) {
        lp_free_model_problem(env, &copy);
        return status;
    }
    *out = copy;
    return 0;
}

}  // namespace

int mip_round_integer_bounds(Environment *env, double *lb, double *ub, const char *ctype,
                             int cols) {
    const double e = run_mip(env)->epint;
    bool rounded = false;
    for (int j = 0; j < cols; ++j) {
        if (ctype[j] == 'C' || ctype[j] == 'S') continue;
        if (lb[j] > -kInfBound && lb[j] != 0.0) {
            const double r = std::ceil(lb[j] - e);
            if (std::fabs(lb[j] - r) > e) rounded = true;
            lb[j] = r;
        }
        if (ub[j] < kInfBound && ub[j] != 0.0) {
            const double r = std::floor(ub[j] + e);
            if (std::fabs(ub[j] - r) > e) rounded = true;
            ub[j] = r;
        }
    }
    if (rounded)
        msg_print(env->chan_warning,
                  "Warning:  Non-integral bounds for integer variables rounded.\n");
    return 0;
}

bool lp_objective_is_zero(const Problem *lp) {
    if (lp->qp) return false;
    const LpData *d = lp->data;
    for (int j = 0; j < d->cols; ++j)
        if (d->obj[j] != 0.0) return false;
    return true;
}

int mip_nodelp_create(Environment *env, Problem *lp, const double *lb, const double *ub) {
    lp_release_node_problem(env, lp);
    Problem *node = nullptr;
    const int status = derived_copy(env, lp, "nodelp", lb, ub, false, &node);
    if (status) return status;
    node->type = lp_has_qconstrs(lp) ? PROB_NODE_QCP : lp->qp ? PROB_NODE_QP : PROB_NODE_LP;
    lp->node = node;
    return 0;
}

int mip_nodelp_clone(Environment *clone_env, Problem *node_lp, Problem **out) {
    const int status = derived_copy(clone_env, node_lp, node_lp->data->name, nullptr, nullptr,
                                    false, out);
    if (status) return status;
    (*out)->type = node_lp->type;
    (*out)->owner = node_lp->owner;
    return 0;
}

int mip_subproblem_create(Environment *env, Problem *lp) {
    lp_release_sub_problem(env, lp);
    Problem *sub = nullptr;
    const int status = derived_copy(env, lp, lp->data->name, nullptr, nullptr, true, &sub);
    if (status) return status;
    sub->owner = lp->owner;   // acts for the user's handle, as the problem does
    lp->sub = sub;
    return 0;
}
