#include <gtest/gtest.h>

#include <vector>

#include "env/env.h"
#include "env/memory.h"
#include "ext/ext.h"
#include "qovra.h"

namespace {

int no_cuts(Environment *, LinObject *, int, CallbackInfo *, int, int) { return 0; }

std::vector<LinTypeRecord *> slots(const Environment *env) {
    return std::vector<LinTypeRecord *>(env->lin_types, env->lin_types + env->lin_type_count);
}

// An open environment and each child hold their own table: slot 0 empty, slot 1 the built-in
// type; the tables die with their environments.
TEST(LinTypes, OpenRegistersTheBuiltInType) {
    int status = -1;
    Environment *env = QVRopenQOVRA(&status);
    ASSERT_EQ(status, 0);
    Environment *child = QVRparenv(env, &status);
    ASSERT_EQ(status, 0);
    for (Environment *e : {env, child}) {
        ASSERT_EQ(e->lin_type_count, 2);
        EXPECT_EQ(e->lin_types[0], nullptr);
        ASSERT_NE(e->lin_types[1], nullptr);
    }
    EXPECT_NE(child->lin_types[1], env->lin_types[1]);
    // Type 1, the disjunctive constraint: its data, linearisation, file record and tableau
    // cuts; no infeasibility check, evaluation, branching, global-bound or fixing hook.
    const LinTypeRecord *t = env->lin_types[1];
    for (bool set : {t->free_data != nullptr, t->after_add != nullptr, t->build_data != nullptr,
                     t->linearise != nullptr, t->sav_write != nullptr, t->sav_read != nullptr,
                     t->separate_cuts != nullptr})
        EXPECT_TRUE(set);
    for (bool set : {t->entry_count != nullptr, t->entries_to_update != nullptr,
                     t->branch_score != nullptr, t->evaluate_entries != nullptr,
                     t->check_infeasible != nullptr, t->global_bounds != nullptr,
                     t->propagate_fixing != nullptr})
        EXPECT_FALSE(set);
    EXPECT_EQ(QVRcloseQOVRA(&env), 0);
}

TEST(LinTypes, RegisterGrowsAndCutSlotsNeedAType) {
    int status = -1;
    Environment *env = QVRopenQOVRA(&status);
    ASSERT_EQ(status, 0);
    LinTypeRecord *builtin = env->lin_types[1];
    ASSERT_EQ(lin_type_register(env, 4, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                nullptr), 0);
    ASSERT_EQ(env->lin_type_count, 5);
    EXPECT_EQ(env->lin_types[1], builtin);
    EXPECT_EQ(env->lin_types[2], nullptr);
    EXPECT_EQ(env->lin_types[3], nullptr);
    ASSERT_NE(env->lin_types[4], nullptr);

    // Empty slot, index past the table, negative index: refused, nothing changed.
    const std::vector<LinTypeRecord *> before = slots(env);
    for (int index : {3, 5, -1})
        EXPECT_EQ(lin_type_set_cut_callback(env, index, no_cuts, nullptr, nullptr),
                  QVRERR_BAD_ARGUMENT) << index;
    EXPECT_EQ(slots(env), before);
    ASSERT_EQ(lin_type_set_cut_callback(env, 4, no_cuts, nullptr, nullptr), 0);
    EXPECT_EQ(env->lin_types[4]->separate_cuts, no_cuts);

    // Registering again at an index replaces the record there.
    ASSERT_EQ(lin_type_register(env, 4, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                nullptr), 0);
    EXPECT_EQ(env->lin_types[4]->separate_cuts, nullptr);
    EXPECT_EQ(QVRcloseQOVRA(&env), 0);
}

// Each allocation of a registration that grows the table fails in turn: the table is left as
// it was (and nothing leaks under the address sanitizer).
TEST(LinTypes, FailedRegistrationLeavesTheTable) {
    int status = -1;
    Environment *env = QVRopenQOVRA(&status);
    ASSERT_EQ(status, 0);
    const std::vector<LinTypeRecord *> before = slots(env);
    for (long nth = 0;; ++nth) {
        mem_fail_allocation(nth);
        status = lin_type_register(env, 7, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                   nullptr);
        const long counted = mem_allocations_counted();
        mem_fail_allocation(-1);
        if (counted <= nth) {
            ASSERT_EQ(status, 0);
            EXPECT_EQ(env->lin_type_count, 8);
            break;
        }
        ASSERT_EQ(status, QVRERR_NO_MEMORY);
        EXPECT_EQ(slots(env), before);
    }
    EXPECT_EQ(QVRcloseQOVRA(&env), 0);
}

}  // namespace
