/*
 * Exercises the writing and reading of parameter files against a real environment, comparing exact
 * file text, status codes and message text. A test builds an Env, sets parameters or puts raw text
 * into a temporary directory, calls the writer or reader, then looks straight into the settings
 * blocks and the captured messages. The reader is expected to start from the defaults and then
 * apply the file, so a parameter absent from the file ends at its default. A refused file must
 * leave the settings as they were. The tables drive one fresh Env per case, so cases do not affect
 * one another.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "qovra.h"
#include "env/channels.h"
#include "env/env.h"
#include "env/param_file.h"
#include "env/settings.h"

namespace {

// Owns an open environment and a scratch directory for the length of one test. The library holds
// the addresses of the two strings as callback handles, so an Env has to stay where it was built:
// a copy would leave the messages going to the strings of the first object.
struct Env {
    QVRENVptr env = nullptr;
    std::string warnings, errors;
    std::string dir;
    Env() {
        int status = -1;
        env = QVRopenQOVRA(&status);
        EXPECT_EQ(status, 0);
        QVRaddfuncdest(env, env->chan_warning, &warnings, append);
        QVRaddfuncdest(env, env->chan_error, &errors, append);
        // mkdtemp overwrites the six X characters in place, so the template must be a writable
        // array and not a pointer to a literal.
        char tmpl[] = "/tmp/prmfileXXXXXX";
        dir = mkdtemp(tmpl);
    }
    // The environment is closed before the directory goes. The strings are members and are
    // destroyed after this body has run, so a message sent during the close still has a valid
    // target.
    ~Env() {
        QVRcloseQOVRA(&env);
        std::string cmd = "rm -rf '" + dir + "'";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
    }
    static void append(void *handle, const char *text) {
        *static_cast<std::string *>(handle) += text;
    }
    std::string path(const char *name) const { return dir + "/" + name; }
    // Binary mode keeps "\r\n" and other bytes exactly as the case gives them. The temporary
    // stream is destroyed at the end of the statement, which flushes and closes the file before a
    // test goes on to read it.
    void put(const char *name, const std::string &text) const {
        std::ofstream(path(name), std::ios::binary) << text;
    }
    std::string get(const char *name) const {
        std::ifstream in(path(name), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    int read(const char *name) { return QVRreadcopyparam(env, path(name).c_str()); }
    int itlim() const { return env->lp_settings->itlim; }
};

const char kHeader[] = "QOVRA Parameter File Version 9.0.0\n";

bool have_gzip() { return std::system("gzip --version >/dev/null 2>&1") == 0; }

}  // namespace

TEST(ParamFile, WritesChangedValuesInRegistryOrderAndReadsThemBack) {
    Env e;
    // The calls are made in a different order from the expected text, which shows that the order
    // comes from the registry. ITLIM is set before EPOPT here but is written after it.
    ASSERT_EQ(QVRsetintparam(e.env, QVR_PARAM_ITLIM, 5), 0);
    ASSERT_EQ(QVRsetdblparam(e.env, QVR_PARAM_EPOPT, 1e-7), 0);
    ASSERT_EQ(QVRsetstrparam(e.env, QVR_PARAM_WORKDIR, "my dir#1"), 0);
    ASSERT_EQ(QVRsetintparam(e.env, QVR_PARAM_EFFSLACKIND, 1), 0);  // listed between 1041 and 1043
    ASSERT_EQ(QVRsetintparam(e.env, QVR_PARAM_QPMAKEPSDIND, 0), 0); // the QP range comes last
    ASSERT_EQ(QVRsetintparam(e.env, QVR_PARAM_NETDISPLAY, 1), 0);
    ASSERT_EQ(QVRsetdblparam(e.env, QVR_PARAM_OBJDIF, std::nan("")), 0);  // NaN is never written
    e.env->lp_settings->submip_info_callback = 1;                        // never written
    ASSERT_EQ(QVRwriteparam(e.env, e.path("p.prm").c_str()), 0);
    // Values start in one column. A double has 15 significant digits and three trailing blanks, as
    // in 1.00000000000000e-07. The string is quoted because the reader would otherwise stop at the
    // blank in "my dir#1" and could take the # for a comment.
    EXPECT_EQ(e.get("p.prm"), std::string(kHeader) +
                                  "QVR_PARAM_EPOPT                  1.00000000000000e-07   \n"
                                  "QVR_PARAM_ITLIM                  5\n"
                                  "QVR_PARAM_EFFSLACKIND            1\n"
                                  "QVR_PARAM_WORKDIR                \"my dir#1\"\n"
                                  "QVR_PARAM_NETDISPLAY             1\n"
                                  "QVR_PARAM_QPMAKEPSDIND           0\n");

    ASSERT_EQ(QVRsetdefaults(e.env), 0);
    ASSERT_EQ(QVRsetintparam(e.env, QVR_PARAM_LPMETHOD, 2), 0);  // not in the file: reset
    ASSERT_EQ(e.read("p"), 0);                                    // ".prm" is added
    LpSettings *lp = e.env->lp_settings;
    EXPECT_EQ(lp->itlim, 5);
    EXPECT_EQ(lp->epopt, 1e-7);
    EXPECT_STREQ(lp->workdir, "my dir#1");
    EXPECT_EQ(lp->lpmethod, 0);
    EXPECT_EQ(e.env->mip_settings->effslackind, 1);
    EXPECT_EQ(e.env->qp_settings->qpmakepsdind, 0);
    EXPECT_EQ(e.env->net_settings->netdisplay, 1);
    EXPECT_EQ(e.errors + e.warnings, "");

    // Right after a reset only the header is written; reading it resets everything.
    ASSERT_EQ(QVRsetdefaults(e.env), 0);
    ASSERT_EQ(QVRwriteparam(e.env, e.path("d.prm").c_str()), 0);
    EXPECT_EQ(e.get("d.prm"), kHeader);
    ASSERT_EQ(QVRsetintparam(e.env, QVR_PARAM_ITLIM, 9), 0);
    ASSERT_EQ(e.read("d.prm"), 0);
    // The 9 set just before has gone although the file names no parameter: 2100000000 is the
    // default of ITLIM.
    EXPECT_EQ(e.itlim(), 2100000000);
}

TEST(ParamFile, CompressedFileRoundTrip) {
    if (!have_gzip()) GTEST_SKIP() << "gzip not installed";
    Env e;
    ASSERT_EQ(QVRsetintparam(e.env, QVR_PARAM_ITLIM, 5), 0);
    ASSERT_EQ(QVRsetdblparam(e.env, QVR_PARAM_EPOPT, 1e-7), 0);
    ASSERT_EQ(QVRsetstrparam(e.env, QVR_PARAM_WORKDIR, "a b#c"), 0);
    ASSERT_EQ(QVRwriteparam(e.env, e.path("p.prm.gz").c_str()), 0);
    // 1f 8b are the two bytes that open a gzip stream, so this proves that the .gz name led to
    // compressed output. Without it a plain text file would pass the round trip too.
    EXPECT_EQ(e.get("p.prm.gz").substr(0, 2), "\x1f\x8b");
    ASSERT_EQ(QVRsetdefaults(e.env), 0);
    ASSERT_EQ(e.read("p.prm.gz"), 0);
    EXPECT_EQ(e.itlim(), 5);
    EXPECT_EQ(e.env->lp_settings->epopt, 1e-7);
    EXPECT_STREQ(e.env->lp_settings->workdir, "a b#c");
}

// Files that are refused: the status, the exact error text, and no parameter changed.
TEST(ParamFile, FaultyFilesChangeNothing) {
    const std::string kLongComment = "#" + std::string(508, 'x');  // fills a 509-character piece
    const struct { const char *what; std::string text; int status; const char *error; } cases[] = {
        {"integer not a number", std::string(kHeader) + "QVR_PARAM_ITLIM abc\n", 1434,
         "QOVRA Error  1434: Line 2: Couldn't convert 'abc' to a number.\n"},
        {"double not a number", std::string(kHeader) + "QVR_PARAM_EPOPT   abc def\n", 1434,
         "QOVRA Error  1434: Line 2: Couldn't convert 'abc' to a number.\n"},
        {"integer overflow", std::string(kHeader) + "QVR_PARAM_ITLIM 99999999999\n", 1434,
         "QOVRA Error  1434: Line 2: Couldn't convert '99999999999' to a number.\n"},
        {"double beyond every double", std::string(kHeader) + "QVR_PARAM_EPOPT 1e400\n", 1015,
         "QOVRA Error  1015: Parameter value too big.\n"},
        {"negative double beyond every double", std::string(kHeader) + "QVR_PARAM_EPOPT -1e400\n",
         1014, "QOVRA Error  1014: Parameter value too small.\n"},
        {"numeric name alone", std::string(kHeader) + "QVR_PARAM_ITLIM\n", 1434,
         "QOVRA Error  1434: Line 2: Couldn't convert '' to a number.\n"},
        {"string name alone", std::string(kHeader) + "QVR_PARAM_WORKDIR\n", 1660,
         "QOVRA Error  1660: Line 2:  Not enough entries.\n"},
        {"empty quotes", std::string(kHeader) + "QVR_PARAM_WORKDIR \"\"\n", 1660,
         "QOVRA Error  1660: Line 2:  Not enough entries.\n"},
        {"unclosed quote", std::string(kHeader) + "QVR_PARAM_WORKDIR \"abc\n", 1660,
         "QOVRA Error  1660: Line 2:  Not enough entries.\n"},
        {"blank line", std::string(kHeader) + "\n   \n", 1660,
         "QOVRA Error  1660: Line 3:  Not enough entries.\n"},
        {"blanks and comment", std::string(kHeader) + "  # note\n", 1660,
         "QOVRA Error  1660: Line 2:  Not enough entries.\n"},
        {"indented header", "  QOVRA Parameter File Version 9.0.0\n", 1661,
         "QOVRA Error  1661: Line 1:  Missing or invalid header.\n"},
        {"no header", "\n# comment\nQVR_PARAM_ITLIM 5\n", 1661,
         "QOVRA Error  1661: Line 3:  Missing or invalid header.\n"},
        {"out of bounds after good lines",
         std::string(kHeader) + "QVR_PARAM_ITLIM 5\nQVR_PARAM_LPMETHOD 7\n", 1015,
         "QOVRA Error  1015: Parameter value too big.\n"},
        {"below minimum", std::string(kHeader) + "QVR_PARAM_SINGTOL 1e-13\n", 1014,
         "QOVRA Error  1014: Parameter value too small.\n"},
        {"unknown name", std::string(kHeader) + "QVR_PARAM_NOSUCH 1\n", 1028,
         "QOVRA Error  1028: Bad parameter name to QOVRA parameter routine.\n"},
        {"name in lower case", std::string(kHeader) + "qvr_param_itlim 1\n", 1028,
         "QOVRA Error  1028: Bad parameter name to QOVRA parameter routine.\n"},
        {"pieces of a long line are numbered", std::string(kHeader) + kLongComment +
             "QVR_PARAM_ITLIM 6\nQVR_PARAM_EPOPT x\n", 1434,
         "QOVRA Error  1434: Line 4: Couldn't convert 'x' to a number.\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Env e;
        // Both values differ from their defaults, so a reset would show as well as a partial
        // update. In the case with good lines first, ITLIM 5 is valid, yet 99 must remain because
        // LPMETHOD 7 exceeds its maximum of 6.
        ASSERT_EQ(QVRsetintparam(e.env, QVR_PARAM_ITLIM, 99), 0);
        ASSERT_EQ(QVRsetintparam(e.env, QVR_PARAM_LPMETHOD, 2), 0);
        LpSettings lp;   // byte copies, padding included, for the comparison below
        MipSettings mip;
        std::memcpy(&lp, e.env->lp_settings, sizeof lp);
        std::memcpy(&mip, e.env->mip_settings, sizeof mip);
        e.put("bad.prm", c.text);
        EXPECT_EQ(e.read("bad.prm"), c.status);
        EXPECT_EQ(e.errors, c.error);
        // Comparing whole blocks catches a change to a field that the case does not mention, which
        // checking ITLIM and LPMETHOD alone would miss.
        EXPECT_EQ(std::memcmp(&lp, e.env->lp_settings, sizeof lp), 0);
        EXPECT_EQ(std::memcmp(&mip, e.env->mip_settings, sizeof mip), 0);
    }
}

// Files that are read: the values that result and the warnings given.
TEST(ParamFile, AcceptedForms) {
    const std::string kLongComment = "#" + std::string(508, 'x');
    // An itlim of 2100000000 and a workdir of "." are the defaults and mean that the file did not
    // set them. The warning about non-integral values depends on the text after the number too: "4
    // x-y" stores 4 and still warns because of the later minus, while the leading minus of "-0"
    // does not. An @ in a warning stands for the file path.
    const struct { const char *what; std::string text; int itlim; const char *workdir; const char *warning; } cases[] = {
        {"empty file", "", 2100000000, ".", ""},
        {"comments only", "# a\n\n# b\n", 2100000000, ".", ""},
        {"other version", "QOVRA Parameter File Version 8.1 extra\nQVR_PARAM_ITLIM 3\n", 3, ".",
         "Warning:  QOVRA version found in file @ (8.1) does not match\n"
         "          this QOVRA version (9.0.0).\n"},
        {"non-integral integer", std::string(kHeader) + "QVR_PARAM_ITLIM 1.5\n", 1, ".",
         "Warning, line 2: non-integral value specified for integer parameter.\n"},
        {"minus later in the line", std::string(kHeader) + "QVR_PARAM_ITLIM 4 x-y\n", 4, ".",
         "Warning, line 2: non-integral value specified for integer parameter.\n"},
        {"negative sign first is fine", std::string(kHeader) + "QVR_PARAM_SIMDISPLAY -0\n",
         2100000000, ".", ""},
        {"blanks, tabs, comment, CRLF",
         std::string("QOVRA Parameter File Version 9.0.0\r\n") +
             "   QVR_PARAM_ITLIM \t  12   # twelve\r\n\r\nQVR_PARAM_WORKDIR \"x y#z\" tail\r\n",
         12, "x y#z", ""},
        {"unquoted string stops at a blank", std::string(kHeader) + "QVR_PARAM_WORKDIR ab cd\n",
         2100000000, "ab", ""},
        {"last of repeated lines wins",
         std::string(kHeader) + "QVR_PARAM_ITLIM 1\nQVR_PARAM_ITLIM 2\n", 2, ".", ""},
        {"second piece of a long line", std::string(kHeader) + kLongComment + "QVR_PARAM_ITLIM 6\n",
         6, ".", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Env e;
        ASSERT_EQ(QVRsetdblparam(e.env, QVR_PARAM_EPOPT, 0.01), 0);  // reset by every read
        e.put("ok.prm", c.text);
        EXPECT_EQ(e.read("ok.prm"), 0);
        EXPECT_EQ(e.itlim(), c.itlim);
        EXPECT_STREQ(e.env->lp_settings->workdir, c.workdir);
        EXPECT_EQ(e.env->lp_settings->epopt, 1e-6);
        std::string want = c.warning;
        // The scratch directory gets its name at run time, so the path can't be part of the table
        // and is put in here. Warnings without an @ are compared as they stand.
        size_t at = want.find('@');
        if (at != std::string::npos) want.replace(at, 1, e.path("ok.prm"));
        EXPECT_EQ(e.warnings, want);
        EXPECT_EQ(e.errors, "");
    }
}

// A limit without bounds takes a magnitude beyond every double as an infinity, and the
// infinity written back reads the same.
TEST(ParamFile, HugeMagnitudesOfUnboundedLimits) {
    Env e;
    // Both numbers overflow a double. The same kind of input is refused with 1015 for EPOPT, which
    // has a maximum; these two limits have no bounds to break, so the infinity is stored.
    e.put("h.prm", std::string(kHeader) + "QVR_PARAM_OBJULIM 1e999\nQVR_PARAM_OBJLLIM -1e400\n");
    ASSERT_EQ(e.read("h.prm"), 0);
    EXPECT_EQ(e.env->lp_settings->objulim, HUGE_VAL);
    EXPECT_EQ(e.env->lp_settings->objllim, -HUGE_VAL);
    ASSERT_EQ(QVRwriteparam(e.env, e.path("w.prm").c_str()), 0);
    // Puts the limits back to finite defaults, so the infinities checked below can come from w.prm
    // alone.
    ASSERT_EQ(QVRsetdefaults(e.env), 0);
    ASSERT_EQ(e.read("w.prm"), 0);
    EXPECT_EQ(e.env->lp_settings->objulim, HUGE_VAL);
    EXPECT_EQ(e.env->lp_settings->objllim, -HUGE_VAL);
    EXPECT_EQ(e.errors, "");
}

TEST(ParamFile, HiddenParametersAndScreenIndicator) {
    Env e;
    ASSERT_EQ(QVRsetintparam(e.env, 1075, 1), 0);
    ASSERT_EQ(QVRsetdblparam(e.env, 3025, 0.5), 0);
    ASSERT_EQ(QVRwriteparam(e.env, e.path("h.prm").c_str()), 0);
    // Parameters without a public name are written under their number. Such a file can't be read
    // back, because the reader looks up names, and the refused read leaves the echo switch at 1.
    EXPECT_EQ(e.get("h.prm"), std::string(kHeader) +
                                  "1075                             1\n"
                                  "3025                             5.00000000000000e-01   \n");
    EXPECT_EQ(e.read("h.prm"), 1028);  // a number is no name
    EXPECT_EQ(e.env->lp_settings->param_echo, 1);

    // A file stores the screen indicator without touching the channels.
    e.put("s.prm", std::string(kHeader) + "QVR_PARAM_SCRIND 1\n");
    ASSERT_EQ(e.read("s.prm"), 0);
    EXPECT_EQ(e.env->lp_settings->scrind, 1);
    EXPECT_FALSE(msg_channel_has_stdout(e.env->chan_results));
    EXPECT_FALSE(msg_channel_has_stdout(e.env->chan_error));
}

TEST(ParamFile, FileNameAndOpenErrors) {
    Env e;
    EXPECT_EQ(QVRwriteparam(e.env, nullptr), 1421);
    EXPECT_EQ(QVRwriteparam(e.env, ""), 1421);
    EXPECT_EQ(QVRreadcopyparam(e.env, nullptr), 1421);
    EXPECT_EQ(e.errors, "QOVRA Error  1421: File name not specified.\n"
                        "QOVRA Error  1421: File name not specified.\n"
                        "QOVRA Error  1421: File name not specified.\n");
    e.errors.clear();
    std::string bad = e.path("no/such/dir.prm");
    EXPECT_EQ(QVRwriteparam(e.env, bad.c_str()), 1422);
    EXPECT_EQ(e.errors, "QOVRA Error  1422: Could not open file '" + bad + "' for writing.\n");
    e.errors.clear();
    std::string missing = e.path("missing");
    EXPECT_EQ(QVRreadcopyparam(e.env, missing.c_str()), 1423);
    // When the plain name does not open, the reader tries again with ".prm" added, and each failed
    // attempt leaves its own message.
    EXPECT_EQ(e.errors, "QOVRA Error  1423: Could not open file '" + missing + "' for reading.\n"
                        "QOVRA Error  1423: Could not open file '" + missing + ".prm' for reading.\n");
    // A name that opens but cannot be read is no file of parameters: nothing is reset.
    e.errors.clear();
    ASSERT_EQ(QVRsetintparam(e.env, QVR_PARAM_ITLIM, 7), 0);
    // A directory can be opened for reading on Linux, but reading from it fails. Since the open
    // succeeded there is no second attempt with ".prm", hence the single message below.
    EXPECT_EQ(QVRreadcopyparam(e.env, e.dir.c_str()), 1423);
    EXPECT_EQ(e.itlim(), 7);
    EXPECT_EQ(e.errors, "QOVRA Error  1423: Could not open file '" + e.dir + "' for reading.\n");
    // Without an environment there is no channel to report through, so the return value is all
    // that can be checked.
    EXPECT_EQ(QVRwriteparam(nullptr, "x.prm"), 1002);
    EXPECT_EQ(QVRreadcopyparam(nullptr, "x.prm"), 1002);
}

// Many entries and long strings force both kinds of growth; string values must follow the pool.
TEST(ParamFile, ListGrowsEntriesAndPool) {
    Env e;
    std::string text = kHeader;
    // The 40 values have 24 or 25 characters, 990 in total (10 times 24 plus 30 times 25). The
    // list keeps repeated names as separate entries, so the count is 40 and not 1.
    for (int i = 0; i < 40; ++i)
        text += "QVR_PARAM_WORKDIR dir" + std::to_string(i) + std::string(20, 'w') + "\n";
    e.put("g.prm", text);
    ParamFileList *list = nullptr;
    ASSERT_EQ(prm_file_parse(e.env, e.path("g.prm").c_str(), &list), 0);
    ASSERT_EQ(list->count, 40);
    EXPECT_GE(list->capacity, 40);
    // Checked after the whole parse, when the pool has had its last chance to move: a pointer left
    // behind by an earlier growth would show up here as wrong text.
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(std::string(list->str_values[i]), "dir" + std::to_string(i) + std::string(20, 'w'));
    // The caller owns the list that the parser hands out. Freeing takes the address of the pointer
    // so that it can set it to null.
    prm_file_list_free(&list);
    EXPECT_EQ(list, nullptr);
}
