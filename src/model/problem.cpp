// Creation, freeing and classification of problems.
#include <cmath>
#include <cstring>

#include "env/env.h"
#include "env/error_codes.h"
#include "env/errors.h"
#include "env/memory.h"
#include "env/settings.h"
#include "model/compress.h"
#include "model/mip_records.h"
#include "model/model.h"
#include "model/model_data.h"
#include "model/name_lookup.h"
#include "model/qconstraint.h"
#include "model/row_lists.h"
#include "model/operations.h"
#include "model/pending_cache.h"
#include "model/quadratic.h"

// The environment frees a problem it still owns through this when it closes, unless the
// registrant gave a free of its own.
static void prob_destroy_owned(Environment *env, void *object) {
    Problem *lp = static_cast<Problem *>(object);
    lp_free_model_problem(env, &lp);
}

int lp_register_owned(Environment *env, Problem *lp, OwnedDestroyFn destroy) {
    return env_own_object(env, OWNED_PROBLEM, lp, destroy ? destroy : prob_destroy_owned);
}

// Builds an empty ModelData and lets lp_build_model turn it into a problem; the result stays null
// when a check or an allocation fails. A null name is tested first, so it gives
// QVRERR_NULL_POINTER even when the environment is invalid too.
Problem *lp_create(Environment *env, int *status, const char *name, OwnedDestroyFn destroy) {
    int st = 0;
    Problem *lp = nullptr;
    ModelData *m = nullptr;
    if (!name) {
        st = QVRERR_NULL_POINTER;
    } else if (!env_is_valid(env)) {
        st = QVRERR_NO_ENVIRONMENT;
    } else if (!(st = model_data_create(&m))) {
        // An empty model with room for one item of each kind.
        m->probname = mem_strdup(name);
        m->obj = alloc_array<double>(1);
        m->lb = alloc_array<double>(1);
        m->ub = alloc_array<double>(1);
        m->rhs = alloc_array<double>(1);
        m->matval = alloc_array<double>(1);
        m->sense = alloc_array<char>(1);
        m->matbeg = alloc_array<int>(1);
        m->matcnt = alloc_array<int>(1);
        m->matind = alloc_array<int>(1);
        m->col_room = m->row_room = m->nz_room = 1;
        if (!m->probname || !m->obj || !m->lb || !m->ub || !m->rhs || !m->matval ||
            !m->sense || !m->matbeg || !m->matcnt || !m->matind)
            st = QVRERR_NO_MEMORY;
    }
    if (!st) st = lp_build_model(env, &m, ModelChecks::None, &lp, destroy);
    model_data_free(&m);
    if (status) *status = st;
    return lp;
}

// Frees the LpData block but not the Problem record. The implied bounds are not among the arrays
// freed here, so lp_destroy releases them before it calls this.
void lp_free_data(Environment *env, Problem *lp) {
    LpData *d = lp->data;
    if (!d) return;
    lp_drop_scaling(lp);
    mem_free(&d->slack_row);
    mem_free(&d->slack_sign);
    mem_free(&d->matend);
    lp_cache_free(&d->cache);
    name_lookup_free(&d->row_lookup);
    name_lookup_free(&d->col_lookup);
    row_lists_free(&d->row_lists);
    mem_free(&d->objname);
    mem_free(&d->name);
    mem_free(&d->obj);
    mem_free(&d->rhs);
    mem_free(&d->sense);
    mem_free(&d->matbeg);
    mem_free(&d->matcnt);
    mem_free(&d->matind);
    mem_free(&d->matval);
    mem_free(&d->lb);
    mem_free(&d->ub);
    mem_free(&d->rngval);
    mem_free(&d->colnames);
    mem_free(&d->colname_store);
    mem_free(&d->rownames);
    mem_free(&d->rowname_store);
    mip_data_free_problem_part(env, lp);
    mem_free(&lp->data);
}

// A non-empty retired list counts as well, so a problem that carries retired ones is itself
// retired rather than freed with the chain still attached.
bool lp_holds_engine_records(const Problem *lp) {
    return lp->sift || lp->barrier || lp->sub || lp->node || mip_data_holds_engine_records(lp) ||
           lp->presolve || lp->rowmat || lp->dual || lp->primal || lp->qp_work ||
           lp->work || lp->simplex || (lp->qp && lp->qp->kkt) || lp->retired;
}

// Empties the slot, then either frees the problem at once or, when it still holds engine records,
// puts it at the front of the holder's retired list and sets FREE_RETIRED for the solve layer.
// Retiring A and then B leaves holder->retired at B and B->retired_next at A.
void lp_release_problem(Environment *env, Problem *holder, Problem **slot) {
    Problem *p = *slot;
    if (!p) return;
    *slot = nullptr;
    if (!lp_holds_engine_records(p)) {
        lp_free_model_problem(env, &p);
        return;
    }
    p->retired_next = holder->retired;
    holder->retired = p;
    holder->stale_records |= FREE_RETIRED;
}

