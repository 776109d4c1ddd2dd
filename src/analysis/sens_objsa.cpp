// The objective analysis: the interval of each column's cost over which the basis stays
// optimal. A nonbasic column's interval follows from its reduced cost alone; a basic column's
// from the row of the tableau at its position, whose entries alpha_q over the nonbasic
// columns q change their reduced costs by -delta alpha_q when its cost moves by delta. That
// row is taken one basic column at a time by a transposed solve (column-wise), or for all
// basic columns of the range at once from one solve per nonbasic column (row-wise).
#include <algorithm>
#include <cmath>

#include "analysis/sens_common.h"
#include "analysis/sensitivity.h"
#include "env/error_codes.h"
#include "env/memory.h"
#include "linalg/basis_status.h"
#include "linalg/lu_solve.h"
#include "model/model.h"
#include "model/operations.h"
#include "model/solution_status.h"
#include "model/sub_records.h"
#include "model/svec_matrix.h"
#include "simplex/spx_columns.h"

namespace {

// What both methods read: the reduced cost of every nonbasic column in held units and in the
// sense of a minimisation, and the user's reduced costs of the structural columns.
struct ObjsaData {
    const LpData *d;
    const int *cstat;    // BasisStatus per internal column
    double sense;        // 1 minimise, -1 maximise
    double *dj;          // user reduced cost per structural column (cols)
    double *pi;          // user dual value per row (rows)
    double *held_dj;     // reduced cost per internal column below the slack end, as held
    int *position;       // per column of the range: its basis position, -1 when nonbasic
};

// The ratio test of one tableau entry alpha of nonbasic column q on the cost step [lo, up]
// of the basic column in question.
inline void ratio_entry(const ObjsaData &o, int q, double alpha, double *lo, double *up) {
    if (std::fabs(alpha) < kSensZero) return;
    const double r = o.held_dj[q] / alpha;
    const bool at_upper = o.cstat[q] == BS_UPPER;
    if ((alpha > 0.0) == at_upper) *lo = std::max(*lo, r);
    else *up = std::min(*up, r);
}

// Whether nonbasic column q takes part in the ratio tests: not basic, not an equality row's
// artificial, and a matrix column only when its bounds are apart.
inline bool priced(const ObjsaData &o, int q) {
    if (q >= o.d->slack_end || o.cstat[q] == BS_BASIC) return false;
    return q >= o.d->range_end || std::fabs(o.d->ub[q] - o.d->lb[q]) >= kSensZero;
}

// The interval of the cost of column j (user units) from the steps lo, up of its held cost.
void basic_interval(const Problem *lp, const ObjsaData &o, const SensScale &scale, int j,
                    double lo, double up, double *lower, double *upper) {
    const int st = lp->status;
    if (st == SOLSTAT_OPTIMAL || st == SOLSTAT_OPTIMAL_INFEAS) {
        if (up < 0.0) up = 0.0;
        if (lo > 0.0) lo = 0.0;
    }
    if (scale.cs) {
        if (lo > -kSensInfinite) lo *= scale.cs[j];
        if (up < kSensInfinite) up *= scale.cs[j];
    }
    if (st == SOLSTAT_UNBOUNDED && up + kSensZero < lo) {
        *lower = kInfBound;
        *upper = -kInfBound;
        return;
    }
    const double cost = o.d->obj[j] * scale.col(j);
    if (o.sense > 0) {
        *lower = lo < -kSensInfinite ? -kInfBound : cost + lo;
        *upper = up > kSensInfinite ? kInfBound : cost + up;
    } else {
        *lower = up > kSensInfinite ? -kInfBound : cost - up;
        *upper = lo < -kSensInfinite ? kInfBound : cost - lo;
    }
}

// The interval of a nonbasic column j from its reduced cost.
void nonbasic_interval(const ObjsaData &o, const SensScale &scale, int j, double *lower,
                       double *upper) {
    const double lb = o.d->lb[j], ub = o.d->ub[j];
    const double cost = o.d->obj[j] * scale.col(j);
    if (lb > -kInfBound && ub < kInfBound && std::fabs(ub - lb) < kSensZero) {
        *lower = -kInfBound;
        *upper = kInfBound;
    } else if (lb <= -kInfBound && ub >= kInfBound) {
        *lower = *upper = cost;
    } else {
        const double sign = o.cstat[j] == BS_UPPER ? -1.0 : 1.0;
        if (sign * o.sense > 0) {
            *lower = cost - o.dj[j];
            *upper = kInfBound;
        } else {
            *lower = -kInfBound;
            *upper = cost - o.dj[j];
        }
    }
}

// One transposed solve per basic column j of the range: rho = e_p^T B^-1 scattered into a
// dense vector, alpha_q = rho . a_q for every priced column.
int sens_objsa_columnwise(Problem *lp, const ObjsaData &o, int begin, int end, double *lower,
                          double *upper) {
    const LpData *d = o.d;
    const int m = d->rows;
    const SensScale scale(lp);
    double *rho = alloc_zeroed<double>(m);
    PackedVector row{};
    if (!rho || svec_packed_alloc(&row, m)) {
        mem_free(&rho);
        svec_packed_free(&row);
        return QVRERR_NO_MEMORY;
    }
    for (int j = begin; j <= end; ++j) {
        const int k = j - begin;
        int p = o.position[k];
        if (p < 0) {
            nonbasic_interval(o, scale, j, &lower[k], &upper[k]);
            continue;
        }
        double one = 1.0;
        const PackedVector unit{1, &p, &one};
        lu_btran_sparse(lp->factor, &row, &unit);
        svec_packed_scatter(rho, &row);
        double lo = -kInfBound, up = kInfBound;
        for (int q = 0; q < d->slack_end; ++q)
            if (priced(o, q)) ratio_entry(o, q, spx_column_dot(d, q, rho), &lo, &up);
        for (int t = 0; t < row.length; ++t) rho[row.indices[t]] = 0.0;
        basic_interval(lp, o, scale, j, lo, up, &lower[k], &upper[k]);
    }
    mem_free(&rho);
    svec_packed_free(&row);
    return 0;
}

// One solve per priced column q: B^-1 a_q holds alpha_q at every basis position at once, and
// each position of a basic column of the range takes its entry.
int sens_objsa_rowwise(Problem *lp, const ObjsaData &o, int begin, int end, double *lower,
                       double *upper) {
    const LpData *d = o.d;
    const int m = d->rows, count = end - begin + 1;
    const SensScale scale(lp);
    // Per basis position: the range index of its basic column, or -1. Per range index: the
    // steps of the column's cost.
    int *listed = alloc_array<int>(m);
    double *lo = alloc_array<double>(count);
    double *up = alloc_array<double>(count);
    SensWork work;
    if (!listed || !lo || !up || sens_work_alloc(&work, m, false)) {
        mem_free(&listed);
        mem_free(&lo);
        mem_free(&up);
        return QVRERR_NO_MEMORY;
    }
    std::fill(listed, listed + m, -1);
    bool any = false;
    for (int k = 0; k < count; ++k) {
        lo[k] = -kInfBound;
        up[k] = kInfBound;
        if (o.position[k] >= 0) {
            listed[o.position[k]] = k;
            any = true;
        }
    }
    for (int q = 0; q < d->slack_end && any; ++q) {
        if (!priced(o, q)) continue;
        PackedVector col;
        svec_column_view(d, q, &col);
        lu_ftran_sparse(lp->factor, &work.w, &col);
        for (int t = 0; t < work.w.nnz; ++t) {
            const int p = work.w.indices[t];
            const int k = listed[p];
            if (k >= 0) ratio_entry(o, q, work.w.values[p], &lo[k], &up[k]);
        }
    }
    for (int k = 0; k < count; ++k) {
        if (o.position[k] >= 0)
            basic_interval(lp, o, scale, begin + k, lo[k], up[k], &lower[k], &upper[k]);
        else
            nonbasic_interval(o, scale, begin + k, &lower[k], &upper[k]);
    }
    mem_free(&listed);
    mem_free(&lo);
    mem_free(&up);
    sens_work_free(&work);
    return 0;
}

// The held reduced costs of the internal columns below the slack end, minimising: a
// structural column's from the user's, a range or slack column's from the dual value of its
// row (its one entry e in row i gives -e pi_i).
void fill_held_dj(const Problem *lp, ObjsaData *o) {
    const LpData *d = o->d;
    const SensScale scale(lp);
    for (int q = 0; q < d->cols; ++q) o->held_dj[q] = o->sense * o->dj[q] / scale.col(q);
    for (int q = d->cols; q < d->slack_end; ++q) {
        const int i = spx_logical_row(d, q);
        const double e = q < d->range_end ? d->matval[d->matbeg[q]] : d->slack_sign[q - d->range_end];
        o->held_dj[q] = -e * o->sense * o->pi[i] * scale.row(i);
    }
}

}  // namespace

