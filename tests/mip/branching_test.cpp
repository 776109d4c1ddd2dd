// Branching: variable selection and its directions, pseudo-costs and strong branching,
// branching at unsolved and integral nodes, and child creation, on small node LPs solved by
// the real drivers.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../env/capture.h"
#include "search_records.h"
#include "mip_fixture.h"
#include "env/env.h"
#include "env/error_codes.h"
#include "env/memory.h"
#include "env/settings.h"
#include "env/timer.h"
#include "mip/branch_unsolved.h"
#include "mip/branching.h"
#include "mip/mip.h"
#include "mip/mip_context.h"
#include "mip/mip_thread.h"
#include "mip/node.h"
#include "mip/node_encoding.h"
#include "mip/node_loop.h"
#include "mip/node_lp_solve.h"
#include "mip/root_data.h"
#include "mip/tree.h"
#include "mip_fixture.h"
#include "mipcuts/cut_pool.h"
#include "model/mip_records.h"
#include "model/model.h"
#include "model/solution_status.h"
#include "qovra.h"
#include "solve/solve.h"

namespace {

// What the scripted strong-branching engine saw, and what it answers.
struct TrialScript {
    // Counts the batches handed to the engine, not the columns: one call with three candidates
    // adds 1. The Search constructor resets the whole script, so the count starts again with each
    // fixture.
    int calls = 0;
    std::vector<int> columns;       // the columns of the last call
    int code = 0;                   // returned when non-zero
    double down = 0.0, up = 0.0;    // objective values of every trial when set (real trials
    bool fixed_values = false;      // otherwise)
} g_trials;

// Stands in for the strong-branching entry of the engine table. A non-zero code wins over
// everything else and returns before a result is written; otherwise the call goes to the real
// engine, unless fixed_values asks for the two scripted objectives. Both the counter and the
// column list are updated first, so a failing call is recorded too.
int scripted_trials(Environment *env, Problem *lp, const char *ctype, const int *list, int n,
                    double *down, double *up, int *downcnt, int *upcnt, int itlim, int nolimits,
                    int threads) {
    ++g_trials.calls;
    // Replaces the list of the previous call, so tests that read columns see the latest batch in
    // the order the branching code passed it.
    g_trials.columns.assign(list, list + n);
    if (g_trials.code) return g_trials.code;
    // Fetches the real engine from the shared table, which keeps its own entry because Search
    // patches a copy. Patching the shared table instead would make this call itself without end.
    if (!g_trials.fixed_values)
        return solve_node_lp_engines()->strong_branch(env, lp, ctype, list, n, down, up, downcnt,
                                                      upcnt, itlim, nolimits, threads);
    for (int k = 0; k < n; ++k) {
        down[k] = g_trials.down;
        up[k] = g_trials.up;
        // The iteration counts are optional outputs and may be null, unlike down and up, which are
        // written without a check.
        if (downcnt) downcnt[k] = 1;
        if (upcnt) upcnt[k] = 1;
    }
    return 0;
}

// A MIP with its search records: node problem, context with tree and root data, thread
// record, encoding layout, and the real optimiser drivers with scripted strong branching.
struct Search {
    // Declared first so that it is destroyed last: the destructor body still needs t.env to free
    // the problem.
    TestEnv t;
    QVRLPptr lp = nullptr;
    Problem *node_lp = nullptr;
    MipContext *ctx = nullptr;
    MipThread *th = nullptr;
    // A private copy of the engine table. The context keeps a pointer to this member, so a Search
    // must stay at its address for as long as its context is used.
    NodeLpEngines engines{};
    // The record array grown by br_choose or br_array_grow. cap is its allocated length and count
    // the records in use; they differ because br_make_children sets count to 0 while the array
    // stays allocated until the destructor frees it by cap.
    BranchRecord *recs = nullptr;
    int cap = 0, count = 0;

