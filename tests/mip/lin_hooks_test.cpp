// The hooks of extension constraints in the search, driven through a test type that fills the
// slots the built-in disjunctive type leaves empty, on search records made by hand.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../env/capture.h"
#include "search_records.h"
#include "env/callback_info.h"
#include "env/env.h"
#include "env/error_codes.h"
#include "env/lin_types.h"
#include "env/memory.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "ext/disjunctive.h"
#include "ext/ext.h"
#include "mip/lin_hooks.h"
#include "mip/mip.h"
#include "mip/mip_context.h"
#include "mip/mip_thread.h"
#include "mip/node.h"
#include "mip/node_lists.h"
#include "mip/node_loop.h"
#include "mip/node_lp_solve.h"
#include "mip/root_data.h"
#include "mipcuts/cut_pool.h"
#include "mipcuts/cut_store.h"
#include "model/lin_container.h"
#include "model/mip_records.h"
#include "model/model.h"
#include "qovra.h"
#include "solve/solve.h"

namespace {

constexpr int kProbeType = 2;

// The type data of a probe object: the column it refers to, and whether it watches the
// column's fixings.
struct Probe {
    int column;
    int watch;
};

// What the probe slots saw and what they are to answer; reset by every fixture.
struct ProbeScript {
    int cut_calls = 0;
    int cbredlp_seen = -1;
    double branch_score[2] = {1e20, 1e20};   // by column 0 / 1 of the probe
    int fixing_calls = 0;
    std::vector<int> fixing_columns;
    bool stop = false;
    int evaluations = 0;
    bool down_only = false;   // branch_score proposes the down child alone
    int branch_calls = 0;
};
ProbeScript g_probe;

// The data block is the library's to release after free_data, which has nothing inside to free.
int probe_build(Environment *, LinObject *, const void *source, void **data) {
    Probe *p = alloc_array<Probe>(1);
    if (!p) return QVRERR_NO_MEMORY;
    *p = *static_cast<const Probe *>(source);
    *data = p;
    return 0;
}
void probe_free(void *) {}
const Probe *probe_of(const LinObject *o) { return static_cast<const Probe *>(o->type_data); }

int probe_after_add(Environment *, Problem *lp, LinObject *o) {
    LinColumnEntry *e = nullptr;
    int status = lin_column_entry_get(lp->data->lin->tables[LIN_TABLE_COLUMNS],
                                      probe_of(o)->column, &e);
    if (!status)
        status = lin_add_var_refs(o, &o->references, &e, 1, LIN_REF_WATCH, probe_of(o)->watch);
    return status;
}

// Violated when the column's value passes 0.5, by that value.
int probe_check(Problem *, LinObject *o, const double *x, double, double *violation) {
    *violation = x[probe_of(o)->column];
    return *violation > 0.5 ? 1 : 0;
}

// One cut x_column <= 0 per call, through the node services.
int probe_cuts(Environment *env, LinObject *o, int kind, CallbackInfo *info, int, int) {
    ++g_probe.cut_calls;
    g_probe.cbredlp_seen = run_mip(env)->mipcbredlp;
    const int j = probe_of(o)->column;
    const double one = 1.0;
    return info->lin_services->add_cut(env, info, kind, 1, 0.0, 'L', &j, &one);
}

// The probe's column gets upper bound 0 and the next column lower bound 1.
int probe_global(Environment *, Problem *, MipContext *, LinObject *o, BoundChangeList *list) {
    const int j = probe_of(o)->column;
    int status = node_bcl_add(list, j, 'U', 0.0, 'B');
    return status ? status : node_bcl_add(list, j + 1, 'L', 1.0, 'B');
}

// A fixing of the watched column fixes the next column at 0.
int probe_fixing(Environment *, LinObject *o, CallbackInfo *, BoundChangeList *list,
                 LinColumnEntry *fixed, int *stop) {
    ++g_probe.fixing_calls;
    g_probe.fixing_columns.push_back(fixed->position);
    if (g_probe.stop) {
        *stop = 1;
        return 0;
    }
    return node_bcl_add(list, probe_of(o)->column + 1, 'U', 0.0, 'B');
}

// Two children on the probe's column: x <= 0 and x >= 1.
double probe_branch(Environment *, LinObject *o, int, CallbackInfo *info, double *second,
                    int *children, int *status) {
    const int j = probe_of(o)->column;
    ++g_probe.branch_calls;
    const int n = g_probe.down_only ? 1 : 2;
    *second = 0.0;
    *children = n;
    *status = br_array_grow(&info->lin_proposals, &info->lin_proposals_allocated, n);
    if (*status) return 1e20;
    br_set(&info->lin_proposals[0], 'D', j, -1, 0.5, -1, 0.0, 0.0);
    if (n == 2) br_set(&info->lin_proposals[1], 'U', j, -1, 0.5, -1, 1.0, 0.0);
    info->lin_proposals_used = n;
    return g_probe.branch_score[j];
}

int probe_entries(LinObject *, int *count) {
    *count = 3;
    return 0;
}
int probe_evaluate(Environment *, Problem *, LinObject *, int count, const int *index,
                   const char *, double, double *lower, double *upper, int) {
    ++g_probe.evaluations;
    for (int k = 0; k < count; ++k) {
        lower[index[k]] = 5.0;
        upper[index[k]] = -2.0;
    }
    return 0;
}

void register_probe(Environment *env) {
    ASSERT_EQ(lin_type_register(env, kProbeType, probe_after_add, probe_build, probe_free,
                                nullptr, probe_check, nullptr, nullptr),
              0);
    ASSERT_EQ(lin_type_set_cut_callback(env, kProbeType, probe_cuts, probe_global,
                                        probe_fixing),
              0);
    LinTypeRecord *rec = env->lin_types[kProbeType];
    rec->branch_score = probe_branch;
    rec->entry_count = probe_entries;
    rec->evaluate_entries = probe_evaluate;
}

// A probe object on the problem (as a child of parent when given).
LinObject *add_probe(Environment *env, Problem *lp, Probe p, LinObject *parent = nullptr) {
    EXPECT_EQ(lin_container_ensure(env, lp), 0);
    LinContainer *c = lp->data->lin;
    LinObject *tmp = nullptr;
    EXPECT_EQ(lin_object_create(env, c, &tmp, &p, -1, kProbeType), 0);
    c->linearising = parent;
    EXPECT_EQ(lin_add_object(env, lp, tmp, 0), 0);
    c->linearising = nullptr;
    lin_object_free(env, &tmp);
    const LinList &list = parent ? parent->children : c->objects;
    return static_cast<LinObject *>(list.tail->item);
}

// Binaries x0..x2 with x0 + x1 + x2 <= 2, maximise 3 x0 + 2 x1 + x2; the search's records
// made by hand around it, the node LP solved once.
struct HookSearch {
    TestEnv t;
    Environment *env = t.env;
    Problem *lp = nullptr;
    Capture warnings;
    MipContext *ctx = nullptr;
    MipThread *th = nullptr;
    Problem *node_lp = nullptr;
    NodeLpEngines engines = *solve_node_lp_engines();
    CallbackInfo info{};

