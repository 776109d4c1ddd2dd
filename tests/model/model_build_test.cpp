// Building a problem from a model record: the problem adopts the arrays that have the room it
// needs instead of copying them, grows the others, and ends with the model a copy of the same
// arrays gives; a refused or failed build frees the record and leaves nothing behind.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "env/error_codes.h"
#include "env/memory.h"
#include "model/mip_records.h"
#include "model/model.h"
#include "model/model_data.h"
#include "model/operations.h"
#include "model_fixture.h"

namespace {

template <class T> T *block(const T *from, int n, int64_t room) {
    T *a = alloc_array<T>(static_cast<size_t>(room));
    std::memcpy(a, from, sizeof(T) * n);
    return a;
}

// The small model in a record whose arrays have the given rooms; names in packed stores with
// name_room spare bytes behind them when names is set.
ModelData *small_record(SmallModel &s, int64_t col_room, int64_t row_room, int64_t nz_room,
                        bool names, int64_t name_room = 0) {
    ModelData *m = nullptr;
    EXPECT_EQ(model_data_create(&m), 0);
    m->cols = s.cols, m->rows = s.rows, m->objsen = s.objsen;
    m->col_room = col_room, m->row_room = row_room, m->nz_room = nz_room;
    m->obj = block(s.obj, s.cols, col_room), m->lb = block(s.lb, s.cols, col_room);
    m->ub = block(s.ub, s.cols, col_room), m->matbeg = block(s.beg, s.cols, col_room);
    m->matcnt = block(s.cnt, s.cols, col_room);
    m->rhs = block(s.rhs, s.rows, row_room), m->sense = block(s.sense, s.rows, row_room);
    m->rngval = block(s.rng, s.rows, row_room);
    m->matind = block(s.ind, 10, nz_room), m->matval = block(s.val, 10, nz_room);
    if (!names) return m;
    const struct {
        char ***names;
        char **store;
        int64_t *store_room;
        int64_t room;
        char **given;
        int n;
    } kinds[] = {{&m->colname, &m->colstore, &m->colstore_room, col_room, s.colnames(), s.cols},
                 {&m->rowname, &m->rowstore, &m->rowstore_room, row_room, s.rownames(), s.rows}};
    for (const auto &k : kinds) {
        int64_t bytes = 0;
        for (int i = 0; i < k.n; ++i) bytes += static_cast<int64_t>(std::strlen(k.given[i])) + 1;
        *k.store_room = bytes + name_room;
        *k.store = alloc_array<char>(static_cast<size_t>(*k.store_room));
        *k.names = alloc_array<char *>(static_cast<size_t>(k.room));
        char *at = *k.store;
        for (int i = 0; i < k.n; ++i) {
            std::strcpy(at, k.given[i]);
            (*k.names)[i] = at;
            at += std::strlen(at) + 1;
        }
    }
    return m;
}

// Everything the queries say about the LP part of a problem.
struct Queried {
    std::vector<double> obj, lb, ub, rhs, rng, val;
    std::vector<int> beg, ind;
    std::string sense, names;
    int objsen = 0;
    bool operator==(const Queried &) const = default;
};

Queried query(QVRENVptr env, QVRLPptr lp) {
    Queried q;
    const int n = QVRgetnumcols(env, lp), m = QVRgetnumrows(env, lp), nz = QVRgetnumnz(env, lp);
    q.objsen = QVRgetobjsen(env, lp);
    q.obj.resize(n), q.lb.resize(n), q.ub.resize(n), q.beg.resize(n);
    q.rhs.resize(m), q.rng.resize(m), q.sense.resize(m), q.ind.resize(nz), q.val.resize(nz);
    int got = 0, surplus = 0;
    EXPECT_EQ(QVRgetobj(env, lp, q.obj.data(), 0, n - 1), 0);
    EXPECT_EQ(QVRgetlb(env, lp, q.lb.data(), 0, n - 1), 0);
    EXPECT_EQ(QVRgetub(env, lp, q.ub.data(), 0, n - 1), 0);
    EXPECT_EQ(QVRgetcols(env, lp, &got, q.beg.data(), q.ind.data(), q.val.data(), nz, &surplus,
                         0, n - 1),
              0);
    EXPECT_EQ(QVRgetrhs(env, lp, q.rhs.data(), 0, m - 1), 0);
    EXPECT_EQ(QVRgetsense(env, lp, q.sense.data(), 0, m - 1), 0);
    EXPECT_EQ(QVRgetrngval(env, lp, q.rng.data(), 0, m - 1), 0);
    char buf[64];
    for (int j = 0; j < n; ++j)
        if (QVRgetcolname(env, lp, nullptr, buf, 0, &surplus, j, j) == QVRERR_NEGATIVE_SURPLUS) {
            char *p = nullptr;
            QVRgetcolname(env, lp, &p, buf, sizeof buf, &surplus, j, j);
            q.names += std::string(p) + " ";
        }
    for (int i = 0; i < m; ++i) {
        char *p = nullptr;
        if (QVRgetrowname(env, lp, &p, buf, sizeof buf, &surplus, i, i) == 0)
            q.names += std::string(p) + " ";
    }
    return q;
}

// The problem a copy of the small model gives, for comparison.
Queried copied(ProblemFixture &f, SmallModel &s, bool names) {
    EXPECT_EQ(f.copy(s, names), 0);
    return query(f.t.env, f.lp);
}

}  // namespace

