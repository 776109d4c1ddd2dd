// Optimiser exports. The workers check the handles and print their own failures; a method
// whose engine this build does not provide is refused with Err::BadMethod.
#include "api/handle_frames.h"
#include "env/env.h"
#include "env/error_codes.h"
#include "env/errors.h"
#include "model/model.h"
#include "network/network.h"
#include "simplex/dual_simplex.h"
#include "simplex/primal_state.h"
#include "solve/bar_opt.h"
#include "solve/solve.h"

extern "C" QVR_API int QVRdualopt(QVRENVptr env, QVRLPptr lp) {
    return api_owner_call(env, lp, [&] { return solve_dual_opt(env, lp); });
}

extern "C" QVR_API int QVRprimopt(QVRENVptr env, QVRLPptr lp) {
    return api_owner_call(env, lp, [&] { return solve_primal_opt(env, lp); });
}

extern "C" QVR_API int QVRhybbaropt(QVRENVptr env, QVRLPptr lp, int method) {
    return api_owner_call(env, lp, [&] { return bar_optimize(env, lp, method); });
}

extern "C" QVR_API int QVRbaropt(QVRENVptr env, QVRLPptr lp) {
    return api_owner_call(env, lp, [&] { return bar_optimize(env, lp, -1); });
}

extern "C" QVR_API int QVRhybnetopt(QVRENVptr env, QVRLPptr lp, int method) {
    return api_owner_call(env, lp, [&] { return solve_hyb_net_opt(env, lp, method); });
}

extern "C" QVR_API int QVRmipopt(QVRENVptr env, QVRLPptr lp) {
    return api_owner_call(env, lp, [&] { return solve_mip_opt(env, lp); });
}

extern "C" QVR_API int QVRNETprimopt(QVRENVptr env, QVRNETptr net) {
    if (!env_is_valid(env)) return QVRERR_NO_ENVIRONMENT;
    return err_finish(env, net_primopt(env, net));
}

extern "C" QVR_API int QVRlpopt(QVRENVptr env, QVRLPptr lp) {
    return api_owner_call(env, lp, [&] { return solve_lp_opt(env, lp); });
}

extern "C" QVR_API int QVRqpopt(QVRENVptr env, QVRLPptr lp) {
    return api_owner_call(env, lp, [&] { return solve_qp_opt(env, lp); });
}

// The handle is not checked: a problem that is not valid or not single has no norms to drop.
extern "C" QVR_API int QVRkilldnorms(QVRLPptr lp) { return spx_kill_dnorms(lp); }

// The handle is not checked: a problem that is not valid or not single has no norms to drop.
extern "C" QVR_API int QVRkillpnorms(QVRLPptr lp) { return spx_kill_pnorms(lp); }