    explicit HookSearch(const std::vector<Probe> &probes = {}, bool children = false) {
        g_probe = ProbeScript{};
        capture_warnings();
        register_probe(env);
        int status = 0;
        lp = QVRcreateprob(env, &status, "hooks");
        const double obj[] = {3, 2, 1}, lb[] = {0, 0, 0}, ub[] = {1, 1, 1}, val[] = {1, 1, 1};
        const int beg[] = {0, 1, 2}, cnt[] = {1, 1, 1}, ind[] = {0, 0, 0};
        const double rhs = 2;
        EXPECT_EQ(QVRcopylp(env, lp, 3, 1, -1, obj, &rhs, "L", beg, cnt, ind, val, lb, ub,
                            nullptr),
                  0);
        EXPECT_EQ(QVRcopyctype(env, lp, "BBB"), 0);
        LinObject *first = nullptr;
        for (const Probe &p : probes) {
            LinObject *o = add_probe(env, lp, p, children ? first : nullptr);
            if (!first) first = o;
        }
        make_records();
    }
    // A model of the builder's in place of the binaries.
    explicit HookSearch(Problem *(*build)(Environment *, double), double arg) {
        capture_warnings();
        lp = build(env, arg);
        make_records();
    }
    void make_records() {
        EXPECT_EQ(lp_make_current(env, lp), 0);   // the disjunctive columns may be pending
        attach_search_records(env, lp, &engines, &ctx, &th, &node_lp);
        const LpData *d = lp->data;
        mcb_info_init(&info, lp, lp, ctx, env, node_lp, lp->mip, d->ctype, d->sos, d->lin, 0);
    }
    ~HookSearch() { QVRfreeprob(env, &lp); }
    // Solves the node LP; its status.
    int solve() {
        SubproblemResult sub{};
        EXPECT_EQ(mip_solve_node_lp(env, ctx, node_lp, lp->mip, lp->data->ctype, 0.0, 1e75, 0,
                                    NODE_ALG_DUAL, &sub, nullptr, &th->node_objective, th->x),
                  0);
        return QVRgetstat(env, node_lp);
    }
    // The linearisation cuts of a lin_cuts_all call.
    int cuts() {
        int added = -1, local = -1;
        EXPECT_EQ(lin_cuts_all(env, &info, nullptr, &added, &local, 100, 0), 0);
        return added;
    }
    const CutStore *slot() const { return ctx->cut_pool->new_cuts[0]; }
    void capture_warnings() {
        QVRCHANNELptr warn = nullptr;
        QVRgetchannels(env, nullptr, &warn, nullptr, nullptr);
        QVRaddfuncdest(env, warn, &warnings, Capture::sink);
    }
};

}  // namespace

