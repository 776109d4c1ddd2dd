// The sub-MIP heuristics: which one runs when, the node sub-MIP on the node problem itself,
// the neighbourhood sub-MIPs (RINS and the no-incumbent fixing) over a reduced copy, and the
// polishing of the incumbent by local branching. The copies and the local-branching row are
// built in heur_submip_copy.cpp.
#include "mip/heur_submip.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "env/callbacks.h"
#include "env/env.h"
#include "env/error_codes.h"
#include "env/memory.h"
#include "env/hash_words.h"
#include "env/params.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "env/threads.h"
#include "env/timer.h"
#include "mip/heuristics.h"
#include "mip/incumbent.h"
#include "mip/mip.h"
#include "mip/mip_context.h"
#include "mip/mip_propagation.h"
#include "mip/mip_scratch.h"
#include "mip/mip_thread.h"
#include "mip/node_loop.h"
#include "mip/node_lp_bounds.h"
#include "mip/node_lp_solve.h"
#include "mipcuts/cut_pool.h"
#include "model/lin_container.h"
#include "model/mip_ops.h"
#include "model/mip_records.h"
#include "model/model.h"
#include "model/operations.h"
#include "model/solution_status.h"

namespace {

constexpr double kFixedWidth = 1e-10;      // bounds closer than this fix a column
constexpr double kReducedCostFix = 1e-4;   // |d_j| above which mode 2 fixes a column
constexpr double kDualTight = 1e-4;        // |y_i| above which mode 2 makes a row an equality
constexpr double kAcceptMargin = 1e-10;    // a sub-MIP solution must beat the cutoff by this
constexpr int kAutoRinsEvery = 1000;       // automatic RINS: nodes between two runs
constexpr int kAutoRinsShare = 5;          // automatic RINS: at most 1/5 of the columns free
constexpr int kNeverFrequency = 2100000000;
constexpr int kPolishRounds = 20;
constexpr int kPolishLeast = 5;            // a distance at or below this is not halved again

// What every sub-MIP heuristic of one call works with.
struct SubmipCall {
    Environment *env_main;
    Environment *env;
    MipContext *ctx;
    Problem *user_prob;
    Problem *mip_prob;
    Problem *node_lp;
    MipData *mipdata;
    MipThread *t;
    BbNode *node;
    int at_root;
    int thread_index;
    int thread_count;
    int log_nodes_left;
    double log_extra_iterations;

    const NodeLpEngines *engines() const { return ctx->lp_engines; }
    // The hooks a sub-MIP needs; a search started without them runs none.
    bool can_run() const {
        const NodeLpEngines *e = engines();
        return e && e->mip_opt && e->chg_prob_type && e->free_problem;
    }
    double time_left() const {
        return std::max(0.0, t->time_limit - (timer_elapsed(env) - t->start_time));
    }
    // The cutoff of the incumbent as this thread sees it.
    double cutoff() const { return inc_thread_cutoff(ctx->incumbent, thread_index); }
    // The accepted solution's log line and the heuristic stop test, which reads the shared
    // counters: under the environment lock when threads search.
    int report(double objective) const {
        if (thread_count > 1) thr_lock_enter(env_main);
        const int stop = heur_report_success(env_main, ctx, mip_prob, t, node, at_root,
                                             log_nodes_left, log_extra_iterations, objective);
        if (thread_count > 1) thr_lock_leave(env_main);
        return stop;
    }
};

// The incumbent's values a sub-MIP works from, copied into a buffer of the thread's scratch
// pool: the record's arrays are replaced while the sub-MIP runs (by the sub-MIP's own
// solutions, and on several threads by the other threads' exchanges), so the copy is taken
// under the environment lock there, which is released at once.
class IncumbentCopy {
public:
    explicit IncumbentCopy(const SubmipCall &c) : c_(c) {}
    ~IncumbentCopy() { release(); }
    IncumbentCopy(const IncumbentCopy &) = delete;
    IncumbentCopy &operator=(const IncumbentCopy &) = delete;

