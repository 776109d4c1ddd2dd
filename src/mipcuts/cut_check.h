// The cut-validity check of the tests: a reference solution x* of the problem a MIP run works
// on is given to the process; while the calling thread has the check armed, every cut handed
// to cut_pool_add_fields, user cuts, lazy constraints and local rows aside, is evaluated at x*,
// and a cut that x* violates by more than 1e-6 max(1, |rhs|) is refused with -Err::CutInvalid
// and recorded with its type. The search arms it around each separation call while x* lies
// within the node's bounds and no incumbent is at least as good as x*. Internal only: no
// export reaches it, and without a reference nothing is evaluated.
#pragma once

// The reference as given, in the columns of the problem the caller optimises: n values,
// copied; NULL or n <= 0 clears it together with the run's copy. Forgets a recorded failure.
// 0 or QVRERR_NO_MEMORY (nothing set).
int cut_check_set_reference(const double *x, int n);
// The reference as given; NULL (and *n 0) when none.
const double *cut_check_reference(int *n);
// The reference in the columns of the problem the run searches (the given one crushed onto a
// presolved problem), copied; NULL clears it. 0 or QVRERR_NO_MEMORY (cleared).
int cut_check_set_run_reference(const double *x, int n);
const double *cut_check_run_reference(int *n);
// Arms (nonzero) or disarms the check on the calling thread.
void cut_check_arm(int on);
int cut_check_armed();
// Evaluates one cut sum val[k] x[ind[k]] (sense) rhs at the run's reference when the thread
// has the check armed: 0 when it holds, when the type is exempt or an index lies beyond the
// reference; else -Err::CutInvalid with the first such cut recorded.
int cut_check_cut(int type, int nnz, const int *ind, const double *val, double rhs, char sense);
// 1 with the type and violation of the first refused cut since the reference was set, else 0.
int cut_check_failure(int *type, double *violation);
