// Network problem exports: create and free, the whole-network copy, additions, changes,
// deletions and the queries of the data. Each checks the environment (QVRERR_NO_ENVIRONMENT)
// and the network handle (QVRERR_NO_PROBLEM) first and reports a failure once.
#include "env/env.h"
#include "env/error_codes.h"
#include "env/errors.h"
#include "network/network.h"

namespace {

// fn() on a valid environment and network; the status reported once.
template <class Fn> int net_call(Environment *env, NetProblem *net, Fn &&fn) {
    // The body runs only after the handle check has passed, so the lambdas below may use env and
    // net without testing them. err_finish receives the status in either case, zero included, and
    // its result is returned.
    int status = net_check_handles(env, net);
    if (!status) status = fn();
    return err_finish(env, status);
}

// The same for a query on const handles.
template <class Fn> int net_query(QVRCENVptr cenv, QVRCNETptr cnet, Fn &&fn) {
    // Strips const only to go through net_call. The body still gets the network as a const handle,
    // so a query that needs a mutable one must cast it openly, as QVRNETsolution does.
    return net_call(const_cast<Environment *>(cenv), const_cast<NetProblem *>(cnet),
                    [&] { return fn(const_cast<Environment *>(cenv), cnet); });
}

// A value of the network, or 0 after reporting a bad handle.
template <class Fn> int net_value(QVRCENVptr cenv, QVRCNETptr net, Fn &&fn) {
    // The result is the value itself and not a status, so this can't go through net_call:
    // err_finish would take a node count of 5 for error code 5.
    Environment *env = const_cast<Environment *>(cenv);
    int status = net_check_handles(env, net);
    if (status) {
        // After this the caller gets 0, which is also what an empty network gives for its counts.
        // The return value alone does not tell the two apart.
        err_report(env, &status);
        return 0;
    }
    return fn(net);
}

}  // namespace

extern "C" QVR_API QVRNETptr QVRNETcreateprob(QVRENVptr env, int *status, const char *name) {
    // Starts from the environment check because there is no network to check yet. With an invalid
    // environment net_create is skipped and the handle returned is null.
    int st = env_is_valid(env) ? 0 : QVRERR_NO_ENVIRONMENT;
    NetProblem *net = st ? nullptr : net_create(env, name, &st);
    // Runs before the status is handed out, so the caller receives the code as err_finish returns
    // it. The status pointer is optional; without it a failure shows only in the returned handle.
    st = err_finish(env, st);
    if (status) *status = st;
    return net;
}

// Reports nothing: the status alone tells the caller.
extern "C" QVR_API int QVRNETfreeprob(QVRENVptr env, QVRNETptr *net) {
    // The order of the tests matters: net must be known to be non-null before *net is read. A null
    // net is an error, while a null handle inside it counts as nothing to free and gives 0.
    if (!env_is_valid(env)) return QVRERR_NO_ENVIRONMENT;
    if (!net) return QVRERR_NULL_POINTER;
    if (!*net) return 0;
    // Three outcomes follow: a network on this environment's list is freed, a live one that is not
    // on it gives QVRERR_NO_PROBLEM, and a pointer that is no valid network gives 0 with nothing
    // freed.
    if (!env_owns_object(env, OWNED_NET_PROBLEM, *net)) {
        // A live network of another environment stays on its owner's list, which frees it at
        // close: freeing it here would leave that entry dangling. Anything else is no handle.
        return net_is_valid(*net) ? QVRERR_NO_PROBLEM : 0;
    }
    net_free(env, net);
    return 0;
}

extern "C" QVR_API int QVRNETcopynet(QVRENVptr env, QVRNETptr net, int objsen, int nnodes,
                                     const double *supply, char **nnames, int narcs,
                                     const int *fromnode, const int *tonode, const double *low,
                                     const double *up, const double *obj, char **anames) {
    // The lambda captures the arguments by reference. That holds because net_call runs it before
    // returning and does not store it; the same goes for the other exports here.
    return net_call(env, net, [&] {
        return net_copy(env, net, objsen, nnodes, supply, nnames, narcs, fromnode, tonode, low,
                        up, obj, anames);
    });
}

