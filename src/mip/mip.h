// The MIP records that hang on a problem and its data, as the problem object frees, clones
// and installs them. Their layouts are model data (model/mip_records.h).
#pragma once

#include "model/mip_records.h"

// True when the problem has MIP data whose incumbent holds a solution.
int mip_lp_has_incumbent(const Problem *lp);

void mip_data_free(Environment *env, Problem *lp);
void mip_context_free(Environment *env, Problem *lp);
int mip_clone_data(Environment *env, Problem *dst, const Problem *src);
// Row slacks begin..end at the incumbent of a MIP search (QVRERR_NO_SOLN without one); the problem
// has passed the handle checks. Range messages name the slack export. Reports nothing.
int mip_get_slack(Environment *env, Problem *lp, double *slack, int begin, int end);
// Binary and integer columns (ctype 'B' or 'I') whose value in the problem's last solution has
// a fraction f = x - floor(x + tol) above tol, values and bounds unscaled; with within_bounds
// only those inside their bounds. count and sum (of min(f, 1 - f)) may be NULL. With a simplex
// basis only the basic structural columns are examined and columns receives basis positions,
// else every column with column indices; fractions receives f. Both lists may be NULL.
void mip_int_infeasibilities(Environment *env, Problem *lp, const char *ctype, double tol,
                             int within_bounds, int *count, double *sum, int *columns,
                             double *fractions);
