// The engine record table of the model, filled with each engine's own free and invalidate
// functions and installed while the library loads.
#include "model/engine_ops.h"

#include "barrier/barrier.h"
#include "linalg/row_matrix.h"
#include "mip/mip.h"
#include "model/model.h"
#include "presolve/presolve.h"
#include "qp/qp.h"
#include "simplex/dual_state.h"
#include "simplex/simplex_states.h"

namespace {

constexpr EngineRecordOps kEngineOps = {
    rowmat_invalidate,
    rowmat_free,
    dual_state_invalidate,
    dual_state_free,
    dual_kill_norms_core,
    primal_state_free,
    sift_free_record,
    qpx_free_work,
    pre_free,
    bar_free_from_problem,
    mip_context_free,
    [](const Problem *lp) { return lp->mip && lp->mip->context; },
    mip_data_free,
    mip_data_free_problem_part,
    qp_free_kkt,
    qp_kkt_changed,
    qp_kkt_bounds_stale,
    qp_free_factor_of_problem,
    qp_free_all,
    qp_free_kkt_info,
    qc_set_free_in_problem,
};

// Runs at load, before any caller can build a problem, whether a program links the shared
// library or the whole internal archive.
[[maybe_unused]] const bool kInstalled = (lp_install_engine_ops(&kEngineOps), true);

}  // namespace
