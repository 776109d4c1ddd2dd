// The disjunctive cut separator: for the best-scored fractional candidates of the node LP, the
// two branch LPs of the split x_j <= fl or x_j >= fl + 1 solved by the dual simplex from the
// node's basis on an equality-form working copy ("disjd"), and from their two optimal bases one
// inequality that both certify, improved by an active-set search towards the largest distance
// of the node point, strengthened on the integer columns and written back in structural
// columns. An empty branch fixes the column instead.
//
// The branch LPs run under options of their own (a tighter optimality tolerance, the early
// acceptance off, the time left to the search as limit); the caller's parameters are read and
// never written.
#include <algorithm>
#include <cmath>

#include "env/channels.h"
#include "env/env.h"
#include "env/error_codes.h"
#include "env/memory.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "env/timer.h"
#include "linalg/lu_solve.h"
#include "linalg/sparse_vector.h"
#include "mip/cut_tableau.h"
#include "mip/incumbent.h"
#include "mip/mip_context.h"
#include "mip/mip_thread.h"
#include "mip/node_lp_bounds.h"
#include "mip/node_lp_solve.h"
#include "mipcuts/cut_pool.h"
#include "mipcuts/cut_store.h"
#include "mipcuts/disjunctive_cut.h"
#include "mipcuts/extended_lp.h"
#include "model/model.h"
#include "model/operations.h"
#include "model/problem.h"
#include "model/solution_status.h"
#include "simplex/adv_pivot.h"

namespace {

constexpr int kWhereDisjunctive = 109;   // informational callback inside this separator
constexpr int kMaxCandidates = 100;      // candidates one call examines
constexpr int kMaxDownList = 200;        // columns changing status between the two bases
constexpr double kZero = 1e-10;          // zero tests and pivots
constexpr double kOpen = 1e75;           // open ratio limits
constexpr double kStepCap = 100.0;       // largest step length considered
constexpr double kSignTol = 1e-6;        // signs of the final multipliers, consistency
constexpr double kSmall = 1e-5;          // strengthening gap, largest coefficient, violation,
                                         // least estimates
constexpr double kRelativeTight = 1e-8;  // least relative coefficient without cut-row slacks
constexpr double kRelativeLoose = 1e-4;  // and with one
constexpr double kTightenFactor = 0.01;  // optimality tolerance of the branch LPs: this times
constexpr double kLeastEpopt = 1e-9;     // EPOPT, not below this
constexpr double kGapCap = 1e37;
constexpr double kInf = 1e20;

enum Outcome { NEXT, STOP };   // of one candidate: go on, or end the iterations

// Solves with the working LP's basis in user terms: its factor holds the scaled basis, whose
// row and position factors each solve applies.
struct BasisSolves {
    Problem *lp = nullptr;
    const LpData *d = nullptr;
    const double *rs = nullptr;   // row factors, NULL when unscaled
    double *rhs = nullptr;        // m: the right-hand side of a BTRAN

    double position(int h) const {
        if (!rs) return 1.0;
        if (h < d->range_end) return d->col_scale[h];
        if (h < d->artificial_end) return 1.0 / rs[d->slack_row[h - d->range_end]];
        return 1.0;
    }
    void bind(Problem *p) {
        lp = p;
        d = p->data;
        rs = lp_is_scaled(p, nullptr) ? d->row_scale : nullptr;
    }
    // y^T := y^T B^-1 (m entries, by basis position in, by row out).
    void btran(double *y) {
        const int *head = lp->solution->head;
        for (int p = 0; p < d->rows; ++p) rhs[p] = y[p] / position(head[p]);
        lu_btran_dense(lp->factor, y, rhs);
        if (rs)
            for (int i = 0; i < d->rows; ++i) y[i] /= rs[i];
    }
    // x := B^-1 x (m entries, by row in, by basis position out).
    void ftran(double *x) {
        if (rs)
            for (int i = 0; i < d->rows; ++i) x[i] /= rs[i];
        lu_ftran_dense(lp->factor, x, x);
        if (rs) {
            const int *head = lp->solution->head;
            for (int p = 0; p < d->rows; ++p) x[p] /= position(head[p]);
        }
    }
};

// The lists and matrices of one candidate.
struct CandidateLists {
    int W = 0, P = 0;              // down and up list lengths without j
    int *dcol = nullptr;           // W + 1: down-list columns, j last
    int *dlink = nullptr;          // W + 1: basis position in B2, or -1 - (up-list position)
    double *u = nullptr;           // W + 1
    int *ucol = nullptr;           // P + 1: up-list columns, j last
    double *v = nullptr;           // P + 1
    double *delta = nullptr;       // P + 1: the image of a direction on the up list
    double *R = nullptr;           // W x W: the active rows
    double *z = nullptr;           // W
    double *c = nullptr;           // W

