// The quadratic-constraint store on its own: the normal form of an appended constraint, the
// growth of the set, names given late, copies, and appends and copies that run out of memory.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "../env/capture.h"
#include "env/env.h"
#include "env/memory.h"
#include "env/name_table.h"
#include "model/model.h"
#include "model/qconstraint.h"

namespace {

using Triple = std::tuple<int, int, double>;

// A constraint as plain vectors, used both for what is given and for what the store should hold.
// lin_ind and lin_val run in parallel, and each triple is row, column, value.
struct Constraint {
    std::vector<int> lin_ind;
    std::vector<double> lin_val;
    std::vector<Triple> quad;
};

Constraint read_back(const QConstraint *q) {
    Constraint c;
    c.lin_ind.assign(q->lin_ind, q->lin_ind + q->lin_count);
    c.lin_val.assign(q->lin_val, q->lin_val + q->lin_count);
    for (int t = 0; t < q->quad_count; ++t)
        c.quad.emplace_back(q->quad_row[t], q->quad_col[t], q->quad_val[t]);
    return c;
}

// Splits the triples into the three parallel arrays that qc_append takes. The sense is 'G'
// throughout; tests that need to tell constraints apart vary the right-hand side. An empty part is
// passed with count 0, and its pointer may then be null.
int append(QConstraintSet *set, const Constraint &c, const char *name = nullptr,
           double rhs = 1.0) {
    std::vector<int> row, col;
    std::vector<double> val;
    for (const Triple &t : c.quad) {
        row.push_back(std::get<0>(t));
        col.push_back(std::get<1>(t));
        val.push_back(std::get<2>(t));
    }
    return qc_append(set, (int)c.lin_ind.size(), (int)c.quad.size(), rhs, 'G', c.lin_ind.data(),
                     c.lin_val.data(), row.data(), col.data(), val.data(), name);
}

// Everything a caller can read of a set, as text.
std::string describe(const QConstraintSet *set) {
    // A null set and an empty one read differently, "none" against "count 0", so a comparison
    // notices when one turns into the other.
    if (!set) return "none";
    std::string s = "count " + std::to_string(set->count);
    for (int k = 0; k < set->count; ++k) {
        const QConstraint *q = set->constraints[k];
        s += " | " + std::to_string(q->rhs) + q->sense;
        if (set->names) s += std::string(" ") + names_get(set->names, k);
        for (int e = 0; e < q->lin_count; ++e)
            s += " " + std::to_string(q->lin_ind[e]) + ":" + std::to_string(q->lin_val[e]);
        for (int t = 0; t < q->quad_count; ++t)
            s += " (" + std::to_string(q->quad_row[t]) + "," + std::to_string(q->quad_col[t]) +
                 ")" + std::to_string(q->quad_val[t]);
    }
    // The ending tells whether a name table exists, which the names alone couldn't show for a set
    // without constraints.
    return s + (set->names ? " named" : " unnamed");
}

struct NormalCase {
    const char *what;
    Constraint given, stored;
};

// In the interleaved case index 7 collects 1 + 3 + 6 = 10 and index 3 collects 2 + 5 = 7, in order
// of first appearance. In the last case (0,2)2 is mirrored onto (2,0)1 to give 3. Triples are
// sorted by column, then row, while linear entries aren't sorted.
const NormalCase kNormalCases[] = {
    {"mirrored pairs merge below the diagonal, sorted by column",
     {{}, {}, {{1, 3, 2.0}, {3, 1, 4.0}, {2, 2, 1.0}}},
     {{}, {}, {{3, 1, 6.0}, {2, 2, 1.0}}}},
    {"repeated linear indices: the first keeps its place and the sum",
     {{5, 2, 5}, {1, 2, 3}, {{0, 0, 1.0}}},
     {{5, 2}, {4, 2}, {{0, 0, 1.0}}}},
    {"interleaved linear repeats",
     {{7, 3, 7, 9, 3, 7}, {1, 2, 3, 4, 5, 6}, {{0, 0, 1.0}}},
     {{7, 3, 9}, {10, 7, 4}, {{0, 0, 1.0}}}},
    {"values that cancel stay as a zero entry",
     {{}, {}, {{0, 1, 1.0}, {1, 0, -1.0}}},
     {{}, {}, {{1, 0, 0.0}}}},
    {"rows sorted within a column, repeats anywhere in the list",
     {{}, {}, {{2, 0, 1.0}, {4, 4, 1.0}, {0, 0, 1.0}, {0, 2, 2.0}, {1, 0, 1.0}, {4, 4, 3.0}}},
     {{}, {}, {{0, 0, 1.0}, {1, 0, 1.0}, {2, 0, 3.0}, {4, 4, 4.0}}}},
};

TEST(QcStore, AppendNormalises) {
    for (const NormalCase &c : kNormalCases) {
        SCOPED_TRACE(c.what);
        QConstraintSet *set = nullptr;
        ASSERT_EQ(qc_set_create(&set), 0);
        ASSERT_EQ(append(set, c.given), 0);
        const Constraint got = read_back(set->constraints[0]);
        EXPECT_EQ(got.lin_ind, c.stored.lin_ind);
        EXPECT_EQ(got.lin_val, c.stored.lin_val);
        EXPECT_EQ(got.quad, c.stored.quad);
        // A new constraint starts with no distinct-column count, marked by -1, and no factor.
        EXPECT_EQ(set->constraints[0]->distinct_cols, -1);
        EXPECT_EQ(set->constraints[0]->factor, nullptr);
        qc_set_free(&set);
        EXPECT_EQ(set, nullptr);
    }
}

TEST(QcStore, CapacityGrowsByTheRule) {
    QConstraintSet *set = nullptr;
    ASSERT_EQ(qc_set_create(&set), 0);
    const Constraint c{{}, {}, {{0, 0, 1.0}}};
    std::vector<int> capacity;
    for (int k = 1; k <= 27; ++k) {
        ASSERT_EQ(append(set, c), 0);
        // The 13th append already leaves room for 27 and the 27th for 44: the set grows when an
        // append would fill it, not when one no longer fits.
        if (k == 1 || k == 13 || k == 27) capacity.push_back(set->capacity);
        // Places beyond the count must be null after each append, including those that growth has
        // just added.
        for (int s = set->count; s < set->capacity; ++s) ASSERT_EQ(set->constraints[s], nullptr);
    }
    EXPECT_EQ(capacity, (std::vector<int>{13, 27, 44}));
    qc_set_free(&set);
}

// The name is written into the caller's buffer, which must hold at least 32 characters, and that
// same buffer is returned. The index is used as it comes, from 0, unlike the default names, which
// count from 1.
const char *name_fn(void *, int index, char *buffer) {
    std::snprintf(buffer, 32, "fn%d", index);
    return buffer;
}

// Constraints held before the first given name take default names then; a set never given
// a name has no table, and its names come from the environment's function or "q" + index.
TEST(QcStore, NamesGivenLate) {
    TestEnv t;
    int status = 0;
    QVRLPptr lp = QVRcreateprob(t.env, &status, "names");
    ASSERT_EQ(qc_set_create_in_problem(lp), 0);
    const Constraint c{{}, {}, {{0, 0, 1.0}}};
    ASSERT_EQ(append(lp->qconstrs, c), 0);
    ASSERT_EQ(append(lp->qconstrs, c), 0);
    EXPECT_FALSE(qc_has_names(lp));
    // Only constraints 0 and 1 exist here, so the name for index 2 is made from the index alone.
    EXPECT_STREQ(qc_name(t.env, lp, 2), "q3");
    QVREsetnamefunctions(t.env, nullptr, nullptr, nullptr, name_fn);
    EXPECT_STREQ(qc_name(t.env, lp, 2), "fn2");
    ASSERT_EQ(append(lp->qconstrs, c, "disk"), 0);
    ASSERT_EQ(append(lp->qconstrs, c), 0);
    EXPECT_TRUE(qc_has_names(lp));
    std::vector<std::string> names;
    for (int k = 0; k < 4; ++k) names.push_back(qc_name(t.env, lp, k));
    // Once "disk" creates the table, the unnamed constraints are stored as q1, q2 and q4. The name
    // function set above has no say in these.
    EXPECT_EQ(names, (std::vector<std::string>{"q1", "q2", "disk", "q4"}));
    EXPECT_EQ(names_find(lp->qconstrs->names, "disk"), 2);
    qc_delete_range(lp->qconstrs, 0, 1);
    EXPECT_EQ(lp->qconstrs->count, 2);
    EXPECT_STREQ(qc_name(t.env, lp, 0), "disk");
    // The survivors move down to places 0 and 1, and the places they left are cleared.
    EXPECT_EQ(lp->qconstrs->constraints[2], nullptr);
    QVRfreeprob(t.env, &lp);
}

// A copy holds the same constraints, and a name table exactly when the source has one.
TEST(QcStore, CopyKeepsConstraintsAndNames) {
    for (bool named : {false, true}) {
        SCOPED_TRACE(named ? "named" : "unnamed");
        QConstraintSet *src = nullptr, *dst = nullptr;
        ASSERT_EQ(qc_set_create(&src), 0);
        ASSERT_EQ(append(src, {{4, 1}, {1, 2}, {{2, 3, 1.5}, {0, 0, 1.0}}}, nullptr, 3.0), 0);
        // Naming just the second constraint makes a table in which the first has its default name,
        // so the copy must carry both kinds.
        ASSERT_EQ(append(src, {{}, {}, {{1, 1, -1.0}}}, named ? "b" : nullptr, -2.0), 0);
        ASSERT_EQ(qc_set_create(&dst), 0);
        ASSERT_EQ(append(dst, {{}, {}, {{9, 9, 9.0}}}), 0);   // replaced by the copy
        ASSERT_EQ(qc_set_copy(&dst, src), 0);
        EXPECT_EQ(describe(dst), describe(src));
        // Copying from no set frees the target and leaves it null, so dst needs no release of its
        // own here.
        ASSERT_EQ(qc_set_copy(&dst, nullptr), 0);
        EXPECT_EQ(dst, nullptr);
        qc_set_free(&src);
    }
}

// Every allocation of an append and of a copy fails in turn: the append leaves the set as it
// was, the copy leaves no set behind.
TEST(QcStore, FailedAllocationsLeaveNothingChanged) {
    // The cast gives both list entries the type const char *; a bare nullptr beside a string
    // literal wouldn't let the compiler deduce the list's type.
    for (const char *name : {static_cast<const char *>(nullptr), "late"}) {
        SCOPED_TRACE(name ? "first name" : "no name");
        QConstraintSet *set = nullptr;
        ASSERT_EQ(qc_set_create(&set), 0);
        // Twelve constraints are held because the 13th append makes the set grow, so the failures
        // also strike the enlargement of the array.
        for (int k = 0; k < 12; ++k) ASSERT_EQ(append(set, {{k}, {1.0}, {{k, 0, 1.0}}}), 0);
        const std::string before = describe(set);
        // The repeated index 3 and the mirrored pair make the append merge entries as well, so its
        // failures are tried on input that isn't yet in normal form.
        const Constraint c{{3, 1, 3}, {1, 1, 1}, {{0, 1, 1.0}, {1, 0, 1.0}}};
        int status = 0;
        for (long nth = 0;; ++nth) {
            mem_fail_allocation(nth);
            status = append(set, c, name);
            mem_fail_allocation(-1);
            if (status == 0) break;
            EXPECT_EQ(status, QVRERR_NO_MEMORY);
            ASSERT_EQ(describe(set), before) << "allocation " << nth;
        }
        EXPECT_EQ(set->count, 13);
        QConstraintSet *copy = nullptr;
        for (long nth = 0;; ++nth) {
            mem_fail_allocation(nth);
            status = qc_set_copy(&copy, set);
            mem_fail_allocation(-1);
            if (status == 0) break;
            // A copy that stops halfway must release what it had built, so the next pass starts
            // from null again.
            ASSERT_EQ(copy, nullptr) << "allocation " << nth;
        }
        EXPECT_EQ(describe(copy), describe(set));
        qc_set_free(&copy);
        qc_set_free(&set);
    }
}

}  // namespace
