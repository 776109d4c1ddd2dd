// Exports of the node-time MIP callbacks: registration, the context functions a callback reads
// the search with, and the functions with which it adds cuts and children.
#include "env/callbacks.h"
#include "env/env.h"
#include "env/error_codes.h"
#include "env/errors.h"
#include "mip/mcb_context.h"
#include "mip/mip_callbacks.h"

namespace {

// Callbacks of different signatures are stored as one generic function type, so kind is the only
// record of the real one. Each setter has to pair its kind with the same function type as the
// matching getter, and as the code that calls it.
template <class Fn> int set_func(Environment *env, MipCallbackKind kind, Fn fn, void *handle) {
    // A bad environment is refused before anything is stored, and the code is returned without
    // err_finish, as there is no valid environment to report it through.
    if (!env_is_valid(env)) return QVRERR_NO_ENVIRONMENT;
    // Casting a function pointer to another function type and back gives the original pointer, but
    // calling it through the wrong type is undefined. The stored value must be cast back to its
    // own type first. The handle is passed on untouched.
    cb_set_node_func(env, kind, reinterpret_cast<MipCallbackFn>(fn), handle);
    return 0;
}

// Fn is deduced from the caller's output pointer, so the cast back follows the type declared by
// the exported getter. A getter has no status to return, so it shows failure only through null
// outputs.
template <class Fn> void get_func(const Environment *env, MipCallbackKind kind, Fn *fn,
                                  void **handle) {
    // These locals start as null, so with a bad environment both outputs are set to null instead
    // of being left unchanged. To the caller, that looks the same as having no callback
    // registered.
    MipCallbackFn f = nullptr;
    void *h = nullptr;
    if (env_is_valid(env)) cb_get_node_func(env, kind, &f, &h);
    // Each output is optional: a caller interested only in the function can pass null for the
    // handle, and the other way round.
    if (fn) *fn = reinterpret_cast<Fn>(f);
    if (handle) *handle = h;
}

}  // namespace

// ---- Registration ------------------------------------------------------------------------

extern "C" QVR_API int QVRsetbranchcallbackfunc(QVRENVptr env, QVRBranchCallbackFn fn,
                                                void *cbhandle) {
    return set_func(env, MCB_BRANCH, fn, cbhandle);
}
extern "C" QVR_API int QVRsetbranchnosolncallbackfunc(QVRENVptr env, QVRBranchCallbackFn fn,
                                                      void *cbhandle) {
    // This shares the function type of the plain branch callback but has a kind of its own, so
    // both can be registered side by side and one function can serve for both.
    return set_func(env, MCB_BRANCH_NOSOLN, fn, cbhandle);
}
extern "C" QVR_API int QVRsetcutcallbackfunc(QVRENVptr env, QVRCutCallbackFn fn,
                                             void *cbhandle) {
    return set_func(env, MCB_CUT, fn, cbhandle);
}
extern "C" QVR_API int QVRsetnodecallbackfunc(QVRENVptr env, QVRNodeCallbackFn fn,
                                              void *cbhandle) {
    return set_func(env, MCB_NODE, fn, cbhandle);
}
extern "C" QVR_API int QVRsetheuristiccallbackfunc(QVRENVptr env, QVRHeuristicCallbackFn fn,
                                                   void *cbhandle) {
    return set_func(env, MCB_HEURISTIC, fn, cbhandle);
}
extern "C" QVR_API int QVRsetincumbentcallbackfunc(QVRENVptr env, QVRIncumbentCallbackFn fn,
                                                   void *cbhandle) {
    return set_func(env, MCB_INCUMBENT, fn, cbhandle);
}
extern "C" QVR_API int QVRsetsolvecallbackfunc(QVRENVptr env, QVRSolveCallbackFn fn,
                                               void *cbhandle) {
    return set_func(env, MCB_SOLVE, fn, cbhandle);
}
extern "C" QVR_API int QVRsetdeletenodecallbackfunc(QVRENVptr env, QVRDeleteNodeCallbackFn fn,
                                                    void *cbhandle) {
    return set_func(env, MCB_DELETE_NODE, fn, cbhandle);
}

