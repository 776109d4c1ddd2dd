// Changes of a problem's type.
#pragma once

struct Environment;
struct Problem;

// Moves a checked problem to the given ProblemType with every transition's frees, installs and
// change notices; 0 at once for the current type. 0 or the unreported code:
// Err::UnknownProblemType for a type that cannot be requested; Err::NotMilp, Err::NotQp,
// Err::NotMiqp or Err::NotMiqcp for a target outside the problem's family; Err::NoIntSoln or
// Err::IntSolnUnavailable for a fixed type without an incumbent; QVRERR_NO_MEMORY. A refused
// target changes nothing; a step that fails leaves what was done before it.
int solve_chg_prob_type(Environment *env, Problem *lp, int type);
