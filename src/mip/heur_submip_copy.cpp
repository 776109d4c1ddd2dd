// The problems the sub-MIP heuristics search in a child environment: the neighbourhood bounds
// and the reduced copy of RINS and of the no-incumbent fixing, and the copy that polishing
// works on with its local-branching row.
#include <algorithm>
#include <cmath>

#include "env/env.h"
#include "env/error_codes.h"
#include "env/memory.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "mip/heur_submip.h"
#include "mip/incumbent.h"
#include "mip/mip_context.h"
#include "mip/mip_propagation.h"
#include "mip/mip_thread.h"
#include "model/mip_ops.h"
#include "model/mip_records.h"
#include "model/model.h"
#include "model/operations.h"
#include "model/qconstraint.h"
#include "model/quadratic.h"

namespace {

// The test against this width is strict, so a column whose bounds are exactly this far apart still
// counts as fixed.
constexpr double kFixedWidth = 1e-10;      // bounds closer than this fix a column
constexpr double kInfinite = 1e20;         // a bound at or beyond it is infinite
constexpr double kIntegerBoundCap = 1e17;  // integer bounds beyond it are left unrounded

// Feasibility tolerance for propagating the neighbourhood bounds. A context without search options
// falls back to 1e-6.
double feastol_of(const MipContext *ctx) {
    return ctx->search_options ? ctx->search_options->lp.eprhs : 1e-6;
}

// The arrays of a reduced copy, built before the copy is made.
struct ReducedData {
    // cols, rows and nz start at 0 because build_reduced_data uses them as running counters before
    // it sizes the arrays from them. The struct owns its arrays and frees them on scope exit, so
    // it is handed on by pointer; a by-value copy would free the same arrays twice.
    int cols = 0, rows = 0, nz = 0;
    double *obj = nullptr, *lb = nullptr, *ub = nullptr, *rhs = nullptr, *val = nullptr;
    char *ctype = nullptr, *sense = nullptr;
    int *beg = nullptr, *cnt = nullptr, *ind = nullptr;
    int *row_map = nullptr;     // per node row: its row in the copy, -1 when dropped
    double offset = 0.0;        // objective offset of the copy
    ~ReducedData() {
        mem_free(&obj), mem_free(&lb), mem_free(&ub), mem_free(&rhs), mem_free(&val);
        mem_free(&ctype), mem_free(&sense);
        mem_free(&beg), mem_free(&cnt), mem_free(&ind), mem_free(&row_map);
    }
};

// Rows the fixings cannot settle: a row is kept when its activity range over the bounds can
// still violate it by more than tol; ranged rows are dropped. keep[i] 1 or 0.
void rows_that_can_be_violated(const LpData *d, const double *lower, const double *upper,
                               double tol, double *lo, double *hi, int *lo_inf, int *hi_inf,
                               char *keep) {
    // lo and hi collect the finite part of each row's smallest and largest activity, while lo_inf
    // and hi_inf count the infinite contributions. Keeping the two apart stops a bound of 1e20
    // from swamping the sum.
    const int m = d->rows;
    std::fill(lo, lo + m, 0.0);
    std::fill(hi, hi + m, 0.0);
    std::fill(lo_inf, lo_inf + m, 0);
    std::fill(hi_inf, hi_inf + m, 0);
    for (int j = 0; j < d->cols; ++j) {
        const double l = lower[j], u = upper[j];
        for (int p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p) {
            const int i = d->matind[p];
            const double a = d->matval[p];
            if (a == 0.0) continue;
            // A positive coefficient takes its minimum at the lower bound, a negative one at the
            // upper. With a = -2 and bounds [1, 3] the row gains -6 in lo and -2 in hi.
            const double at_lo = a > 0.0 ? l : u, at_hi = a > 0.0 ? u : l;
            if (std::fabs(at_lo) >= kInfinite) ++lo_inf[i];
            else lo[i] += a * at_lo;
            if (std::fabs(at_hi) >= kInfinite) ++hi_inf[i];
            else hi[i] += a * at_hi;
        }
    }
    for (int i = 0; i < m; ++i) {
        const double rhs = d->rhs[i];
        // Example for an 'L' row x + y with right-hand side 5, x in [0, 1]: with y fixed at 2 the
        // maximum is 3 and the row is dropped, with y fixed at 4.5 it is 5.5 and the row stays. A
        // row that the fixings already violate also stays, so the copy comes out infeasible
        // instead of losing the conflict.
        const bool below = lo_inf[i] > 0 || rhs - tol > lo[i];   // the minimum can fall short
        const bool above = hi_inf[i] > 0 || rhs + tol < hi[i];   // the maximum can exceed
        switch (d->sense[i]) {
        case 'E': keep[i] = below || above; break;
        case 'L': keep[i] = above; break;
        case 'G': keep[i] = below; break;
        default: keep[i] = 0; break;
        }
    }
}

// Marks the free columns (set members too, as the set types require); their count.
int mark_free_columns(int n, const SosData *sos, double epint, const double *lower,
                      const double *upper, char *is_free) {
    // The flags are exactly 0 or 1, because the count below adds them up. A column that belongs to
    // several sets is therefore counted once.
    for (int j = 0; j < n; ++j) is_free[j] = upper[j] - lower[j] > kFixedWidth;
    for (int s = 0; sos && s < sos->count; ++s)
        for (int p = sos->beg[s]; p < sos->beg[s + 1]; ++p) {
            const int j = sos->ind[p];
            if (j < 0 || j >= n) continue;
            // A type-2 set keeps even members fixed at 0, since its order decides which members
            // are neighbours: with a, b, c and b fixed at 0, leaving out b would make a and c
            // adjacent. In other sets a member whose upper bound is practically 0 can go. A fixed
            // column marked here enters the copy with its equal bounds.
            if (sos->type[s] == '2' || upper[j] > epint) is_free[j] = 1;
        }
    int count = 0;
    for (int j = 0; j < n; ++j) count += is_free[j];
    return count;
}

// The linear data of the copy over the free columns and kept rows, the fixed columns' share
// going into the offset and the right-hand sides.
int build_reduced_data(const LpData *d, const char *ctype, const double *lower,
                       const double *upper, const char *is_free, const char *keep, int *col_map,
                       ReducedData *r) {
    const int n = d->cols, m = d->rows;
    r->row_map = alloc_array<int>(std::max(m, 1));
    if (!r->row_map) return QVRERR_NO_MEMORY;
    // The counter doubles as the next free index, so kept rows stay in their order: keep = 1, 0, 1
    // gives the map 0, -1, 1 and rows = 2.
    for (int i = 0; i < m; ++i) r->row_map[i] = keep[i] ? r->rows++ : -1;
    for (int j = 0; j < n; ++j) {
        col_map[j] = is_free[j] ? r->cols++ : -1;
        if (!is_free[j]) continue;
        // This pass sizes ind and val, so its test must select the same entries as the filling
        // loop further down; a mismatch would overrun the arrays.
        for (int p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p)
            r->nz += r->row_map[d->matind[p]] >= 0;
    }
    // At least one element is requested even for an empty dimension, so that a null pointer from
    // these allocations can be read as lack of memory.
    const int nc = std::max(r->cols, 1), mr = std::max(r->rows, 1);
    r->obj = alloc_array<double>(nc);
    r->lb = alloc_array<double>(nc);
    r->ub = alloc_array<double>(nc);
    r->ctype = alloc_array<char>(nc);
    r->beg = alloc_array<int>(nc);
    r->cnt = alloc_array<int>(nc);
    r->ind = alloc_array<int>(std::max(r->nz, 1));
    r->val = alloc_array<double>(std::max(r->nz, 1));
    r->rhs = alloc_array<double>(mr);
    r->sense = alloc_array<char>(mr);
    if (!r->obj || !r->lb || !r->ub || !r->ctype || !r->beg || !r->cnt || !r->ind || !r->val ||
        !r->rhs || !r->sense)
        return QVRERR_NO_MEMORY;
    for (int i = 0; i < m; ++i) {
        const int k = r->row_map[i];
        if (k < 0) continue;
        r->rhs[k] = d->rhs[i];
        r->sense[k] = d->sense[i];
    }
    // The node problem's own offset is the starting point, so objective values of the copy remain
    // comparable with those of the node problem.
    r->offset = d->obj_offset;
    int nz = 0;
    for (int j = 0; j < n; ++j) {
        const int k = col_map[j];
        if (k < 0) {
            // A fixed column: its value leaves the objective and the kept rows.
            const double v = lower[j];
            // Example: a column fixed at 3 with objective coefficient 2 and an entry 4 in a row
            // with right-hand side 20 adds 6 to the offset and leaves 8 on the right. The lower
            // bound stands for the value, as the two bounds differ by at most 1e-10.
            r->offset += d->obj[j] * v;
            for (int p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p) {
                const int row = r->row_map[d->matind[p]];
                if (row >= 0) r->rhs[row] -= d->matval[p] * v;
            }
            continue;
        }
        r->obj[k] = d->obj[j];
        r->lb[k] = lower[j];
        r->ub[k] = upper[j];
        // Without column types every column of the copy is continuous.
        r->ctype[k] = ctype ? ctype[j] : 'C';
        // Column indices in the copy grow with j, so the entries are packed column after column
        // without gaps.
        r->beg[k] = nz;
        for (int p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p) {
            const int row = r->row_map[d->matind[p]];
            if (row < 0) continue;
            r->ind[nz] = row;
            r->val[nz] = d->matval[p];
            ++nz;
        }
        r->cnt[k] = nz - r->beg[k];
    }
    return 0;
}

// The quadratic objective over the free columns. Without a copy: the terms of a free and a
// fixed column join the linear objective of r, those of two fixed columns its offset. With
// one: the copy receives the free columns' Q.
int reduce_quadratic_objective(Environment *child, Problem *copy, const Problem *node_lp,
                               const double *lower, const int *col_map, ReducedData *r) {
    // Fixed here means having no index in col_map. A column with equal bounds that was kept for a
    // set is still a variable of the copy, and its terms stay in Q.
    const QMatrix *q = node_lp->qp ? node_lp->qp->qmatrix : nullptr;
    if (!q) return 0;
    const int n = node_lp->data->cols;
    if (q->separable) {
        if (!copy) {
            // A separable objective has no cross terms, so fixed columns touch only the offset and
            // never the linear part. With a diagonal entry of 4 and a column fixed at 3 the offset
            // grows by 0.5 * 4 * 9 = 18.
            for (int j = 0; j < n; ++j)
                if (col_map[j] < 0) r->offset += 0.5 * q->qdiag[j] * lower[j] * lower[j];
            return 0;
        }
        double *diag = alloc_zeroed<double>(std::max(r->cols, 1));
        if (!diag) return QVRERR_NO_MEMORY;
        for (int j = 0; j < n; ++j)
            if (col_map[j] >= 0) diag[col_map[j]] = q->qdiag[j];
        const int status = qp_copy_qpsep(child, copy, diag);
        mem_free(&diag);
        return std::abs(status);
    }
    // Each stored entry contributes half its value times both columns, and both (i, j) and (j, i)
    // are visited. With entries of 6 on either side and column 1 fixed at 2, each adds 0.5 * 6 * 2
    // = 6, so column 0 gains a linear coefficient of 12.
    if (!copy) {
        for (int j = 0; j < n; ++j) {
            const int kj = col_map[j];
            for (int p = q->qbeg[j]; p < q->qbeg[j] + q->qcnt[j]; ++p) {
                const int i = q->qind[p], ki = col_map[i];
                const double v = q->qval[p];
                if (kj >= 0 && ki < 0) r->obj[kj] += 0.5 * v * lower[i];
                else if (kj < 0 && ki >= 0) r->obj[ki] += 0.5 * v * lower[j];
                else if (kj < 0 && ki < 0) r->offset += 0.5 * v * lower[i] * lower[j];
            }
        }
        return 0;
    }
    // The pairs with both columns free are counted first, with the same test as the filling loop,
    // to size ind and val.
    int count = 0;
    for (int j = 0; j < n; ++j)
        for (int p = q->qbeg[j]; p < q->qbeg[j] + q->qcnt[j]; ++p)
            count += col_map[j] >= 0 && col_map[q->qind[p]] >= 0;
    int *beg = alloc_array<int>(std::max(r->cols, 1));
    int *cnt = alloc_zeroed<int>(std::max(r->cols, 1));
    int *ind = alloc_array<int>(std::max(count, 1));
    double *val = alloc_array<double>(std::max(count, 1));
    int status = beg && cnt && ind && val ? 0 : QVRERR_NO_MEMORY;
    int nz = 0;
    for (int j = 0; j < n && !status; ++j) {
        const int kj = col_map[j];
        // The start is set even for a free column without quadratic entries, which then gets a
        // count of 0.
        if (kj >= 0) beg[kj] = nz;
        for (int p = q->qbeg[j]; p < q->qbeg[j] + q->qcnt[j]; ++p) {
            const int ki = col_map[q->qind[p]];
            // Terms with a fixed column are left out because the earlier call without a copy has
            // already moved them into the linear objective or the offset; passing them on would
            // count them twice.
            if (kj < 0 || ki < 0) continue;
            ind[nz] = ki;
            val[nz] = q->qval[p];
            ++nz;
        }
        if (kj >= 0) cnt[kj] = nz - beg[kj];
    }
    if (!status && r->cols > 0) status = std::abs(qp_copy_quad(child, copy, beg, cnt, ind, val));
    mem_free(&beg), mem_free(&cnt), mem_free(&ind), mem_free(&val);
    return status;
}

// The sets over their free members (a type-2 set keeps all of them), one at a time.
int reduce_sets(Environment *child, Problem *copy, const SosData *sos, const char *is_free,
                const int *col_map, int n) {
    if (!sos || sos->count == 0) return 0;
    // The total number of members bounds the size of each single set, so one pair of buffers
    // serves all of them.
    const int most = sos->beg[sos->count];
    int *members = alloc_array<int>(std::max(most, 1));
    double *weights = alloc_array<double>(std::max(most, 1));
    int status = members && weights ? 0 : QVRERR_NO_MEMORY;
    for (int s = 0; s < sos->count && !status; ++s) {
        int count = 0;
        for (int p = sos->beg[s]; p < sos->beg[s + 1]; ++p) {
            const int j = sos->ind[p];
            // The range test must come before is_free is read, and it matches the one used when
            // the columns were marked. Surviving members keep their order and their weights.
            if (j < 0 || j >= n || !is_free[j]) continue;
            members[count] = col_map[j];
            weights[count] = sos->wt[p];
            ++count;
        }
        // A set left without members constrains nothing.
        if (count == 0) continue;
        const int begin = 0;
        status = std::abs(mip_add_sos(child, copy, 1, count, &sos->type[s], nullptr, &begin,
                                      members, weights));
    }
    mem_free(&members), mem_free(&weights);
    return status;
}

// The quadratic constraints over the free columns, as 'L' constraints with the fixed terms
// moved to the right-hand side. QVRERR_NOT_FOR_QCP for a constraint with linear terms (or a
// term of a free and a fixed column, which would make one), and for one whose terms are all
// fixed and violated beyond EPRHS.
int reduce_quadratic_constraints(Environment *env, Environment *child, Problem *copy,
                                 const Problem *node_lp, const double *lower,
                                 const int *col_map) {
    const QConstraintSet *set = node_lp->qconstrs;
    if (!set || set->count == 0) return 0;
    // This tolerance comes from the running environment, not from the child, and matters only for
    // constraints whose terms are all fixed.
    const double eprhs = run_lp(env)->eprhs;
    int status = 0;
    for (int k = 0; k < set->count && !status; ++k) {
        const QConstraint &c = *set->constraints[k];
        // Returning directly is possible here because this round has allocated nothing yet and
        // earlier rounds have freed their buffers.
        if (c.lin_count > 0) return QVRERR_NOT_FOR_QCP;
        int *rows = alloc_array<int>(std::max(c.quad_count, 1));
        int *cols = alloc_array<int>(std::max(c.quad_count, 1));
        double *vals = alloc_array<double>(std::max(c.quad_count, 1));
        status = rows && cols && vals ? 0 : QVRERR_NO_MEMORY;
        double rhs = c.rhs;
        int count = 0;
        for (int t = 0; t < c.quad_count && !status; ++t) {
            const int r = col_map[c.quad_row[t]], s = col_map[c.quad_col[t]];
            if (r >= 0 && s >= 0) {
                rows[count] = r;
                cols[count] = s;
                vals[count] = c.quad_val[t];
                ++count;
            } else if (r < 0 && s < 0) {
                // A term 2xy with x fixed at 3 and y at 1 turns a right-hand side of 10 into 4.
                rhs -= c.quad_val[t] * lower[c.quad_row[t]] * lower[c.quad_col[t]];
            } else {
                // Setting the status ends both loops but still passes the frees below, and the
                // caller then discards the whole copy.
                status = QVRERR_NOT_FOR_QCP;
            }
        }
        // With no free term left the constraint reads 0 <= rhs. It is dropped when that holds
        // within the tolerance; otherwise these fixings admit no solution.
        if (!status && count == 0 && rhs < -eprhs) status = QVRERR_NOT_FOR_QCP;
        if (!status && count > 0)
            status = std::abs(qc_add(child, copy, 0, count, rhs, 'L', nullptr, nullptr, rows,
                                     cols, vals, nullptr));
        mem_free(&rows), mem_free(&cols), mem_free(&vals);
    }
    return status;
}

}  // namespace

