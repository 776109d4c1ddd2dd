// Default names of items added one per call, between renames, named additions and deletions,
// against those of a problem built in one batch from the same names, which numbers its
// default names from a fresh look at every stored name.
#include <random>
#include <string>
#include <vector>

#include "model_fixture.h"

namespace {

using Names = std::vector<std::string>;

Names names_of(QVRENVptr env, QVRLPptr lp, bool rows) {
    const int n = rows ? QVRgetnumrows(env, lp) : QVRgetnumcols(env, lp);
    Names out;
    if (n == 0) return out;
    int surplus = 0;
    auto get = rows ? QVRgetrowname : QVRgetcolname;
    get(env, lp, nullptr, nullptr, 0, &surplus, 0, n - 1);
    std::vector<char *> ptr(n);
    std::vector<char> store(static_cast<size_t>(-surplus) + 1);
    EXPECT_EQ(get(env, lp, ptr.data(), store.data(), -surplus, &surplus, 0, n - 1), 0);
    for (char *p : ptr) out.emplace_back(p);
    return out;
}

std::vector<char *> pointers(Names &names) {
    std::vector<char *> p;
    for (std::string &s : names) p.push_back(s.data());
    return p;
}

// One unnamed item added through one of the four entries, as a single call.
int add_unnamed(QVRENVptr env, QVRLPptr lp, bool row, bool with_matrix) {
    int beg = 0, ind = 0;
    double val = 1.0, one = 1.0;
    char sense = 'L';
    if (row)
        return with_matrix && QVRgetnumcols(env, lp) > 0
                   ? QVRaddrows(env, lp, 0, 1, 1, &one, &sense, &beg, &ind, &val, nullptr,
                                nullptr)
                   : QVRnewrows(env, lp, 1, &one, &sense, nullptr, nullptr);
    return with_matrix && QVRgetnumrows(env, lp) > 0
               ? QVRaddcols(env, lp, 1, 1, &one, &beg, &ind, &val, nullptr, nullptr, nullptr)
               : QVRnewcols(env, lp, 1, &one, nullptr, nullptr, nullptr, nullptr);
}

// Status and name of an unnamed item added to a problem built at once with these names.
std::pair<int, std::string> batch_built_default(QVRENVptr env, Names cols, Names rows,
                                                bool row) {
    int status = 0;
    QVRLPptr lp = QVRcreateprob(env, &status, "batch");
    std::vector<char *> cp = pointers(cols), rp = pointers(rows);
    EXPECT_EQ(QVRnewcols(env, lp, (int)cols.size(), nullptr, nullptr, nullptr, nullptr,
                         cp.data()), 0);
    EXPECT_EQ(QVRnewrows(env, lp, (int)rows.size(), nullptr, nullptr, nullptr, rp.data()), 0);
    EXPECT_EQ(QVRcompletelp(env, lp), 0);
    status = add_unnamed(env, lp, row, false);
    std::string name;
    if (!status) name = names_of(env, lp, row).back();
    QVRfreeprob(env, &lp);
    return {status, name};
}

TEST(DefaultNameGrowth, OneItemAdditionsNumberAsABatchBuiltCopy) {
    TestEnv t;
    // Names of the default form with and without leading zeros, too many digits (which stops
    // default names with 1209 until renamed away), the bare letter and other texts.
    const char *pool[] = {"x1",  "x5",       "x12",         "x007",        "x0100",
                          "x",   "x99999",   "x1234567890", "xa1",         "c3",
                          "c15", "c0042",    "c",           "c9876543210", "row",
                          "x40", "c200",     "x3",          "c2",          "x000000009"};
    const int pool_size = sizeof(pool) / sizeof(pool[0]);
    for (unsigned seed : {1u, 7u, 2024u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(seed);
        int status = 0;
        QVRLPptr lp = QVRcreateprob(t.env, &status, "grown");
        Names c0 = {"x2", "y", "x10", "x04"}, r0 = {"c1", "c7", "crow"};
        std::vector<char *> cp = pointers(c0), rp = pointers(r0);
        ASSERT_EQ(QVRnewcols(t.env, lp, 4, nullptr, nullptr, nullptr, nullptr, cp.data()), 0);
        ASSERT_EQ(QVRnewrows(t.env, lp, 3, nullptr, nullptr, nullptr, rp.data()), 0);
        ASSERT_EQ(QVRcompletelp(t.env, lp), 0);
        int defaults = 0, refused = 0;
        for (int step = 0; step < 300; ++step) {
            const bool row = rng() % 2;
            const int n = row ? QVRgetnumrows(t.env, lp) : QVRgetnumcols(t.env, lp);
            char *name = const_cast<char *>(pool[rng() % pool_size]);
            switch (rng() % 9) {
            case 0: case 1: case 2: {  // an unnamed item, against the batch-built copy
                Names cols = names_of(t.env, lp, false), rows = names_of(t.env, lp, true);
                auto want = batch_built_default(t.env, cols, rows, row);
                int got = add_unnamed(t.env, lp, row, rng() % 2);
                ASSERT_EQ(got, want.first) << "step " << step;
                if (got) {
                    ++refused;
                    break;
                }
                ++defaults;
                ASSERT_EQ(names_of(t.env, lp, row).back(), want.second) << "step " << step;
                break;
            }
            case 3: {  // a named item
                double one = 1.0;
                char sense = 'G';
                status = row ? QVRnewrows(t.env, lp, 1, &one, &sense, nullptr, &name)
                             : QVRnewcols(t.env, lp, 1, &one, nullptr, nullptr, nullptr, &name);
                ASSERT_EQ(status, 0);
                break;
            }
            case 4: case 5: {  // one rename
                if (n == 0) break;
                int k = (int)(rng() % n);
                status = row ? QVRchgrowname(t.env, lp, 1, &k, &name)
                             : QVRchgcolname(t.env, lp, 1, &k, &name);
                ASSERT_EQ(status, 0);
                break;
            }
            case 6: {  // two renames in one call
                if (n < 2) break;
                int k[2] = {(int)(rng() % n), 0};
                k[1] = (k[0] + 1 + (int)(rng() % (n - 1))) % n;
                char *two[2] = {name, const_cast<char *>(pool[rng() % pool_size])};
                status = row ? QVRchgrowname(t.env, lp, 2, k, two)
                             : QVRchgcolname(t.env, lp, 2, k, two);
                ASSERT_EQ(status, 0);
                break;
            }
            case 7: {  // the model replaced by one of the same size with other names
                Names cols = names_of(t.env, lp, false), rows = names_of(t.env, lp, true);
                for (std::string &s : rng() % 2 ? rows : cols) s = pool[rng() % pool_size];
                std::vector<char *> cn = pointers(cols), rn = pointers(rows);
                const int nc = (int)cols.size(), nr = (int)rows.size();
                std::vector<double> zero(std::max(nc, nr), 0.0);
                std::vector<int> none(nc, 0);
                std::vector<char> sense(nr, 'E');
                int ind = 0;
                double val = 0;
                ASSERT_EQ(QVRcopylpwnames(t.env, lp, nc, nr, 1, zero.data(), zero.data(),
                                          sense.data(), none.data(), none.data(), &ind, &val,
                                          zero.data(), zero.data(), nullptr, cn.data(),
                                          rn.data()),
                          0);
                break;
            }
            default: {  // a deletion
                if (n < 2) break;
                int k = (int)(rng() % n);
                status = row ? QVRdelrows(t.env, lp, k, k) : QVRdelcols(t.env, lp, k, k);
                ASSERT_EQ(status, 0);
            }
            }
        }
        // Both the numbering and the refusal were reached.
        EXPECT_GT(defaults, 30);
        EXPECT_GT(refused, 0);
        QVRfreeprob(t.env, &lp);
    }
}

}  // namespace
