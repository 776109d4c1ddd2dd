// Change bookkeeping: each ChangeCode names the derived records a modification makes wrong;
// lp_note_change frees, empties or marks stale exactly those, in the order of its list.
#include "barrier/barrier.h"
#include "simplex/row_matrix.h"
#include "env/env.h"
#include "mip/mip.h"
#include "model/model.h"
#include "presolve/presolve.h"
#include "qp/qp.h"
#include "simplex/simplex_states.h"

namespace {

enum Effect : unsigned char {
    E_END = 0,
    E_SUB,
    E_NODE,
    E_STATUS,
    E_ROWCOPY_STALE,
    E_ROWCOPY,
    E_VALUES_STALE,
    E_BASIS_STALE,
    E_DUAL_STALE,
    E_DUAL,
    E_DNORMS,
    E_PRIMAL,
    E_WORK,
    E_COUNTS_STALE,
    E_AUX_STALE,
    E_FACTOR_RESET,
    E_FACTOR,
    E_SOLUTION,
    E_IIS,
    E_PRESOLVE,
    E_BARRIER,
    E_MIP,
    E_KKT,
    E_KKT_CHANGED,
    E_KKT_BOUNDS,
    E_QFACTOR,
    E_SIFT,
    E_UNIT,
    E_START,
    E_PROTECTED,
    E_SCALING,
    E_ALL,
};

constexpr int kMaxEffects = 18;
using EffectList = Effect[kMaxEffects];

// Recurring lists of the table.
#define RUN_START_LIST \
    {E_STATUS, E_PRIMAL, E_DUAL, E_WORK, E_FACTOR, E_SOLUTION, E_ROWCOPY, E_BARRIER, E_SIFT}
#define COLS_APPLIED_LIST                                                                    \
    {E_SUB, E_NODE, E_STATUS, E_ROWCOPY_STALE, E_PRIMAL, E_DUAL, E_WORK, E_FACTOR, E_SOLUTION, \
     E_IIS, E_PRESOLVE, E_BARRIER, E_MIP, E_KKT, E_SIFT, E_UNIT}
#define RANGE_LIST                                                                        \
    {E_SUB, E_NODE, E_STATUS, E_ROWCOPY_STALE, E_VALUES_STALE, E_DUAL_STALE, E_COUNTS_STALE, \
     E_AUX_STALE, E_IIS, E_PRESOLVE, E_BARRIER, E_MIP, E_KKT, E_SIFT, E_UNIT}
#define START_LIST                                                                      \
    {E_NODE, E_STATUS, E_ROWCOPY_STALE, E_VALUES_STALE, E_DUAL_STALE, E_DNORMS,           \
     E_FACTOR_RESET, E_BASIS_STALE, E_BARRIER, E_PRESOLVE, E_MIP, E_KKT_CHANGED, E_SIFT}
#define PERTURB_LIST {E_VALUES_STALE, E_DUAL_STALE, E_SIFT}
#define ALL_UNIT_LIST {E_ALL, E_UNIT}
#define QUAD_LIST {E_ALL, E_START, E_QFACTOR, E_UNIT}
#define NOTHING_LIST {E_END}

// Entry k holds the effects of code k; entry 0 is unused.
const EffectList kChangeTable[63] = {
    NOTHING_LIST,
    /* 1 */ {E_SUB, E_PRESOLVE, E_BARRIER, E_MIP, E_UNIT},
    /* 2 */ {E_SUB, E_FACTOR, E_SOLUTION, E_PRESOLVE, E_BARRIER, E_MIP, E_UNIT},
    /* 3 */ RANGE_LIST,
    /* 4 */ {E_SUB, E_NODE, E_STATUS, E_ROWCOPY_STALE, E_VALUES_STALE, E_DUAL_STALE, E_AUX_STALE,
             E_IIS, E_PRESOLVE, E_BARRIER, E_MIP, E_KKT_BOUNDS},
    /* 5 */ {E_NODE, E_STATUS, E_ROWCOPY_STALE, E_VALUES_STALE, E_DUAL_STALE, E_COUNTS_STALE,
             E_AUX_STALE, E_IIS, E_PRESOLVE, E_BARRIER, E_MIP, E_KKT},
    /* 6 */ {E_SUB, E_NODE, E_STATUS, E_ROWCOPY_STALE, E_IIS, E_PRESOLVE, E_BARRIER, E_MIP, E_KKT,
             E_SIFT, E_UNIT},
    /* 7 */ ALL_UNIT_LIST,
    /* 8 */ {E_SUB, E_NODE, E_STATUS, E_IIS, E_PRESOLVE, E_BARRIER, E_MIP, E_KKT, E_SIFT, E_UNIT},
    /* 9 */ ALL_UNIT_LIST,
    /* 10 */ {E_SUB, E_NODE, E_STATUS, E_IIS, E_PRESOLVE, E_BARRIER, E_MIP, E_KKT, E_SIFT, E_UNIT},
    /* 11 */ ALL_UNIT_LIST,
    /* 12 */ {E_SUB, E_NODE, E_STATUS, E_VALUES_STALE, E_DUAL_STALE, E_PRESOLVE, E_BARRIER, E_MIP,
              E_KKT, E_QFACTOR},
    /* 13 */ {E_SUB, E_NODE, E_STATUS, E_VALUES_STALE, E_DUAL_STALE, E_PRESOLVE, E_BARRIER, E_MIP,
              E_KKT},
    /* 14 */ {E_SUB, E_NODE, E_STATUS, E_VALUES_STALE, E_DUAL_STALE, E_PRESOLVE, E_BARRIER, E_MIP,
              E_KKT},
    /* 15 */ NOTHING_LIST,
    /* 16 */ {E_ALL, E_START, E_PROTECTED, E_SCALING, E_UNIT},
    /* 17 */ ALL_UNIT_LIST,
    /* 18 */ ALL_UNIT_LIST,
    /* 19 */ ALL_UNIT_LIST,
    /* 20 */ ALL_UNIT_LIST,
    /* 21 */ NOTHING_LIST,
    /* 22 */ NOTHING_LIST,
    /* 23 */ {E_SUB, E_NODE},
    /* 24 */ QUAD_LIST,
    /* 25 */ QUAD_LIST,
    /* 26 */ QUAD_LIST,
    /* 27 */ {E_ALL, E_START, E_UNIT},
    /* 28 */ {E_SUB, E_NODE, E_STATUS, E_ROWCOPY_STALE, E_PRIMAL, E_DUAL, E_WORK, E_IIS, E_PRESOLVE,
              E_BARRIER, E_MIP, E_KKT, E_SIFT, E_UNIT},
    /* 29 */ COLS_APPLIED_LIST,
    /* 30 */ COLS_APPLIED_LIST,
    /* 31 */ COLS_APPLIED_LIST,
    /* 32 */ COLS_APPLIED_LIST,
    /* 33 */ COLS_APPLIED_LIST,
    /* 34 */ {E_SUB, E_NODE, E_STATUS, E_ROWCOPY_STALE, E_PRIMAL, E_DUAL, E_WORK, E_FACTOR,
              E_SOLUTION, E_IIS, E_PRESOLVE, E_BARRIER, E_MIP, E_KKT, E_UNIT},
    /* 35 */ {E_STATUS, E_ROWCOPY_STALE, E_VALUES_STALE, E_DUAL, E_BARRIER, E_SIFT},
    /* 36 */ {E_STATUS, E_VALUES_STALE, E_DUAL, E_BARRIER, E_SIFT},
    /* 37 */ {E_STATUS, E_PRIMAL, E_BARRIER, E_SIFT},
    /* 38 */ {E_STATUS, E_PRIMAL, E_BARRIER, E_SIFT},
    /* 39 */ {E_STATUS, E_PRIMAL, E_DUAL, E_WORK, E_FACTOR, E_SOLUTION, E_ROWCOPY, E_SIFT},
    /* 40 */ RUN_START_LIST,
    /* 41 */ START_LIST,
    /* 42 */ START_LIST,
    /* 43 */ {E_STATUS, E_ROWCOPY_STALE, E_VALUES_STALE, E_DUAL_STALE, E_DNORMS, E_FACTOR_RESET,
              E_BASIS_STALE, E_BARRIER, E_KKT_CHANGED, E_SIFT},
    /* 44 */ {E_DNORMS},
    /* 45 */ {E_STATUS, E_DUAL_STALE, E_DNORMS, E_PRIMAL, E_FACTOR, E_SOLUTION, E_ROWCOPY,
              E_BARRIER},
    /* 46 */ RUN_START_LIST,
    /* 47 */ RUN_START_LIST,
    /* 48 */ NOTHING_LIST,
    /* 49 */ RUN_START_LIST,
    /* 50 */ RUN_START_LIST,
    /* 51 */ {E_ROWCOPY_STALE, E_VALUES_STALE, E_DUAL_STALE, E_COUNTS_STALE, E_AUX_STALE, E_DNORMS,
              E_FACTOR_RESET, E_BASIS_STALE, E_SIFT},
    /* 52 */ {E_NODE, E_STATUS, E_PRESOLVE, E_MIP, E_SIFT},
    /* 53 */ {E_ROWCOPY_STALE, E_VALUES_STALE, E_DUAL_STALE, E_DNORMS, E_SIFT},
    /* 54 */ PERTURB_LIST,
    /* 55 */ PERTURB_LIST,
    /* 56 */ {E_ALL, E_START},
    /* 57 */ {E_PRIMAL, E_DUAL, E_WORK, E_FACTOR, E_ROWCOPY},
    /* 58 */ RANGE_LIST,
    /* 59 */ NOTHING_LIST,
    /* 60 */ ALL_UNIT_LIST,
    /* 61 */ {E_STATUS, E_SIFT},
    /* 62 */ {E_ALL, E_START, E_UNIT},
};

void apply_effect(Environment *env, Problem *lp, Effect e) {
    switch (e) {
    case E_END: break;
    case E_SUB: lp_free_sub_problem(env, lp); break;
    case E_NODE: lp_free_node_problem(env, lp); break;
    case E_STATUS: lp_clear_status(lp); break;
    case E_ROWCOPY_STALE: rowmat_invalidate(lp); break;
    case E_ROWCOPY: rowmat_free(lp); break;
    case E_VALUES_STALE: lp_solution_values_stale(lp); break;
    case E_BASIS_STALE: lp_solution_basis_stale(lp); break;
    case E_DUAL_STALE: dual_state_invalidate(lp); break;
    case E_DUAL: dual_state_free(lp); break;
    case E_DNORMS: dual_kill_norms_core(lp); break;
    case E_PRIMAL: primal_state_free(lp); break;
    case E_WORK: lp_free_simplex_work(lp); break;
    case E_COUNTS_STALE: lp_work_invalidate_counts(lp); break;
    case E_AUX_STALE: lp_work_invalidate_aux(lp); break;
    case E_FACTOR_RESET: lp_reset_factor(lp); break;
    case E_FACTOR: lp_free_factor(lp); break;
    case E_SOLUTION: lp_free_solution(lp); break;
    case E_IIS: lp_free_iis(lp); break;
    case E_PRESOLVE: pre_free(env, lp); break;
    case E_BARRIER: bar_free_from_problem(lp); break;
    case E_MIP: mip_context_free(env, lp); break;
    case E_KKT: qp_free_kkt(env, lp); break;
    case E_KKT_CHANGED: qp_kkt_changed(env, lp); break;
    case E_KKT_BOUNDS: qp_kkt_bounds_stale(lp); break;
    case E_QFACTOR: qp_free_factor_of_problem(lp); break;
    case E_SIFT: sift_free_record(lp); break;
    case E_UNIT: lp_reset_unit_structure(lp); break;
    case E_START: lp_free_start(lp); break;
    case E_PROTECTED: lp_free_protected(lp); break;
    case E_SCALING: lp_drop_scaling(lp); break;
    case E_ALL: lp_drop_all_derived(env, lp); break;
    }
}

}  // namespace

void lp_drop_all_derived(Environment *env, Problem *lp) {
    static const Effect kAll[] = {E_SUB,      E_NODE,  E_STATUS,   E_PRIMAL,  E_DUAL,
                                  E_WORK,     E_FACTOR, E_SOLUTION, E_ROWCOPY, E_IIS,
                                  E_PRESOLVE, E_BARRIER, E_MIP,     E_KKT,     E_SIFT};
    for (Effect e : kAll) apply_effect(env, lp, e);
}

void lp_note_change(Environment *env, Problem *lp, int code) {
    if (code < 1 || code > 62 || !lp_is_valid(lp)) return;
    for (Effect e : kChangeTable[code]) {
        if (e == E_END) break;
        apply_effect(env, lp, e);
    }
}
