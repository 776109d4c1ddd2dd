// A model read replaces the problem's model whole or not at all. A MIP file (column types,
// both kinds of sets, ranged rows, both row pools) and a QP file, each in MPS, LP and SAV
// form, are read onto a problem that holds another model (a MIQP with names, sets, Q, both
// pools, a priority order and a MIP start); every allocation of the read fails in turn. Each
// failure is 1001, reported once, and the problem reads back through the queries exactly as
// before the call; a read that does without the block gives the file's model.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../env/capture.h"
#include "../env/scratch_dir.h"
#include "env/memory.h"
#include "qovra.h"

namespace {

// The two tests overlap at type 7, so view() asks a model of that type for its MIP parts and for
// its Q as well.
bool is_mip(int type) { return type == 1 || type == 7 || type == 11; }
bool has_q(int type) { return type == 5 || type == 7; }

// Sizes the text by a first call with no space: status 1207 means names exist, and the negative
// surplus gives the characters needed. Another status returns an empty list, which keeps a problem
// without names distinct from a named one. The n < 1 guard avoids asking for the range 0 to -1.
std::vector<std::string> names(QVRENVptr env, QVRLPptr lp, bool cols, int n) {
    std::vector<std::string> out;
    if (n < 1) return out;
    auto get = cols ? QVRgetcolname : QVRgetrowname;
    int surplus = 0;
    std::vector<char *> ptr(n);
    if (get(env, lp, ptr.data(), nullptr, 0, &surplus, 0, n - 1) != 1207) return out;
    std::vector<char> store(-surplus);
    EXPECT_EQ(get(env, lp, ptr.data(), store.data(), -surplus, &surplus, 0, n - 1), 0);
    // The pointers lead into store, which dies with this call, so each name is copied into its own
    // string.
    for (char *p : ptr) out.emplace_back(p);
    return out;
}

std::string text_of(int (*get)(QVRCENVptr, QVRCLPptr, char *, int, int *), QVRENVptr env,
                    QVRLPptr lp) {
    char buf[512] = "";
    int surplus = 0;
    return get(env, lp, buf, sizeof buf, &surplus) == 0 ? buf : "<none>";
}

struct Pool {
    int rows = 0, nz = 0;
    std::vector<double> rhs, val;
    std::string sense;
    std::vector<int> beg, ind;
    // Comparison is member by member and exact, doubles included: the values must come back
    // unchanged, not merely close.
    bool operator==(const Pool &) const = default;
};

using PoolQuery = int (*)(QVRCENVptr, QVRCLPptr, int *, int *, double **, char **, int **,
                          int **, double **);
// Copies the arrays behind the returned pointers and frees none of them, so the result can outlive
// the problem. With no rows the pointers are not read and the vectors stay empty.
Pool pool(QVRENVptr env, QVRLPptr lp, PoolQuery get) {
    Pool p;
    double *rhs = nullptr, *val = nullptr;
    char *sense = nullptr;
    int *beg = nullptr, *ind = nullptr;
    EXPECT_EQ(get(env, lp, &p.rows, &p.nz, &rhs, &sense, &beg, &ind, &val), 0);
    if (p.rows > 0) {
        p.rhs.assign(rhs, rhs + p.rows);
        p.sense.assign(sense, sense + p.rows);
        p.beg.assign(beg, beg + p.rows);
        p.ind.assign(ind, ind + p.nz);
        p.val.assign(val, val + p.nz);
    }
    return p;
}

// Everything the queries say about a model.
struct View {
    // Parts that view() does not query for a type keep these defaults, so they compare equal
    // between two models that both lack them.
    int type = 0, objsen = 0, cols = 0, rows = 0, nz = 0;
    std::vector<double> obj, lb, ub, rhs, rng, val;
    std::string sense, ctype, probname, objname;
    std::vector<int> beg, ind;
    std::vector<std::string> colnames, rownames;
    int numsos = 0, sosnz = 0;
    std::string sostype;
    std::vector<int> sospri, sosbeg, sosind;
    std::vector<double> soswt;
    int qnz = 0;
    std::vector<int> qbeg, qind;
    std::vector<double> qval;
    // Kept as data, not expected to be 0, because a MIP may have no priority order or start.
    // Losing or gaining one then shows up in the comparison.
    int order_status = 0, start_status = 0;
    std::vector<int> order, start_cols;
    std::vector<double> start_vals;
    Pool cuts, lazy;
    bool operator==(const View &) const = default;
};

// Reads the type and sizes first, since they decide which queries follow and how large their
// arrays are. The ranges end at n - 1 and m - 1, so the model needs at least one column and one
// row; the models built below all have them.
View view(QVRENVptr env, QVRLPptr lp) {
    View v;
    v.type = QVRgetprobtype(env, lp);
    v.objsen = QVRgetobjsen(env, lp);
    const int n = v.cols = QVRgetnumcols(env, lp), m = v.rows = QVRgetnumrows(env, lp);
    v.nz = QVRgetnumnz(env, lp);
    v.obj.resize(n), v.lb.resize(n), v.ub.resize(n), v.beg.resize(n);
    v.rhs.resize(m), v.rng.resize(m), v.sense.resize(m);
    v.ind.resize(v.nz), v.val.resize(v.nz);
    int got = 0, surplus = 0;
    EXPECT_EQ(QVRgetobj(env, lp, v.obj.data(), 0, n - 1), 0);
    EXPECT_EQ(QVRgetlb(env, lp, v.lb.data(), 0, n - 1), 0);
    EXPECT_EQ(QVRgetub(env, lp, v.ub.data(), 0, n - 1), 0);
    EXPECT_EQ(QVRgetcols(env, lp, &got, v.beg.data(), v.ind.data(), v.val.data(), v.nz, &surplus,
                         0, n - 1),
              0);
    EXPECT_EQ(QVRgetrhs(env, lp, v.rhs.data(), 0, m - 1), 0);
    EXPECT_EQ(QVRgetsense(env, lp, v.sense.data(), 0, m - 1), 0);
    // Range values are requested only if some row is of sense 'R'. Otherwise rng stays as m zeros
    // from the resize.
    if (v.sense.find('R') != std::string::npos) {
        EXPECT_EQ(QVRgetrngval(env, lp, v.rng.data(), 0, m - 1), 0);
    }
    v.colnames = names(env, lp, true, n);
    v.rownames = names(env, lp, false, m);
    v.probname = text_of(QVRgetprobname, env, lp);
    v.objname = text_of(QVRgetobjname, env, lp);
    if (is_mip(v.type)) {
        v.ctype.resize(n);
        EXPECT_EQ(QVRgetctype(env, lp, v.ctype.data(), 0, n - 1), 0);
        v.numsos = QVRgetnumsos(env, lp);
        if (v.numsos > 0) {
            // This call offers no space and serves only to set surplus, so its status is ignored.
            // The two sets of build_mip have three members each, so surplus should be -6 and space
            // 6.
            QVRgetsos(env, lp, &v.sosnz, nullptr, nullptr, nullptr, nullptr, nullptr, 0,
                      &surplus, 0, v.numsos - 1);
            const int space = -surplus;
            v.sostype.resize(v.numsos), v.sospri.resize(v.numsos), v.sosbeg.resize(v.numsos);
            v.sosind.resize(space), v.soswt.resize(space);
            EXPECT_EQ(QVRgetsos(env, lp, &v.sosnz, v.sostype.data(), v.sospri.data(),
                                v.sosbeg.data(), v.sosind.data(), v.soswt.data(), space,
                                &surplus, 0, v.numsos - 1),
                      0);
        }
        int cnt = 0;
        // The fill values are cut away below; they would remain visible only in an entry that the
        // query counted but did not write.
        std::vector<int> pri(n, -1), dir(n, -9);
        v.order.assign(n, -1);
        v.order_status =
            QVRgetorder(env, lp, &cnt, v.order.data(), pri.data(), dir.data(), n, &surplus);
        // Trimmed to cnt before the appends, so the vector holds columns, then priorities, then
        // directions without gaps. For the held model cnt is 1, and the list begins 1, 4: column v
        // with priority 4.
        v.order.resize(cnt);
        v.order.insert(v.order.end(), pri.begin(), pri.begin() + cnt);
        v.order.insert(v.order.end(), dir.begin(), dir.begin() + cnt);
        // Reset so that a start query that fails without writing the count does not inherit the
        // one from the order.
        cnt = 0;
        v.start_cols.assign(n, -1), v.start_vals.assign(n, 0.0);
        v.start_status = QVRgetmipstart(env, lp, &cnt, v.start_cols.data(), v.start_vals.data(),
                                        n, &surplus);
        v.start_cols.resize(cnt), v.start_vals.resize(cnt);
    }
    if (has_q(v.type)) {
        v.qnz = QVRgetnumqpnz(env, lp);
        v.qbeg.resize(n), v.qind.resize(v.qnz), v.qval.resize(v.qnz);
        EXPECT_EQ(QVRgetquad(env, lp, &got, v.qbeg.data(), v.qind.data(), v.qval.data(), v.qnz,
                             &surplus, 0, n - 1),
                  0);
    }
    // Both pools are queried whatever the type, so a pool left over from the held model would also
    // show after reading a QP.
    v.cuts = pool(env, lp, QVREgetusercuts);
    v.lazy = pool(env, lp, QVREgetlazyconstraints);
    return v;
}

// The name arrays need char * elements. The literals behind them must not be written to.
char *name_of(const char *s) { return const_cast<char *>(s); }

// The model the problem holds when a read begins: a MIQP of two named columns with a set, Q,
// both pools, a priority order and a MIP start.
void hold_model(QVRENVptr env, QVRLPptr lp) {
    // The single row is u + v = 2, and the objective sense is -1 where both file models use 1. An
    // ASSERT that fails here leaves only this helper; the calling test goes on.
    const double obj[2] = {1, -1}, lb[2] = {0, -2}, ub[2] = {6, 3}, rhs = 2, val[2] = {1, 1};
    const int beg[2] = {0, 1}, cnt[2] = {1, 1}, ind[2] = {0, 0};
    const char sense = 'E';
    char *cn[2] = {name_of("u"), name_of("v")}, *rn[1] = {name_of("h")};
    ASSERT_EQ(QVRcopylpwnames(env, lp, 2, 1, -1, obj, &rhs, &sense, beg, cnt, ind, val, lb, ub,
                              nullptr, cn, rn),
              0);
    ASSERT_EQ(QVRcopyobjname(env, lp, "kept"), 0);
    ASSERT_EQ(QVRchgprobname(env, lp, "held"), 0);
    ASSERT_EQ(QVRcopyctype(env, lp, "IC"), 0);
    const int sbeg[1] = {0}, sind[2] = {0, 1}, spri[1] = {3};
    const double swt[2] = {1, 2};
    ASSERT_EQ(QVRcopysos(env, lp, 1, 2, "1", spri, sbeg, sind, swt), 0);
    // Q is given with both halves, column by column: 1 and 0.5 on the diagonal and below it for u,
    // then 0.5 and 2 for v.
    const int qbeg[2] = {0, 2}, qcnt[2] = {2, 2}, qind[4] = {0, 1, 0, 1};
    const double qval[4] = {1, 0.5, 0.5, 2};
    ASSERT_EQ(QVRcopyquad(env, lp, qbeg, qcnt, qind, qval), 0);
    const double crhs[1] = {5}, cval[2] = {1, 1};
    const char csense[1] = {'L'};
    const int cbeg[1] = {0}, cind[2] = {0, 1};
    ASSERT_EQ(QVRaddusercuts(env, lp, 1, 2, crhs, csense, cbeg, cind, cval), 0);
    const double lrhs[1] = {-1}, lval[2] = {1, -1};
    const char lsense[1] = {'G'};
    ASSERT_EQ(QVRaddlazyconstraints(env, lp, 1, 2, lrhs, lsense, cbeg, cind, lval), 0);
    const int ocol[1] = {1}, opri[1] = {4};
    ASSERT_EQ(QVRcopyorder(env, lp, 1, ocol, opri, nullptr), 0);
    const int scol[1] = {0};
    const double sval[1] = {2};
    ASSERT_EQ(QVRcopymipstart(env, lp, 1, scol, sval), 0);
}

// The MIP of the files: a binary, an integer, a semi-continuous and two continuous columns,
// a ranged row, a set of each type and one row in each pool.
void build_mip(QVRENVptr env, QVRLPptr lp) {
    // By columns, beg and cnt select the entries: c has beg 3 and cnt 2, hence 1 in r1 and 1 in
    // r3. The rows are a + b + c <= 10, b - d >= -3, and c + d + w as the ranged row with
    // right-hand side 1 and range 4.
    const double obj[5] = {3, -2, 1, 0.5, -1}, lb[5] = {0, 0, 2, -1, 0}, ub[5] = {1, 5, 8, 4, 9};
    const double rhs[3] = {10, -3, 1}, rng[3] = {0, 0, 4};
    const char sense[3] = {'L', 'G', 'R'};
    const int beg[5] = {0, 1, 3, 5, 7}, cnt[5] = {1, 2, 2, 2, 1};
    const int ind[8] = {0, 0, 1, 0, 2, 1, 2, 2};
    const double val[8] = {1, 1, 1, 1, 1, -1, 1, 1};
    char *cn[5] = {name_of("a"), name_of("b"), name_of("c"), name_of("d"), name_of("w")};
    char *rn[3] = {name_of("r1"), name_of("r2"), name_of("r3")};
    ASSERT_EQ(QVRcopylpwnames(env, lp, 5, 3, 1, obj, rhs, sense, beg, cnt, ind, val, lb, ub, rng,
                              cn, rn),
              0);
    ASSERT_EQ(QVRcopyobjname(env, lp, "cost"), 0);
    ASSERT_EQ(QVRcopyctype(env, lp, "BISCC"), 0);
    // The type 1 set holds b, c and d, the type 2 set a, d and w; d belongs to both.
    const int sbeg[2] = {0, 3}, sind[6] = {1, 2, 3, 0, 3, 4};
    const double swt[6] = {1, 2, 3, 1, 2, 3};
    ASSERT_EQ(QVRcopysos(env, lp, 2, 6, "12", nullptr, sbeg, sind, swt), 0);
    // pbeg and pval serve both pools: the cut is a + w <= 3 and the lazy row b + c >= 1.
    const int pbeg[1] = {0}, pind[2] = {0, 4};
    const double crhs[1] = {3}, pval[2] = {1, 1};
    const char csense[1] = {'L'};
    ASSERT_EQ(QVRaddusercuts(env, lp, 1, 2, crhs, csense, pbeg, pind, pval), 0);
    const int lind[2] = {1, 2};
    const double lrhs[1] = {1};
    const char lsense[1] = {'G'};
    ASSERT_EQ(QVRaddlazyconstraints(env, lp, 1, 2, lrhs, lsense, pbeg, lind, pval), 0);
}

// The QP of the files: three columns under two rows, Q with an off-diagonal pair.
void build_qp(QVRENVptr env, QVRLPptr lp) {
    // The rows are x + y + z >= 1 and x - y <= 2.
    const double obj[3] = {1, -1, 2}, lb[3] = {0, 0, 0}, ub[3] = {4, 4, 1e20};
    const double rhs[2] = {1, 2}, val[5] = {1, 1, 1, -1, 1};
    const char sense[2] = {'G', 'L'};
    const int beg[3] = {0, 2, 4}, cnt[3] = {2, 2, 1}, ind[5] = {0, 1, 0, 1, 0};
    char *cn[3] = {name_of("x"), name_of("y"), name_of("z")};
    char *rn[2] = {name_of("q1"), name_of("q2")};
    ASSERT_EQ(QVRcopylpwnames(env, lp, 3, 2, 1, obj, rhs, sense, beg, cnt, ind, val, lb, ub,
                              nullptr, cn, rn),
              0);
    const int qbeg[3] = {0, 2, 4}, qcnt[3] = {2, 2, 1}, qind[5] = {0, 1, 0, 1, 2};
    const double qval[5] = {2, 1, 1, 3, 1};
    ASSERT_EQ(QVRcopyquad(env, lp, qbeg, qcnt, qind, qval), 0);
}

// For each file, one undisturbed read supplies the expected model and the number of allocations;
// then the read is repeated on a new problem once per allocation, with that one failing.
TEST(FailedRead, LeavesTheHeldModelAsItWas) {
    TestEnv t;
    ScratchDir dir;
    std::vector<std::string> files;
    {
        int status = 0;
        QVRLPptr mip = QVRcreateprob(t.env, &status, "mip");
        QVRLPptr qp = QVRcreateprob(t.env, &status, "qp");
        build_mip(t.env, mip);
        build_qp(t.env, qp);
        for (const char *ext : {"mps", "lp", "sav"}) {
            for (auto [lp, kind] : {std::pair{mip, "mip"}, std::pair{qp, "qp"}}) {
                // The kind in the file name is used again below to check that the read gave a
                // model of the right type.
                files.push_back(dir.path + "/" + kind + "." + ext);
                ASSERT_EQ(QVRwriteprob(t.env, lp, files.back().c_str(), nullptr), 0);
            }
        }
        QVRfreeprob(t.env, &mip);
        QVRfreeprob(t.env, &qp);
    }
    for (const std::string &file : files) {
        SCOPED_TRACE(file);
        int status = 0;
        long total = 0;
        View read;
        {
            QVRLPptr lp = QVRcreateprob(t.env, &status, "held");
            hold_model(t.env, lp);
            // Building the held model may have left messages; the later checks must see only those
            // of the read.
            t.errors.lines.clear();
            mem_fail_allocation(-1);
            ASSERT_EQ(QVRreadcopyprob(t.env, lp, file.c_str(), nullptr), 0) << t.errors.all();
            // Taken before view() runs, so the loop covers the allocations of the read and not
            // those of the queries.
            total = mem_allocations_counted();
            read = view(t.env, lp);
            ASSERT_TRUE(file.find("/mip.") == std::string::npos || is_mip(read.type));
            ASSERT_TRUE(file.find("/qp.") == std::string::npos || has_q(read.type));
            QVRfreeprob(t.env, &lp);
        }
        for (long k = 0; k < total; ++k) {
            SCOPED_TRACE("allocation " + std::to_string(k) + " of " + std::to_string(total));
            QVRLPptr lp = QVRcreateprob(t.env, &status, "held");
            hold_model(t.env, lp);
            const View before = view(t.env, lp);
            // If the two models looked alike, the checks below could not tell a kept model from a
            // replaced one.
            ASSERT_FALSE(before == read);
            t.errors.lines.clear();
            mem_fail_allocation(k);
            status = QVRreadcopyprob(t.env, lp, file.c_str(), nullptr);
            // Switched off before the queries and the clean-up, so that the failure can strike
            // only within the read.
            mem_fail_allocation(-1);
            if (status == 0) {
                EXPECT_TRUE(view(t.env, lp) == read);
            } else {
                EXPECT_EQ(status, 1001);
                // The whole captured text is compared, so a second report of the same failure
                // would not pass.
                EXPECT_EQ(t.errors.all(), "QOVRA Error  1001: Out of memory.\n");
                EXPECT_TRUE(view(t.env, lp) == before);
            }
            QVRfreeprob(t.env, &lp);
        }
    }
}

}  // namespace
