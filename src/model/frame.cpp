// Handle tests, the frame every export runs, and the state predicates. The predicates only
// read; none changes a record.
#include <initializer_list>

#include "env/env.h"
#include "env/error_codes.h"
#include "env/settings.h"
#include "linalg/lu_factor.h"
#include "model/compress.h"
#include "model/model.h"
#include "model/qconstraint.h"
#include "model/quadratic.h"

// ---- Handles ----------------------------------------------------------------------------

int lp_is_valid(const Problem *lp) { return lp && lp->data && lp->self == lp && !lp->packed; }

// A problem whose arrays stayed packed after an optimiser run is unpacked before any use;
// until that succeeds it counts as invalid.
static int lp_unpack_before_use(Environment *env, Problem *lp) {
    // A NULL pointer, or a record whose self does not point to itself, gives 0 here and is left
    // for the validity test that follows in the callers.
    return lp && lp->self == lp && lp->packed ? lp_unpack_left_arrays(env, lp) : 0;
}

static bool type_acts_through_sub(int type) {
    return type == PROB_RELAXED_MILP || type == PROB_FIXED_MILP || type == PROB_FIXED_MIQP ||
           type == PROB_FIXED_MIQCP;
}

// Replaces *lp by its sub problem when the type acts through one, so the caller goes on with the
// problem that holds the data. The result is 1 if that problem is usable, else 0.
int lp_resolve_handle(Problem **lp) {
    if (!lp || !*lp) return 0;
    if (type_acts_through_sub((*lp)->type)) *lp = (*lp)->sub;
    // The status can be ignored, because a problem that stays packed fails lp_is_valid on the next
    // line. With no environment passed, a failure prints nothing.
    lp_unpack_before_use(nullptr, *lp);
    return lp_is_valid(*lp);
}

int lp_check_handle(Problem **lp) { return lp_resolve_handle(lp); }

int lp_of_other_env(const Environment *env, const Problem *lp) {
    return lp && lp->self == lp && lp->env != env;
}

// A problem owned by env's parent still belongs to the family. The relation runs one way: a
// child's problem used with the parent environment is reported as foreign.
int lp_of_other_family(const Environment *env, const Problem *lp) {
    return lp_of_other_env(env, lp) && (!env || lp->env != env->parent);
}

// An invalid problem also gives 0, so callers that need to tell the two cases apart test validity
// first, as lp_frame_single does.
int lp_is_single(const Problem *lp) {
    if (!lp_is_valid(lp)) return 0;
    int t = lp->type;
    return !(type_acts_through_sub(t) || t == PROB_ZEROED_QP);
}

int lp_frame_query(Environment *env, Problem **lp) {
    if (!env_is_valid(env)) return QVRERR_NO_ENVIRONMENT;
    if (lp && *lp) {
        // Unpacking is tried here, ahead of the handle test, so that a memory shortage comes back
        // as its own status and not as a missing problem.
        int status = lp_unpack_before_use(env, *lp);
        if (status) return status;
    }
    // This may redirect *lp to the sub problem, and pending changes are then brought in on that
    // one.
    if (!lp_check_handle(lp)) return QVRERR_NO_PROBLEM;
    return lp_make_current(env, *lp);
}

// The tests run from the environment to the problem's kind, and the first failure decides the
// code. Unpacking has to precede lp_is_valid, which rejects a packed problem. Pending changes are
// not brought in here.
int lp_frame_single(Environment *env, Problem *lp) {
    if (!env_is_valid(env)) return QVRERR_NO_ENVIRONMENT;
    int status = lp_unpack_before_use(env, lp);
    if (status) return status;
    if (!lp_is_valid(lp)) return QVRERR_NO_PROBLEM;
    if (!lp_is_single(lp)) return QVRERR_NOT_ONE_PROBLEM;
    return 0;
}

// Adds lp_make_current to the tests of lp_frame_single, so a change starts from a model with its
// pending additions included.
int lp_frame_change(Environment *env, Problem *lp) {
    int status = lp_frame_single(env, lp);
    return status ? status : lp_make_current(env, lp);
}

// ---- Problem kinds ----------------------------------------------------------------------

static bool type_in(const Problem *lp, std::initializer_list<int> types) {
    if (!lp_is_valid(lp)) return false;
    for (int t : types)
        if (lp->type == t) return true;
    return false;
}

