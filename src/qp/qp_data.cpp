// The quadratic constraints' set of a problem, freed and cloned with the problem (the QP
// simplex work record is freed in qp_simplex_setup.cpp).
#include "env/env.h"
#include "env/error_codes.h"
#include "env/memory.h"
#include "model/model.h"
#include "qp/qp.h"

void qc_set_free_in_problem(Problem *lp) {
    if (lp) qc_set_free(&lp->qconstrs);
}

int qc_set_clone(Environment *, Problem *dst, const Problem *src) {
    if (!src->qconstrs) return 0;
    QConstraintSet *set = nullptr;
    int status = qc_set_copy(src->qconstrs, &set);
    if (status) return status;
    qc_set_free(&dst->qconstrs);
    dst->qconstrs = set;
    return 0;
}
