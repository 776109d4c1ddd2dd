// Condition estimate of a problem's factored basis.
#pragma once

struct Environment;
struct Problem;

// kappa(B) = ||B|| ||B^-1|| in the infinity norm, with ||B^-1|| estimated by one sign-chosen
// transposed solve and one solve. Always writes *kappa: the estimate, 1e75 (status 0) when the
// estimate overflows, -1.0 on failure; returns 0, 1258 without a factorisation, or 1001.
int qual_kappa_estimate(Environment *env, Problem *lp, double *kappa);