// Disjunctive constraints have no check: never counted. Probe objects count when x passes
// 0.5 on their column; a child with a larger result or violation speaks for its parent.
TEST(LinHooks, CheckInfeasibleCountsViolatedObjects) {
    {
        TestEnv t;
        int status = 0;
        Problem *lp = QVRcreateprob(t.env, &status, "disj");
        const double lb = 0, ub = 10;
        ASSERT_EQ(QVRnewcols(t.env, lp, 1, nullptr, &lb, &ub, nullptr, nullptr), 0);
        const int disjbeg[] = {0, 1}, rowbeg[] = {0, 1}, rowind[] = {0, 0};
        const double rowval[] = {1, 1}, rhs[] = {2, 8};
        ASSERT_EQ(QVRadddisjcst(t.env, lp, 2, 2, 2, disjbeg, rowbeg, rowval, rowind, rhs, "LG",
                                1, -1, 1e20),
                  0);
        const double x[] = {5, 0.5, 0.5};
        int count = -1;
        double sum = -1;
        EXPECT_EQ(lin_check_infeasible(t.env, lp, lp->data->lin, x, 1e-6, &count, &sum), 0);
        EXPECT_EQ(count, 0);
        EXPECT_EQ(sum, 0.0);
        QVRfreeprob(t.env, &lp);
    }
    struct Case {
        const char *name;
        bool children;
        std::vector<double> x;
        int count;
        double sum;
    };
    const Case cases[] = {
        {"two objects, one violated", false, {0.9, 0.2, 0}, 1, 0.9},
        {"two objects, both violated", false, {0.9, 0.7, 0}, 2, 1.6},
        {"child violated, parent not", true, {0.2, 0.8, 0}, 1, 0.8},
        {"both violated: larger violation", true, {0.6, 0.9, 0}, 1, 0.9},
        {"none violated", true, {0.1, 0.2, 0}, 0, 0.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HookSearch s({{0, 0}, {1, 0}}, c.children);
        int count = -1;
        double sum = -1;
        EXPECT_EQ(lin_check_infeasible(s.env, s.lp, s.lp->data->lin, c.x.data(), 1e-6, &count,
                                       &sum),
                  0);
        EXPECT_EQ(count, c.count);
        EXPECT_NEAR(sum, c.sum, 1e-12);
    }
    int count = -1;
    double sum = -1;
    EXPECT_EQ(lin_check_infeasible(nullptr, nullptr, nullptr, nullptr, 0, &count, &sum), 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(sum, 0.0);
}

// The walk calls the object and its child while the thread's store is below the limit, under
// MIPCBREDLP 1, and reports the cuts added; a limit not above the store's count calls nobody.
TEST(LinHooks, CutsAllWalksBelowTheLimit) {
    HookSearch s({{0, 0}, {1, 0}}, true);
    ASSERT_EQ(QVRsetintparam(s.env, QVR_PARAM_MIPCBREDLP, 0), 0);
    int added = -1, local = -1;
    EXPECT_EQ(lin_cuts_all(s.env, &s.info, nullptr, &added, &local, 0, 0), 0);
    EXPECT_EQ(g_probe.cut_calls, 0);
    EXPECT_EQ(added, 0);
    EXPECT_EQ(lin_cuts_all(s.env, &s.info, nullptr, &added, &local, 10, 0), 0);
    EXPECT_EQ(g_probe.cut_calls, 2);
    EXPECT_EQ(g_probe.cbredlp_seen, 1);
    EXPECT_EQ(run_mip(s.env)->mipcbredlp, 0);
    EXPECT_EQ(added, 2);
    EXPECT_EQ(local, 0);
    ASSERT_EQ(s.slot()->count, 2);
    EXPECT_EQ(s.slot()->entries[0].type, CUT_LINEARISED);
    // The store now holds 2: a limit of 2 calls nobody, 3 calls the parent only.
    EXPECT_EQ(lin_cuts_all(s.env, &s.info, nullptr, &added, &local, 2, 0), 0);
    EXPECT_EQ(g_probe.cut_calls, 2);
    EXPECT_EQ(added, 0);
}

// The types' global changes reach the context's bounds and the node problem, not the
// problem's own bounds (the caller's model when nothing is presolved); the flag is cleared.
TEST(LinHooks, GlobalBoundsApplyTheTypesChanges) {
    HookSearch s({{0, 0}});
    s.ctx->ext_flag = 1;
    EXPECT_EQ(lin_global_bounds_all(s.env, s.lp, s.ctx), 0);
    EXPECT_EQ(s.ctx->global_ub[0], 0.0);
    EXPECT_EQ(s.ctx->global_lb[1], 1.0);
    EXPECT_EQ(s.ctx->ext_flag, 0);
    double ub0 = -1, lb1 = -1;
    EXPECT_EQ(QVRgetub(s.env, s.node_lp, &ub0, 0, 0), 0);
    EXPECT_EQ(QVRgetlb(s.env, s.node_lp, &lb1, 1, 1), 0);
    EXPECT_EQ(ub0, 0.0);
    EXPECT_EQ(lb1, 1.0);
    EXPECT_EQ(QVRgetub(s.env, s.lp, &ub0, 0, 0), 0);
    EXPECT_EQ(QVRgetlb(s.env, s.lp, &lb1, 1, 1), 0);
    EXPECT_EQ(ub0, 1.0);
    EXPECT_EQ(lb1, 0.0);
}

// A bound change of a watched column reaches its watcher, whose change is recorded at the
// node and set in the node LP, and is passed on in the next round (no watcher there); a type
// that stops ends the hook with the flag set. Without watchers nothing is called.
TEST(LinHooks, PropagateFixingsFollowsWatchedColumns) {
    for (bool stop : {false, true}) {
        SCOPED_TRACE(stop ? "stop" : "propagate");
        HookSearch s({{0, 1}});
        ASSERT_EQ(s.lp->data->lin->has_fixing, 1);
        g_probe.stop = stop;
        ASSERT_EQ(node_record_bound_change(s.th, s.node_lp, 1, 0, 'U', 0.0, 'B'), 0);
        int flag = -1;
        EXPECT_EQ(lin_propagate_fixings(s.env, &s.info, &flag), 0);
        EXPECT_EQ(flag, stop ? 1 : 0);
        EXPECT_EQ(g_probe.fixing_columns, std::vector<int>{0});
        double ub1 = -1;
        EXPECT_EQ(QVRgetub(s.env, s.node_lp, &ub1, 1, 1), 0);
        EXPECT_EQ(ub1, stop ? 1.0 : 0.0);
        int lower = -1, upper = -1;
        node_bcl_find(s.th->node_bounds, 1, &lower, &upper);
        EXPECT_EQ(upper >= 0, !stop);
        // Changes already passed on are not offered again.
        EXPECT_EQ(lin_propagate_fixings(s.env, &s.info, &flag), 0);
        EXPECT_EQ(g_probe.fixing_calls, 1);
    }
    HookSearch s({{0, 0}});
    ASSERT_EQ(node_record_bound_change(s.th, s.node_lp, 1, 0, 'U', 0.0, 'B'), 0);
    int flag = -1;
    EXPECT_EQ(lin_propagate_fixings(s.env, &s.info, &flag), 0);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(g_probe.fixing_calls, 0);
}

// An object whose score beats the candidate's replaces the records, its children taking the
// old records' sequence numbers; a worse one leaves them. The run's settings read as before.
TEST(LinHooks, BranchTakesBetterProposals) {
    struct Case {
        const char *name;
        double scores[2];
        double candidate;     // larger is better
        bool replaced;
        int column;
    };
    const Case cases[] = {
        {"better than the candidate", {3, 1e20}, -5, true, 0},
        {"worse than the candidate", {7, 1e20}, -5, false, -1},
        {"the better of two objects", {4, 2}, -5, true, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HookSearch s({{0, 0}, {1, 0}});
        g_probe.branch_score[0] = c.scores[0];
        g_probe.branch_score[1] = c.scores[1];
        ASSERT_EQ(s.lp->data->lin->has_branching, 1);
        const int early = run_lp(s.env)->spx_early_accept;
        const int cbredlp = run_mip(s.env)->mipcbredlp;
        BranchRecord *records = nullptr;
        int capacity = 0, count = 2, reuse = 0, level = 0;
        ASSERT_EQ(br_array_grow(&records, &capacity, 2), 0);
        br_set(&records[0], 'D', 2, -1, 0.5, 7, 0.0, 0.0);
        br_set(&records[1], 'U', 2, -1, 0.5, 8, 1.0, 0.0);
        double score = c.candidate;
        s.th->lin_node_state = 4;
        EXPECT_EQ(lin_branch(s.env, &s.info, &level, &score, &records, &capacity, &count,
                             &reuse),
                  0);
        EXPECT_EQ(run_lp(s.env)->spx_early_accept, early);
        EXPECT_EQ(run_mip(s.env)->mipcbredlp, cbredlp);
        ASSERT_EQ(count, 2);
        const int expected_column = c.replaced ? c.column : 2;
        for (int i = 0; i < 2; ++i) EXPECT_EQ(records[i].column, expected_column);
        EXPECT_EQ(records[0].seqnum, 7);
        EXPECT_EQ(records[1].seqnum, 8);
        if (c.replaced) {
            EXPECT_EQ(score, -std::min(c.scores[0], c.scores[1]));
            EXPECT_EQ(reuse, 2);
            EXPECT_GE(s.th->lin_branch_value, 1e-10);
        } else {
            EXPECT_EQ(score, c.candidate);
        }
        br_array_free(&records, capacity);
    }
}

// With the level mode on, an object above the current level branches whatever its score and
// raises the level; objects below it are passed over. A level already past and numbers to
// reuse keep the records.
TEST(LinHooks, BranchLevels) {
    HookSearch s({{0, 0}, {1, 0}});
    LinList &objects = s.lp->data->lin->objects;
    LinObject *low = static_cast<LinObject *>(objects.sentinel.next->item);
    LinObject *high = static_cast<LinObject *>(objects.sentinel.next->next->item);
    low->level = 0;
    high->level = 3;
    g_probe.branch_score[0] = 1;   // the low object scores best
    g_probe.branch_score[1] = 7;
    s.th->lin_level_mode = 1;
    s.th->lin_node_state = 4;
    BranchRecord *records = nullptr;
    int capacity = 0, count = 0, reuse = 0, level = 1;
    double score = -5;
    ASSERT_EQ(lin_branch(s.env, &s.info, &level, &score, &records, &capacity, &count, &reuse),
              0);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(records[0].column, 1);
    EXPECT_EQ(level, 3);
    // The thread's level below the current one with numbers to reuse: the records stay.
    s.th->lin_level = 0;
    g_probe.branch_score[1] = 0.5;
    ASSERT_EQ(lin_branch(s.env, &s.info, &level, &score, &records, &capacity, &count, &reuse),
              0);
    EXPECT_EQ(score, -7.0);
    br_array_free(&records, capacity);
}

// Entries are evaluated once, while the object is violated, and kept relative to the offset
// within [0, incumbent - offset].
TEST(LinHooks, EvaluationKeepsValuesOnce) {
    HookSearch s({{0, 0}});
    LinObject *o = static_cast<LinObject *>(s.lp->data->lin->objects.sentinel.next->item);
    s.th->lin_offset = 1.0;
    const double x[] = {0.9, 0, 0};
    const double sense = s.node_lp->data->objsen;
    ASSERT_EQ(lin_evaluate_object(s.env, s.node_lp, s.th, s.ctx, o, x, "BBB", 10), 0);
    ASSERT_NE(o->entry_states, nullptr);
    EXPECT_EQ(g_probe.evaluations, 1);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(o->entry_states[k], -1);
        EXPECT_EQ(o->lower_values[k], std::max(sense * 5.0 - 1.0, 0.0));
        EXPECT_EQ(o->upper_values[k], std::max(sense * -2.0 - 1.0, 0.0));
    }
    ASSERT_EQ(lin_evaluate_object(s.env, s.node_lp, s.th, s.ctx, o, x, "BBB", 10), 0);
    EXPECT_EQ(g_probe.evaluations, 1);
    // Not violated: nothing listed, nothing made.
    HookSearch quiet({{0, 0}});
    LinObject *q = static_cast<LinObject *>(quiet.lp->data->lin->objects.sentinel.next->item);
    const double x0[] = {0.1, 0, 0};
    ASSERT_EQ(lin_evaluate_object(quiet.env, quiet.node_lp, quiet.th, quiet.ctx, q, x0, "BBB",
                                  10),
              0);
    EXPECT_EQ(q->entry_states, nullptr);
}

// A 'G' cut is stored negated as 'L' with linearisation type; the argument checks come in
// order and read no array before they pass.
TEST(LinHooks, AddCutChecksAndStores) {
    HookSearch s;
    const int ind[] = {1, 2};
    const double val[] = {1, 2};
    ASSERT_EQ(lin_ctx_add_cut(s.env, &s.info, 0, 2, 3.0, 'G', ind, val), 0);
    ASSERT_EQ(s.slot()->count, 1);
    const CutEntry &e = s.slot()->entries[0];
    EXPECT_EQ(e.type, CUT_LINEARISED);
    EXPECT_EQ(kCutTypeLetters[e.type], 'l');
    EXPECT_EQ(e.sense, 'L');
    EXPECT_EQ(e.rhs, -3.0);
    ASSERT_EQ(e.nnz, 2);
    EXPECT_EQ(std::vector<int>(e.ind, e.ind + 2), (std::vector<int>{1, 2}));
    EXPECT_EQ(std::vector<double>(e.val, e.val + 2), (std::vector<double>{-1, -2}));

    struct Case {
        const char *name;
        int kind, count;
        const int *ind;
        const double *val;
        int sense;
        int code;
    };
    const int *bad_ind = reinterpret_cast<const int *>(16);   // never to be read
    const double *bad_val = reinterpret_cast<const double *>(16);
    const Case cases[] = {
        {"negative count", 0, -1, bad_ind, bad_val, 'L', QVRERR_BAD_ARGUMENT},
        {"nonzero kind", 1, 2, bad_ind, bad_val, 'L', QVRERR_BAD_ARGUMENT},
        {"NULL indices", 0, 2, nullptr, val, 'L', QVRERR_NULL_POINTER},
        {"NULL values", 0, 2, ind, nullptr, 'L', QVRERR_NULL_POINTER},
        {"illegal sense", 0, 2, ind, val, 'X', Err::BadSense},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        s.t.errors.lines.clear();
        EXPECT_EQ(lin_ctx_add_cut(s.env, &s.info, c.kind, c.count, 1.0, c.sense, c.ind, c.val),
                  c.code);
        EXPECT_EQ(s.slot()->count, 1);
        ASSERT_EQ(s.t.errors.lines.size(), 1u);
    }
    EXPECT_NE(s.t.errors.all().find("Illegal sense entry 1"), std::string::npos);
    CallbackInfo bare{};
    EXPECT_EQ(lin_ctx_add_cut(s.env, &bare, 0, 2, 1.0, 'L', ind, val), Err::NotMip);
    EXPECT_EQ(lin_ctx_add_cut(nullptr, &s.info, 0, 2, 1.0, 'L', ind, val),
              QVRERR_NO_ENVIRONMENT);
}

// The node services: bounds of a column range start at the caller's first entry, types,
// problem and records; kind 3 refuses the thread and the context.
TEST(LinHooks, NodeServices) {
    HookSearch s;
    const LinNodeServices *svc = s.info.lin_services;
    ASSERT_NE(svc, nullptr);
    ASSERT_EQ(QVRchgbds(s.env, s.node_lp, 1, std::vector<int>{1}.data(), "U",
                        std::vector<double>{0}.data()),
              0);
    double lb[2] = {-1, -1}, ub[2] = {-1, -1};
    EXPECT_EQ(svc->node_bounds(s.env, 0, &s.info, lb, ub, 1, 2), 0);
    EXPECT_EQ(ub[0], 0.0);
    EXPECT_EQ(ub[1], 1.0);
    EXPECT_EQ(lb[0], 0.0);
    char types[3] = {};
    EXPECT_EQ(svc->get_ctype(s.env, 0, &s.info, types, 0, 2), 0);
    EXPECT_EQ(std::string(types, 3), "BBB");
    Problem *p = nullptr;
    MipThread *t = nullptr;
    MipContext *c = nullptr;
    EXPECT_EQ(svc->get_lp(s.env, 0, &s.info, &p), 0);
    EXPECT_EQ(p, s.node_lp);
    EXPECT_EQ(svc->get_thread(s.env, 0, &s.info, &t), 0);
    EXPECT_EQ(t, s.th);
    EXPECT_EQ(svc->get_mip(s.env, 0, &s.info, &c), 0);
    EXPECT_EQ(c, s.ctx);
    EXPECT_EQ(svc->get_thread(s.env, 3, &s.info, &t), QVRERR_BAD_ARGUMENT);
    EXPECT_EQ(svc->get_mip(s.env, 3, &s.info, &c), QVRERR_BAD_ARGUMENT);
    EXPECT_EQ(svc->thread_nodes(s.th), 0);
    EXPECT_EQ(svc->cut_row_start(s.ctx), 1);
}

namespace {

// x0 in [0, 10] continuous, x0 <= 2 or x0 >= 8 (big-M, binaries x1 and x2), x0 <= 7,
// maximise x0: the root LP sits at x0 = 7, between the disjuncts.
struct DisjSearch : HookSearch {
    static Problem *model(Environment *env, double ub) {
        int status = 0;
        Problem *lp = QVRcreateprob(env, &status, "disj");
        const double obj = 1, lb = 0, rhs = 7, val = 1;
        const int beg = 0, cnt = 1, ind = 0;
        EXPECT_EQ(QVRcopylp(env, lp, 1, 1, -1, &obj, &rhs, "L", &beg, &cnt, &ind, &val, &lb,
                            &ub, nullptr),
                  0);
        const int disjbeg[] = {0, 1}, rowbeg[] = {0, 1}, rowind[] = {0, 0};
        const double rowval[] = {1, 1}, drhs[] = {2, 8};
        EXPECT_EQ(QVRadddisjcst(env, lp, 2, 2, 2, disjbeg, rowbeg, rowval, rowind, drhs, "LG",
                                1, -1, 1e20),
                  0);
        return lp;
    }
    explicit DisjSearch(double ub = 10) : HookSearch(model, ub) {}
};

// The left-hand side of cut e at x.
double activity(const CutEntry &e, const std::vector<double> &x) {
    double a = 0;
    for (int k = 0; k < e.nnz; ++k) a += e.val[k] * x[e.ind[k]];
    return a;
}

}  // namespace

// At the root the violated disjunction gives one 'G' cut, stored as 'L', that removes the LP
// point and keeps both sides (x0 = 2 with its binary, x0 = 7 is not a point of the model but
// x0 = 0 is); the constraint works twice and then no more; a later node gets nothing.
TEST(DisjCuts, RootCutsWithinThePassLimit) {
    DisjSearch s;
    ASSERT_EQ(s.solve(), 1);
    double x0 = 0;
    ASSERT_EQ(QVRgetx(s.env, s.node_lp, &x0, 0, 0), 0);
    ASSERT_NEAR(x0, 7.0, 1e-9);
    ASSERT_EQ(QVRgetnumcols(s.env, s.node_lp), 3);
    EXPECT_EQ(s.cuts(), 1);
    ASSERT_EQ(s.slot()->count, 1);
    const CutEntry &e = s.slot()->entries[0];
    EXPECT_EQ(e.type, CUT_LINEARISED);
    EXPECT_EQ(e.sense, 'L');
    std::vector<double> lp_x(3);
    ASSERT_EQ(QVRgetx(s.env, s.node_lp, lp_x.data(), 0, 2), 0);
    EXPECT_GT(activity(e, lp_x), e.rhs + 1e-6);
    for (const std::vector<double> &x : {std::vector<double>{2, 1, 0}, {0, 1, 0}, {1, 1, 0}})
        EXPECT_LE(activity(e, x), e.rhs + 1e-9);
    EXPECT_EQ(s.cuts(), 1);   // the second pass
    EXPECT_EQ(s.cuts(), 0);   // the pass limit is 2
    const LinObject *o = static_cast<LinObject *>(s.lp->data->lin->objects.sentinel.next->item);
    EXPECT_EQ(static_cast<const DisjunctiveData *>(o->type_data)->cut_passes, 3);

    DisjSearch node;
    ASSERT_EQ(node.solve(), 1);
    node.th->nodes_done = 1;
    EXPECT_EQ(node.cuts(), 0);
    EXPECT_EQ(node.slot()->count, 0);
}

// A point where a disjunct holds within EPRHS gets no cut.
TEST(DisjCuts, NoCutWhenEnoughDisjunctsHold) {
    for (double ub : {2.0, 2.0 + 5e-7}) {
        SCOPED_TRACE(ub);
        DisjSearch s(ub);
        ASSERT_EQ(QVRsetdblparam(s.env, QVR_PARAM_EPRHS, 1e-6), 0);
        ASSERT_EQ(s.solve(), 1);
        EXPECT_EQ(s.cuts(), 0);
    }
}

// Without an optimal basis of the root LP no cut is made; the warning only under MIPDISPLAY.
TEST(DisjCuts, NoBasisWarnsUnderDisplay) {
    for (int display : {0, 1}) {
        SCOPED_TRACE(display);
        DisjSearch s;
        s.th->display = display;
        s.warnings.lines.clear();
        EXPECT_EQ(s.cuts(), 0);
        EXPECT_EQ(s.slot()->count, 0);
        EXPECT_EQ(s.warnings.all(),
                  display ? "Warning: cannot generate Gomory cuts.\n" : std::string());
    }
}

// The cuts flag of the constraint and the skip flag of the walk both keep the slot idle.
TEST(DisjCuts, FlagsKeepTheSlotIdle) {
    DisjSearch s;
    ASSERT_EQ(s.solve(), 1);
    LinObject *o = static_cast<LinObject *>(s.lp->data->lin->objects.sentinel.next->item);
    DisjunctiveData *d = static_cast<DisjunctiveData *>(o->type_data);
    int added = -1, local = -1;
    EXPECT_EQ(lin_cuts_all(s.env, &s.info, nullptr, &added, &local, 100, 1), 0);
    EXPECT_EQ(added, 0);
    d->cuts = 0;
    EXPECT_EQ(s.cuts(), 0);
    EXPECT_EQ(d->cut_passes, 0);
}

namespace {

// Two continuous columns x, y in [0, 6] x [0, 5] with one row and a disjunction of two
// one-row disjuncts, maximising c x + d y; coefficients of mixed sizes so that scaling moves
// them. The binaries of the disjuncts follow as columns 2 and 3.
struct TwoSided {
    double row[3];            // a x + b y <= r
    double disj[2][3];        // disjunct k: p x + q y (sense) s
    char senses[3];
    double obj[2];
    bool integer_x = false;   // x of type 'I': the cut need hold at integer x only
    double range = 0;         // above 0: the row is ranged, r <= a x + b y <= r + range
};

Problem *two_sided_model(Environment *env, const TwoSided &m) {
    int status = 0;
    Problem *lp = QVRcreateprob(env, &status, "two");
    const double lb[] = {0, 0}, ub[] = {6, 5};
    const int beg[] = {0, 1}, cnt[] = {1, 1}, ind[] = {0, 0};
    const double val[] = {m.row[0], m.row[1]};
    EXPECT_EQ(QVRcopylp(env, lp, 2, 1, -1, m.obj, &m.row[2], m.range > 0 ? "R" : "L", beg, cnt,
                        ind, val, lb, ub, m.range > 0 ? &m.range : nullptr),
              0);
    const int disjbeg[] = {0, 1}, rowbeg[] = {0, 2}, rowind[] = {0, 1, 0, 1};
    const double rowval[] = {m.disj[0][0], m.disj[0][1], m.disj[1][0], m.disj[1][1]};
    const double rhs[] = {m.disj[0][2], m.disj[1][2]};
    EXPECT_EQ(QVRadddisjcst(env, lp, 2, 2, 4, disjbeg, rowbeg, rowval, rowind, rhs, m.senses, 1,
                            -1, 1e20),
              0);
    if (m.integer_x) {
        const int j = 0;
        const char t = 'I';
        EXPECT_EQ(QVRchgctype(env, lp, 1, &j, &t), 0);
    }
    return lp;
}

const TwoSided *g_two = nullptr;
Problem *build_two(Environment *env, double scaind) {
    EXPECT_EQ(QVRsetintparam(env, QVR_PARAM_SCAIND, static_cast<int>(scaind)), 0);
    return two_sided_model(env, *g_two);
}

bool holds(double a, char sense, double rhs) {
    return (sense == 'G' || a <= rhs + 1e-9) && (sense == 'L' || a >= rhs - 1e-9);
}

}  // namespace

// The root cut of each model, scaled or not, removes the LP point and holds at every point of
// a fine grid that meets the row and a disjunct, with that disjunct's binary at 1.
TEST(DisjCuts, CutsHoldOnEveryPointOfTheDisjunction) {
    // Each LP optimum lies between the disjuncts.
    const TwoSided models[] = {
        {{1, 1, 8}, {{1, 0, 1}, {1, 0, 5}}, "LG", {0.1, 1}},
        {{300, 2, 1500}, {{3, -2, 1}, {5, -7, 20}}, "LG", {1, 1}},
        {{1, 4, 18}, {{0.01, 0, 0.02}, {0, 100, 400}}, "LG", {1, 1}},
        {{2, 1, 11}, {{1, -1, -3}, {-1, 1, -3}}, "LL", {1, 1}},
        {{1, 1, 8}, {{1, 0, 1}, {1, 0, 5}}, "EE", {0.1, 1}},
        {{2, 3, 17.5}, {{1, 1, 2.5}, {1, -1, 1.5}}, "LG", {0.1, 1}, true},
        {{1, 1, 7.5}, {{1, 0, 1}, {1, 0, 5}}, "LG", {0.1, 1}, true},
        {{1, 1, 3}, {{1, 0, 1}, {1, 0, 5}}, "LG", {0.1, 1}, false, 5},
    };
    int made = 0, scaled = 0;
    for (const TwoSided &m : models) {
        for (int scaind : {-1, 0, 1}) {
            SCOPED_TRACE("model " + std::to_string(&m - models) + " SCAIND " +
                         std::to_string(scaind));
            g_two = &m;
            HookSearch s(build_two, scaind);
            ASSERT_EQ(s.solve(), 1);
            scaled += lp_is_scaled(s.node_lp, nullptr) != 0;
            const int got = s.cuts();
            if (got == 0) continue;
            ++made;
            const CutEntry &e = s.slot()->entries[0];
            std::vector<double> lp_x(4);
            ASSERT_EQ(QVRgetx(s.env, s.node_lp, lp_x.data(), 0, 3), 0);
            EXPECT_GT(activity(e, lp_x), e.rhs + 1e-7);
            for (int gx = 0; gx <= 60; ++gx)
                for (int gy = 0; gy <= 50; ++gy) {
                    const double x = gx * 0.1, y = gy * 0.1;
                    if (m.integer_x && gx % 10 != 0) continue;
                    const double a = m.row[0] * x + m.row[1] * y;
                    if (a > m.row[2] + std::max(m.range, 0.0) + 1e-9) continue;
                    if (m.range > 0 && a < m.row[2] - 1e-9) continue;
                    for (int k = 0; k < 2; ++k) {
                        const double ak = m.disj[k][0] * x + m.disj[k][1] * y;
                        if (!holds(ak, m.senses[k], m.disj[k][2])) continue;
                        const std::vector<double> point = {x, y, k == 0 ? 1.0 : 0.0,
                                                           k == 1 ? 1.0 : 0.0};
                        EXPECT_LE(activity(e, point), e.rhs + 1e-7) << x << " " << y << " " << k;
                    }
                }
        }
    }
    EXPECT_EQ(made, 21);   // the ranged row's slack leaves the last model without a cut
    EXPECT_GT(scaled, 0);   // the unscaling of the rows is tried too
}

namespace {

// Binaries with the given objective (maximised) and their sum at most 2, a probe on column 0,
// solved without presolve; the final values (empty when the run failed).
std::vector<double> run_binaries(TestEnv &t, std::vector<double> obj) {
    const int n = static_cast<int>(obj.size());
    int status = 0;
    Problem *lp = QVRcreateprob(t.env, &status, "probe");
    const std::vector<double> lb(n, 0.0), ub(n, 1.0), val(n, 1.0);
    std::vector<int> beg(n), cnt(n, 1), ind(n, 0);
    for (int j = 0; j < n; ++j) beg[j] = j;
    const double rhs = 2;
    EXPECT_EQ(QVRcopylp(t.env, lp, n, 1, -1, obj.data(), &rhs, "L", beg.data(), cnt.data(),
                        ind.data(), val.data(), lb.data(), ub.data(), nullptr),
              0);
    EXPECT_EQ(QVRcopyctype(t.env, lp, std::string(n, 'B').data()), 0);
    add_probe(t.env, lp, {0, 0});
    EXPECT_EQ(QVRsetintparam(t.env, QVR_PARAM_PREIND, 0), 0);
    EXPECT_EQ(QVRsetintparam(t.env, QVR_PARAM_MIPDISPLAY, 0), 0);
    std::vector<double> x(n, -1.0), bounds(n, -1.0);
    EXPECT_EQ(QVRmipopt(t.env, lp), 0);
    EXPECT_EQ(QVRgetstat(t.env, lp), 101);
    if (QVRgetmipx(t.env, lp, x.data(), 0, n - 1) != 0) x.clear();
    // The caller's model keeps its bounds whatever the types did in the search.
    EXPECT_EQ(QVRgetub(t.env, lp, bounds.data(), 0, n - 1), 0);
    EXPECT_EQ(bounds, ub);
    QVRfreeprob(t.env, &lp);
    return x;
}

// The probe as a type that only forbids x0 = 1 (its check) and branches it down.
void register_branching_probe(TestEnv &t) {
    g_probe = ProbeScript{};
    g_probe.down_only = true;
    g_probe.branch_score[0] = 1;
    register_probe(t.env);
    t.env->lin_types[kProbeType]->global_bounds = nullptr;   // branching alone decides
    t.env->lin_types[kProbeType]->separate_cuts = nullptr;
}

}  // namespace

// A whole run with a type that forbids x0 = 1 (its check) and branches it down: the integral
// root LP point (1, 1) is no candidate, the type's child gives the optimum (0, 1).
TEST(LinHooks, SearchBranchesOnAViolatedObject) {
    TestEnv t;
    register_branching_probe(t);
    EXPECT_EQ(run_binaries(t, {1, 1}), (std::vector<double>{0, 1}));
    EXPECT_GE(g_probe.branch_calls, 1);
}

namespace {

// Offers (1, 1, 0) of objective 3 without asking for a check; counts its calls.
int offer_violating_point(QVRENVptr, void *, int, void *handle, double *obj, double *x,
                          int *, int *action) {
    ++*static_cast<int *>(handle);
    x[0] = x[1] = 1;
    x[2] = 0;
    *obj = 3;
    *action = 2;
    return 0;
}

}  // namespace

// A heuristic callback's point that a type finds violated never becomes the incumbent, even
// unchecked: the callback cannot know what the types demand.
TEST(LinHooks, HeuristicCallbackPointsMeetTheTypes) {
    TestEnv t;
    register_branching_probe(t);
    int calls = 0;
    ASSERT_EQ(QVRsetheuristiccallbackfunc(t.env, offer_violating_point, &calls), 0);
    EXPECT_EQ(run_binaries(t, {2, 1, 1}), (std::vector<double>{0, 1, 1}));
    EXPECT_GE(calls, 1);
}

// A type's global bounds hold in a whole run (x0 = 0, x1 = 1 by the probe).
TEST(LinHooks, SearchTakesTheGlobalBounds) {
    TestEnv t;
    g_probe = ProbeScript{};
    register_probe(t.env);
    EXPECT_EQ(run_binaries(t, {2, 1, 1}), (std::vector<double>{0, 1, 1}));
}