int lp_is_mip(const Problem *lp) { return type_in(lp, {1, 7, 11}); }
int lp_is_qp(const Problem *lp) { return type_in(lp, {5, 7, 8, 9}); }
// Looks for the quadratic record itself and not at the type, so the answer can differ from
// lp_is_qp.
int lp_has_qobj(const Problem *lp) { return lp_is_valid(lp) && lp->qp; }
int lp_qp_has_diag_flag(const Problem *lp) {
    return lp_is_qp(lp) && lp->qp && lp->qp->qmatrix && lp->qp->qmatrix->separable;
}
int lp_is_qcp(const Problem *lp) { return type_in(lp, {10, 11, 12, 13}); }
// Asks for no valid handle, so it also answers for a problem whose arrays are packed. A record
// with a count of 0 does not count.
int lp_has_qconstrs(const Problem *lp) { return lp && lp->qconstrs && lp->qconstrs->count > 0; }
int lp_is_milp_family(const Problem *lp) { return type_in(lp, {1, 2, 3}); }
int lp_is_qp_family(const Problem *lp) { return type_in(lp, {5, 6}); }
int lp_is_miqp_family(const Problem *lp) { return type_in(lp, {7, 8}); }
int lp_is_miqcp_family(const Problem *lp) { return type_in(lp, {11, 13}); }

// Both factor arrays must be present. data may be NULL, and it is left untouched when the result
// is 0.
int lp_is_scaled(const Problem *lp, LpData **data) {
    if (!lp_is_valid(lp) || !lp->data->row_scale || !lp->data->col_scale) return 0;
    if (data) *data = lp->data;
    return 1;
}

// ---- Start ------------------------------------------------------------------------------

int lp_has_start(const Problem *lp) { return lp_is_valid(lp) && lp->start; }
// Start data comes in pairs, and this test and the ones below want both halves: a column part
// without its row part does not count.
int lp_start_has_basis(const Problem *lp) {
    return lp_has_start(lp) && lp->start->cstat && lp->start->rstat;
}
int lp_start_has_primal(const Problem *lp) {
    return lp_has_start(lp) && lp->start->x && lp->start->slack;
}
int lp_start_has_dual(const Problem *lp) {
    return lp_has_start(lp) && lp->start->dj && lp->start->pi;
}
int lp_start_has_pnorms(const Problem *lp) {
    return lp_has_start(lp) && lp->start->pnorm_col && lp->start->pnorm_row;
}
// An empty norm list counts as none here, whereas the primal test above looks at the pointers
// alone.
int lp_start_has_dnorms(const Problem *lp) {
    return lp_has_start(lp) && lp->start->dnorm && lp->start->dnorm_head &&
           lp->start->dnorm_count != 0;
}

// ---- Solution state ---------------------------------------------------------------------

static bool method_is_simplex(int m) { return m == 1 || m == 2 || m == 8 || m == 9 || m == 10; }

int lp_has_soln_state(const Problem *lp) { return lp && lp->solution; }
int lp_soln_is_simplex(const Problem *lp) {
    return lp_has_soln_state(lp) && method_is_simplex(lp->solution->method) && !lp_is_qp(lp);
}
// The same methods on a problem of QP type are claimed here and excluded from lp_soln_is_simplex,
// so a valid problem never passes both tests.
int lp_soln_is_qp_simplex(const Problem *lp) {
    return lp_has_soln_state(lp) && lp_is_qp(lp) &&
           (lp->solution->method == SOLN_PRIMAL || lp->solution->method == SOLN_DUAL);
}
int lp_soln_is_primal_only(const Problem *lp) {
    return lp_has_soln_state(lp) && lp->solution->method == SOLN_PRIMAL_ONLY;
}
int lp_soln_is_barrier(const Problem *lp) {
    return lp_has_soln_state(lp) && lp->solution->method == SOLN_BARRIER;
}
int lp_soln_by_primal(const Problem *lp) {
    return lp_has_soln_state(lp) && lp->solution->method == SOLN_PRIMAL;
}
int lp_soln_by_dual(const Problem *lp) {
    return lp_has_soln_state(lp) && lp->solution->method == SOLN_DUAL;
}
int lp_soln_primal_feasible(const Problem *lp) {
    return lp_has_soln_state(lp) && lp->solution->primal_feasible == 1;
}
int lp_soln_dual_feasible(const Problem *lp) {
    return lp_has_soln_state(lp) && lp->solution->dual_feasible == 1;
}
int lp_soln_has_duals(const Problem *lp) {
    return lp_has_soln_state(lp) && lp->solution->pi && lp->solution->dj;
}
int lp_soln_has_psuperbasics(const Problem *lp) {
    return lp_has_soln_state(lp) && lp->solution->psb_list.length != 0;
}
int lp_soln_has_dsuperbasics(const Problem *lp) {
    return lp_has_soln_state(lp) && lp->solution->dsb_list.length != 0;
}

// basis_valid receives the stored value, which need not be 1. It may be NULL and is not written
// when the result is 0.
int lp_has_simplex_basis(const Problem *lp, int *basis_valid) {
    if (!lp_soln_is_simplex(lp) || !lp->solution->basis_valid) return 0;
    if (basis_valid) *basis_valid = lp->solution->basis_valid;
    return 1;
}

// A result of 0 means either phase 2 or no simplex basis at all; lp_has_simplex_basis tells them
// apart.
int lp_soln_in_phase1(const Problem *lp) {
    if (!lp_has_simplex_basis(lp, nullptr)) return 0;
    return lp->simplex_phase1 ? 1 : 0;
}

