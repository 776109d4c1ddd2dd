#include <gtest/gtest.h>

#include <string>

#include "io_env.h"
#include "mps_result.h"

namespace {

const char *kSmallLp =
    "NAME          small\n"
    "ROWS\n"
    " N  cost\n"
    " G  c1\n"
    " G  c2\n"
    "COLUMNS\n"
    "    x         cost      1.0          c1        1.0\n"
    "    x         c2        3.0\n"
    "    y         cost      1.0          c1        2.0\n"
    "    y         c2        1.0\n"
    "RHS\n"
    "    rhs       c1        2.0          c2        3.0\n"
    "ENDATA\n";

TEST(MpsRead, SmallLp) {
    CapturedEnv ce;
    MpsResult m;
    m.read_text(ce.env, kSmallLp);
    ASSERT_EQ(m.status, 0) << ce.error;
    EXPECT_EQ(m.ncols, 2);
    EXPECT_EQ(m.nrows, 2);
    EXPECT_EQ(m.objsen, 1);
    EXPECT_EQ(m.senses(), "GG");
    EXPECT_EQ(m.rhs[0], 2.0);
    EXPECT_EQ(m.rhs[1], 3.0);
    EXPECT_EQ(m.obj[0], 1.0);
    EXPECT_EQ(m.obj[1], 1.0);
    EXPECT_EQ(m.coef(0, 0), 1.0);
    EXPECT_EQ(m.coef(1, 0), 3.0);
    EXPECT_EQ(m.coef(0, 1), 2.0);
    EXPECT_EQ(m.coef(1, 1), 1.0);
    EXPECT_EQ(m.lb[1], 0.0);
    EXPECT_EQ(m.ub[1], 1e20);
    EXPECT_EQ(m.rngval, nullptr);
    EXPECT_STREQ(m.probname, "small");
    EXPECT_STREQ(m.objname, "cost");
    EXPECT_STREQ(m.rhsname, "rhs");
    EXPECT_STREQ(m.colname[1], "y");
    EXPECT_STREQ(m.rowname[0], "c1");
    EXPECT_STREQ(m.rowname[1], "c2");
    EXPECT_EQ(m.ctype[0], 'C');
    EXPECT_EQ(ce.results,
              "Selected objective sense:  MINIMIZE\n"
              "Selected objective  name:  cost\n"
              "Selected RHS        name:  rhs\n");
    EXPECT_EQ(ce.warning, "");
    EXPECT_EQ(ce.error, "");
}

}  // namespace
