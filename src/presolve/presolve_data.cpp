#include "presolve/presolve.h"

#include "env/env.h"
#include "env/memory.h"
#include "model/model.h"

void pre_free(Environment *env, Problem *lp) {
    if (!lp || !lp->presolve) return;
    PresolveData *p = lp->presolve;
    if (p->live_state == PRE_PROTECTED) return;
    if (p->reduced) {
        // The factor workspace multipliers grown on the reduced problem carry over.
        if (lp->data && p->reduced->data) {
            if (p->reduced->data->rfile_mult > lp->data->rfile_mult)
                lp->data->rfile_mult = p->reduced->data->rfile_mult;
            if (p->reduced->data->cfile_mult > lp->data->cfile_mult)
                lp->data->cfile_mult = p->reduced->data->cfile_mult;
        }
        QVRfreeprob(env, &p->reduced);
    }
    mem_free(&p->col_map);
    mem_free(&p->crush_codes);
    mem_free(&p->rev_col_map);
    mem_free(&p->row_map);
    mem_free(&p->col_flags);
    for (int t = 0; t < p->crush_work_count; ++t) mem_free(&p->crush_work[t]);
    mem_free(&p->crush_work);
    mem_free(&lp->presolve);
}