int lp_has_qp_simplex_basis(const Problem *lp) {
    return lp_soln_is_qp_simplex(lp) && lp->solution->basis_valid;
}
int lp_has_barrier_state(const Problem *lp) {
    return lp_soln_is_barrier(lp) && lp->solution->basis_valid;
}
int lp_has_primal_only_state(const Problem *lp) {
    return lp_soln_is_primal_only(lp) && lp->solution->basis_valid;
}
// Having a basis is not enough: the status must also have been set, so a basis whose status is
// still SOLSTAT_NONE is no solution.
int lp_has_basic_solution(const Problem *lp) {
    return lp_has_simplex_basis(lp, nullptr) && lp->status != SOLSTAT_NONE;
}
int lp_has_qp_basic_solution(const Problem *lp) {
    return lp_has_qp_simplex_basis(lp) && lp->status != SOLSTAT_NONE;
}
int lp_has_barrier_solution(const Problem *lp) {
    return lp_has_barrier_state(lp) && lp->status != SOLSTAT_NONE;
}
// One test per kind of solution method, joined by or, with the status condition shared by all
// four.
int lp_has_solution(const Problem *lp) {
    return (lp_has_simplex_basis(lp, nullptr) || lp_has_qp_simplex_basis(lp) ||
            lp_has_primal_only_state(lp) || lp_has_barrier_state(lp)) &&
           lp->status != SOLSTAT_NONE;
}

// ---- Solution status --------------------------------------------------------------------

int lp_status_optimal(const Problem *lp) {
    // Counts an optimum with SOLSTAT_OPTIMAL_INFEAS as optimal too, and needs a stored solution
    // besides the status. lp_status_optimal_exact leaves that second status out.
    return lp_has_solution(lp) && (lp->status == SOLSTAT_OPTIMAL || lp->status == SOLSTAT_OPTIMAL_INFEAS);
}
int lp_status_optimal_exact(const Problem *lp) { return lp_has_solution(lp) && lp->status == SOLSTAT_OPTIMAL; }
// From here on the status alone decides, with no solution required, since such an outcome may
// leave none behind.
int lp_status_unbounded(const Problem *lp) { return lp_is_valid(lp) && lp->status == SOLSTAT_UNBOUNDED; }
int lp_stat_infeasible(const Problem *lp) {
    return lp_is_valid(lp) && (lp->status == SOLSTAT_INFEASIBLE || lp->status == SOLSTAT_INF_OR_UNBD);
}
int lp_status_objlimit(const Problem *lp) {
    return lp_is_valid(lp) && (lp->status == SOLSTAT_OBJLIM || lp->status == SOLSTAT_DUAL_OBJLIM);
}
int lp_status_aborted(const Problem *lp) { return lp_is_valid(lp) && lp->status == SOLSTAT_ABORTED; }
int lp_status_itlim(const Problem *lp) { return lp_is_valid(lp) && lp->status == SOLSTAT_ITLIM; }
int lp_status_timelim(const Problem *lp) { return lp_is_valid(lp) && lp->status == SOLSTAT_TIMELIM; }
int lp_status_unfinished(const Problem *lp) {
    if (!lp_is_valid(lp)) return 0;
    int s = lp->status;
    // Everything outside these four outcomes counts as unfinished, which takes in the limits and
    // an abort but also SOLSTAT_NONE and SOLSTAT_INF_OR_UNBD.
    return !(s == SOLSTAT_OPTIMAL || s == SOLSTAT_UNBOUNDED || s == SOLSTAT_INFEASIBLE ||
             s == SOLSTAT_OPTIMAL_INFEAS);
}
int lp_status_usable(const Problem *lp, int flag) {
    if (!lp_is_valid(lp)) return 0;
    int s = lp->status;
    if (s == SOLSTAT_OPTIMAL || s == SOLSTAT_OPTIMAL_INFEAS || s == SOLSTAT_NONOPTIMAL ||
        s == SOLSTAT_OPTIMAL_FACE_UNBOUNDED)
        return 1;
    // With flag set, any remaining status passes except a time limit or an abort; an iteration
    // limit gives 1 with flag and 0 without.
    return flag && s != SOLSTAT_TIMELIM && s != SOLSTAT_ABORTED;
}
// Codes of either sign count from 1000 upwards in size: -1000 is an error, 999 is not.
int lp_status_is_error(int code) { return code >= 1000 || code <= -1000; }

// ---- Other records ----------------------------------------------------------------------

int lp_has_factor(const Problem *lp) { return lp_is_valid(lp) && lp->factor && lp->factor->valid; }
// The pointers and the store behind them are both needed, as the pointers lead into that store.
int lp_has_colnames(const Problem *lp) {
    return lp_is_valid(lp) && lp->data->colnames && lp->data->colname_store;
}
int lp_has_rownames(const Problem *lp) {
    return lp_is_valid(lp) && lp->data->rownames && lp->data->rowname_store;
}
int lp_has_presolve(const Problem *lp) { return lp_is_valid(lp) && lp->presolve; }