// The start is copied before the release, which may free the sub problem together with its start.
// A start that lp already has is kept.
void lp_release_sub_problem(Environment *env, Problem *lp) {
    if (!env_is_valid(env) || !lp_is_valid(lp) || !lp->sub) return;
    // A basis found on the relaxed or fixed problem survives it, unless a MIP search owns it.
    if (!lp->start && lp->sub->start && !(lp->mip && lp->mip->context))
        lp_copy_start(env, lp->sub, lp);
    lp_release_problem(env, lp, &lp->sub);
}

void lp_release_node_problem(Environment *env, Problem *lp) {
    if (!env_is_valid(env) || !lp_is_valid(lp) || !lp->node) return;
    lp_release_problem(env, lp, &lp->node);
}

// With release_record 0 the contents go but the Problem record and its self mark stay for the
// caller; otherwise self is cleared and the record is freed through pp.
void lp_destroy(Environment *env, Problem **pp, int release_record) {
    Problem *lp = *pp;
    if (!lp) return;
    if (lp->data) {
        mem_free(&lp->data->implied_lb);
        mem_free(&lp->data->implied_ub);
    }
    qc_set_free_in_problem(lp);
    qp_free_all(env, lp);
    qp_free_kkt_info(lp);
    mip_data_release(lp);
    lp_free_iis(lp);
    lp_free_factor(lp);
    lp_free_solution(lp);
    lp_free_start(lp);
    lp_free_protected(lp);
    if (lp->packed) {
        lp_compressed_discard(lp->packed);
        mem_free(&lp->packed);
    }
    lp_free_data(env, lp);
    mem_free(&lp->clones);
    lp->clone_count = 0;
    if (release_record) {
        lp->self = nullptr;
        mem_free(pp);
    }
}

void lp_free_model_problem(Environment *env, Problem **lp) {
    if (!*lp) return;
    // lp_destroy frees the record through the caller's pointer, so the address is kept to find the
    // entry in the environment's owned list. After that call it is only a key and must not be
    // dereferenced.
    Problem *old = *lp;
    lp_destroy(env, lp, 1);
    env_disown_object(env, OWNED_PROBLEM, old);
}

// Installs ctype as the problem's own array, which needs room for range_end entries. The
// structural entries are used as the caller filled them; only the range columns are set to 'C'
// here. Passing the array that is already installed is allowed, as the test keeps it from being
// freed.
int mip_ctype_install_continuous(Environment *env, Problem *lp, char *ctype) {
    LpData *d = lp->data;
    if (d->ctype != ctype) mem_free(&d->ctype);
    d->ctype = ctype;
    for (int j = d->cols; j < d->range_end; ++j) ctype[j] = 'C';
    lp_note_change(env, lp, ChangeCode::ColumnsMadeContinuous);
    lp_set_type_from_data(lp);
    return 0;
}

void lp_set_type_from_data(Problem *lp) {
    LpData *d = lp->data;
    int count = 0;
    if (d->ctype)
        for (int j = 0; j < d->cols; ++j)
            if (d->ctype[j] != 'C') ++count;
    d->num_noncontinuous = count;
    lp_set_type_from_kinds(lp);
}

// The presence of ctype decides, not the count of noncontinuous columns: an array of nothing but
// 'C' still gives PROB_MILP. Quadratic constraints outrank a quadratic objective, so a problem
// with both becomes PROB_QCP or PROB_MIQCP.
void lp_set_type_from_kinds(Problem *lp) {
    const LpData *d = lp->data;
    if (d->ctype)
        lp->type = lp->qconstrs ? PROB_MIQCP : lp->qp ? PROB_MIQP : PROB_MILP;
    else
        lp->type = lp->qconstrs ? PROB_QCP : lp->qp ? PROB_QP : PROB_LP;
}

// Caches whether all rows are equalities with right-hand side 0, 1 or -1, both zero and nonzero
// ones occurring, and all structural coefficients are 1 or -1. The rows x - y = 0 and x + y = 1
// qualify; a coefficient of 2 does not.
void lp_detect_unit_structure(Problem *lp) {
    LpData *d = lp->data;
    if (d->unit_structure != -1) return;
    // Set before the tests, so that each early return leaves the answer at 0 and later calls skip
    // the scan.
    d->unit_structure = 0;
    if (d->ctype || lp->qp || lp->qconstrs || d->scaling_mode >= 0 || d->rows == 0) return;
    bool zero = false, one = false;
    for (int i = 0; i < d->rows; ++i) {
        if (d->sense[i] != 'E') return;
        if (d->rhs[i] == 0.0)
            zero = true;
        else if (std::fabs(d->rhs[i]) == 1.0)
            one = true;
        else
            return;
    }
    if (!zero || !one) return;
    for (int j = 0; j < d->cols; ++j)
        for (int k = d->matbeg[j], e = d->matbeg[j] + d->matcnt[j]; k < e; ++k)
            if (std::fabs(d->matval[k]) != 1.0) return;
    d->unit_structure = 1;
}

void lp_reset_unit_structure(Problem *lp) {
    if (lp && lp->data) lp->data->unit_structure = -1;
}
