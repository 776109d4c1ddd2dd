// What a network simplex run leaves, as the caller reads it: the status, feasibility flags,
// objective, arc flows, node duals, slacks and reduced costs, iteration counts and basis; and
// the starting basis a caller loads.
//
// Duals and reduced costs are those of the stored costs (the minimisation); the objective is
// given in the caller's sense.
#include "env/env.h"
#include "env/error_codes.h"
#include "env/settings.h"
#include "model/solution_status.h"
#include "model/validate.h"
#include "network/network.h"

namespace {

// The flow of arc j: a tree arc's from the node below it, a nonbasic arc's its bound.
void arc_flows(const NetProblem *net, double *x, int begin, int end) {
    const NetArc *arcs = net->arcs;
    for (int j = begin; j <= end; ++j) {
        // Arcs with any other status, tree arcs among them, get a provisional 0.0 here, which the
        // node loop below then overwrites for those in the tree.
        switch (arcs[j].status) {
        case NET_ARC_AT_UPPER: x[j - begin] = arcs[j].ub; break;
        case NET_ARC_AT_LOWER:
        case NET_ARC_FIXED: x[j - begin] = arcs[j].lb; break;
        default: x[j - begin] = 0.0; break;
        }
    }
    // Tree flows are reached through nodes, so even a one-arc range walks all the nodes. With
    // begin 3 and end 5, a node whose tree_arc is 4 writes x[1]. The root is skipped, and a
    // negative tree_arc fails the range test because net_get_values has already refused a negative
    // begin.
    for (int i = 0; i < net->node_count; ++i) {
        const int32_t a = net->nodes[i].tree_arc;
        if (i != net->root && a >= begin && a <= end)
            x[a - begin] = net_tree_arc_flow(arcs, net->nodes, i);
    }
}

}  // namespace

// Both phases of an interrupted run give the same status; net_solninfo tells them apart. There is
// no solution check, so a start basis that has not been run falls to SOLSTAT_NONE.
int net_get_status(const NetProblem *net) {
    switch (net->run_state) {
    case NET_PHASE1_ITLIM:
    case NET_PHASE2_ITLIM: return SOLSTAT_ITLIM;
    case NET_PHASE1_TIMELIM:
    case NET_PHASE2_TIMELIM: return SOLSTAT_TIMELIM;
    case NET_PHASE1_ABORTED:
    case NET_PHASE2_ABORTED: return SOLSTAT_ABORTED;
    case NET_OPTIMAL: return SOLSTAT_OPTIMAL;
    case NET_INFEASIBLE: return SOLSTAT_INFEASIBLE;
    case NET_UNBOUNDED: return SOLSTAT_UNBOUNDED;
    case NET_INF_OR_UNBD: return SOLSTAT_INF_OR_UNBD;
    default: return SOLSTAT_NONE;
    }
}

// The flags follow from where the run stopped: phase 2 or unboundedness implies a primal feasible
// point, while dual feasibility is claimed only at optimality. Either pointer may be null.
int net_solninfo(const NetProblem *net, int *pfeasind, int *dfeasind) {
    if (!net_has_solution(net)) return Err::NoBasis;
    int primal = 0, dual = 0;
    switch (net->run_state) {
    case NET_OPTIMAL: primal = dual = 1; break;
    case NET_PHASE2_ITLIM:
    case NET_PHASE2_TIMELIM:
    case NET_PHASE2_ABORTED:
    case NET_UNBOUNDED: primal = 1; break;
    default: break;
    }
    if (pfeasind) *pfeasind = primal;
    if (dfeasind) *dfeasind = dual;
    return 0;
}

int net_get_objval(const Environment *env, NetProblem *net, double *objval) {
    if (!objval) return QVRERR_NULL_POINTER;
    if (!net_has_solution(net)) return Err::NoBasis;
    // Refreshes the sums stored in the network, which is why net is not const here.
    net_objective_sums(net);
    // Multiplying by objsen turns the stored minimisation sum back: with objsen -1, a sum of -12
    // is reported as 12.
    const double obj = env->net_settings->netdisplay == 2 ? net->obj_sum_charged : net->obj_sum;
    *objval = net->objsen * obj;
    return 0;
}

