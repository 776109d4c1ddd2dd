// The incumbent record: the cutoff rule, offers and the thread entries of a parallel search,
// copying out, the candidate check and the carrying of an incumbent onto a presolved problem.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "env/error_codes.h"
#include "env/memory.h"
#include "mip/incumbent.h"
#include "mip/mip.h"
#include "mip/sos_branching.h"
#include "mip_fixture.h"
#include "model/mip_records.h"
#include "presolve/presolve.h"

namespace {

// Exercises the incumbent record from a bare model up to a presolved pair. A record is created on
// a fixture model, offers go in with a thread and node number, and the tests read back the
// objective, cutoff, vector, statuses and solution count. With several thread entries an offer
// stays in its thread's entry until that thread's best is taken into the shared one. The candidate
// and set checks then judge points by themselves, and the last tests carry an incumbent to a
// reduced problem and fail allocations one by one. Records are declared after their model, so they
// are released before it.
struct Inc {
    IncumbentRecord *r = nullptr;
    explicit Inc(MipModel &m) { EXPECT_EQ(inc_create(&r, m.env(), m.lp), 0); }
    ~Inc() { inc_free(&r); }
};

// The 1e-12 tolerance is tight enough to see the small relative margin of 1e-10: at 200 less a
// difference of 2 the rule gives 198, then takes off 198e-10 = 1.98e-8. The step cases carry no
// such margin.
TEST(Incumbent, CutoffRule) {
    struct Case {
        const char *what;
        double objdif, relobjdif, step, epint, tol, z, want;
    };
    // Columns after the name are objdif, relobjdif, step, epint, tolerance, incumbent value and
    // expected cutoff. A step s gives z - s(1 - epint), so 17 with step 5 becomes 12 + 5e-5. With
    // a subproblem tolerance the cutoff rises by 2 tol (1 + |v|), where v is the value after the
    // difference: -9 less 1 is -10, hence the factor 11.
    const Case cases[] = {
        {"relative difference", 0, 0.01, 0, 1e-5, 0, 200, 198 - 1.98e-8},
        {"absolute difference", 2, 0.01, 0, 1e-5, 0, 200, 198 - 1.98e-8},
        {"step 1", 0, 0, 1, 1e-5, 0, 17, 16.00001},
        {"step 5", 0, 0, 5, 1e-5, 0, 17, 12.00005},
        {"nothing set", 0, 0, 0, 1e-5, 0, -40, -40 - 4e-9},
        // Barrier node LPs without crossover: looser than the incumbent, step ignored.
        {"subproblem tolerance", 0, 0, 5, 1e-5, 1e-6, 17, 17 + 2e-6 * 18},
        {"tolerance and difference", 1, 0, 0, 1e-5, 1e-6, -9, -10 + 2e-6 * 11},
    };
    MipModel m("I", {1}, {}, {});
    Inc inc(m);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        inc.r->objdif = c.objdif;
        inc.r->relobjdif = c.relobjdif;
        inc.r->epint = c.epint;
        inc.r->subproblem_tol = c.tol;
        inc_set_objective_step(inc.r, c.step);
        EXPECT_NEAR(inc_cutoff_for(inc.r, c.z), c.want, 1e-12);
    }
}