int heur_neighbourhood_bounds(Environment *, MipContext *ctx, Problem *mip_prob,
                              Problem *node_lp, MipThread *t, int kind, const double *inc,
                              double *lower, double *upper, int *free_count, int *infeasible) {
    *free_count = 0;
    *infeasible = 0;
    const LpData *d = mip_prob->data;
    const int n = node_lp->data->cols;
    // The node problem may have more columns than mip_prob. The global bounds, the types and the
    // fixings cover only the shared leading columns; the others keep the node problem's own
    // bounds.
    const int cols = std::min(n, d->cols);
    const double epint = t->epint;
    // On this return lower and upper have not been written and *free_count is 0, so the caller
    // must not read the bounds.
    if (kind == 0 && !inc) return 0;
    for (int j = 0; j < n; ++j) {
        lower[j] = j < cols ? ctx->global_lb[j] : node_lp->data->lb[j];
        upper[j] = j < cols ? ctx->global_ub[j] : node_lp->data->ub[j];
    }
    for (int j = 0; j < cols; ++j) {
        if (!d->ctype || d->ctype[j] == 'C') continue;
        const double x = t->x[j];
        if (kind == 0) {
            // The column takes the incumbent's value, not the LP's: x = 0.9999999 against an
            // incumbent value of 1 is fixed at exactly 1, which keeps LP noise out of the bounds.
            if (std::fabs(x - inc[j]) < epint) lower[j] = upper[j] = inc[j];
        } else {
            // Adding epint before the floor catches values just under an integer. With epint 1e-5,
            // x = 2.999999 gives r = 3 and is fixed there, while x = 2.4 gives r = 2, is 0.4 away
            // and stays free.
            const double r = std::floor(x + epint);
            if (std::fabs(x - r) < epint) lower[j] = upper[j] = r;
        }
    }
    // The fixings reach further through the rows, when the row-wise copy is there.
    if (ctx->rowcopy.rows >= 0 && ctx->row_range && t->prop_queue_items &&
        t->prop_queue_flags && n == d->cols) {
        PropData pd;
        // Propagation gets the caller's lower and upper, and the loop below reads the outcome from
        // them. It works on mip_prob's rows, hence the condition that both problems have the same
        // number of columns.
        prop_fill_data(mip_prob, ctx, feastol_of(ctx), lower, upper, &pd);
        double work = 0.0, changes = 0.0;
        *infeasible = prop_rows_until_quiet(&pd, 1, nullptr, nullptr, 0, nullptr, nullptr,
                                            t->prop_queue_items, t->prop_queue_flags, &work,
                                            &changes, nullptr);
        for (int j = 0; j < cols; ++j) {
            if (d->ctype && d->ctype[j] != 'C') {
                // Propagated bounds of integer columns are rounded inwards, with epint keeping a
                // lower bound of 1.0000001 from jumping to 2. Bounds of [0.3, 0.7] become [1, 0],
                // which the test below reports as infeasible.
                if (lower[j] > -kIntegerBoundCap) lower[j] = std::ceil(lower[j] - epint);
                if (upper[j] < kIntegerBoundCap) upper[j] = std::floor(upper[j] + epint);
            }
            if (upper[j] < lower[j]) *infeasible = 1;
        }
    }
    // The count is taken after propagation, so it includes continuous columns and leaves out those
    // that the rows have fixed as well. Crossed bounds do not count as free.
    for (int j = 0; j < n; ++j) *free_count += upper[j] - lower[j] > kFixedWidth;
    return 0;
}