    bool make(int w, int p) {
        W = w;
        P = p;
        const size_t a = static_cast<size_t>(W + 1), b = static_cast<size_t>(P + 1);
        const size_t s = static_cast<size_t>(std::max(W, 1));
        dcol = alloc_array<int>(a);
        dlink = alloc_array<int>(a);
        u = alloc_array<double>(a);
        ucol = alloc_array<int>(b);
        v = alloc_array<double>(b);
        delta = alloc_array<double>(b);
        R = alloc_zeroed<double>(s * s);
        z = alloc_array<double>(s);
        c = alloc_array<double>(s);
        return dcol && dlink && u && ucol && v && delta && R && z && c;
    }
    ~CandidateLists() {
        mem_free(&dcol);
        mem_free(&dlink);
        mem_free(&u);
        mem_free(&ucol);
        mem_free(&v);
        mem_free(&delta);
        mem_free(&R);
        mem_free(&z);
        mem_free(&c);
    }
};

class Separator {
public:
    Separator(Environment *env, Problem *lp, Problem *node_lp, MipContext *ctx, MipThread *t,
              CutPool *pool, int slot)
        : env_(env), lp_(lp), node_lp_(node_lp), ctx_(ctx), t_(t), pool_(pool), slot_(slot) {}
    ~Separator();
    // The whole call; *count as cut_sep_disjunctive's.
    int run(int limit, int *count);
    // The working LP, which the caller frees with the engines' records a run left on it.
    Problem *release_working_lp() {
        Problem *p = disjd_;
        disjd_ = nullptr;
        return p;
    }

private:
    int prepare(int candidates);
    int create_working_lp();
    int set_objective(int iteration, int candidate, int j, int p);
    int solve_branch(int j, double lo, double hi, int *lpstat, double *objective, double *dj,
                     int *cstat);
    int candidate(int iteration, int candidate, int *count, Outcome *outcome);
    int build_cut(int j, double fl, CandidateLists *L, int *count);
    void search(int j, double fl, CandidateLists *L, bool *abandon);
    int form_cut_and_store(int j, double fl, const CandidateLists *L, int *count);
    double gap_at(int k) const { return e_.x[k] - bound_in(k, s1_[k]); }
    double column_dot(int q, const double *y) const;
    double bound_in(int k, int s) const {
        return s == 0 ? e_.lb[k] : s == 2 ? e_.ub[k] : 0.0;
    }
    void swap_down(CandidateLists *L, int a, int b);

