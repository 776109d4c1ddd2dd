// SOS, priority-order and MIP-start files: the readers' grammar, errors and warnings, the
// writers' refusals, and files written and read back into a problem.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "../env/data_dir.h"
#include "env/settings.h"
#include "io/mip_files.h"
#include "io_env.h"
#include "qovra.h"

namespace {

// The process id keeps tests that run at the same time (CTest runs each in its own process)
// off each other's files.
std::string temp_file(const std::string &tag, const std::string &text) {
    std::string path = testing::TempDir() + "qovra_mipfile_" + std::to_string(getpid()) + "_" + tag;
    // The temporary stream closes the file before the path is returned. Removing the file is left
    // to the caller.
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

// Returns the raw bytes without unpacking, and an empty string when the file cannot be opened.
std::string read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Column names x1 .. xn for the array readers.
struct Names {
    // ptr points into the strings of text, so the object has to outlive every call that uses the
    // pointers. The ptr of a copy would still point into the source object.
    std::vector<std::string> text;
    std::vector<char *> ptr;
    explicit Names(int n) : text(n), ptr(n) {
        for (int j = 0; j < n; ++j) text[j] = "x" + std::to_string(j + 1), ptr[j] = text[j].data();
    }
};

// The constructor does the whole read. The counts start at -1, so a count of 0 after a failed read
// shows that the reader itself reset it.
struct SosRead {
    int status = -1, numsos = -1, numsosnz = -1;
    char *types = nullptr;
    int *pri = nullptr, *beg = nullptr, *ind = nullptr;
    double *wt = nullptr;
    SosRead(CapturedEnv &ce, const std::string &text, int ncols = 5) {
        Names names(ncols);
        std::string path = temp_file("read.sos", text);
        status = QVRsosread(ce.env, path.c_str(), ncols, names.ptr.data(), &numsos, &numsosnz,
                            &types, &pri, &beg, &ind, &wt);
        std::remove(path.c_str());
    }
    // Runs after failed reads as well, so a failing reader has to leave each pointer either null
    // or owning a block.
    ~SosRead() { QVRfree(types), QVRfree(pri), QVRfree(beg), QVRfree(ind), QVRfree(wt); }
};

TEST(SosFile, DefaultWeightsAndPriority) {
    CapturedEnv ce;
    // The set line gives priority 5, and all three members carry weight 0. Weights that are all 0
    // give no order, so the reader replaces them with 1, 2, 3 in file order.
    SosRead s(ce, "NAME t\n S1 5\n    x1 0\n    x2 0\n    x3 0\nENDATA\n");
    ASSERT_EQ(s.status, 0) << ce.error;
    ASSERT_EQ(s.numsos, 1);
    ASSERT_EQ(s.numsosnz, 3);
    EXPECT_EQ(s.types[0], '1');
    EXPECT_EQ(s.pri[0], 5);
    EXPECT_EQ(s.beg[0], 0);
    EXPECT_EQ(std::vector<int>(s.ind, s.ind + 3), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(std::vector<double>(s.wt, s.wt + 3), (std::vector<double>{1, 2, 3}));
    // The message counts sets from 1, while the arrays count them from 0.
    EXPECT_EQ(ce.warning, "Default weights 1, 2,... generated for set number 1.\n");
}

TEST(SosFile, GrammarAndErrors) {
    const struct {
        const char *name, *text;
        int status, numsos;
        const char *error;
    } cases[] = {
        {"unknown type", "NAME t\n S3\n    x1 1\nENDATA\n", 1442, 0,
         "QOVRA Error  1442: Line 2: Unrecognized SOS type: S3.\n"},
        {"empty data line", "NAME t\n S1\n\n    x1 1\nENDATA\n", 3301, 0,
         "QOVRA Error  3301: Line 3: Missing SOS type.\n"},
        {"lower-case set line", "NAME t\n s2\n    x1 1\n    x2 2\nENDATA\n", 0, 1, ""},
        {"sets without members", "NAME t\n S1\n S2\nENDATA\n", 0, 2, ""},
        {"negative priority", "NAME t\n S1\n    x1 1\n S2 -1\nENDATA\n", 3006, 0,
         "QOVRA Error  3006: Negative priority entry 1.\n"},
        {"priority too large", "NAME t\n S1 3e9\nENDATA\n", 1463, 0,
         "QOVRA Error  1463: Line 2: Magnitude exceeds integer limit 2100000000.\n"},
        {"no name line", "ROWS\n S1\n", 1441, 0, "QOVRA Error  1441: Line 1: No NAME section.\n"},
        {"bad weight", "NAME t\n S1\n    x1 1z\nENDATA\n", 1434, 0,
         "QOVRA Error  1434: Line 3: Couldn't convert '1z' to a number.\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh environment for each case, so the captured text holds the messages of that case
        // alone.
        CapturedEnv ce;
        SosRead s(ce, c.text);
        EXPECT_EQ(s.status, c.status);
        EXPECT_EQ(s.numsos, c.numsos);
        // The whole text is compared, so the cases with an empty string also prove that a
        // successful read reports no error.
        EXPECT_EQ(ce.error, c.error);
    }
    CapturedEnv ce;
    // The table checks the number of sets but not their contents. This read shows that lower-case
    // s2 is stored as type '2' and that a set line without a priority gives 0.
    SosRead s(ce, "NAME t\n s2\n    x1 1\n    x2 2\nENDATA\n");
    EXPECT_EQ(s.types[0], '2');
    EXPECT_EQ(s.pri[0], 0);
    Names names(1);
    // Both calls below are expected to be refused, so the output pointers are neither read nor
    // freed.
    int n = 0, nz = 0, *pri, *beg, *ind;
    char *types;
    double *wt;
    EXPECT_EQ(QVRsosread(ce.env, "x.sos", 1, nullptr, &n, &nz, &types, &pri, &beg, &ind, &wt),
              1219);
    // Here the names are valid and the column count is negative, which has its own code.
    EXPECT_EQ(QVRsosread(ce.env, "x.sos", -1, names.ptr.data(), &n, &nz, &types, &pri, &beg,
                         &ind, &wt),
              1003);
}

TEST(SosFile, DefaultWeightMessagesAreCapped) {
    std::string text = "NAME t\n";
    // Each set takes three lines and both of its weights are 0, so all six sets get default
    // weights. Five are reported one by one and the sixth turns into the single notice about the
    // excess.
    for (int k = 0; k < 6; ++k) text += " S1\n    x1 0\n    x2 0\n";
    text += "FOO\n";
    CapturedEnv ce;
    SosRead s(ce, text);
    ASSERT_EQ(s.status, 0);
    EXPECT_EQ(s.numsos, 6);
    EXPECT_EQ(count_of(ce.warning, "Default weights 1, 2,... generated"), 5);
    EXPECT_EQ(count_of(ce.warning, "Default weight warnings in excess of 5 not printed.\n"), 1);
    EXPECT_NE(ce.warning.find("Line 20: Unrecognized section indicator.\n"
                              "Warning: 'ENDATA' missing.\n"),
              std::string::npos);
}

// ---- Order files ------------------------------------------------------------------------

struct OrdRead {
    // Unlike the SOS reader, the order reader fills arrays owned by the caller. They hold one
    // place per column, which is enough because a repeated column keeps its first place.
    int status = -1, cnt = -1;
    std::vector<int> ind, pri, dir;
    OrdRead(CapturedEnv &ce, const std::string &text, int ncols = 5) : ind(ncols), pri(ncols),
                                                                       dir(ncols) {
        Names names(ncols);
        std::string path = temp_file("read.ord", text);
        status = QVRordread(ce.env, path.c_str(), ncols, names.ptr.data(), &cnt, ind.data(),
                            pri.data(), dir.data());
        std::remove(path.c_str());
    }
};

TEST(OrderFile, DirectionsPrioritiesAndErrors) {
    // DN gives -1, UP gives 1 in either case of letters, and a lone U or no direction gives 0.
    // Priorities are cut towards zero before the sign is tested: 2.9 becomes 2 and -0.5 becomes 0
    // and passes, while -2 is refused with 3006. A line without a number gets priority 0.
    const struct {
        const char *line;
        int status, dir, pri;
    } cases[] = {
        {" DN x3 7", 0, -1, 7}, {" up x3 7", 0, 1, 7},  {" U  x3 7", 0, 0, 7},
        {" XY x3 7", 3012, 0, 0}, {"    x3 2.9", 0, 0, 2}, {"    x3 -0.5", 0, 0, 0},
        {"    x3 3e9", 1463, 0, 0}, {"    x3 -2", 3006, 0, 0}, {"    x3", 0, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        CapturedEnv ce;
        OrdRead o(ce, std::string("NAME\n") + c.line + "\nENDATA\n");
        EXPECT_EQ(o.status, c.status) << ce.error;
        // A failed read promises nothing about the arrays, so the checks below apply to accepted
        // lines.
        if (c.status) continue;
        ASSERT_EQ(o.cnt, 1);
        // Indices count from 0, so x3 is column 2.
        EXPECT_EQ(o.ind[0], 2);
        EXPECT_EQ(o.dir[0], c.dir);
        EXPECT_EQ(o.pri[0], c.pri);
    }
    CapturedEnv ce;
    OrdRead bad(ce, "NAME\n XY x3 7\n");
    EXPECT_EQ(ce.error, "QOVRA Error  3012: Line 2: Unrecognized direction 'XY'.\n");
}

TEST(OrderFile, RepeatsKeepTheirPlaceAndWarningsAreCapped) {
    CapturedEnv ce;
    // x3 takes place 0 and x1 place 1. The last line then overwrites the priority and direction of
    // place 0 with 9 and -1, so the count stays 2 and the later values win.
    OrdRead o(ce, "NAME\n UP x3 1\n    x1 4\n DN x3 9\n");
    ASSERT_EQ(o.status, 0);
    ASSERT_EQ(o.cnt, 2);
    EXPECT_EQ(o.ind[0], 2);
    EXPECT_EQ(o.pri[0], 9);
    EXPECT_EQ(o.dir[0], -1);
    EXPECT_EQ(ce.warning, "Warning, line 4: repeated entry for 'x3'.\n"
                          "Warning: 'ENDATA' missing.\n");
    // 20 is the last count at which every warning is printed, so no summary may follow. With 25
    // the first 20 are printed and the summary stands for the other 5.
    for (int unknown : {20, 25}) {
        SCOPED_TRACE(unknown);
        std::string text = "NAME\n";
        // The columns are called x1 to x5, so none of the y names is known. Such lines are dropped
        // with a warning and the read still succeeds with a count of 0.
        for (int k = 0; k < unknown; ++k) text += "    y" + std::to_string(k) + " 1\n";
        CapturedEnv ce2;
        OrdRead u(ce2, text + "ENDATA\n");
        EXPECT_EQ(u.status, 0);
        EXPECT_EQ(u.cnt, 0);
        EXPECT_EQ(count_of(ce2.warning, "is not a variable.\n"), 20);
        EXPECT_EQ(count_of(ce2.warning, "5 warnings not printed.\n"), unknown == 25 ? 1 : 0);
    }
}

// ---- Problems with MIP data -------------------------------------------------------------

// A MIP with columns x1..x4 (types BICI) and one row, for the writers and the copy readers.
struct MipProblem {
    // The environment has to outlive the problem. The destructor body frees lp first, and ce goes
    // after it with the other members.
    CapturedEnv ce;
    QVRLPptr lp = nullptr;
    // Passing false leaves out the column types, so the problem stays an LP. The tests use that to
    // get the refusal code 3003.
    explicit MipProblem(bool mip = true) {
        int status = 0;
        lp = QVRcreateprob(ce.env, &status, "sidefiles");
        Names names(4);
        // With lower bounds of 0 the ranges are 1, 5, 9 and 7. The generated priority order in
        // WritersRefuseMissingData depends on them, so changing a bound here can change that
        // expected file.
        double obj[4] = {1, 2, 3, 4}, lb[4] = {0, 0, 0, 0}, ub[4] = {1, 5, 9, 7}, rhs = 10;
        double val[4] = {1, 1, 1, 1};
        int beg[4] = {0, 1, 2, 3}, cnt[4] = {1, 1, 1, 1}, ind[4] = {0, 0, 0, 0};
        char sense = 'L';
        char *rn = const_cast<char *>("r");
        EXPECT_EQ(QVRcopylpwnames(ce.env, lp, 4, 1, 1, obj, &rhs, &sense, beg, cnt, ind, val, lb,
                                  ub, nullptr, names.ptr.data(), &rn),
                  0);
        if (mip) {
            EXPECT_EQ(QVRcopyctype(ce.env, lp, "BICI"), 0);
        }
    }
    ~MipProblem() { QVRfreeprob(ce.env, &lp); }
};

TEST(MipSideFiles, WritersRefuseMissingData) {
    MipProblem m;
    std::string path = testing::TempDir() + "qovra_mipfile_refused";
    // The problem is a MIP but has no sets, no start and no order yet, and each writer has its own
    // code for that. The check after the three calls shows that a refusal comes before the file is
    // created.
    EXPECT_EQ(QVRsoswrite(m.ce.env, m.lp, path.c_str()), 3015);
    EXPECT_EQ(QVRmstwrite(m.ce.env, m.lp, path.c_str()), 3020);
    EXPECT_EQ(QVRordwrite(m.ce.env, m.lp, path.c_str()), 3016);
    EXPECT_FALSE(std::filesystem::exists(path));
    // This problem has none of the three kinds of data either, yet it answers 3003: the problem
    // type is tested before the data.
    MipProblem lp(false);
    EXPECT_EQ(QVRsoswrite(lp.ce.env, lp.lp, path.c_str()), 3003);
    EXPECT_EQ(QVRordwrite(lp.ce.env, lp.lp, path.c_str()), 3003);
    EXPECT_EQ(QVRmstwrite(lp.ce.env, lp.lp, path.c_str()), 3003);
    // With MIPORDTYPE 2 the generated order is written: the binary first, then the integers
    // by increasing bound range.
    m.ce.env->mip_settings->mipordtype = 2;
    // x2 spans 5 and x4 spans 7, so x2 comes first of the two and gets the higher priority, 4
    // against 2. The continuous x3 has no line.
    ASSERT_EQ(QVRordwrite(m.ce.env, m.lp, path.c_str()), 0) << m.ce.error;
    EXPECT_EQ(read_file(path), "NAME          sidefiles   Priority Order\n"
                               "    x1                            9\n"
                               "    x2                            4\n"
                               "    x4                            2\n"
                               "ENDATA\n");
    // A null path and a path that cannot be opened are told apart by their codes, 1421 and 1422.
    EXPECT_EQ(QVRordwrite(m.ce.env, m.lp, nullptr), 1421);
    EXPECT_EQ(QVRordwrite(m.ce.env, m.lp, "/nonexistent-dir/x.ord"), 1422);
    EXPECT_NE(m.ce.error.find("QOVRA Error  1422: Could not open file '/nonexistent-dir/x.ord' "
                              "for writing.\n"),
              std::string::npos);
    // Opening this device works, but data sent to it fails as if the disk were full. The writer
    // can see the error only by checking its writes or the final flush. The device does not exist
    // on every system, hence the test for it.
    if (std::filesystem::exists("/dev/full")) {   // a write that cannot complete is an error
        EXPECT_EQ(QVRordwrite(m.ce.env, m.lp, "/dev/full"), 1422);
    }
    std::remove(path.c_str());
}

TEST(MipSideFiles, WrittenFilesReadBack) {
    MipProblem m;
    // beg splits the four members in two: entries 0 and 1 go to the first set, 2 and 3 to the
    // second. The first priority is 0, which the writer leaves off the S1 line and the reader
    // restores as 0; the 12 is written out.
    int beg[2] = {0, 2}, ind[4] = {0, 1, 2, 3}, pri[2] = {0, 12};
    double wt[4] = {1, 2.5, 1, 2};
    ASSERT_EQ(QVRcopysos(m.ce.env, m.lp, 2, 4, "12", pri, beg, ind, wt), 0);
    // The columns are deliberately out of index order (x4, x1, x2), so the check after reading
    // back also proves that the file keeps the order of the entries.
    int ocols[3] = {3, 0, 1}, opri[3] = {4, 0, 9}, odir[3] = {1, -1, 0};
    ASSERT_EQ(QVRcopyorder(m.ce.env, m.lp, 3, ocols, opri, odir), 0);
    int scols[3] = {1, 2, 3};
    double svals[3] = {3.25, 1e19, 1e-14};
    ASSERT_EQ(QVRcopymipstart(m.ce.env, m.lp, 3, scols, svals), 0);

    const std::string dir = testing::TempDir();
    // The start file has a compressed suffix, so its text is not compared below; it is checked
    // through the values read back.
    const std::string sos = dir + "qovra_rt.sos", ord = dir + "qovra_rt.ord",
                      mst = dir + "qovra_rt.mst.gz";
    ASSERT_EQ(QVRsoswrite(m.ce.env, m.lp, sos.c_str()), 0) << m.ce.error;
    ASSERT_EQ(QVRordwrite(m.ce.env, m.lp, ord.c_str()), 0) << m.ce.error;
    ASSERT_EQ(QVRmstwrite(m.ce.env, m.lp, mst.c_str()), 0) << m.ce.error;
    EXPECT_EQ(read_file(sos), "NAME          sidefiles\n"
                              " S1\n"
                              "    x1                             1\n"
                              "    x2                           2.5\n"
                              " S2                               12\n"
                              "    x3                             1\n"
                              "    x4                             2\n"
                              "ENDATA\n");

    // A second problem with the same column names, since the files refer to columns by name. It
    // begins without sets, order or start, so whatever is found in it later came from the files.
    MipProblem back;
    ASSERT_EQ(QVRreadcopysos(back.ce.env, back.lp, sos.c_str()), 0) << back.ce.error;
    ASSERT_EQ(QVRreadcopyorder(back.ce.env, back.lp, ord.c_str()), 0) << back.ce.error;
    ASSERT_EQ(QVRreadcopymipstart(back.ce.env, back.lp, mst.c_str()), 0) << back.ce.error;
    // Reading files made by the library's own writers must not raise a single warning.
    EXPECT_EQ(back.ce.warning, "");

    int nz = 0, surplus = 0, gbeg[2], gind[4], gpri[2];
    char gtypes[2];
    double gwt[4];
    ASSERT_EQ(QVRgetsos(back.ce.env, back.lp, &nz, gtypes, gpri, gbeg, gind, gwt, 4, &surplus, 0,
                        1),
              0);
    EXPECT_EQ(std::string(gtypes, 2), "12");
    EXPECT_EQ(std::vector<int>(gpri, gpri + 2), (std::vector<int>{0, 12}));
    EXPECT_EQ(std::vector<int>(gind, gind + 4), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(std::vector<double>(gwt, gwt + 4), (std::vector<double>{1, 2.5, 1, 2}));
    int cnt = 0, oc[3], op[3], od[3];
    // cnt and surplus are reused by the calls that follow; each array has room for exactly the
    // three entries expected.
    ASSERT_EQ(QVRgetorder(back.ce.env, back.lp, &cnt, oc, op, od, 3, &surplus), 0);
    EXPECT_EQ(std::vector<int>(oc, oc + 3), (std::vector<int>{3, 0, 1}));
    EXPECT_EQ(std::vector<int>(op, op + 3), (std::vector<int>{4, 0, 9}));
    EXPECT_EQ(std::vector<int>(od, od + 3), (std::vector<int>{1, -1, 0}));
    int sc[3];
    double sv[3];
    ASSERT_EQ(QVRgetmipstart(back.ce.env, back.lp, &cnt, sc, sv, 3, &surplus), 0);
    EXPECT_EQ(std::vector<int>(sc, sc + 3), (std::vector<int>{1, 2, 3}));
    // 1e19 means no value and reads back as 1e20; a value below the print precision is 0.
    EXPECT_EQ(std::vector<double>(sv, sv + 3), (std::vector<double>{3.25, 1e20, 0.0}));
    // The writer also set the tiny value to 0 in the stored start.
    ASSERT_EQ(QVRgetmipstart(m.ce.env, m.lp, &cnt, sc, sv, 3, &surplus), 0);
    EXPECT_EQ(sv[2], 0.0);
    for (const std::string &p : {sos, ord, mst}) std::remove(p.c_str());
}

// Weights that agree in their first six digits stay distinct, and exact, through the SOS file
// and the SOS section of an MPS file.
TEST(MipSideFiles, WeightsBeyondSixDigitsReadBack) {
    MipProblem m;
    int beg[1] = {0}, ind[4] = {0, 1, 2, 3};
    // With six digits, as a plain "%g" prints, the last three weights would all become 1.23457e+06
    // and the order of the members would be lost.
    const double wt[4] = {0.12345678901234, 1234567, 1234568, 1234568.5};
    ASSERT_EQ(QVRcopysos(m.ce.env, m.lp, 1, 4, "2", nullptr, beg, ind, wt), 0);
    const std::string dir = testing::TempDir() + "qovra_wt_" + std::to_string(getpid());
    for (const std::string &path : {dir + ".sos", dir + ".mps"}) {
        SCOPED_TRACE(path);
        MipProblem back;
        if (path.back() == 's') {
            ASSERT_EQ(QVRsoswrite(m.ce.env, m.lp, path.c_str()), 0) << m.ce.error;
            ASSERT_EQ(QVRreadcopysos(back.ce.env, back.lp, path.c_str()), 0) << back.ce.error;
        } else {
            ASSERT_EQ(QVRwriteprob(m.ce.env, m.lp, path.c_str(), nullptr), 0) << m.ce.error;
            ASSERT_EQ(QVRreadcopyprob(back.ce.env, back.lp, path.c_str(), nullptr), 0)
                << back.ce.error;
        }
        int nz = 0, surplus = 0, gbeg[1], gind[4], gpri[1];
        char gtype;
        double gwt[4];
        ASSERT_EQ(QVRgetsos(back.ce.env, back.lp, &nz, &gtype, gpri, gbeg, gind, gwt, 4, &surplus,
                            0, 0),
                  0);
        EXPECT_EQ(std::vector<int>(gind, gind + 4), (std::vector<int>{0, 1, 2, 3}));
        // The vectors compare with ==, so a weight that is off by one unit in the last place
        // fails.
        EXPECT_EQ(std::vector<double>(gwt, gwt + 4), std::vector<double>(wt, wt + 4));
        std::remove(path.c_str());
    }
}

// A set without members (a member line before the first set line makes one: the member
// belongs to no set) is kept by every file the problem is written to and read back from.
TEST(MipSideFiles, SetsWithoutMembersSurviveEveryFile) {
    MipProblem m;
    // The x1 line stands before S2 and so belongs to no set. What is left is one set of type 2
    // with no members, as the next count confirms.
    const std::string sos = temp_file("orphan.sos", "NAME\n    x1 1\n S2\nENDATA\n");
    ASSERT_EQ(QVRreadcopysos(m.ce.env, m.lp, sos.c_str()), 0) << m.ce.error;
    ASSERT_EQ(QVRgetnumsos(m.ce.env, m.lp), 1);
    const std::string dir = testing::TempDir() + "qovra_empty_set_" + std::to_string(getpid());
    for (const std::string suffix : {".sav", ".mps", ".lp", ".sos"}) {
        SCOPED_TRACE(suffix);
        const std::string path = dir + suffix;
        // A new problem for each format, so a set left by the previous suffix cannot satisfy the
        // checks.
        MipProblem back;
        if (suffix == ".sos") {
            ASSERT_EQ(QVRsoswrite(m.ce.env, m.lp, path.c_str()), 0) << m.ce.error;
            ASSERT_EQ(QVRreadcopysos(back.ce.env, back.lp, path.c_str()), 0) << back.ce.error;
        } else {
            ASSERT_EQ(QVRwriteprob(m.ce.env, m.lp, path.c_str(), nullptr), 0) << m.ce.error;
            ASSERT_EQ(QVRreadcopyprob(back.ce.env, back.lp, path.c_str(), nullptr), 0)
                << back.ce.error;
        }
        ASSERT_EQ(QVRgetnumsos(back.ce.env, back.lp), 1);
        // nz and gbeg start at -1 and gtype at 0, so the expected 0 and '2' must have been written
        // by the call. The priorities are not wanted and null is passed for them.
        int nz = -1, surplus = 0, gbeg[1] = {-1}, gind[1];
        double gwt[1];
        char gtype = 0;
        ASSERT_EQ(QVRgetsos(back.ce.env, back.lp, &nz, &gtype, nullptr, gbeg, gind, gwt, 1,
                            &surplus, 0, 0),
                  0);
        EXPECT_EQ(nz, 0);
        EXPECT_EQ(gtype, '2');
        std::remove(path.c_str());
    }
    // The input file is removed last; the problem m it filled is written anew for every suffix.
    std::remove(sos.c_str());
}

TEST(MipSideFiles, CopyReadersOfOlderAndEmptyFiles) {
    MipProblem m;
    // The third value on the x2 line, 1.5, is a start value as older order files carry it. It is
    // dropped with a warning, while priority 3 is kept, and both lines count as entries.
    std::string ord = temp_file("old.ord", "NAME\n UP x2 3 1.5\n    x4 1 0\nENDATA\n");
    ASSERT_EQ(QVRreadcopyorder(m.ce.env, m.lp, ord.c_str()), 0) << m.ce.error;
    EXPECT_EQ(m.ce.warning, "Warning: file contains MIP start values which are ignored.\n");
    int cnt = 0, surplus = 0, oc[4], op[4];
    ASSERT_EQ(QVRgetorder(m.ce.env, m.lp, &cnt, oc, op, nullptr, 4, &surplus), 0);
    EXPECT_EQ(cnt, 2);
    EXPECT_EQ(op[0], 3);
    // The x3 line has no value and is stored as 1e20, the mark for no value. The x1 line is
    // indented differently on purpose: fields are split at blanks and not at fixed positions.
    std::string mst = temp_file("name_only.mst", "NAME\n    x3\n  x1   1\nENDATA\n");
    // The warning of the order file is cleared here because the text is compared as a whole
    // further down. That comparison therefore also shows that the start file raised no warning.
    m.ce.clear();
    ASSERT_EQ(QVRreadcopymipstart(m.ce.env, m.lp, mst.c_str()), 0) << m.ce.error;
    int sc[4];
    double sv[4];
    ASSERT_EQ(QVRgetmipstart(m.ce.env, m.lp, &cnt, sc, sv, 4, &surplus), 0);
    ASSERT_EQ(cnt, 2);
    EXPECT_EQ(sc[0], 2);
    EXPECT_EQ(sv[0], 1e20);
    std::string empty = temp_file("empty.ord", "NAME\nENDATA\n");
    // An order file without entries is accepted: the status is 0 and a warning tells that nothing
    // was loaded.
    ASSERT_EQ(QVRreadcopyorder(m.ce.env, m.lp, empty.c_str()), 0);
    EXPECT_EQ(m.ce.warning, "Warning:  No priority order values read or loaded.\n");
    MipProblem lp(false);
    // The same file was accepted for the MIP above, so the refusal comes from the problem type.
    EXPECT_EQ(QVRreadcopyorder(lp.ce.env, lp.lp, ord.c_str()), 3003);
    for (const std::string &p : {ord, mst, empty}) std::remove(p.c_str());
}

// ---- MIP data in MPS files --------------------------------------------------------------

TEST(MipMpsFiles, SosSectionIsReadAndPrioritiesWarned) {
    CapturedEnv ce;
    std::string path = temp_file("sos.mps",
                                 "NAME\nROWS\n N o\n L r\nCOLUMNS\n x o 1 r 1\n y r 1\n z r 1\n"
                                 "SOS\n S1 5\n    x 2\n    y 1\n S2 7\n    z 0\n    x 0\nENDATA\n");
    int status = 0;
    QVRLPptr lp = QVRcreateprob(ce.env, &status, "p");
    ASSERT_EQ(QVRreadcopyprob(ce.env, lp, path.c_str(), nullptr), 0) << ce.error;
    // Both sets carry a priority, 5 and 7, but the warning appears once for the whole file, and
    // both priorities read back as 0.
    EXPECT_EQ(count_of(ce.warning, "Warning:  SOS priority values ignored.\n"), 1);
    // No column is integer here, so the sets alone make the problem a MIP.
    EXPECT_EQ(QVRgetprobtype(ce.env, lp), 1);
    ASSERT_EQ(QVRgetnumsos(ce.env, lp), 2);
    int nz = 0, surplus = 0, beg[2], ind[4], pri[2];
    char types[2];
    double wt[4];
    ASSERT_EQ(QVRgetsos(ce.env, lp, &nz, types, pri, beg, ind, wt, 4, &surplus, 0, 1), 0);
    EXPECT_EQ(std::string(types, 2), "12");
    EXPECT_EQ(std::vector<int>(pri, pri + 2), (std::vector<int>{0, 0}));
    // Members come back by increasing weight. In the first set y (weight 1) goes before x (weight
    // 2), giving columns 1, 0. The second set has only zeros, so z and x keep their file order and
    // get the default weights 1 and 2.
    EXPECT_EQ(std::vector<int>(ind, ind + 4), (std::vector<int>{1, 0, 2, 0}));
    EXPECT_EQ(std::vector<double>(wt, wt + 4), (std::vector<double>{1, 2, 1, 2}));
    QVRfreeprob(ce.env, &lp);
    std::remove(path.c_str());
}

// Counts the integer columns (general or binary) of a compressed MPS file as the format types
// them: a column between integer markers is integer; in the first BOUNDS set UI, LI and BV make
// a column integer, SC makes an integer column semi-integer and LI a semi-continuous one.
int integer_columns(const std::string &path) {
    const std::string text = gunzip_text(path);
    // -1 can never equal a number of columns, so a file that yields no text fails the comparison
    // instead of passing with 0.
    if (text.empty()) return -1;
    std::istringstream in(text);
    std::string held, section, last, first_set;
    std::map<std::string, char> type;   // column name -> 'C', 'I', 'S' or 'N'
    bool in_int = false, later_set = false;
    while (std::getline(in, held)) {
        const char *line = held.c_str();
        if (held.empty() || line[0] == '*') continue;
        char f[4][256] = {"", "", "", ""};
        // The width 255 leaves room for the terminator in each 256-byte field. Fields beyond n
        // stay empty, and a line of blanks gives n below 1 and is skipped further down.
        int n = std::sscanf(line, "%255s %255s %255s %255s", f[0], f[1], f[2], f[3]);
        // A line that starts in the first position is a section header; data lines are indented.
        if (!std::isspace(static_cast<unsigned char>(line[0]))) {
            section = f[0];
            continue;
        }
        if (n < 1) continue;
        if (section == "COLUMNS") {
            if (n >= 3 && std::string(f[1]) == "'MARKER'") {
                // The opening marker switches integer mode on, and any other marker switches it
                // off.
                in_int = std::string(f[2]) == "'INTORG'";
                continue;
            }
            // The lines of a column follow one another, so its type is fixed at its first line and
            // the later ones are passed over.
            if (f[0] != last) type[f[0]] = in_int ? 'I' : 'C', last = f[0];
            continue;
        }
        if (section != "BOUNDS" || later_set || n < 2) continue;
        std::string kind = f[0];
        for (char &c : kind) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        // These four kinds need no number, so their lines are one field shorter. "UP B x 4" has
        // four fields and names set B, while "UP x 4" has three and names none; for "FR B x" and
        // "FR x" the limit is three.
        const bool valued = kind != "BV" && kind != "FR" && kind != "MI" && kind != "PL";
        const int named = valued ? 4 : 3;   // fields when the line names its set
        const std::string set = n >= named ? f[1] : "";
        const std::string column = n >= named ? f[2] : f[1];
        // An empty first_set means that no bound has been seen. A line without a set name is
        // therefore stored as a single blank, which can never be a field read by sscanf.
        if (first_set.empty()) first_set = set.empty() ? " " : set;
        // The first line of another set ends the reading of bounds for good, even if the first
        // set's name appears again.
        if ((set.empty() ? " " : set) != first_set) { later_set = true; continue; }
        if (column[0] == '$' || !type.count(column)) continue;
        char &t = type[column];
        // Integer and semi-continuous may arrive in either order: 'I' followed by SC and 'S'
        // followed by LI both end as 'N'. UI and BV give 'I' whatever came before.
        if (kind == "UI" || kind == "BV") t = 'I';
        else if (kind == "LI") t = t == 'S' ? 'N' : 'I';
        else if (kind == "SC") t = t == 'I' ? 'N' : 'S';
    }
    int count = 0;
    // Semi-integer columns are left out, as the test compares with the general and binary counts
    // alone.
    for (const auto &[name, t] : type) count += t == 'I';
    return count;
}

TEST(MipMpsFiles, PublicMipModelsReadAsMips) {
    const std::string dir = test_data_dir() + "/miplib3";
    if (!std::filesystem::is_directory(dir)) GTEST_SKIP() << dir << " is absent";
    for (const auto &e : std::filesystem::directory_iterator(dir)) {
        const std::string f = e.path().string();
        if (!f.ends_with(".mps.gz")) continue;
        SCOPED_TRACE(f);
        CapturedEnv ce;
        int status = 0;
        QVRLPptr lp = QVRcreateprob(ce.env, &status, "p");
        ASSERT_EQ(QVRreadcopyprob(ce.env, lp, f.c_str(), nullptr), 0) << ce.error;
        EXPECT_EQ(QVRgetprobtype(ce.env, lp), 1);
        // The library counts general and binary columns apart, whereas the text count has both as
        // 'I', so the sum is compared. The two sides share no parsing code for the types.
        EXPECT_EQ(QVRgetnumint(ce.env, lp) + QVRgetnumbin(ce.env, lp), integer_columns(f));
        QVRfreeprob(ce.env, &lp);
    }
}

}  // namespace

namespace {

// The pools as the SAV writer stores them: a present flag and two counts per pool, then the
// arrays of a present pool.
TEST(MipPoolsSav, FlagsCountsAndArrays) {
    MipProblem m;
    auto written = [&](std::vector<int32_t> *ints) {
        FILE *f = std::tmpfile();
        EXPECT_EQ(mip_rowpool_write_sav(m.lp, f), 0);
        // The position right after writing is the number of bytes written, so it has to be taken
        // before the rewind.
        long size = std::ftell(f);
        std::rewind(f);
        std::string bytes(static_cast<size_t>(size), '\0');
        EXPECT_EQ(std::fread(bytes.data(), 1, bytes.size(), f), bytes.size());
        std::fclose(f);
        ints->assign(6, -1);
        std::memcpy(ints->data(), bytes.data(), std::min<size_t>(bytes.size(), 12));
        return bytes;
    };
    std::vector<int32_t> head;
    // An absent pool still writes its flag and two counts: 2 pools * 3 ints * 4 bytes = 24.
    EXPECT_EQ(written(&head).size(), 24u);   // six zero ints
    // One lazy constraint, 2 x2 - x4 >= 4, so the pool has one row and two entries.
    double rhs = 4;
    char sense = 'G';
    int beg = 0, ind[2] = {1, 3};
    double val[2] = {2, -1};
    ASSERT_EQ(QVRaddlazyconstraints(m.ce.env, m.lp, 1, 2, &rhs, &sense, &beg, ind, val), 0);
    std::string bytes = written(&head);
    // User cuts absent (3 ints); lazy constraints: 3 ints, 8 + 1 + 4 bytes a row, 12 an entry.
    ASSERT_EQ(bytes.size(), 12u + 12u + 13u + 24u);
    // The header of the lazy pool starts at byte 12, after the three ints of the absent user cuts:
    // flag 1, one row, two entries. It is copied out because the bytes of a string need not be
    // aligned for int32_t.
    int32_t lazy_head[3];
    std::memcpy(lazy_head, bytes.data() + 12, 12);
    EXPECT_EQ(lazy_head[0], 1);
    EXPECT_EQ(lazy_head[1], 1);
    EXPECT_EQ(lazy_head[2], 2);
    // The two headers take 24 bytes and the right-hand side the next 8, so the sense of the row is
    // byte 32. This fixes the order of the arrays as well as their sizes.
    EXPECT_EQ(bytes[24 + 8], 'G');
}

}  // namespace
