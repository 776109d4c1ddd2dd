// Sensitivity analysis exports: ranges of right-hand sides, column bounds, row limits and
// objective coefficients around the final simplex basis.
#include "analysis/sensitivity.h"
#include "api/handle_frames.h"
#include "env/env.h"
#include "env/error_codes.h"
#include "env/errors.h"

namespace {

// The frame of the four exports: the environment, the output arrays they require, then the
// handle tests of a query (the problem made current), then fn(env, lp); reported once.
template <class Fn> int sens_export(Environment *env, Problem *lp, bool arrays, Fn &&fn) {
    if (!env_is_valid(env)) return QVRERR_NO_ENVIRONMENT;
    if (!arrays) return err_finish(env, QVRERR_NULL_POINTER);
    return api_query(env, lp, fn);
}

}  // namespace

extern "C" QVR_API int QVRrhssa(QVRENVptr env, QVRLPptr lp, int begin, int end, double *lower,
                                double *upper) {
    return sens_export(env, lp, lower && upper, [&](Environment *env, Problem *lp) {
        return sens_rhssa(env, lp, begin, end, lower, upper);
    });
}

extern "C" QVR_API int QVRboundsa(QVRENVptr env, QVRLPptr lp, int begin, int end,
                                  double *lblower, double *lbupper, double *ublower,
                                  double *ubupper) {
    const bool arrays = (lblower && lbupper) || (ublower && ubupper);
    return sens_export(env, lp, arrays, [&](Environment *env, Problem *lp) {
        return sens_boundsa(env, lp, begin, end, lblower, lbupper, ublower, ubupper);
    });
}

extern "C" QVR_API int QVRErangesa(QVRENVptr env, QVRLPptr lp, int begin, int end,
                                   double *lolower, double *loupper, double *uplower,
                                   double *upupper) {
    const bool arrays = lolower && loupper && uplower && upupper;
    return sens_export(env, lp, arrays, [&](Environment *env, Problem *lp) {
        return sens_rangesa(env, lp, begin, end, lolower, loupper, uplower, upupper);
    });
}

extern "C" QVR_API int QVRobjsa(QVRENVptr env, QVRLPptr lp, int begin, int end, double *lower,
                                double *upper) {
    return sens_export(env, lp, lower && upper, [&](Environment *env, Problem *lp) {
        return sens_objsa(env, lp, begin, end, lower, upper);
    });
}
