// Registration of the LP, informational MIP and network callbacks, and the stop-request cell.
#include "env/callbacks.h"

#include "env/env.h"
#include "env/error_codes.h"
#include "env/settings.h"
#include "qovra.h"

int cb_set_lp_func(Environment *env, QVRLpCallbackFn callback, void *cbhandle) {
    env->lp_settings->lp_cb_fn = reinterpret_cast<LpCallbackFn>(callback);
    env->lp_settings->lp_cb_handle = cbhandle;
    return 0;
}

int cb_get_lp_func(Environment *env, QVRLpCallbackFn *callback, void **cbhandle) {
    if (callback) *callback = reinterpret_cast<QVRLpCallbackFn>(env->lp_settings->lp_cb_fn);
    if (cbhandle) *cbhandle = env->lp_settings->lp_cb_handle;
    return 0;
}

int cb_set_mip_func(Environment *env, QVRLpCallbackFn callback, void *cbhandle) {
    env->mip_settings->info_cb_fn = reinterpret_cast<LpCallbackFn>(callback);
    env->mip_settings->info_cb_handle = cbhandle;
    return 0;
}

int cb_get_mip_func(Environment *env, QVRLpCallbackFn *callback, void **cbhandle) {
    if (callback) *callback = reinterpret_cast<QVRLpCallbackFn>(env->mip_settings->info_cb_fn);
    if (cbhandle) *cbhandle = env->mip_settings->info_cb_handle;
    return 0;
}

int cb_set_net_func(Environment *env, QVRLpCallbackFn callback, void *cbhandle) {
    env->net_settings->net_cb_fn = reinterpret_cast<LpCallbackFn>(callback);
    env->net_settings->net_cb_handle = cbhandle;
    return 0;
}

int cb_get_net_func(Environment *env, QVRLpCallbackFn *callback, void **cbhandle) {
    if (callback) *callback = reinterpret_cast<QVRLpCallbackFn>(env->net_settings->net_cb_fn);
    if (cbhandle) *cbhandle = env->net_settings->net_cb_handle;
    return 0;
}

int cb_set_stop_flag(Environment *env, int *cell) {
    if (!env_valid(env)) return QVRERR_NO_ENVIRONMENT;
    env->lp_settings->stop_cell = cell;
    return 0;
}

int cb_stop_requested(const Environment *env) {
    const int *cell = env->lp_settings->stop_cell;
    if (!cell) return 0;
    // Another thread writes the cell; read it as an atomic flag.
    return __atomic_load_n(cell, __ATOMIC_RELAXED) != 0;
}
