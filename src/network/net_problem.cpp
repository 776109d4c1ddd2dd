#include "env/env.h"
#include "env/errors.h"
#include "env/memory.h"
#include "network/network.h"

int net_has_solution(const NetProblem *net) {
    return net && net->run_state >= 2 && net->run_state <= 13;
}

extern "C" QVR_API int QVRNETfreeprob(QVRENVptr env, QVRNETptr *net) {
    int status = 0;
    if (!env_valid(env)) {
        status = 1002;
    } else if (net && *net) {
        env_disown_object(env, OWNED_NET_PROBLEM, *net);
        mem_free(net);
    }
    if (status) err_report(env, &status);
    return status;
}