extern "C" QVR_API int QVRNETaddnodes(QVRENVptr env, QVRNETptr net, int nnodes,
                                      const double *supply, char **names) {
    // Supply and names are passed on as given, null included, so whether either may be left out is
    // decided in net_add_nodes.
    return net_call(env, net, [&] { return net_add_nodes(env, net, nnodes, supply, names); });
}

extern "C" QVR_API int QVRNETaddarcs(QVRENVptr env, QVRNETptr net, int narcs,
                                     const int *fromnode, const int *tonode, const double *low,
                                     const double *up, const double *obj, char **anames) {
    // The arc arrays go on in the same order as in QVRNETcopynet: tails and heads, bounds, costs,
    // then names. Several share a type, so a swap would still compile.
    return net_call(env, net, [&] {
        return net_add_arcs(env, net, narcs, fromnode, tonode, low, up, obj, anames);
    });
}

extern "C" QVR_API int QVRNETchgobjsen(QVRENVptr env, QVRNETptr net, int maxormin) {
    // Here net_chg_objsen gets no environment; its status still reaches err_finish through
    // net_call.
    return net_call(env, net, [&] { return net_chg_objsen(net, maxormin); });
}

extern "C" QVR_API int QVRNETchgobj(QVRENVptr env, QVRNETptr net, int cnt, const int *indices,
                                    const double *obj) {
    return net_call(env, net, [&] { return net_chg_obj(env, net, cnt, indices, obj); });
}

extern "C" QVR_API int QVRNETchgbds(QVRENVptr env, QVRNETptr net, int cnt, const int *indices,
                                    const char *lu, const double *bd) {
    // The three arrays run in parallel over cnt entries: an arc index, a bound selector character
    // and the new bound.
    return net_call(env, net, [&] { return net_chg_bds(env, net, cnt, indices, lu, bd); });
}

extern "C" QVR_API int QVRNETchgsupply(QVRENVptr env, QVRNETptr net, int cnt,
                                       const int *indices, const double *supply) {
    return net_call(env, net, [&] { return net_chg_supply(env, net, cnt, indices, supply); });
}

extern "C" QVR_API int QVRNETchgarcnodes(QVRENVptr env, QVRNETptr net, int cnt,
                                         const int *indices, const int *fromnode,
                                         const int *tonode) {
    // Both end arrays go in one call, so an arc's two ends are changed together and not one export
    // at a time.
    return net_call(env, net,
                    [&] { return net_chg_arc_nodes(env, net, cnt, indices, fromnode, tonode); });
}

extern "C" QVR_API int QVRNETchgnodename(QVRENVptr env, QVRNETptr net, int cnt,
                                         const int *indices, char **names) {
    // The flag of net_chg_names is false for nodes and true for arcs. Note that net_del_range
    // below uses the opposite sense.
    return net_call(env, net, [&] { return net_chg_names(env, net, false, cnt, indices, names); });
}

extern "C" QVR_API int QVRNETchgarcname(QVRENVptr env, QVRNETptr net, int cnt,
                                        const int *indices, char **names) {
    return net_call(env, net, [&] { return net_chg_names(env, net, true, cnt, indices, names); });
}

// Key 'a' or 'c' renames an arc, 'n' or 'r' a node; any other key does nothing.
extern "C" QVR_API int QVRNETchgname(QVRENVptr env, QVRNETptr net, int key, int index,
                                     const char *name) {
    // Wraps the single name in an array of one, the form net_chg_names takes. The cast only fits
    // its char ** parameter. A null name becomes a null entry, not a null array.
    char *names[1] = {const_cast<char *>(name)};
    return net_call(env, net, [&] {
        // The address of index serves as an index list of length one. For example, key 'c' with
        // index 4 calls net_chg_names with the arc flag true, a count of 1 and the list {4}. The
        // handles are checked before the switch, so an unknown key on a bad handle still fails.
        switch (key) {
        case 'a':
        case 'c': return net_chg_names(env, net, true, 1, &index, names);
        case 'n':
        case 'r': return net_chg_names(env, net, false, 1, &index, names);
        default: return 0;
        }
    });
}