int heur_build_reduced_copy(Environment *env, Environment *child, Problem *node_lp,
                            const SosData *sos, const char *ctype, double epint,
                            const double *lower, const double *upper, int *col_map,
                            Problem **copy) {
    *copy = nullptr;
    // Unscaling comes before the data is read, because the coefficients and right-hand sides below
    // are combined directly with lower and upper.
    lp_unscale(env, node_lp);
    const LpData *d = node_lp->data;
    const int n = d->cols, m = d->rows;
    char *is_free = alloc_array<char>(std::max(n, 1));
    char *keep = alloc_array<char>(std::max(m, 1));
    double *lo = alloc_array<double>(std::max(m, 1));
    double *hi = alloc_array<double>(std::max(m, 1));
    int *lo_inf = alloc_array<int>(std::max(m, 1));
    int *hi_inf = alloc_array<int>(std::max(m, 1));
    ReducedData r;
    int status = is_free && keep && lo && hi && lo_inf && hi_inf ? 0 : QVRERR_NO_MEMORY;
    int free_count = 0;
    if (!status) {
        free_count = mark_free_columns(n, sos, epint, lower, upper, is_free);
        rows_that_can_be_violated(d, lower, upper, run_lp(env)->eprhs, lo, hi, lo_inf, hi_inf,
                                  keep);
        // col_map is filled here, before it is known whether a copy will be made, so it is valid
        // even when no column is free.
        status = build_reduced_data(d, ctype, lower, upper, is_free, keep, col_map, &r);
    }
    mem_free(&lo), mem_free(&hi), mem_free(&lo_inf), mem_free(&hi_inf), mem_free(&keep);
    Problem *made = nullptr;
    // With no free column nothing is created and the status stays 0, so a caller must test *copy
    // as well as the result.
    if (!status && free_count > 0) made = lp_create(child, &status, "");
    if (made) {
        // The quadratic objective changes the linear one, which goes in with the model; the
        // free columns' Q follows once the columns exist.
        status = reduce_quadratic_objective(child, nullptr, node_lp, lower, col_map, &r);
        if (!status)
            status = std::abs(lp_copy_lp_with_names(child, made, r.cols, r.rows, d->objsen,
                                                    r.obj, r.rhs, r.sense, r.beg, r.cnt, r.ind,
                                                    r.val, r.lb, r.ub, nullptr, nullptr,
                                                    nullptr));
        // The second call sees a copy and only hands over Q. Sets and quadratic constraints follow
        // later because they refer to columns by their index in the copy.
        if (!status) status = reduce_quadratic_objective(child, made, node_lp, lower, col_map, &r);
        if (!status) status = std::abs(mip_copy_ctype(child, made, r.ctype));
        if (!status) status = reduce_sets(child, made, sos, is_free, col_map, n);
        if (!status)
            status = reduce_quadratic_constraints(env, child, made, node_lp, lower, col_map);
        // r.offset is complete only now: it holds the node problem's offset, the linear share of
        // the fixed columns and their quadratic terms.
        if (!status) made->data->obj_offset = r.offset;
        if (status) lp_free_model_problem(child, &made);
    }
    mem_free(&is_free);
    *copy = made;
    return status;
}

