// The feasibility relaxation: the entry by the problem's status, the model extended with
// penalty columns, the penalty and best-objective passes, the relaxed limits read back, the
// model restored and the relaxed point installed as the problem's solution.
#include "analysis/feasopt.h"

#include <algorithm>

#include "env/env.h"
#include "env/error_codes.h"
#include "env/memory.h"
#include "env/run_options.h"
#include "model/mip_ops.h"
#include "model/model.h"
#include "model/operations.h"
#include "model/problem.h"
#include "model/quadratic.h"
#include "model/solution_status.h"
#include "model/solution_values.h"
#include "model/sub_records.h"
#include "mip/incumbent.h"
#include "mip/mip.h"
#include "mip/mip_context.h"
#include "solve/presolved_changes.h"
#include "solve/problem_changes.h"
#include "solve/problem_type.h"
#include "solve/solve.h"

namespace {

constexpr double kInfinity = 1e20;
constexpr double kZeroPenalty = 1e-13;   // a penalty value at or below this moves no limit

// An array owned by one scope.
template <class T> struct Block {
    T *p = nullptr;
    ~Block() { mem_free(&p); }
    // n elements (at least one), or false when out of memory.
    bool make(int n) {
        mem_free(&p);
        p = alloc_array<T>((size_t)(n > 0 ? n : 1));
        return p != nullptr;
    }
    T &operator[](int i) { return p[i]; }
};

// One penalty column: the limit it relaxes (a row's right-hand side or range value, or a
// column's bound) and its coefficient in its row.
struct Penalty {
    int index;      // the row, or the column whose bound it relaxes
    int tag;        // rows: 0 right-hand side, 1 range value; bounds: 0
    double coef;    // +-weight
};

// The state of one run: what was saved before the model was extended and what was added.
struct FeasRun {
    Environment *env = nullptr;
    Problem *lp = nullptr;
    RunOptions options;        // the solves' options
    int cols = 0, rows = 0;    // the problem's own counts
    int sense = 1;             // its objective sense
    int type = PROB_LP;        // its problem type
    Block<double> obj, lb, ub;
    Block<int> idx;            // 0..cols-1, for the restore
    Block<char> lu;            // bound letters, for the restore
    Block<int> map;            // the deletions' index map, made once the model is extended
    int map_size = 0;
    bool quad = false;         // Q was saved (a QP or MIQP)
    int quad_nz = 0;
    Block<int> qbeg, qcnt, qind;
    Block<double> qval;
    Block<Penalty> row_pen, bound_pen;
    int row_pens = 0, bound_pens = 0;
    bool extended = false;
    bool best_done = false;    // the best-objective pass succeeded
    int feasible = 0;          // the primal-feasibility indicator of the entry solution
    Block<double> x;           // the last solve's point over every column
    double objval = 0.0;
    int node = 0;              // MIP: the node at which the last solve found its point
};

bool is_mip_type(int type) { return type == PROB_MILP || type == PROB_MIQP; }

bool pass_succeeded(int status) {
    return status == SOLSTAT_OPTIMAL || status == SOLSTAT_OPTIMAL_INFEAS ||
           status == SOLSTAT_NONOPTIMAL || status == MIPSTAT_OPTIMAL ||
           status == MIPSTAT_OPTIMAL_TOL || status == MIPSTAT_OPTIMAL_INFEAS;
}

bool mip_status_has_incumbent(int status) {
    switch (status) {
    case MIPSTAT_OPTIMAL: case MIPSTAT_OPTIMAL_TOL: case MIPSTAT_SOLLIM:
    case MIPSTAT_NODELIM_FEAS: case MIPSTAT_TIMELIM_FEAS: case MIPSTAT_FAIL_FEAS:
    case MIPSTAT_MEMLIM_FEAS: case MIPSTAT_ABORT_FEAS: case MIPSTAT_FAIL_FEAS_NO_TREE:
        return true;
    default:
        return false;
    }
}

// The last solve's solution is a basis the primal simplex can start from.
bool basic_solution(const Problem *lp) {
    return lp_soln_is_simplex(lp) && lp->solution->basis_valid;
}

// idx[k] = first + k for k < n.
void fill_indices(int *idx, int first, int n) {
    for (int k = 0; k < n; ++k) idx[k] = first + k;
}

// One value or letter for n items from first on: an objective, a bound.
int change_range_obj(FeasRun &r, int first, int n, const double *values) {
    Block<int> idx;
    if (!idx.make(n)) return QVRERR_NO_MEMORY;
    fill_indices(idx.p, first, n);
    return solve_problem_chg_obj(r.env, r.lp, n, idx.p, values);
}
int change_range_bounds(FeasRun &r, int first, int n, char which, const double *values) {
    Block<int> idx;
    Block<char> lu;
    if (!idx.make(n) || !lu.make(n)) return QVRERR_NO_MEMORY;
    fill_indices(idx.p, first, n);
    std::fill(lu.p, lu.p + n, which);
    return solve_problem_chg_bds(r.env, r.lp, n, idx.p, lu.p, values);
}

// The row senses into sense and whether some row is ranged.
int read_senses(Environment *env, Problem *lp, int m, char *sense, bool *ranged) {
    *ranged = false;
    int status = m > 0 ? lp_get_sense(env, lp, sense, 0, m - 1) : 0;
    for (int i = 0; !status && i < m; ++i) *ranged = *ranged || sense[i] == 'R';
    return status;
}

// The structural objective, bounds and Q before the model is extended.
int save_model(FeasRun &r) {
    Environment *env = r.env;
    Problem *lp = r.lp;
    if (!r.obj.make(r.cols) || !r.lb.make(r.cols) || !r.ub.make(r.cols) ||
        !r.idx.make(r.cols) || !r.lu.make(r.cols))
        return QVRERR_NO_MEMORY;
    fill_indices(r.idx.p, 0, r.cols);
    int status = 0;
    if (r.cols > 0) {
        status = lp_get_obj(env, lp, r.obj.p, 0, r.cols - 1);
        if (!status) status = lp_get_lb(env, lp, r.lb.p, 0, r.cols - 1);
        if (!status) status = lp_get_ub(env, lp, r.ub.p, 0, r.cols - 1);
    }
    if (status || (r.type != PROB_QP && r.type != PROB_MIQP) || r.cols == 0) return status;
    int nz = 0, got = 0, surplus = 0;
    qp_get_num_qpnz(lp, &nz);
    if (!r.qbeg.make(r.cols) || !r.qcnt.make(r.cols) || !r.qind.make(nz) || !r.qval.make(nz))
        return QVRERR_NO_MEMORY;
    status = qp_get_quad(env, lp, &got, r.qbeg.p, r.qind.p, r.qval.p, nz, &surplus, 0,
                         r.cols - 1);
    if (status) return status;
    for (int j = 0; j < r.cols; ++j)
        r.qcnt[j] = (j + 1 < r.cols ? r.qbeg[j + 1] : got) - r.qbeg[j];
    r.quad = true;
    r.quad_nz = got;
    return 0;
}

// The saved Q over the current columns (the penalty columns have none).
int put_back_quad(FeasRun &r) {
    if (!r.quad) return 0;
    const int n = lp_get_num_cols(r.lp);
    Block<int> beg, cnt;
    if (!beg.make(n) || !cnt.make(n)) return QVRERR_NO_MEMORY;
    for (int j = 0; j < n; ++j) {
        beg[j] = j < r.cols ? r.qbeg[j] : r.quad_nz;
        cnt[j] = j < r.cols ? r.qcnt[j] : 0;
    }
    return qp_copy_quad(r.env, r.lp, beg.p, cnt.p, r.qind.p, r.qval.p);
}

}  // namespace

