// The three rounding rules of the rounding dive (heur_round_dive, mip/heuristics.h). Each
// reads the node LP's solution into the thread's x buffer and fixes, in the node LP, free
// integer columns (bounds more than 1e-10 apart, |x| below 2100000000) at an integer: rounding
// down takes floor(x + 1e-10), rounding up one more. Nothing is done (0 fixed) when the node
// LP is not optimal. Each returns 0 or the negated status of reading the LP or setting bounds;
// *fixed gets the number of columns the rule rounded.
#pragma once
#include <cstdint>

struct Environment;
struct Problem;
struct MipData;

// Rule 0: the least fractions down and the largest up; when all fractions are equal, one
// column up (the basic one of least range from the middle of the basis head, else the first).
// Integral columns away from 0 are fixed at their values besides, without being counted.
int heur_round_dive_extremes(Environment *env, Problem *node_lp, MipData *mipdata,
                             const char *ctype, int *fixed);
// Rule 1: each fractional column (basic ones when there is a basis head) up with the chance of
// its fraction, else down with the chance of the rest (a fifth of it for a binary); when none
// moved, the first binary a fresh draw allows goes down. seed: the MIP random stream's state.
int heur_round_dive_random(Environment *env, Problem *node_lp, MipData *mipdata,
                           const char *ctype, uint32_t *seed, int *fixed);
// Rule 2: every free integer column to its nearest integer (a fraction of 0.5 up), integral
// ones at their values; all counted.
int heur_round_dive_all(Environment *env, Problem *node_lp, MipData *mipdata, const char *ctype,
                        int *fixed);

// After a round that left count > 0 infeasibilities (c those of the node, k rounds made with
// rule *rule): 1 to go on, possibly with *rule switched to 2 once the rounds exceed c; 0 to
// stop (more infeasibilities than the node had, or rule 2 already used).
int heur_round_dive_next(int count, int c, int k, int *rule);
