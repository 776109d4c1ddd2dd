// Branching at unsolved and integral nodes.
#include "mip/branch_unsolved.h"

#include "model/mip_records.h"
#include "model/model.h"

int br_sos_bounds_satisfied(const Problem *lp, const SosData *sos, int k) {
    const LpData *d = lp->data;
    const int limit = sos->type[k] == '1' ? 1 : 2;
    int free_members = 0, first = -1, last = -1;
    for (int p = sos->beg[k]; p < sos->beg[k + 1]; ++p) {
        const int j = sos->ind[p];
        // A zero bound stays zero under scaling, so the stored bounds answer directly.
        if (d->lb[j] == 0.0 && d->ub[j] == 0.0) continue;
        if (++free_members > limit) return 0;
        if (first < 0) first = p;
        last = p;
    }
    return free_members < 2 || last == first + 1 ? 1 : 0;
}