// One penalty column per elastic row limit, in row order, right-hand side before range.
static int feas_add_rhs_penalty_cols(FeasRun &r, const double *rhs_w, const double *rng_w) {
    Environment *env = r.env;
    Problem *lp = r.lp;
    const int m = r.rows;
    Block<char> sense;
    Block<double> range;
    if (!sense.make(m) || !range.make(m) || !r.row_pen.make(2 * m)) return QVRERR_NO_MEMORY;
    bool ranged = false;
    int status = read_senses(env, lp, m, sense.p, &ranged);
    if (!status && ranged) status = lp_get_rng_val(env, lp, range.p, 0, m - 1);
    if (status) return status;
    int k = 0;
    for (int i = 0; i < m; ++i) {
        const double w = rhs_w ? rhs_w[i] : 0.0, wr = rng_w ? rng_w[i] : 0.0;
        const char s = sense[i];
        const bool up = s == 'R' && range[i] >= 0.0;
        if (w > 0.0) {
            if (s == 'G' || s == 'E') r.row_pen[k++] = {i, 0, w};
            if (s == 'L' || s == 'E') r.row_pen[k++] = {i, 0, -w};
            if (s == 'R') r.row_pen[k++] = {i, 0, up ? w : -w};
        }
        if (wr > 0.0 && s == 'R') r.row_pen[k++] = {i, 1, up ? -wr : wr};
    }
    r.row_pens = k;
    if (k == 0) return 0;
    Block<double> obj, lo, hi, val;
    Block<int> beg, ind;
    if (!obj.make(k) || !lo.make(k) || !hi.make(k) || !val.make(k) || !beg.make(k) ||
        !ind.make(k))
        return QVRERR_NO_MEMORY;
    for (int t = 0; t < k; ++t) {
        obj[t] = 1.0;
        lo[t] = 0.0;
        hi[t] = kInfinity;
        beg[t] = t;
        ind[t] = r.row_pen[t].index;
        val[t] = r.row_pen[t].coef;
    }
    return solve_problem_add_cols(env, lp, k, k, obj.p, beg.p, ind.p, val.p, lo.p, hi.p,
                                  nullptr);
}

