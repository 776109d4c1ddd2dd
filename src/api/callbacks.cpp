// Callback exports: registration of the LP, MIP and network callbacks and the information
// a callback reads.
#include "env/callbacks.h"
#include "env/env.h"
#include "env/error_codes.h"

// The callback registry of an environment is reached through these exports: each tests the
// environment first and then returns the status of the matching cb_ function unchanged. A bad
// environment gives QVRERR_NO_ENVIRONMENT with no message printed. The LP, MIP and network pairs
// share one function type, so the same function can be registered for several of them. The
// cbhandle pointer is passed through without being looked at.
extern "C" QVR_API int QVRsetlpcallbackfunc(QVRENVptr env, QVRLpCallbackFn callback,
                                            void *cbhandle) {
    if (!env_valid(env)) return QVRERR_NO_ENVIRONMENT;
    return cb_set_lp_func(env, callback, cbhandle);
}

extern "C" QVR_API int QVRgetlpcallbackfunc(QVRENVptr env, QVRLpCallbackFn *callback,
                                            void **cbhandle) {
    if (!env_valid(env)) return QVRERR_NO_ENVIRONMENT;
    // Function and handle come back through two separate outputs, so a caller can save the pair,
    // install another and later put the first back with the setter.
    return cb_get_lp_func(env, callback, cbhandle);
}

extern "C" QVR_API int QVRsetmipcallbackfunc(QVRENVptr env, QVRLpCallbackFn callback,
                                             void *cbhandle) {
    if (!env_valid(env)) return QVRERR_NO_ENVIRONMENT;
    return cb_set_mip_func(env, callback, cbhandle);
}

extern "C" QVR_API int QVRgetmipcallbackfunc(QVRENVptr env, QVRLpCallbackFn *callback,
                                             void **cbhandle) {
    if (!env_valid(env)) return QVRERR_NO_ENVIRONMENT;
    return cb_get_mip_func(env, callback, cbhandle);
}

extern "C" QVR_API int QVRsetnetcallbackfunc(QVRENVptr env, QVRLpCallbackFn callback,
                                             void *cbhandle) {
    if (!env_valid(env)) return QVRERR_NO_ENVIRONMENT;
    return cb_set_net_func(env, callback, cbhandle);
}

extern "C" QVR_API int QVRgetnetcallbackfunc(QVRENVptr env, QVRLpCallbackFn *callback,
                                             void **cbhandle) {
    if (!env_valid(env)) return QVRERR_NO_ENVIRONMENT;
    return cb_get_net_func(env, callback, cbhandle);
}

// Nothing is reported: a callback tests for items by their codes.
extern "C" QVR_API int QVRgetcallbackinfo(QVRENVptr env, void *cbdata, int wherefrom, int which,
                                          void *result_p) {
    if (!env_valid(env)) return QVRERR_NO_ENVIRONMENT;
    return cb_get_info(env, cbdata, wherefrom, which, result_p);
}