// Both kinds of accepted offer raise the solution count, but only one with a vector leaves
// something to copy out. The objective and cutoff therefore stay valid while the getters report
// that no solution is available.
TEST(Incumbent, OffersAreTakenOnlyWhenStrictlyBetter) {
    MipModel m("II", {1, 1}, {}, {});
    Inc inc(m);
    const double x[2] = {1, 2};
    int accepted = -1;
    ASSERT_EQ(inc_offer_solution(inc.r, m.env(), 0, 4, 3.0, x, 0, nullptr, 0, nullptr, nullptr,
                                 &accepted), 0);
    EXPECT_EQ(accepted, 1);
    EXPECT_TRUE(inc_exists(inc.r));
    EXPECT_EQ(inc_solution_count(inc.r), 1);
    EXPECT_EQ(inc_objective(inc.r), 3.0);
    EXPECT_EQ(inc_cutoff(inc.r), inc_cutoff_for(inc.r, 3.0));
    ASSERT_NE(inc_x(inc.r), nullptr);
    EXPECT_EQ(inc_x(inc.r)[1], 2.0);
    // The same objective again is no improvement.
    ASSERT_EQ(inc_offer_value(inc.r, m.env(), 0, 5, 3.0, &accepted), 0);
    EXPECT_EQ(accepted, 0);
    // The refused offer came from node 5, so node 4 shows that a refusal leaves the record
    // untouched.
    EXPECT_EQ(inc.r->shared.node, 4);
    // A better value alone replaces the vector.
    ASSERT_EQ(inc_offer_value(inc.r, m.env(), 0, 6, 2.5, &accepted), 0);
    EXPECT_EQ(accepted, 1);
    EXPECT_EQ(inc_x(inc.r), nullptr);
    double out[2];
    EXPECT_EQ(inc_get(inc.r, nullptr, out, nullptr, nullptr, nullptr, nullptr),
              Err::IntSolnUnavailable);
    // Starting at -1 proves that the count is written as 0 even on the error return.
    int count = -1;
    EXPECT_EQ(inc_get_integer_values(inc.r, nullptr, nullptr, nullptr, &count),
              Err::IntSolnUnavailable);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(inc_solution_count(inc.r), 2);
}

// Objectives run 10 (shared), 8 (thread 2), then 9 (refused by thread 2, although better than the
// shared 10). The merge returns 1 when it improves the shared incumbent and 0 when it does not.
TEST(Incumbent, ThreadEntriesStayPrivateUntilMerged) {
    MipModel m("II", {1, 1}, {}, {});
    Inc inc(m);
    int accepted = 0;
    ASSERT_EQ(inc_offer_value(inc.r, m.env(), 0, 1, 10.0, &accepted), 0);
    // New entries start from the shared incumbent, so each thread already refuses anything not
    // better than 10.
    ASSERT_EQ(inc_set_thread_entries(inc.r, 3), 0);
    EXPECT_EQ(inc.r->thread_entries[2].objective, 10.0);
    const double x[2] = {4, 5};
    ASSERT_EQ(inc_offer_solution(inc.r, m.env(), 2, 7, 8.0, x, 0, nullptr, 0, nullptr, nullptr,
                                 &accepted), 0);
    EXPECT_EQ(accepted, 1);
    // Invisible to the shared incumbent and the other threads.
    EXPECT_EQ(inc_objective(inc.r), 10.0);
    EXPECT_EQ(inc.r->thread_entries[1].objective, 10.0);
    // Thread 1 holds nothing better: its merge changes nothing.
    EXPECT_EQ(inc_take_thread_best(inc.r, m.env(), 1), 0);
    // A worse offer of thread 2 than its own entry is refused.
    ASSERT_EQ(inc_offer_value(inc.r, m.env(), 2, 8, 9.0, &accepted), 0);
    EXPECT_EQ(accepted, 0);
    EXPECT_EQ(inc_take_thread_best(inc.r, m.env(), 2), 1);
    EXPECT_EQ(inc_objective(inc.r), 8.0);
    EXPECT_EQ(inc.r->shared.node, 7);
    ASSERT_NE(inc_x(inc.r), nullptr);
    EXPECT_EQ(inc_x(inc.r)[0], 4.0);
    EXPECT_EQ(inc.r->thread_entries[2].objective, 10.0);   // the entries exchanged contents
    EXPECT_EQ(inc_solution_count(inc.r), 2);
    // A node solution of a thread is compared with the shared objective too.
    ASSERT_EQ(inc_accept_node_solution(inc.r, 1, 9, nullptr, 8.0, m.env(), m.lp, &accepted), 0);
    EXPECT_EQ(accepted, 0);
    ASSERT_EQ(inc_set_thread_entries(inc.r, 1), 0);
    EXPECT_EQ(inc.r->entry_count, 1);
    EXPECT_EQ(inc.r->thread_entries, nullptr);
    // With one entry there is no private copy to compare, and the call still returns 1.
    EXPECT_EQ(inc_take_thread_best(inc.r, m.env(), 0), 1);
}

