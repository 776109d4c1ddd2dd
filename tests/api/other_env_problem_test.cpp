// A problem used through an environment that did not make it: every export refuses it with
// 1009, reported once on the caller's error channel, and leaves the problem and both
// environments as they were, so that both close cleanly in either order.
#include <gtest/gtest.h>

#include <string>

#include "../env/capture.h"
#include "../env/scratch_dir.h"
#include "env/env.h"
#include "model/model.h"

namespace {

int owned_problems(const Environment *env) {
    int n = 0;
    for (const OwnedObject *o = env->owned; o; o = o->next) n += o->kind == OWNED_PROBLEM;
    return n;
}

// max x + y  s.t.  x + 2y <= 4,  3x + y <= 6,  0 <= x, y <= 10; optimum (1.6, 1.2).
void load_small_lp(QVRENVptr env, QVRLPptr lp) {
    double obj[] = {1, 1}, rhs[] = {4, 6}, lb[] = {0, 0}, ub[] = {10, 10};
    int beg[] = {0, 2}, cnt[] = {2, 2}, ind[] = {0, 1, 0, 1};
    double val[] = {1, 3, 2, 1};
    ASSERT_EQ(QVRcopylp(env, lp, 2, 2, -1, obj, rhs, "LL", beg, cnt, ind, val, lb, ub, nullptr),
              0);
}

// What a caller can see of the problem, as text; equal before and after a refused call.
std::string snapshot(QVRENVptr env, QVRLPptr lp) {
    double x[2] = {}, ub[2] = {};
    QVRgetx(env, lp, x, 0, 1);
    QVRgetub(env, lp, ub, 0, 1);
    return "rows " + std::to_string(QVRgetnumrows(env, lp)) + " cols " +
           std::to_string(QVRgetnumcols(env, lp)) + " nz " + std::to_string(QVRgetnumnz(env, lp)) +
           " stat " + std::to_string(QVRgetstat(env, lp)) + " x " + std::to_string(x[0]) + " " +
           std::to_string(x[1]) + " ub " + std::to_string(ub[0]) + " " + std::to_string(ub[1]);
}

struct ForeignCase {
    const char *name;
    // Calls the export through env on lp, a problem of another environment; dir is a scratch
    // directory for the file writers. Returns what the export returned.
    int (*call)(QVRENVptr env, QVRLPptr lp, const std::string &dir);
    int result;   // what the export returns on a bad handle
};

const ForeignCase kForeignCases[] = {
    {"count query", [](QVRENVptr e, QVRLPptr lp, const std::string &) {
         return QVRgetnumcols(e, lp); }, 0},
    {"solution query", [](QVRENVptr e, QVRLPptr lp, const std::string &) {
         double x[2];
         return QVRgetx(e, lp, x, 0, 1); }, 1009},
    {"bound change", [](QVRENVptr e, QVRLPptr lp, const std::string &) {
         int j = 0;
         double bd = 5;
         return QVRchgbds(e, lp, 1, &j, "U", &bd); }, 1009},
    {"row addition", [](QVRENVptr e, QVRLPptr lp, const std::string &) {
         double rhs = 1, val = 1;
         int beg = 0, ind = 0;
         return QVRaddrows(e, lp, 0, 1, 1, &rhs, "L", &beg, &ind, &val, nullptr, nullptr); },
     1009},
    {"model copy", [](QVRENVptr e, QVRLPptr lp, const std::string &) {
         double obj = 1, rhs = 1, lb = 0, ub = 1, val = 1;
         int beg = 0, cnt = 1, ind = 0;
         return QVRcopylp(e, lp, 1, 1, 1, &obj, &rhs, "L", &beg, &cnt, &ind, &val, &lb, &ub,
                          nullptr); }, 1009},
    {"sifting", [](QVRENVptr e, QVRLPptr lp, const std::string &) {
         return QVRsiftopt(e, lp); }, 1009},
    {"simplex", [](QVRENVptr e, QVRLPptr lp, const std::string &) {
         return QVRprimopt(e, lp); }, 1009},
    {"presolve", [](QVRENVptr e, QVRLPptr lp, const std::string &) {
         return QVRpresolve(e, lp, 2); }, 1009},
    {"LP file", [](QVRENVptr e, QVRLPptr lp, const std::string &dir) {
         return QVRlpwrite(e, lp, (dir + "/m.lp").c_str()); }, 1009},
    {"MPS file", [](QVRENVptr e, QVRLPptr lp, const std::string &dir) {
         return QVRmpswrite(e, lp, (dir + "/m.mps").c_str()); }, 1009},
    {"free", [](QVRENVptr e, QVRLPptr lp, const std::string &) {
         QVRLPptr h = lp;
         return QVRfreeprob(e, &h); }, 1009},
    {"clone", [](QVRENVptr e, QVRLPptr lp, const std::string &) {
         int status = 0;
         return QVRcloneprob(e, lp, &status) ? -1 : status; }, 1009},
};

// The owner's problem was solved by sifting, which keeps a sifting record with a work
// problem of the owner's: the road on which a foreign sifting run once registered a second
// work problem with the caller, freed twice when the caller closed first.
TEST(OtherEnvProblem, EveryKindOfExportRefusesIt) {
    for (bool caller_closes_first : {true, false}) {
        for (const ForeignCase &c : kForeignCases) {
            SCOPED_TRACE(std::string(c.name) + (caller_closes_first ? ", caller closes first"
                                                                    : ", owner closes first"));
            int st = 0;
            QVRENVptr owner = QVRopenQOVRA(&st);
            QVRENVptr caller = QVRopenQOVRA(&st);
            QVRsetintparam(owner, QVR_PARAM_SCRIND, 0);
            Capture errors;
            QVRCHANNELptr err = nullptr;
            QVRgetchannels(caller, nullptr, nullptr, &err, nullptr);
            QVRaddfuncdest(caller, err, &errors, Capture::sink);
            QVRLPptr lp = QVRcreateprob(owner, &st, "theirs");
            load_small_lp(owner, lp);
            ASSERT_EQ(QVRsiftopt(owner, lp), 0);
            const std::string before = snapshot(owner, lp);
            const int owner_problems = owned_problems(owner);
            ScratchDir dir;

            EXPECT_EQ(c.call(caller, lp, dir.path), c.result);
            EXPECT_EQ(errors.all(), "QOVRA Error  1009: No problem exists.\n");
            EXPECT_EQ(snapshot(owner, lp), before);
            EXPECT_EQ(owned_problems(owner), owner_problems);
            EXPECT_EQ(owned_problems(caller), 0);
            EXPECT_EQ(dir.entries(), 0);

            QVRENVptr *first = caller_closes_first ? &caller : &owner;
            QVRENVptr *second = caller_closes_first ? &owner : &caller;
            EXPECT_EQ(QVRcloseQOVRA(first), 0);
            EXPECT_EQ(QVRcloseQOVRA(second), 0);
        }
    }
}

// A child environment may copy its parent's problem (each worker of a parallel run works on
// such a copy), but changes and solves it only through the parent.
TEST(OtherEnvProblem, ChildCopiesTheParentsProblemOnly) {
    TestEnv t;
    int st = 0;
    QVRENVptr child = QVRparenv(t.env, &st);
    ASSERT_NE(child, nullptr);
    QVRLPptr lp = QVRcreateprob(t.env, &st, "parents");
    load_small_lp(t.env, lp);

    QVRLPptr copy = QVRcloneprob(child, lp, &st);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(st, 0);
    EXPECT_EQ(owned_problems(child), 1);
    EXPECT_EQ(QVRgetnumcols(child, copy), 2);
    EXPECT_EQ(QVRprimopt(child, lp), 1009);
    EXPECT_EQ(QVRprimopt(t.env, copy), 1009);
    EXPECT_EQ(QVRfreeprob(child, &copy), 0);
    EXPECT_EQ(QVRfreeparenv(t.env, &child), 0);
    EXPECT_EQ(t.errors.all(), "QOVRA Error  1009: No problem exists.\n");
}

}  // namespace
