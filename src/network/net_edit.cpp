// Changes and deletions on a network: objective sense, costs, bounds, supplies, arc ends,
// names, and the deletion of nodes and arcs with the run state they leave.
//
// Arc and node indices are checked whatever DATACHECK is, before anything changes: an index
// outside the network would address memory the network does not own. DATACHECK adds the test
// for repeated indices and the checks of the values.
#include "env/env.h"
#include "env/error_codes.h"
#include "env/errors.h"
#include "env/memory.h"
#include "env/name_table.h"
#include "model/validate.h"
#include "network/network.h"

namespace {

// A change of costs or sense keeps an infeasible result: the last tree stays a starting basis
// for any other solved state.
void keep_basis_after_cost_change(NetProblem *net) {
    if (net_has_solution(net) && net->run_state != NET_INFEASIBLE)
        net->run_state = NET_START_BASIS;
}

void keep_basis_after_change(NetProblem *net) {
    if (net_has_solution(net)) net->run_state = NET_START_BASIS;
}

// Indices of arcs ('a') or nodes ('n') in 0..dim-1; with DATACHECK, each at most once.
int check_indices(Environment *env, char kind, int dim, int count, const int *indices) {
    return net_datacheck(env) ? lp_check_indices_unique(env, kind, dim, count, indices)
                              : lp_check_indices(env, kind, dim, count, indices);
}

// The common start of a change of count items: 1 to go on, 0 with *status set to stop.
bool change_start(int count, bool arrays_given, int *status) {
    if (count < 0) *status = QVRERR_BAD_ARGUMENT;
    else if (count > 0 && !arrays_given) *status = QVRERR_NULL_POINTER;
    else *status = 0;
    return *status == 0 && count > 0;
}

}  // namespace

int net_chg_objsen(NetProblem *net, int objsen) {
    if (objsen != 1 && objsen != -1) return QVRERR_BAD_ARGUMENT;
    if (objsen == net->objsen) return 0;
    for (int j = 0; j < net->arc_count; ++j) net->arcs[j].cost = -net->arcs[j].cost;
    net->objsen = objsen;
    keep_basis_after_cost_change(net);
    return 0;
}

int net_chg_obj(Environment *env, NetProblem *net, int count, const int *indices,
                const double *values) {
    int status = 0;
    if (!change_start(count, indices && values, &status)) return status;
    status = check_indices(env, 'a', net->arc_count, count, indices);
    if (!status && net_datacheck(env)) status = lp_check_numbers(env, count, values);
    if (status) return status;
    for (int k = 0; k < count; ++k) net->arcs[indices[k]].cost = values[k] * net->objsen;
    keep_basis_after_cost_change(net);
    return 0;
}

int net_chg_bds(Environment *env, NetProblem *net, int count, const int *indices,
                const char *lu, const double *bd) {
    int status = 0;
    if (!change_start(count, indices && lu && bd, &status)) return status;
    status = check_indices(env, 'a', net->arc_count, count, indices);
    if (!status && net_datacheck(env)) {
        status = lp_check_bound_types(env, count, lu);
        if (!status) status = lp_check_numbers(env, count, bd);
    }
    if (status) return status;
    for (int k = 0; k < count; ++k) {
        NetArc &arc = net->arcs[indices[k]];
        switch (lu[k]) {
        case 'L': arc.lb = bd[k]; break;
        case 'U': arc.ub = bd[k]; break;
        case 'B': arc.lb = arc.ub = bd[k]; break;
        default: break;   // other letters change nothing
        }
    }
    keep_basis_after_change(net);
    return 0;
}

int net_chg_supply(Environment *env, NetProblem *net, int count, const int *indices,
                   const double *values) {
    int status = 0;
    if (!change_start(count, indices && values, &status)) return status;
    if (net_datacheck(env)) {
        status = lp_check_indices_unique(env, 'n', net->node_count, count, indices);
        if (!status) status = lp_check_numbers(env, count, values);
        if (status) return status;
    }
    for (int k = 0; k < count; ++k)
        if (indices[k] < 0 || indices[k] >= net->node_count) return QVRERR_INDEX_RANGE;
    for (int k = 0; k < count; ++k) net->nodes[indices[k]].supply = values[k];
    keep_basis_after_change(net);
    return 0;
}