extern "C" QVR_API int QVRNETdelset(QVRENVptr env, QVRNETptr net, int *whichnodes,
                                    int *whicharcs) {
    // Both arrays are non-const and go straight to net_del_set, so the callee is able to write
    // into them; callers should not pass arrays they need to be constant.
    return net_call(env, net, [&] { return net_del_set(net, whichnodes, whicharcs); });
}

extern "C" QVR_API int QVRNETdelnodes(QVRENVptr env, QVRNETptr net, int begin, int end) {
    // True means nodes here, the reverse of the flag in net_chg_names and net_get_names. The
    // export's own name goes along as a string, so the shared routine knows which call it serves.
    return net_call(env, net,
                    [&] { return net_del_range(env, net, true, "QVRNETdelnodes", begin, end); });
}

extern "C" QVR_API int QVRNETdelarcs(QVRENVptr env, QVRNETptr net, int begin, int end) {
    // False selects arcs. Passing the flag as in the naming calls would delete a range of nodes
    // instead.
    return net_call(env, net,
                    [&] { return net_del_range(env, net, false, "QVRNETdelarcs", begin, end); });
}

extern "C" QVR_API int QVRNETgetnumnodes(QVRCENVptr env, QVRCNETptr net) {
    // Reads the field directly, which is allowed because net_value has checked the handle before
    // calling the lambda.
    return net_value(env, net, [](QVRCNETptr n) { return n->node_count; });
}

extern "C" QVR_API int QVRNETgetnumarcs(QVRCENVptr env, QVRCNETptr net) {
    return net_value(env, net, [](QVRCNETptr n) { return n->arc_count; });
}

extern "C" QVR_API int QVRNETgetobjsen(QVRCENVptr env, QVRCNETptr net) {
    // A bad handle gives 0 here too, after it has been reported.
    return net_value(env, net, [](QVRCNETptr n) { return n->objsen; });
}

// Common body of the four getters of problem data below. They differ only in the NetVector that
// picks the array and in the function name passed on for the callee's use.
static int get_vector(QVRCENVptr env, QVRCNETptr net, NetVector which, const char *function,
                      double *out, int begin, int end) {
    return net_query(env, net, [&](Environment *e, QVRCNETptr n) {
        return net_get_vector(e, n, which, function, out, begin, end);
    });
}

extern "C" QVR_API int QVRNETgetsupply(QVRCENVptr env, QVRCNETptr net, double *supply,
                                       int begin, int end) {
    // Supply is data per node, while the bounds and costs of the next three getters are per arc,
    // so begin and end count different things.
    return get_vector(env, net, NetVector::Supply, "QVRNETgetsupply", supply, begin, end);
}

extern "C" QVR_API int QVRNETgetlb(QVRCENVptr env, QVRCNETptr net, double *low, int begin,
                                   int end) {
    return get_vector(env, net, NetVector::Lower, "QVRNETgetlb", low, begin, end);
}

extern "C" QVR_API int QVRNETgetub(QVRCENVptr env, QVRCNETptr net, double *up, int begin,
                                   int end) {
    return get_vector(env, net, NetVector::Upper, "QVRNETgetub", up, begin, end);
}

extern "C" QVR_API int QVRNETgetobj(QVRCENVptr env, QVRCNETptr net, double *obj, int begin,
                                    int end) {
    return get_vector(env, net, NetVector::Cost, "QVRNETgetobj", obj, begin, end);
}

