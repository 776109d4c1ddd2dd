// The search's side of the cut-validity check (mipcuts/cut_check.h): the reference carried
// onto the problem the search runs on, the test that arms the check for one separation call,
// and the message of a refused cut.
#pragma once

struct Environment;
struct Problem;
struct MipContext;

// Gives the run the given reference in the columns of lp: as given when the search runs on
// the caller's problem itself, crushed through user's presolve record otherwise (no reference
// for the run when that fails). 0 or QVRERR_NO_MEMORY.
int mip_cut_check_prepare(Problem *user, Problem *lp);
// 1 when the run's reference fits lp's columns, lies within the node problem's bounds and no
// incumbent of the context is at least as good as it.
int mip_cut_check_applies(const Problem *lp, const MipContext *ctx, const Problem *node_lp);
// After a separation call that ended with status: prints the refused cut on the error channel
// when the check refused one (the status is then already reported). Returns status.
int mip_cut_check_report(Environment *env, int status);
