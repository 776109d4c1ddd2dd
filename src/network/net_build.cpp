// Filling a network: the whole-network copy and the addition of nodes and arcs.
//
// Every addition runs in three steps: the arguments are checked, every array and name table
// that must grow is grown (content kept), and only then is anything written. A failure in the
// first two steps leaves the network reading back as before; the name tables, the one part
// that changes content while growing, are put back to their earlier counts.
#include <algorithm>
#include <cstdint>

#include "env/env.h"
#include "env/error_codes.h"
#include "env/memory.h"
#include "env/name_table.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "model/validate.h"
#include "network/network.h"

namespace {

// Node indices at or beyond this are refused while DATACHECK is on.
constexpr int kNodeIndexLimit = 2100000000;

// One addition: nodes given, then arcs, whose ends may call for more nodes. A replacement
// (the whole-network copy) starts from an empty network of sense objsen.
struct Addition {
    bool replace = false;
    int objsen = 1;
    int nnodes = 0;
    const double *supply = nullptr;
    char **nnames = nullptr;
    int narcs = 0;
    const int *fromnode = nullptr;
    const int *tonode = nullptr;
    const double *low = nullptr;
    const double *up = nullptr;
    const double *obj = nullptr;
    char **anames = nullptr;
    int max_node = -1;    // largest node index of the arc ends; -1 without arcs
};

int check_nodes(Environment *env, int count, const double *supply, char **names) {
    if (count < 0) return QVRERR_BAD_ARGUMENT;
    if (!net_datacheck(env)) return 0;
    int status = lp_check_name_array(env, count, names);
    if (!status) status = lp_check_numbers(env, count, supply);
    return status;
}

// A negative node index is refused whatever DATACHECK is: it would address no node. The lists
// are not tested for repeats, which every network with a node of two arcs has.
int check_ends(Environment *env, int count, const int *ends, int *max_node) {
    const bool checked = net_datacheck(env);
    for (int i = 0; i < count; ++i) {
        if (ends[i] < 0 || (checked && ends[i] >= kNodeIndexLimit))
            return lp_index_fault(env, 'n', i);
        *max_node = std::max(*max_node, ends[i]);
    }
    return 0;
}

int check_arcs(Environment *env, Addition *a) {
    if (a->narcs < 0) return QVRERR_BAD_ARGUMENT;
    if (a->narcs == 0) return 0;
    if (!a->fromnode || !a->tonode) return QVRERR_NULL_POINTER;
    int status = 0;
    if (net_datacheck(env)) {
        status = lp_check_name_array(env, a->narcs, a->anames);
        if (!status) status = lp_check_numbers(env, a->narcs, a->low);
        if (!status) status = lp_check_numbers(env, a->narcs, a->up);
        if (!status) status = lp_check_numbers(env, a->narcs, a->obj);
    }
    if (!status) status = check_ends(env, a->narcs, a->fromnode, &a->max_node);
    if (!status) status = check_ends(env, a->narcs, a->tonode, &a->max_node);
    return status;
}

// The capacity after one growth step: when cap is below need, added items plus the growth
// allowance more than it was.
int64_t grown(int64_t cap, int64_t need, int64_t added, int32_t allowance) {
    return cap < need ? added + allowance + cap : cap;
}

// Where a table stood before an addition, to put it back.
struct TableMark {
    int32_t count;
    int32_t counter;
};

TableMark mark_of(const NameTable *t) { return {t->count, t->default_counter}; }

void restore(NameTable *t, TableMark m) {
    names_truncate(t, m.count);
    t->default_counter = m.counter;
}

// The names of an addition on tables that name node_base nodes and arc_base arcs: given names
// first make default names of everything there is, then join the table; items without names
// get default ones while the network has names, and none otherwise.
int add_names(Environment *env, NameTable *arc_t, NameTable *node_t, int node_base, int arc_base,
              const Addition &a, int extra) {
    auto named = [&] { return arc_t->count > 0 || node_t->count > 0; };
    int status = 0;
    if (a.nnodes > 0) {
        if (a.nnames) {
            status = net_default_names_into(env, arc_t, node_t, node_base, arc_base);
            if (!status) status = net_names_append(node_t, a.nnodes, a.nnames);
        } else if (named()) {
            status = net_names_append(node_t, a.nnodes, nullptr);
        }
    }
    if (!status && extra > 0 && named()) status = net_names_append(node_t, extra, nullptr);
    if (!status && a.narcs > 0) {
        if (a.anames) {
            status = net_default_names_into(env, arc_t, node_t, node_base + a.nnodes + extra,
                                            arc_base);
            if (!status) status = net_names_append(arc_t, a.narcs, a.anames);
        } else if (named()) {
            status = net_names_append(arc_t, a.narcs, nullptr);
        }
    }
    return status;
}

NetNode new_node(double supply) {
    NetNode n{};
    n.supply = supply;
    n.parent = n.first_child = n.next_sibling = n.prev_sibling = -1;
    n.basis_status = kNetNodeBasic;
    return n;
}

int apply(Environment *env, NetProblem *net, const Addition &a) {
    const int64_t node_base = a.replace ? 0 : net->node_count;
    const int64_t arc_base = a.replace ? 0 : net->arc_count;
    const int64_t n1 = node_base + a.nnodes;
    const int64_t extra = a.max_node >= n1 ? a.max_node - n1 + 1 : 0;
    const int64_t n2 = n1 + extra;
    const int64_t a2 = arc_base + a.narcs;
    // Counts are int32 throughout; a network beyond that cannot be held.
    if (n2 > INT32_MAX || a2 > INT32_MAX) return QVRERR_NO_MEMORY;

    // Capacities, in 64 bits: the nodes given, then the nodes the arc ends call for, then
    // the arcs, each growth refreshing its allowance from the parameter (of the run's options,
    // which a file read caps).
    int32_t node_growth = net->node_growth;
    int32_t arc_growth = net->arc_growth;
    int64_t node_cap = net->node_capacity;
    int64_t arc_cap = net->arc_capacity;
    if (a.nnodes > 0 && node_cap < n1) {
        node_growth = run_lp(env)->rowgrowth;
        node_cap = grown(node_cap, n1, a.nnodes, node_growth);
    }
    if (extra > 0 && node_cap < n2) {
        node_growth = run_lp(env)->rowgrowth;
        node_cap = grown(node_cap, n2, extra, node_growth);
    }
    if (a.narcs > 0 && arc_cap < a2) {
        arc_growth = run_lp(env)->colgrowth;
        arc_cap = grown(arc_cap, a2, a.narcs, arc_growth);
    }
    node_cap = std::min<int64_t>(node_cap, INT32_MAX);
    arc_cap = std::min<int64_t>(arc_cap, INT32_MAX);
    // Only growth here: a capacity already large enough stays as it is.
    node_cap = std::max<int64_t>(node_cap, net->node_capacity);
    arc_cap = std::max<int64_t>(arc_cap, net->arc_capacity);
    int status = net_reserve(net, static_cast<int>(node_cap), static_cast<int>(arc_cap));
    if (status) return status;

    // Names: a replacement with names fills new tables and drops the old ones only on success.
    NameTable *arc_t = net->arc_names;
    NameTable *node_t = net->node_names;
    const bool fresh = a.replace && (a.nnames || a.anames);
    if (fresh) {
        NameTable *new_arcs = names_create(0, 0, 'a', 1, &status);
        NameTable *new_nodes = status ? nullptr : names_create(0, 0, 'n', 1, &status);
        if (!status)
            status = add_names(env, new_arcs, new_nodes, 0, 0, a, static_cast<int>(extra));
        if (status) {
            names_free(&new_arcs);
            names_free(&new_nodes);
            return status;
        }
        arc_t = new_arcs;
        node_t = new_nodes;
    } else if (!a.replace) {
        const TableMark arc_mark = mark_of(arc_t);
        const TableMark node_mark = mark_of(node_t);
        status = add_names(env, arc_t, node_t, static_cast<int>(node_base),
                           static_cast<int>(arc_base), a, static_cast<int>(extra));
        if (status) {
            restore(arc_t, arc_mark);
            restore(node_t, node_mark);
            return status;
        }
    }

    // Nothing below fails.
    if (a.replace) {
        net_reset(net);
        net->objsen = a.objsen;
        if (fresh) {
            names_free(&net->arc_names);
            names_free(&net->node_names);
            net->arc_names = arc_t;
            net->node_names = node_t;
        }
    }
    const bool had_solution = net_has_solution(net);
    net->node_growth = node_growth;
    net->arc_growth = arc_growth;
    NetNode *nodes = net->nodes + node_base;
    for (int i = 0; i < a.nnodes; ++i) nodes[i] = new_node(a.supply ? a.supply[i] : 0.0);
    for (int64_t i = a.nnodes; i < a.nnodes + extra; ++i) nodes[i] = new_node(0.0);
    NetArc *arcs = net->arcs + arc_base;
    for (int i = 0; i < a.narcs; ++i) {
        NetArc &arc = arcs[i];
        arc.cost = a.obj ? a.obj[i] * net->objsen : 0.0;
        arc.lb = a.low ? a.low[i] : 0.0;
        arc.ub = a.up ? a.up[i] : kNetInfinity;
        arc.from = a.fromnode[i];
        arc.to = a.tonode[i];
        arc.status = NET_ARC_AT_LOWER;
    }
    net->node_count = static_cast<int32_t>(n2);
    net->arc_count = static_cast<int32_t>(a2);
    // The last tree's statuses stay as a starting basis.
    if (had_solution) net->run_state = NET_START_BASIS;
    return 0;
}

}  // namespace

