// Life of the records that hang off a problem: start, solution state, factor, infeasibility
// result and protected columns, and the problem's simplex view.
#include <cstring>

#include "env/error_codes.h"
#include "model/iis.h"
#include "env/env.h"
#include "env/memory.h"
#include "linalg/lu_factor.h"
#include "model/model.h"

// The old start is dropped first, so a failed allocation leaves the problem without any start. The
// new record is zeroed: its arrays are null and its counts 0 until the caller fills them.
int lp_new_start(Problem *lp) {
    lp_free_start(lp);
    lp->start = alloc_zeroed<StartInfo>(1);
    return lp->start ? 0 : QVRERR_NO_MEMORY;
}

// The arrays must go before the record, which holds the only pointers used here to reach them.
void lp_free_start(Problem *lp) {
    if (!lp || !lp->start) return;
    StartInfo *s = lp->start;
    mem_free(&s->cstat);
    mem_free(&s->rstat);
    mem_free(&s->x);
    mem_free(&s->slack);
    mem_free(&s->dj);
    mem_free(&s->pi);
    mem_free(&s->extra_col_a);
    mem_free(&s->extra_col_b);
    mem_free(&s->extra_row);
    mem_free(&s->pnorm_col);
    mem_free(&s->pnorm_row);
    mem_free(&s->dnorm);
    mem_free(&s->dnorm_head);
    mem_free(&lp->start);
}

// Members such as x, pi, dj and head point into the single arrays block and must not be freed one
// by one.
void lp_free_solution(Problem *lp) {
    if (!lp || !lp->solution) return;
    SolutionState *s = lp->solution;
    svec_list_free(&s->psb_list);
    svec_list_free(&s->dsb_list);
    mem_free_and_null(&s->extra_block);
    mem_free_and_null(&s->arrays);
    // SimplexBasics is only declared in the record's header, so its block is released through an
    // untyped pointer.
    void *basics = s->basics;
    mem_free_and_null(&basics);
    mem_free(&s->search_start);
    mem_free(&lp->solution);
    // The simplex view holds its own copy of the solution pointer and would otherwise keep
    // pointing at the freed record.
    lp_sync_simplex_view(lp);
}

// Only the flag is cleared; the arrays stay allocated and keep their contents.
void lp_solution_values_stale(Problem *lp) {
    if (lp && lp->solution) lp->solution->values_current = 0;
}

void lp_solution_basis_stale(Problem *lp) {
    if (lp && lp->solution) lp->solution->basis_valid = 0;
}

void lp_clear_status(Problem *lp) {
    if (lp_is_valid(lp)) lp->status = SOLSTAT_NONE;
}

void lp_reset_factor(Problem *lp) {
    if (lp && lp->factor) lu_factor_reset(lp->factor);
}

void lp_free_factor(Problem *lp) {
    if (!lp) return;
    lu_factor_destroy(&lp->factor);
    // As with the solution, the view's copy of the factor pointer must follow the change.
    lp_sync_simplex_view(lp);
}

void lp_free_iis(Problem *lp) {
    if (!lp || !lp->iis) return;
    IisRecord *r = lp->iis;
    mem_free(&r->rows);
    mem_free(&r->cols);
    mem_free(&r->row_status);
    mem_free(&r->col_status);
    mem_free(&lp->iis);
}

void lp_free_protected(Problem *lp) {
    if (!lp || !lp->protected_cols) return;
    mem_free(&lp->protected_cols->cols);
    mem_free(&lp->protected_cols);
}


// ---- Solution state ---------------------------------------------------------------------

static int method_family(int method) {
    // The family decides which arrays a state has: 0 is the simplex layout, 1 the barrier's and 2
    // the one with primal values only.
    if (method == SOLN_BARRIER) return 1;
    if (method == SOLN_PRIMAL_ONLY) return 2;
    return 0;   // simplex kinds 1, 2, 8, 9, 10
}

static bool is_qp_kind(int type) {
    return type == PROB_QP || type == PROB_MIQP || type == PROB_FIXED_MIQP || type == PROB_NODE_QP;
}

// Carves the next array of n elements from the block at *at: 8-byte aligned, 8 spare bytes.
template <class T> static T *carve(char **at, int n) {
    T *p = reinterpret_cast<T *>(*at);
    // Three ints take 12 bytes, rounded up to 16, plus 8 spare, so 24. A count of zero or below
    // still takes 8 bytes.
    size_t bytes = (sizeof(T) * (size_t)(n > 0 ? n : 0) + 7) / 8 * 8 + 8;
    *at += bytes;
    return p;
}

template <class T> static size_t carve_bytes(int n) {
    // This must stay the same formula as the step in carve, or the carved arrays would run past
    // the end of the block.
    return (sizeof(T) * (size_t)(n > 0 ? n : 0) + 7) / 8 * 8 + 8;
}