extern "C" QVR_API void QVRgetbranchcallbackfunc(QVRCENVptr env, QVRBranchCallbackFn *fn,
                                                 void **cbhandle) {
    // The kind and the type of fn have to match those of QVRsetbranchcallbackfunc; with another
    // kind, the cast in get_func would yield a pointer of the wrong type without any complaint
    // from the compiler.
    get_func(env, MCB_BRANCH, fn, cbhandle);
}
extern "C" QVR_API void QVRgetbranchnosolncallbackfunc(QVRCENVptr env, QVRBranchCallbackFn *fn,
                                                       void **cbhandle) {
    get_func(env, MCB_BRANCH_NOSOLN, fn, cbhandle);
}
extern "C" QVR_API void QVRgetcutcallbackfunc(QVRCENVptr env, QVRCutCallbackFn *fn,
                                              void **cbhandle) {
    get_func(env, MCB_CUT, fn, cbhandle);
}
extern "C" QVR_API void QVRgetnodecallbackfunc(QVRCENVptr env, QVRNodeCallbackFn *fn,
                                               void **cbhandle) {
    get_func(env, MCB_NODE, fn, cbhandle);
}
extern "C" QVR_API void QVRgetheuristiccallbackfunc(QVRCENVptr env, QVRHeuristicCallbackFn *fn,
                                                    void **cbhandle) {
    get_func(env, MCB_HEURISTIC, fn, cbhandle);
}
extern "C" QVR_API void QVRgetincumbentcallbackfunc(QVRCENVptr env, QVRIncumbentCallbackFn *fn,
                                                    void **cbhandle) {
    get_func(env, MCB_INCUMBENT, fn, cbhandle);
}
extern "C" QVR_API void QVRgetsolvecallbackfunc(QVRCENVptr env, QVRSolveCallbackFn *fn,
                                                void **cbhandle) {
    get_func(env, MCB_SOLVE, fn, cbhandle);
}
extern "C" QVR_API void QVRgetdeletenodecallbackfunc(QVRCENVptr env,
                                                     QVRDeleteNodeCallbackFn *fn,
                                                     void **cbhandle) {
    get_func(env, MCB_DELETE_NODE, fn, cbhandle);
}

// ---- Context functions ---------------------------------------------------------------------

namespace {

// The frame of a context function: 1002 for a bad environment (not reported), else the
// function's status reported once.
template <class Fn> int context_call(Environment *env, Fn &&fn) {
    if (!env_is_valid(env)) return QVRERR_NO_ENVIRONMENT;
    // fn runs only after the environment has passed, and before err_finish, which takes its
    // status. Since it runs inside this call, the lambdas below may capture their caller's
    // arguments by reference.
    return err_finish(env, fn());
}

}  // namespace

extern "C" QVR_API int QVRgetcallbacknodelp(QVRENVptr env, void *cbdata, int wherefrom,
                                            QVRLPptr *nodelp_p) {
    // cbdata and wherefrom are handed on as received, here and in the functions below; no check of
    // them is made at this level, so their errors come from the mcb_ function. The caller gets a
    // writable problem handle, unlike the one from QVRgetcallbacklp.
    return context_call(env, [&] { return mcb_get_node_lp(env, cbdata, wherefrom, nodelp_p); });
}

extern "C" QVR_API int QVRgetcallbacknodeinfo(QVRENVptr env, void *cbdata, int wherefrom,
                                              int nodeindex, int whichinfo, void *result_p) {
    return context_call(env, [&] {
        // result_p carries no type, so the caller's variable has to fit what whichinfo asks for;
        // the compiler cannot catch a mismatch.
        return mcb_get_node_info(env, cbdata, wherefrom, nodeindex, whichinfo, result_p);
    });
}

extern "C" QVR_API int QVRgetcallbackseqinfo(QVRENVptr env, void *cbdata, int wherefrom,
                                             int seqid, int whichinfo, void *result_p) {
    return context_call(env, [&] {
        // The node is named by seqid here, while QVRgetcallbacknodeinfo takes a nodeindex. Both
        // are plain ints, so one passed in place of the other compiles without a warning.
        return mcb_get_seq_info(env, cbdata, wherefrom, seqid, whichinfo, result_p);
    });
}

extern "C" QVR_API int QVRgetcallbacksosinfo(QVRENVptr env, void *cbdata, int wherefrom,
                                             int sosindex, int member, int whichinfo,
                                             void *result_p) {
    return context_call(env, [&] {
        // Two positions are needed, the set and the member within it, and both are ints in a fixed
        // order. As with the node queries, whichinfo decides what result_p must point to.
        return mcb_get_sos_info(env, cbdata, wherefrom, sosindex, member, whichinfo, result_p);
    });
}

extern "C" QVR_API int QVRgetcallbacknodex(QVRENVptr env, void *cbdata, int wherefrom, double *x,
                                           int begin, int end) {
    return context_call(env,
                        [&] { return mcb_get_node_x(env, cbdata, wherefrom, x, begin, end); });
}

extern "C" QVR_API int QVRgetcallbacknodeobjval(QVRENVptr env, void *cbdata, int wherefrom,
                                                double *objval_p) {
    return context_call(env,
                        [&] { return mcb_get_node_objval(env, cbdata, wherefrom, objval_p); });
}