// Nothing is reduced, so column j has the same index in both problems and no map is needed. Sets
// and quadratic constraints are not carried over; heur_polish_due rules out problems that have
// them.
int heur_polish_copy(Environment *env, Environment *child, Problem *node_lp, const char *ctype,
                     const double *lower, const double *upper, Problem **copy) {
    *copy = nullptr;
    lp_unscale(env, node_lp);
    const LpData *d = node_lp->data;
    int status = 0;
    Problem *made = lp_create(child, &status, "");
    if (!made) return status;
    // The given bounds replace the node problem's own, so that branching done on the way to this
    // node does not restrict the polish.
    status = std::abs(lp_copy_lp_with_names(child, made, d->cols, d->rows, d->objsen, d->obj,
                                            d->rhs, d->sense, d->matbeg, d->matcnt, d->matind,
                                            d->matval, lower, upper, d->rngval, nullptr,
                                            nullptr));
    if (!status && node_lp->qp) status = std::abs(qp_clone_q(child, made, node_lp));
    if (!status && ctype) status = std::abs(mip_copy_ctype(child, made, ctype));
    if (!status) made->data->obj_offset = d->obj_offset;
    // *copy is assigned only on success, so a failed build leaves it NULL.
    if (status) {
        lp_free_model_problem(child, &made);
        return status;
    }
    *copy = made;
    return 0;
}