    // rows: dense coefficients per row; every row 'L' with its rhs.
    Search(const std::string &ctype, std::vector<double> obj, std::vector<double> lb,
           std::vector<double> ub, const std::vector<std::vector<double>> &rows,
           std::vector<double> rhs, int objsen = -1) {
        // Builds the layers from the bottom up: the problem and its column types, then the MIP
        // data, context, thread and node LP, then the work area and node layout, and last the root
        // data and tree. Later calls take pointers that earlier ones created, such as
        // lp->mip->work and ctx, so the order matters.
        int status = 0;
        lp = QVRcreateprob(t.env, &status, "branch");
        const int n = static_cast<int>(ctype.size()), m = static_cast<int>(rows.size());
        const DenseColumns c(rows, n);
        std::string sense(m, 'L');
        std::vector<std::string> names;
        std::vector<char *> np;
        for (int j = 0; j < n; ++j) names.push_back("x" + std::to_string(j + 1));
        // The pointers are taken after the last push_back. Growing the vector moves the strings,
        // and short strings hold their characters inside the object, so pointers taken earlier
        // would dangle.
        for (auto &s : names) np.push_back(s.data());
        EXPECT_EQ(QVRcopylpwnames(t.env, lp, n, m, objsen, obj.data(), rhs.data(), sense.data(),
                                  c.beg.data(), c.cnt.data(), c.ind.data(), c.val.data(), lb.data(),
                                  ub.data(), nullptr, np.data(), nullptr),
                  0);
        EXPECT_EQ(QVRcopyctype(t.env, lp, ctype.data()), 0);
        EXPECT_EQ(mip_data_create(env(), lp), 0);
        EXPECT_EQ(mip_context_create(env(), lp), 0);
        EXPECT_EQ(mip_thread_create(env(), lp), 0);
        EXPECT_EQ(mip_nodelp_create(env(), lp, nullptr, nullptr), 0);
        node_lp = lp->node;
        EXPECT_EQ(mip_work_create(lp), 0);
        EXPECT_EQ(node_layout_build(env(), lp, lp->mip->work), 0);
        ctx = lp->mip->context;
        th = lp->mip->thread;
        EXPECT_EQ(mip_root_data_init(env(), lp, ctx), 0);
        EXPECT_EQ(tree_create(env(), ctx, 0, 1, 1, th->varsel, 1e75, 1e75, 0, "."), 0);
        // Copies the real drivers and swaps one entry, so node LPs are solved for real while the
        // trials pass through the script.
        engines = *solve_node_lp_engines();
        engines.strong_branch = scripted_trials;
        ctx->lp_engines = &engines;
        // Clears the script left by an earlier fixture. A test must therefore fill in g_trials
        // after constructing its Search, or its settings are lost.
        g_trials = TrialScript{};
    }
    // Virtual because the allocation test owns a Three through a unique_ptr to Search. The records
    // go first, while the problem and environment still exist.
    virtual ~Search() {
        br_array_free(&recs, cap);
        QVRfreeprob(t.env, &lp);
    }
    Environment *env() { return t.env; }
    const char *ctype() { return lp->data->ctype; }
    // Solves the node LP and evaluates it; the verdict.
    int solve() {
        SubproblemResult sub{};
        EXPECT_EQ(mip_solve_node_lp(env(), ctx, node_lp, lp->mip, ctype(), timer_elapsed(env()),
                                    1e75, 0, NODE_ALG_DUAL, &sub, nullptr, nullptr, nullptr),
                  0);
        // Starts at a value that differs from the verdicts the tests expect, so an evaluation that
        // fails to set it makes the caller's check fail.
        int verdict = -1;
        EXPECT_EQ(mip_eval_node_solution(env(), ctx, node_lp, th, ctype(), nullptr, &verdict,
                                         inc_cutoff(ctx->incumbent), nullptr),
                  0);
        return verdict;
    }
    // The state is taken by value: br_choose may change its copy, but the caller's variable keeps
    // its value and can be passed on to br_make_children. The tests of unsolved nodes pass 3
    // instead of the default 4.
    int choose(int state = 4) {
        int decided = 0;
        return br_choose(env(), lp->mip, node_lp, ctype(), nullptr, nullptr, nullptr, 0.5, &state,
                         &decided, &recs, &cap, &count);
    }
    // Candidate i's column.
    int column(int i) { return br_cand_column(node_lp, th, i); }
    // Reads the bound from the node LP, not from the original problem, so it shows what a
    // branching or a fixing has applied to the current node.
    double lower(int j) { return bound_of(t.env, node_lp, j, false); }
    double upper(int j) { return bound_of(t.env, node_lp, j, true); }
};

// Three integer columns x1..x3 in [0, 10], each in its own row with a continuous column
// y1..y3 in [0, 1] that costs 1 and lets it move up: 2 x1 - y1 <= 3, 2 x2 - y2 <= 5,
// 4 x3 - y3 <= 7, x maximised. The LP solution is x = (1.5, 2.5, 1.75), y = 0, every x basic
// and fractional, and both branches of every x feasible.
struct Three : Search {
    // Raising y1 by 1 would gain 0.5 in x1 and cost 1, so each y stays at 0 and the rows give 3/2,
    // 5/2 and 7/4. Rounding up is still possible: x1 = 2 needs 4 - y1 <= 3, which y1 = 1 meets
    // exactly. The objective is 5.75, held as -5.75 in the node record because the problem is a
    // maximisation.
    Three()
        : Search("IIICCC", {1, 1, 1, -1, -1, -1}, {0, 0, 0, 0, 0, 0}, {10, 10, 10, 1, 1, 1},
                 {{2, 0, 0, -1, 0, 0}, {0, 2, 0, 0, -1, 0}, {0, 0, 4, 0, 0, -1}}, {3, 5, 7}) {}
};

}  // namespace

