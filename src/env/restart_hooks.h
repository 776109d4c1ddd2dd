// The restart file of a problem as the simplex and its drivers reach it: the simplex saves its
// basis there every BASINTERVAL iterations and after running out of memory, and the drivers
// load it as the start when XXXIND is on. The format lives with the other file formats, above
// the engines and their drivers, so both get it as a hook: the export that starts a run gives
// the run the file layer's reader and writer in its options (RunOptions), the drivers hand the writer
// down to the simplex in its run arguments. Without hooks no restart file is read or written.
#pragma once

#include "env/env.h"

struct Problem;

// Kinds of restart-file writes.
enum RestartKind : int {
    RESTART_PERIODIC = 'x',   // the basis of the running simplex
    RESTART_RECOVERY = 'X',   // the stored basis, after running out of memory
};

// Modes of restart-file loads: what a start may carry besides the statuses.
enum RestartLoadMode : int {
    RESTART_LOAD_PRIMAL = 1,   // primal optimiser: statuses and primal values
    RESTART_LOAD_DUAL = 2,     // dual optimiser: statuses only
};

struct RestartFileHooks {
    void *context;   // first argument of both functions; may be NULL
    // Writes the restart file of lp (a RestartKind). A failed write never stops the run.
    void (*write)(void *context, Environment *env, Problem *lp, int kind);
    // Reads the restart file of lp as its start (a RestartLoadMode): 0 on success, else a
    // nonzero status that is not reported.
    int (*load)(void *context, Environment *env, Problem *lp, int mode);
};

// Iteration counts that save the periodic restart file: positive multiples of the interval.
inline bool restart_due(int iterations, int interval) {
    return iterations > 0 && interval > 0 && iterations % interval == 0;
}
