// Branching where the variable rules find no fractional candidate: at nodes whose LP ended
// without an optimal solution and at nodes counted integral that still need splitting.
#pragma once

struct Problem;
struct SosData;

// 1 when set k of sos holds whatever the node LP's values are: of its members whose bounds
// are not both 0, a type '1' set has at most one, a type '2' set at most two and then at
// consecutive positions; else 0.
int br_sos_bounds_satisfied(const Problem *lp, const SosData *sos, int k);
