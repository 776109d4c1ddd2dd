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

struct Environment;
struct MipThread;
struct BranchRecord;

// The set branching of a processed node, after the variable choice: the set rule of the
// thread's VARSEL picks a violated set that beats *best_score (the variable branching's score,
// +-1e75 when none) at *level (the priority level of the candidates) and, when one wins, the
// two records of the set branch replace the records (record 0 is the child explored first);
// sequence numbers already given to records are kept. 0 or QVRERR_NO_MEMORY.
int br_sos_choose(Environment *env, Problem *lp, MipThread *thread, const char *ctype,
                  const SosData *sos, double *estimate_increment, int *level,
                  double *best_score, BranchRecord **records, int *capacity, int *count);
// Rule 1 (and rule -1 with min set): the violated set with at least two active members whose
// score beats *best_score (ties go to more active members); with order set and set priorities,
// sets below *level are skipped and one above it wins and raises *level. On a win *set, *split,
// *direction ('L' or 'R') and *best_score are set; otherwise *set stays -1.
void br_sos_select_max(const Problem *lp, const SosData *sos, const double *x, double eps,
                       int order, int *level, int *set, int *split, char *direction,
                       double *best_score);
void br_sos_select_min(const Problem *lp, const SosData *sos, const double *x, double eps,
                       int order, int *level, int *set, int *split, char *direction,
                       double *best_score);
// Rules 2, 3 and 4: sets scored by the dual-price estimates of their two children; every
// violated set raises *estimate_increment. 0 or QVRERR_NO_MEMORY.
int br_sos_select_estimate(Problem *lp, MipThread *thread, const SosData *sos,
                           double *estimate_increment, int *level, int *set, int *split,
                           char *direction, double *best_score);
// Objective degradations of moving the set's active mass onto the member before the split
// (left) and onto the member at the split (right), priced by the row weights. change and
// touched are row-length work arrays; change must be all zero and is left so.
void br_sos_dual_estimates(const Problem *lp, const SosData *sos, int s, const double *x,
                           const double *weight_down, const double *weight_up, double eps,
                           int split, double *change, int *touched, double *left,
                           double *right);
// One dual ratio step for the largest member of each side of the split; both 0 without an
// optimal basis whose simplex state can be prepared.
void br_sos_ratio_estimates(Environment *env, Problem *lp, const SosData *sos, int s,
                            const double *x, int split, double *left, double *right);

struct MipContext;
// Fixing by the sets at the root over the context's global bounds: members whose bounds force
// them non-zero decide the others (type '1' with one forced member, type '2' with two
// adjacent ones: every other member fixed at 0; type '2' with one: every member further than
// one position from it). More forced members than the set allows: MIPSTAT_INFEASIBLE, else 0.
int mip_sos_fix_root(MipContext *ctx, const SosData *sos);
