// Solution quality exports: the residual checks, the condition numbers and the quality
// measures by code. The double-valued ones return -1.0 after reporting a failure.
#include "analysis/quality.h"
#include "api/handle_frames.h"
#include "env/env.h"
#include "env/error_codes.h"
#include "env/errors.h"
#include "env/settings.h"
#include "env/timer.h"
#include "model/model.h"
#include "model/solution_quality.h"
#include "solve/problem_changes.h"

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

namespace {

// The frame of the quality exports, in order: the environment, the handle (a relaxed or fixed
// problem acts through its working copy), the output, the problem made current, a solution or
// a MIP's incumbent, a valid code; then the measure into *out.
int quality_frame(Environment *env, Problem **lp, const void *value, int what, bool integer,
                  QualityResult *out) {
    int status = api_frame_handle(env, lp);
    if (!status && !value) status = QVRERR_NULL_POINTER;
    if (!status) status = solve_problem_make_current(env, *lp);
    if (!status) status = qual_check_state(*lp);
    if (!status && !qual_code_valid(what, integer)) status = QVRERR_BAD_ARGUMENT;
    if (!status) status = qual_measure(env, *lp, what, out);
    return status;
}

}  // namespace

extern "C" QVR_API int QVRgetdblquality(QVRENVptr env, QVRLPptr lp, double *value, int what) {
    QualityResult r{0.0, -1};
    const int status = quality_frame(env, &lp, value, what, false, &r);
    if (!status || (what == QUAL_KAPPA && value && r.value == -1.0)) *value = r.value;
    return api_finish(env, lp, status);
}

extern "C" QVR_API int QVRgetintquality(QVRENVptr env, QVRLPptr lp, int *value, int what) {
    QualityResult r{0.0, -1};
    const int status = quality_frame(env, &lp, value, what, true, &r);
    if (!status) *value = r.index;
    return api_finish(env, lp, status);
}

extern "C" QVR_API double QVRgetkappa(QVRENVptr env, QVRLPptr lp) {
    double kappa = -1.0;
    QualityResult r{-1.0, -1};
    const int status = quality_frame(env, &lp, &kappa, QUAL_KAPPA, false, &r);
    return api_finish(env, lp, status) ? -1.0 : r.value;
}