TEST(Incumbent, SetCutoffOnlyLowers) {
    MipModel m("I", {1}, {}, {});
    Inc inc(m);
    EXPECT_EQ(inc_set_cutoff(inc.r, 50.0), 1);
    EXPECT_EQ(inc_cutoff(inc.r), 50.0);
    EXPECT_EQ(inc_set_cutoff(inc.r, 60.0), 0);
    int accepted = 0;
    ASSERT_EQ(inc_offer_value(inc.r, m.env(), 0, 1, 20.0, &accepted), 0);   // rule: 20 - 2e-9
    inc.r->objdif = 1.0;
    // 30 is above the present cutoff of 20 - 2e-9, yet the call lowers it: the incumbent 20 less
    // the new objdif 1 limits the result to 19. The value is exactly 19, without the 1e-10 margin
    // of the cutoff rule.
    EXPECT_EQ(inc_set_cutoff(inc.r, 30.0), 1);
    EXPECT_EQ(inc_cutoff(inc.r), 19.0);
}

// The space arguments go in as array lengths. They come back as the number of statuses held, or as
// a negative shortfall when the array is too short: 3 places for 5 rows gives -2.
TEST(Incumbent, CopyingOutStatusesWithShortArrays) {
    MipModel m("III", {1, 1, 1}, {}, {});
    Inc inc(m);
    const double x[3] = {1, 0, 2};
    const int cstat[3] = {1, 0, 2};
    const int rstat[5] = {1, 1, 0, 1, 0};
    int accepted = 0;
    ASSERT_EQ(inc_offer_solution(inc.r, m.env(), 0, 0, 1.0, x, 3, cstat, 5, rstat, nullptr,
                                 &accepted), 0);
    int cspace = 3, rspace = 3;
    int cout[3] = {}, rout[5] = {9, 9, 9, 9, 9};
    double obj = 0;
    // A short row array does not stop the rest: the objective and column statuses are copied in
    // full and the row array receives its first 3 entries, with the 9s behind them untouched.
    EXPECT_EQ(inc_get(inc.r, &obj, nullptr, &cspace, cout, &rspace, rout),
              QVRERR_NEGATIVE_SURPLUS);
    EXPECT_EQ(obj, 1.0);
    EXPECT_EQ(cspace, 3);
    EXPECT_EQ(rspace, -2);
    EXPECT_EQ(std::vector<int>(rout, rout + 5), (std::vector<int>{1, 1, 0, 9, 9}));
    EXPECT_EQ(cout[2], 2);
    // Rows 1..2 and column 0 deleted; x stays.
    inc_delete_range(inc.r, 1, 2, 0, 0);
    rspace = 5;
    cspace = 3;
    EXPECT_EQ(inc_get(inc.r, nullptr, nullptr, &cspace, cout, &rspace, rout), 0);
    EXPECT_EQ(rspace, 3);
    EXPECT_EQ(std::vector<int>(rout, rout + 3), (std::vector<int>{1, 1, 0}));
    EXPECT_EQ(cspace, 2);
    EXPECT_EQ(cout[0], 0);
    // Rows past the held ones are capped.
    inc_delete_range(inc.r, 1, 2100000000, 0, -1);
    EXPECT_EQ(inc.r->shared.rstat_count, 1);
    EXPECT_EQ(inc.r->shared.cstat_count, 2);
    int idx[3];
    double val[3];
    int count = 0;
    const char ctype[3] = {'I', 'C', 'I'};
    // Indices refer to the full vector: columns 0 and 2 are integer, so the second entry is index
    // 2 with value 2, despite the column status deleted above.
    EXPECT_EQ(inc_get_integer_values(inc.r, idx, val, ctype, &count), 0);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(idx[1], 2);
    EXPECT_EQ(val[1], 2.0);
    EXPECT_EQ(inc_max_int_infeasibility(inc.r, ctype, 1e-5), 0.0);
}

