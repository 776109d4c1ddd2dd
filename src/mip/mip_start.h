// MIP starts in the search: a stored start checked, fixed in the node problem and offered to
// the incumbent at the start of a fresh run, and the start refreshed from the incumbent at the
// end of every run.
#pragma once

struct Environment;
struct Problem;

// Processes the problem's stored start (the caller checks that one is stored, MIPSTART is 1
// and the run is fresh; the context exists). user_epint is the integrality tolerance as the
// caller set it. Bad values are warnings and give 0; MIPSTAT_TIMELIM_INFEAS or
// MIPSTAT_ABORT_INFEAS when the start's LP was stopped; otherwise an error code.
int mip_start_process(Environment *env, Problem *lp, double start_time, double user_epint);
// Replaces the stored start by the incumbent's values of every column that is not continuous
// (continuous members of special ordered sets included); no start without an incumbent with
// values. Under the hidden start switch at 2 the incumbent's values also become the problem's
// starting point. 0 or an error code.
int mip_start_from_incumbent(Environment *env, Problem *lp);
