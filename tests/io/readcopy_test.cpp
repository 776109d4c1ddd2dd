/*
 * Checks how a model file's type is chosen, from a type string, a name suffix or its first bytes,
 * which names and types the writer accepts, and how QVRreadcopyprob fills a problem or refuses a
 * file. The type tests run tables of cases straight through the rd_ functions. The problem tests
 * use ProblemFixture, which owns an environment and a problem named "before", and read files made
 * by write_temp or kept in the fixture directory. Refusals are checked by status, in places also
 * by the captured message and by the problem being unchanged.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "io/readcopy.h"
#include "io_env.h"

namespace {

TEST(ReadCopyType, TypeStringsAndSuffixes) {
    // The whole string has to match, in either case: "l" alone and "qps" are unknown and give '?'.
    const struct {
        const char *text;
        char type;
    } strings[] = {{"LP", 'l'}, {"lpx", 'l'}, {"mps", 'm'}, {"Par", 'p'}, {"sav", 's'},
                   {"l", '?'},  {"qps", '?'}, {"", '?'}};
    for (const auto &c : strings) EXPECT_EQ(rd_type_from_string(c.text), c.type) << c.text;
    // A trailing .gz or .z, in either case, is skipped and the suffix before it decides, so
    // "dir.lp/a.mps.Gz" is 'm' whatever its directory is called. Here qps counts as 'm', unlike in
    // the type strings above, and a name without a known suffix gives 0 rather than '?'.
    const struct {
        const char *name;
        char type;
    } names[] = {{"a.Mps", 'm'},     {"dir.lp/a.mps.Gz", 'm'}, {"a.qps", 'm'},
                 {"a.sav.Z", 's'},   {"a.LP", 'l'},           {"b.par.gz", 'p'},
                 {"a.sav.z", 's'},   {"model", 0},            {"lp", 0},
                 {"a.mpsx", 0}};
    for (const auto &c : names) EXPECT_EQ(rd_type_from_suffix(c.name), c.type) << c.name;
}

TEST(ReadCopyType, FirstBytes) {
    // A leading newline is ambiguous: it is a blank line of text, or byte 10 as the length of a
    // SAV file's first counted string. The bytes after it settle the matter, so "\nQOVRA 12345" is
    // 's' while "\nshort" is 'l'.
    const struct {
        std::string bytes;
        char type;
        int status;
    } cases[] = {
        {"NAME x\n", 'm', 0},
        {"* comment\n", 'm', 0},
        {"\\ lp comment\n", 'l', 0},
        {"Minimize\n", 'l', 0},
        {std::string(1, '\x10') + "QOVRAMIPQCQ 900", 's', 0},
        {"\xc3\xa9", 's', 0},
        {"\nshort", 'l', 0},
        {"\nQOVRA 12345", 's', 0},
        {"\nnot a signature", 'l', 0},
        {"#x", '?', 0},
        {"", 0, 1424},
    };
    CapturedEnv ce;
    std::string path = testing::TempDir() + "qovra_first_bytes";
    for (const auto &c : cases) {
        SCOPED_TRACE(c.bytes);
        // The unnamed stream closes at the end of this statement, so the bytes are in the file
        // before the next call opens it.
        std::ofstream(path, std::ios::binary) << c.bytes;
        char type = 0;
        EXPECT_EQ(rd_type_from_content(ce.env, path.c_str(), &type), c.status);
        EXPECT_EQ(type, c.type);
    }
    std::remove(path.c_str());
    // With the file removed, the same call now meets a missing file, whose status is negative,
    // unlike the 1424 for an empty one.
    char type = 0;
    EXPECT_EQ(rd_type_from_content(ce.env, path.c_str(), &type), -1423);
}

TEST(WriteDispatch, ExtensionsAndRefusals) {
    // A given type wins over the name, so "m.sol" with "rew" yields "rew". Without one, the suffix
    // left after dropping .gz or .Z decides and keeps its case: "m.MPS" yields "MPS", while "m.gz"
    // has nothing left and is refused.
    const struct {
        const char *name;
        const char *type;
        const char *ext;   // NULL: refused with 1424
    } cases[] = {
        {"m.lp.gz", nullptr, "lp"}, {"m.MPS", nullptr, "MPS"}, {"a.b.sav.Z", nullptr, "sav"},
        {"m.gz", nullptr, nullptr}, {"m.mpsx", nullptr, nullptr}, {"model", nullptr, nullptr},
        {"m.x.abcd.gz", nullptr, nullptr}, {"m.sol", "rew", "rew"}, {"m.sol", "mpsx", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Room for three letters and the terminator, the longest extension accepted here.
        char ext[4] = "";
        int status = rd_write_extension(c.name, c.type, ext);
        if (!c.ext) {
            EXPECT_EQ(status, 1424);
            continue;
        }
        EXPECT_EQ(status, 0);
        EXPECT_STREQ(ext, c.ext);
    }
    CapturedEnv ce;
    int status = 0;
    QVRLPptr lp = QVRcreateprob(ce.env, &status, "p");
    ASSERT_EQ(status, 0);
    EXPECT_EQ(QVRwriteprob(ce.env, lp, "out.mpsx", nullptr), 1424);
    // Compared before the next two refusals, whose messages could otherwise be in the captured
    // text.
    EXPECT_EQ(ce.error, "QOVRA Error  1424: Invalid filetype.\n");
    EXPECT_EQ(QVRwriteprob(ce.env, lp, nullptr, nullptr), 1421);
    EXPECT_EQ(QVRwriteprob(ce.env, nullptr, "a.lp", nullptr), 1009);
    QVRfreeprob(ce.env, &lp);
}

}  // namespace

namespace {

struct ProblemFixture {
    CapturedEnv ce;
    QVRLPptr lp = nullptr;
    // EXPECT is used because a fatal ASSERT returns from its function and cannot be used in a
    // constructor.
    ProblemFixture() {
        int status = 0;
        lp = QVRcreateprob(ce.env, &status, "before");
        EXPECT_EQ(status, 0);
    }
    // The destructor body runs before members are destroyed, so the environment still exists when
    // the problem is freed.
    ~ProblemFixture() { QVRfreeprob(ce.env, &lp); }
    std::string name() {
        char buf[512];
        int surplus = 0;
        EXPECT_EQ(QVRgetprobname(ce.env, lp, buf, sizeof buf, &surplus), 0);
        return buf;
    }
};

// The tag ends the file name, so "bad.mps" gives a suffix to choose the type by and "empty" gives
// none. The caller removes the file.
std::string write_temp(const char *tag, const std::string &text) {
    std::string path = testing::TempDir() + "qovra_readcopy_" + tag;
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

TEST(ReadCopyProb, BuildsTheProblemFromAnMpsFile) {
    ProblemFixture f;
    // With no suffix and no type passed, the leading NAME has to identify the file as MPS.
    std::string path = write_temp("lp_noext",
                                  "NAME small\nROWS\n N cost\n G c1\n L c2\nCOLUMNS\n"
                                  " x cost 1 c1 1\n x c2 3\n y cost 1 c1 2\n"
                                  "RHS\n rhs c1 2 c2 3\nRANGES\n r c2 4\nBOUNDS\n UP b y 7\n"
                                  "ENDATA\n");
    ASSERT_EQ(QVRreadcopyprob(f.ce.env, f.lp, path.c_str(), nullptr), 0) << f.ce.error;
    // The objective row is not counted: c1 and c2 are the two rows, and x in c1, x in c2 and y in
    // c1 are the three nonzeros.
    EXPECT_EQ(QVRgetnumcols(f.ce.env, f.lp), 2);
    EXPECT_EQ(QVRgetnumrows(f.ce.env, f.lp), 2);
    EXPECT_EQ(QVRgetnumnz(f.ce.env, f.lp), 3);
    double rhs[2], ub[2];
    char sense[2];
    ASSERT_EQ(QVRgetrhs(f.ce.env, f.lp, rhs, 0, 1), 0);
    ASSERT_EQ(QVRgetsense(f.ce.env, f.lp, sense, 0, 1), 0);
    ASSERT_EQ(QVRgetub(f.ce.env, f.lp, ub, 0, 1), 0);
    EXPECT_EQ(rhs[1], 3.0);
    EXPECT_EQ(sense[0], 'G');
    // The range on c2 turns its L into 'R', while its right-hand side still reads 3.
    EXPECT_EQ(sense[1], 'R');
    EXPECT_EQ(ub[1], 7.0);
    // The problem takes the path as its name, not "small" from the NAME line.
    EXPECT_EQ(f.name(), path);
    std::remove(path.c_str());
}

// Fixed-column files may leave the set name of RHS, RANGES and BOUNDS lines blank; the
// lines read as if the set were named, and the model solves to its known optimum.
TEST(ReadCopyProb, BlankSetNamesReadAndSolve) {
    ProblemFixture f;
    const std::string path = std::string(QOVRA_FIXTURES) + "/blank_set_names.mps";
    ASSERT_EQ(QVRreadcopyprob(f.ce.env, f.lp, path.c_str(), nullptr), 0) << f.ce.error;
    // Blank set names are not worth a warning; the selections go to the results text only.
    EXPECT_EQ(f.ce.error, "");
    EXPECT_EQ(f.ce.results,
              "Selected objective sense:  MINIMIZE\n"
              "Selected objective  name:  COST\n"
              "Selected RHS        name:  \n"
              "Selected range      name:  \n"
              "Selected bound      name:  \n");
    double rhs[5], ub[4];
    ASSERT_EQ(QVRgetrhs(f.ce.env, f.lp, rhs, 0, 4), 0);
    ASSERT_EQ(QVRgetub(f.ce.env, f.lp, ub, 0, 3), 0);
    EXPECT_EQ(rhs[3], -2.0);
    EXPECT_EQ(ub[2], 1.5);
    EXPECT_EQ(ub[3], 1e20);
    ASSERT_EQ(QVRlpopt(f.ce.env, f.lp), 0);
    double obj = 0;
    ASSERT_EQ(QVRgetobjval(f.ce.env, f.lp, &obj), 0);
    EXPECT_NEAR(obj, -10.5, 1e-9);
}

// Room asked for through the growth and read-limit parameters, up to their largest values, is
// sized without overflow and refused with 1012 before the reader allocates it.
TEST(ReadCopyProb, RoomBeyondTheReaderIsRefused) {
    const struct { const char *name; int param, value; } cases[] = {
        {"column growth", QVR_PARAM_COLGROWTH, 268435450},
        {"column growth whose name room passes 2^31", QVR_PARAM_COLGROWTH, 126322568},
        {"row growth", QVR_PARAM_ROWGROWTH, 268435450},
        {"row growth whose name room passes 2^31", QVR_PARAM_ROWGROWTH, 126322568},
        {"nonzero growth", QVR_PARAM_NZGROWTH, 268435450},
        {"column read limit", QVR_PARAM_COLREADLIM, 268435450},
        {"row read limit", QVR_PARAM_ROWREADLIM, 268435450},
        {"nonzero read limit", QVR_PARAM_NZREADLIM, 268435450},
    };
    const std::string path = std::string(QOVRA_FIXTURES) + "/small_lp.mps";
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A new fixture for each case keeps one case's parameter and messages out of the next.
        ProblemFixture f;
        ASSERT_EQ(QVRsetintparam(f.ce.env, c.param, c.value), 0);
        EXPECT_EQ(QVRreadcopyprob(f.ce.env, f.lp, path.c_str(), nullptr), 1012);
        // Searching from position 0 only tests the start of the message, leaving its wording free.
        EXPECT_EQ(f.ce.error.rfind("QOVRA Error  1012: ", 0), 0u) << f.ce.error;
        EXPECT_EQ(QVRgetnumcols(f.ce.env, f.lp), 0);
    }
}

TEST(ReadCopyProb, RefusalsLeaveTheProblemAlone) {
    ProblemFixture f;
    std::string empty = write_temp("empty", "");
    EXPECT_EQ(QVRreadcopyprob(f.ce.env, f.lp, empty.c_str(), nullptr), 1424);
    EXPECT_EQ(f.ce.error, "QOVRA Error  1424: Invalid filetype.\n");
    std::string mip = write_temp("mip.mps",
                                 "NAME\nROWS\n N o\nCOLUMNS\n m 'MARKER' 'INTORG'\n x o 1\n"
                                 " m 'MARKER' 'INTEND'\nENDATA\n");
    // An unknown type is refused even though the .mps suffix would have been enough; there is no
    // falling back to the name.
    EXPECT_EQ(QVRreadcopyprob(f.ce.env, f.lp, mip.c_str(), "xyz"), 1424);
    EXPECT_EQ(QVRreadcopyprob(f.ce.env, f.lp, nullptr, nullptr), 1004);
    // The message below is compared whole, so text from the earlier refusals must go first.
    f.ce.clear();
    std::string bad = write_temp("bad.mps", "NAME\nROWS\n N o\nCOLUMNS\n x nowhere 1\n");
    EXPECT_EQ(QVRreadcopyprob(f.ce.env, f.lp, bad.c_str(), nullptr), 1448);
    EXPECT_EQ(f.ce.error, "QOVRA Error  1448: Line 5: 'nowhere' is not a row name.\n");
    EXPECT_EQ(QVRgetnumcols(f.ce.env, f.lp), 0);
    EXPECT_EQ(f.name(), "before");
    for (const std::string &p : {empty, mip, bad}) std::remove(p.c_str());
}

}  // namespace

namespace {

// Integer markers make a MIP; a text model whose columns are all continuous stays an LP.
TEST(ReadCopyProb, ColumnTypesDecideTheProblemType) {
    ProblemFixture f;
    std::string mip = write_temp("typed.mps",
                                 "NAME\nROWS\n N o\n L r\nCOLUMNS\n m 'MARKER' 'INTORG'\n x o 1\n"
                                 " m 'MARKER' 'INTEND'\n y r 1\nENDATA\n");
    ASSERT_EQ(QVRreadcopyprob(f.ce.env, f.lp, mip.c_str(), nullptr), 0) << f.ce.error;
    EXPECT_EQ(QVRgetprobtype(f.ce.env, f.lp), 1);
    // x lies between the markers and has no bounds, and is counted as binary.
    EXPECT_EQ(QVRgetnumbin(f.ce.env, f.lp), 1);
    // The marker pair encloses no column, so y stays continuous. Reading into the same problem
    // also shows its type going back from 1 to 0.
    std::string lp = write_temp("untyped.mps",
                                "NAME\nROWS\n N o\n L r\nCOLUMNS\n m 'MARKER' 'INTORG'\n"
                                " m 'MARKER' 'INTEND'\n y r 1\nENDATA\n");
    ASSERT_EQ(QVRreadcopyprob(f.ce.env, f.lp, lp.c_str(), nullptr), 0) << f.ce.error;
    EXPECT_EQ(QVRgetprobtype(f.ce.env, f.lp), 0);
    for (const std::string &p : {mip, lp}) std::remove(p.c_str());
}

}  // namespace
