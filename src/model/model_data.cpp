// The model record a reader fills: making and freeing it.
#include "model/model_data.h"

#include <initializer_list>

#include "env/error_codes.h"
#include "env/memory.h"
#include "model/mip_records.h"
#include "model/qconstraint.h"
#include "model/quadratic.h"

// Allocates a model record zeroed, so every array pointer starts NULL and a half-filled record can
// go straight to model_data_free, which releases the owned arrays and then the record itself.
int model_data_create(ModelData **out) {
    ModelData *m = alloc_zeroed<ModelData>(1);
    if (!m) return QVRERR_NO_MEMORY;
    m->objsen = 1;
    *out = m;
    return 0;
}

void model_data_free(ModelData **model) {
    ModelData *m = *model;
    if (!m) return;
    for (double **p : {&m->obj, &m->lb, &m->ub, &m->matval, &m->rhs, &m->rngval, &m->soswt,
                       &m->qval})
        mem_free(p);
    for (int **p : {&m->matbeg, &m->matcnt, &m->matind, &m->sospri, &m->sosbeg, &m->sosind,
                    &m->qbeg, &m->qcnt, &m->qind, &m->cstat, &m->rstat})
        mem_free(p);
    for (char **p : {&m->sense, &m->colstore, &m->rowstore, &m->probname, &m->objname,
                     &m->rhsname, &m->rngname, &m->bndname, &m->ctype, &m->sostype})
        mem_free(p);
    // Only the pointer array goes here; the names' bytes belong to colstore, freed above.
    mem_free(&m->colname);
    mem_free(&m->rowname);
    qc_set_free(&m->qcset);
    mip_rowpool_free(&m->user_cuts);
    mip_rowpool_free(&m->lazy_constraints);
    mem_free(model);
}

int64_t model_data_q_entries(const ModelData *m) {
    int64_t nz = 0;
    // A diagonal objective gives 0 too, since its qbeg and qcnt are NULL. The sum is kept in 64
    // bits.
    for (int j = 0; m->q_room > 0 && m->qbeg && m->qcnt && j < m->cols; ++j) nz += m->qcnt[j];
    return nz;
}