// One penalty column and one row per elastic finite bound, in column order, lower before
// upper; then every column with a positive weight loses that bound.
static int feas_add_bound_penalty_cols(FeasRun &r, const double *lb_w, const double *ub_w) {
    Environment *env = r.env;
    Problem *lp = r.lp;
    const int n = r.cols;
    Block<double> rhs, freed_bd;
    Block<char> sense, freed_lu;
    Block<int> freed;
    if (!r.bound_pen.make(2 * n) || !rhs.make(2 * n) || !sense.make(2 * n) ||
        !freed.make(2 * n) || !freed_lu.make(2 * n) || !freed_bd.make(2 * n))
        return QVRERR_NO_MEMORY;
    int k = 0, f = 0;
    for (int j = 0; j < n; ++j) {
        const double wl = lb_w ? lb_w[j] : 0.0, wu = ub_w ? ub_w[j] : 0.0;
        if (wl > 0.0 && r.lb[j] > -kInfinity) {
            r.bound_pen[k] = {j, 0, wl};
            rhs[k] = r.lb[j];
            sense[k++] = 'G';
        }
        if (wu > 0.0 && r.ub[j] < kInfinity) {
            r.bound_pen[k] = {j, 0, -wu};
            rhs[k] = r.ub[j];
            sense[k++] = 'L';
        }
        if (wl > 0.0) {
            freed[f] = j;
            freed_lu[f] = 'L';
            freed_bd[f++] = -kInfinity;
        }
        if (wu > 0.0) {
            freed[f] = j;
            freed_lu[f] = 'U';
            freed_bd[f++] = kInfinity;
        }
    }
    r.bound_pens = k;
    int status = 0;
    if (k > 0) {
        const int first = lp_get_num_cols(lp);
        Block<double> obj, lo, hi, val;
        Block<int> beg, ind;
        if (!obj.make(k) || !lo.make(k) || !hi.make(k) || !val.make(2 * k) || !beg.make(k) ||
            !ind.make(2 * k))
            return QVRERR_NO_MEMORY;
        for (int t = 0; t < k; ++t) {
            obj[t] = 1.0;
            lo[t] = 0.0;
            hi[t] = kInfinity;
            beg[t] = 2 * t;
            ind[2 * t] = first + t;
            val[2 * t] = r.bound_pen[t].coef;
            ind[2 * t + 1] = r.bound_pen[t].index;
            val[2 * t + 1] = 1.0;
        }
        status = lp_new_cols(env, lp, k, obj.p, lo.p, hi.p, nullptr, nullptr);
        solve_apply_effects(env, lp);
        if (!status)
            status = solve_problem_add_rows(env, lp, 0, k, 2 * k, rhs.p, sense.p, beg.p, ind.p,
                                            val.p, nullptr, nullptr);
    }
    if (!status && f > 0) status = solve_problem_chg_bds(env, lp, f, freed.p, freed_lu.p, freed_bd.p);
    return status;
}

