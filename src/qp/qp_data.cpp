// The QP engine's records on a problem: the QP simplex work record and the quadratic
// constraints' set, freed and cloned with the problem.
#include "env/env.h"
#include "env/error_codes.h"
#include "env/memory.h"
#include "model/model.h"
#include "qp/qp.h"

namespace {

void qc_set_free(QConstraintSet **set) {
    if (!*set) return;
    if ((*set)->qc)
        for (int k = 0; k < (*set)->count; ++k) qc_free(&(*set)->qc[k]);
    mem_free(&(*set)->qc);
    mem_free(set);
}

}  // namespace

void qc_set_free_in_problem(Problem *lp) {
    if (lp) qc_set_free(&lp->qconstrs);
}

void qpx_free_work(Problem *lp) {
    if (lp) mem_free(&lp->qp_work);
}

int qc_set_clone(Environment *, Problem *dst, const Problem *src) {
    const QConstraintSet *from = src->qconstrs;
    if (!from) return 0;
    QConstraintSet *set = alloc_zeroed<QConstraintSet>(1);
    if (!set) return QVRERR_NO_MEMORY;
    if (!from->qc) {
        set->count = from->count;   // a count without constraint records
    } else if (from->count > 0) {
        set->qc = alloc_zeroed<QConstraint *>(static_cast<size_t>(from->count));
        if (!set->qc) {
            qc_set_free(&set);
            return QVRERR_NO_MEMORY;
        }
        for (int k = 0; k < from->count; ++k, ++set->count)
            if (qc_copy(from->qc[k], &set->qc[k])) {
                qc_set_free(&set);
                return QVRERR_NO_MEMORY;
            }
    }
    qc_set_free(&dst->qconstrs);
    dst->qconstrs = set;
    return 0;
}
