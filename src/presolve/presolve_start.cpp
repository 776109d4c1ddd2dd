// The reference point of presolve: a start the caller believes feasible, kept while presolve
// runs so that every list update can check that no reduction cut it off. Only a start that fits
// the working model at creation is kept.
#include <algorithm>
#include <cctype>
#include <cmath>

#include "env/error_codes.h"
#include "env/memory.h"
#include "model/model.h"
#include "model/sub_records.h"
#include "presolve/presolve.h"

int pre_check_mip_start(Environment *, Problem *lp) {
    PresolveData *p = lp->presolve;
    const LpData *d = lp->data;
    const StartInfo *st = lp->start;
    mem_free(&p->ref_point);
    double *x = alloc_array<double>(std::max(p->col_cap, 1));
    if (!x) return QVRERR_NO_MEMORY;
    // Structural columns their start values; a range column the start's value of its row,
    // which is the range column's own value.
    for (int j = 0; j < d->cols; ++j) x[j] = st->x[j];
    for (int j = d->cols; j < d->range_end; ++j) x[j] = st->slack[d->matind[d->matbeg[j]]];
    for (int j = d->range_end; j < p->col_cap; ++j) x[j] = 0.0;
    double integrality = 0.0;
    if (p->is_mip && p->ctype) {
        for (int j = 0; j < p->ncols; ++j) {
            const char t = (char)std::toupper((unsigned char)p->ctype[j]);
            if (t == 'B' || t == 'I' || t == 'N')
                integrality = std::max(integrality, std::fabs(x[j] - std::round(x[j])));
        }
    }
    p->ref_point = x;
    if (integrality > p->epint || pre_reference_violation(p) > p->eprhs) mem_free(&p->ref_point);
    return 0;
}