extern "C" QVR_API int QVRgetcallbackctype(QVRENVptr env, void *cbdata, int wherefrom,
                                           char *xctype, int begin, int end) {
    return context_call(
        env, [&] { return mcb_get_ctype(env, cbdata, wherefrom, xctype, begin, end); });
}

extern "C" QVR_API int QVRgetcallbackorder(QVRENVptr env, void *cbdata, int wherefrom,
                                           int *priority, int *direction, int begin, int end) {
    return context_call(env, [&] {
        // Priorities and directions are fetched for the same begin and end, so one call fills two
        // parallel arrays.
        return mcb_get_order(env, cbdata, wherefrom, priority, direction, begin, end);
    });
}

extern "C" QVR_API int QVRgetcallbackpseudocosts(QVRENVptr env, void *cbdata, int wherefrom,
                                                 double *uppc, double *downpc, int begin,
                                                 int end) {
    return context_call(env, [&] {
        // The up values come before the down values, and both are double arrays, so exchanging the
        // two arguments would compile and swap the results.
        return mcb_get_pseudocosts(env, cbdata, wherefrom, uppc, downpc, begin, end);
    });
}

extern "C" QVR_API int QVRgetcallbackincumbent(QVRENVptr env, void *cbdata, int wherefrom,
                                               double *x, int begin, int end) {
    return context_call(
        env, [&] { return mcb_get_incumbent(env, cbdata, wherefrom, x, begin, end); });
}

extern "C" QVR_API int QVRgetcallbacknodeintfeas(QVRENVptr env, void *cbdata, int wherefrom,
                                                 int *feas, int begin, int end) {
    return context_call(
        env, [&] { return mcb_get_node_intfeas(env, cbdata, wherefrom, feas, begin, end); });
}

extern "C" QVR_API int QVRgetcallbackgloballb(QVRENVptr env, void *cbdata, int wherefrom,
                                              double *lb, int begin, int end) {
    // One function serves both global bounds: 0 selects the lower ones here, and
    // QVRgetcallbackglobalub passes 1 for the upper ones. The two wrappers must differ in this
    // flag.
    return context_call(
        env, [&] { return mcb_get_global_bounds(env, cbdata, wherefrom, 0, lb, begin, end); });
}

extern "C" QVR_API int QVRgetcallbackglobalub(QVRENVptr env, void *cbdata, int wherefrom,
                                              double *ub, int begin, int end) {
    return context_call(
        env, [&] { return mcb_get_global_bounds(env, cbdata, wherefrom, 1, ub, begin, end); });
}

extern "C" QVR_API int QVRgetcallbacknodelb(QVRENVptr env, void *cbdata, int wherefrom,
                                            double *lb, int begin, int end) {
    // The flag has the same meaning as for the global bounds, 0 for lower and 1 for upper, but the
    // bounds are those of the node and not those of the whole problem.
    return context_call(
        env, [&] { return mcb_get_node_bounds(env, cbdata, wherefrom, 0, lb, begin, end); });
}

extern "C" QVR_API int QVRgetcallbacknodeub(QVRENVptr env, void *cbdata, int wherefrom,
                                            double *ub, int begin, int end) {
    return context_call(
        env, [&] { return mcb_get_node_bounds(env, cbdata, wherefrom, 1, ub, begin, end); });
}

extern "C" QVR_API int QVRgetcallbacklp(QVRENVptr env, void *cbdata, int wherefrom,
                                        QVRCLPptr *lp_p) {
    // The handle comes back as a pointer to a const problem, so a callback can pass it to the
    // query functions but not, without a cast, to those that change a model.
    return context_call(env, [&] { return mcb_get_lp(env, cbdata, wherefrom, lp_p); });
}

extern "C" QVR_API int QVRgetcallbacknodestat(QVRENVptr env, void *cbdata, int wherefrom,
                                              int *nodestat_p) {
    return context_call(env,
                        [&] { return mcb_get_node_stat(env, cbdata, wherefrom, nodestat_p); });
}

