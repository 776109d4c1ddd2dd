// The semi-continuous reformulation's record and the bound data of a relaxed copy.
#include "mipcuts/semicont.h"

#include "env/memory.h"
#include "model/mip_records.h"
#include "model/model.h"

namespace {

bool semi(char type) { return type == 'S' || type == 'N'; }

}  // namespace

// The reformulation with indicator binaries is not built yet: 'S' and 'N' columns keep
// their own bounds, nothing is added and no record is made.
int sc_reformulate(Environment *, Problem *) { return 0; }

void sc_undo(Environment *, Problem *lp) {
    if (!lp->mip || !lp->mip->semicont) return;
    // Nothing is added without a reformulation; the record goes with the run.
    sc_state_free(&lp->mip->semicont);
}

void sc_state_free(SemiContRecord **record) { mem_free(record); }

void sc_clear_bound_data(const Problem *source, Problem *target) {
    const LpData *s = source->data;
    if (!s->ctype) return;
    LpData *t = target->data;
    for (int j = 0; j < s->cols && j < t->cols; ++j)
        if (semi(s->ctype[j])) t->lb[j] = 0.0;
}
