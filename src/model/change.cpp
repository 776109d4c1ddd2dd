// Change bookkeeping: each ChangeCode names the derived records a modification makes wrong;
// lp_note_change frees, empties or marks stale exactly those of the model, in the order of its
// list, and records those of the engines in Problem::stale_records for the solve layer.
#include "env/env.h"
#include "model/model.h"
#include "model/name_lookup.h"
#include "model/quadratic.h"
#include "model/row_lists.h"

namespace {

// One step of the reaction to a change, carried out by apply_effect. E_END has to stay zero:
// aggregate initialisation fills the unused tail of a shorter list with zeros, and the first of
// them ends the loop in lp_note_change. Where a record has both a plain name and one in _STALE, as
// E_DUAL and E_DUAL_STALE, the plain one asks for it to be freed and the other for it to be
// marked.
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

// The longest list of the table, COLS_APPLIED_LIST, has 16 effects, so each list still ends in at
// least two E_END. A list of exactly 18 would work too, because the loop also stops at the end of
// the array; one of 19 would not compile.
constexpr int kMaxEffects = 18;
using EffectList = Effect[kMaxEffects];

// Recurring lists of the table.
#define RUN_START_LIST \
    {E_STATUS, E_PRIMAL, E_DUAL, E_WORK, E_FACTOR, E_SOLUTION, E_ROWCOPY, E_BARRIER, E_SIFT}
// Differs from the list of ColumnsAdded by E_FACTOR and E_SOLUTION: an announced addition of
// columns keeps the factor and the solution, while the changes that share this list give both up.
#define COLS_APPLIED_LIST                                                                    \
    {E_SUB, E_NODE, E_STATUS, E_ROWCOPY_STALE, E_PRIMAL, E_DUAL, E_WORK, E_FACTOR, E_SOLUTION, \
     E_IIS, E_PRESOLVE, E_BARRIER, E_MIP, E_KKT, E_SIFT, E_UNIT}
// Names neither E_FACTOR nor E_SOLUTION. change_range depends on that: after noting
// RangeCoefChanged it still reads the factor and lp->solution->cstat to repair the status of the
// range column.
#define RANGE_LIST                                                                        \
    {E_SUB, E_NODE, E_STATUS, E_ROWCOPY_STALE, E_VALUES_STALE, E_DUAL_STALE, E_COUNTS_STALE, \
     E_AUX_STALE, E_IIS, E_PRESOLVE, E_BARRIER, E_MIP, E_KKT, E_SIFT, E_UNIT}
// Uses E_FACTOR_RESET and E_BASIS_STALE where other lists have E_FACTOR and E_SOLUTION, so the
// factor is reset and the solution marked rather than both being freed.
#define START_LIST                                                                      \
    {E_NODE, E_STATUS, E_ROWCOPY_STALE, E_VALUES_STALE, E_DUAL_STALE, E_DNORMS,           \
     E_FACTOR_RESET, E_BASIS_STALE, E_BARRIER, E_PRESOLVE, E_MIP, E_KKT_CHANGED, E_SIFT}
#define PERTURB_LIST {E_VALUES_STALE, E_DUAL_STALE, E_SIFT}
// E_ALL stands for the fifteen effects listed in lp_drop_all_derived. E_UNIT, E_START, E_QFACTOR,
// E_PROTECTED and E_SCALING are not among them, so a list that needs one of these has to name it
// beside E_ALL.
#define ALL_UNIT_LIST {E_ALL, E_UNIT}
#define QUAD_LIST {E_ALL, E_START, E_QFACTOR, E_UNIT}
// Unused codes keep an entry so that the codes after them stay at their index. Noting such a code
// still frees the row lists; the effect loop then stops at its first slot.
#define NOTHING_LIST {E_END}

// The code member serves only the compile-time order check; at run time an entry is found by its
// position alone.
struct ChangeEntry {
    ChangeCode code;
    EffectList effects;
};

// One entry per code, in the order of the codes.
constexpr ChangeEntry kChangeTable[] = {
    {ChangeCode::CapacityGrown, {E_SUB, E_PRESOLVE, E_BARRIER, E_MIP, E_UNIT}},
    {ChangeCode::ColumnCapacityGrown,
     {E_SUB, E_FACTOR, E_SOLUTION, E_PRESOLVE, E_BARRIER, E_MIP, E_UNIT}},
    {ChangeCode::RangeCoefChanged, RANGE_LIST},
    {ChangeCode::ColumnBoundsChanged,
     {E_SUB, E_NODE, E_STATUS, E_ROWCOPY_STALE, E_VALUES_STALE, E_DUAL_STALE, E_AUX_STALE, E_IIS,
      E_PRESOLVE, E_BARRIER, E_MIP, E_KKT_BOUNDS}},
    {ChangeCode::NodeBoundsReplaced,
     {E_NODE, E_STATUS, E_ROWCOPY_STALE, E_VALUES_STALE, E_DUAL_STALE, E_COUNTS_STALE, E_AUX_STALE,
      E_IIS, E_PRESOLVE, E_BARRIER, E_MIP, E_KKT}},
    {ChangeCode::NonbasicCoefChanged,
     {E_SUB, E_NODE, E_STATUS, E_ROWCOPY_STALE, E_IIS, E_PRESOLVE, E_BARRIER, E_MIP, E_KKT, E_SIFT,
      E_UNIT}},
    {ChangeCode::ColumnTypesChanged, ALL_UNIT_LIST},
    {ChangeCode::RhsChanged,
     {E_SUB, E_NODE, E_STATUS, E_IIS, E_PRESOLVE, E_BARRIER, E_MIP, E_KKT, E_SIFT, E_UNIT}},
    {ChangeCode::ColumnsMadeContinuous, ALL_UNIT_LIST},
    {ChangeCode::RhsCoefChanged,
     {E_SUB, E_NODE, E_STATUS, E_IIS, E_PRESOLVE, E_BARRIER, E_MIP, E_KKT, E_SIFT, E_UNIT}},
    {ChangeCode::SetsChanged, ALL_UNIT_LIST},
    {ChangeCode::ObjectiveSenseChanged,
     {E_SUB, E_NODE, E_STATUS, E_VALUES_STALE, E_DUAL_STALE, E_PRESOLVE, E_BARRIER, E_MIP, E_KKT,
      E_QFACTOR}},
    {ChangeCode::ObjCoefChanged,
     {E_SUB, E_NODE, E_STATUS, E_VALUES_STALE, E_DUAL_STALE, E_PRESOLVE, E_BARRIER, E_MIP, E_KKT}},
    {ChangeCode::ObjectiveChanged,
     {E_SUB, E_NODE, E_STATUS, E_VALUES_STALE, E_DUAL_STALE, E_PRESOLVE, E_BARRIER, E_MIP, E_KKT}},
    {ChangeCode::Unused15, NOTHING_LIST},
    {ChangeCode::ModelReplaced, {E_ALL, E_START, E_PROTECTED, E_SCALING, E_UNIT}},
    {ChangeCode::RowsAdded, ALL_UNIT_LIST},
    {ChangeCode::RowsUnannounced, ALL_UNIT_LIST},
    {ChangeCode::RowRangeDeleted, ALL_UNIT_LIST},
    {ChangeCode::RowSetDeleted, ALL_UNIT_LIST},
    {ChangeCode::Unused21, NOTHING_LIST},
    {ChangeCode::Unused22, NOTHING_LIST},
    {ChangeCode::NamesChanged, {E_SUB, E_NODE}},
    {ChangeCode::QuadraticObjectiveInstalled, QUAD_LIST},
    {ChangeCode::QuadraticUnannounced, QUAD_LIST},
    {ChangeCode::QuadraticCoefsChanged, QUAD_LIST},
    {ChangeCode::QuadraticKindDropped, {E_ALL, E_START, E_UNIT}},
    {ChangeCode::ColumnsAdded,
     {E_SUB, E_NODE, E_STATUS, E_ROWCOPY_STALE, E_PRIMAL, E_DUAL, E_WORK, E_IIS, E_PRESOLVE,
      E_BARRIER, E_MIP, E_KKT, E_SIFT, E_UNIT}},
    {ChangeCode::PendingColumnsApplied, COLS_APPLIED_LIST},
    {ChangeCode::ColumnsUnannounced, COLS_APPLIED_LIST},
    {ChangeCode::ColumnRangeDeleted, COLS_APPLIED_LIST},
    {ChangeCode::ColumnSetDeleted, COLS_APPLIED_LIST},
    {ChangeCode::RowSensesChanged, COLS_APPLIED_LIST},
    {ChangeCode::MatrixCoefsChanged,
     {E_SUB, E_NODE, E_STATUS, E_ROWCOPY_STALE, E_PRIMAL, E_DUAL, E_WORK, E_FACTOR, E_SOLUTION,
      E_IIS, E_PRESOLVE, E_BARRIER, E_MIP, E_KKT, E_UNIT}},
    {ChangeCode::PrimalRunUnannounced,
     {E_STATUS, E_ROWCOPY_STALE, E_VALUES_STALE, E_DUAL, E_BARRIER, E_SIFT}},
    {ChangeCode::PrimalSimplexStarts, {E_STATUS, E_VALUES_STALE, E_DUAL, E_BARRIER, E_SIFT}},
    {ChangeCode::DualPivotStep, {E_STATUS, E_PRIMAL, E_BARRIER, E_SIFT}},
    {ChangeCode::DualSimplexStarts, {E_STATUS, E_PRIMAL, E_BARRIER, E_SIFT}},
    {ChangeCode::BarrierRunStarts,
     {E_STATUS, E_PRIMAL, E_DUAL, E_WORK, E_FACTOR, E_SOLUTION, E_ROWCOPY, E_SIFT}},
    {ChangeCode::NetworkPhaseStarts, RUN_START_LIST},
    {ChangeCode::NodeBasisInstalled, START_LIST},
    {ChangeCode::StartInstalled, START_LIST},
    {ChangeCode::PostsolveStartInstalled,
     {E_STATUS, E_ROWCOPY_STALE, E_VALUES_STALE, E_DUAL_STALE, E_DNORMS, E_FACTOR_RESET,
      E_BASIS_STALE, E_BARRIER, E_KKT_CHANGED, E_SIFT}},
    {ChangeCode::DualNormsInstalled, {E_DNORMS}},
    {ChangeCode::StrongBranchingEnded,
     {E_STATUS, E_DUAL_STALE, E_DNORMS, E_PRIMAL, E_FACTOR, E_SOLUTION, E_ROWCOPY, E_BARRIER}},
    {ChangeCode::PrimalOptimiserStarts, RUN_START_LIST},
    {ChangeCode::DualOptimiserStarts, RUN_START_LIST},
    {ChangeCode::Unused48, NOTHING_LIST},
    {ChangeCode::BarrierOptimiserStarts, RUN_START_LIST},
    {ChangeCode::NetworkOptimiserStarts, RUN_START_LIST},
    {ChangeCode::ScalingChanged,
     {E_ROWCOPY_STALE, E_VALUES_STALE, E_DUAL_STALE, E_COUNTS_STALE, E_AUX_STALE, E_DNORMS,
      E_FACTOR_RESET, E_BASIS_STALE, E_SIFT}},
    {ChangeCode::MipSearchRestarts, {E_NODE, E_STATUS, E_PRESOLVE, E_MIP, E_SIFT}},
    {ChangeCode::StartingBasisBuilt,
     {E_ROWCOPY_STALE, E_VALUES_STALE, E_DUAL_STALE, E_DNORMS, E_SIFT}},
    {ChangeCode::PerturbationChanged, PERTURB_LIST},
    {ChangeCode::SingularBasisRepaired, PERTURB_LIST},
    {ChangeCode::RunFailed, {E_ALL, E_START}},
    {ChangeCode::PresolvedRunFinished, {E_PRIMAL, E_DUAL, E_WORK, E_FACTOR, E_ROWCOPY}},
    {ChangeCode::RangeValuesChanged, RANGE_LIST},
    {ChangeCode::Unused59, NOTHING_LIST},
    {ChangeCode::ProblemTypeChanged, ALL_UNIT_LIST},
    {ChangeCode::QpRunStarts, {E_STATUS, E_SIFT}},
    {ChangeCode::QuadraticConstraintsChanged, {E_ALL, E_START, E_UNIT}},
};

// Also the highest code lp_note_change accepts, 62 with the present table. A code added to
// ChangeCode without an entry here would pass the order check and then be ignored at run time, so
// the two have to be added together.
constexpr int kCodeCount = sizeof kChangeTable / sizeof kChangeTable[0];

// Entry k - 1 must hold code k: lp_note_change indexes the table by the stored value.
constexpr bool table_in_code_order() {
    // The stored codes start at 1 and the array at 0: NamesChanged, for example, is the entry at
    // index 22 and must have the value 23.
    for (int k = 0; k < kCodeCount; ++k)
        if (static_cast<int>(kChangeTable[k].code) != k + 1) return false;
    return true;
}
// An entry inserted, removed or swapped out of place stops the build here, instead of silently
// applying the effects of a neighbouring code.
static_assert(table_in_code_order());

// An engine's record that the change makes wrong is left for the solve layer; a record that
// does not exist now has nothing to lose, and a bit left for it could later hit one built
// after the change.
void leave(Problem *lp, const void *record, unsigned effect) {
    // Bits are only ever added here, so after several changes both the STALE and the FREE bit of
    // one record can be set.
    if (record) lp->stale_records |= effect;
}

// The effects are of two kinds. Those that call an lp_ or qp_ routine act at once; those that go
// through leave only set a bit, and the engine's record itself is untouched when this returns. The
// switch has no default, so a compiler that checks enum switches can report an effect added
// without a case.
void apply_effect(Environment *env, Problem *lp, Effect e) {
    switch (e) {
    case E_END: break;
    case E_SUB: lp_release_sub_problem(env, lp); break;
    case E_NODE: lp_release_node_problem(env, lp); break;
    case E_STATUS: lp_clear_status(lp); break;
    case E_ROWCOPY_STALE: leave(lp, lp->rowmat, STALE_ROWCOPY); break;
    case E_ROWCOPY: leave(lp, lp->rowmat, FREE_ROWCOPY); break;
    case E_VALUES_STALE: lp_solution_values_stale(lp); break;
    case E_BASIS_STALE: lp_solution_basis_stale(lp); break;
    case E_DUAL_STALE: leave(lp, lp->dual, STALE_DUAL); break;
    case E_DUAL: leave(lp, lp->dual, FREE_DUAL); break;
    case E_DNORMS: leave(lp, lp->dual, STALE_DUAL_NORMS); break;
    case E_PRIMAL: leave(lp, lp->primal, FREE_PRIMAL); break;
    case E_WORK: leave(lp, lp->work, FREE_SIMPLEX_WORK); break;
    // The simplex work record can be outdated in parts: this bit covers its counts and the next
    // one its fixed list. ColumnBoundsChanged, for example, asks only for the second, while E_WORK
    // gives up the whole record.
    case E_COUNTS_STALE: leave(lp, lp->work, STALE_WORK_COUNTS); break;
    case E_AUX_STALE: leave(lp, lp->work, STALE_FIXED_LIST); break;
    case E_FACTOR_RESET: lp_reset_factor(lp); break;
    case E_FACTOR: lp_free_factor(lp); break;
    case E_SOLUTION: lp_free_solution(lp); break;
    case E_IIS: lp_free_iis(lp); break;
    case E_PRESOLVE: leave(lp, lp->presolve, FREE_PRESOLVE); break;
    case E_BARRIER: leave(lp, lp->barrier, FREE_BARRIER); break;
    case E_MIP: leave(lp, lp->mip, FREE_MIP_CONTEXT); break;
    case E_KKT: qp_free_kkt(env, lp); break;
    case E_KKT_CHANGED: qp_kkt_changed(env, lp); break;
    case E_KKT_BOUNDS: qp_kkt_bounds_stale(lp); break;
    case E_QFACTOR: qp_free_factor_of_problem(lp); break;
    case E_SIFT: leave(lp, lp->sift, FREE_SIFT); break;
    case E_UNIT: lp_reset_unit_structure(lp); break;
    case E_START: lp_free_start(lp); break;
    case E_PROTECTED: lp_free_protected(lp); break;
    case E_SCALING: lp_drop_scaling(lp); break;
    // Comes back into apply_effect once for each effect of kAll. The nesting ends there, because
    // kAll must not contain E_ALL itself.
    case E_ALL: lp_drop_all_derived(env, lp); break;
    }
}

}  // namespace

