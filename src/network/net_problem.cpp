// The network problem record: creation, freeing, reset, capacities, the problem name and the
// arc and node names.
#include <algorithm>

#include "env/channels.h"
#include "env/env.h"
#include "env/error_codes.h"
#include "env/memory.h"
#include "env/name_table.h"
#include "env/settings.h"
#include "network/network.h"

int net_check_handles(const Environment *env, const NetProblem *net) {
    if (!env_is_valid(env)) return QVRERR_NO_ENVIRONMENT;
    return net_is_valid(net) ? 0 : QVRERR_NO_PROBLEM;
}

bool net_datacheck(const Environment *env) { return env->lp_settings->datacheck != 0; }

static void net_destroy_owned(Environment *env, void *object) {
    NetProblem *net = static_cast<NetProblem *>(object);
    net_free(env, &net);
}

NetProblem *net_create(Environment *env, const char *name, int *status) {
    int st = 0;
    NetProblem *net = alloc_zeroed<NetProblem>(1);
    if (!net) {
        *status = QVRERR_NO_MEMORY;
        return nullptr;
    }
    // Zeroed: counters, sums, time, offset, pricing, name and tables start empty.
    net->self = net;
    net->node_growth = env->lp_settings->rowgrowth;
    net->arc_growth = env->lp_settings->colgrowth;
    net->display = env->net_settings->netdisplay;
    net->opt_tol = env->net_settings->netepopt;
    net->feas_tol = env->net_settings->neteprhs;
    net->cost_scale = 1.0;
    net->node_capacity = net->arc_capacity = 1;
    net->nodes = alloc_zeroed<NetNode>(1);
    net->arcs = alloc_zeroed<NetArc>(1);
    if (!net->nodes || !net->arcs) st = QVRERR_NO_MEMORY;
    if (!st) net->arc_names = names_create(0, 0, 'a', 1, &st);
    if (!st) net->node_names = names_create(0, 0, 'n', 1, &st);
    if (!st) {
        net_reset(net);
        st = net_set_name(net, name);
    }
    // Registered last, so that a failure before frees a record the environment never knew.
    if (!st) st = env_own_object(env, OWNED_NET_PROBLEM, net, net_destroy_owned);
    if (st) net_free(env, &net);
    *status = st;
    return net;
}

void net_free(Environment *env, NetProblem **pnet) {
    if (!pnet || !*pnet) return;
    NetProblem *net = *pnet;
    names_free(&net->arc_names);
    names_free(&net->node_names);
    mem_free(&net->arcs);
    mem_free(&net->nodes);
    mem_free(&net->name);
    net->self = nullptr;
    env_disown_object(env, OWNED_NET_PROBLEM, net);
    mem_free(pnet);
}

void net_reset(NetProblem *net) {
    net->arc_count = 0;
    net->node_count = 0;
    net->objsen = 1;
    net->run_state = NET_NO_BASIS;
    net->quiet = 0;
    net->root = -1;
    net->infeas_count = 0;
    net_clear_names(net);
}

// Resizes *array of *capacity entries to cap entries; false leaves both as they were.
template <class T> static bool resize_entries(T **array, int32_t *capacity, int32_t cap) {
    if (cap == *capacity) return true;
    if (!realloc_array(array, static_cast<size_t>(cap))) return false;
    *capacity = cap;
    return true;
}

int net_reserve(NetProblem *net, int nodes, int arcs) {
    // A size of zero keeps room for one entry, so that no array is ever empty.
    const int32_t node_cap = std::max({nodes, net->node_count, 1});
    const int32_t arc_cap = std::max({arcs, net->arc_count, 1});
    // Each array keeps every entry in use whether it moves or not, so growing one before the
    // other fails changes nothing a caller sees.
    if (!resize_entries(&net->nodes, &net->node_capacity, node_cap) ||
        !resize_entries(&net->arcs, &net->arc_capacity, arc_cap))
        return QVRERR_NO_MEMORY;
    return 0;
}

int net_set_name(NetProblem *net, const char *name) {
    char *copy = nullptr;
    if (name) {
        copy = mem_strdup(name);
        if (!copy) return QVRERR_NO_MEMORY;
    }
    mem_free(&net->name);
    net->name = copy;
    return 0;
}

void net_set_quiet(NetProblem *net) { net->quiet = 1; }

bool net_has_names(const NetProblem *net) {
    return names_count(net->arc_names) > 0 || names_count(net->node_names) > 0;
}

void net_clear_names(NetProblem *net) {
    names_clear(net->arc_names);
    names_clear(net->node_names);
}

int net_names_append(NameTable *table, int n, char **names) {
    // Default names number items by position, whatever names the table holds.
    names_set_default_counter(table, names_count(table));
    return names_add(table, n, const_cast<const char **>(names));
}

int net_default_names_into(Environment *env, NameTable *arc_names, NameTable *node_names,
                           int nodes, int arcs) {
    if (names_count(arc_names) > 0 || names_count(node_names) > 0) return 0;
    if (nodes == 0 && arcs == 0) return 0;
    msg_print(env->chan_warning, "Default arc  names a1, a2 ... being created.\n");
    msg_print(env->chan_warning, "Default node names n1, n2 ... being created.\n");
    int status = net_names_append(arc_names, arcs, nullptr);
    if (!status) status = net_names_append(node_names, nodes, nullptr);
    return status;
}

int net_make_default_names(Environment *env, NetProblem *net) {
    const bool had_names = net_has_names(net);
    const int status = net_default_names_into(env, net->arc_names, net->node_names,
                                              net->node_count, net->arc_count);
    if (status && !had_names) net_clear_names(net);
    return status;
}

const char *net_arc_label(NetProblem *net, int i) {
    if (i < 0 || i >= net->arc_count) return nullptr;
    if (net_has_names(net)) return names_get(net->arc_names, i);
    return names_default_name(net->arc_names, i);
}

bool net_has_solution(const NetProblem *net) {
    return net->run_state >= NET_PHASE1 && net->run_state <= NET_INF_OR_UNBD;
}
