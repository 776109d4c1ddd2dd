// Freeing and copying one quadratic constraint.
#include <algorithm>

#include "env/memory.h"
#include "model/quadratic.h"
#include "qovra.h"

void qc_free(QConstraint **qc) {
    if (!*qc) return;
    mem_free(&(*qc)->qrow);
    mem_free(&(*qc)->qcol);
    mem_free(&(*qc)->qval);
    mem_free(qc);
}

int qc_copy(const QConstraint *src, QConstraint **out) {
    QConstraint *qc = alloc_zeroed<QConstraint>(1);
    if (!qc) return QVRERR_NO_MEMORY;
    const size_t n = static_cast<size_t>(src->nquad);
    qc->nquad = src->nquad;
    qc->sense = src->sense;
    qc->qrow = alloc_array<int>(n);
    qc->qcol = alloc_array<int>(n);
    qc->qval = alloc_array<double>(n);
    if (!qc->qrow || !qc->qcol || !qc->qval) {
        qc_free(&qc);
        return QVRERR_NO_MEMORY;
    }
    std::copy_n(src->qrow, n, qc->qrow);
    std::copy_n(src->qcol, n, qc->qcol);
    std::copy_n(src->qval, n, qc->qval);
    *out = qc;
    return 0;
}