TEST(Branching, RulesMinAndMaxInfeasibility) {
    struct Case {
        const char *what;
        int rule;
        std::vector<double> fractions;
        int want;   // winning candidate
    };
    // Infeasibility is the distance to the nearest integer. In the first case the distances are
    // 0.005, 0.004 and 0.008, so index 1 wins although its fraction is 0.996. In the second, 0.005
    // is passed over and 0.2 beats 0.3. The ties are 0.25 against 0.75, and 0.6 against 0.4.
    const Case cases[] = {
        {"rule -1, all at or below 0.01: the smallest", -1, {0.005, 0.996, 0.008}, 1},
        {"rule -1 prefers candidates above 0.01", -1, {0.005, 0.3, 0.2}, 2},
        {"rule -1, a tie keeps the front", -1, {0.3, 0.25, 0.75}, 1},
        {"rule 1, a tie keeps the front", 1, {0.3, 0.6, 0.4}, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Three s;
        ASSERT_EQ(s.solve(), NODE_FRACTIONAL);
        ASSERT_EQ(s.th->cand_count, 3);
        std::vector<int> columns;
        for (int i = 0; i < 3; ++i) {
            // The selection works from cand_frac, so overwriting it sets up the case without
            // another LP. The columns are noted now because the selection moves the winner to the
            // front and cuts the list to one.
            s.th->cand_frac[i] = c.fractions[i];
            columns.push_back(s.column(i));
        }
        // The starting score is the worst possible for the rule, 1e75 when minimising and -1e75
        // when maximising, so that a real candidate can replace it.
        BranchDecision dec{-1, 'N', 0, 0, c.rule == -1 ? 1e75 : -1e75, 0};
        if (c.rule == -1) br_select_min_infeas(s.env(), s.node_lp, s.th, &dec);
        else br_select_max_infeas(s.env(), s.node_lp, s.th, &dec);
        EXPECT_EQ(dec.column, columns[c.want]);
        EXPECT_EQ(s.th->cand_count, 1);
        EXPECT_EQ(s.column(0), columns[c.want]);
        const double f = c.fractions[c.want];
        // The direction follows the nearer integer: 0.25 goes down, 0.996 and 0.6 go up. A
        // fraction of exactly 0.5 counts as up.
        EXPECT_EQ(dec.direction, f < 0.5 ? 'D' : 'U');
    }
}

// The limit itself is accepted, and the check works on the absolute value: 2100000000 gives two
// records, while -2100000000.5, half a unit beyond, gives an error and none.
TEST(Branching, MagnitudeLimitOfTheBranchingValue) {
    for (double value : {2100000000.0, -2100000000.5}) {
        SCOPED_TRACE(value);
        Three s;
        ASSERT_EQ(s.solve(), NODE_FRACTIONAL);
        s.th->varsel = 1;
        // Candidate 0, the most fractional, takes the value under test.
        s.th->cand_frac[0] = 0.5;
        // Keeps the other two well below 0.5 so that rule 1 must pick candidate 0, the one whose
        // value is replaced below.
        s.th->cand_frac[1] = s.th->cand_frac[2] = 0.1;
        const int j = s.column(0);
        // cand_index is a position among the basic variables, not a column number, so the value
        // goes into xb through it. The column number for the later checks comes from s.column.
        s.node_lp->solution->xb[s.th->cand_index[0]] = value;
        const int status = s.choose();
        if (value == 2100000000.0) {
            EXPECT_EQ(status, 0);
            ASSERT_EQ(s.count, 2);
            EXPECT_EQ(s.recs[0].column, j);
            EXPECT_EQ(s.recs[0].value, value);
        } else {
            EXPECT_EQ(status, -Err::IntVarMagnitude);
            EXPECT_EQ(s.count, 0);
            // The message counts variables by their names, x1 for column 0, hence j + 1. It prints
            // few digits, so the half beyond the limit does not appear in it.
            const std::string line = "Magnitude of variable x" + std::to_string(j + 1) +
                                     ": -2.1e+09 exceeds\n      integer limit 2100000000";
            EXPECT_EQ(count_of(s.t.errors.all(), line), 1) << s.t.errors.all();
        }
    }
}

// The level is the highest priority among the fractional candidates, but not below 0, and the
// candidates under it are dropped. The fourth column is in no row and costs nothing, so it stays
// integral and its priority must not count.
TEST(Branching, PriorityFilter) {
    struct Case {
        const char *what;
        std::vector<int> priority;   // per column (the fourth column is not fractional)
        int want_level, want_count;
    };
    // In the first case a filter that looked at all columns would return 5 and drop everything. In
    // the second, 3 leaves only x2. In the third the level stays 0 and -1 and -2 lie below it, so
    // the list becomes empty.
    const Case cases[] = {
        {"candidates at 0, another column higher: all stay", {0, 0, 0, 5}, 0, 3},
        {"one candidate higher", {0, 3, 0, 5}, 3, 1},
        {"every candidate negative: none", {-1, -2, -1, 0}, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Search s("IIII", {1, 1, 1, 0}, {0, 0, 0, 0}, {10, 10, 10, 10},
                 {{2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 4, 0}}, {3, 5, 7});
        ASSERT_EQ(s.solve(), NODE_FRACTIONAL);
        ASSERT_EQ(s.th->cand_count, 3);
        PriorityOrder order{4, nullptr, nullptr, nullptr};
        std::vector<int> cols{0, 1, 2, 3}, prio = c.priority;
        order.cols = cols.data();
        order.priority = prio.data();
        s.th->order_switch = 1;
        ASSERT_EQ(br_order_arrays_build(s.th, &order, 4), 0);
        // The order carries no directions, so no direction array is built; a null array stands for
        // no preference.
        EXPECT_EQ(s.th->col_direction, nullptr);
        int level = 0;
        br_filter_by_priority(s.node_lp, s.th, &level);
        EXPECT_EQ(level, c.want_level);
        EXPECT_EQ(s.th->cand_count, c.want_count);
        if (c.want_count == 1) {
            EXPECT_EQ(s.column(0), 1);
        }
    }
}

// Checks which influence decides the child explored first. An order direction beats BRDIR, and a
// bound raised at this node or an incumbent value below the LP value turns the rule's up into
// down.
TEST(Branching, DirectionOfTheFirstChild) {
    // Rule 1 chooses x1 at 1.5 (f = 0.5) and would go up.
    struct Case {
        const char *what;
        int brdir;
        int order_direction;       // for x1; 0 none
        bool raised;               // x1 has a lower-bound change at this node
        double incumbent;          // x1 in the incumbent; -1 none
        int divetype, pops;
        char want;
    };
    // x1 is 1.0 in the incumbent and 1.5 in the LP, so following the incumbent means going down.
    // Under DIVETYPE 0 that happens at pops 18 and 37, which are 19 apart, and not at 19; under
    // DIVETYPE 3 it happens at pop 5 as well.
    const Case cases[] = {
        {"the rule's own direction", 0, 0, false, -1, 1, 0, 'U'},
        {"BRDIR -1", -1, 0, false, -1, 1, 0, 'D'},
        {"BRDIR -1 under an order direction up", -1, 1, false, -1, 1, 0, 'U'},
        {"a general integer raised here goes down", 0, 0, true, -1, 1, 0, 'D'},
        {"DIVETYPE 0 at pop 18 follows the incumbent", 0, 0, false, 1.0, 0, 18, 'D'},
        {"DIVETYPE 0 at pop 37 follows the incumbent", 0, 0, false, 1.0, 0, 37, 'D'},
        {"DIVETYPE 0 at pop 19 does not", 0, 0, false, 1.0, 0, 19, 'U'},
        {"DIVETYPE 3 always does", 0, 0, false, 1.0, 3, 5, 'D'},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Three s;
        ASSERT_EQ(s.solve(), NODE_FRACTIONAL);
        s.th->varsel = 1;
        s.th->branch_dir = c.brdir;
        s.th->pops = c.pops;
        ASSERT_EQ(QVRsetintparam(s.env(), QVR_PARAM_DIVETYPE, c.divetype), 0);
        if (c.order_direction) {
            PriorityOrder order{1, nullptr, nullptr, nullptr};
            int col = 0, dir = c.order_direction;
            order.cols = &col;
            order.direction = &dir;
            s.th->order_switch = 1;
            ASSERT_EQ(br_order_arrays_build(s.th, &order, 3), 0);
        }
        if (c.raised) {
            // Records a lower bound of 1 for x1 in the node's change list without touching the LP.
            // The point 1.5 still satisfies it, so the same branching is chosen and the entry
            // alone changes the direction.
            ASSERT_EQ(node_bcl_add(s.th->node_bounds, 0, 'L', 1.0, 'I'), 0);
        }
        if (c.incumbent >= 0) {
            // Fills the incumbent by hand. Its objective of -4 is worse than the node's -5.75 in
            // the minimised form, so the node is still worth branching. x_stored must be set along
            // with x, as it marks the point as present.
            s.ctx->incumbent->shared.node = 0;
            s.ctx->incumbent->shared.objective = -4.0;
            s.ctx->incumbent->shared.x_stored = 1;
            s.ctx->incumbent->shared.x[0] = c.incumbent;
        }
        ASSERT_EQ(s.choose(), 0);
        ASSERT_EQ(s.count, 2);
        EXPECT_EQ(s.recs[0].column, 0);
        EXPECT_EQ(s.recs[0].kind, c.want);
        EXPECT_EQ(s.recs[1].kind, c.want == 'U' ? 'D' : 'U');
        // The down child has the first sequence number, the up child the second.
        const BranchRecord &down = s.recs[c.want == 'D' ? 0 : 1];
        const BranchRecord &up = s.recs[c.want == 'D' ? 1 : 0];
        EXPECT_EQ(up.seqnum, down.seqnum + 1);
    }
}

// Needs no LP solve, because the estimate is computed from the candidate arrays, the node
// objective and the infeasibility sum, all set here.
TEST(Branching, NodeEstimate) {
    Three s;
    s.th->node_objective = -3.0;
    s.th->cand_count = 3;
    const double down[] = {1.0, 4.0, -1e75}, up[] = {2.0, 0.5, -1e75};
    for (int i = 0; i < 3; ++i) {
        s.th->cand_down[i] = down[i];
        s.th->cand_up[i] = up[i];
    }
    s.th->infeas_sum = 0.8;
    // Rules 2 and 4 sum the smaller estimates (a candidate without estimates adds nothing) and
    // 1e-6 (|z| + 1) per candidate; the others scale the infeasibility sum.
    for (int rule : {2, 4}) {
        s.th->varsel = rule;
        br_node_estimate(s.ctx, s.th, 0.5, s.node_lp);
        // The smaller estimates are 1.0 and 0.5, and the third candidate has none, which makes
        // 1.5. The small term still counts all three candidates: 3 * 1e-6 * (3 + 1) = 0.000012.
        EXPECT_DOUBLE_EQ(s.th->estimate_increment, 1.5 + 3 * 1e-6 * 4.0);
    }
    s.th->varsel = 1;
    br_node_estimate(s.ctx, s.th, 0.5, s.node_lp);
    // The scale is the factor passed in: 0.5 * 0.8 = 0.4.
    EXPECT_DOUBLE_EQ(s.th->estimate_increment, 0.4);
}

TEST(Branching, PseudoCostsWithoutTrialsAndTheLockScore) {
    Three s;
    ASSERT_EQ(s.solve(), NODE_FRACTIONAL);
    s.th->varsel = 2;
    ASSERT_EQ(br_pseudo_create(s.ctx, 3), 0);
    // State 1 marks a pseudo-cost as already measured, the same state the trials leave behind in
    // the next test. That is why no trial is run here.
    for (int j = 0; j < 3; ++j) br_pseudo_set(s.ctx, j, 1, 1.0, 1.0);
    // Equal fractions and costs: equal scores, which the lock score separates (x3 carries the
    // largest coefficient).
    for (int i = 0; i < 3; ++i) s.th->cand_frac[i] = 0.5;
    ASSERT_EQ(s.choose(), 0);
    EXPECT_EQ(g_trials.calls, 0);
    ASSERT_EQ(s.count, 2);
    EXPECT_EQ(s.recs[0].column, 2);
    EXPECT_EQ(s.th->cand_count, 3);   // restored for the node estimate
}

TEST(Branching, PseudoCostsMeasuredByTrials) {
    Three s;
    ASSERT_EQ(s.solve(), NODE_FRACTIONAL);
    s.th->varsel = 2;
    const double z = s.th->node_objective;
    // Finite trials below the cutoff: every candidate is measured.
    g_trials.fixed_values = true;
    // z is in minimised form, so the objective of the maximisation is -z and one unit worse is -z
    // - 1. With z = -5.75 the trial reports 4.75.
    g_trials.down = -(z + 1.0);    // maximisation: a value 1 worse
    g_trials.up = -1e74;           // a degradation above 1e37
    ASSERT_EQ(s.choose(), 0);
    // All unmeasured candidates go into a single call of the engine.
    EXPECT_EQ(g_trials.calls, 1);
    EXPECT_EQ(g_trials.columns.size(), 3u);
    for (int j = 0; j < 3; ++j) {
        SCOPED_TRACE(j);
        EXPECT_EQ(br_pseudo_state(s.ctx, j), 1);
        // A degradation this large says nothing about the cost per unit, so the up pseudo-cost
        // gets the small fixed value 0.01, and the column still counts as measured.
        EXPECT_EQ(br_pseudo_up(s.ctx, j), 0.01);
    }
    // The pseudo-cost is the degradation per unit of movement. Going down, x1 moves 0.5 and x3
    // moves 0.75, so a loss of 1 gives 2 and 1.333.
    EXPECT_DOUBLE_EQ(br_pseudo_down(s.ctx, 0), 1.0 / 0.5);
    EXPECT_DOUBLE_EQ(br_pseudo_down(s.ctx, 2), 1.0 / 0.75);
    EXPECT_EQ(s.count, 2);
    // Measured now: the next branching runs no trial.
    ASSERT_EQ(s.solve(), NODE_FRACTIONAL);
    ASSERT_EQ(s.choose(), 0);
    EXPECT_EQ(g_trials.calls, 1);
}

// When the down trial is infeasible the column can be rounded up at once. The test follows this
// through the node LP bound, the node's change list and the records, and then checks that
// br_make_children leaves a single up child.
TEST(Branching, InfeasibleDownTrialFixesTheColumn) {
    for (int rule : {2, 3}) {
        SCOPED_TRACE(rule);
        Three s;
        ASSERT_EQ(s.solve(), NODE_FRACTIONAL);
        s.th->varsel = rule;
        const double z = s.th->node_objective;
        g_trials.fixed_values = true;
        g_trials.down = -1e75;   // infeasible in a maximisation
        g_trials.up = -(z + 1.0);
        ASSERT_EQ(s.choose(), 0);
        ASSERT_EQ(s.count, 2);
        // The first column tried is the one that gets fixed; its number depends on the order of
        // the candidates, so it is read from the script rather than assumed.
        const int j = g_trials.columns[0];
        EXPECT_EQ(s.recs[0].column, j);
        // The fixing is a lower-bound change at this node, which turns a general integer's
        // branch down first; the down child is hopeless either way.
        const BranchRecord &down = s.recs[s.recs[0].kind == 'D' ? 0 : 1];
        // The down record may stand first or second, so it is found by its kind. Its bound lies
        // more than 1e37 above the node's, which is the mark by which child creation drops it.
        EXPECT_EQ(down.kind, 'D');
        EXPECT_GT(down.bound - s.th->node_objective, 1e37);
        EXPECT_EQ(s.lower(j), j == 0 ? 2.0 : j == 1 ? 3.0 : 2.0);   // ceil(x - EPINT)
        // node_bcl_find returns positions in the change list; -1 would mean that no lower-bound
        // change was recorded for j.
        int lo = -1, up = -1;
        node_bcl_find(s.th->node_bounds, j, &lo, &up);
        EXPECT_GE(lo, 0);
        // The down child is dropped by child creation.
        BbNode *current = node_new(), *parent = nullptr, *second = nullptr;
        int children = 0, state = 4;
        ASSERT_EQ(br_make_children(s.env(), s.lp->mip, s.lp, s.node_lp, &current, &parent,
                                   &second, z, 1e75, s.recs, &s.count, &children, &state,
                                   s.ctx->cut_pool, 0, 1),
                  0);
        EXPECT_EQ(children, 1);
        EXPECT_EQ(second, nullptr);
        // After the call, parent holds the first child to explore, not the old node, and second
        // the next one. With the down record dropped, the up child takes the first place.
        ASSERT_NE(parent, nullptr);
        EXPECT_EQ(parent->branch_type, 'U');
        node_free(s.env(), &parent);
    }
}

// First checks which candidate is tried when only one may be, then how each failure of the engine
// comes back from br_choose.
TEST(Branching, StrongBranchingTrialsAndStops) {
    {
        SCOPED_TRACE("STRONGCANDLIM 1 tries the best ratio score only");
        Three s;
        ASSERT_EQ(s.solve(), NODE_FRACTIONAL);
        s.th->varsel = 3;
        ASSERT_EQ(QVRsetintparam(s.env(), QVR_PARAM_STRONGCANDLIM, 1), 0);
        ASSERT_EQ(s.choose(), 0);
        ASSERT_EQ(g_trials.columns.size(), 1u);
        int best = -1;
        double top = -1.0;
        for (int i = 0; i < s.th->cand_count; ++i) {
            const double d = s.th->deg_down[i], u = s.th->deg_up[i];
            // Recomputes the ranking from the degradation estimates. The smaller side weighs ten
            // times the larger: estimates of 2 and 2 score 22, while 1 and 3 score 13, so balanced
            // candidates are tried first. The strict comparison keeps the earlier one on a tie.
            const double score = 10 * std::min(d, u) + std::max(d, u);
            if (score > top) {
                top = score;
                best = s.column(i);
            }
        }
        EXPECT_EQ(g_trials.columns[0], best);
        EXPECT_EQ(s.count, 2);
    }
    struct Case {
        int code, want;
    };
    // The two limits come back as solution statuses and a lack of memory as itself. The signs
    // differ on purpose in the cases: the time limit is passed as a positive code, the abort as a
    // negative one.
    for (const Case c : {Case{Err::StrongBranchTimeLimit, MIPSTAT_TIMELIM_INFEAS},
                         Case{-Err::StrongBranchAborted, MIPSTAT_ABORT_INFEAS},
                         Case{QVRERR_NO_MEMORY, QVRERR_NO_MEMORY},
                         Case{Err::NotOptimal, 0}}) {
        for (int rule : {2, 3}) {
            SCOPED_TRACE(testing::Message() << "code " << c.code << ", rule " << rule);
            Three s;
            ASSERT_EQ(s.solve(), NODE_FRACTIONAL);
            s.th->varsel = rule;
            // With a code set the engine writes no objectives, so branching after an absorbed
            // failure has to manage without trial results.
            g_trials.code = c.code;
            EXPECT_EQ(s.choose(), c.want);
            // Any other failure is absorbed: a column is still branched.
            EXPECT_EQ(s.count, c.want ? 0 : 2);
        }
    }
}

// Lets the script pass the calls on, so rules 2, 3 and 4 run with real strong branching on the
// node LP.
TEST(Branching, RealTrialsBranchOnACandidate) {
    for (int rule : {2, 3, 4}) {
        SCOPED_TRACE(rule);
        Three s;
        ASSERT_EQ(s.solve(), NODE_FRACTIONAL);
        s.th->varsel = rule;
        ASSERT_EQ(s.choose(), 0);
        ASSERT_EQ(s.count, 2);
        const int j = s.recs[0].column;
        EXPECT_TRUE(j >= 0 && j < 3);
        // The node LP is the node's, unchanged by the trials.
        EXPECT_EQ(s.node_lp->data->lb[j], 0.0);
        // The estimate adds a non-negative increment to the node objective and so cannot fall
        // below it.
        EXPECT_GE(s.th->node_estimate, s.th->node_objective);
    }
}

TEST(Branching, UnsolvedNodeWithABasis) {
    struct Case {
        std::vector<double> x;
        int want;
        double split;
    };
    // Scores: x - floor(x), less 0.5 above 0.5.
    for (const Case &c : {Case{{2.3, 2.9, 2.0}, 1, 2.9}, Case{{2.3, 2.9, 2.5}, 2, 2.5}}) {
        SCOPED_TRACE(c.want);
        Three s;
        ASSERT_EQ(s.solve(), NODE_FRACTIONAL);
        // Replaces the solved point by the test's own; the basis from the solve stays, which is
        // the situation the argument 1 below announces.
        for (int j = 0; j < 3; ++j) s.th->x[j] = c.x[j];
        ASSERT_EQ(br_unsolved_variable(s.env(), s.lp->mip, s.node_lp, s.ctype(), 1, &s.recs,
                                       &s.cap, &s.count),
                  0);
        ASSERT_EQ(s.count, 2);
        EXPECT_EQ(s.recs[0].column, c.want);
        EXPECT_EQ(s.recs[0].value, c.split);
        EXPECT_EQ(s.recs[0].kind, 'U');
    }
}

TEST(Branching, UnsolvedNodeWithoutABasisSplitsTheSmallestDomain) {
    struct Case {
        double ub;
        double split;
    };
    // The first column has the smaller range, [0, 5] or [0, 6] against [0, 9]. The middle of [0,
    // 5] is 2.5 and splits into x1 <= 2 and x1 >= 3. The middle of [0, 6] is 3, which would not
    // separate two integers, so it is moved to 3.5.
    for (const Case &c : {Case{5, 2.5}, Case{6, 3.5}}) {
        SCOPED_TRACE(c.ub);
        Search s("II", {1, 1}, {0, 0}, {c.ub, 9}, {{1, 1}}, {100});
        ASSERT_EQ(br_unsolved_variable(s.env(), s.lp->mip, s.node_lp, s.ctype(), 0, &s.recs,
                                       &s.cap, &s.count),
                  0);
        ASSERT_EQ(s.count, 2);
        EXPECT_EQ(s.recs[0].column, 0);
        EXPECT_EQ(s.recs[0].value, c.split);
        // One case is enough for the children; the expected bounds 3 and 2 below hold for the
        // split at 2.5.
        if (c.ub != 5) continue;
        // The children: x1 >= 3 first, then x1 <= 2.
        BbNode *current = node_new(), *parent = nullptr, *second = nullptr;
        int children = 0, state = 3;
        ASSERT_EQ(br_make_children(s.env(), s.lp->mip, s.lp, s.node_lp, &current, &parent,
                                   &second, 0.0, 1e75, s.recs, &s.count, &children, &state,
                                   s.ctx->cut_pool, 0, 1),
                  0);
        EXPECT_EQ(children, 2);
        // The first child is applied to the node LP at once. The second is only stored in its
        // node, so its bound has to be read back through node_apply_branching.
        EXPECT_EQ(s.lower(0), 3.0);
        int made = 0;
        BoundChangeList *list = node_bcl_create(&made);
        ASSERT_EQ(node_apply_branching(second, s.ctype(), s.ctx->global_lb, s.ctx->global_ub,
                                       list, nullptr),
                  0);
        ASSERT_EQ(list->length, 1);
        EXPECT_EQ(list->kinds[0], 'U');
        EXPECT_EQ(list->values[0], 2.0);
        node_bcl_free(&list);
        node_free(s.env(), &parent);
        node_free(s.env(), &second);
    }
}

// Three ways for a node to arrive unsolved. At the iteration limit no branching is made and this
// is not an error; the other two depend on whether a basis is there to use.
TEST(Branching, UnsolvedNodeAtTheIterationLimit) {
    Three s;
    // The status is set by hand on an LP that was never solved, which leaves neither a basis nor a
    // point.
    s.node_lp->status = SOLSTAT_ITLIM;
    int state = 3;
    EXPECT_EQ(s.choose(state), 0);
    EXPECT_EQ(s.count, 0);
    // Without a basis or a solution: the smallest domain, x1 in [0, 10], split in the middle.
    Three u;
    u.node_lp->status = SOLSTAT_NONOPTIMAL;
    EXPECT_EQ(u.choose(3), 0);
    ASSERT_EQ(u.count, 2);
    EXPECT_EQ(u.recs[0].column, 0);
    // The middle of [0, 10] is 5, an integer, so the split moves to 5.5, giving x1 <= 5 and x1 >=
    // 6.
    EXPECT_EQ(u.recs[0].value, 5.5);
    // With the basis of a solved LP the re-solve without iterations gives its point, and the
    // basic x1 at 1.5 is split there.
    Three v;
    ASSERT_EQ(v.solve(), NODE_FRACTIONAL);
    v.node_lp->status = SOLSTAT_NONOPTIMAL;
    EXPECT_EQ(v.choose(3), 0);
    ASSERT_EQ(v.count, 2);
    EXPECT_EQ(v.recs[0].column, 0);
    EXPECT_EQ(v.recs[0].value, 1.5);
}

// At an integral node no variable can be split, so the node is divided into the assignment itself
// and everything else. The row is slack, so the solution is (1, 0, 4) with each variable at a
// bound.
TEST(Branching, IntegralNodeExcludesItsAssignment) {
    Search s("BBI", {1, -1, 1}, {0, 0, 0}, {1, 1, 4}, {{1, 1, 1}}, {100});
    ASSERT_EQ(s.solve(), NODE_INTEGER);
    int state = 4;
    ASSERT_EQ(s.choose(state), 0);
    ASSERT_EQ(s.count, 2);
    EXPECT_EQ(s.recs[0].kind, 'A');
    const BoundChangeList *fix = s.recs[0].bounds;
    ASSERT_EQ(node_bcl_length(fix), 3);
    // Each variable is held at the bound it sits on by one change: x1 at its upper bound 1 by
    // raising the lower, x2 at 0 by reducing the upper, x3 at 4 by raising the lower.
    EXPECT_EQ(std::string(fix->kinds, 3), "LUL");
    EXPECT_EQ(fix->values[2], 4.0);
    const CutStore *row = s.recs[1].local_rows;
    ASSERT_EQ(row->count, 1);
    // The row is x1 - x2 + x3 <= 4. The assignment gives 1 - 0 + 4 = 5 and is cut off; any other
    // integer point in the bounds moves at least one variable off its bound, which lowers the sum
    // by 1 or more, so it satisfies the row.
    EXPECT_EQ(row->entries[0].rhs, 4.0);
    EXPECT_EQ(row->entries[0].type, CUT_LOCAL);
    ASSERT_EQ(row->entries[0].nnz, 3);
    EXPECT_EQ(std::vector<double>(row->entries[0].val, row->entries[0].val + 3),
              (std::vector<double>{1, -1, 1}));
    // The children: the first fixes the assignment in the node LP; the second carries the row.
    BbNode *current = node_new(), *parent = nullptr, *second = nullptr;
    int children = 0;
    ASSERT_EQ(br_make_children(s.env(), s.lp->mip, s.lp, s.node_lp, &current, &parent, &second,
                               s.th->node_objective, 1e75, s.recs, &s.count, &children, &state,
                               s.ctx->cut_pool, 0, 1),
              0);
    ASSERT_EQ(children, 2);
    EXPECT_EQ(s.lower(2), 4.0);
    EXPECT_EQ(s.upper(1), 0.0);
    ASSERT_NE(second->attachment, nullptr);
    // The row travels with the second node as a cut attached to it, while the node LP already
    // belongs to the first child.
    EXPECT_EQ(node_cutlist_count(second->attachment->cuts), 1);
    EXPECT_EQ(second->kind, 'T');
    node_free(s.env(), &parent);
    node_free(s.env(), &second);
}

namespace {

// Collects the sequence numbers reported for deleted nodes. The count is reset before each case,
// and a case reports at most three, so eight places suffice.
int g_deleted[8];
int g_deleted_count = 0;
int delete_callback(Environment *, int, void *, int seqnum, void *) {
    g_deleted[g_deleted_count++] = seqnum;
    return 0;
}

}  // namespace

// Feeds hand-made records to br_make_children and checks which are dropped, how bounds are
// corrected and which nodes are reported as deleted. No LP is solved: the node objective is set to
// 0 and the bounds come from the case.
TEST(Branching, ChildrenDroppedAndBounded) {
    struct Case {
        const char *what;
        std::vector<double> bounds;   // of the records; z = 0
        double parent_bound, cutoff;
        int want_children;
        std::vector<double> want_bounds;
    };
    // A bound equal to the cutoff is already dropped, so 2.0 goes and 1.0 stays. In the third case
    // -3 and 0 are both lifted to 1e-6 below the parent's bound of 5, since a child cannot be
    // better than its parent by more than that.
    const Case cases[] = {
        {"at the cutoff", {1.0, 2.0}, 0.0, 2.0, 1, {1.0}},
        {"beyond z + 1e37", {0.5, 2e37}, 0.0, 1e75, 1, {0.5}},
        {"below the parent", {-3.0, 0.0}, 5.0, 1e75, 2, {5.0 - 1e-6, 5.0 - 1e-6}},
        {"every record dropped", {3.0, 4.0}, 0.0, 2.0, 0, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Three s;
        s.th->node_objective = 0.0;
        g_deleted_count = 0;
        s.t.env->mip_settings->delete_node_cb_fn = reinterpret_cast<MipCallbackFn>(delete_callback);
        ASSERT_EQ(br_array_grow(&s.recs, &s.cap, 2), 0);
        s.count = 2;
        br_set(&s.recs[0], 'D', 0, -1, 1.5, 11, c.bounds[0], 0.0);
        br_set(&s.recs[1], 'U', 0, -1, 1.5, 12, c.bounds[1], 0.0);
        BbNode *current = node_new(), *parent = nullptr, *second = nullptr;
        // Differs from 11 and 12, the numbers of the records, so that the number of the first
        // child shows whether it came from its record.
        current->seqnum = 7;
        int children = -1, state = 4;
        ASSERT_EQ(br_make_children(s.env(), s.lp->mip, s.lp, s.node_lp, &current, &parent,
                                   &second, c.parent_bound, c.cutoff, s.recs, &s.count,
                                   &children, &state, s.ctx->cut_pool, 0, 1),
                  0);
        EXPECT_EQ(s.count, 0);
        EXPECT_EQ(children, c.want_children);
        // br_make_children takes over the current node, whether or not children remain, so the
        // test must not free it.
        EXPECT_EQ(current, nullptr);
        std::vector<double> got;
        for (BbNode *n : {parent, second})
            if (n) got.push_back(n->bound);
        if (c.want_children == 0) {
            EXPECT_EQ(state, 2);
            EXPECT_EQ(parent, nullptr);
            // Both records and the parent reported.
            EXPECT_EQ(g_deleted_count, 3);
        } else {
            EXPECT_EQ(got, c.want_bounds);
            // The dropped records and the parent (now a child without a number).
            EXPECT_EQ(g_deleted_count, 3 - c.want_children);
            EXPECT_EQ(parent->seqnum, 11);
        }
        // Detached before the cleanup, so that freeing the children and the fixture does not go
        // through the test's callback.
        s.t.env->mip_settings->delete_node_cb_fn = nullptr;
        node_free(s.env(), &parent);
        node_free(s.env(), &second);
    }
}

// Two records that bound the same column and together cover all integers are turned into an
// ordinary variable branch. x >= 5 with x <= 4 becomes a split at 4.5 in either order, while x >=
// 5 with x <= 3 leaves out 4 and stays a pair of general records.
TEST(Branching, UserRecordsAsVariableBranches) {
    struct Case {
        char k0;
        double a;
        char k1;
        double b;
        const char *want;   // kinds after detection
        double value;
    };
    for (const Case &c : {Case{'L', 5, 'U', 4, "ud", 4.5}, Case{'U', 4, 'L', 5, "du", 4.5},
                          Case{'L', 5, 'U', 3, "AA", 0.0}}) {
        SCOPED_TRACE(c.want);
        BranchRecord *recs = nullptr;
        int cap = 0, status = 0;
        ASSERT_EQ(br_array_grow(&recs, &cap, 2), 0);
        for (int r = 0; r < 2; ++r) {
            recs[r].bounds = node_bcl_create(&status);
            br_set(&recs[r], 'A', -1, -1, 0.0, r, 0.0, 0.0);
        }
        node_bcl_add(recs[0].bounds, 2, c.k0, c.a, 'I');
        node_bcl_add(recs[1].bounds, 2, c.k1, c.b, 'I');
        br_detect_variable_pair(recs, 2);
        EXPECT_EQ(std::string() + recs[0].kind + recs[1].kind, c.want);
        if (c.want[0] != 'A') {
            EXPECT_EQ(recs[0].column, 2);
            EXPECT_EQ(recs[1].value, c.value);
            // The bound is now expressed by kind, column and value, so its entry is taken out of
            // the list.
            EXPECT_EQ(node_bcl_length(recs[0].bounds), 0);
        } else {
            EXPECT_EQ(recs[0].column, -1);
        }
        br_array_free(&recs, cap);
    }
}

// A row with one integer column can be replaced by a bound when that bound is integral. 2x <= 8
// becomes x <= 4, and -x <= -3 becomes x >= 3 because dividing by a negative coefficient turns the
// sense. 2x <= 7 would give 3.5 and stays a row.
TEST(Branching, LocalRowsOnOneIntegerColumn) {
    struct Case {
        double a, rhs;
        int want_rows;
        char kind;
        double value;
    };
    for (const Case &c : {Case{2, 7, 1, 0, 0}, Case{2, 8, 0, 'U', 4}, Case{-1, -3, 0, 'L', 3}}) {
        SCOPED_TRACE(c.rhs);
        BranchRecord rec;
        br_init(&rec);
        ASSERT_EQ(cut_store_create(2, 4, &rec.local_rows), 0);
        int col = 1;
        double a = c.a;
        ASSERT_EQ(cut_store_add_fields(rec.local_rows, CUT_LOCAL, 1, c.rhs, 'L', &col, &a,
                                       nullptr, nullptr, 0),
                  0);
        int remaining = -1;
        const char ctype[] = "CI";
        ASSERT_EQ(br_local_rows_to_bounds(&rec, ctype, &remaining), 0);
        EXPECT_EQ(remaining, c.want_rows);
        if (c.want_rows == 0) {
            ASSERT_EQ(node_bcl_length(rec.implied), 1);
            EXPECT_EQ(rec.implied->kinds[0], c.kind);
            EXPECT_EQ(rec.implied->values[0], c.value);
        }
        cut_store_free(&rec.local_rows);
        node_bcl_free(&rec.implied);
    }
}

// Branches x2 at 3.0, where down means x2 <= 3, and adds a record of another kind. The first child
// goes into the node LP, the second is returned, and the third has no output argument and is put
// into the tree.
TEST(Branching, VariableBranchAtAnIntegralValueAndAThirdChild) {
    Three s;
    s.th->node_objective = 0.0;
    ASSERT_EQ(br_array_grow(&s.recs, &s.cap, 3), 0);
    s.count = 3;
    br_set(&s.recs[0], 'D', 1, -1, 3.0, 1, 0.0, 0.0);
    br_set(&s.recs[1], 'U', 1, -1, 3.0, 2, 0.0, 0.0);
    // A third record of the user's: x3 <= 1.
    int status = 0;
    s.recs[2].bounds = node_bcl_create(&status);
    br_set(&s.recs[2], 'X', -1, -1, 0.0, 3, 0.0, 0.0);
    ASSERT_EQ(node_bcl_add(s.recs[2].bounds, 2, 'U', 1.0, 'I'), 0);
    BbNode *current = node_new(), *parent = nullptr, *second = nullptr;
    int children = 0, state = 4;
    ASSERT_EQ(br_make_children(s.env(), s.lp->mip, s.lp, s.node_lp, &current, &parent, &second,
                               0.0, 1e75, s.recs, &s.count, &children, &state, s.ctx->cut_pool, 0,
                               1),
              0);
    EXPECT_EQ(children, 3);
    EXPECT_EQ(s.upper(1), 3.0);
    EXPECT_EQ(second->branch_type, 'U');
    EXPECT_EQ(second->branch_value, 3.0);
    EXPECT_EQ(tree_open_count(s.ctx->tree), 1);
    BbNode *third = nullptr;
    // Popping yields the third child and hands it to the test, which has to free it like the other
    // two.
    ASSERT_EQ(tree_pop(s.env(), s.ctx, &third), 0);
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(third->seqnum, 3);
    node_free(s.env(), &third);
    node_free(s.env(), &parent);
    node_free(s.env(), &second);
}

// Local rows take different ways for the two children: the first child's go into the current node
// LP, as a bound or as a row, and the second child's are attached to its node for later.
TEST(Branching, LocalRowsOfUserRecords) {
    Three s;
    s.th->node_objective = 0.0;
    ASSERT_EQ(br_array_grow(&s.recs, &s.cap, 2), 0);
    s.count = 2;
    // The first child: 2 x2 <= 8 (a bound) and x1 + x3 <= 5; the second: x1 + x3 >= 6.
    int one[] = {1}, pair[] = {0, 2};
    double two[] = {2.0}, units[] = {1.0, 1.0};
    for (int r = 0; r < 2; ++r) {
        ASSERT_EQ(cut_store_create(2, 4, &s.recs[r].local_rows), 0);
        br_set(&s.recs[r], 'X', -1, -1, 0.0, r + 1, 0.0, 0.0);
    }
    CutStore *first = s.recs[0].local_rows, *other = s.recs[1].local_rows;
    ASSERT_EQ(cut_store_add_fields(first, CUT_LOCAL, 1, 8.0, 'L', one, two, nullptr, nullptr, 0), 0);
    ASSERT_EQ(cut_store_add_fields(first, CUT_LOCAL, 2, 5.0, 'L', pair, units, nullptr, nullptr, 0), 0);
    ASSERT_EQ(cut_store_add_fields(other, CUT_LOCAL, 2, 6.0, 'G', pair, units, nullptr, nullptr, 0), 0);
    BbNode *current = node_new(), *parent = nullptr, *second = nullptr;
    int children = 0, state = 4;
    ASSERT_EQ(br_make_children(s.env(), s.lp->mip, s.lp, s.node_lp, &current, &parent, &second,
                               0.0, 1e75, s.recs, &s.count, &children, &state, s.ctx->cut_pool, 0,
                               1),
              0);
    ASSERT_EQ(children, 2);
    // 2 x2 <= 8 has a single integer column, so it becomes x2 <= 4 and adds no row. The pair row
    // is the one that brings the LP from three rows to four.
    EXPECT_EQ(s.upper(1), 4.0);
    EXPECT_EQ(QVRgetnumrows(s.env(), s.node_lp), 4);
    EXPECT_EQ(node_cutlist_count(s.th->node_cuts), 1);
    ASSERT_NE(second->attachment, nullptr);
    EXPECT_EQ(node_cutlist_count(second->attachment->cuts), 1);
    // The two children hold different cuts, x1 + x3 <= 5 and x1 + x3 >= 6, so their lists must not
    // point to the same entry.
    EXPECT_NE(second->attachment->cuts->entries->items[0], s.th->node_cuts->entries->items[0]);
    EXPECT_EQ(node_bcl_length(s.recs[0].implied), 0);   // consumed
    node_free(s.env(), &parent);
    node_free(s.env(), &second);
}

TEST(Branching, AllocationFailuresAreReported) {
    // Each branching path under a failure at every allocation it makes in turn: the rules, the
    // integral-node split, and the children of a variable and of an integral branch.
    enum Path { RULE1, RULE2, RULE3, RULE4, INTEGRAL, CHILDREN, CHILDREN_WITH_ROW };
    for (Path path : {RULE1, RULE2, RULE3, RULE4, INTEGRAL, CHILDREN, CHILDREN_WITH_ROW}) {
        const bool integral = path == INTEGRAL || path == CHILDREN_WITH_ROW;
        const bool children = path == CHILDREN || path == CHILDREN_WITH_ROW;
        // Raises the failing allocation by one per round until the path completes. A path with
        // five allocations fails for nth 0 to 4 and ends at nth 5, so the loop needs no count in
        // advance. Each round builds a new fixture, because a failed call may leave the old one
        // half changed.
        for (long nth = 0;; ++nth) {
            SCOPED_TRACE(testing::Message() << "path " << path << ", allocation " << nth);
            std::unique_ptr<Search> s;
            if (integral)
                s = std::make_unique<Search>("BBI", std::vector<double>{1, -1, 1},
                                             std::vector<double>{0, 0, 0},
                                             std::vector<double>{1, 1, 4},
                                             std::vector<std::vector<double>>{{1, 1, 1}},
                                             std::vector<double>{100});
            else
                s = std::make_unique<Three>();
            s->solve();
            s->th->varsel = path == RULE2 ? 2 : path == RULE3 ? 3 : path == RULE4 ? 4 : 1;
            BbNode *current = node_new(), *parent = nullptr, *second = nullptr;
            if (children) {
                // For the children paths the records are made before the failure is armed, so the
                // failure can hit only br_make_children.
                ASSERT_EQ(s->choose(), 0);
            }
            mem_fail_allocation(nth);
            int status = 0;
            if (children) {
                int made = 0, state = 4;
                status = br_make_children(s->env(), s->lp->mip, s->lp, s->node_lp, &current,
                                          &parent, &second, 0.0, 1e75, s->recs, &s->count, &made,
                                          &state, s->ctx->cut_pool, 0, 1);
            } else {
                status = s->choose();
            }
            // Read before disarming, so the number covers just the call under test and not the
            // cleanup that follows.
            const long counted = mem_allocations_counted();
            mem_fail_allocation(-1);
            // The paths that only choose never hand current over, so it still belongs to the test
            // here.
            node_free(s->env(), &current);
            node_free(s->env(), &parent);
            node_free(s->env(), &second);
            // No more than nth allocations were made, so the failure was never reached and the
            // call must have succeeded.
            if (counted <= nth) {
                EXPECT_EQ(status, 0);
                break;
            }
            // Trials that fail for another reason than memory are absorbed by design.
            const bool trials = path == RULE2 || path == RULE3;
            // A lack of memory may surface as the library's general code or as the tree's own,
            // depending on which allocation failed.
            EXPECT_TRUE(status == QVRERR_NO_MEMORY || status == Err::TreeOutOfMemory ||
                        (trials && status == 0))
                << status;
        }
    }
}
