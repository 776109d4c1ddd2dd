// Installing a starting point (basis, primal and dual values) and pricing norms on a problem.
// Values arrive in the caller's form and are stored in the internal form: scaled with the
// problem, 'G' slacks negated, duals and reduced costs negated for a maximisation.
#pragma once

struct Environment;
struct Problem;

// Who installs, and so which change is announced on success.
enum StartMode : int {
    START_CALLER = 0,     // a caller's start: StartInstalled
    START_POSTSOLVE = 1,  // from postsolve or a crushed basis: PostsolveStartInstalled
    START_MIP = 2,        // mapped from a MIP start: no change code
};

// Replaces the start by the given parts: a basis when cstat and rstat are both given, primal values
// when x is given (slack computed when absent), dual values when pi is given (dj computed when
// absent). QVRERR_NULL_POINTER when there is nothing to install (old start kept); otherwise 0 or a
// status, unreported (negative when the validator already printed it).
int lp_install_start(Environment *env, Problem *lp, const int *cstat, const int *rstat,
                     const double *x, const double *slack, const double *dj, const double *pi,
                     int mode);
// The stored start of lp in the caller's form: unscaled, 'G' slacks and the signs of a
// maximisation restored. Each output (when given) needs the start part it comes from; x and dj
// take the columns, slack and pi the rows.
void lp_start_user_values(const Problem *lp, double *x, double *slack, double *dj, double *pi);