// With room for the range column, the growth parameters and the names a problem keeps, every
// array is the problem's own without a copy; with less room they are grown. Either way
// the problem holds what a copy of the same arrays gives (the zero entry dropped, the range
// column built, the gaps between columns kept out of the queries).
TEST(ModelBuild, AdoptsArraysWithRoomAndGrowsTheOthers) {
    const struct {
        const char *name;
        int64_t col_room, row_room, nz_room, name_room;
        bool names, adopted;
    } kCases[] = {
        {"room for everything", 5 + 100, 3 + 100, 11 + 100, 17 * 200, true, true},
        {"no names", 5 + 100, 3 + 100, 11 + 100, 0, false, true},
        {"no room for the range column", 4, 3, 10, 0, true, false},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        ProblemFixture f;
        SmallModel s;
        const Queried expect = copied(f, s, c.names);
        Environment *env = reinterpret_cast<Environment *>(f.t.env);
        QVRsetintparam(f.t.env, QVR_PARAM_COLGROWTH, 100);
        QVRsetintparam(f.t.env, QVR_PARAM_ROWGROWTH, 100);
        QVRsetintparam(f.t.env, QVR_PARAM_NZGROWTH, 100);
        ModelData *m = small_record(s, c.col_room, c.row_room, c.nz_room, c.names, c.name_room);
        const void *arrays[] = {m->obj, m->lb, m->matbeg, m->rhs, m->sense, m->matind, m->matval,
                                m->colname, m->colstore, m->rowstore};
        Problem *lp = nullptr;
        ASSERT_EQ(lp_build_model(env, &m, ModelChecks::Values, &lp), 0) << f.t.errors.all();
        EXPECT_EQ(m, nullptr);
        const LpData *d = lp->data;
        const void *held[] = {d->obj, d->lb, d->matbeg, d->rhs, d->sense, d->matind, d->matval,
                              d->colnames, d->colname_store, d->rowname_store};
        for (int k = 0; k < (c.names ? 10 : 7) && c.adopted; ++k)
            EXPECT_EQ(held[k], arrays[k]) << k;
        EXPECT_GE(d->col_capacity, 5);
        EXPECT_GE(d->nz_capacity, 11);
        EXPECT_EQ(query(f.t.env, reinterpret_cast<QVRLPptr>(lp)), expect);
        lp_free_model_problem(env, &lp);
    }
}

// A model no copy accepts is refused the same way, and the record goes with the refusal; a
// trusted record needs rooms of at least one. A half-built record is freed whole.
TEST(ModelBuild, RefusalsFreeTheRecord) {
    TestEnv t;
    Environment *env = reinterpret_cast<Environment *>(t.env);
    SmallModel s;
    ModelData *m = small_record(s, 10, 10, 20, true);
    m->obj[1] = std::numeric_limits<double>::quiet_NaN();
    Problem *lp = nullptr;
    EXPECT_EQ(lp_build_model(env, &m, ModelChecks::Values, &lp), -Err::EntryTooLarge);
    EXPECT_EQ(m, nullptr);
    EXPECT_EQ(lp, nullptr);

    m = small_record(s, 10, 10, 20, false);
    m->matind[0] = 7;   // a row beyond the model
    EXPECT_LT(lp_build_model(env, &m, ModelChecks::Lists, &lp), 0);
    EXPECT_EQ(m, nullptr);
    EXPECT_EQ(lp, nullptr);

    m = small_record(s, 10, 10, 20, false);
    m->row_room = 0;
    EXPECT_EQ(lp_build_model(env, &m, ModelChecks::None, &lp), Err::ZeroCapacity);
    EXPECT_EQ(m, nullptr);
    EXPECT_EQ(lp, nullptr);

    ASSERT_EQ(model_data_create(&m), 0);
    m->obj = alloc_array<double>(3);
    m->colname = alloc_array<char *>(3);
    ASSERT_EQ(mip_rowpool_create(&m->user_cuts), 0);
    model_data_free(&m);
    EXPECT_EQ(m, nullptr);
    model_data_free(&m);
}