// Optimises the problem by the optimiser of its type under the run's options. The
// optimisers print their own failures: a code comes back marked as printed.
static int feas_solve(FeasRun &r, int type) {
    RunScope scope(r.env, &r.options);
    int status;
    if (is_mip_type(type)) status = solve_mip_opt(r.env, r.lp);
    else if (type == PROB_QP) status = solve_qp_opt(r.env, r.lp);
    else status = solve_lp_opt(r.env, r.lp);
    return status > 0 ? -status : status;
}

// The problem's own rows, columns, sense, objective, bounds, Q and type again; the status word
// survives the deletions. Every step is tried whatever an earlier one gave, with index arrays
// made before the model was extended, so that a failure leaves as little as it can changed;
// the first failure is returned.
static int feas_restore_model(FeasRun &r) {
    Environment *env = r.env;
    Problem *lp = r.lp;
    const int kept_status = lp->status;
    int first = 0;
    auto step = [&](int status) {
        if (!first) first = status;
        solve_apply_effects(env, lp);
    };
    step(solve_problem_chg_obj_sen(env, lp, r.sense));
    const int n = lp_get_num_cols(lp), m = lp_get_num_rows(lp);
    if (n > r.cols) step(lp_del_range_into(env, lp, r.cols, n - 1, false, r.map.p, r.map_size));
    if (m > r.rows) step(lp_del_range_into(env, lp, r.rows, m - 1, true, r.map.p, r.map_size));
    if (r.cols > 0) {
        step(solve_problem_chg_obj(env, lp, r.cols, r.idx.p, r.obj.p));
        std::fill(r.lu.p, r.lu.p + r.cols, 'L');
        step(solve_problem_chg_bds(env, lp, r.cols, r.idx.p, r.lu.p, r.lb.p));
        std::fill(r.lu.p, r.lu.p + r.cols, 'U');
        step(solve_problem_chg_bds(env, lp, r.cols, r.idx.p, r.lu.p, r.ub.p));
    }
    if (r.quad && lp_get_prob_type(lp) != r.type) step(put_back_quad(r));
    lp->status = kept_status;
    return first;
}

int feas_already_feasible(Environment *env, Problem *lp, double *rhs, double *rng, double *lb,
                          double *ub) {
    const int n = lp_get_num_cols(lp), m = lp_get_num_rows(lp);
    int status = 0;
    if (lb && n > 0) status = lp_get_lb(env, lp, lb, 0, n - 1);
    if (!status && ub && n > 0) status = lp_get_ub(env, lp, ub, 0, n - 1);
    if (!status && rhs && m > 0) status = lp_get_rhs(env, lp, rhs, 0, m - 1);
    if (!status && rng && m > 0) {
        Block<char> sense;
        bool ranged = false;
        if (!sense.make(m)) return QVRERR_NO_MEMORY;
        status = read_senses(env, lp, m, sense.p, &ranged);
        if (!status && ranged) status = lp_get_rng_val(env, lp, rng, 0, m - 1);
        else if (!status) std::fill(rng, rng + m, 0.0);
    }
    return status;
}