int net_add_nodes(Environment *env, NetProblem *net, int count, const double *supply,
                  char **names) {
    int status = check_nodes(env, count, supply, names);
    if (status || count == 0) return status;
    Addition a;
    a.nnodes = count;
    a.supply = supply;
    a.nnames = names;
    return apply(env, net, a);
}

int net_add_arcs(Environment *env, NetProblem *net, int count, const int *fromnode,
                 const int *tonode, const double *low, const double *up, const double *obj,
                 char **names) {
    if (count == 0) return 0;
    Addition a;
    a.narcs = count;
    a.fromnode = fromnode;
    a.tonode = tonode;
    a.low = low;
    a.up = up;
    a.obj = obj;
    a.anames = names;
    const int status = check_arcs(env, &a);
    return status ? status : apply(env, net, a);
}

int net_copy(Environment *env, NetProblem *net, int objsen, int nnodes, const double *supply,
             char **nnames, int narcs, const int *fromnode, const int *tonode,
             const double *low, const double *up, const double *obj, char **anames) {
    if (objsen != 1 && objsen != -1) return QVRERR_BAD_ARGUMENT;
    Addition a;
    a.replace = true;
    a.objsen = objsen;
    a.nnodes = nnodes;
    a.supply = supply;
    a.nnames = nnames;
    a.narcs = narcs;
    a.fromnode = fromnode;
    a.tonode = tonode;
    a.low = low;
    a.up = up;
    a.obj = obj;
    a.anames = anames;
    int status = check_nodes(env, nnodes, supply, nnames);
    if (!status) status = check_arcs(env, &a);
    return status ? status : apply(env, net, a);
}