// x1 integer, x2 and x3 continuous; rows x1 + x2 = 3 ('E'), x3 <= 4 ('L'), x2 >= 1 ('G') and
// 2 <= x3 <= 5 ('R'), so that each row can fail alone.
struct CandidateModel : MipModel {
    // Row 0 of the fixture is deleted before the four rows are added, so that the ranged row is
    // row 3, as the range change expects. Its right-hand side 2 and range 3 make the interval [2,
    // 5].
    CandidateModel() : MipModel("ICC", {1, 1, 1}, {}, {}) {
        const int beg[4] = {0, 2, 3, 4};
        const int ind[5] = {0, 1, 2, 1, 2};
        const double val[5] = {1, 1, 1, 1, 1};
        const double rhs[4] = {3, 4, 1, 2};
        const char sense[4] = {'E', 'L', 'G', 'R'};
        EXPECT_EQ(QVRdelrows(env(), lp, 0, 0), 0);
        EXPECT_EQ(QVRaddrows(env(), lp, 0, 4, 5, rhs, sense, beg, ind, val, nullptr, nullptr), 0);
        const int r = 3;
        const double range = 3;
        EXPECT_EQ(QVRchgrngval(env(), lp, 1, &r, &range), 0);
        QVRsetdblparam(env(), QVR_PARAM_EPRHS, 1e-6);
        QVRsetdblparam(env(), QVR_PARAM_EPINT, 1e-5);
    }
    int feasible(std::vector<double> x) {
        // Starts at a value that is neither answer, so a flag left unset fails the comparison.
        int f = -1;
        EXPECT_EQ(mip_check_candidate(env(), lp, lp->data->ctype, lp->data->sos, nullptr,
                                      x.data(), &f), 0);
        return f;
    }
};