int sens_objsa(Environment *env, Problem *lp, int begin, int end, double *lower, double *upper,
               ObjsaMethod method) {
    int status = sens_check_state(lp, SensStateOrder::Objective);
    if (!status) status = sens_check_range(begin, end, lp->data->cols);
    if (status) return status;
    const LpData *d = lp->data;
    const int count = end - begin + 1;
    ObjsaData o{d, lp->solution->cstat, (double)d->objsen, nullptr, nullptr, nullptr, nullptr};
    o.dj = alloc_array<double>(d->cols);
    o.pi = alloc_array<double>(d->rows);
    o.held_dj = alloc_array<double>(d->slack_end);
    o.position = alloc_array<int>(count);
    if (!o.dj || !o.pi || !o.held_dj || !o.position) status = QVRERR_NO_MEMORY;
    if (!status) status = lp_solution(env, lp, nullptr, nullptr, nullptr, o.pi, nullptr, o.dj);
    if (!status) {
        fill_held_dj(lp, &o);
        std::fill(o.position, o.position + count, -1);
        int basic = 0;
        const int *head = lp->solution->head;
        for (int p = 0; p < d->rows; ++p)
            if (head[p] >= begin && head[p] <= end) {
                o.position[head[p] - begin] = p;
                ++basic;
            }
        if (method == ObjsaMethod::Automatic)
            method = 4 * basic > d->rows ? ObjsaMethod::Rowwise : ObjsaMethod::Columnwise;
        status = method == ObjsaMethod::Rowwise
                     ? sens_objsa_rowwise(lp, o, begin, end, lower, upper)
                     : sens_objsa_columnwise(lp, o, begin, end, lower, upper);
    }
    mem_free(&o.dj);
    mem_free(&o.pi);
    mem_free(&o.held_dj);
    mem_free(&o.position);
    return status;
}