    // Copies the thread's view of the incumbent; *x is NULL when it holds no values. 0 or
    // QVRERR_NO_MEMORY.
    int take(const double **x) {
        *x = nullptr;
        const IncumbentRecord *inc = c_.ctx->incumbent;
        if (!buf_) {
            ScratchPool *pool = c_.t->scratch;
            if (pool && pool->cols >= inc->cols)
                buf_ = static_cast<double *>(mip_scratch_get(c_.t, 0, pool->class_bytes[0]));
            else if ((buf_ = alloc_array<double>(std::max(inc->cols, 1))) != nullptr)
                own_ = true;
            if (!buf_) return QVRERR_NO_MEMORY;
        }
        const bool locked = c_.thread_count > 1;
        if (locked) thr_lock_enter(c_.env_main);
        const IncumbentEntry *e = inc_thread_view(inc, c_.thread_index);
        const bool held = e->node >= 0 && e->x_stored && e->x;
        if (held) std::copy(e->x, e->x + inc->cols, buf_);
        if (locked) thr_lock_leave(c_.env_main);
        if (held) *x = buf_;
        return 0;
    }

private:
    void release() {
        if (own_) mem_free(&buf_);
        else if (buf_) {
            void *slot = buf_;
            mip_scratch_put(c_.t, &slot, 0, c_.t->scratch->class_bytes[0]);
            buf_ = nullptr;
        }
    }
    const SubmipCall &c_;
    double *buf_ = nullptr;
    bool own_ = false;
};

bool has_sos(const Problem *lp) { return lp->data->sos && lp->data->sos->count > 0; }

bool due(int frequency, int nodes) { return frequency > 0 && nodes % frequency == 0; }

// The node LP solved (an optimal one is left as it is) with its x in the thread's buffer;
// *optimal says whether it ended optimal.
int solve_node(SubmipCall &c, int *optimal) {
    *optimal = 0;
    double z = kHeurNoObjective;
    int status = heur_solve_node_lp(c.env, c.ctx, c.mip_prob, c.node_lp, c.t, c.thread_index,
                                    nullptr, &z);
    if (status) return status;
    if (lp_get_stat(c.node_lp) != SOLSTAT_OPTIMAL) return 0;
    const int n = std::min(c.node_lp->data->cols, c.mip_prob->data->cols);
    if (n > 0 && (status = lp_get_x(c.env, c.node_lp, c.t->x, 0, n - 1)) != 0)
        return std::abs(status);
    *optimal = 1;
    return 0;
}

// Solves the node LP after a sub-MIP's values were fixed in it and offers the solution as a
// candidate when it is optimal, below the cutoff and free of integer, set and extension
// infeasibilities. *accepted and *objective as heur_complete_candidate sets them.
int offer_fixed_node(SubmipCall &c, int *accepted, double *objective) {
    *accepted = 0;
    double z = kHeurNoObjective;
    int status = heur_solve_node_lp(c.env, c.ctx, c.mip_prob, c.node_lp, c.t, c.thread_index,
                                    nullptr, &z);
    if (status || lp_get_stat(c.node_lp) != SOLSTAT_OPTIMAL) return status;
    if (!(z < c.cutoff())) return 0;
    const int count = heur_count_infeasibilities(c.env, c.mip_prob, c.node_lp, c.t);
    if (count < 0) return -count;
    if (count > 0) return 0;
    return heur_complete_candidate(c.env_main, c.env, c.ctx, c.user_prob, c.mip_prob,
                                   c.node_lp, c.mipdata, &z, accepted, objective,
                                   c.thread_index, c.thread_count);
}

// The four standard channels of an environment detached for a scope: a sub-MIP run in the
// running environment prints nothing, and no destination of the caller is touched.
class QuietChannels {
public:
    explicit QuietChannels(Environment *env) : env_(env) {
        saved_[0] = env->chan_error;
        saved_[1] = env->chan_warning;
        saved_[2] = env->chan_results;
        saved_[3] = env->chan_log;
        env->chan_error = env->chan_warning = env->chan_results = env->chan_log = nullptr;
    }
    ~QuietChannels() {
        env_->chan_error = saved_[0];
        env_->chan_warning = saved_[1];
        env_->chan_results = saved_[2];
        env_->chan_log = saved_[3];
    }
    QuietChannels(const QuietChannels &) = delete;
    QuietChannels &operator=(const QuietChannels &) = delete;

private:
    Environment *env_;
    Channel *saved_[4];
};

// The options of a node sub-MIP: the running environment's parameters with the changes the
// sub-MIP needs (no start, presolve, the node budget, feasibility emphasis, no nested node
// sub-MIPs or RINS, one thread, the time left and the cutoff), quiet, without the caller's
// node-time callbacks, and with the informational callback only when the hidden switch hands
// it on. The caller's settings are left as they are.
RunOptions node_submip_options(const SubmipCall &c, int mode, double cutoff) {
    const Environment *env = c.env;
    RunOptions o;
    std::memcpy(&o.lp, env->lp_settings, sizeof(LpSettings));
    std::memcpy(&o.bar, env->bar_settings, sizeof(BarrierSettings));
    std::memcpy(&o.mip, env->mip_settings, sizeof(MipSettings));
    o.restart_files = nullptr;
    o.feasible_shown = nullptr;
    o.lp.advind = 0;
    o.lp.preind = 1;
    o.lp.tilim = c.time_left();
    o.lp.simdisplay = 0;
    o.mip.nodelim = run_mip(env)->submipnodelim;
    o.mip.mipemphasis = 1;
    o.mip.submip_node_freq = kNeverFrequency;
    o.mip.root_submip_no_incumbent = 0;
    o.mip.root_submip_second = 0;
    o.mip.rinsheur = -1;
    o.mip.mipthreads = 1;
    o.mip.mipdisplay = 0;
    if (mode == 0) {
        if (c.node_lp->data->objsen == -1) o.mip.cutlo = -cutoff;
        else o.mip.cutup = cutoff;
    } else {
        o.mip.cutup = kHeurNoObjective;
        o.mip.cutlo = -kHeurNoObjective;
    }
    MipSettings &m = o.mip;
    m.branch_cb_fn = m.branch_nosol_cb_fn = m.cut_cb_fn = m.node_cb_fn = nullptr;
    m.heuristic_cb_fn = m.incumbent_cb_fn = m.solve_cb_fn = m.delete_node_cb_fn = nullptr;
    if (o.lp.submip_info_callback != 1) {
        m.info_cb_fn = nullptr;
        m.info_cb_handle = nullptr;
    }
    return o;
}

// What a node sub-MIP changed on the node problem, undone by restore().
struct NodeChanges {
    SubmipCall *c;
    double *objective = nullptr;   // the saved objective, when it was zeroed
    int *rows = nullptr;           // rows made equalities, with their senses before
    char *senses = nullptr;
    int row_count = 0;
    int *columns = nullptr;        // work arrays of mode 2
    char *kinds = nullptr;
    double *values = nullptr;
    double *lb = nullptr;
    double *ub = nullptr;
    double *sub_x = nullptr;       // the sub-MIP solution