TEST(Incumbent, CandidateCheck) {
    CandidateModel m;
    struct Case {
        const char *what;
        std::vector<double> x;
        int want;
    };
    // Each bad point breaks one condition only. {1.5, 1.5, 3} still sums to 3 and fails on
    // integrality alone; {3, 0, 3} meets the equality but has x2 below 1; 4.5 lies inside the
    // range [2, 5] but above 4. The equality tolerates 5e-7 and refuses 2e-6 under EPRHS 1e-6.
    const Case cases[] = {
        {"feasible", {1, 2, 3}, 1},
        {"'E' violated above", {1, 2 + 2e-6, 3}, 0},
        {"'E' violated below", {1, 2 - 2e-6, 3}, 0},
        {"'E' within EPRHS", {1, 2 + 5e-7, 3}, 1},
        {"fractional integer", {1.5, 1.5, 3}, 0},
        {"integer within EPINT", {1 + 1e-6, 2 - 1e-6, 3}, 1},
        {"'G' violated", {3, 0, 3}, 0},
        {"'L' violated", {1, 2, 4.5}, 0},
        {"range violated below", {1, 2, 1}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(m.feasible(c.x), c.want);
    }
}

// Set 0 is of type 2 over columns 0 to 3, set 1 of type 1 over columns 4 and 5. The return value
// is the number of nonzero members of a violated set, and 0 for a satisfied one.
TEST(SosInfeasibility, MeasureAndSkipOfFixedMembers) {
    MipModel m("CCCCCC", {}, {}, {});
    const int beg[2] = {0, 4};
    const int ind[6] = {0, 1, 2, 3, 4, 5};
    const double wt[6] = {1, 2, 3, 4, 1, 2};
    const char type[2] = {'2', '1'};
    ASSERT_EQ(QVRaddsos(m.env(), m.lp, 2, 6, type, nullptr, beg, ind, wt), 0);
    const SosData *sos = m.lp->data->sos;
    ASSERT_NE(sos, nullptr);
    struct Case {
        const char *what;
        std::vector<double> x;
        int set, skip, want;
        double inf;
    };
    // The violated cases measure 1 minus the largest member's share of the sum: {0,1,0,3} gives 1
    // - 3/4 = 0.25 and {1,1,2,0} gives 1 - 2/4 = 0.5. A member of 1e-7 is below the 1e-5 tolerance
    // and counts as zero.
    const Case cases[] = {
        {"type 2 adjacent", {0, 0, 1, 2, 0, 0}, 0, 0, 0, 0},
        {"type 2 apart", {0, 1, 0, 3, 0, 0}, 0, 0, 2, 0.25},
        {"type 2 three", {1, 1, 2, 0, 0, 0}, 0, 0, 3, 0.5},
        {"type 1 two", {0, 0, 0, 0, 1, 1}, 1, 0, 2, 0.5},
        {"type 1 tiny", {0, 0, 0, 0, 1, 1e-7}, 1, 0, 0, 0},
        {"type 1 fixed members skipped", {0, 0, 0, 0, 1, 1}, 1, 1, 0, 0},
    };
    const int c5 = 5;
    const char u = 'B';
    const double zero = 0;
    // Fixes column 5 at 0 for all cases. Its value 1 in x still counts unless skip is set; then
    // column 4 is the only member left and the set is satisfied.
    ASSERT_EQ(QVRchgbds(m.env(), m.lp, 1, &c5, &u, &zero), 0);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        double inf = -1;
        EXPECT_EQ(mip_sos_infeasibility(m.lp, sos, c.set, c.x.data(), 1e-5, c.skip, &inf), c.want);
        EXPECT_NEAR(inf, c.inf, 1e-12);
    }
    int count = -1;
    double sum = -1;
    const std::vector<double> x = {0, 1, 0, 3, 1, 1};
    // Both sets are violated here, and the total adds their measures: 0.25 + 0.5.
    mip_sos_infeasibility_total(m.lp, sos, x.data(), 1e-5, 0, &count, &sum);
    EXPECT_EQ(count, 2);
    EXPECT_NEAR(sum, 0.75, 1e-12);
    mip_sos_infeasibility_total(m.lp, nullptr, x.data(), 1e-5, 0, &count, &sum);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(sum, 0.0);
    // A candidate violating a set is infeasible.
    int f = -1;
    ASSERT_EQ(mip_check_candidate(m.env(), m.lp, nullptr, sos, nullptr, x.data(), &f), 0);
    EXPECT_EQ(f, 0);
}

}  // namespace

