// Batch pivot passes of the simplex drivers. On models with many rows and few nonzeros per
// column a driver replaces, once per phase right after a refactorisation, a stretch of single
// iterations by passes that pivot on many sorted candidates (entering columns in the primal,
// infeasible rows in the dual) on one factorisation. A candidate whose pivot would touch a row
// already changed in the pass is skipped, so every pivot stays exact without a factor update;
// the factor is rebuilt once at the end of the pass, and a pass with many pivots asks for
// another. Iterations are counted one per eight pivots.
#pragma once

struct Environment;
struct Problem;

// 1 when rows / (nonzeros / (columns + 1) + 1) >= 500 in integer division.
int spx_batch_test(Environment *env, Problem *lp);
// 1 when a pass must stop: the LP callback asked to, the iteration limit is reached, or
// (with TILIM below 1e75, every 25th iteration) the time limit has passed.
int spx_abort_test(Environment *env, Problem *lp, double start_time);
// Every phase may have one batch stretch again.
void spx_reset_batch_phase(Environment *env, Problem *lp);

// The batch stretch of each driver: passes while they ask for another; 0 or a code.
// last_point and last_time are the elapsed-time message checkpoint of the calling loop.
// When a pass stopped on spx_abort_test the work record's batch_stopped is set: the driver
// then stops without a further iteration, since the limit was reached or the callback's
// request was consumed by the pass.
int spx_batch_primal(Environment *env, Problem *lp, int *last_point, double *last_time,
                     double start_time);
int spx_batch_dual(Environment *env, Problem *lp, int *last_point, double *last_time,
                   double start_time);
// One pass; *again is set when it asks for another.
int spx_batch_pass_primal(Environment *env, Problem *lp, int *last_point, double *last_time,
                          double start_time, int *again);
int spx_batch_pass_dual(Environment *env, Problem *lp, int *last_point, double *last_time,
                        double start_time, int *again);
// Infeasibility of the basic variable of row position row as the dual pass measures it.
double spx_batch_row_infeas(const Problem *lp, int row);