    int restore_objective() {
        if (!objective) return 0;
        const int n = c->node_lp->data->cols;
        int *all = alloc_array<int>(std::max(n, 1));
        if (!all) return QVRERR_NO_MEMORY;
        for (int j = 0; j < n; ++j) all[j] = j;
        const int status = n > 0 ? lp_chg_obj(c->env, c->node_lp, n, all, objective) : 0;
        mem_free(&all);
        if (!status) mem_free(&objective);
        return std::abs(status);
    }
    int restore_senses() {
        if (row_count == 0) return 0;
        const int status = lp_chg_sense(c->env, c->node_lp, row_count, rows, senses);
        if (!status) row_count = 0;
        return std::abs(status);
    }
    // Back to the node type: the MIP data of the sub-MIP released with the type change.
    int restore_type() {
        Problem *lp = c->node_lp;
        if (lp->type == PROB_NODE_LP || lp->type == PROB_NODE_QP) return 0;
        const bool qp = lp->qp != nullptr;
        const int status =
            c->engines()->chg_prob_type(c->env, lp, qp ? PROB_QP : PROB_LP);
        lp->type = qp ? PROB_NODE_QP : PROB_NODE_LP;
        return std::abs(status);
    }
    ~NodeChanges() {
        mem_free(&objective);
        mem_free(&rows);
        mem_free(&senses);
        mem_free(&columns);
        mem_free(&kinds);
        mem_free(&values);
        mem_free(&lb);
        mem_free(&ub);
        mem_free(&sub_x);
    }
};

// Mode 2's fixings: columns of large reduced cost fixed at their value, rows of large dual made
// equalities (their senses kept in ch). *changed: whether anything was changed.
int fix_by_reduced_cost(SubmipCall &c, NodeChanges &ch, int *changed) {
    *changed = 0;
    Problem *lp = c.node_lp;
    const int n = lp->data->cols, m = lp->data->rows;
    double *dj = alloc_array<double>(std::max(n, 1));
    double *y = alloc_array<double>(std::max(m, 1));
    char *sense = alloc_array<char>(std::max(m, 1));
    ch.columns = alloc_array<int>(std::max(n, 1));
    ch.kinds = alloc_array<char>(std::max(n, 1));
    ch.values = alloc_array<double>(std::max(n, 1));
    ch.lb = alloc_array<double>(std::max(n, 1));
    ch.ub = alloc_array<double>(std::max(n, 1));
    ch.rows = alloc_array<int>(std::max(m, 1));
    ch.senses = alloc_array<char>(std::max(m, 1));
    int status = dj && y && sense && ch.columns && ch.kinds && ch.values && ch.lb && ch.ub &&
                         ch.rows && ch.senses
                     ? 0
                     : QVRERR_NO_MEMORY;
    if (!status && n > 0) status = lp_get_dj(c.env, lp, dj, 0, n - 1);
    if (!status && n > 0) status = lp_get_lb(c.env, lp, ch.lb, 0, n - 1);
    if (!status && n > 0) status = lp_get_ub(c.env, lp, ch.ub, 0, n - 1);
    if (!status && m > 0) status = lp_get_pi(c.env, lp, y, 0, m - 1);
    if (!status && m > 0) status = lp_get_sense(c.env, lp, sense, 0, m - 1);
    int fixed = 0;
    if (!status) {
        const int cols = std::min(n, c.mip_prob->data->cols);
        for (int j = 0; j < cols; ++j) {
            if (!(std::fabs(dj[j]) > kReducedCostFix) || !(ch.ub[j] - ch.lb[j] > kFixedWidth))
                continue;
            ch.columns[fixed] = j;
            ch.kinds[fixed] = 'B';
            ch.values[fixed] = c.t->x[j];
            ++fixed;
        }
        if (fixed > 0) status = mip_lp_chgbds(c.env, lp, fixed, ch.columns, ch.kinds, ch.values);
    }
    int made = 0;
    char *equal = nullptr;
    if (!status) {
        for (int i = 0; i < m; ++i) {
            // A ranged row keeps its range column; it is never made an equality.
            if (sense[i] == 'E' || sense[i] == 'R' || !(std::fabs(y[i]) > kDualTight)) continue;
            ch.rows[made] = i;
            ch.senses[made] = sense[i];
            ++made;
        }
        if (made > 0 && !(equal = alloc_array<char>(made))) status = QVRERR_NO_MEMORY;
        if (!status && made > 0) {
            std::fill(equal, equal + made, 'E');
            status = lp_chg_sense(c.env, lp, made, ch.rows, equal);
            if (!status) ch.row_count = made;
        }
    }
    mem_free(&equal);
    mem_free(&dj);
    mem_free(&y);
    mem_free(&sense);
    *changed = fixed > 0 || ch.row_count > 0;
    return std::abs(status);
}

// The sub-MIP's solution carried into the node LP: every non-continuous column fixed at its
// rounded value, the objective restored, the node LP solved and the result offered.
int transfer_node_solution(SubmipCall &c, NodeChanges &ch, int *accepted, double *objective) {
    Problem *lp = c.node_lp;
    const int n = lp->data->cols;
    ch.sub_x = alloc_array<double>(std::max(n, 1));
    if (!ch.sub_x) return QVRERR_NO_MEMORY;
    int status = n > 0 ? mip_get_x(c.env, lp, ch.sub_x, 0, n - 1) : 0;
    // A sub-MIP that kept no values leaves nothing to carry over.
    if (status) return status == QVRERR_NO_MEMORY ? status : 0;
    if ((status = ch.restore_type()) != 0) return status;
    if ((status = heur_fix_integer_columns(c.env, c.mip_prob, lp, ch.sub_x, c.t->epint)) != 0)
        return status;
    if ((status = ch.restore_objective()) != 0) return status;
    return offer_fixed_node(c, accepted, objective);
}

// The node sub-MIP itself (steps after the node LP was solved and its state stored).
int node_submip_body(SubmipCall &c, int mode, double cutoff, NodeChanges &ch, int *accepted,
                     double *objective) {
    Problem *lp = c.node_lp;
    const int n = lp->data->cols;
    int status = 0;
    if (mode == 2) {
        int changed = 0;
        status = fix_by_reduced_cost(c, ch, &changed);
        if (status || !changed) return status;
    }
    if (mode == 1 || mode == 2) {
        ch.objective = alloc_array<double>(std::max(n, 1));
        double *zeros = alloc_zeroed<double>(std::max(n, 1));
        int *all = alloc_array<int>(std::max(n, 1));
        status = ch.objective && zeros && all ? 0 : QVRERR_NO_MEMORY;
        if (!status && n > 0) status = lp_get_obj(c.env, lp, ch.objective, 0, n - 1);
        for (int j = 0; j < n; ++j)
            if (all) all[j] = j;
        if (!status && n > 0) status = lp_chg_obj(c.env, lp, n, all, zeros);
        mem_free(&zeros);
        mem_free(&all);
        if (status) {
            // Nothing was changed when the objective could not be read or zeroed.
            mem_free(&ch.objective);
            return std::abs(status);
        }
    }
    const LpData *d = c.mip_prob->data;
    if ((status = mip_copy_ctype(c.env, lp, d->ctype)) != 0) return std::abs(status);
    ++c.t->heur.submip_runs[mode];
    int code = 0;
    {
        const RunOptions o = node_submip_options(c, mode, cutoff);
        RunScope scope(c.env, &o);
        QuietChannels quiet(c.env);
        code = c.engines()->mip_opt(c.env, lp);
    }
    if (std::abs(code) == QVRERR_NO_MEMORY) return QVRERR_NO_MEMORY;
    int nodes = 0;
    if (!mip_get_counter(lp, MipCounter::NodesProcessed, &nodes))
        c.t->heur.submip_nodes += nodes;
    // Another failure of the sub-MIP leaves it without a usable solution.
    if (code) return 0;
    const int sub = lp_get_stat(lp);
    if (sub != MIPSTAT_OPTIMAL && sub != MIPSTAT_OPTIMAL_TOL && sub != MIPSTAT_NODELIM_FEAS)
        return 0;
    return transfer_node_solution(c, ch, accepted, objective);
}

// The node sub-MIP of mode 0, 1 or 2 with the incumbent cutoff given.
int heur_submip_on_node(SubmipCall &c, int mode, double cutoff, int *accepted,
                        double *objective) {
    *accepted = 0;
    *objective = kHeurNoObjective;
    int optimal = 0;
    int status = solve_node(c, &optimal);
    if (status || !optimal) return status;
    status = heur_store_node_lp_state(c.env, c.mip_prob, c.node_lp, c.mipdata, c.node);
    if (status) return status;
    {
        NodeChanges ch{&c};
        status = node_submip_body(c, mode, cutoff, ch, accepted, objective);
        // Every way out puts back what the sub-MIP changed, the first failure winning.
        int undo = ch.restore_objective();
        if (!status) status = undo;
        undo = ch.restore_senses();
        if (!status) status = undo;
        undo = ch.restore_type();
        if (!status) status = undo;
    }
    return heur_restore_node_lp(c.env_main, c.env, c.ctx, c.mip_prob, c.node_lp, c.mipdata,
                                c.node, c.thread_index, c.thread_count, status);
}

SubmipCall make_call(Environment *env_main, Environment *env, MipContext *ctx,
                     Problem *user_prob, Problem *mip_prob, Problem *node_lp, MipData *mipdata,
                     BbNode *node, int at_root, int thread_index, int thread_count,
                     int log_nodes_left, double log_extra_iterations) {
    return SubmipCall{env_main,     env,          ctx,         user_prob,
                      mip_prob,     node_lp,      mipdata,     mipdata->thread,
                      node,         at_root,      thread_index, thread_count,
                      log_nodes_left, log_extra_iterations};
}

// ---- Sub-MIPs over copies in a child environment ---------------------------------------------

// A child environment with default parameters for a copy: quiet (the defaults print nothing
// and have no log file), stopping at the first improvement, the time left, and the caller's
// informational callback when the hidden switch hands it on.
Environment *make_child(SubmipCall &c, int *status) {
    Environment *child = env_new_child_unchecked(c.env, status);
    if (!child) return nullptr;
    // The values are within the parameters' ranges: the settings cannot refuse them.
    prm_set_int_checked(child, QVR_PARAM_INTSOLLIM, 1);
    prm_set_dbl_checked(child, QVR_PARAM_TILIM, c.time_left());
    if (run_lp(c.env)->submip_info_callback == 1) {
        const MipSettings *ms = run_mip(c.env);
        cb_set_mip_func(child, ms->info_cb_fn, ms->info_cb_handle);
    }
    return child;
}

void free_child(SubmipCall &c, Environment **child, Problem **copy) {
    if (*copy) c.engines()->free_problem(*child, copy);
    if (*child) env_free_child(c.env, child);
}

// How the solution of a copy is carried into the node LP.
struct Transfer {
    const int *col_map;    // copy index of each node column, -1 when fixed; NULL: the same
    const double *lower;   // node bounds to install first
    const double *upper;
};

int transfer_copy_solution(SubmipCall &c, Problem *copy, const Transfer &tr, int *accepted,
                           double *objective) {
    Problem *lp = c.node_lp;
    const int n = lp->data->cols, nc = copy->data->cols;
    const char *ctype = c.mip_prob->data->ctype;
    const int cols = std::min(n, c.mip_prob->data->cols);
    double *xc = alloc_array<double>(std::max(nc, 1));
    double *lb = alloc_array<double>(std::max(n, 1));
    double *ub = alloc_array<double>(std::max(n, 1));
    int status = xc && lb && ub ? 0 : QVRERR_NO_MEMORY;
    if (!status && nc > 0) {
        status = mip_get_x(c.env, copy, xc, 0, nc - 1);
        if (status && status != QVRERR_NO_MEMORY) {
            // No values kept: nothing to carry over.
            mem_free(&xc), mem_free(&lb), mem_free(&ub);
            return 0;
        }
    }
    if (!status) {
        std::copy(tr.lower, tr.lower + n, lb);
        std::copy(tr.upper, tr.upper + n, ub);
        for (int j = 0; j < cols; ++j) {
            if (!ctype || ctype[j] == 'C') continue;
            const int k = tr.col_map ? tr.col_map[j] : j;
            if (k < 0 || k >= nc) continue;
            lb[j] = ub[j] = std::floor(xc[k] + c.t->epint);
        }
        mip_lp_set_bounds(c.env, lp, lb, ub);
        status = offer_fixed_node(c, accepted, objective);
    }
    mem_free(&xc), mem_free(&lb), mem_free(&ub);
    return status;
}

// Runs the copy's search in the child until it ends without a new solution or the node budget
// is spent: the cutoff of the incumbent, the search, a solution beating the cutoff carried
// into the node LP and offered, and after a stop at the solution limit the same search
// continued with the nodes left of the budget. *found and *objval as the heuristics set them;
// *last_status: the copy's status after its last search.
int search_copy(SubmipCall &c, Environment *child, Problem *copy, const Transfer &tr,
                int kind, int *found, double *objval, int *last_status) {
    const int budget = run_mip(c.env)->submipnodelim;
    int used = 0, counted = 0;
    prm_set_int_checked(child, QVR_PARAM_NODELIM, budget);
    ++c.t->heur.submip_runs[kind];
    for (;;) {
        const double cutoff = c.cutoff();
        if (copy->data->objsen == -1) prm_set_dbl_checked(child, QVR_PARAM_CUTLO, -cutoff);
        else prm_set_dbl_checked(child, QVR_PARAM_CUTUP, cutoff);
        int code = 0;
        {
            RunStart run(child);
            code = c.engines()->mip_opt(child, copy);
        }
        if (std::abs(code) == QVRERR_NO_MEMORY) return QVRERR_NO_MEMORY;
        *last_status = code ? 0 : lp_get_stat(copy);
        int nodes = 0;
        if (!code && !mip_get_counter(copy, MipCounter::NodesProcessed, &nodes)) {
            // The counter of a continued search goes on from the nodes before it.
            const int fresh = nodes >= counted ? nodes - counted : nodes;
            used += fresh;
            counted = nodes;
            c.t->heur.submip_nodes += fresh;
            c.t->heur.submip_nodes_most = std::max(c.t->heur.submip_nodes_most, used);
        }
        if (code) return 0;
        const int sub = *last_status;
        if (sub == MIPSTAT_OPTIMAL || sub == MIPSTAT_OPTIMAL_TOL || sub == MIPSTAT_SOLLIM) {
            double z = 0.0;
            if (!mip_get_obj_val(copy, &z) &&
                copy->data->objsen * z <= cutoff - kAcceptMargin) {
                int accepted = 0;
                double objective = kHeurNoObjective;
                const int status = transfer_copy_solution(c, copy, tr, &accepted, &objective);
                if (status) return status;
                if (accepted) {
                    *found = 1;
                    *objval = objective;
                    const int stop = c.report(objective);
                    if (stop) return stop;
                }
            }
        }
        if (sub != MIPSTAT_SOLLIM || used >= budget) return 0;
        ++c.t->heur.submip_continued;
        // The node limit counts the continued search's nodes from its start.
        const long long limit = static_cast<long long>(counted) + (budget - used);
        prm_set_int_checked(child, QVR_PARAM_NODELIM,
                            static_cast<int>(std::min<long long>(limit, kNeverFrequency)));
    }
}

// ---- The neighbourhoods -----------------------------------------------------------------------

// The reduced copy of the neighbourhood [lower, upper] searched in a child environment.
int heur_submip_run_copy(SubmipCall &c, int kind, const double *lower, const double *upper,
                         int *found, double *objval) {
    int status = 0;
    Environment *child = make_child(c, &status);
    if (!child) return status;
    if (kind == 1) prm_set_int_checked(child, QVR_PARAM_MIPEMPHASIS, 1);
    Problem *copy = nullptr;
    const LpData *d = c.mip_prob->data;
    const int n = c.node_lp->data->cols;
    int *col_map = alloc_array<int>(std::max(n, 1));
    if (!col_map) status = QVRERR_NO_MEMORY;
    if (!status)
        status = heur_build_reduced_copy(c.env, child, c.node_lp, d->sos, d->ctype, c.t->epint,
                                         lower, upper, col_map, &copy);
    if (!status && copy) {
        int last = 0;
        const Transfer tr{col_map, lower, upper};
        status = search_copy(c, child, copy, tr, kind == 0 ? SUBMIP_RINS : SUBMIP_NO_INCUMBENT,
                             found, objval, &last);
    }
    mem_free(&col_map);
    free_child(c, &child, &copy);
    return status;
}

// What decides a neighbourhood's sub-MIP, as one nonzero key: the kind, the node problem's
// size and the right-hand sides and senses of its cut rows (they go into the copy), the cutoff
// and the neighbourhood's bounds.
uint64_t neighbourhood_key(const SubmipCall &c, int kind, const double *lower,
                           const double *upper) {
    const LpData *d = c.node_lp->data;
    uint64_t h = hash_mix(static_cast<uint64_t>(kind) + 1,
                          static_cast<uint64_t>(d->rows) << 32 | static_cast<uint32_t>(d->cols));
    for (int i = c.mip_prob->data->rows; i < d->rows; ++i)
        h = hash_mix(hash_mix(h, value_bits(d->rhs[i])),
                     static_cast<unsigned char>(d->sense[i]));
    h = hash_mix(h, value_bits(c.cutoff()));
    for (int j = 0; j < d->cols; ++j)
        h = hash_mix(hash_mix(h, value_bits(lower[j])), value_bits(upper[j]));
    h = hash_finish(h);
    return h ? h : 1;
}

int neighbourhood(SubmipCall &c, int kind, int free_limit, int *found, double *objval) {
    *found = 0;
    *objval = kHeurNoObjective;
    // RINS works from the incumbent's values as they are now.
    IncumbentCopy incumbent(c);
    const double *x = nullptr;
    int status = kind == 0 ? incumbent.take(&x) : 0;
    if (status || (kind == 0 && !x)) return status;
    int optimal = 0;
    status = solve_node(c, &optimal);
    if (status || !optimal) return status;
    const int n = c.node_lp->data->cols;
    double *lower = alloc_array<double>(std::max(n, 1));
    double *upper = alloc_array<double>(std::max(n, 1));
    int free_count = 0, infeasible = 0;
    status = lower && upper ? 0 : QVRERR_NO_MEMORY;
    if (!status)
        status = heur_neighbourhood_bounds(c.env, c.ctx, c.mip_prob, c.node_lp, c.t, kind, x,
                                           lower, upper, &free_count, &infeasible);
    bool run = !status && !infeasible && free_count <= free_limit;
    if (!status && !infeasible && !run) ++c.t->heur.submip_too_free;
    // The same neighbourhood of the same node problem under the same cutoff makes the same
    // sub-MIP, which found nothing the last time.
    const uint64_t key = run ? neighbourhood_key(c, kind, lower, upper) : 0;
    uint64_t &seen = c.t->submip_seen[key % kSubmipSeen];
    if (run && seen == key) {
        ++c.t->heur.submip_repeats;
        run = false;
    }
    if (run) {
        status = heur_store_node_lp_state(c.env, c.mip_prob, c.node_lp, c.mipdata, c.node);
        if (!status) {
            status = heur_submip_run_copy(c, kind, lower, upper, found, objval);
            if (!status && !*found) seen = key;
            status = heur_restore_node_lp(c.env_main, c.env, c.ctx, c.mip_prob, c.node_lp,
                                          c.mipdata, c.node, c.thread_index, c.thread_count,
                                          status);
        }
    }
    mem_free(&lower);
    mem_free(&upper);
    if (*found) ++c.t->heur.submip_found[kind == 0 ? SUBMIP_RINS : SUBMIP_NO_INCUMBENT];
    return status;
}

// ---- Polishing --------------------------------------------------------------------------------

bool has_binary(const Problem *lp) {
    const LpData *d = lp->data;
    if (!d->ctype) return false;
    for (int j = 0; j < d->cols; ++j)
        if (d->ctype[j] == 'B') return true;
    return false;
}

// One round of polishing at the given distance around the incumbent as it stands now (a round
// before may have replaced it); *sub_status: the copy's last status.
int heur_polish_round(SubmipCall &c, IncumbentCopy &incumbent, Environment *child,
                      Problem *copy, int distance, int *found, double *objval,
                      int *sub_status) {
    *sub_status = 0;
    const LpData *d = c.mip_prob->data;
    const double *x = nullptr;
    int status = incumbent.take(&x);
    if (status || !x) return status;
    status = heur_local_branching_row(child, c.node_lp, copy, d->ctype, c.ctx, x, c.t->epint,
                                      distance);
    if (status) return status;
    ++c.t->heur.polish_rounds;
    const Transfer tr{nullptr, c.ctx->global_lb, c.ctx->global_ub};
    return search_copy(c, child, copy, tr, SUBMIP_POLISH, found, objval, sub_status);
}

}  // namespace

