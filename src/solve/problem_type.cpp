// Changing a problem's type between the LP, MIP, relaxed, fixed, QP and QCP kinds: what each
// transition frees, installs and announces. The relaxed and fixed types keep the problem's
// data and act through a working copy in its sub-problem.
#include "model/qconstraint.h"
#include "solve/problem_type.h"

#include "env/error_codes.h"
#include "env/memory.h"
#include "mip/mip.h"
#include "mip/semicont.h"
#include "model/mip_records.h"
#include "model/model.h"
#include "model/quadratic.h"
#include "solve/problem_changes.h"

namespace {

// Relies on the numeric order of the type codes: the range runs from PROB_LP to PROB_FIXED_MIQCP,
// and the three node types inside it are refused.
bool requestable(int type) {
    return type >= PROB_LP && type <= PROB_FIXED_MIQCP && type != PROB_NODE_LP &&
           type != PROB_NODE_QP && type != PROB_NODE_QCP;
}

// An existing ctype array is kept, so a problem that already has column types does not lose them.
int ensure_ctype(Environment *env, Problem *lp) {
    return lp->data->ctype ? 0 : mip_ctype_alloc_continuous(env, lp);
}

int ensure_qobj(Environment *env, Problem *lp) { return lp->qp ? 0 : qp_copy_empty_q(env, lp); }

int ensure_qconstrs(Problem *lp) { return lp->qconstrs ? 0 : qc_set_create_in_problem(lp); }

}  // namespace

// Each case frees what the target must not have, gives the notices and adds what is lacking. Cases
// that break let the shared tail derive the type from the data; cases that return settle it
// themselves.
int solve_chg_prob_type(Environment *env, Problem *lp, int type) {
    // Tested before requestable, so even a node problem asked for its own type gets 0.
    if (type == lp->type) return 0;
    int status = solve_problem_make_current(env, lp);
    if (status) return status;
    if (!requestable(type)) return Err::UnknownProblemType;
    // The family tests read the type before the change.
    const bool was_quadratic = lp_is_qp_family(lp) || lp_is_miqp_family(lp);
    const bool milp = lp_is_milp_family(lp), qp = lp_is_qp_family(lp);
    const bool miqp = lp_is_miqp_family(lp), miqcp = lp_is_miqcp_family(lp);
    auto note = [&](ChangeCode code) { solve_note_change_now(env, lp, code); };
    switch (type) {
    case PROB_LP:
        mip_free_mip_data(env, lp);
        mip_free_qp_data(env, lp);
        mip_free_qc_data(env, lp);
        note(ChangeCode::ProblemTypeChanged);
        if (was_quadratic) note(ChangeCode::QuadraticKindDropped);
        break;
    case PROB_MILP:
        // The current type was ruled out at the top, so this is another type of the family, and
        // dropping its working copy is enough.
        if (milp) {
            lp_release_sub_problem(env, lp);
            break;
        }
        if (was_quadratic) note(ChangeCode::QuadraticKindDropped);
        mip_free_qp_data(env, lp);
        mip_free_qc_data(env, lp);
        note(ChangeCode::ProblemTypeChanged);
        // Coming from an LP this adds the column types; coming from an MIQP the existing ones
        // stay, since no MIP data is freed here.
        status = ensure_ctype(env, lp);
        break;
    case PROB_RELAXED_MILP:
        if (!milp) return Err::NotMilp;
        status = mip_subproblem_create(env, lp);
        if (status) return status;
        sc_clear_bound_data(lp, lp->sub);
        // Set by hand, and only once the sub-problem exists, so a failed creation leaves the old
        // type.
        lp->type = PROB_RELAXED_MILP;
        return 0;
    case PROB_FIXED_MILP:
        return milp ? mip_fixed_from_incumbent(env, lp) : Err::NotMilp;
    case PROB_QP:
        // A PROB_ZEROED_QP problem skips this block and keeps its Q; only the notice and the new
        // type remain.
        if (!qp) {
            mip_free_mip_data(env, lp);
            mip_free_qc_data(env, lp);
            note(ChangeCode::ProblemTypeChanged);
        }
        note(ChangeCode::QuadraticKindDropped);
        if (!qp) status = ensure_qobj(env, lp);
        break;
    case PROB_ZEROED_QP:
        if (!qp) return Err::NotQp;
        if (lp->type == PROB_QP) note(ChangeCode::QuadraticKindDropped);
        lp->type = PROB_ZEROED_QP;
        return 0;
    case PROB_MIQP:
        if (miqp) {
            lp_release_sub_problem(env, lp);
            break;
        }
        // A QP keeps its Q and gains column types, while an MILP keeps its types and gains an
        // empty Q.
        if (was_quadratic) note(ChangeCode::QuadraticKindDropped);
        mip_free_qc_data(env, lp);
        note(ChangeCode::ProblemTypeChanged);
        status = ensure_ctype(env, lp);
        if (!status) status = ensure_qobj(env, lp);
        break;
    case PROB_FIXED_MIQP:
        return miqp ? mip_fixed_from_incumbent(env, lp) : Err::NotMiqp;
    case PROB_QCP:
        mip_free_mip_data(env, lp);
        status = ensure_qconstrs(lp);
        if (status) return status;
        // Here the type is derived before the notices; the cases that break derive it after them.
        lp_set_type_from_data(lp);
        note(ChangeCode::ProblemTypeChanged);
        note(ChangeCode::QuadraticKindDropped);
        return 0;
    case PROB_MIQCP:
        if (miqcp) {
            lp_release_sub_problem(env, lp);
            break;
        }
        if (was_quadratic) note(ChangeCode::QuadraticKindDropped);
        note(ChangeCode::ProblemTypeChanged);
        status = ensure_ctype(env, lp);
        if (!status) status = ensure_qconstrs(lp);
        break;
    case PROB_FIXED_MIQCP:
        return miqcp ? mip_fixed_from_incumbent(env, lp) : Err::NotMiqcp;
    default:
        return Err::UnknownProblemType;
    }
    if (status) return status;
    // The requested type is not passed on: the data left by the case decides the result.
    lp_set_type_from_data(lp);
    return 0;
}