namespace {

// The point and objective of the last solve over every column: 0, or a code (none when the
// solve left no solution, *have false).
int read_last_point(FeasRun &r, bool *have) {
    Environment *env = r.env;
    Problem *lp = r.lp;
    const int n = lp_get_num_cols(lp);
    const bool mip = lp_is_mip(lp);
    *have = false;
    if (mip ? !mip_has_incumbent(lp) : !lp_has_solution(lp)) return 0;
    if (!r.x.make(n)) return QVRERR_NO_MEMORY;
    int status = 0;
    if (mip) {
        if (n > 0) status = mip_get_x(env, lp, r.x.p, 0, n - 1);
        if (!status) status = mip_get_obj_val(lp, &r.objval);
        if (!status) status = mip_get_counter(lp, MipCounter::IncumbentNode, &r.node);
    } else {
        if (n > 0) status = lp_get_x(env, lp, r.x.p, 0, n - 1);
        if (!status) status = lp_get_obj_val(env, lp, &r.objval);
    }
    *have = status == 0;
    return status;
}

// The relaxed limits into the caller's arrays: the saved bounds and the current right-hand
// sides and ranges, moved by every penalty column the last solve used.
int write_results(FeasRun &r, double *rhs, double *rng, double *lb, double *ub) {
    if (lb) std::copy(r.lb.p, r.lb.p + r.cols, lb);
    if (ub) std::copy(r.ub.p, r.ub.p + r.cols, ub);
    int status = 0;
    if (rhs && r.rows > 0) status = lp_get_rhs(r.env, r.lp, rhs, 0, r.rows - 1);
    if (!status && rng && r.rows > 0) {
        if (r.lp->data->rngval) status = lp_get_rng_val(r.env, r.lp, rng, 0, r.rows - 1);
        else std::fill(rng, rng + r.rows, 0.0);
    }
    if (status) return status;
    int col = r.cols;
    for (int t = 0; t < r.row_pens; ++t) {
        const Penalty &p = r.row_pen[t];
        const double s = r.x[col++];
        double *target = p.tag == 0 ? rhs : rng;
        if (s > kZeroPenalty && target) target[p.index] -= s * p.coef;
    }
    for (int t = 0; t < r.bound_pens; ++t) {
        const Penalty &p = r.bound_pen[t];
        const double s = r.x[col++];
        if (s <= kZeroPenalty) continue;
        const double move = s * p.coef;
        if (move > 0.0) {
            if (lb) lb[p.index] -= move;
        } else if (ub) {
            ub[p.index] -= move;
        }
    }
    return 0;
}

// The relaxed point as the problem's solution: primal values only, with the slacks computed
// from them, also installed as the start.
int install_relaxed_point(FeasRun &r, int last_status) {
    Environment *env = r.env;
    Problem *lp = r.lp;
    Block<double> slack;
    if (!slack.make(r.rows)) return QVRERR_NO_MEMORY;
    int status = lp_slack_from_x(lp, r.x.p, slack.p);
    if (!status)
        status = solve_copy_user_start(env, lp, nullptr, nullptr, r.x.p, slack.p, nullptr,
                                       nullptr);
    if (!status) status = lp_ensure_solution(lp, SOLN_PRIMAL_ONLY);
    if (status) return status;
    SolutionState *s = lp->solution;
    lp_set_primal_values(lp, r.x.p, slack.p);
    s->objval = r.objval;
    s->primal_feasible = r.feasible;
    s->dual_feasible = r.best_done ? 1 : 0;
    s->basis_valid = 1;
    s->values_current = 1;
    if (last_status == SOLSTAT_OPTIMAL || last_status == SOLSTAT_OPTIMAL_INFEAS ||
        last_status == SOLSTAT_NONOPTIMAL)
        lp->status = r.best_done ? SOLSTAT_RELAXED_BEST : SOLSTAT_RELAXED;
    else
        lp->status = last_status;
    return 0;
}

// The MIP status that the relaxed point's run leaves: the relaxation's own for an optimum,
// the matching no-solution status otherwise.
int relaxed_mip_status(int last_status, bool best) {
    switch (last_status) {
    case MIPSTAT_OPTIMAL: case MIPSTAT_OPTIMAL_TOL:
        return best ? MIPSTAT_RELAXED_BEST : MIPSTAT_RELAXED;
    case MIPSTAT_SOLLIM: return MIPSTAT_INFEASIBLE;
    case MIPSTAT_NODELIM_FEAS: return MIPSTAT_NODELIM_INFEAS;
    case MIPSTAT_TIMELIM_FEAS: return MIPSTAT_TIMELIM_INFEAS;
    case MIPSTAT_FAIL_FEAS: return MIPSTAT_FAIL_INFEAS;
    case MIPSTAT_MEMLIM_FEAS: return MIPSTAT_MEMLIM_INFEAS;
    case MIPSTAT_ABORT_FEAS: return MIPSTAT_ABORT_INFEAS;
    case MIPSTAT_FAIL_FEAS_NO_TREE: return MIPSTAT_FAIL_INFEAS_NO_TREE;
    default: return SOLSTAT_NONE;
    }
}

// The relaxed point of a MIP as its incumbent, found at the node where the last solve found
// it, with the objective in minimisation form.
int install_relaxed_incumbent(FeasRun &r, int last_status) {
    Environment *env = r.env;
    Problem *lp = r.lp;
    int status = lp->mip ? 0 : mip_data_create(env, lp);
    if (!status && !lp->mip->context) status = mip_context_create(env, lp);
    if (status) return status;
    IncumbentRecord *inc = lp->mip->context->incumbent;
    status = inc_offer_solution(inc, env, 0, r.node, r.objval * r.sense, r.x.p, 0, nullptr, 0,
                                nullptr, nullptr, nullptr);
    if (!status) lp->status = relaxed_mip_status(last_status, r.best_done);
    return status;
}

// A relaxation of no cost: the penalty columns leave the basis at 0 and the model is
// restored; the arrays get the problem's own limits.
int free_relaxation(FeasRun &r, double *rhs, double *rng, double *lb, double *ub) {
    Environment *env = r.env;
    Problem *lp = r.lp;
    const int n = lp_get_num_cols(lp), k = n - r.cols;
    if (basic_solution(lp) && k > 0) {
        Block<double> zero;
        if (!zero.make(k)) return QVRERR_NO_MEMORY;
        std::fill(zero.p, zero.p + k, 0.0);
        int status = change_range_bounds(r, r.cols, k, 'B', zero.p);
        Block<int> pen;
        if (!status && !pen.make(k)) status = QVRERR_NO_MEMORY;
        if (!status) {
            fill_indices(pen.p, r.cols, k);
            status = solve_pivot_out(env, lp, pen.p, k);
        }
        if (status) return status;
    }
    int status = feas_restore_model(r);
    r.extended = false;
    if (!status) status = feas_already_feasible(env, lp, rhs, rng, lb, ub);
    return status;
}

// The problem's own objective among the relaxations whose cost is at most v: the sense and
// objective back, the penalty columns free of cost, their sum bounded by v + EPRHS, Q back.
int bound_the_penalty(FeasRun &r, double v) {
    Environment *env = r.env;
    Problem *lp = r.lp;
    const int n = lp_get_num_cols(lp), k = n - r.cols;
    int status = solve_problem_chg_obj_sen(env, lp, r.sense);
    if (!status && r.cols > 0) status = change_range_obj(r, 0, r.cols, r.obj.p);
    if (!status && k > 0) {
        Block<double> val;
        Block<int> ind;
        if (!val.make(k) || !ind.make(k)) return QVRERR_NO_MEMORY;
        std::fill(val.p, val.p + k, 0.0);
        status = change_range_obj(r, r.cols, k, val.p);
        std::fill(val.p, val.p + k, 1.0);
        fill_indices(ind.p, r.cols, k);
        const double budget = v + run_lp(env)->eprhs;
        const int beg = 0;
        const char le = 'L';
        if (!status)
            status = solve_problem_add_rows(env, lp, 0, 1, k, &budget, &le, &beg, ind.p, val.p,
                                            nullptr, nullptr);
    }
    if (!status) status = put_back_quad(r);
    solve_apply_effects(env, lp);
    return status;
}

// The best-objective pass after a successful penalty pass. *ok: it reached a success status;
// *finished: the relaxation was free, the model is restored and the run ends here.
int best_objective_pass(FeasRun &r, double *rhs, double *rng, double *lb, double *ub, bool *ok,
                        bool *finished) {
    *ok = false;
    *finished = false;
    const bool mip = lp_is_mip(r.lp);
    double v = 0.0;
    int status = mip ? mip_get_obj_val(r.lp, &v) : lp_get_obj_val(r.env, r.lp, &v);
    if (status) return status;
    const bool basic = !mip && basic_solution(r.lp);
    // A MIP starts from the structural part of its last solution.
    Block<double> start;
    if (mip) {
        const int n = lp_get_num_cols(r.lp);
        if (!start.make(n)) return QVRERR_NO_MEMORY;
        if (n > 0 && (status = mip_get_x(r.env, r.lp, start.p, 0, n - 1))) return status;
    }
    if (v <= kZeroPenalty) {
        status = free_relaxation(r, rhs, rng, lb, ub);
        if (status) return status;
        *finished = true;
    } else if ((status = bound_the_penalty(r, v)) != 0) {
        return status;
    }
    if (basic) r.options.lp.lpmethod = LPMETHOD_PRIMAL;
    if (mip && r.cols > 0 && (status = mip_copy_mipstart(r.env, r.lp, r.cols, r.idx.p, start.p)))
        return status;
    if (mip) r.options.mip.mipstart = 1;
    status = feas_solve(r, lp_get_prob_type(r.lp));
    *ok = !status && pass_succeeded(r.lp->status);
    return status;
}

// The incumbent's values of the problem's own columns as its MIP start.
int start_from_incumbent(FeasRun &r) {
    Block<double> x;
    Block<int> idx;
    if (!x.make(r.cols) || !idx.make(r.cols)) return QVRERR_NO_MEMORY;
    fill_indices(idx.p, 0, r.cols);
    int status = r.cols > 0 ? mip_get_x(r.env, r.lp, x.p, 0, r.cols - 1) : 0;
    if (!status && r.cols > 0) status = mip_copy_mipstart(r.env, r.lp, r.cols, idx.p, x.p);
    if (!status) r.options.mip.mipstart = 1;
    return status;
}

// Extends the model: a zero objective to minimise, the penalty columns, Q taken off.
int extend_model(FeasRun &r, const double *rhs, const double *rng, const double *lb,
                 const double *ub) {
    Environment *env = r.env;
    Problem *lp = r.lp;
    r.extended = true;
    int status = solve_problem_chg_obj_sen(env, lp, 1);
    if (!status && r.cols > 0) {
        Block<double> zero;
        if (!zero.make(r.cols)) return QVRERR_NO_MEMORY;
        std::fill(zero.p, zero.p + r.cols, 0.0);
        status = change_range_obj(r, 0, r.cols, zero.p);
    }
    if (!status && (rhs || rng)) status = feas_add_rhs_penalty_cols(r, rhs, rng);
    if (!status && (lb || ub)) status = feas_add_bound_penalty_cols(r, lb, ub);
    if (!status && r.quad)
        status = solve_chg_prob_type(env, lp, r.type == PROB_MIQP ? PROB_MILP : PROB_LP);
    // The restore deletes without allocating: a map for every row (one more for the budget
    // row) or every column with its range column.
    const int size = lp_get_num_cols(lp) + lp_get_num_rows(lp) + 1;
    if (!status && !r.map.make(size)) status = QVRERR_NO_MEMORY;
    if (!status) r.map_size = size;
    return status;
}

}  // namespace