// ---- Entry points -----------------------------------------------------------------------------

int heur_polish_next_distance(int distance, int sub_status, int found_new, int start) {
    if (sub_status == MIPSTAT_NODELIM_INFEAS && distance > kPolishLeast) return distance / 2;
    if (found_new) return start;
    return 0;
}

bool heur_polish_due(const Environment *env, const MipContext *ctx, const Problem *mip_prob,
                     const MipThread *thread) {
    const IncumbentRecord *inc = ctx->incumbent;
    return run_mip(env)->local_branch_polish == 1 && !lp_has_qconstrs(mip_prob) &&
           !has_sos(mip_prob) && lin_object_count(mip_prob->data->lin) == 0 &&
           thread->no_rins == 0 && thread->nodes_done >= 1 &&
           inc_thread_node(inc, thread->thread_index) == thread->nodes_done;
}

int heur_submip_node(Environment *env_main, Environment *env, MipContext *ctx,
                     Problem *user_prob, Problem *mip_prob, Problem *node_lp, MipData *mipdata,
                     BbNode *node, int at_root, int *found, double *objval, int thread_index,
                     int thread_count, int log_nodes_left, double log_extra_iterations,
                     int mode) {
    *found = 0;
    *objval = kHeurNoObjective;
    SubmipCall c = make_call(env_main, env, ctx, user_prob, mip_prob, node_lp, mipdata, node,
                             at_root, thread_index, thread_count, log_nodes_left,
                             log_extra_iterations);
    if (!c.can_run() || mode < 0 || mode > 2) return 0;
    int accepted = 0;
    double objective = kHeurNoObjective;
    const int status = heur_submip_on_node(c, mode, c.cutoff(), &accepted, &objective);
    if (status || !accepted) return status;
    *found = 1;
    *objval = objective;
    ++c.t->heur.submip_found[mode];
    return c.report(objective);
}

