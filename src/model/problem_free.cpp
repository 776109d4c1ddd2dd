#include "env/env.h"
#include "env/errors.h"
#include "env/memory.h"

// Releases a problem handle; the problem record and its sub-records replace this with the
// full release.
extern "C" QVR_API int QVRfreeprob(QVRENVptr env, QVRLPptr *lp) {
    int status = 0;
    if (!env_valid(env)) {
        status = 1002;
    } else if (lp && *lp) {
        env_disown_object(env, OWNED_PROBLEM, *lp);
        mem_free(lp);
    }
    if (status) err_report(env, &status);
    return status;
}
