// Parameter exports: set, get and describe parameters, find them by name, parameter files.
#include "env/env.h"
#include "env/error_codes.h"
#include "env/errors.h"
#include "env/param_file.h"
#include "env/params.h"

// The getters take a const handle; reporting prints on its error channel.
static Environment *mutable_env(QVRCENVptr env) {
    // The cast changes no data and is applied only on the failure path, after env_valid has
    // accepted the handle. The parameter reads themselves keep the const handle.
    return const_cast<Environment *>(env);
}

extern "C" QVR_API int QVRsetdefaults(QVRENVptr env) {
    // An invalid environment is answered with the code alone in every export here, since
    // err_report needs an environment to print on. The reset itself yields no status, so a valid
    // handle gives 0.
    if (!env_valid(env)) return QVRERR_NO_ENVIRONMENT;
    prm_reset_defaults(env);
    return 0;
}

// The pattern for the rest of the file: check the handle, do the work, report only a non-zero
// status. err_report takes the status by address, so the value returned is the one it holds after
// the report.
extern "C" QVR_API int QVRsetintparam(QVRENVptr env, int whichparam, int newvalue) {
    if (!env_valid(env)) return QVRERR_NO_ENVIRONMENT;
    int status = prm_set_int_param(env, whichparam, newvalue);
    if (status) err_report(env, &status);
    return status;
}

extern "C" QVR_API int QVRsetdblparam(QVRENVptr env, int whichparam, double newvalue) {
    if (!env_valid(env)) return QVRERR_NO_ENVIRONMENT;
    int status = prm_set_dbl_param(env, whichparam, newvalue);
    if (status) err_report(env, &status);
    return status;
}

// The new value is passed on without a null test or a length; prm_set_str_param judges both.
extern "C" QVR_API int QVRsetstrparam(QVRENVptr env, int whichparam, const char *newvalue) {
    if (!env_valid(env)) return QVRERR_NO_ENVIRONMENT;
    int status = prm_set_str_param(env, whichparam, newvalue);
    if (status) err_report(env, &status);
    return status;
}

// With an invalid environment the function returns before value is used, so the caller's variable
// keeps its old content.
extern "C" QVR_API int QVRgetintparam(QVRCENVptr env, int whichparam, int *value) {
    if (!env_valid(env)) return QVRERR_NO_ENVIRONMENT;
    int status = prm_get_int_param(env, whichparam, value);
    if (status) err_report(mutable_env(env), &status);
    return status;
}

extern "C" QVR_API int QVRgetdblparam(QVRCENVptr env, int whichparam, double *value) {
    if (!env_valid(env)) return QVRERR_NO_ENVIRONMENT;
    int status = prm_get_dbl_param(env, whichparam, value);
    if (status) err_report(mutable_env(env), &status);
    return status;
}

// No buffer size is passed, so the caller must supply room for the longest value a string
// parameter can have, with its terminator.
extern "C" QVR_API int QVRgetstrparam(QVRCENVptr env, int whichparam, char *value) {
    if (!env_valid(env)) return QVRERR_NO_ENVIRONMENT;
    int status = prm_get_str_param(env, whichparam, value);
    if (status) err_report(mutable_env(env), &status);
    return status;
}

// The three outputs are handed on in the order default, minimum, maximum. They share one type, so
// a swapped argument would compile unnoticed.
extern "C" QVR_API int QVRinfointparam(QVRCENVptr env, int whichparam, int *defvalue,
                                       int *minvalue, int *maxvalue) {
    if (!env_valid(env)) return QVRERR_NO_ENVIRONMENT;
    int status = prm_info_int_param(env, whichparam, defvalue, minvalue, maxvalue);
    if (status) err_report(mutable_env(env), &status);
    return status;
}

extern "C" QVR_API int QVRinfodblparam(QVRCENVptr env, int whichparam, double *defvalue,
                                       double *minvalue, double *maxvalue) {
    if (!env_valid(env)) return QVRERR_NO_ENVIRONMENT;
    int status = prm_info_dbl_param(env, whichparam, defvalue, minvalue, maxvalue);
    if (status) err_report(mutable_env(env), &status);
    return status;
}

// A string parameter has no range, so only its default is given. As in QVRgetstrparam, the
// buffer's size is not known here.
extern "C" QVR_API int QVRinfostrparam(QVRCENVptr env, int whichparam, char *defvalue) {
    if (!env_valid(env)) return QVRERR_NO_ENVIRONMENT;
    int status = prm_info_str_param(env, whichparam, defvalue);
    if (status) err_report(mutable_env(env), &status);
    return status;
}

// Maps a parameter number to its name, the reverse of QVRgetparamnum. The caller's buffer must be
// large enough, as no length is given.
extern "C" QVR_API int QVRgetparamname(QVRCENVptr env, int whichparam, char *name) {
    if (!env_valid(env)) return QVRERR_NO_ENVIRONMENT;
    int status = prm_get_name(env, whichparam, name);
    if (status) err_report(mutable_env(env), &status);
    return status;
}

extern "C" QVR_API int QVRgetparamnum(QVRCENVptr env, const char *name, int *whichparam) {
    if (!env_valid(env)) return QVRERR_NO_ENVIRONMENT;
    int status = prm_get_param_num(env, name, whichparam);
    if (status) err_report(mutable_env(env), &status);
    return status;
}

// Takes a non-const environment, so the report needs no cast, unlike in the getters above.
extern "C" QVR_API int QVRwriteparam(QVRENVptr env, const char *filename) {
    if (!env_valid(env)) return QVRERR_NO_ENVIRONMENT;
    int status = prm_write_file(env, filename);
    if (status) err_report(env, &status);
    return status;
}

// A failure is reported and returned, but nothing is undone here: this function does not restore
// parameters that prm_read_file may have set before it failed.
extern "C" QVR_API int QVRreadcopyparam(QVRENVptr env, const char *filename) {
    if (!env_valid(env)) return QVRERR_NO_ENVIRONMENT;
    int status = prm_read_file(env, filename);
    if (status) err_report(env, &status);
    return status;
}
