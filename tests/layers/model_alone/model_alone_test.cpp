// Built from env/, linalg/ and model/ alone, without any engine or the solve layer: the model
// creates, changes and frees a problem by itself, and a link error names any upward call.
#include <gtest/gtest.h>

#include <vector>

#include "env/env.h"
#include "model/model.h"
#include "model/operations.h"

namespace {

struct ModelAlone {
    Environment *env = nullptr;
    Problem *lp = nullptr;
    ModelAlone() {
        int st = 0;
        env = env_create(&st, 1);
        EXPECT_EQ(st, 0);
        lp = lp_create(env, &st, "alone");
        EXPECT_EQ(st, 0);
    }
    ~ModelAlone() {
        lp_free_model_problem(env, &lp);
        env_destroy(&env);
    }
    std::vector<double> get(int (*fn)(Environment *, Problem *, double *, int, int), int n) {
        std::vector<double> v(n);
        EXPECT_EQ(fn(env, lp, v.data(), 0, n - 1), 0);
        return v;
    }
};

TEST(ModelAlone, CreatesChangesAndFreesAProblem) {
    ModelAlone m;
    ASSERT_NE(m.lp, nullptr);
    Environment *env = m.env;
    Problem *lp = m.lp;

    // Three columns, then two rows over them (the second call goes through the cache).
    const double obj[3] = {1, 2, 3}, lb[3] = {0, 0, 0}, ub[3] = {4, 5, 6};
    ASSERT_EQ(lp_add_cols(env, lp, 3, 0, obj, nullptr, nullptr, nullptr, lb, ub, nullptr), 0);
    const double rhs[2] = {7, 8};
    const int beg[2] = {0, 3}, ind[5] = {0, 1, 2, 0, 2};
    const double val[5] = {1, 1, 1, 2, -1};
    ASSERT_EQ(lp_add_rows(env, lp, 0, 2, 5, rhs, "LG", beg, ind, val, nullptr, nullptr), 0);
    ASSERT_EQ(lp_make_current(env, lp), 0);
    EXPECT_EQ(lp_get_num_cols(lp), 3);
    EXPECT_EQ(lp_get_num_rows(lp), 2);
    EXPECT_EQ(lp_get_num_nz(lp), 5);

    // Bounds, objective, right-hand sides and a coefficient.
    const int c1[1] = {1}, r1[1] = {1};
    const double nine[1] = {9}, minus[1] = {-2};
    ASSERT_EQ(lp_chg_bds(env, lp, 1, c1, "U", nine, nullptr), 0);
    ASSERT_EQ(lp_chg_obj(env, lp, 1, c1, minus), 0);
    ASSERT_EQ(lp_chg_rhs(env, lp, 1, r1, nine), 0);
    ASSERT_EQ(lp_chg_obj_sen(env, lp, -1), 0);
    ASSERT_EQ(lp_chg_coef(env, lp, 0, 2, 5.0), 0);
    EXPECT_EQ(m.get(lp_get_ub, 3), (std::vector<double>{4, 9, 6}));
    EXPECT_EQ(m.get(lp_get_obj, 3), (std::vector<double>{1, -2, 3}));
    EXPECT_EQ(m.get(lp_get_rhs, 2), (std::vector<double>{7, 9}));
    EXPECT_EQ(lp_get_obj_sen(lp), -1);
    double coef = 0;
    ASSERT_EQ(lp_get_coef(env, lp, 0, 2, &coef), 0);
    EXPECT_EQ(coef, 5.0);

    // Deleting the first row and the middle column leaves the rest in order.
    ASSERT_EQ(lp_del_rows(env, lp, 0, 0), 0);
    ASSERT_EQ(lp_del_cols(env, lp, 1, 1), 0);
    EXPECT_EQ(lp_get_num_rows(lp), 1);
    EXPECT_EQ(lp_get_num_cols(lp), 2);
    EXPECT_EQ(m.get(lp_get_obj, 2), (std::vector<double>{1, 3}));
    EXPECT_EQ(m.get(lp_get_rhs, 1), (std::vector<double>{9}));
    ASSERT_EQ(lp_get_coef(env, lp, 0, 1, &coef), 0);
    EXPECT_EQ(coef, -1.0);
}

}  // namespace
