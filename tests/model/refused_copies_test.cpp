// The four loading calls of the quadratic objective, the priority order and the MIP start
// replace what the problem holds only when they succeed: a refused call, or one that runs out
// of memory, leaves Q, the order, the start, the problem type and the solution as they were.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "../env/capture.h"
#include "env/env.h"
#include "env/memory.h"
#include "env/settings.h"
#include "qovra.h"

namespace {

using Call = std::function<int(QVRENVptr, QVRLPptr)>;

// The 3x3 Q [[2, 1, 0], [1, 2, 0], [0, 0, 4]] as column lists.
const int kQBeg[3] = {0, 2, 4}, kQCnt[3] = {2, 2, 1}, kQInd[5] = {0, 1, 0, 1, 2};
// Both halves of the off-diagonal pair are listed: place 1 is row 1 of column 0 and place 2 is row
// 0 of column 1, both with value 1. The refusals below reuse these arrays and replace one of them
// at a time.
const double kQVal[5] = {2, 1, 1, 2, 4};

// What the four calls replace, read back through the queries.
struct Held {
    int type = 0;
    std::vector<int> qbeg, qind;
    std::vector<double> qval;
    int order_status = 0;
    std::vector<int> order_cols, order_pri, order_dir;
    int start_status = 0;
    std::vector<int> start_cols;
    std::vector<double> start_vals;
    int sos_status = 0;
    std::string sos_types;
    std::vector<int> sos_beg, sos_ind;
    std::vector<double> sos_wt;
    // The comparison covers all members, statuses included, so a query that starts to answer
    // differently shows up as well. A NaN taken into the held data would make it unequal to
    // itself, and the check would fail.
    bool operator==(const Held &) const = default;
};

// Each query writes into arrays that are filled with a marker and sized for the largest answer,
// and these are then cut to the count returned, so that leftover markers never enter the
// comparison. The statuses of the order, start and set queries are stored rather than expected to
// be 0.
Held held(QVRENVptr env, QVRLPptr lp) {
    Held h;
    h.type = QVRgetprobtype(env, lp);
    const int n = QVRgetnumcols(env, lp);
    const int qnz = QVRgetnumqpnz(env, lp);
    int nz = 0, surplus = 0, cnt = 0;
    h.qbeg.assign(n, -1);
    h.qind.assign(qnz, -1);
    h.qval.assign(qnz, 0.0);
    EXPECT_EQ(QVRgetquad(env, lp, &nz, h.qbeg.data(), h.qind.data(), h.qval.data(), qnz, &surplus,
                         0, n - 1),
              0);
    // The marker for directions is -9, because -1 is a direction that can be held.
    h.order_cols.assign(n, -1), h.order_pri.assign(n, -1), h.order_dir.assign(n, -9);
    h.order_status = QVRgetorder(env, lp, &cnt, h.order_cols.data(), h.order_pri.data(),
                                 h.order_dir.data(), n, &surplus);
    h.order_cols.resize(cnt), h.order_pri.resize(cnt), h.order_dir.resize(cnt);
    // cnt still has the length of the order. Clearing it means that a start query that writes no
    // count leaves empty lists, not lists of the order's length.
    cnt = 0;
    h.start_cols.assign(n, -1), h.start_vals.assign(n, 0.0);
    h.start_status =
        QVRgetmipstart(env, lp, &cnt, h.start_cols.data(), h.start_vals.data(), n, &surplus);
    h.start_cols.resize(cnt), h.start_vals.resize(cnt);
    const int sets = QVRgetnumsos(env, lp);
    h.sos_types.assign(sets, ' ');
    // The member arrays have n places for all sets together. That covers the 2 and 3 members used
    // in these tests; a case with more members than columns needs larger arrays.
    h.sos_beg.assign(sets, -1), h.sos_ind.assign(n, -1), h.sos_wt.assign(n, 0.0);
    h.sos_status = sets == 0 ? 0
                             : QVRgetsos(env, lp, &nz, h.sos_types.data(), nullptr,
                                         h.sos_beg.data(), h.sos_ind.data(), h.sos_wt.data(), n,
                                         &surplus, 0, sets - 1);
    // Without sets the query is skipped and nz still holds the entry count of Q, so the lengths
    // must then be 0 and not nz.
    h.sos_ind.resize(sets ? nz : 0), h.sos_wt.resize(sets ? nz : 0);
    return h;
}

// A MIQP of three columns (binary, integer, continuous) under one row, with the Q above, a
// priority order, a MIP start and a set of type 1.
struct MiqpFixture {
    TestEnv t;
    QVRLPptr lp = nullptr;
    MiqpFixture() {
        int status = 0;
        lp = QVRcreateprob(t.env, &status, "held");
        const double obj[3] = {1, 2, 3}, lb[3] = {0, 0, 0}, ub[3] = {1, 10, 10}, rhs = 20;
        const double val[3] = {1, 1, 1};
        const int beg[3] = {0, 1, 2}, cnt[3] = {1, 1, 1}, ind[3] = {0, 0, 0};
        const char sense = 'L';
        EXPECT_EQ(QVRcopylp(t.env, lp, 3, 1, 1, obj, &rhs, &sense, beg, cnt, ind, val, lb, ub,
                            nullptr),
                  0);
        // The model has to be loaded first, since these calls refer to its three columns. Types
        // and Q together make the problem type 7, which the tests check before they go on.
        EXPECT_EQ(QVRcopyctype(t.env, lp, "BIC"), 0);
        EXPECT_EQ(QVRcopyquad(t.env, lp, kQBeg, kQCnt, kQInd, kQVal), 0);
        // The order, the start and the set each name two of the three columns, so the counts read
        // back differ from n.
        const int ocols[2] = {2, 0}, opri[2] = {5, 1}, odir[2] = {-1, 1};
        EXPECT_EQ(QVRcopyorder(t.env, lp, 2, ocols, opri, odir), 0);
        const int scols[2] = {0, 1};
        const double svals[2] = {1, 3};
        EXPECT_EQ(QVRcopymipstart(t.env, lp, 2, scols, svals), 0);
        const int sbeg[1] = {0}, smembers[2] = {2, 0};
        const double sweights[2] = {2, 1};
        EXPECT_EQ(QVRcopysos(t.env, lp, 1, 2, "1", nullptr, sbeg, smembers, sweights), 0);
    }
    // The body of a destructor runs before the members are destroyed, so the environment is still
    // alive when the problem is freed.
    ~MiqpFixture() { QVRfreeprob(t.env, &lp); }
};

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// One call that must fail: datacheck says whether QVR_PARAM_DATACHECK is on during the call, and
// code is the exact status expected. The same bad data can give another code with the check on.
struct Refusal {
    const char *name;
    bool datacheck;
    int code;
    Call call;
};

// Null arrays, negative counts, indices past the columns and an unsymmetric Q are refused without
// the data check. Repeated indices, overlapping lists, NaN and bad priorities or directions are
// listed with it switched on. The names matter: RefusedQuadraticLoadKeepsTheSolution picks its
// cases by the prefixes "Q:" and "diag".
const Refusal kRefusals[] = {
    {"Q: a null array", false, 1004,
     [](QVRENVptr e, QVRLPptr p) { return QVRcopyquad(e, p, kQBeg, kQCnt, nullptr, kQVal); }},
    {"Q: a negative count", false, 1200,
     [](QVRENVptr e, QVRLPptr p) {
         // The next entry passes the same counts with the data check on and expects 1227 in place
         // of 1200.
         const int cnt[3] = {2, -1, 1};
         return QVRcopyquad(e, p, kQBeg, cnt, kQInd, kQVal);
     }},
    {"Q: a negative count, checked", true, 1227,
     [](QVRENVptr e, QVRLPptr p) {
         const int cnt[3] = {2, -1, 1};
         return QVRcopyquad(e, p, kQBeg, cnt, kQInd, kQVal);
     }},
    {"Q: a row past the columns", false, 1201,
     [](QVRENVptr e, QVRLPptr p) {
         const int ind[5] = {0, 1, 0, 1, 3};
         return QVRcopyquad(e, p, kQBeg, kQCnt, ind, kQVal);
     }},
    {"Q: overlapping lists, checked", true, 1228,
     [](QVRENVptr e, QVRLPptr p) {
         // Column 0 takes places 0 and 1, and column 1 now starts at 1 and takes 1 and 2, so both
         // claim place 1.
         const int beg[3] = {0, 1, 4};
         return QVRcopyquad(e, p, beg, kQCnt, kQInd, kQVal);
     }},
    {"Q: a row twice in a column, checked", true, 1222,
     [](QVRENVptr e, QVRLPptr p) {
         // Places 0 and 1 both belong to column 0 and both name row 0.
         const int ind[5] = {0, 0, 0, 1, 2};
         return QVRcopyquad(e, p, kQBeg, kQCnt, ind, kQVal);
     }},
    {"Q: a value that is not a number, checked", true, 1233,
     [](QVRENVptr e, QVRLPptr p) {
         const double val[5] = {2, 1, 1, 2, kNaN};
         return QVRcopyquad(e, p, kQBeg, kQCnt, kQInd, val);
     }},
    {"Q: not symmetric", false, 5012,
     [](QVRENVptr e, QVRLPptr p) {
         // Row 0 of column 1 is now 0.5, while its mirror, row 1 of column 0, is still 1.
         const double val[5] = {2, 1, 0.5, 2, 4};
         return QVRcopyquad(e, p, kQBeg, kQCnt, kQInd, val);
     }},
    {"Q: no room for entries", false, 1007,
     [](QVRENVptr e, QVRLPptr p) {
         // With the read limit at 0 even a Q without entries gives 1007. The limit is set in the
         // environment of this one case, so it doesn't reach the next.
         QVRsetintparam(e, QVR_PARAM_QPNZREADLIM, 0);
         const int none[3] = {0, 0, 0};
         return QVRcopyquad(e, p, none, none, kQInd, kQVal);
     }},
    {"diagonal Q: a null array", false, 1004,
     [](QVRENVptr e, QVRLPptr p) { return QVRcopyqpsep(e, p, nullptr); }},
    {"diagonal Q: a value that is not a number, checked", true, 1233,
     [](QVRENVptr e, QVRLPptr p) {
         const double diag[3] = {1, kNaN, 2};
         return QVRcopyqpsep(e, p, diag);
     }},
    {"order: null indices", false, 1004,
     [](QVRENVptr e, QVRLPptr p) { return QVRcopyorder(e, p, 1, nullptr, nullptr, nullptr); }},
    {"order: a negative count", false, 1003,
     [](QVRENVptr e, QVRLPptr p) {
         const int cols[1] = {1};
         return QVRcopyorder(e, p, -1, cols, nullptr, nullptr);
     }},
    {"order: a column past the columns", false, 1201,
     [](QVRENVptr e, QVRLPptr p) {
         const int cols[2] = {1, 3};
         return QVRcopyorder(e, p, 2, cols, nullptr, nullptr);
     }},
    {"order: a column twice, checked", true, 1222,
     [](QVRENVptr e, QVRLPptr p) {
         const int cols[2] = {1, 1};
         return QVRcopyorder(e, p, 2, cols, nullptr, nullptr);
     }},
    {"order: a negative priority, checked", true, 3006,
     [](QVRENVptr e, QVRLPptr p) {
         const int cols[2] = {1, 2}, pri[2] = {1, -1};
         return QVRcopyorder(e, p, 2, cols, pri, nullptr);
     }},
    {"order: a direction of 2, checked", true, 3007,
     [](QVRENVptr e, QVRLPptr p) {
         const int cols[2] = {1, 2}, dir[2] = {2, 0};
         return QVRcopyorder(e, p, 2, cols, nullptr, dir);
     }},
    {"start: null values", false, 1004,
     [](QVRENVptr e, QVRLPptr p) {
         const int cols[1] = {1};
         return QVRcopymipstart(e, p, 1, cols, nullptr);
     }},
    {"start: a negative count", false, 1003,
     [](QVRENVptr e, QVRLPptr p) {
         const int cols[1] = {1};
         const double vals[1] = {2};
         return QVRcopymipstart(e, p, -1, cols, vals);
     }},
    {"start: a column past the columns", false, 1201,
     [](QVRENVptr e, QVRLPptr p) {
         const int cols[2] = {1, 3};
         const double vals[2] = {2, 4};
         return QVRcopymipstart(e, p, 2, cols, vals);
     }},
    {"start: a column twice, checked", true, 1222,
     [](QVRENVptr e, QVRLPptr p) {
         const int cols[2] = {1, 1};
         const double vals[2] = {2, 4};
         return QVRcopymipstart(e, p, 2, cols, vals);
     }},
    {"start: a value that is not a number, checked", true, 1233,
     [](QVRENVptr e, QVRLPptr p) {
         const int cols[2] = {1, 2};
         const double vals[2] = {2, kNaN};
         return QVRcopymipstart(e, p, 2, cols, vals);
     }},
    {"sets: weights too close", false, 3010,
     [](QVRENVptr e, QVRLPptr p) {
         const int beg[1] = {0}, members[2] = {0, 1};
         // The weights differ by about 1e-11. That is far above the spacing of doubles near 1,
         // about 2e-16, so they are distinct numbers and are refused for being close, not for
         // being equal.
         const double weights[2] = {1.0, 1.0 + 1e-11};
         return QVRcopysos(e, p, 1, 2, "2", nullptr, beg, members, weights);
     }},
};

// Each case builds its own problem and environment, so that neither a parameter set by a call nor
// data changed by it can reach the case after it.
TEST(RefusedCopies, LeaveTheHeldDataAsItWas) {
    for (const Refusal &c : kRefusals) {
        SCOPED_TRACE(c.name);
        MiqpFixture f;
        const Held before = held(f.t.env, f.lp);
        ASSERT_EQ(before.type, 7);   // a MIQP
        QVRsetintparam(f.t.env, QVR_PARAM_DATACHECK, c.datacheck ? 1 : 0);
        EXPECT_EQ(c.call(f.t.env, f.lp), c.code);
        EXPECT_TRUE(held(f.t.env, f.lp) == before);
    }
}

// A refused load of Q on a solved LP keeps the LP, its solution and its start.
TEST(RefusedCopies, RefusedQuadraticLoadKeepsTheSolution) {
    for (const Refusal &c : kRefusals) {
        // rfind from position 0 can match only at the start, which makes this a prefix test. It
        // keeps the two groups that load Q and skips the order, start and set cases.
        if (std::string(c.name).rfind("Q:", 0) != 0 && std::string(c.name).rfind("diag", 0) != 0)
            continue;
        SCOPED_TRACE(c.name);
        TestEnv t;
        int status = 0;
        QVRLPptr lp = QVRcreateprob(t.env, &status, "lp");
        // min -x - y - z subject to x + y + z <= 2 over [0, 1]: optimum -2.
        const double obj[3] = {-1, -1, -1}, lb[3] = {0, 0, 0}, ub[3] = {1, 1, 1}, rhs = 2;
        const double val[3] = {1, 1, 1};
        const int beg[3] = {0, 1, 2}, cnt[3] = {1, 1, 1}, ind[3] = {0, 0, 0};
        const char sense = 'L';
        ASSERT_EQ(QVRcopylp(t.env, lp, 3, 1, 1, obj, &rhs, &sense, beg, cnt, ind, val, lb, ub,
                            nullptr),
                  0);
        ASSERT_EQ(QVRlpopt(t.env, lp), 0);
        ASSERT_EQ(QVRgetstat(t.env, lp), 1);
        QVRsetintparam(t.env, QVR_PARAM_DATACHECK, c.datacheck ? 1 : 0);
        EXPECT_EQ(c.call(t.env, lp), c.code);
        EXPECT_EQ(QVRgetprobtype(t.env, lp), 0);
        EXPECT_EQ(QVRgetstat(t.env, lp), 1);
        double objval = 0;
        EXPECT_EQ(QVRgetobjval(t.env, lp, &objval), 0);
        EXPECT_EQ(objval, -2.0);
        int cstat[3] = {-1, -1, -1}, rstat[1] = {-1};
        // A basis that can still be read shows that the solution behind the status is there, not
        // just the number 1. The optimum -2 comes from x + y + z reaching its limit of 2.
        EXPECT_EQ(QVRgetbase(t.env, lp, cstat, rstat), 0);
        QVRfreeprob(t.env, &lp);
    }
}

// Each allocation of a valid replacement fails in turn: the call gives 1001 and the problem
// keeps what it held; the same call then succeeds.
TEST(RefusedCopies, FailedAllocationsLeaveTheHeldData) {
    const struct {
        const char *name;
        Call call;
    } cases[] = {
        {"Q", [](QVRENVptr e, QVRLPptr p) {
             // A symmetric Q with 1 and 3 on the diagonal and -1 at (1, 2) and (2, 1); column 2
             // has no diagonal entry. It isn't convex, which the load accepts. With 4 entries
             // against the 5 held, the replacement is easy to tell apart.
             const int beg[3] = {0, 1, 3}, cnt[3] = {1, 2, 1}, ind[4] = {0, 1, 2, 1};
             const double val[4] = {1, 3, -1, -1};
             return QVRcopyquad(e, p, beg, cnt, ind, val);
         }},
        {"diagonal Q", [](QVRENVptr e, QVRLPptr p) {
             const double diag[3] = {5, 0, 6};
             return QVRcopyqpsep(e, p, diag);
         }},
        {"order", [](QVRENVptr e, QVRLPptr p) {
             const int cols[3] = {0, 1, 2}, pri[3] = {3, 2, 1}, dir[3] = {1, 0, -1};
             return QVRcopyorder(e, p, 3, cols, pri, dir);
         }},
        {"start", [](QVRENVptr e, QVRLPptr p) {
             const int cols[1] = {2};
             const double vals[1] = {7};
             return QVRcopymipstart(e, p, 1, cols, vals);
         }},
        {"sets", [](QVRENVptr e, QVRLPptr p) {
             // Two sets: the first, of type 2, has columns 1 and 2, and the second, of type 1,
             // starts at place 2 and has column 0 alone.
             const int beg[2] = {0, 2}, members[3] = {1, 2, 0};
             const double weights[3] = {4, 3, 9};
             const int priorities[2] = {1, 2};
             return QVRcopysos(e, p, 2, 3, "21", priorities, beg, members, weights);
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        long total = 0;
        Held after;
        {
            MiqpFixture f;
            // With -1 nothing fails. This trial run counts the allocations of the call, so it
            // starts after the fixture is built: each k below total must hit an allocation inside
            // the call itself.
            mem_fail_allocation(-1);
            ASSERT_EQ(c.call(f.t.env, f.lp), 0);
            // Read before held(), so that allocations made by the queries can't add to the count.
            total = mem_allocations_counted();
            after = held(f.t.env, f.lp);
        }
        ASSERT_GT(total, 0);
        for (long k = 0; k < total; ++k) {
            SCOPED_TRACE("allocation " + std::to_string(k) + " of " + std::to_string(total));
            MiqpFixture f;
            const Held before = held(f.t.env, f.lp);
            // If the new data equalled the old, the two comparisons below couldn't tell a kept
            // state from a replaced one.
            ASSERT_FALSE(before == after);
            mem_fail_allocation(k);
            const int status = c.call(f.t.env, f.lp);
            // Switched off before anything else runs, so that the read-back and the second call
            // don't meet the failure.
            mem_fail_allocation(-1);
            ASSERT_EQ(status, 1001);
            EXPECT_EQ(f.t.errors.all(), "QOVRA Error  1001: Out of memory.\n");
            EXPECT_TRUE(held(f.t.env, f.lp) == before);
            // The same problem is used again, not a fresh one: this shows that the failed attempt
            // left nothing behind that would stop or alter a later load.
            EXPECT_EQ(c.call(f.t.env, f.lp), 0);
            EXPECT_TRUE(held(f.t.env, f.lp) == after);
        }
    }
}

}  // namespace
