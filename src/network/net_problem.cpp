#include "env/env.h"
#include "env/errors.h"
#include "env/memory.h"
#include "network/network.h"

int net_has_solution(const NetProblem *net) {
    return net && net->run_state >= 2 && net->run_state <= 13;
}

void net_free_prob(Environment *env, NetProblem **net) {
    if (net && *net) {
        env_disown_object(env, OWNED_NET_PROBLEM, *net);
        mem_free(net);
    }
}
