// Registration of the LP, informational MIP and network callbacks, and the stop-request cell.
#include "env/callbacks.h"

#include "env/env.h"
#include "env/error_codes.h"
#include "env/settings.h"
#include "qovra.h"

// Keeps callback functions and their user handles in the environment's LP, MIP and network
// settings and returns them on request; nothing here calls a callback. The node-time kinds share
// one setter and one getter, which find their fields through node_slots. The stop request works
// differently: only the address of the caller's integer is stored, and cb_stop_requested reads it
// afresh on each poll.
int cb_set_lp_func(Environment *env, QVRLpCallbackFn callback, void *cbhandle) {
    env->lp_settings->lp_cb_fn = reinterpret_cast<LpCallbackFn>(callback);
    env->lp_settings->lp_cb_handle = cbhandle;
    return 0;
}

// Either output may be NULL when the caller wants only the other. Casting back to the type given
// at registration restores the original pointer.
int cb_get_lp_func(Environment *env, QVRLpCallbackFn *callback, void **cbhandle) {
    if (callback) *callback = reinterpret_cast<QVRLpCallbackFn>(env->lp_settings->lp_cb_fn);
    if (cbhandle) *cbhandle = env->lp_settings->lp_cb_handle;
    return 0;
}

namespace {

// The function and handle slots of a node-time callback kind.
struct NodeSlots {
    MipCallbackFn *fn;
    void **handle;
};

// Returns addresses rather than values, so setter and getter share one mapping from kind to
// fields.
NodeSlots node_slots(MipSettings *ms, MipCallbackKind kind) {
    switch (kind) {
    case MCB_BRANCH: return {&ms->branch_cb_fn, &ms->branch_cb_handle};
    case MCB_BRANCH_NOSOLN: return {&ms->branch_nosol_cb_fn, &ms->branch_nosol_cb_handle};
    case MCB_CUT: return {&ms->cut_cb_fn, &ms->cut_cb_handle};
    case MCB_NODE: return {&ms->node_cb_fn, &ms->node_cb_handle};
    case MCB_HEURISTIC: return {&ms->heuristic_cb_fn, &ms->heuristic_cb_handle};
    case MCB_INCUMBENT: return {&ms->incumbent_cb_fn, &ms->incumbent_cb_handle};
    case MCB_SOLVE: return {&ms->solve_cb_fn, &ms->solve_cb_handle};
    case MCB_DELETE_NODE: return {&ms->delete_node_cb_fn, &ms->delete_node_cb_handle};
    }
    // Both callers dereference the slots untested, so kind must be one of the cases above, and a
    // new kind needs its own case.
    return {nullptr, nullptr};
}

}  // namespace

void cb_set_node_func(Environment *env, MipCallbackKind kind, void (*fn)(void), void *handle) {
    const NodeSlots s = node_slots(env->mip_settings, kind);
    *s.fn = fn;
    *s.handle = handle;
}

// The function comes back under a generic type and must be cast to its real signature before it is
// called.
void cb_get_node_func(const Environment *env, MipCallbackKind kind, void (**fn)(void),
                      void **handle) {
    const NodeSlots s = node_slots(env->mip_settings, kind);
    if (fn) *fn = *s.fn;
    if (handle) *handle = *s.handle;
}

// Kept apart from the LP callback's fields, so both can be registered at once.
int cb_set_mip_func(Environment *env, QVRLpCallbackFn callback, void *cbhandle) {
    env->mip_settings->info_cb_fn = reinterpret_cast<LpCallbackFn>(callback);
    env->mip_settings->info_cb_handle = cbhandle;
    return 0;
}

int cb_get_mip_func(Environment *env, QVRLpCallbackFn *callback, void **cbhandle) {
    if (callback) *callback = reinterpret_cast<QVRLpCallbackFn>(env->mip_settings->info_cb_fn);
    if (cbhandle) *cbhandle = env->mip_settings->info_cb_handle;
    return 0;
}

int cb_set_net_func(Environment *env, QVRLpCallbackFn callback, void *cbhandle) {
    env->net_settings->net_cb_fn = reinterpret_cast<LpCallbackFn>(callback);
    env->net_settings->net_cb_handle = cbhandle;
    return 0;
}

int cb_get_net_func(Environment *env, QVRLpCallbackFn *callback, void **cbhandle) {
    if (callback) *callback = reinterpret_cast<QVRLpCallbackFn>(env->net_settings->net_cb_fn);
    if (cbhandle) *cbhandle = env->net_settings->net_cb_handle;
    return 0;
}

// The integer must outlive its registration; passing NULL withdraws it.
int cb_set_stop_flag(Environment *env, int *cell) {
    if (!env_valid(env)) return QVRERR_NO_ENVIRONMENT;
    env->lp_settings->stop_cell = cell;
    return 0;
}

// Without a cell the answer is 0, and any nonzero content, 5 for instance, gives 1. The relaxed
// read orders no other memory, so callers may rely on the flag alone.
int cb_stop_requested(const Environment *env) {
    const int *cell = env->lp_settings->stop_cell;
    if (!cell) return 0;
    // Another thread writes the cell; read it as an atomic flag.
    return __atomic_load_n(cell, __ATOMIC_RELAXED) != 0;
}