int heur_submip_neighbourhood(Environment *env_main, Environment *env, MipContext *ctx,
                              Problem *user_prob, Problem *mip_prob, Problem *node_lp,
                              MipData *mipdata, BbNode *node, int at_root, int *found,
                              double *objval, int thread_index, int thread_count,
                              int log_nodes_left, double log_extra_iterations, int kind,
                              int free_limit) {
    *found = 0;
    *objval = kHeurNoObjective;
    SubmipCall c = make_call(env_main, env, ctx, user_prob, mip_prob, node_lp, mipdata, node,
                             at_root, thread_index, thread_count, log_nodes_left,
                             log_extra_iterations);
    if (!c.can_run() || (kind != 0 && kind != 1)) return 0;
    return neighbourhood(c, kind, free_limit, found, objval);
}

int heur_submip_polish(Environment *env_main, Environment *env, MipContext *ctx,
                       Problem *user_prob, Problem *mip_prob, Problem *node_lp,
                       MipData *mipdata, BbNode *node, int at_root, int *found, double *objval,
                       int thread_index, int thread_count, int log_nodes_left,
                       double log_extra_iterations) {
    *found = 0;
    *objval = kHeurNoObjective;
    SubmipCall c = make_call(env_main, env, ctx, user_prob, mip_prob, node_lp, mipdata, node,
                             at_root, thread_index, thread_count, log_nodes_left,
                             log_extra_iterations);
    if (!c.can_run() || !has_binary(mip_prob) || !ctx->global_lb || !ctx->global_ub) return 0;
    IncumbentCopy incumbent(c);
    const double *x = nullptr;
    int status = incumbent.take(&x);
    if (status || !x) return status;
    int optimal = 0;
    status = solve_node(c, &optimal);
    if (status || !optimal) return status;
    status = heur_store_node_lp_state(env, mip_prob, node_lp, mipdata, node);
    if (status) return status;
    Environment *child = make_child(c, &status);
    Problem *copy = nullptr;
    if (child)
        status = heur_polish_copy(env, child, node_lp, mip_prob->data->ctype, ctx->global_lb,
                                  ctx->global_ub, &copy);
    if (!status && copy) {
        const int start = run_mip(env)->local_branch_distance;
        int distance = start;
        for (int round = 0; round < kPolishRounds && distance > 0 && !status; ++round) {
            int got = 0, sub = 0;
            double z = kHeurNoObjective;
            status = heur_polish_round(c, incumbent, child, copy, distance, &got, &z, &sub);
            if (got) {
                *found = 1;
                *objval = z;
            }
            if (!status) distance = heur_polish_next_distance(distance, sub, got, start);
        }
    }
    free_child(c, &child, &copy);
    if (*found) ++c.t->heur.submip_found[SUBMIP_POLISH];
    return heur_restore_node_lp(env_main, env, ctx, mip_prob, node_lp, mipdata, node,
                                thread_index, thread_count, status);
}