// Whether a change can remove stored names or give them other positions: a replaced model,
// deletions, and additions made without their own announcement.
static bool names_may_move(ChangeCode code) {
    // This choice is separate from the effect table and no compile-time check ties the two
    // together: a new code that removes or reorders names has to be entered here as well, or it
    // falls to the default and the name indexes are kept.
    switch (code) {
    case ChangeCode::ModelReplaced:
    case ChangeCode::RowsUnannounced:
    case ChangeCode::RowRangeDeleted:
    case ChangeCode::RowSetDeleted:
    case ChangeCode::ColumnsUnannounced:
    case ChangeCode::ColumnRangeDeleted:
    case ChangeCode::ColumnSetDeleted:
        return true;
    default:
        return false;
    }
}

void lp_drop_all_derived(Environment *env, Problem *lp) {
    // The row copy is freed here, not marked stale, and there is no E_END: the array has exactly
    // the size of its list, so the loop needs no end marker.
    static const Effect kAll[] = {E_SUB,      E_NODE,  E_STATUS,   E_PRIMAL,  E_DUAL,
                                  E_WORK,     E_FACTOR, E_SOLUTION, E_ROWCOPY, E_IIS,
                                  E_PRESOLVE, E_BARRIER, E_MIP,     E_KKT,     E_SIFT};
    for (Effect e : kAll) apply_effect(env, lp, e);
}

