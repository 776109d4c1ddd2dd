// The work of the quadratic-constraint exports after their handle frames: adding and deleting
// constraints, reading one back with its name, finding one by name, and the slacks at the
// stored solution or at a given point.
#include <algorithm>
#include <cstring>

#include "env/env.h"
#include "env/error_codes.h"
#include "env/errors.h"
#include "env/memory.h"
#include "env/name_table.h"
#include "model/changes.h"
#include "model/model.h"
#include "model/operations.h"
#include "model/qconstraint.h"
#include "model/validate.h"
#include "qovra.h"

int qc_check_add_args(int lin_count, int quad_count, char sense, const int *lin_ind,
                      const double *lin_val, const int *quad_row, const int *quad_col,
                      const double *quad_val) {
    if (!quad_row || !quad_col || !quad_val) return QVRERR_NULL_POINTER;
    if (lin_count > 0 && (!lin_ind || !lin_val)) return QVRERR_NULL_POINTER;
    if (lin_count < 0 || quad_count <= 0) return QVRERR_BAD_ARGUMENT;
    if (sense != 'L' && sense != 'G') return Err::SenseNotLOrG;
    return 0;
}

int qc_add(Environment *env, Problem *lp, int lin_count, int quad_count, double rhs,
           char sense, const int *lin_ind, const double *lin_val, const int *quad_row,
           const int *quad_col, const double *quad_val, const char *name) {
    const int ncols = lp->data->cols;
    int status = 0;
    if (lp_datacheck_on(env)) {
        status = lp_check_numbers(env, quad_count, quad_val);
        if (!status) status = lp_check_numbers(env, lin_count, lin_val);
    }
    // The indices are checked whatever DATACHECK says: every later use of the constraint
    // indexes arrays by them (the column maps of deletions, x in the slacks).
    if (!status) status = lp_check_indices(env, 'c', ncols, quad_count, quad_row);
    if (!status) status = lp_check_indices(env, 'c', ncols, quad_count, quad_col);
    if (!status) status = lp_check_indices(env, 'c', ncols, lin_count, lin_ind);
    if (status) return status;
    QConstraintSet *made = nullptr;
    QConstraintSet *set = lp->qconstrs;
    if (!set) {
        status = qc_set_create(&made);
        set = made;
    }
    if (!status)
        status = qc_append(set, lin_count, quad_count, rhs, sense, lin_ind, lin_val, quad_row,
                           quad_col, quad_val, name);
    if (status) {
        qc_set_free(&made);
        return status;
    }
    if (made) lp->qconstrs = made;
    lp_note_change(env, lp, ChangeCode::QuadraticConstraintsChanged);
    return 0;
}

int qc_delete(Environment *env, Problem *lp, int begin, int end) {
    QConstraintSet *set = lp->qconstrs;
    if (begin < 0 || end < begin || end >= set->count) return QVRERR_INDEX_RANGE;
    qc_delete_range(set, begin, end);
    if (set->count == 0) qc_set_free_in_problem(lp);
    lp_note_change(env, lp, ChangeCode::QuadraticConstraintsChanged);
    return 0;
}

namespace {

// One part of a constraint under the space and surplus convention: the caller's count and
// surplus cells and the slots of its arrays.
struct PartOut {
    int *count_p;
    int space;
    int *surplus_p;
};

// Step one of a part: the arrays a nonzero space needs, or the size query, which sets
// *size_query when the part has entries.
int part_check(const PartOut &o, bool arrays_given, int count, bool *size_query) {
    if (o.space != 0) return o.count_p && o.surplus_p && arrays_given ? 0 : QVRERR_NULL_POINTER;
    if (o.surplus_p) {
        *o.surplus_p = -count;
        if (count > 0) *size_query = true;
    }
    return 0;
}

// Step two: the entries that fit are copied by copy(n); true when the space was too small.
template <class Copy> bool part_fill(const PartOut &o, int count, Copy copy) {
    if (o.space == 0) return false;
    copy(std::max(0, std::min(count, o.space)));
    *o.surplus_p = o.space - count;
    *o.count_p = *o.surplus_p < 0 ? o.space : count;
    return *o.surplus_p < 0;
}

}  // namespace

