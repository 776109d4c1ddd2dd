// Solution quality exports: the residual checks and the condition numbers. The double-valued ones return -1.0 after reporting a failure.
#include "analysis/quality.h"
#include "api/handle_frames.h"
#include "env/env.h"
#include "env/error_codes.h"
#include "env/errors.h"
#include "env/settings.h"
#include "env/timer.h"
#include "model/model.h"

extern "C" QVR_API double QVRcheckax(QVRENVptr env, QVRLPptr lp, int *index, int scaled) {
    ResidualMeasures r;
    int status = api_frame_query(env, &lp);
    if (!status) status = qual_residual_ax(env, lp, &r);
    if (api_finish(env, lp, status)) return -1.0;
    if (index) *index = scaled ? r.scaled_index : r.index;
    return scaled ? r.scaled_max : r.max;
}

extern "C" QVR_API double QVRcheckpib(QVRENVptr env, QVRLPptr lp, int *index, int scaled) {
    ResidualMeasures r;
    int status = api_frame_query(env, &lp);
    // A MIP is refused before the basis test: its incumbent never has dual values.
    if (!status && lp_is_mip(lp)) status = QVRERR_NOT_FOR_MIP;
    if (!status && !lp_has_simplex_basis(lp, nullptr) && !lp_has_qp_simplex_basis(lp))
        status = QVRERR_NO_SOLN;
    if (!status) status = qual_residual_pib(env, lp, &r);
    if (api_finish(env, lp, status)) return -1.0;
    if (index) *index = scaled ? r.scaled_index : r.index;
    return scaled ? r.scaled_max : r.max;
}

extern "C" QVR_API double QVRgetExactkappa(QVRENVptr env, QVRLPptr lp) {
    double kappa = -1.0;
    int status = api_frame_owner(env, lp);
    const double start = status ? 0.0 : timer_elapsed(env);
    if (!status) status = api_frame_query(env, &lp);
    if (!status) status = qual_exact_kappa(env, lp, start, env->lp_settings->tilim, &kappa);
    return api_finish(env, lp, status) ? -1.0 : kappa;
}