// The order is check, row lists, name indexes, then effects. Nothing is returned, so a caller
// cannot tell an ignored call from one that was carried out.
void lp_note_change(Environment *env, Problem *lp, int code) {
    // The range test keeps code - 1 inside the table. A code outside 1..kCodeCount, or a problem
    // that fails lp_is_valid, makes the call do nothing at all, before lp->data is read.
    if (code < 1 || code > kCodeCount || !lp_is_valid(lp)) return;
    // The row lists are dropped by any change but a rename. The name indexes and the
    // default-number scans stay through the changes that leave stored names where they are or
    // only append to them, which both see by the array and count they were built over; the
    // changes that can remove or reorder names drop them, and renames and the deletion of names
    // keep them up to date themselves.
    if (code != static_cast<int>(ChangeCode::NamesChanged)) row_lists_free(&lp->data->row_lists);
    if (names_may_move(static_cast<ChangeCode>(code))) {
        name_lookup_free(&lp->data->row_lookup);
        name_lookup_free(&lp->data->col_lookup);
        default_scan_drop(&lp->data->row_number_scan);
        default_scan_drop(&lp->data->col_number_scan);
    }
    // With PerturbationChanged, code 54, entry 53 is used: the solution values are marked stale,
    // STALE_DUAL and FREE_SIFT are set if those records exist, and the zero in the fourth slot
    // ends the loop.
    for (Effect e : kChangeTable[code - 1].effects) {
        if (e == E_END) break;
        apply_effect(env, lp, e);
    }
}

// Lets callers pass the enum directly; the cast selects the overload above, which does the work.
void lp_note_change(Environment *env, Problem *lp, ChangeCode code) {
    lp_note_change(env, lp, static_cast<int>(code));
}