int qc_get(Problem *lp, int *lin_count, int *quad_count, double *rhs, char *sense, int *lin_ind,
           double *lin_val, int lin_space, int *lin_surplus, int *quad_row, int *quad_col,
           double *quad_val, int quad_space, int *quad_surplus, int which) {
    const QConstraintSet *set = lp->qconstrs;
    if (which < 0 || !set || which >= set->count) return QVRERR_INDEX_RANGE;
    const QConstraint *q = set->constraints[which];
    if (rhs) *rhs = q->rhs;
    if (sense) *sense = q->sense;
    const PartOut lin{lin_count, lin_space, lin_surplus};
    const PartOut quad{quad_count, quad_space, quad_surplus};
    bool size_query = false;
    int status = part_check(lin, lin_ind && lin_val, q->lin_count, &size_query);
    if (!status) status = part_check(quad, quad_row && quad_col && quad_val, q->quad_count,
                                     &size_query);
    if (status) return status;
    bool short_space = part_fill(lin, q->lin_count, [&](int n) {
        std::copy_n(q->lin_ind, n, lin_ind);
        std::copy_n(q->lin_val, n, lin_val);
    });
    short_space |= part_fill(quad, q->quad_count, [&](int n) {
        std::copy_n(q->quad_row, n, quad_row);
        std::copy_n(q->quad_col, n, quad_col);
        std::copy_n(q->quad_val, n, quad_val);
    });
    if (short_space) return QVRERR_NEGATIVE_SURPLUS;
    return size_query ? -QVRERR_NEGATIVE_SURPLUS : 0;
}

int qc_get_name(Problem *lp, char *buf, int bufspace, int *surplus, int which) {
    const QConstraintSet *set = lp->qconstrs;
    if (which < 0 || !set || which >= set->count) return QVRERR_INDEX_RANGE;
    if (!qc_has_names(lp)) return Err::NoNames;
    const char *name = names_get(set->names, which);
    const int len = static_cast<int>(std::strlen(name));
    if (bufspace == 0 && surplus) {
        *surplus = -(len + 1);
        return -QVRERR_NEGATIVE_SURPLUS;
    }
    if (!buf || !surplus) return QVRERR_NULL_POINTER;
    const int fit = std::max(0, std::min(len, bufspace));
    std::memcpy(buf, name, static_cast<size_t>(fit));
    if (len < bufspace) buf[len] = '\0';
    *surplus = bufspace - (len + 1);
    return *surplus < 0 ? QVRERR_NEGATIVE_SURPLUS : 0;
}

int qc_get_index(Problem *lp, const char *name, int *index) {
    if (!qc_has_names(lp)) return Err::NoNames;
    if (!name || !index) return QVRERR_NULL_POINTER;
    const int at = names_find(lp->qconstrs->names, name);
    if (at < 0) return -Err::NameNotFound;
    *index = at;
    return 0;
}

int qc_get_slack(Environment *env, Problem *lp, double *slack, int begin, int end) {
    if (lp_is_mip(lp)) return QVRERR_NOT_FOR_MIP;
    if (!lp_has_solution(lp)) return QVRERR_NO_SOLN;
    const int count = lp->qconstrs ? lp->qconstrs->count : 0;
    if (!err_check_begin_end(env, "QVRgetqconstrslack", begin, end, 0, count))
        return QVRERR_INDEX_RANGE;
    const int ncols = lp->data->cols;
    double *x = alloc_array<double>(static_cast<size_t>(std::max(ncols, 1)));
    if (!x) return QVRERR_NO_MEMORY;
    int status = ncols > 0 ? lp_get_x(env, lp, x, 0, ncols - 1) : 0;
    if (status > 0) {
        err_report(env, &status);   // a failure of the x query is reported as its own
        status = -status;
    }
    for (int k = begin; !status && k <= end; ++k)
        qc_slack(lp, lp->qconstrs->constraints[k], x, &slack[k - begin]);
    mem_free(&x);
    return status;
}

int qc_slack_from_x(const Problem *lp, const double *x, double *slack) {
    const QConstraintSet *set = lp->qconstrs;
    if (!set || set->count == 0) return 0;
    if (!x || !slack) return QVRERR_NULL_POINTER;
    for (int k = 0; k < set->count; ++k) qc_slack(lp, set->constraints[k], x, &slack[k]);
    return 0;
}
