// Special ordered sets in the search: how far a solution violates them.
#pragma once

struct Problem;
struct SosData;

// Set s of sos at x with tolerance eps: the number of active members (|x| > eps; with
// skip_fixed, members whose column has both bounds 0 are not counted) when the set is violated
// (type '1': more than one active; type '2': more than two, or two not adjacent), else 0. The
// infeasibility 1 - max / sum of the active |x| goes to *infeasibility (0 when satisfied).
int mip_sos_infeasibility(const Problem *lp, const SosData *sos, int s, const double *x,
                          double eps, int skip_fixed, double *infeasibility);
// Count and summed infeasibility of the violated sets; both 0 without sets (sos NULL).
void mip_sos_infeasibility_total(const Problem *lp, const SosData *sos, const double *x,
                                 double eps, int skip_fixed, int *count, double *sum);
// Set s at x for branching (members whose columns have both bounds 0 never count): the number
// of active members when the set is violated, its infeasibility in *score and the split
// position in *split; else 0, score 0 and split -1.
int br_sos_violation(const Problem *lp, const SosData *sos, int s, const double *x, double eps,
                     double *score, int *split);
