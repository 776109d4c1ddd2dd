// The incumbent accessors and the release of a search context.
#include "mip/mip_context.h"

#include "env/memory.h"

int inc_exists(const IncumbentRecord *inc) { return inc && inc->has_solution ? 1 : 0; }

double inc_objective(const IncumbentRecord *inc) { return inc ? inc->objective : 1e75; }

double inc_cutoff(const IncumbentRecord *inc) { return inc ? inc->cutoff : 1e75; }

void mip_context_release(MipContext **ctx) {
    if (!ctx || !*ctx) return;
    if ((*ctx)->incumbent) mem_free(&(*ctx)->incumbent->x);
    mem_free(&(*ctx)->incumbent);
    cut_pool_free(&(*ctx)->cut_pool);
    mem_free(ctx);
}
