// The engine record table of the model, filled with each engine's own free and invalidate
// functions and installed while the library loads.
#include "model/engine_ops.h"

#include "barrier/barrier.h"
#include "simplex/row_matrix.h"
#include "mip/mip.h"
#include "model/model.h"
#include "presolve/presolve.h"
#include "qp/qp.h"
#include "simplex/dual_state.h"
#include "simplex/simplex_states.h"
#include "solve/presolved_changes.h"

namespace {

// Designated, so that -Wextra names any entry left out.
constexpr EngineRecordOps kEngineOps = {
    .rowcopy_invalidate = rowmat_invalidate,
    .rowcopy_free = rowmat_free,
    .rowcopy_valid = [](const Problem *lp) { return lp->rowmat ? lp->rowmat->valid : 0; },
    .rowcopy_set_valid =
        [](Problem *lp, int valid) {
            if (lp->rowmat) lp->rowmat->valid = valid;
        },
    .dual_invalidate = dual_state_invalidate,
    .dual_free = dual_state_free,
    .dual_norms_invalidate = dual_kill_norms_core,
    .primal_free = primal_state_free,
    .sift_free = sift_free_record,
    .simplex_in_phase1 = spx_in_phase1,
    .qp_work_free = qpx_free_work,
    .presolve_free = pre_free,
    .barrier_free = bar_free_from_problem,
    .mip_context_free = mip_context_free,
    .mip_has_context = [](const Problem *lp) { return lp->mip && lp->mip->context; },
    .mip_data_free = mip_data_free,
    .mip_data_free_problem_part = mip_data_free_problem_part,
    .kkt_free = qp_free_kkt,
    .kkt_changed = qp_kkt_changed,
    .kkt_bounds_stale = qp_kkt_bounds_stale,
    .qfactor_free = qp_free_factor_of_problem,
    .qp_free_all = qp_free_all,
    .kkt_info_free = qp_free_kkt_info,
    .qconstrs_free = qc_set_free_in_problem,
    .presolved_offer_rows = lp_presolved_offer_rows,
    .presolved_offer_cols = lp_presolved_offer_cols,
    .presolved_offer_bds = lp_presolved_offer_bds,
    .presolved_offer_obj = lp_presolved_offer_obj,
    .presolved_offer_rhs = lp_presolved_offer_rhs,
    .presolved_objsen = lp_presolved_objsen,
    .presolved_end = lp_presolved_end,
    .presolved_mark_stale = lp_presolved_stale,
    .presolved_hold = lp_presolved_hold,
    .presolved_restore = lp_presolved_restore,
};

// Runs at load, before any caller can build a problem, in the shared library and in every
// program that links all internal objects.
[[maybe_unused]] const bool kInstalled = (lp_install_engine_ops(&kEngineOps), true);

}  // namespace
