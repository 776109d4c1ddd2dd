// Queries of a network's data: supplies, bounds, costs, arc ends, the arcs of each node, names
// and the problem name.
//
// Variable-length outputs follow the surplus convention: space 0 with a surplus address
// measures (QVRERR_NEGATIVE_SURPLUS without a message when anything is needed); otherwise what
// fits is written and a negative surplus gives QVRERR_NEGATIVE_SURPLUS on the error channel.
#include <climits>
#include <cstdint>
#include <cstring>

#include "env/env.h"
#include "env/error_codes.h"
#include "env/errors.h"
#include "env/name_table.h"
#include "network/network.h"

namespace {

int clamp_int(int64_t v) {
    return v < INT_MIN ? INT_MIN : v > INT_MAX ? INT_MAX : static_cast<int>(v);
}

int check_range(Environment *env, const char *function, int begin, int end, int count) {
    return err_check_begin_end(env, function, begin, end, 0, count) ? 0 : QVRERR_INDEX_RANGE;
}

}  // namespace

int net_get_vector(Environment *env, const NetProblem *net, NetVector which,
                   const char *function, double *out, int begin, int end) {
    const int count = which == NetVector::Supply ? net->node_count : net->arc_count;
    const int status = check_range(env, function, begin, end, count);
    if (status || !out) return status;
    for (int i = begin; i <= end; ++i) {
        double v = 0.0;
        switch (which) {
        case NetVector::Supply: v = net->nodes[i].supply; break;
        case NetVector::Lower: v = net->arcs[i].lb; break;
        case NetVector::Upper: v = net->arcs[i].ub; break;
        case NetVector::Cost: v = net->arcs[i].cost * net->objsen; break;
        }
        out[i - begin] = v;
    }
    return 0;
}

int net_get_arc_nodes(Environment *env, const NetProblem *net, int *fromnode, int *tonode,
                      int begin, int end) {
    const int status = check_range(env, "QVRNETgetarcnodes", begin, end, net->arc_count);
    if (status) return status;
    for (int j = begin; j <= end; ++j) {
        if (fromnode) fromnode[j - begin] = net->arcs[j].from;
        if (tonode) tonode[j - begin] = net->arcs[j].to;
    }
    return 0;
}

int net_get_node_arcs(Environment *env, const NetProblem *net, int *arccnt, int *arcbeg,
                      int *arc, int arcspace, int *surplus, int begin, int end) {
    int status = check_range(env, "QVRNETgetnodearcs", begin, end, net->node_count);
    if (status || end < begin) return status;
    const NetArc *arcs = net->arcs;
    const int arc_count = net->arc_count;
    auto in_range = [&](int v) { return v >= begin && v <= end; };
    // Each arc counts once for each of its ends in the range: a self-loop twice.
    int64_t total = 0;
    for (int j = 0; j < arc_count; ++j) total += in_range(arcs[j].from) + in_range(arcs[j].to);
    if (arcspace <= 0) {
        if (!surplus) return QVRERR_NULL_POINTER;
        *surplus = clamp_int(-total);
        return total > 0 ? -QVRERR_NEGATIVE_SURPLUS : 0;
    }
    if (!arccnt || !arcbeg || !arc) return QVRERR_NULL_POINTER;
    *arccnt = clamp_int(total);
    if (surplus) *surplus = clamp_int(static_cast<int64_t>(arcspace) - total);
    if (arcspace < total) return QVRERR_NEGATIVE_SURPLUS;
    // A counting sort by node: arcbeg first counts, then serves as each list's write cursor,
    // ending at the start of the next list, and finally moves up one place. Arcs are taken
    // in increasing index, so every list comes out ascending.
    const int n = end - begin + 1;
    for (int k = 0; k < n; ++k) arcbeg[k] = 0;
    for (int j = 0; j < arc_count; ++j) {
        if (in_range(arcs[j].from)) ++arcbeg[arcs[j].from - begin];
        if (in_range(arcs[j].to)) ++arcbeg[arcs[j].to - begin];
    }
    int start = 0;
    for (int k = 0; k < n; ++k) {
        const int c = arcbeg[k];
        arcbeg[k] = start;
        start += c;
    }
    for (int j = 0; j < arc_count; ++j) {
        if (in_range(arcs[j].from)) arc[arcbeg[arcs[j].from - begin]++] = j;
        if (in_range(arcs[j].to)) arc[arcbeg[arcs[j].to - begin]++] = j;
    }
    for (int k = n - 1; k > 0; --k) arcbeg[k] = arcbeg[k - 1];
    arcbeg[0] = 0;
    return 0;
}

int net_get_names(Environment *env, const NetProblem *net, bool arcs, char **names,
                  char *namestore, int storespace, int *surplus, int begin, int end) {
    if (surplus) *surplus = 0;
    if (!net_has_names(net)) return Err::NoNames;
    const NameTable *table = arcs ? net->arc_names : net->node_names;
    const int status = check_range(env, arcs ? "QVRNETgetarcname" : "QVRNETgetnodename", begin,
                                   end, arcs ? net->arc_count : net->node_count);
    if (status || end < begin) return status;
    if (storespace == 0 && surplus) {
        int64_t need = 0;
        for (int i = begin; i <= end; ++i) {
            need += static_cast<int64_t>(std::strlen(names_get(table, i))) + 1;
            if (names) names[i - begin] = nullptr;
        }
        *surplus = clamp_int(-need);
        return need > 0 ? -QVRERR_NEGATIVE_SURPLUS : 0;
    }
    if (!names || !surplus || (storespace > 0 && !namestore)) return QVRERR_NULL_POINTER;
    return names_copy_out(table, names, namestore, storespace, surplus, begin, end);
}

int net_get_index(const NetProblem *net, bool arcs, const char *name, int *index) {
    if (!net_has_names(net)) return Err::NoNames;
    if (!index) return QVRERR_NULL_POINTER;
    *index = names_find(arcs ? net->arc_names : net->node_names, name);
    return 0;
}

void net_get_prob_name(const NetProblem *net, char *buf, int bufspace, int *surplus) {
    const int64_t need = (net->name ? static_cast<int64_t>(std::strlen(net->name)) : 0) + 1;
    if (buf && bufspace > 0) {
        buf[0] = '\0';
        if (bufspace >= need && net->name) std::memcpy(buf, net->name, static_cast<size_t>(need));
        if (surplus) *surplus = clamp_int(bufspace - need);
    } else if (surplus) {
        *surplus = clamp_int(buf ? bufspace - need : -need);
    }
}