    Environment *env_;
    Problem *lp_;
    Problem *node_lp_;
    MipContext *ctx_;
    MipThread *t_;
    CutPool *pool_;
    int slot_;
    ExtendedLp e_{};
    Problem *disjd_ = nullptr;
    BasisSolves b2_;
    bool warned_ = false;
    bool end_call_ = false;        // a column the cut cannot take: no further candidate
    double gap_ = 0.0;
    int candidates_ = 0;
    // Per call.
    double *score_ = nullptr;      // per candidate
    double *obj_ = nullptr;        // N: the node LP's objective in minimisation form
    double *cur_obj_ = nullptr;    // N: the objective of the working LP
    int *all_ = nullptr;           // N: 0..N-1
    int *node_cstat_ = nullptr;    // N: the node basis in the working LP
    int *node_rstat_ = nullptr;    // m
    int *s1_ = nullptr;            // N: B1's and B2's statuses
    int *s2_ = nullptr;
    double *d1_ = nullptr;         // N: reduced costs of the two branch optima
    double *d2_ = nullptr;
    int *pos2_ = nullptr;          // N: basis position in B2, -1 nonbasic
    int *down_at_ = nullptr;       // N: position in the down list, -1 none
    int *up_at_ = nullptr;         // N: position in the up list, -1 none
    double *xb2_ = nullptr;        // m: B2's basic values
    double *gamma_ = nullptr;      // N: the cut's coefficients; 0 between candidates
    double *o_ = nullptr;          // N: y^T A of the multipliers' image in B2
    signed char *side_ = nullptr;  // N: strengthening side (0 down, 1 up), -1 none
    double *sval_ = nullptr;       // N: strengthening value
    double *alpha_ = nullptr;      // N: a tableau row of the node LP; 0 between uses
    int *list_ = nullptr;          // N: its columns
    char *mark_ = nullptr;         // N: 0 between uses
    double *ybuf_ = nullptr;       // m
    double *fbuf_ = nullptr;       // m
    int *ind_ = nullptr;           // n: the cut
    double *val_ = nullptr;
    PackedVector y_{};             // a row of the node LP's basis inverse
};

Separator::~Separator() {
    for (double **p : {&score_, &obj_, &cur_obj_, &d1_, &d2_, &xb2_, &gamma_, &o_, &sval_,
                       &alpha_, &ybuf_, &fbuf_, &val_, &b2_.rhs})
        mem_free(p);
    for (int **p : {&all_, &node_cstat_, &node_rstat_, &s1_, &s2_, &pos2_, &down_at_, &up_at_,
                    &list_, &ind_})
        mem_free(p);
    mem_free(&side_);
    mem_free(&mark_);
    svec_packed_free(&y_);
    elp_free(&e_);
}

int Separator::prepare(int candidates) {
    const size_t N = static_cast<size_t>(std::max(e_.N, 1));
    const size_t m = static_cast<size_t>(std::max(e_.m, 1));
    const size_t n = static_cast<size_t>(std::max(e_.n, 1));
    score_ = alloc_array<double>(static_cast<size_t>(std::max(candidates, 1)));
    obj_ = alloc_array<double>(N);
    cur_obj_ = alloc_array<double>(N);
    all_ = alloc_array<int>(N);
    node_cstat_ = alloc_array<int>(N);
    node_rstat_ = alloc_array<int>(m);
    s1_ = alloc_array<int>(N);
    s2_ = alloc_array<int>(N);
    d1_ = alloc_array<double>(N);
    d2_ = alloc_array<double>(N);
    pos2_ = alloc_array<int>(N);
    down_at_ = alloc_array<int>(N);
    up_at_ = alloc_array<int>(N);
    xb2_ = alloc_array<double>(m);
    gamma_ = alloc_zeroed<double>(N);
    o_ = alloc_zeroed<double>(N);
    side_ = alloc_array<signed char>(N);
    sval_ = alloc_array<double>(N);
    alpha_ = alloc_zeroed<double>(N);
    list_ = alloc_array<int>(N);
    mark_ = alloc_zeroed<char>(N);
    ybuf_ = alloc_zeroed<double>(m);
    fbuf_ = alloc_zeroed<double>(m);
    b2_.rhs = alloc_array<double>(m);
    ind_ = alloc_array<int>(n);
    val_ = alloc_array<double>(n);
    if (!(score_ && obj_ && cur_obj_ && all_ && node_cstat_ && node_rstat_ && s1_ && s2_ && d1_ &&
          d2_ && pos2_ && down_at_ && up_at_ && xb2_ && gamma_ && o_ && side_ && sval_ &&
          alpha_ && list_ && mark_ && ybuf_ && fbuf_ && b2_.rhs && ind_ && val_) ||
        svec_packed_alloc(&y_, std::max(e_.m, 1)))
        return QVRERR_NO_MEMORY;
    for (int k = 0; k < e_.N; ++k) {
        all_[k] = k;
        down_at_[k] = up_at_[k] = pos2_[k] = -1;
        side_[k] = -1;
    }
    // The objective in minimisation form, unscaled.
    const LpData *d = node_lp_->data;
    const double *cs = lp_is_scaled(node_lp_, nullptr) ? d->col_scale : nullptr;
    for (int k = 0; k < e_.N; ++k)
        obj_[k] = k < e_.n ? d->objsen * (cs ? d->obj[k] * cs[k] : d->obj[k]) : 0.0;
    // The node basis: an artificial column carries its row's status, the row its lower bound.
    std::copy(e_.status, e_.status + e_.N, node_cstat_);
    int status = lp_get_base(env_, node_lp_, nullptr, node_rstat_);
    if (status) return status > 0 ? -status : status;
    for (int k = e_.n; k < e_.N; ++k) node_rstat_[e_.art_row[k - e_.n]] = 0;
    return 0;
}

int Separator::create_working_lp() {
    int status = 0;
    disjd_ = lp_create(env_, &status, "disjd");
    if (!disjd_) return status > 0 ? -status : status;
    char *sense = alloc_array<char>(static_cast<size_t>(std::max(e_.m, 1)));
    if (!sense) return QVRERR_NO_MEMORY;
    std::fill(sense, sense + e_.m, 'E');
    {
        // Capacities of exactly the copy.
        RunOptions exact = run_options_current(env_);
        exact.lp.rowgrowth = exact.lp.colgrowth = exact.lp.nzgrowth = 0;
        RunScope scope(env_, &exact);
        status = lp_copy_lp_with_names(env_, disjd_, e_.N, e_.m, 1, obj_, e_.rhs, sense, e_.beg,
                                       e_.cnt, e_.ind, e_.val, e_.lb, e_.ub, nullptr, nullptr,
                                       nullptr);
    }
    mem_free(&sense);
    std::copy(obj_, obj_ + e_.N, cur_obj_);
    return status > 0 ? -status : status;
}

// The objective of the branch LPs of one candidate: the node LP's at first (and twice more
// for a general integer column), else one that measures the move of the nonbasic columns
// that the tableau row of x_j drives towards the nearer side.
int Separator::set_objective(int iteration, int candidate, int j, int p) {
    const bool binary = lp_->data->ctype && lp_->data->ctype[j] == 'B';
    const bool node_objective = iteration == 0 || (iteration <= 2 && !binary);
    const double *target = obj_;
    if (!node_objective) {
        if (!lp_has_factor(node_lp_) || !node_lp_->solution || !node_lp_->solution->head) {
            const int st = spx_prepare_state(env_, node_lp_, 0, 1);
            if (st) return st;
        }
        if (node_lp_->solution->head[p] != j) return 0;   // the basis moved: keep the objective
        int count = 0;
        elp_tableau_row(&e_, node_lp_, p, &y_, alpha_, list_, &count, mark_);
        double down = t_->deg_down[candidate], up = t_->deg_up[candidate];
        const double x = e_.x[j];
        if (down < kSmall && up < kSmall) {
            up = t_->deg_up[candidate] = std::ceil(x) - x;
            down = t_->deg_down[candidate] = x - std::floor(x);
        }
        std::fill(cur_obj_, cur_obj_ + e_.N, 0.0);
        for (int q = 0; q < count; ++q) {
            const int k = list_[q];
            const double a = alpha_[k];
            const int s = e_.status[k];
            double kept = 0.0;
            if (down > up) {
                if ((s == 0 && a >= kZero) || (s == 2 && a <= -kZero)) kept = a;
            } else if ((s == 0 && a <= -kZero) || (s == 2 && a >= kZero)) {
                kept = -a;
            }
            if (std::fabs(kept) > kZero) {
                if (s == 0) cur_obj_[k] = 1.0;
                else if (s == 2 && k < e_.nr) cur_obj_[k] = -1.0;
            }
            alpha_[k] = 0.0;
            mark_[k] = 0;
        }
        target = cur_obj_;
    } else {
        std::copy(obj_, obj_ + e_.N, cur_obj_);
    }
    const int st = lp_chg_obj(env_, disjd_, e_.N, all_, target);
    return st > 0 ? -st : st;
}

// One branch LP: column j in [lo, hi], the node basis, the dual simplex under the branch
// options. *lpstat is the solution status; with status 1 the objective, reduced costs and
// column statuses are read. 0, the time-limit status, or a failing call's negated status.
int Separator::solve_branch(int j, double lo, double hi, int *lpstat, double *objective,
                            double *dj, int *cstat) {
    *lpstat = 0;
    const int cols[2] = {j, j};
    const double bd[2] = {lo, hi};
    int status = mip_lp_chgbds(env_, disjd_, 2, cols, "LU", bd);
    if (!status) status = lp_copy_base(env_, disjd_, node_cstat_, node_rstat_);
    if (status) return status > 0 ? -status : status;
    const double left = t_->time_limit - (timer_elapsed(env_) - t_->start_time);
    if (left < 0.0)
        return inc_exists(ctx_->incumbent) ? MIPSTAT_TIMELIM_FEAS : MIPSTAT_TIMELIM_INFEAS;
    RunOptions o = run_options_current(env_);
    o.lp.tilim = left;
    o.lp.spx_early_accept = 0;
    if (o.lp.epopt > kLeastEpopt) o.lp.epopt = std::max(kTightenFactor * o.lp.epopt, kLeastEpopt);
    // Started from the node basis, which presolve would not keep.
    o.lp.advind = 1;
    o.lp.preind = 0;
    o.lp.objllim = -kOpen;
    o.lp.objulim = kOpen;
    {
        RunScope scope(env_, &o);
        const NodeLpEngines *eng = ctx_->lp_engines;
        if (eng && eng->dual_opt) eng->dual_opt(env_, disjd_);
    }
    ++ctx_->disj_branch_lps;
    *lpstat = lp_get_stat(disjd_);
    if (*lpstat != SOLSTAT_OPTIMAL) return 0;
    status = lp_solution(env_, disjd_, nullptr, objective, nullptr, nullptr, nullptr, dj);
    if (!status) status = lp_get_base(env_, disjd_, cstat, nullptr);
    return status > 0 ? -status : status;
}

double Separator::column_dot(int q, const double *y) const {
    double s = 0.0;
    for (int r = e_.beg[q]; r < e_.end[q]; ++r) s += y[e_.ind[r]] * e_.val[r];
    return s;
}

void Separator::swap_down(CandidateLists *L, int a, int b) {
    if (a == b) return;
    std::swap(L->dcol[a], L->dcol[b]);
    std::swap(L->dlink[a], L->dlink[b]);
    std::swap(L->u[a], L->u[b]);
    down_at_[L->dcol[a]] = a;
    down_at_[L->dcol[b]] = b;
}

int Separator::run(int limit, int *count) {
    *count = 0;
    if (lp_is_qp(node_lp_) || lp_is_qcp(node_lp_)) return 0;
    if (!lp_status_optimal(node_lp_) || !lp_has_basic_solution(node_lp_)) return 0;
    int status = spx_prepare_state(env_, node_lp_, 0, 1);
    if (status) return status;
    candidates_ = t_->cand_positions ? t_->cand_count : 0;
    if (candidates_ <= 0 || limit <= 0) return 0;
    status = elp_build(env_, node_lp_, lp_->data->ctype, lp_->data->rows, 0, &e_);
    if (!status) status = prepare(candidates_);
    if (!status) status = cut_rank_candidates(env_, node_lp_, t_, score_);
    if (!status) status = create_working_lp();
    if (status) return status;
    b2_.bind(disjd_);
    gap_ = std::min(inc_cutoff(ctx_->incumbent) - t_->node_objective, kGapCap);
    const int rounds = std::min({limit, kMaxCandidates, candidates_});
    CallbackInfo info;
    SeparatorWatch watch;
    sep_watch_start(&watch, &info, env_, lp_, node_lp_, ctx_, t_, kWhereDisjunctive,
                    &ctx_->disjunctive_done,
                    "Elapsed time %7.2f sec. for %3d of %3d disjunctive candidates\n");
    for (int i = 0; i < rounds && !status; ++i) {
        status = sep_watch_check(&watch, i, rounds);
        if (status) break;
        const int c = cut_take_best_candidate(score_, candidates_);
        if (c < 0) break;
        Outcome outcome = NEXT;
        status = candidate(i, c, count, &outcome);
        if (outcome == STOP || end_call_) break;
    }
    return status;
}

int Separator::candidate(int iteration, int c, int *count, Outcome *outcome) {
    const int p = t_->cand_index[c];
    if (!node_lp_->solution || !node_lp_->solution->head || p < 0 || p >= e_.m) return 0;
    const int j = node_lp_->solution->head[p];
    if (j < 0 || j >= e_.n) return 0;
    const double x = e_.x[j], fl = std::floor(x), ce = std::ceil(x);
    if (!(e_.lb[j] <= fl && ce <= e_.ub[j] && fl != ce)) return 0;
    int fixed = 0;
    int status = cut_fix_against_gap(env_, lp_, ctx_, t_, node_lp_, j, fl, t_->deg_down[c],
                                     t_->deg_up[c], gap_, &fixed);
    if (status || fixed) {
        if (fixed) ++*count;
        return status;
    }
    status = set_objective(iteration, c, j, p);
    if (status) return status;
    // Down branch.
    int lpstat = 0;
    double z1 = 0.0, z2 = 0.0;
    status = solve_branch(j, fl - 1.0, fl, &lpstat, &z1, d1_, s1_);
    const int cols[2] = {j, j};
    const double restore[2] = {e_.lb[j], e_.ub[j]};
    auto restore_bounds = [&] {
        const int st = mip_lp_chgbds(env_, disjd_, 2, cols, "LU", restore);
        return st > 0 ? -st : st;
    };
    // An empty branch moves the column's bound past it, counted once.
    auto empty = [&] {
        return !status && (lpstat == SOLSTAT_UNBOUNDED || lpstat == SOLSTAT_INFEASIBLE);
    };
    auto exclude = [&](char kind, double value) {
        int st = restore_bounds();
        if (!st) st = cut_set_root_bound(env_, lp_, ctx_, t_, node_lp_, j, kind, value);
        if (!st) ++*count;
        return st;
    };
    if (empty()) return exclude('L', ce);
    if (!status && lpstat != SOLSTAT_OPTIMAL) *outcome = STOP;
    if (status || lpstat != SOLSTAT_OPTIMAL || s1_[j] != 2) {
        const int st = restore_bounds();
        return status ? status : st;
    }
    // Up branch; the working LP keeps its basis B2 until the bounds are restored.
    status = solve_branch(j, ce, ce + 1.0, &lpstat, &z2, d2_, s2_);
    if (empty()) return exclude('U', fl);
    if (!status && lpstat != SOLSTAT_OPTIMAL) *outcome = STOP;
    if (!status && lpstat == SOLSTAT_OPTIMAL && s2_[j] == 0) {
        // The lists: columns whose status differs, nonbasic in B1 (down) or in B2 (up).
        s1_[j] = 0;
        int W = 0, P = 0;
        for (int k = 0; k < e_.N; ++k) {
            if (s1_[k] == s2_[k]) continue;
            if (s1_[k] != 1) ++W;
            if (s2_[k] != 1) ++P;
        }
        CandidateLists L;
        if (W > kMaxDownList) {
            s1_[j] = 2;
        } else if (!L.make(W, P)) {
            s1_[j] = 2;
            if (!warned_ && t_->display > 0)
                msg_print(env_->chan_warning,
                          "Warning: memory low for generating disjunctive cuts.\n");
            warned_ = true;
        } else {
            int w = 0, q = 0;
            for (int k = 0; k < e_.N; ++k) {
                if (s1_[k] == s2_[k]) continue;
                if (s1_[k] != 1) {
                    L.dcol[w] = k;
                    L.u[w] = d1_[k];
                    down_at_[k] = w++;
                }
                if (s2_[k] != 1) {
                    L.ucol[q] = k;
                    L.v[q] = d2_[k];
                    up_at_[k] = q++;
                }
            }
            L.dcol[W] = L.ucol[P] = j;
            L.u[W] = d1_[j] + z1 - z2;
            L.v[P] = d2_[j] + z1 - z2;
            down_at_[j] = W;
            up_at_[j] = P;
            status = build_cut(j, fl, &L, count);
            s1_[j] = 2;
            for (int i = 0; i <= W; ++i) down_at_[L.dcol[i]] = -1;
            for (int i = 0; i <= P; ++i) up_at_[L.ucol[i]] = -1;
        }
    }
    const int st = restore_bounds();
    return status ? status : st;
}

// The search, the checks and the cut of one candidate whose lists are built.
int Separator::build_cut(int j, double fl, CandidateLists *L, int *count) {
    if (!lp_has_factor(disjd_) || !disjd_->solution || !disjd_->solution->head) {
        const int st = spx_prepare_state(env_, disjd_, 0, 1);
        if (st) return st;
    }
    // The run may have scaled the working LP.
    b2_.bind(disjd_);
    const int m = e_.m, N = e_.N, W = L->W, P = L->P;
    // B2's basis positions and basic values.
    const SolutionState *sol = disjd_->solution;
    for (int p = 0; p < m; ++p) {
        const int h = sol->head[p];
        if (h < N) pos2_[h] = p;
        xb2_[p] = sol->xb ? sol->xb[p] / b2_.position(h) : 0.0;
    }
    // A column the statuses call basic in B2 but the basis head misses leaves the lists
    // without a meaning: no cut.
    bool linked = true;
    for (int i = 0; i < W; ++i) {
        const int k = L->dcol[i];
        if (s2_[k] == 1) {
            linked = linked && pos2_[k] >= 0;
            L->dlink[i] = pos2_[k];
        } else {
            L->dlink[i] = -1 - up_at_[k];
        }
    }
    L->dlink[W] = -1 - P;
    // Row 0: the value of each down-list column at B1 less its value at B2.
    int first = -1;
    for (int i = 0; i < W && linked; ++i) {
        const int k = L->dcol[i];
        const double at2 = L->dlink[i] >= 0 ? xb2_[L->dlink[i]] : bound_in(k, s2_[k]);
        L->R[i] = bound_in(k, s1_[k]) - at2;
        if (first < 0 && std::fabs(L->R[i]) > kZero) first = i;
    }
    int status = 0;
    if (first >= 0) {
        if (first != 0) {
            swap_down(L, 0, first);
            std::swap(L->R[0], L->R[first]);
        }
        bool abandon = false;
        search(j, fl, L, &abandon);
        if (!abandon) {
            // Validity: the image of u in B2.
            s1_[j] = 2;
            std::fill(ybuf_, ybuf_ + m, 0.0);
            for (int i = 0; i < W; ++i)
                if (L->dlink[i] >= 0) ybuf_[L->dlink[i]] = L->u[i];
            b2_.btran(ybuf_);
            double worst = 0.0;
            auto sign_error = [](int s, double value) {
                return s == 0 ? -value : s == 2 ? value : std::fabs(value);
            };
            for (int i = 0; i <= W; ++i)
                worst = std::max(worst, sign_error(s1_[L->dcol[i]], L->u[i]));
            for (int q = 0; q <= P; ++q)
                worst = std::max(worst, sign_error(s2_[L->ucol[q]], L->v[q]));
            bool valid = worst <= kSignTol;
            for (int q = 0; q < P && valid; ++q) {
                const int k = L->ucol[q];
                double mq = -column_dot(k, ybuf_);
                if (s1_[k] != 1) mq += L->u[down_at_[k]];
                const double dev = std::fabs(mq) >= 1.0 ? std::fabs(-1.0 + L->v[q] / mq)
                                                        : std::fabs(L->v[q] - mq);
                valid = dev <= kSignTol;
            }
            if (valid) status = form_cut_and_store(j, fl, L, count);
            std::fill(ybuf_, ybuf_ + m, 0.0);
        }
    }
    for (int p = 0; p < m; ++p)
        if (sol->head[p] < N) pos2_[sol->head[p]] = -1;
    return status;
}

// The active-set search over u: each step moves u along a direction that keeps the active rows
// at zero (row 0 keeps the cut tight at B2's vertex) towards a larger distance of the node
// point from the cut, until a sign of u or of its image v blocks, and the blocking sign joins
// the active rows.
void Separator::search(int j, double fl, CandidateLists *L, bool *abandon) {
    const int W = L->W, P = L->P, m = e_.m;
    const double wj = e_.x[j] - fl;
    double *R = L->R, *z = L->z, *u = L->u, *v = L->v, *delta = L->delta;
    for (int k = 1; k < W;) {
        dcut_null_direction(k, W, R, z);
        double az = 0.0, zz = 0.0, V = u[W] * wj, uu = u[W] * u[W], uz = 0.0;
        for (int i = 0; i <= k; ++i) {
            az += z[i] * gap_at(L->dcol[i]);
            zz += z[i] * z[i];
        }
        for (int i = 0; i < W; ++i) {
            V += u[i] * gap_at(L->dcol[i]);
            uu += u[i] * u[i];
            uz += u[i] * z[i];
        }
        // The direction's image on the up list.
        std::fill(delta, delta + P + 1, 0.0);
        bool basic = false;
        for (int i = 0; i <= k; ++i) {
            if (L->dlink[i] >= 0) {
                ybuf_[L->dlink[i]] = z[i];
                basic = true;
            } else {
                delta[-1 - L->dlink[i]] = z[i];
            }
        }
        if (basic) {
            b2_.btran(ybuf_);
            for (int q = 0; q <= P; ++q) delta[q] -= column_dot(L->ucol[q], ybuf_);
            std::fill(ybuf_, ybuf_ + m, 0.0);
        }
        const DcutRatio r1 = dcut_ratio_test(k + 1, z, s1_, L->dcol, u);
        const DcutRatio r2 = dcut_ratio_test(P + 1, delta, s2_, L->ucol, v);
        double t = 0.0;
        int b = k;
        if (r1.t_up < kZero) {
            b = r1.i_up;
        } else if (r1.t_down > -kZero) {
            b = r1.i_down;
        } else if (r2.t_up < kZero) {
            b = -1 - r2.i_up;
        } else if (r2.t_down > -kZero) {
            b = -1 - r2.i_down;
        } else {
            double up = r1.t_up, down = r1.t_down;
            int b_up = r1.i_up, b_down = r1.i_down;
            if (r2.t_up < up) {
                up = r2.t_up;
                b_up = -1 - r2.i_up;
            }
            if (r2.t_down > down) {
                down = r2.t_down;
                b_down = -1 - r2.i_down;
            }
            auto distance = [&](double s) {
                return (V + s * az) * (V + s * az) / (uu + 2.0 * s * uz + s * s * zz);
            };
            const bool count_up = up < kStepCap && V + up * az < 0.0;
            const bool count_down = -down < kStepCap && V + down * az < 0.0;
            const double d_up = count_up ? distance(up) : 0.0;
            const double d_down = count_down ? distance(down) : 0.0;
            if (count_up && (!count_down || d_up >= d_down)) {
                t = up;
                b = b_up;
            } else if (count_down) {
                t = down;
                b = b_down;
            }
        }
        if (t > kZero) {
            for (int i = 0; i < W; ++i) u[i] += t * z[i];
            for (int q = 0; q <= P; ++q) v[q] += t * delta[q];
        }
        if (k == W - 1) break;
        int pivot = b;
        if (b < k) {
            double *c = L->c;
            std::fill(c, c + W, 0.0);
            if (b >= 0) {
                c[b] = 1.0;
            } else {
                const int q = L->ucol[-1 - b];
                for (int r = e_.beg[q]; r < e_.end[q]; ++r) fbuf_[e_.ind[r]] = -e_.val[r];
                b2_.ftran(fbuf_);
                if (s1_[q] != 1 && q != j) {
                    const int at = down_at_[q];
                    if (at < 0 || at >= W) {
                        std::fill(fbuf_, fbuf_ + m, 0.0);
                        end_call_ = true;
                        *abandon = true;
                        return;
                    }
                    c[at] = 1.0;
                }
                for (int i = 0; i < W; ++i)
                    if (L->dlink[i] >= 0) c[i] = fbuf_[L->dlink[i]];
                std::fill(fbuf_, fbuf_ + m, 0.0);
            }
            dcut_add_row(k, W, c, R);
            const double *row = R + static_cast<long>(k) * W;
            pivot = -1;
            double best = kZero;
            for (int i = k; i < W; ++i)
                if (std::fabs(row[i]) > best) {
                    best = std::fabs(row[i]);
                    pivot = i;
                }
            if (pivot < 0) {
                dcut_unit_row(k, W, k, R);
                pivot = k;
            }
        } else {
            dcut_unit_row(k, W, b, R);
        }
        if (pivot != k) {
            dcut_swap_columns(k, W, pivot, R);
            swap_down(L, k, pivot);
        }
        ++k;
    }
}

// The cut of the multipliers u (y, their image in B2, in ybuf_): the coefficients of both
// bases, the right-hand side at B1's vertex, the artificial columns replaced by their rows, the
// integer columns strengthened, then normalised and stored when the node point violates it.
int Separator::form_cut_and_store(int j, double fl, const CandidateLists *L, int *count) {
    const int m = e_.m, N = e_.N, n = e_.n, W = L->W, P = L->P;
    const char *ctype = lp_->data->ctype;
    auto integer = [&](int k) { return k < n && ctype && ctype[k] != 'C'; };
    for (int r = 0; r < m; ++r) {
        const double yr = ybuf_[r];
        if (yr == 0.0) continue;
        for (int q = e_.row_beg[r]; q < e_.row_end[r]; ++q) o_[e_.row_ind[q]] += yr * e_.row_val[q];
    }
    for (int i = 0; i <= W; ++i)
        if (std::fabs(L->u[i]) > kZero) gamma_[L->dcol[i]] = L->u[i];
    for (int i = 0; i < W; ++i)
        if (integer(L->dcol[i])) {
            side_[L->dcol[i]] = 0;
            sval_[L->dcol[i]] = L->u[i];
        }
    for (int q = 0; q < P; ++q)
        if (integer(L->ucol[q]) && side_[L->ucol[q]] < 0) {
            side_[L->ucol[q]] = 1;
            sval_[L->ucol[q]] = L->v[q];
        }
    int status = 0;
    bool usable = true;
    for (int k = 0; k < N && usable; ++k) {
        const int s = s1_[k];
        if (s == 1 || s != s2_[k]) continue;
        const double ok = o_[k];
        if (!(std::fabs(ok) > kZero)) continue;
        if (s == 3) {
            usable = false;
            end_call_ = true;
            break;
        }
        const bool same_side = (s == 0 && ok > 0.0) || (s == 2 && ok < 0.0);
        if (same_side) gamma_[k] = ok;
        if (integer(k)) {
            side_[k] = same_side ? 0 : 1;
            sval_[k] = same_side ? ok : -ok;
        }
    }
    if (usable) {
        double beta = gamma_[j] * fl;
        for (int k = 0; k < e_.nr; ++k)
            if (k != j && (s1_[k] == 0 || s1_[k] == 2)) beta += gamma_[k] * bound_in(k, s1_[k]);
        bool cut_slack = false;
        for (int k = e_.cut_slack_begin; k < N && !cut_slack; ++k) cut_slack = gamma_[k] != 0.0;
        const double limit = cut_slack ? kRelativeLoose : kRelativeTight;
        for (int k = n; k < N; ++k) {
            const double g = gamma_[k];
            if (g == 0.0) continue;
            const int i = e_.art_row[k - n];
            const double h = -g * e_.val[e_.beg[k]];
            beta += h * e_.rhs[i];
            for (int q = e_.row_beg[i]; q < e_.row_end[i]; ++q)
                gamma_[e_.row_ind[q]] += h * e_.row_val[q];
            gamma_[k] = 0.0;
        }
        const double U = L->u[W], V = L->v[P];
        if (std::fabs(U - V) > kSmall)
            for (int k = 0; k < n; ++k) {
                if (side_[k] < 0) continue;
                const bool at_lower = side_[k] == 0 ? s1_[k] == 0 : s2_[k] == 0;
                const double bound = at_lower ? e_.lb[k] : e_.ub[k];
                if (!(std::fabs(bound) < kInf)) continue;
                const double change = dcut_monoidal_change(side_[k], at_lower, sval_[k], U, V);
                gamma_[k] -= change;
                beta -= change * bound;
            }
        // sum (-gamma) x <= -beta, normalised by the largest coefficient.
        double largest = 0.0;
        for (int k = 0; k < n; ++k)
            if (std::fabs(gamma_[k]) > kZero) largest = std::max(largest, std::fabs(gamma_[k]));
        int nnz = 0;
        bool kept = largest >= kSmall;
        for (int k = 0; k < n && kept; ++k) {
            if (!(std::fabs(gamma_[k]) > kZero)) continue;
            const double a = -gamma_[k] / largest;
            if (std::fabs(a) <= kZero) continue;
            if (std::fabs(a) < limit) kept = false;
            ind_[nnz] = k;
            val_[nnz++] = a;
        }
        if (kept && nnz > 0) {
            const double rhs = -beta / largest;
            double activity = 0.0;
            for (int q = 0; q < nnz; ++q) activity += val_[q] * e_.x[ind_[q]];
            if (activity - rhs >= kSmall) {
                int duplicate = 0, number = -1;
                status = cut_pool_add_fields(pool_, slot_, CUT_DISJUNCTIVE, nnz, rhs, 'L', ind_,
                                             val_, &duplicate, &number);
                if (!status) ++*count;
            }
        }
    }
    std::fill(gamma_, gamma_ + N, 0.0);
    std::fill(o_, o_ + N, 0.0);
    std::fill(side_, side_ + N, static_cast<signed char>(-1));
    return status;
}

}  // namespace

int cut_sep_disjunctive(Environment *env, Problem *lp, Problem *node_lp, MipContext *ctx,
                        MipThread *t, int limit, CutPool *pool, int slot, int *count) {
    *count = 0;
    int status = 0;
    Problem *disjd = nullptr;
    {
        Separator s(env, lp, node_lp, ctx, t, pool, slot);
        status = s.run(limit, count);
        disjd = s.release_working_lp();
    }
    if (disjd) {
        const NodeLpEngines *eng = ctx->lp_engines;
        if (eng && eng->free_problem) eng->free_problem(env, &disjd);
        else lp_release_problem(env, node_lp, &disjd);
    }
    return status;
}