int heur_run_submip(Environment *env_main, Environment *env, MipContext *ctx, Problem *user_prob,
                    Problem *mip_prob, Problem *node_lp, MipData *mipdata, BbNode *node,
                    int at_root, int *found, double *objval, int thread_index, int thread_count,
                    int log_nodes_left, double log_extra_iterations) {
    *found = 0;
    *objval = kHeurNoObjective;
    MipThread *t = mipdata->thread;
    const MipSettings *ms = run_mip(env);
    // The incumbent as this thread sees it; the sub-MIPs copy its values when they need them.
    const bool incumbent = inc_thread_node(ctx->incumbent, thread_index) >= 0;
    const bool plain = !lp_has_qconstrs(mip_prob) && !has_sos(mip_prob);
    const int nodes = t->nodes_done;
    const int all_columns = node_lp->data->range_end;
    int status = 0, got = 0;
    double z = kHeurNoObjective;
    auto take = [&] {
        if (!got) return;
        *found = 1;
        *objval = z;
    };
    auto node_mode = [&](int mode) {
        status = heur_submip_node(env_main, env, ctx, user_prob, mip_prob, node_lp, mipdata, node,
                                  at_root, &got, &z, thread_index, thread_count, log_nodes_left,
                                  log_extra_iterations, mode);
        take();
    };
    auto hood = [&](int kind, int limit) {
        status = heur_submip_neighbourhood(env_main, env, ctx, user_prob, mip_prob, node_lp,
                                           mipdata, node, at_root, &got, &z, thread_index,
                                           thread_count, log_nodes_left, log_extra_iterations,
                                           kind, limit);
        take();
    };
    if (!at_root && plain && due(ms->submip_node_freq, nodes)) node_mode(0);
    if (!status && !incumbent && due(ms->submip_no_incumbent_freq, nodes) &&
        node_lp->data->cols > 0)
        hood(1, all_columns);
    if (!status && at_root && plain) {
        if (!incumbent && ms->root_submip_no_incumbent == 1) node_mode(1);
        if (!status && ms->root_submip_second == 1) node_mode(2);
    }
    if (!status && incumbent && t->no_rins == 0) {
        int limit = 0;
        if (due(t->rins_freq, nodes)) limit = all_columns;
        else if (ms->rinsheur == 0 && t->heur_freq != -1 && nodes % kAutoRinsEvery == 0)
            limit = all_columns / kAutoRinsShare;
        if (limit > 0) hood(0, limit);
    }
    if (!status && at_root && ms->local_branch_polish == 1 && plain && incumbent) {
        status = heur_submip_polish(env_main, env, ctx, user_prob, mip_prob, node_lp, mipdata,
                                    node, at_root, &got, &z, thread_index, thread_count,
                                    log_nodes_left, log_extra_iterations);
        take();
        // Cuts separated meanwhile join the pool, and its pending ones the node problem.
        if (!status && ctx->cut_pool) {
            status = cut_pool_merge_thread(ctx->cut_pool, 0, nullptr, nullptr);
            if (!status) status = std::abs(cut_pool_add_rows_to_lp(env, node_lp, ctx->cut_pool, 0));
        }
    }
    return status;
}