int net_get_values(const NetProblem *net, NetValue which, double *out, int begin, int end) {
    if (!out) return QVRERR_NULL_POINTER;
    if (!net_has_solution(net)) return Err::NoBasis;
    const bool arcs = which == NetValue::Flow || which == NetValue::ReducedCost;
    const int count = arcs ? net->arc_count : net->node_count;
    // An empty range with begin 0 and end -1 passes this test and succeeds on the next line, which
    // lets net_solution ask for 0 to count - 1 on an empty network.
    if (begin < 0 || end >= count) return QVRERR_INDEX_RANGE;
    if (end < begin) return 0;
    const NetNode *nodes = net->nodes;
    switch (which) {
    case NetValue::Flow: arc_flows(net, out, begin, end); break;
    case NetValue::ReducedCost:
        for (int j = begin; j <= end; ++j) {
            const NetArc &arc = net->arcs[j];
            // With cost 5, from-node dual 3 and to-node dual 1, the reduced cost is 5 - 3 + 1 = 3.
            out[j - begin] = arc.cost - nodes[arc.from].pi + nodes[arc.to].pi;
        }
        break;
    case NetValue::Dual:
        for (int i = begin; i <= end; ++i) out[i - begin] = nodes[i].pi;
        break;
    case NetValue::Slack:
        // Only a node without a tree arc can have a nonzero slack, held in its tree_flow.
        for (int i = begin; i <= end; ++i)
            out[i - begin] = nodes[i].tree_arc < 0 ? nodes[i].tree_flow : 0.0;
        break;
    }
    return 0;
}

int net_solution(const Environment *env, NetProblem *net, int *netstat, double *objval,
                 double *x, double *pi, double *slack, double *dj) {
    // Checked here too, so that a call with every output null still reports a missing solution.
    if (!net_has_solution(net)) return Err::NoBasis;
    int status = 0;
    if (objval) status = net_get_objval(env, net, objval);
    if (!status && x) status = net_get_values(net, NetValue::Flow, x, 0, net->arc_count - 1);
    if (!status && dj)
        status = net_get_values(net, NetValue::ReducedCost, dj, 0, net->arc_count - 1);
    if (!status && pi) status = net_get_values(net, NetValue::Dual, pi, 0, net->node_count - 1);
    if (!status && slack)
        status = net_get_values(net, NetValue::Slack, slack, 0, net->node_count - 1);
    // Written last: netstat stays untouched if an earlier step failed, though arrays already
    // filled keep their values.
    if (!status && netstat) *netstat = net_get_status(net);
    return status;
}

int net_get_count(const NetProblem *net, bool phase1, int *count) {
    *count = 0;
    // Iteration counts need only a started run, so this tests the run state directly and returns a
    // different error from the solution queries.
    if (net->run_state == NET_NO_BASIS || net->run_state == NET_START_BASIS)
        return QVRERR_NO_SOLN;
    *count = phase1 ? net->phase1_iterations : net->iterations;
    return 0;
}

int net_copy_base(Environment *env, NetProblem *net, const int *arcstat, const int *nodestat) {
    if (!arcstat || !nodestat) return QVRERR_NULL_POINTER;
    // Both arrays are checked before anything is stored, so a rejected basis leaves the network as
    // it was. With data checking off, the statuses are stored as given.
    if (net_datacheck(env)) {
        int status = lp_check_basis_status(env, net->node_count, nodestat);
        if (!status) status = lp_check_basis_status(env, net->arc_count, arcstat);
        if (status) return status;
    }
    for (int i = 0; i < net->node_count; ++i) net->nodes[i].basis_status = nodestat[i];
    for (int j = 0; j < net->arc_count; ++j) net->arcs[j].status = arcstat[j];
    // The old root does not belong to the new basis; -1 matches no node.
    net->root = -1;
    net->run_state = NET_START_BASIS;
    return 0;
}

int net_get_base(const NetProblem *net, int *arcstat, int *nodestat) {
    if (!net_has_solution(net)) return Err::NoBasis;
    if (arcstat) {
        for (int j = 0; j < net->arc_count; ++j) {
            const int32_t s = net->arcs[j].status;
            // A fixed arc is reported at its lower bound, the same bound arc_flows uses for its
            // flow.
            arcstat[j] = s == NET_ARC_FIXED ? NET_ARC_AT_LOWER : s;
        }
    }
    if (nodestat) {
        // The root counts as basic whatever its stored status; the comparison yields 1 or 0.
        for (int i = 0; i < net->node_count; ++i)
            nodestat[i] = i == net->root || net->nodes[i].basis_status == kNetNodeBasic;
    }
    return 0;
}

int net_get_infeasibility_sum(NetProblem *net, double *value) {
    if (!value) return QVRERR_NULL_POINTER;
    if (!net_has_solution(net)) return Err::NoBasis;
    net_objective_sums(net);
    *value = net->infeas_sum;
    return 0;
}
