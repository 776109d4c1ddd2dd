// The export of the feasibility relaxation.
#include "analysis/feasopt.h"
#include "api/handle_frames.h"
#include "env/env.h"
#include "env/errors.h"
#include "env/run_options.h"
#include "io/basis_file.h"
#include "solve/problem_changes.h"

// Resolves the handle, makes the problem current, runs feas_opt inside a RunStart scope and
// finishes the status, each step only if the one before gave 0.
extern "C" QVR_API int QVRfeasopt(QVRENVptr env, QVRLPptr lp, double *rhs, double *rng,
                                  double *lb, double *ub, int flag) {
    int status = api_frame_handle(env, &lp);
    if (!status) status = solve_problem_make_current(env, lp);
    if (!status) {
        const RestartFileHooks files = bas_restart_file_hooks();
        // The hooks are declared first so that they outlive run, which holds their address at
        // construction; run is destroyed at the closing brace, before api_finish.
        RunStart run(env, &files);
        status = feas_opt(env, lp, rhs, rng, lb, ub, flag);
    }
    return api_finish(env, lp, status);
}
