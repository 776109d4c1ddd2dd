// The presolve road every LP optimiser takes: presolve, the solve of the reduced problem with
// the original's large arrays packed, the carry-back of its counts, the finish without a run
// or the uncrush of its basis, and the final run on the original. The optimiser of the reduced
// problem and the final run are the driver's; the road holds the sequence and its checks.
#pragma once

#include "presolve/presolve.h"
#include "solve/solve.h"

struct Environment;
struct Problem;

// What the road does about presolve.
enum RoadPresolve : int {
    ROAD_WHOLE = 0,     // no presolve: the final run solves the original as it stands
    ROAD_PRESOLVE = 1,  // presolve now (the problem holds no presolved copy)
    ROAD_REUSE = 2,     // a presolved copy the problem holds is used; none is made when absent
};

// Where the final run starts from.
enum RoadFrom : int {
    FROM_WHOLE = 0,     // no presolved copy: the original is solved from its own start
    FROM_DECIDE = 1,    // presolve proved only that no optimum exists: the run tells which
    FROM_NO_BASIS = 2,  // the reduced run left no basis to carry back
    FROM_NOT_CARRIED = 3,  // the uncrush of the reduced basis failed; the copy is freed
    FROM_CARRIED = 4,   // the reduced run's basis is the original's start
    FROM_FINISHED = 5,  // the reduced run's basis finished the solution without a run
};

// The state of one trip down the road, handed to the driver's steps.
struct RoadRun {
    Problem *reduced;   // the presolved problem solved; NULL when presolve removed everything
    RoadFrom from;      // set before the final run
    int itcnt;          // the reduced run's simplex and phase-1 iterations, which the final
    int phase1cnt;      // run counts on from
    int aborted;        // a stop asked for in the reduced run also ends the final run at once
    bool no_basis;      // set by the reduced step when it leaves no basis to carry back
    bool lost;          // the original could not be unpacked: it must not be touched again
};

// A driver's step on the road: 0 or a code (positive unreported, negative reported).
typedef int (*RoadStep)(void *ctx, Environment *env, Problem *lp, RoadRun *run);

struct PresolveRoadArgs {
    RoadPresolve presolve;
    PresolveMode mode;         // the method the copy is made for
    CrushKind crush;           // the part of the caller's start the copy receives
    bool memory_fallback;      // out of memory in presolve: warn and solve the original
    bool decide_inf_or_unbd;   // a verdict of "infeasible or unbounded" runs the original
    bool show_time;            // the "Presolve time" line on the results channel
    double time_from;          // its clock start; negative: the start of presolve
    bool pack;                 // the original's large arrays packed while the copy is solved
    bool needs_basis;          // a reduced run without a basic solution carries nothing back
    bool note_finished;        // a finished reduced run frees its simplex records
    FinishKind finish;         // the finish without a run, tried before the uncrush
    bool free_after_carry;     // the presolved copy freed after the carry-back unless kept
    RoadStep solve_reduced;    // the optimiser of the reduced problem (run->reduced)
    RoadStep carry_back;       // NULL: finish, else uncrush the basis; else the driver's own
    RoadStep final_run;        // the run on the original, from run->from
    void *ctx;                 // the driver's state, first argument of every step
};

// The outcome of the presolve step.
enum RoadVerdict : int {
    VERDICT_REDUCED = 0,  // the problem holds a presolved copy
    VERDICT_NONE = 1,     // no copy (out of memory with the fallback): solve the original
    VERDICT_DECIDE = 2,   // presolve proved only that no optimum exists
    VERDICT_STANDS = 3,   // presolve's code stands: a verdict or a failure, in *status
};

// The presolve step on its own: presolve in the given mode, the crush of the caller's start,
// the time line and the reading of presolve's code. *status receives presolve's code when its
// verdict stands (unconverted, the driver converts it as its end does), else 0.
RoadVerdict road_presolve(Environment *env, Problem *lp, const PresolveRoadArgs &args,
                          int *status);

// The whole road. Returns 0 or the code of the step that ended it (its sign as that step
// gave it); a code presolve ended the road with is returned unconverted and *ended is set.
// run->lost is set when the original could not be restored after the reduced solve.
int road_run(Environment *env, Problem *lp, const PresolveRoadArgs &args, RoadRun *run,
             bool *ended);
