// The engine record table of the model, filled with each engine's own free functions and
// installed while the library loads.
#include "model/engine_ops.h"

#include "barrier/barrier.h"
#include "simplex/row_matrix.h"
#include "mip/mip.h"
#include "presolve/presolve.h"
#include "qp/qp.h"
#include "simplex/dual_state.h"
#include "simplex/simplex_record.h"
#include "simplex/simplex_states.h"
#include "simplex/simplex_work.h"

namespace {

// Designated, so that -Wextra names any entry left out.
constexpr EngineRecordOps kEngineOps = {
    .rowcopy_free = rowmat_free,
    .dual_free = dual_state_free,
    .primal_free = primal_state_free,
    .sift_free = sift_free_record,
    .simplex_in_phase1 = spx_in_phase1,
    .qp_work_free = qpx_free_work,
    .work_free = spx_work_free,
    .simplex_free = spx_record_free,
    .presolve_free = pre_free,
    .barrier_free = bar_free_from_problem,
    .mip_context_free = mip_context_free,
};

// Runs at load, before any caller can build a problem, in the shared library and in every
// program that links all internal objects.
[[maybe_unused]] const bool kInstalled = (lp_install_engine_ops(&kEngineOps), true);

}  // namespace