extern "C" QVR_API int QVRNETgetarcnodes(QVRCENVptr env, QVRCNETptr net, int *fromnode,
                                         int *tonode, int begin, int end) {
    // When the handle check fails the lambda is not run and both output arrays stay untouched. The
    // other queries built on net_query share this, so callers must look at the status before the
    // data.
    return net_query(env, net, [&](Environment *e, QVRCNETptr n) {
        return net_get_arc_nodes(e, n, fromnode, tonode, begin, end);
    });
}

extern "C" QVR_API int QVRNETgetnodearcs(QVRCENVptr env, QVRCNETptr net, int *arccnt,
                                         int *arcbeg, int *arc, int arcspace, int *surplus,
                                         int begin, int end) {
    // The surplus is not cleared here before the check. With a bad handle it keeps the caller's
    // value, so it means something only after the callee has run.
    return net_query(env, net, [&](Environment *e, QVRCNETptr n) {
        return net_get_node_arcs(e, n, arccnt, arcbeg, arc, arcspace, surplus, begin, end);
    });
}

extern "C" QVR_API int QVRNETgetarcname(QVRCENVptr env, QVRCNETptr net, char **names,
                                        char *namestore, int storespace, int *surplus,
                                        int begin, int end) {
    // True selects the arc names. The index lookups below use the same sense of the flag.
    return net_query(env, net, [&](Environment *e, QVRCNETptr n) {
        return net_get_names(e, n, true, names, namestore, storespace, surplus, begin, end);
    });
}

extern "C" QVR_API int QVRNETgetnodename(QVRCENVptr env, QVRCNETptr net, char **names,
                                         char *namestore, int storespace, int *surplus,
                                         int begin, int end) {
    return net_query(env, net, [&](Environment *e, QVRCNETptr n) {
        // False selects the node names; apart from that flag the call is the one for arcs.
        return net_get_names(e, n, false, names, namestore, storespace, surplus, begin, end);
    });
}

extern "C" QVR_API int QVRNETgetarcindex(QVRCENVptr env, QVRCNETptr net, const char *name,
                                         int *index) {
    // The environment parameter is left unnamed because net_get_index does not take one. It is
    // still checked, and used for reporting, by net_call.
    return net_query(env, net, [&](Environment *, QVRCNETptr n) {
        return net_get_index(n, true, name, index);
    });
}

extern "C" QVR_API int QVRNETgetnodeindex(QVRCENVptr env, QVRCNETptr net, const char *name,
                                          int *index) {
    return net_query(env, net, [&](Environment *, QVRCNETptr n) {
        return net_get_index(n, false, name, index);
    });
}

// Never fails for want of space: the surplus says how much was missing.
extern "C" QVR_API int QVRNETgetprobname(QVRCENVptr env, QVRCNETptr net, char *buf, int bufspace,
                                         int *surplus) {
    // The lambda returns 0 whatever the name's length, so an error status can only start from the
    // handle check. A caller must read the surplus to learn whether the name fitted.
    return net_query(env, net, [&](Environment *, QVRCNETptr n) {
        net_get_prob_name(n, buf, bufspace, surplus);
        return 0;
    });
}

// ---- The run's results and the starting basis ----

extern "C" QVR_API int QVRNETgetstat(QVRCENVptr cenv, QVRCNETptr net) {
    // Does its own check instead of using net_value, because a bad handle must give -1 here and
    // net_value would give 0.
    Environment *env = const_cast<Environment *>(cenv);
    int status = net_check_handles(env, net);
    if (status) {
        err_report(env, &status);
        return -1;
    }
    return net_get_status(net);
}

extern "C" QVR_API int QVRNETsolution(QVRCENVptr env, QVRCNETptr net, int *netstat,
                                      double *objval, double *x, double *pi, double *slack,
                                      double *dj) {
    // The cast is needed because net_solution takes a mutable network. The const handle in the
    // signature is therefore no promise that the network is left unchanged by the query.
    return net_query(env, net, [&](Environment *e, QVRCNETptr n) {
        return net_solution(e, const_cast<NetProblem *>(n), netstat, objval, x, pi, slack, dj);
    });
}