int heur_local_branching_row(Environment *child, Problem *node_lp, Problem *copy,
                             const char *ctype, const MipContext *ctx, const double *inc,
                             double epint, int distance) {
    int status = 0;
    const int rows = copy->data->rows;
    // A surplus row is taken to be the one added by the previous round. This relies on node_lp
    // keeping the row count it had when the copy was made.
    if (rows > node_lp->data->rows) status = std::abs(lp_del_rows(child, copy, rows - 1, rows - 1));
    if (status) return status;
    const int n = copy->data->cols;
    int *ind = alloc_array<int>(std::max(n, 1));
    double *val = alloc_array<double>(std::max(n, 1));
    // Without incumbent values the call succeeds but adds no row, and the row of the previous
    // round is already gone.
    if (!ind || !val || !inc) {
        mem_free(&ind), mem_free(&val);
        return inc ? QVRERR_NO_MEMORY : 0;
    }
    int count = 0, at_one = 0;
    for (int j = 0; ctype && j < n; ++j) {
        // Binaries fixed by their global bounds cannot move away from the incumbent, so they are
        // left out of the distance.
        if (ctype[j] != 'B' || !(ctx->global_ub[j] - ctx->global_lb[j] > kFixedWidth)) continue;
        ind[count] = j;
        if (inc[j] < epint) {
            val[count] = 1.0;
        } else {
            val[count] = -1.0;
            ++at_one;
        }
        ++count;
    }
    // For incumbent values 1, 0, 1 and distance 1 the row is -x0 + x1 - x2 <= -1. At the incumbent
    // the left side is -2 and each flipped binary adds 1, so one flip fits and two do not.
    const double rhs = distance - at_one;
    const char sense = 'L';
    const int begin = 0;
    // The row is added even when no binary qualifies. It then has no entries, and the next round
    // still finds it as the surplus row.
    status = std::abs(lp_add_rows(child, copy, 0, 1, count, &rhs, &sense, &begin, ind, val,
                                  nullptr, nullptr));
    mem_free(&ind), mem_free(&val);
    return status;
}
