// Life of the simplex's record of a problem.
#include "simplex/simplex_record.h"

#include "env/memory.h"
#include "env/run_options.h"

// An existing record is returned as it stands, so parameters changed since its creation do not
// reach the copies through this call.
SimplexRecord *spx_record(const Environment *env, Problem *lp) {
    if (lp->simplex) return lp->simplex;
    SimplexRecord *r = alloc_zeroed<SimplexRecord>(1);
    if (!r) return nullptr;
    const LpSettings *ps = run_lp(env);
    r->tol_adapt = 1;
    r->feas_tol_param = r->feas_tol_work = ps->adaptive_feas_tol;
    r->opt_tol_param = r->opt_tol_work = ps->adaptive_opt_tol;
    lp->simplex = r;
    return r;
}

void spx_record_free(Problem *lp) {
    if (lp) mem_free(&lp->simplex);
}

// A query may allocate: the first one creates the record, and after a failed allocation the next
// call tries again.
double spx_adaptive_feas_tol(const Environment *env, Problem *lp) {
    const SimplexRecord *r = spx_record(env, lp);
    return r ? r->feas_tol_work : run_lp(env)->adaptive_feas_tol;
}

double spx_adaptive_opt_tol(const Environment *env, Problem *lp) {
    const SimplexRecord *r = spx_record(env, lp);
    return r ? r->opt_tol_work : run_lp(env)->adaptive_opt_tol;
}