// Expects lp->solution to exist already. Columns are sized by capacity but rows by their present
// count.
int lp_alloc_solution_arrays(Problem *lp, int method) {
    SolutionState *s = lp->solution;
    const int m = lp->data->rows, c = lp->data->col_capacity;
    mem_free_and_null(&s->arrays);
    // These pointed into the block just freed, and the new layout may set only some of them again.
    s->x = s->slack = s->pi = s->dj = s->xb = nullptr;
    s->cstat = s->head = nullptr;
    size_t bytes;
    switch (method_family(method)) {
    case 0:
        // The terms must match the carves of case 0 below. With m = 2 and c = 3 they are 2 * 24 +
        // 80 + 16 + 48 = 192 bytes.
        bytes = 2 * carve_bytes<double>(m) + carve_bytes<double>(c + 3 * m) + carve_bytes<int>(m) +
                carve_bytes<int>(c + 3 * m);
        break;
    case 1:
        bytes = 2 * carve_bytes<double>(c) + 2 * carve_bytes<double>(m);
        break;
    default:
        bytes = carve_bytes<double>(c) + carve_bytes<double>(m);
        break;
    }
    s->arrays = mem_calloc_aligned(bytes, 1);
    if (!s->arrays) return QVRERR_NO_MEMORY;
    char *at = static_cast<char *>(s->arrays);
    switch (method_family(method)) {
    case 0:
        s->pi = carve<double>(&at, m);
        s->dj = carve<double>(&at, c + 3 * m);
        s->xb = carve<double>(&at, m);   // zero from the cleared block
        s->head = carve<int>(&at, m);
        s->cstat = carve<int>(&at, c + 3 * m);
        break;
    case 1:
        s->x = carve<double>(&at, c);
        s->slack = carve<double>(&at, m);
        s->pi = carve<double>(&at, m);
        s->dj = carve<double>(&at, c);
        break;
    default:
        s->x = carve<double>(&at, c);
        s->slack = carve<double>(&at, m);
        break;
    }
    return 0;
}

// Clears the results of the previous run but leaves the arrays, the superbasic lists and the two
// validity flags alone. The diverging variable becomes -1 because 0 is a real column.
static void reset_solution_words(SolutionState *s, int method) {
    s->method = method;
    s->primal_feasible = s->dual_feasible = 0;
    s->bar_itcnt = s->sift_itcnt = s->sift_phase1cnt = s->sift_result = 0;
    s->itcnt = s->phase1cnt = 0;
    s->xover_ppush = s->xover_pexch = s->xover_dpush = s->xover_dexch = 0;
    s->diverging = -1;
    s->objval = 0.0;
}

int lp_ensure_solution(Problem *lp, int method) {
    SolutionState *s = lp->solution;
    if (s) {
        bool reuse;
        // On a QP kind a simplex state is kept only when both the old and the new method are the
        // primal or the dual; other simplex methods get a fresh record there.
        bool made_on_qp = is_qp_kind(lp->type) && (s->method == SOLN_PRIMAL || s->method == SOLN_DUAL);
        if (method_family(method) == 0)
            reuse = (method_family(s->method) == 0 && !is_qp_kind(lp->type)) ||
                    ((method == SOLN_PRIMAL || method == SOLN_DUAL) && made_on_qp);
        else
            reuse = method_family(s->method) == method_family(method);
        if (reuse) {
            // Reuse keeps the array block and whatever values it holds.
            reset_solution_words(s, method);
            return 0;
        }
        lp_free_solution(lp);
    }
    s = alloc_zeroed<SolutionState>(1);
    if (!s) return QVRERR_NO_MEMORY;
    lp->solution = s;
    lp_sync_simplex_view(lp);
    reset_solution_words(s, method);
    // The lists are set up before the arrays so that lp_free_solution can take the record apart if
    // the array allocation fails.
    svec_list_init(&s->dsb_list, lp->data->rows);
    svec_list_init(&s->psb_list, 2 * lp->data->rows + lp->data->col_capacity);
    if (lp_alloc_solution_arrays(lp, method)) {
        lp_free_solution(lp);
        return QVRERR_NO_MEMORY;
    }
    return 0;
}

// The view is a set of copied pointers, so replacing one of these records without calling this
// leaves the simplex looking at the old one.
void lp_sync_simplex_view(Problem *lp) {
    if (!lp) return;
    SimplexView *v = &lp->simplex_view;
    v->data = lp->data;
    v->solution = lp->solution;
    v->work = lp->work;
    v->factor = lp->factor;
    v->factor_sizing = &lp->factor_sizing;
    v->rowmat = lp->rowmat;
    v->dual = lp->dual;
    v->primal = lp->primal;
    v->owner = lp;
}
