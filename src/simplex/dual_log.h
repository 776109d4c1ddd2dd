// The dual simplex iteration log and the checks its driver runs before accepting a result:
// removal of the perturbation, restoration of relaxed tolerances and the release of rows
// whose duals were fixed by singularity repairs; and the final reduced costs.
#pragma once

struct Environment;
struct Problem;

// Row mark of a basis position whose dual was fixed by a singularity repair.
constexpr int kRowDualFixed = 32;

void dual_log_summary(Environment *env, Problem *lp);
void dual_log_detail(Environment *env, Problem *lp);
// Each returns 1 when the driver must resume iterating.
int dual_remove_perturbation(Environment *env, Problem *lp, int code, int crossover_stopped);
int dual_restore_tolerances(Environment *env, Problem *lp, int *restorations, int code);
int dual_check_fixed_rows(Environment *env, Problem *lp, int *attempts);
void dual_final_reduced_costs(Problem *lp, double *dj, int fixed_only);
