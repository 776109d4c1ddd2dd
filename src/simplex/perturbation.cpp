// Perturbation, shifts and stall detection of the simplex methods.
#include "simplex/perturbation.h"

#include "env/env.h"
#include "env/settings.h"
#include "model/model.h"

void spx_perturb_init(Perturbation *p, Environment *env, Problem *) {
    p->shifting = 1;
    p->shift_count = 0;
    p->shift_limit = 2100000000;
    p->active = 0;
    p->times = 0;
    p->saved_shift_objective = 0.0;
    p->magnitude = env->lp_settings->epper;
}

void spx_perturb_set_shifting(Perturbation *p, int on) {
    p->shifting = on;
    p->shift_count = 0;
    p->shift_limit = 0;
}

void spx_progress_init(ProgressMonitor *m, Environment *env, Problem *lp) {
    const LpData *d = lp->data;
    const int perlim = env->lp_settings->perlim;
    const bool primal = lp->solution && lp->solution->method == 1;
    if (perlim > 0) {
        m->stall_limit = perlim;
    } else if (!primal) {
        const int count = (lp->solution && lp->solution->method == 2) || !lp->solution
                              ? d->range_end
                              : d->rows;
        m->stall_limit = count < 1000 ? 50 : 100;
    } else {
        const int r = d->rows;
        m->stall_limit = r < 1000    ? 400
                         : r < 5000  ? 500
                         : r < 7500  ? 600
                         : r < 10000 ? 700
                         : r < 15000 ? 900
                         : r < 20000 ? 1100
                         : r < 30000 ? 1600
                         : r < 40000 ? 2100
                                     : 2600;
    }
    const int r = d->rows;
    m->check_interval = r <= 4999 ? 501 : r <= 9999 ? 1000 : r <= 49999 ? 2000 : r <= 99999 ? 10000 : 20000;
    m->mark = 0.0;
    m->rate_iteration = 0;
    m->mark_iteration = 0;
    m->mark_phase = 0;
    m->rate = 1e-6;
}
