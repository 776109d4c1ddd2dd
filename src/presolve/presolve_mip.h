// The presolve of problems with integer columns: the main loop that runs the reductions in
// their MIP order, the conversion of ranged rows without reductions, and the handling of
// special ordered sets (their members marked at load, sets settled by fixed members dropped,
// the kept sets and the priority order handed to the reduced problem).
#pragma once

struct Environment;
struct Problem;
struct PresolveData;

// Modes of pre_main_loop.
enum MipPresolveMode : int {
    MIP_PRESOLVE_CHANGES = 0,   // a reduced problem only when presolve changed something
    MIP_PRESOLVE_ALWAYS = 1,    // always a reduced problem
    MIP_PRESOLVE_CONVERT = 2,   // ranged rows converted, no reductions, the start carried over
};

// Presolves a problem with integer columns. 0 leaves the record (mode -1, force_reduced =
// the mode run) on the problem, its reduced problem NULL when everything was eliminated;
// otherwise the record is freed and the status returned: 1101 refined to 1117 or 1118 by the
// reductions that were on, 1122, 1106, 1001 or the status of a step.
int pre_main_loop(Environment *env, Problem *lp, int mode);
// Mode 2: the reduced problem is the loaded problem with its ranged rows as equality rows
// and range columns; with ADVIND on, a start basis is carried over to it.
int pre_convert_only(Environment *env, Problem *lp);

// The stopping rules of the loop, apart so that their counts can be checked.
struct MipLoopCounts {
    int rows;      // rows_removed
    int cols;      // cols_removed
    int coefs;     // coefs_changed
    int bounds;    // bounds_improved
};
// After a sweep: 1 to sweep again. A sweep that removed rows or columns is repeated; one that
// changed only bounds or coefficients is repeated while *repeats (such repeats in the present
// pass) is below 51, counting it: the 52nd such sweep of a pass ends the sweeps.
int pre_mip_sweep_again(const MipLoopCounts &before, const MipLoopCounts &after, int *repeats);
// After a pass: 1 to leave the passes. A pass that changed nothing ends them; one that changed
// only bounds or coefficients is tolerated twice in a row (*quiet counts them).
int pre_mip_passes_done(const MipLoopCounts &before, const MipLoopCounts &after, int *quiet);
// Whether the aggregator may run again: aggind non-zero, runs below the limit (aggind, -1 for
// no limit) and, after the first run, the passes since the outer iteration began removed a row
// or a column or improved a bound.
int pre_mip_aggregator_may_run(int aggind, int runs, const MipLoopCounts &start,
                               const MipLoopCounts &now);

// Marks the members of every set that constrains anything with the lower case of their type.
void pre_sos_mark_members(const Problem *lp, char *ctype);
// Drops the sets whose nonzero pattern fixed members decide and fixes their other members at
// 0; 1101 for fixed members no set of the type allows.
int pre_sos_redundancy(Environment *env, Problem *lp, PresolveData *p);
// Undoes the drop marks on the problem's own set types.
void pre_sos_restore_types(Problem *lp);
// Copies the sets that keep members, and the priority order, to the reduced problem; col_map
// gives each column's reduced index or a negative value. 0, QVRERR_NO_MEMORY or a negated
// status of the copy (its text printed).
int pre_sos_copy_to_reduced(Environment *env, Problem *lp, Problem *red, const int *col_map);