namespace {

// An LP with rows x1 + x2 >= 2, x1 - x2 <= 1 and x1 + 2 x2 + x3 <= 41, x3 fixed at 1:
// presolve takes x3 out and keeps x1 and x2.
struct PresolvedPair {
    MipModel m{"", {1, 2, 1}, {0, 0, 1}, {100, 100, 1}, 3};
    Problem *reduced = nullptr;
    PresolvedPair() {
        const int beg[3] = {0, 2, 4};
        const int ind[7] = {0, 1, 0, 1, 0, 1, 2};
        const double val[7] = {1, 1, 1, -1, 1, 2, 1};
        const double rhs[3] = {2, 1, 41};
        const char sense[3] = {'G', 'L', 'L'};
        EXPECT_EQ(QVRdelrows(m.env(), m.lp, 0, 0), 0);
        EXPECT_EQ(QVRaddrows(m.env(), m.lp, 0, 3, 7, rhs, sense, beg, ind, val, nullptr,
                             nullptr), 0);
        // With this setting dual reductions stay off, which keeps x1 and x2 in the reduced
        // problem.
        QVRsetintparam(m.env(), QVR_PARAM_REDUCE, 1);
        EXPECT_EQ(QVRpresolve(m.env(), m.lp, 2), 0);
        if (pre_get_red_lp(m.lp, &reduced) != 0) reduced = nullptr;
        // The incumbent records live in the contexts, so both problems need their MIP data and
        // context before from() and to() can be used.
        for (Problem *p : {m.lp, reduced}) {
            if (!p) continue;
            EXPECT_EQ(mip_data_create(m.env(), p), 0);
            EXPECT_EQ(mip_context_create(m.env(), p), 0);
        }
    }
    IncumbentRecord *from() { return m.lp->mip->context->incumbent; }
    IncumbentRecord *to() { return reduced->mip->context->incumbent; }
};

TEST(Incumbent, CarriedIncumbentOntoThePresolvedProblem) {
    struct Case {
        const char *what;
        std::vector<double> x;
        bool vector_carried;
    };
    // {10, 15, 1} meets every row, the last one exactly: 10 + 30 + 1 = 41. {30, 20, 1} breaks x1 -
    // x2 <= 1 with 10 and the last row with 71.
    const Case cases[] = {
        {"feasible", {10, 15, 1}, true},
        {"row violated", {30, 20, 1}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        PresolvedPair p;
        ASSERT_NE(p.reduced, nullptr);
        ASSERT_EQ(p.reduced->data->cols, 2);
        int accepted = 0;
        ASSERT_EQ(inc_offer_solution(p.from(), p.m.env(), 0, 3, 50.0, c.x.data(), 0, nullptr, 0,
                                     nullptr, nullptr, &accepted), 0);
        ASSERT_EQ(inc_from_other_problem(p.m.env(), p.m.lp, p.reduced, 0, 0), 0);
        // The objective is carried as recorded, not recomputed: 50 was offered, while the first
        // vector itself evaluates to 41.
        EXPECT_EQ(inc_objective(p.to()), 50.0);
        EXPECT_EQ(inc_cutoff(p.to()), inc_cutoff_for(p.to(), 50.0));
        double x[2] = {};
        if (c.vector_carried) {
            EXPECT_EQ(inc_get(p.to(), nullptr, x, nullptr, nullptr, nullptr, nullptr), 0);
            EXPECT_EQ(x[1], 15.0);
            EXPECT_EQ(inc_solution_count(p.to()), 0);   // a carried vector is not counted
        } else {
            EXPECT_EQ(inc_get(p.to(), nullptr, x, nullptr, nullptr, nullptr, nullptr),
                      Err::IntSolnUnavailable);
            EXPECT_EQ(inc_solution_count(p.to()), 1);   // the value alone is a new incumbent
        }
    }
}

}  // namespace

namespace {

// A first run without failures counts the allocations; each of them is then made to fail in turn.
// Whatever the failing one, the record must end with a single entry and no array.
TEST(Incumbent, ThreadEntriesUnderAllocationFailure) {
    MipModel m("II", {1, 1}, {}, {});
    Inc inc(m);
    mem_fail_allocation(-1);
    ASSERT_EQ(inc_set_thread_entries(inc.r, 4), 0);
    const long total = mem_allocations_counted();
    for (long k = 0; k < total; ++k) {
        SCOPED_TRACE(k);
        mem_fail_allocation(k);
        // At k = 0 the record still holds the 4 entries of the counting run, so this also shows
        // that a failed resize does not keep the old ones.
        EXPECT_EQ(inc_set_thread_entries(inc.r, 4), QVRERR_NO_MEMORY);
        mem_fail_allocation(-1);
        EXPECT_EQ(inc.r->entry_count, 1);
        EXPECT_EQ(inc.r->thread_entries, nullptr);
    }
    // The record must remain usable after the failures.
    ASSERT_EQ(inc_set_thread_entries(inc.r, 4), 0);
    EXPECT_EQ(inc.r->entry_count, 4);
}

}  // namespace