int net_chg_arc_nodes(Environment *env, NetProblem *net, int count, const int *indices,
                      const int *fromnode, const int *tonode) {
    int status = 0;
    if (!change_start(count, indices != nullptr, &status)) return status;
    // The node lists may repeat a node: arcs often share their ends.
    status = check_indices(env, 'a', net->arc_count, count, indices);
    if (!status) status = lp_check_indices(env, 'n', net->node_count, count, fromnode);
    if (!status) status = lp_check_indices(env, 'n', net->node_count, count, tonode);
    if (status) return status;
    for (int k = 0; k < count; ++k) {
        NetArc &arc = net->arcs[indices[k]];
        if (fromnode) arc.from = fromnode[k];
        if (tonode) arc.to = tonode[k];
    }
    keep_basis_after_change(net);
    return 0;
}

int net_chg_names(Environment *env, NetProblem *net, bool arcs, int count, const int *indices,
                  char **names) {
    int status = 0;
    if (!change_start(count, indices && names, &status)) return status;
    status = check_indices(env, arcs ? 'a' : 'n', arcs ? net->arc_count : net->node_count, count,
                           indices);
    if (!status && net_datacheck(env)) status = lp_check_name_array(env, count, names);
    if (status) return status;
    const bool had_names = net_has_names(net);
    status = net_make_default_names(env, net);
    if (!status)
        status = names_rename(arcs ? net->arc_names : net->node_names, count, indices,
                              const_cast<const char **>(names));
    // The default names made for this call go with it.
    if (status && !had_names) net_clear_names(net);
    return status;
}

int net_del_set(NetProblem *net, int *whichnodes, int *whicharcs) {
    const int node_count = net->node_count;
    const int arc_count = net->arc_count;
    bool node_deleted = false;
    if (whichnodes)
        for (int i = 0; i < node_count && !node_deleted; ++i) node_deleted = whichnodes[i] == 1;
    // Arcs that lose an end are marked in whicharcs, or in a work array when none is given.
    int *work = nullptr;
    if (!whicharcs && node_deleted) {
        work = alloc_zeroed<int>(static_cast<size_t>(arc_count));
        if (!work) return QVRERR_NO_MEMORY;
    }
    int *arc_marks = whicharcs ? whicharcs : work;

    // The basis survives when no deleted node had its artificial arc out of the tree, the
    // root stays and no deleted arc was in the tree.
    bool keep_basis = net_has_solution(net);
    if (node_deleted) {
        int kept = 0;
        for (int i = 0; i < node_count; ++i) {
            if (whichnodes[i] == 1) {
                if (net->nodes[i].basis_status != kNetNodeBasic || i == net->root)
                    keep_basis = false;
                whichnodes[i] = -1;
            } else {
                net->nodes[kept] = net->nodes[i];
                whichnodes[i] = kept++;
            }
        }
        net->node_count = kept;
    } else if (whichnodes) {
        for (int i = 0; i < node_count; ++i) whichnodes[i] = i;
    }
    if (arc_marks) {
        int kept = 0;
        for (int j = 0; j < arc_count; ++j) {
            NetArc arc = net->arcs[j];
            if (node_deleted) {
                arc.from = whichnodes[arc.from];
                arc.to = whichnodes[arc.to];
            }
            if (arc_marks[j] == 1 || arc.from < 0 || arc.to < 0) {
                if (arc.status == NET_ARC_IN_TREE) keep_basis = false;
                arc_marks[j] = -1;
            } else {
                net->arcs[kept] = arc;
                arc_marks[j] = kept++;
            }
        }
        net->arc_count = kept;
    }
    // The marks now hold -1 for a deleted item and the new index of a kept one, as the name
    // tables take them.
    if (node_deleted) names_delete_set(net->node_names, whichnodes);
    if (arc_marks) names_delete_set(net->arc_names, arc_marks);
    mem_free(&work);

    if (keep_basis) {
        net->run_state = NET_START_BASIS;
        if (node_deleted && net->root >= 0) net->root = whichnodes[net->root];
    } else {
        net->run_state = NET_NO_BASIS;
        net->root = -1;
    }
    return 0;
}

int net_del_range(Environment *env, NetProblem *net, bool nodes, const char *function,
                  int begin, int end) {
    const int count = nodes ? net->node_count : net->arc_count;
    if (!err_check_begin_end(env, function, begin, end, 0, count)) return QVRERR_INDEX_RANGE;
    if (end < begin) return 0;
    int *flags = alloc_zeroed<int>(static_cast<size_t>(count));
    if (!flags) return QVRERR_NO_MEMORY;
    for (int i = begin; i <= end; ++i) flags[i] = 1;
    const int status = nodes ? net_del_set(net, flags, nullptr) : net_del_set(net, nullptr, flags);
    mem_free(&flags);
    return status;
}