// Extends the model, runs the passes, reads the relaxed limits, restores the model and
// installs the relaxed point.
static int feas_relax_and_solve(Environment *env, Problem *lp, double *rhs, double *rng,
                                double *lb, double *ub, int flag) {
    FeasRun r;
    r.env = env;
    r.lp = lp;
    r.options = run_options_current(env);
    r.options.lp.preind = 1;
    r.cols = lp_get_num_cols(lp);
    r.rows = lp_get_num_rows(lp);
    r.sense = lp_get_obj_sen(lp);
    r.type = lp_get_prob_type(lp);
    if (is_mip_type(r.type)) {
        r.feasible = mip_status_has_incumbent(lp->status) ? 1 : 0;
    } else {
        int pfeas = 0;
        lp_soln_info(env, lp, nullptr, nullptr, &pfeas, nullptr);
        r.feasible = pfeas == 1;
    }
    if (r.feasible && run_lp(env)->advind) {
        int status = feas_already_feasible(env, lp, rhs, rng, lb, ub);
        if (!status && flag) {
            if (basic_solution(lp)) r.options.lp.lpmethod = LPMETHOD_PRIMAL;
            if (is_mip_type(r.type)) status = start_from_incumbent(r);
            if (!status) status = feas_solve(r, r.type);
        }
        return status;
    }

    int status = save_model(r);
    if (!status) status = extend_model(r, rhs, rng, lb, ub);
    bool ok = false;
    if (!status) {
        status = feas_solve(r, lp_get_prob_type(lp));
        ok = !status && pass_succeeded(lp->status);
    }
    if (ok && flag) {
        bool finished = false;
        status = best_objective_pass(r, rhs, rng, lb, ub, &ok, &finished);
        if (finished) return status;
        r.best_done = ok;
    }
    const int last_status = lp->status;
    bool have = false;
    if (ok && !status) status = read_last_point(r, &have);
    if (have) status = write_results(r, rhs, rng, lb, ub);
    const int restored = r.extended ? feas_restore_model(r) : 0;
    if (!status) status = restored;
    if (!status && have)
        status = is_mip_type(r.type) ? install_relaxed_incumbent(r, last_status)
                                     : install_relaxed_point(r, last_status);
    return status;
}

int feas_opt(Environment *env, Problem *lp, double *rhs, double *rng, double *lb, double *ub,
             int flag) {
    if (!run_lp(env)->advind) return feas_relax_and_solve(env, lp, rhs, rng, lb, ub, flag);
    if (lp_has_qconstrs(lp)) return QVRERR_NOT_FOR_QCP;
    const int stat = lp_get_stat(lp);
    if (flag && (stat == SOLSTAT_UNBOUNDED || stat == MIPSTAT_UNBOUNDED)) return 0;
    if (stat == SOLSTAT_OPTIMAL || stat == SOLSTAT_NONOPTIMAL || stat == MIPSTAT_OPTIMAL ||
        stat == MIPSTAT_OPTIMAL_TOL)
        return feas_already_feasible(env, lp, rhs, rng, lb, ub);
    return feas_relax_and_solve(env, lp, rhs, rng, lb, ub, flag);
}
