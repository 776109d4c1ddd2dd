// Calls that fail for want of memory leave the problem exactly as it was: every allocation of
// each call fails in turn, and after each failure the problem reads back as before, takes the
// same call again and still solves to its optimum.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "env/memory.h"
#include "../env/scratch_dir.h"
#include "model/model.h"
#include "model/quadratic.h"
#include "qovra.h"

namespace {

using Call = std::function<int(QVRENVptr, QVRLPptr)>;

const std::string kModel = std::string(QOVRA_FIXTURES) + "/small_lp.mps";
constexpr double kOptimum = -10.5;   // none of the calls below moves it

// Everything the queries say about the model.
struct Model {
    int objsen = 0;
    std::vector<double> obj, lb, ub, rhs, rng, val;
    std::string sense;
    std::vector<int> beg, ind;
    std::vector<std::string> colnames, rownames;
    int probtype = 0;
    int solstat = 0;          // a failed call keeps the solution of an earlier solve
    double objval = 0;
    bool operator==(const Model &) const = default;
};

// The names of items 0 .. n-1, measured and then fetched; empty when the problem has none.
using NameQuery = int (*)(QVRCENVptr, QVRCLPptr, char **, char *, int, int *, int, int);
std::vector<std::string> read_names(QVRENVptr env, QVRLPptr lp, NameQuery get, int n) {
    std::vector<std::string> out;
    if (n < 1) return out;
    int surplus = 0;
    if (get(env, lp, nullptr, nullptr, 0, &surplus, 0, n - 1) != 1207 || surplus >= 0) return out;
    std::vector<char *> ptr(n);
    std::vector<char> store(-surplus);
    EXPECT_EQ(get(env, lp, ptr.data(), store.data(), -surplus, &surplus, 0, n - 1), 0);
    for (char *p : ptr) out.emplace_back(p);
    return out;
}

Model read_back(QVRENVptr env, QVRLPptr lp) {
    Model m;
    const int n = QVRgetnumcols(env, lp), rows = QVRgetnumrows(env, lp);
    const int nz = QVRgetnumnz(env, lp);
    m.objsen = QVRgetobjsen(env, lp);
    m.obj.resize(n);
    m.lb.resize(n);
    m.ub.resize(n);
    m.beg.resize(n);
    m.rhs.resize(rows);
    m.rng.resize(rows);
    m.sense.resize(rows);
    m.ind.resize(nz);
    m.val.resize(nz);
    if (n > 0) {
        EXPECT_EQ(QVRgetobj(env, lp, m.obj.data(), 0, n - 1), 0);
        EXPECT_EQ(QVRgetlb(env, lp, m.lb.data(), 0, n - 1), 0);
        EXPECT_EQ(QVRgetub(env, lp, m.ub.data(), 0, n - 1), 0);
        int got = 0, surplus = 0;
        EXPECT_EQ(QVRgetcols(env, lp, &got, m.beg.data(), m.ind.data(), m.val.data(), nz,
                             &surplus, 0, n - 1),
                  0);
    }
    if (rows > 0) {
        EXPECT_EQ(QVRgetrhs(env, lp, m.rhs.data(), 0, rows - 1), 0);
        EXPECT_EQ(QVRgetrngval(env, lp, m.rng.data(), 0, rows - 1), 0);
        EXPECT_EQ(QVRgetsense(env, lp, m.sense.data(), 0, rows - 1), 0);
    }
    m.colnames = read_names(env, lp, QVRgetcolname, n);
    m.rownames = read_names(env, lp, QVRgetrowname, rows);
    m.probtype = QVRgetprobtype(env, lp);
    m.solstat = QVRgetstat(env, lp);
    if (QVRgetobjval(env, lp, &m.objval) != 0) m.objval = 0;
    return m;
}

double solve(QVRENVptr env, QVRLPptr lp) {
    double obj = 0;
    EXPECT_EQ(QVRlpopt(env, lp), 0);
    EXPECT_EQ(QVRgetobjval(env, lp, &obj), 0);
    return obj;
}

// The LP optimiser refuses a MIP: a problem that a failed call left a MIP is only read back.
void expect_optimum(QVRENVptr env, QVRLPptr lp) {
    if (QVRgetprobtype(env, lp) == 0) {
        EXPECT_NEAR(solve(env, lp), kOptimum, 1e-9);
    }
}

// An environment and the fixture's problem, read and prepared before any allocation is made
// to fail.
// The problem is named after a file in a folder of its own: a run that runs out of memory
// saves its recovery basis file next to that name, not next to the fixture.
struct Loaded {
    QVRENVptr env = nullptr;
    QVRLPptr lp = nullptr;
    std::string dir;
    explicit Loaded(const Call &prepare) {
        int status = 0;
        char tmpl[] = "/tmp/allocXXXXXX";
        dir = mkdtemp(tmpl);
        env = QVRopenQOVRA(&status);
        lp = QVRcreateprob(env, &status, "alloc");
        EXPECT_EQ(QVRreadcopyprob(env, lp, kModel.c_str(), nullptr), 0);
        EXPECT_EQ(QVRchgprobname(env, lp, (dir + "/small_lp.mps").c_str()), 0);
        if (prepare) {
            EXPECT_EQ(prepare(env, lp), 0);
        }
    }
    ~Loaded() {
        QVRfreeprob(env, &lp);
        QVRcloseQOVRA(&env);
        std::filesystem::remove_all(dir);
    }
};

// Fails allocation k of the call for every k the call makes; a failure must be 1001 and leave
// the problem as it was, and the call then succeeds without changing the optimum.
// A failed optimisation may drop the solution it started from; any other failed call keeps it.
void sweep(const Call &prepare, const Call &call, bool optimises) {
    long total = 0;
    {
        Loaded t(prepare);
        mem_fail_allocation(-1);
        ASSERT_EQ(call(t.env, t.lp), 0);
        total = mem_allocations_counted();
        expect_optimum(t.env, t.lp);
    }
    for (long k = 0; k < total; ++k) {
        SCOPED_TRACE("allocation " + std::to_string(k) + " of " + std::to_string(total));
        // Read back right after the failure, and on a second problem take the call again
        // first: a query may tidy what the failure left, so each path gets its own problem.
        // The model before the call is read from a twin, since the queries apply pending items.
        for (bool again_first : {false, true}) {
            Loaded twin(prepare), t(prepare);
            const Model before = read_back(twin.env, twin.lp);
            mem_fail_allocation(k);
            const int status = call(t.env, t.lp);
            mem_fail_allocation(-1);
            if (status == 0) break;   // the call did without that block
            EXPECT_EQ(status, 1001);
            if (again_first) {
                EXPECT_EQ(call(t.env, t.lp), 0);
            } else {
                Model after = read_back(t.env, t.lp);
                if (optimises) {
                    after.solstat = before.solstat;
                    after.objval = before.objval;
                }
                EXPECT_TRUE(after == before);
                expect_optimum(t.env, t.lp);
                EXPECT_EQ(call(t.env, t.lp), 0);
            }
            expect_optimum(t.env, t.lp);
        }
    }
}

// Columns and rows that leave the optimum where it is: free of cost, or never binding.
int new_cols(QVRENVptr env, QVRLPptr lp) {
    const double obj[2] = {0, 0}, lb[2] = {0, 0}, ub[2] = {1, 2};
    return QVRnewcols(env, lp, 2, obj, lb, ub, nullptr, nullptr);
}
// One integer column of no cost makes the problem a MIP.
int new_int_col(QVRENVptr env, QVRLPptr lp) {
    const double obj[1] = {0}, lb[1] = {0}, ub[1] = {1};
    const char type[1] = {'I'};
    return QVRnewcols(env, lp, 1, obj, lb, ub, type, nullptr);
}
int new_rows(QVRENVptr env, QVRLPptr lp) {
    const double rhs[2] = {1, -2};
    const char sense[2] = {'L', 'G'};
    return QVRnewrows(env, lp, 2, rhs, sense, nullptr, nullptr);
}
// Two rows over X and Y that the optimum (2.5, 1.5) meets with room, one of them over a new
// free column of no cost.
int add_rows(QVRENVptr env, QVRLPptr lp) {
    const double rhs[2] = {10, -10}, val[4] = {1, 1, 1, 1};
    const char sense[2] = {'L', 'G'};
    const int beg[2] = {0, 2}, ind[4] = {0, 1, 1, 4};
    char *colname[1] = {const_cast<char *>("NEWCOL")};
    char *rowname[2] = {const_cast<char *>("NEW1"), const_cast<char *>("NEW2")};
    return QVRaddrows(env, lp, 1, 2, 4, rhs, sense, beg, ind, val, colname, rowname);
}
// Two columns of positive cost in a minimisation, bounded below at zero: they stay at zero.
int add_cols(QVRENVptr env, QVRLPptr lp) {
    const double obj[2] = {1, 2}, lb[2] = {0, 0}, ub[2] = {5, 5}, val[3] = {1, 1, 1};
    const int beg[2] = {0, 2}, ind[3] = {0, 3, 1};
    char *colname[2] = {const_cast<char *>("NEWA"), const_cast<char *>("NEWB")};
    return QVRaddcols(env, lp, 2, 3, obj, beg, ind, val, lb, ub, colname);
}
// Ten empty rows that never bind: with them pending, the next addition of rows passes the
// cache's size threshold and applies the whole batch.
int ten_new_rows(QVRENVptr env, QVRLPptr lp) {
    const std::vector<double> rhs(10, 1.0);
    const std::string sense(10, 'L');
    return QVRnewrows(env, lp, 10, rhs.data(), sense.data(), nullptr, nullptr);
}
// Enough free columns to pass the cache's size threshold and the column capacity at once, so
// the addition is applied and the arrays grow in the same call.
int many_cols(QVRENVptr env, QVRLPptr lp) {
    const int k = 2000;
    const std::vector<double> obj(k, 0.0), lb(k, 0.0), ub(k, 1.0);
    const std::vector<int> beg(k, 0), ind(1, 0);
    const std::vector<double> val(1, 0.0);
    return QVRaddcols(env, lp, k, 0, obj.data(), beg.data(), ind.data(), val.data(), lb.data(),
                      ub.data(), nullptr);
}
int make_current(QVRENVptr env, QVRLPptr lp) {
    int status = QVRgetnumcols(env, lp) > 0 ? 0 : 1;
    double x = 0;
    if (!status) status = QVRgetobj(env, lp, &x, 0, 0);
    return status;
}
// The fixture's model as the queries give it, read once before any allocation fails.
const Model &fixture_model() {
    static const Model m = [] {
        Loaded t(nullptr);
        return read_back(t.env, t.lp);
    }();
    return m;
}
// The column counts of the fixture's model, whose columns lie back to back.
std::vector<int> column_counts(const Model &m) {
    const int n = (int)m.obj.size();
    std::vector<int> cnt(n);
    for (int j = 0; j < n; ++j) cnt[j] = (j + 1 < n ? m.beg[j + 1] : (int)m.ind.size()) - m.beg[j];
    return cnt;
}
// The whole model again, through the copy with names and through the one without.
int copy_same(QVRENVptr env, QVRLPptr lp) {
    const Model &m = fixture_model();
    std::vector<int> cnt = column_counts(m);
    std::vector<char *> cn, rn;
    for (const auto &s : m.colnames) cn.push_back(const_cast<char *>(s.c_str()));
    for (const auto &s : m.rownames) rn.push_back(const_cast<char *>(s.c_str()));
    return QVRcopylpwnames(env, lp, (int)cnt.size(), (int)m.rhs.size(), m.objsen, m.obj.data(),
                           m.rhs.data(), m.sense.data(), m.beg.data(), cnt.data(), m.ind.data(),
                           m.val.data(), m.lb.data(), m.ub.data(), m.rng.data(), cn.data(),
                           rn.data());
}
// The fixture's model with 2000 free columns of no cost behind it: more columns than the
// capacity the fixture left, so the copy grows every column array.
int copy_wider(QVRENVptr env, QVRLPptr lp) {
    const Model &m = fixture_model();
    const int extra = 2000, n = (int)m.obj.size() + extra;
    std::vector<int> cnt = column_counts(m), beg = m.beg;
    std::vector<double> obj = m.obj, lb = m.lb, ub = m.ub;
    cnt.resize(n, 0);
    beg.resize(n, (int)m.ind.size());
    obj.resize(n, 0.0);
    lb.resize(n, 0.0);
    ub.resize(n, 1.0);
    return QVRcopylp(env, lp, n, (int)m.rhs.size(), m.objsen, obj.data(), m.rhs.data(),
                     m.sense.data(), beg.data(), cnt.data(), m.ind.data(), m.val.data(),
                     lb.data(), ub.data(), m.rng.data());
}
int copy_unnamed(QVRENVptr env, QVRLPptr lp) {
    const Model &m = fixture_model();
    std::vector<int> cnt = column_counts(m);
    return QVRcopylp(env, lp, (int)cnt.size(), (int)m.rhs.size(), m.objsen, m.obj.data(),
                     m.rhs.data(), m.sense.data(), m.beg.data(), cnt.data(), m.ind.data(),
                     m.val.data(), m.lb.data(), m.ub.data(), m.rng.data());
}
int read_same(QVRENVptr env, QVRLPptr lp) {
    return QVRreadcopyprob(env, lp, kModel.c_str(), nullptr);
}
// The fixture as a SAV file, written once: the problem takes a SAV read's arrays and names
// instead of copying them.
const std::string &sav_model() {
    static const ScratchDir dir;
    static const std::string path = [] {
        const std::string p = dir.path + "/alloc.sav";
        int status = 0;
        QVRENVptr env = QVRopenQOVRA(&status);
        QVRLPptr lp = QVRcreateprob(env, &status, "sav");
        EXPECT_EQ(QVRreadcopyprob(env, lp, kModel.c_str(), nullptr), 0);
        EXPECT_EQ(QVRsavwrite(env, lp, p.c_str()), 0);
        QVRfreeprob(env, &lp);
        QVRcloseQOVRA(&env);
        return p;
    }();
    return path;
}
int read_sav(QVRENVptr env, QVRLPptr lp) {
    return QVRreadcopyprob(env, lp, sav_model().c_str(), "SAV");
}
// Changes that set each item to the value it has, so the optimum stays; on a fresh problem
// they still go through the change's whole path.
int change_bounds(QVRENVptr env, QVRLPptr lp) {
    const int ind[3] = {2, 2, 0};
    const char lu[3] = {'U', 'L', 'L'};
    const double bd[3] = {1.5, 0, 0};
    return QVRchgbds(env, lp, 3, ind, lu, bd);
}
int change_obj(QVRENVptr env, QVRLPptr lp) {
    const int ind[2] = {0, 3};
    const double v[2] = {-3, 0};
    return QVRchgobj(env, lp, 2, ind, v);
}
int change_rhs(QVRENVptr env, QVRLPptr lp) {
    const int ind[2] = {0, 4};
    const double v[2] = {4, 6};
    return QVRchgrhs(env, lp, 2, ind, v);
}
int change_range(QVRENVptr env, QVRLPptr lp) {
    const int ind[1] = {3};
    const double v[1] = {4};
    return QVRchgrngval(env, lp, 1, ind, v);
}
int change_sense(QVRENVptr env, QVRLPptr lp) {
    const int ind[2] = {0, 3};
    const char s[2] = {'L', 'R'};
    return QVRchgsense(env, lp, 2, ind, s);
}
int change_coef(QVRENVptr env, QVRLPptr lp) { return QVRchgcoef(env, lp, 1, 0, 2.0); }
int change_coefs(QVRENVptr env, QVRLPptr lp) {
    const int rows[2] = {1, 2}, cols[2] = {0, 1};
    const double v[2] = {2, 3};
    return QVRchgcoeflist(env, lp, 2, rows, cols, v);
}
int solve_call(QVRENVptr env, QVRLPptr lp) { return QVRlpopt(env, lp); }
// Deletions of what the preparing calls added.
int delete_new_rows(QVRENVptr env, QVRLPptr lp) { return QVRdelrows(env, lp, 5, 6); }
int delete_new_cols(QVRENVptr env, QVRLPptr lp) { return QVRdelcols(env, lp, 4, 5); }
int delete_set_rows(QVRENVptr env, QVRLPptr lp) {
    int del[7] = {0, 0, 0, 0, 0, 1, 1};
    return QVRdelsetrows(env, lp, del);
}
Call then(Call a, Call b) {
    return [a, b](QVRENVptr env, QVRLPptr lp) {
        int status = a(env, lp);
        return status ? status : b(env, lp);
    };
}

TEST(AllocationFailure, CallsLeaveTheProblemAsItWas) {
    // The prepared calls leave items pending, or made current, so the swept call grows
    // arrays in use, changes pending items or deletes stored ones.
    const Call added_rows = then(new_rows, make_current), added_cols = then(new_cols, make_current);
    fixture_model();
    sav_model();
    const struct {
        const char *name;
        Call prepare, call;
        bool optimises = false;
    } cases[] = {
        {"new columns", nullptr, new_cols},
        {"new rows", nullptr, new_rows},
        {"new columns onto pending ones", new_cols, new_cols},
        {"new rows onto pending ones", new_rows, new_rows},
        {"added rows", nullptr, add_rows},
        {"added rows onto pending ones", new_rows, add_rows},
        {"added columns", nullptr, add_cols},
        {"added columns onto pending ones", new_cols, add_cols},
        // Batches applied in full: by a query, or by an addition that passes the size
        // threshold, with their coefficients as row lists and as triplets.
        {"batch of row lists applied by a query", add_rows, make_current},
        {"batch of triplets applied by a query", then(add_cols, add_rows), make_current},
        {"batch of row lists applied by added rows", ten_new_rows, add_rows},
        {"batch of triplets applied by added rows", then(add_cols, ten_new_rows), add_rows},
        {"columns past the capacity of a solved model", solve_call, many_cols},
        {"whole-model copy", nullptr, copy_same},
        {"whole-model copy over pending items", new_rows, copy_same},
        {"whole-model copy without names", nullptr, copy_unnamed},
        {"wider whole-model copy over a MIP", then(new_int_col, make_current), copy_wider},
        {"read and copy", nullptr, read_same},
        {"read and copy of a SAV file", nullptr, read_sav},
        {"read and copy of a SAV file into a problem without names", copy_unnamed, read_sav},
        {"bounds", nullptr, change_bounds},
        {"objective", nullptr, change_obj},
        {"objective of a pending column", new_cols, change_obj},
        {"right-hand sides", nullptr, change_rhs},
        {"range values", nullptr, change_range},
        {"senses", nullptr, change_sense},
        {"senses of a solved model", solve_call, change_sense},
        {"coefficient", nullptr, change_coef},
        {"coefficient list", nullptr, change_coefs},
        {"coefficient list on pending items", new_rows, change_coefs},
        {"deleted rows", added_rows, delete_new_rows},
        {"deleted pending rows", new_rows, delete_new_rows},
        {"deleted row set", added_rows, delete_set_rows},
        {"deleted columns", added_cols, delete_new_cols},
        {"optimisation", nullptr, solve_call, true},
        {"optimisation from a start", solve_call, then(change_bounds, solve_call), true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        sweep(c.prepare, c.call, c.optimises);
    }
}

// Q as the problem holds it now, without applying anything pending: per column the begin,
// then the rows and values.
std::vector<double> held_q(QVRENVptr env, QVRLPptr lp) {
    const int n = lp->data->cols;
    int nz = 0, surplus = 0;
    std::vector<int> beg(n), ind(64);
    std::vector<double> val(64);
    EXPECT_EQ(qp_get_quad(env, lp, &nz, beg.data(), ind.data(), val.data(), 64, &surplus, 0,
                          n - 1),
              0);
    std::vector<double> out(beg.begin(), beg.end());
    for (int k = 0; k < nz; ++k) {
        out.push_back(ind[k]);
        out.push_back(val[k]);
    }
    return out;
}

// Coefficients queued for Q together with columns queued before them are applied in one flush:
// a failure for memory anywhere in it leaves the model and Q as they were with the whole batch
// still pending, and the next flush applies it.
TEST(AllocationFailure, PendingQuadraticBatchIsAllOrNothing) {
    const struct { const char *name; int pairs; } cases[] = {
        {"pairs inserted one by one", 2},
        {"pairs applied as one batch", 6},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Call prepare = [&](QVRENVptr env, QVRLPptr lp) {
            // A diagonal Q with one off-diagonal pair over columns 0 and 1, full to the last
            // entry so that the batch must make room.
            QVRsetintparam(env, QVR_PARAM_QPNZREADLIM, 0);
            const int n = QVRgetnumcols(env, lp);
            std::vector<int> beg(n), cnt(n, 0), ind;
            std::vector<double> val;
            for (int j = 0; j < n; ++j) {
                beg[j] = (int)ind.size();
                if (j < 2) {
                    ind.insert(ind.end(), {0, 1});
                    val.insert(val.end(), {j == 0 ? 2.0 : 0.5, j == 0 ? 0.5 : 3.0});
                    cnt[j] = 2;
                }
            }
            int status = QVRcopyquad(env, lp, beg.data(), cnt.data(), ind.data(), val.data());
            if (!status) status = new_cols(env, lp);
            // On stored columns only, so the new columns stay pending with them.
            const int pairs[6][2] = {{0, 2}, {1, 3}, {2, 2}, {3, 0}, {0, 3}, {2, 3}};
            for (int k = 0; k < c.pairs && !status; ++k)
                status = QVRchgqpcoef(env, lp, pairs[k][0], pairs[k][1], 1.0 + k);
            return status;
        };
        long total = 0;
        std::vector<double> after;
        {
            Loaded t(prepare);
            mem_fail_allocation(-1);
            ASSERT_EQ(make_current(t.env, t.lp), 0);
            total = mem_allocations_counted();
            after = held_q(t.env, t.lp);
        }
        for (long k = 0; k < total; ++k) {
            SCOPED_TRACE("allocation " + std::to_string(k) + " of " + std::to_string(total));
            Loaded t(prepare);
            const int cols = t.lp->data->cols, queued = t.lp->data->cache->qp_count;
            const std::vector<double> before = held_q(t.env, t.lp);
            mem_fail_allocation(k);
            const int status = make_current(t.env, t.lp);
            mem_fail_allocation(-1);
            if (status == 0) continue;
            EXPECT_EQ(status, 1001);
            EXPECT_EQ(t.lp->data->cols, cols);
            EXPECT_EQ(t.lp->data->cache->qp_count, queued);
            EXPECT_EQ(held_q(t.env, t.lp), before);
            EXPECT_EQ(make_current(t.env, t.lp), 0);
            EXPECT_EQ(held_q(t.env, t.lp), after);
        }
    }
}

// A problem that cannot be made is reported and leaves the environment working.
TEST(AllocationFailure, CreateFailsCleanly) {
    int status = 0;
    QVRENVptr env = QVRopenQOVRA(&status);
    ASSERT_NE(env, nullptr);
    mem_fail_allocation(-1);
    QVRLPptr lp = QVRcreateprob(env, &status, "alloc");
    const long total = mem_allocations_counted();
    QVRfreeprob(env, &lp);
    for (long k = 0; k < total; ++k) {
        SCOPED_TRACE("allocation " + std::to_string(k));
        mem_fail_allocation(k);
        lp = QVRcreateprob(env, &status, "alloc");
        mem_fail_allocation(-1);
        if (lp) {
            EXPECT_EQ(status, 0);
        } else {
            EXPECT_EQ(status, 1001);
        }
        QVRfreeprob(env, &lp);
    }
    Loaded t(nullptr);
    EXPECT_NEAR(solve(t.env, t.lp), kOptimum, 1e-9);
    QVRcloseQOVRA(&env);
}

// A new problem takes a reader's arrays before it grows; a read that fails for memory leaves
// it empty and usable all the same.
TEST(AllocationFailure, FailedReadLeavesANewProblemEmpty) {
    for (const std::string &file : {kModel, sav_model()}) {
        SCOPED_TRACE(file);
        int status = 0;
        QVRENVptr env = QVRopenQOVRA(&status);
        QVRLPptr lp = QVRcreateprob(env, &status, "alloc");
        mem_fail_allocation(-1);
        ASSERT_EQ(QVRreadcopyprob(env, lp, file.c_str(), nullptr), 0);
        const long total = mem_allocations_counted();
        QVRfreeprob(env, &lp);
        for (long k = 0; k < total; ++k) {
            SCOPED_TRACE("allocation " + std::to_string(k));
            lp = QVRcreateprob(env, &status, "alloc");
            mem_fail_allocation(k);
            status = QVRreadcopyprob(env, lp, file.c_str(), nullptr);
            mem_fail_allocation(-1);
            if (status) {
                EXPECT_EQ(status, 1001);
                EXPECT_EQ(QVRgetnumcols(env, lp), 0);
                EXPECT_EQ(QVRgetnumrows(env, lp), 0);
                ASSERT_EQ(QVRreadcopyprob(env, lp, file.c_str(), nullptr), 0);
            }
            EXPECT_NEAR(solve(env, lp), kOptimum, 1e-9);
            QVRfreeprob(env, &lp);
        }
        QVRcloseQOVRA(&env);
    }
}

}  // namespace
