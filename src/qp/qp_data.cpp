// The QP engine's records on a problem: the QP simplex work record, freed with the problem.
#include "env/env.h"
#include "env/error_codes.h"
#include "env/memory.h"
#include "model/model.h"
#include "qp/qp.h"

void qpx_free_work(Problem *lp) {
    if (lp) mem_free(&lp->qp_work);
}
