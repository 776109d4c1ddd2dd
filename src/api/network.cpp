// Network problem exports.
#include "env/env.h"
#include "env/error_codes.h"
#include "env/errors.h"
#include "network/network.h"

extern "C" QVR_API int QVRNETfreeprob(QVRENVptr env, QVRNETptr *net) {
    int status = 0;
    if (!env_valid(env)) status = QVRERR_NO_ENVIRONMENT;
    else net_free_prob(env, net);
    if (status) err_report(env, &status);
    return status;
}
