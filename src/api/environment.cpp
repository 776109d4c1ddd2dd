// Environment exports: open and close, child environments, version and standard channels.
#include "env/channels.h"
#include "env/env.h"
#include "env/error_codes.h"
#include "env/errors.h"
#include "ext/ext.h"

// The built-in extension-constraint types are registered with every new environment; its
// children copy its table.
extern "C" QVR_API QVRENVptr QVRopenQOVRA(int *status) {
    if (!status) return nullptr;
    Environment *env = env_create(status, 1);
    if (env && (*status = lin_register_builtin_types(env)) != 0) env_destroy(&env);
    return env;
}

// Closing reports nothing: there is no environment left to print on.
extern "C" QVR_API int QVRcloseQOVRA(QVRENVptr *env) {
    if (!env || !env_valid(*env)) return QVRERR_NO_ENVIRONMENT;
    return env_close(env);
}

extern "C" QVR_API QVRENVptr QVRparenv(QVRENVptr env, int *status) {
    int st = 0;
    Environment *child = nullptr;
    if (!env_valid(env)) st = QVRERR_NO_ENVIRONMENT;
    else st = env_open_child(env, &child);
    if (st) err_report(env, &st);
    if (status) *status = st;
    return child;
}

extern "C" QVR_API int QVRfreeparenv(QVRENVptr env, QVRENVptr *child) {
    int status = 0;
    if (!env_valid(env)) status = QVRERR_NO_ENVIRONMENT;
    else status = env_free_child(env, child);
    if (status) err_report(env, &status);
    return status;
}

extern "C" QVR_API const char *QVRversion(QVRCENVptr env) {
    return env_valid(env) ? env->version : nullptr;
}

extern "C" QVR_API int QVRgetchannels(QVRENVptr env, QVRCHANNELptr *results,
                                      QVRCHANNELptr *warning, QVRCHANNELptr *error,
                                      QVRCHANNELptr *log) {
    if (!env_valid(env)) return QVRERR_NO_ENVIRONMENT;
    env_get_channels(env, results, warning, error, log);
    return 0;
}

extern "C" QVR_API int QVRflushstdchannels(QVRENVptr env) {
    if (!env_valid(env)) return QVRERR_NO_ENVIRONMENT;
    env_flush_std_channels(env);
    return 0;
}

extern "C" QVR_API int QVREgetThreadNumber(QVRCENVptr env) {
    return env ? env->thread_number : 0;
}
