// The basis status of a row or column, as the status arrays of a start, a solution, the
// simplex and postsolve hold it, and as the C interface reads and writes it.
#pragma once

enum BasisStatus : int {
    BS_LOWER = 0,   // nonbasic at its lower bound
    BS_BASIC = 1,   // basic
    BS_UPPER = 2,   // nonbasic at its upper bound
    BS_FREE = 3,    // nonbasic free, or superbasic: between its bounds
};