extern "C" QVR_API int QVRgetcallbackbranchconstraints(QVRENVptr env, void *cbdata,
                                                       int wherefrom, int which, int *cuts_p,
                                                       int *nzcnt_p, double *rhs, char *sense,
                                                       int *rmatbeg, int *rmatind,
                                                       double *rmatval, int rmatsz,
                                                       int *surplus_p) {
    // This function does not go through context_call because it has to look at the status before
    // deciding whether to report it; context_call would report every nonzero one.
    if (!env_is_valid(env)) return QVRERR_NO_ENVIRONMENT;
    // The status is kept in a variable so that a size query can be told from a real shortage. With
    // rmatsz 0, QVRERR_NEGATIVE_SURPLUS is returned unreported; with rmatsz 5 and rows that need 8
    // entries, the same code goes on to err_finish.
    const int status = mcb_get_branch_rows(env, cbdata, wherefrom, which, cuts_p, nzcnt_p, rhs,
                                           sense, rmatbeg, rmatind, rmatval, rmatsz, surplus_p);
    // With no space the call only measures: the shortfall is its answer, not a failure.
    if (status == QVRERR_NEGATIVE_SURPLUS && rmatsz == 0) return status;
    // Every other result ends here, including a shortfall for a nonzero rmatsz and any different
    // error met during a size query.
    return err_finish(env, status);
}

// ---- Cuts and children ---------------------------------------------------------------------

extern "C" QVR_API int QVRcutcallbackadd(QVRENVptr env, void *cbdata, int wherefrom, int nzcnt,
                                         double rhs, int sense, const int *cutind,
                                         const double *cutval) {
    return context_call(env, [&] {
        // The final 0 makes the cut global, and QVRcutcallbackaddlocal passes 1 in its place.
        // Everything else is the same, so a change to one call usually has to be made to the other
        // as well.
        return mcb_cut_callback_add(env, cbdata, wherefrom, nzcnt, rhs, sense, cutind, cutval,
                                    0);
    });
}

extern "C" QVR_API int QVRcutcallbackaddlocal(QVRENVptr env, void *cbdata, int wherefrom,
                                              int nzcnt, double rhs, int sense,
                                              const int *cutind, const double *cutval) {
    return context_call(env, [&] {
        // With 1 as the last argument the cut is added as a local one. Use this for a cut derived
        // from the bounds of the current node, since it need not hold elsewhere in the tree.
        return mcb_cut_callback_add(env, cbdata, wherefrom, nzcnt, rhs, sense, cutind, cutval,
                                    1);
    });
}

extern "C" QVR_API int QVRbranchcallbackbranchgeneral(
    QVRENVptr env, void *cbdata, int wherefrom, double nodeest, int varcnt, const int *varind,
    const char *varlu, const int *varbd, int rcnt, int nzcnt, const double *rhs,
    const char *sense, const int *rmatbeg, const int *rmatind, const double *rmatval,
    void *userhandle, int *seqnum_p) {
    // The number is preset before the environment check, so -1 remains after any failure that
    // stores nothing else. The pointer may be null if the caller does not need the number.
    if (seqnum_p) *seqnum_p = -1;
    return context_call(env, [&] {
        // This is the full form, in which one child can have bound changes and added rows
        // together. The two narrower functions below call the same routine with one of the groups
        // empty.
        return mcb_branch_child(env, cbdata, wherefrom, nodeest, varcnt, varind, varlu, varbd,
                                rcnt, nzcnt, rhs, sense, rmatbeg, rmatind, rmatval, userhandle,
                                seqnum_p);
    });
}

extern "C" QVR_API int QVRbranchcallbackbranchbds(QVRENVptr env, void *cbdata, int wherefrom,
                                                  double nodeest, int cnt, const int *indices,
                                                  const char *lu, const int *bd,
                                                  void *userhandle, int *seqnum_p) {
    if (seqnum_p) *seqnum_p = -1;
    return context_call(env, [&] {
        // The two zeros are the row and nonzero counts, and the five null pointers are the row
        // arrays that go with them. A call with cnt 2 thus describes a child with two bound
        // changes and no rows. Bounds are passed as ints, so only whole values can be given.
        return mcb_branch_child(env, cbdata, wherefrom, nodeest, cnt, indices, lu, bd, 0, 0,
                                nullptr, nullptr, nullptr, nullptr, nullptr, userhandle,
                                seqnum_p);
    });
}

extern "C" QVR_API int QVRbranchcallbackbranchconstraints(
    QVRENVptr env, void *cbdata, int wherefrom, double nodeest, int rcnt, int nzcnt,
    const double *rhs, const char *sense, const int *rmatbeg, const int *rmatind,
    const double *rmatval, void *userhandle, int *seqnum_p) {
    if (seqnum_p) *seqnum_p = -1;
    return context_call(env, [&] {
        // This is the counterpart of the bounds form: a count of 0 and three null arrays stand for
        // no bound changes, so the child differs from its parent by the rows alone. The counts and
        // null arrays must be kept consistent.
        return mcb_branch_child(env, cbdata, wherefrom, nodeest, 0, nullptr, nullptr, nullptr,
                                rcnt, nzcnt, rhs, sense, rmatbeg, rmatind, rmatval, userhandle,
                                seqnum_p);
    });
}
