#include <gtest/gtest.h>

#include <cstring>

#include "env/env.h"
#include "ext/ext.h"
#include "qovra.h"

// The built-in type is there on a fresh environment and on a child, and each table dies with
// its environment.
TEST(LinTypes, BuiltInTypeFoundOnEveryEnvironment) {
    int status = -1;
    Environment *env = QVRopenQOVRA(&status);
    ASSERT_EQ(status, 0);
    Environment *child = QVRparenv(env, &status);
    ASSERT_EQ(status, 0);
    for (Environment *e : {env, child}) {
        const LinTypeRecord *t = lin_type_find(e, 1, &status);
        EXPECT_EQ(status, 0);
        ASSERT_NE(t, nullptr);
        EXPECT_STREQ(t->name, "disjunctive");
        EXPECT_EQ(lin_type_find(e, 2, &status), nullptr);
        EXPECT_EQ(e->lin_type_count, 1);
    }
    EXPECT_EQ(QVRcloseQOVRA(&env), 0);
}