extern "C" QVR_API int QVRNETsolninfo(QVRCENVptr env, QVRCNETptr net, int *pfeasind,
                                      int *dfeasind) {
    return net_query(env, net, [&](Environment *, QVRCNETptr n) {
        return net_solninfo(n, pfeasind, dfeasind);
    });
}

extern "C" QVR_API int QVRNETgetobjval(QVRCENVptr env, QVRCNETptr net, double *objval) {
    // Casts const away for the same reason as QVRNETsolution: net_get_objval takes a non-const
    // network.
    return net_query(env, net, [&](Environment *e, QVRCNETptr n) {
        return net_get_objval(e, const_cast<NetProblem *>(n), objval);
    });
}

namespace {

// The counterpart of get_vector for the results of a run. The values are picked by a NetValue, and
// neither the environment nor a function name is passed to the callee.
int get_values(QVRCENVptr env, QVRCNETptr net, NetValue which, double *out, int begin,
               int end) {
    return net_query(env, net, [&](Environment *, QVRCNETptr n) {
        return net_get_values(n, which, out, begin, end);
    });
}

// An iteration count, or 0 after reporting why there is none.
int get_count(QVRCENVptr cenv, QVRCNETptr net, bool phase1) {
    Environment *env = const_cast<Environment *>(cenv);
    // Starts at 0 so that a failed handle check, which skips net_get_count, still returns a
    // defined number.
    int count = 0;
    int status = net_check_handles(env, net);
    if (!status) status = net_get_count(net, phase1, &count);
    // One report covers both sources of failure, the handle check and the count itself. The status
    // is then dropped: the caller receives only the count, and a 0 may be a real count or a
    // failure.
    if (status) err_report(env, &status);
    return count;
}

}  // namespace

extern "C" QVR_API int QVRNETgetx(QVRCENVptr env, QVRCNETptr net, double *x, int begin,
                                  int end) {
    // Flow and reduced cost are values per arc, dual and slack values per node, so the range must
    // match the getter used.
    return get_values(env, net, NetValue::Flow, x, begin, end);
}

extern "C" QVR_API int QVRNETgetdj(QVRCENVptr env, QVRCNETptr net, double *dj, int begin,
                                   int end) {
    return get_values(env, net, NetValue::ReducedCost, dj, begin, end);
}

extern "C" QVR_API int QVRNETgetpi(QVRCENVptr env, QVRCNETptr net, double *pi, int begin,
                                   int end) {
    return get_values(env, net, NetValue::Dual, pi, begin, end);
}

extern "C" QVR_API int QVRNETgetslack(QVRCENVptr env, QVRCNETptr net, double *slack, int begin,
                                      int end) {
    return get_values(env, net, NetValue::Slack, slack, begin, end);
}

extern "C" QVR_API int QVRNETgetitcnt(QVRCENVptr env, QVRCNETptr net) {
    // The flag goes to net_get_count unchanged: false asks for this export's count, true for the
    // one of QVRNETgetphase1cnt.
    return get_count(env, net, false);
}

extern "C" QVR_API int QVRNETgetphase1cnt(QVRCENVptr env, QVRCNETptr net) {
    return get_count(env, net, true);
}

extern "C" QVR_API int QVRNETcopybase(QVRENVptr env, QVRNETptr net, const int *arcstat,
                                      const int *nodestat) {
    // Changes the network, so it goes through net_call with the non-const handles, while reading
    // the basis back uses net_query.
    return net_call(env, net, [&] { return net_copy_base(env, net, arcstat, nodestat); });
}

extern "C" QVR_API int QVRNETgetbase(QVRCENVptr env, QVRCNETptr net, int *arcstat,
                                     int *nodestat) {
    // Either array is passed on as given, null included; net_get_base decides what to do with one
    // that is missing.
    return net_query(env, net, [&](Environment *, QVRCNETptr n) {
        return net_get_base(n, arcstat, nodestat);
    });
}
