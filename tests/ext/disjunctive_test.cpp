/*
 * Adds disjunctive constraints to tiny problems and checks the binaries, columns and rows their
 * linearisation brings, and that deletion takes them out again. Model owns the environment and
 * problem, Disj passes its arrays to QVRadddisjcst, and rows are compared as text. Other tests
 * look inside the LinObject held by the problem's container, send it through a byte stream into
 * another problem, clone it, or make allocations fail one at a time.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "env/env.h"
#include "env/error_codes.h"
#include "env/memory.h"
#include "ext/disjunctive.h"
#include "model/model.h"
#include "qovra.h"
#include "row_texts.h"

namespace {

// A problem whose columns have the given bounds (objective 0, continuous, no rows).
struct Model {
    Environment *env = nullptr;
    Problem *lp = nullptr;
    // lb and ub must have the same length, since only lb's size is passed. The check is an EXPECT
    // because fatal assertions cannot be used in a constructor.
    Model(std::vector<double> lb, std::vector<double> ub) {
        int status = 0;
        env = QVRopenQOVRA(&status);
        lp = QVRcreateprob(env, &status, "disj");
        EXPECT_EQ(QVRnewcols(env, lp, static_cast<int>(lb.size()), nullptr, lb.data(), ub.data(),
                             nullptr, nullptr), 0);
    }
    ~Model() {
        QVRfreeprob(env, &lp);
        QVRcloseQOVRA(&env);
    }
    int cols() const { return QVRgetnumcols(env, lp); }
    int rows() const { return QVRgetnumrows(env, lp); }
    std::string ctypes() const {
        std::string t(cols(), '?');
        if (lp->data->ctype) QVRgetctype(env, lp, t.data(), 0, cols() - 1);
        return t;
    }
    // Each row as "a*cJ + ... S rhs" with its terms in column order.
    std::vector<std::string> row_texts() const { return texts_of(lp); }
    std::vector<std::string> texts_of(Problem *p) const { return row_texts_of(env, p); }
};

// One disjunctive constraint in the export's arrays.
struct Disj {
    // The start arrays have no end entry: disjunct i owns the rows from disjbeg[i] up to the next
    // start or the last row, and rowbeg splits rowind and rowval into rows the same way.
    std::vector<int> disjbeg, rowbeg, rowind;
    std::vector<double> rowval, rhs;
    std::string sense;
    int required = 1;
    // Caps the big-M coefficients; 1e20 counts as infinite, so by default the bounds alone decide
    // them.
    double mlimit = 1e20;
    int add(const Model &m) const {
        return QVRadddisjcst(m.env, m.lp, static_cast<int>(disjbeg.size()),
                             static_cast<int>(rhs.size()), static_cast<int>(rowval.size()),
                             disjbeg.data(), rowbeg.data(), rowval.data(), rowind.data(),
                             rhs.data(), sense.data(), required, -1, mlimit);
    }
};

// x <= 2 or x >= 8.
Disj two_sides() { return Disj{{0, 1}, {0, 1}, {0, 0}, {1, 1}, {2, 8}, "LG"}; }

struct BigMCase {
    const char *name;
    double ub;
    Disj disj;
    std::vector<std::string> rows;
};

// M is the gap between a row's side and the farthest activity the bounds allow. For x in [0, 10],
// x <= 2 needs 10 - 2 = 8, giving x + 8*c1 <= 10: c1 = 1 restores x <= 2, c1 = 0 leaves x <= 10. A
// limit of 5 replaces the 8, so the side becomes 7. An equality yields one row per direction, and
// an infinite bound falls back to the limit: 2 + 50 = 52.
const BigMCase kBigMCases[] = {
    {"x <= 2 or x >= 8", 10, two_sides(),
     {"1*c1 + 1*c2 = 1", "1*c0 + 8*c1 <= 10", "1*c0 + -8*c2 >= 0"}},
    {"M limit 5", 10, [] { Disj d = two_sides(); d.mlimit = 5; return d; }(),
     {"1*c1 + 1*c2 = 1", "1*c0 + 5*c1 <= 7", "1*c0 + -5*c2 >= 3"}},
    {"equality row", 10, Disj{{0}, {0}, {0}, {1}, {4}, "E"},
     {"1*c1 = 1", "1*c0 + 6*c1 <= 10", "1*c0 + -4*c1 >= 0"}},
    {"infinite upper bound", 1e20, [] { Disj d = two_sides(); d.mlimit = 50; return d; }(),
     {"1*c1 + 1*c2 = 1", "1*c0 + 50*c1 <= 52", "1*c0 + -8*c2 >= 0"}},
};

TEST(Disjunctive, BigMRowsAndDeletion) {
    for (const BigMCase &c : kBigMCases) {
        SCOPED_TRACE(c.name);
        Model m({0}, {c.ub});
        ASSERT_EQ(c.disj.add(m), 0);
        EXPECT_EQ(m.row_texts(), c.rows);
        EXPECT_EQ(m.ctypes(), std::string("C") + std::string(c.disj.disjbeg.size(), 'B'));
        EXPECT_EQ(QVRgetprobtype(m.env, m.lp), 1);
        EXPECT_EQ(QVRgetnumlin(m.env, m.lp), 1);
        ASSERT_EQ(QVRdellin(m.env, m.lp, 0), 0);
        EXPECT_EQ(m.cols(), 1);
        EXPECT_EQ(m.rows(), 0);
        EXPECT_EQ(QVRgetnumlin(m.env, m.lp), 0);
    }
}

// Bad data is refused before the problem changes; counts of 0 add nothing.
TEST(Disjunctive, DataCheckedBeforeTheProblemChanges) {
    struct Bad {
        const char *name;
        int expect;
        void (*spoil)(Disj &);
    };
    const Bad cases[] = {
        {"descending row starts", Err::NotAscending, [](Disj &d) { d.rowbeg = {1, 0}; }},
        {"start past the rows", Err::NotAscending, [](Disj &d) { d.disjbeg = {0, 3}; }},
        {"sense X", Err::BadSense, [](Disj &d) { d.sense = "LX"; }},
        {"column past the columns", QVRERR_COL_INDEX_RANGE, [](Disj &d) { d.rowind = {0, 5}; }},
        {"negative column", QVRERR_COL_INDEX_RANGE, [](Disj &d) { d.rowind = {-1, 0}; }},
    };
    for (const Bad &c : cases) {
        SCOPED_TRACE(c.name);
        Model m({0}, {10});
        Disj d = two_sides();
        c.spoil(d);
        EXPECT_EQ(d.add(m), c.expect);
        EXPECT_EQ(m.cols(), 1);
        EXPECT_EQ(m.rows(), 0);
        EXPECT_EQ(QVRgetnumlin(m.env, m.lp), 0);
        // Still null, so the column types were not set up before the data was refused.
        EXPECT_EQ(m.lp->data->ctype, nullptr);
    }
    Model m({0}, {10});
    const int beg = 0, ind = 0;
    const double val = 1, rhs = 1;
    EXPECT_EQ(QVRadddisjcst(m.env, m.lp, 1, 1, 1, nullptr, &beg, &val, &ind, &rhs, "L", 1, -1,
                            1e20), QVRERR_NULL_POINTER);
    EXPECT_EQ(QVRadddisjcst(m.env, m.lp, 1, -1, 1, &beg, &beg, &val, &ind, &rhs, "L", 1, -1,
                            1e20), QVRERR_BAD_ARGUMENT);
    // With no rows and no terms the call succeeds despite three disjuncts and null arrays. The
    // next call shows that a missing environment is reported even then.
    EXPECT_EQ(QVRadddisjcst(m.env, m.lp, 3, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr,
                            nullptr, 1, -1, 1e20), 0);
    EXPECT_EQ(QVRadddisjcst(nullptr, m.lp, 3, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr,
                            nullptr, 1, -1, 1e20), QVRERR_NO_ENVIRONMENT);
    EXPECT_EQ(m.cols(), 1);
    EXPECT_EQ(QVRgetnumlin(m.env, m.lp), 0);
    EXPECT_EQ(QVRgetprobtype(m.env, m.lp), 0);
}

TEST(Disjunctive, OneReferencePerColumn) {
    Model m({0, 0}, {10, 10});
    // x + y <= 4 or x - y >= 1: column 0 in both disjuncts, column 1 too.
    const Disj d{{0, 1}, {0, 2}, {0, 1, 0, 1}, {1, 1, 1, -1}, {4, 1}, "LG"};
    ASSERT_EQ(d.add(m), 0);
    const LinObject *o = static_cast<LinObject *>(m.lp->data->lin->objects.sentinel.next->item);
    // Four terms name two columns; a column used in both disjuncts is still referenced once.
    EXPECT_EQ(lin_list_count(&o->references), 2);
    EXPECT_EQ(lin_list_count(&o->row_blocks), 1);
    EXPECT_TRUE(lin_column_is_referenced(m.lp->data->lin, 0));
    // A referenced column cannot be deleted; the constraint's own columns go with it.
    EXPECT_EQ(QVRdelcols(m.env, m.lp, 0, 0), QVRERR_BAD_ARGUMENT);
    ASSERT_EQ(QVRdellin(m.env, m.lp, 0), 0);
    EXPECT_FALSE(lin_column_is_referenced(m.lp->data->lin, 0));
    EXPECT_EQ(QVRdelcols(m.env, m.lp, 0, 0), 0);
}

// The disaggregated form: x (column 0, [0, 10]) and z (column 1, [1, 5]); x <= 2 or
// x + z >= 8. Binaries are columns 2 and 3, the copies x'0, x'1, z'1 columns 4 to 6.
TEST(Disjunctive, DisaggregatedForm) {
    Model m({0, 1}, {10, 5});
    // QVRadddisjcst yields formulation 0, as the record test reads back, so this form needs an
    // object built directly. The container must exist first because it holds the column entries.
    ASSERT_EQ(lin_container_ensure(m.env, m.lp), 0);
    LinContainer *c = m.lp->data->lin;
    LinColumnEntry *x = nullptr, *z = nullptr;
    ASSERT_EQ(lin_column_entry_get(c->tables[LIN_TABLE_COLUMNS], 0, &x), 0);
    ASSERT_EQ(lin_column_entry_get(c->tables[LIN_TABLE_COLUMNS], 1, &z), 0);
    int disjbeg[2] = {0, 1}, rowbeg[2] = {0, 1};
    double values[3] = {1, 1, 1}, rhs[2] = {2, 8};
    LinColumnEntry *cols[3] = {x, x, z};
    char senses[2] = {'L', 'G'};
    DisjunctiveData source{2, 2, 3, disjbeg, rowbeg, values, cols, rhs, senses,
                           1, 1, 1e20, 1, 0, 0, 2};
    LinObject *temp = nullptr;
    ASSERT_EQ(lin_object_create(m.env, c, &temp, &source, -1, 1), 0);
    ASSERT_EQ(lin_add_object(m.env, m.lp, temp, 1), 0);
    // temp was only the source: the constraint stays in the problem after this, as the deletion
    // below shows.
    lin_object_free(m.env, &temp);
    EXPECT_EQ(m.ctypes(), "CCBBCCC");
    std::vector<double> lb(7), ub(7);
    QVRgetlb(m.env, m.lp, lb.data(), 0, 6);
    QVRgetub(m.env, m.lp, ub.data(), 0, 6);
    // Each copy takes its column's bounds: x'0 and x'1 get [0, 10], z'1 gets [1, 5]. z occurs only
    // in the second disjunct and so has one copy.
    EXPECT_EQ(lb, (std::vector<double>{0, 1, 0, 0, 0, 0, 1}));
    EXPECT_EQ(ub, (std::vector<double>{10, 5, 1, 1, 10, 10, 5}));
    // After the binaries' row, two rows sum the copies back to x and z. Then each disjunct's side
    // is multiplied by its binary: x'0 <= 2*c2 and x'1 + z'1 >= 8*c3. The last three rows scale
    // bounds the same way: 15 is 10 + 5, and the 1 is z's lower bound.
    EXPECT_EQ(m.row_texts(), (std::vector<std::string>{
                                 "1*c2 + 1*c3 = 1",
                                 "-1*c0 + 1*c4 + 1*c5 = 0",
                                 "-1*c1 + 1*c6 = 0",
                                 "-2*c2 + 1*c4 <= 0",
                                 "-8*c3 + 1*c5 + 1*c6 >= 0",
                                 "-10*c2 + 1*c4 <= 0",
                                 "-1*c3 + 1*c6 >= 0",
                                 "-15*c3 + 1*c5 + 1*c6 <= 0",
                             }));
    ASSERT_EQ(QVRdellin(m.env, m.lp, 0), 0);
    EXPECT_EQ(m.cols(), 2);
    EXPECT_EQ(m.rows(), 0);
}

TEST(Disjunctive, SaturatingActivityBounds) {
    struct Op {
        double a, b, product, sum;
    };
    // A result can saturate before it reaches 1e20: 6e19 times 1 becomes 1e20, and -3e19 plus
    // -3e19 becomes -1e20. Zero times infinity is 0, and opposite infinities sum to 0.
    const Op ops[] = {
        {1e20, 2, 1e20, 1e20},       {-1e20, 2, -1e20, -1e20}, {3, 4, 12, 7},
        {1e10, 1e10, 1e20, 2e10},    {6e19, 1, 1e20, 1e20},    {1e20, -1e20, -1e20, 0},
        {-3e19, -3e19, 1e20, -1e20}, {0, 1e20, 0, 1e20},
    };
    for (const Op &o : ops) {
        SCOPED_TRACE(std::to_string(o.a) + ", " + std::to_string(o.b));
        EXPECT_EQ(disj_sat_product(o.a, o.b), o.product);
        EXPECT_EQ(disj_sat_sum(o.a, o.b), o.sum);
    }
    // The entries sit at positions 3 and 4 while the bound arrays have two elements, so the final
    // argument 3 is the position that index 0 stands for. A negative coefficient swaps the roles
    // of its column's bounds.
    LinColumnEntry e0{}, e1{};
    e0.position = 3;
    e1.position = 4;
    LinColumnEntry *cols[2] = {&e0, &e1};
    const double values[2] = {2, -1}, lower[2] = {0, -1e20}, upper[2] = {5, 1};
    double lo = 0, hi = 0;
    ASSERT_EQ(disj_row_activity_bounds(2, cols, values, -4, lower, upper, &lo, &hi, 3), 0);
    EXPECT_EQ(lo, -5);      // -4 + 2*0 - 1*1
    EXPECT_EQ(hi, 1e20);    // -4 + 2*5 + 1e20
    EXPECT_EQ(disj_row_activity_bounds(2, cols, values, 0, nullptr, upper, &lo, &hi, 3),
              QVRERR_NULL_POINTER);
}

// ---- The record through a byte stream -------------------------------------------------------

std::vector<char> write_record(LinObject *o) {
    char *buf = nullptr;
    size_t size = 0;
    FILE *f = open_memstream(&buf, &size);
    EXPECT_EQ(disj_sav_write(f, o), 0);
    // buf and size are dependable only after a flush or close, so the stream is closed before they
    // are read; buf must then be freed here.
    std::fclose(f);
    std::vector<char> out(buf, buf + size);
    std::free(buf);
    return out;
}

// The record with every integer and double reversed (the senses stay).
std::vector<char> reversed(std::vector<char> r) {
    // The counts size the later sections, so they are read before flip reverses them.
    int32_t head[3];
    std::memcpy(head, r.data(), sizeof head);
    const int nd = head[0], nr = head[1], nz = head[2];
    size_t at = 0;
    auto flip = [&](int n, size_t width) {
        for (int k = 0; k < n; ++k, at += width)
            for (size_t i = 0; i < width / 2; ++i) std::swap(r[at + i], r[at + width - 1 - i]);
    };
    // Five integers come first, then the disjunct starts and row starts, all four bytes wide.
    // Values, column positions, right-hand sides, one sense byte per row, the M limit and four
    // more integers follow.
    flip(5 + nd + nr, 4);
    flip(nz, 8);
    flip(nz, 4);
    flip(nr, 8);
    at += nr;
    flip(1, 8);
    flip(4, 4);
    EXPECT_EQ(at, r.size());
    return r;
}

int read_record(const std::vector<char> &bytes, size_t length, int swap, LinObject *o) {
    // Opening a zero-size buffer may be refused, so an empty input opens one byte and consumes it
    // first. The vector itself must therefore not be empty.
    FILE *f = fmemopen(const_cast<char *>(bytes.data()), length ? length : 1, "rb");
    if (length == 0) std::fgetc(f);   // an empty stream
    const int status = disj_sav_read(f, swap, o);
    std::fclose(f);
    return status;
}

TEST(Disjunctive, RecordThroughAByteStream) {
    Model a({0, 0, 0}, {10, 10, 10});
    Disj d{{0, 1}, {0, 1}, {2, 0}, {1, -3}, {2, 8}, "LE"};
    d.mlimit = 77;
    ASSERT_EQ(d.add(a), 0);
    LinObject *src = static_cast<LinObject *>(a.lp->data->lin->objects.sentinel.next->item);
    const std::vector<char> native = write_record(src);
    const DisjunctiveData *sd = static_cast<const DisjunctiveData *>(src->type_data);
    // The fixed part is 5*4 + 8 + 4*4 = 44 bytes. A disjunct adds 4, a row 4 + 8 + 1 = 13 and a
    // term 8 + 4 = 12, which makes 102 here.
    EXPECT_EQ(native.size(), 44u + 4 * 2 + 13 * 2 + 12 * 2);

    Model b({0, 0, 0, 0}, {1, 1, 1, 1});
    ASSERT_EQ(lin_container_ensure(b.env, b.lp), 0);
    for (int swap : {0, 1}) {
        SCOPED_TRACE(swap ? "byte-swapped" : "native");
        const std::vector<char> bytes = swap ? reversed(native) : native;
        LinObject *o = nullptr;
        ASSERT_EQ(lin_object_create(b.env, b.lp->data->lin, &o, nullptr, -1, 1), 0);
        ASSERT_EQ(read_record(bytes, bytes.size(), swap, o), 0);
        const DisjunctiveData *rd = static_cast<const DisjunctiveData *>(o->type_data);
        ASSERT_NE(rd, nullptr);
        EXPECT_EQ(rd->disjuncts, 2);
        EXPECT_EQ(rd->rows, 2);
        EXPECT_EQ(rd->nonzeros, 2);
        EXPECT_EQ(rd->required, 1);
        EXPECT_EQ(rd->formulation, 0);
        EXPECT_EQ(rd->m_limit, 77);
        EXPECT_EQ(rd->linearise, 1);
        EXPECT_EQ(rd->cuts, 1);
        EXPECT_EQ(rd->cut_passes, 0);
        EXPECT_EQ(rd->cut_pass_limit, 2);
        for (int k = 0; k < 2; ++k) {
            EXPECT_EQ(rd->disjunct_starts[k], sd->disjunct_starts[k]);
            EXPECT_EQ(rd->row_starts[k], sd->row_starts[k]);
            EXPECT_EQ(rd->values[k], sd->values[k]);
            EXPECT_EQ(rd->rhs[k], sd->rhs[k]);
            EXPECT_EQ(rd->senses[k], sd->senses[k]);
            // Resolved in the reading problem's container, at the same positions.
            EXPECT_EQ(rd->columns[k], b.lp->data->lin->tables[LIN_TABLE_COLUMNS]->entries[
                                          lin_entry_position(sd->columns[k])]);
        }
        lin_object_free(b.env, &o);
    }
    // Every truncation fails with the short-file code and leaves nothing behind.
    for (size_t length = 0; length < native.size(); ++length) {
        SCOPED_TRACE("length " + std::to_string(length));
        LinObject *o = nullptr;
        ASSERT_EQ(lin_object_create(b.env, b.lp->data->lin, &o, nullptr, -1, 1), 0);
        EXPECT_EQ(read_record(native, length, 0, o), Err::ShortSavFile);
        EXPECT_EQ(o->type_data, nullptr);
        lin_object_free(b.env, &o);
    }
    // Counts, starts and positions out of order are refused the same way.
    struct Spoil {
        size_t offset;
        int32_t value;
    };
    // Offset 0 is the disjunct count, 8 the term count, 20 the first disjunct start, 28 the first
    // row start and 20 + 8 + 8 + 16 = 52 the first column position.
    for (Spoil s : {Spoil{0, -1}, Spoil{8, 1 << 30}, Spoil{20, 5}, Spoil{28, 9},
                    Spoil{20 + 8 + 8 + 16, -2}}) {
        SCOPED_TRACE("offset " + std::to_string(s.offset));
        std::vector<char> bad = native;
        std::memcpy(bad.data() + s.offset, &s.value, 4);
        LinObject *o = nullptr;
        ASSERT_EQ(lin_object_create(b.env, b.lp->data->lin, &o, nullptr, -1, 1), 0);
        EXPECT_EQ(read_record(bad, bad.size(), 0, o), Err::ShortSavFile);
        lin_object_free(b.env, &o);
    }
}

// A clone holds the constraint with its own rows and columns.
TEST(Disjunctive, CloneDeletesItsOwnRowsAndColumns) {
    Model m({0}, {10});
    ASSERT_EQ(two_sides().add(m), 0);
    int status = 0;
    Problem *copy = QVRcloneprob(m.env, m.lp, &status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(QVRgetnumlin(m.env, copy), 1);
    ASSERT_EQ(QVRdellin(m.env, copy, 0), 0);
    EXPECT_EQ(QVRgetnumcols(m.env, copy), 1);
    EXPECT_EQ(QVRgetnumrows(m.env, copy), 0);
    // The original keeps x, its two binaries and three rows, so deleting from the copy touched
    // nothing shared.
    EXPECT_EQ(m.cols(), 3);
    EXPECT_EQ(m.rows(), 3);
    EXPECT_EQ(QVRgetnumlin(m.env, m.lp), 1);
    // Must come before m's destructor, which closes the environment used to free the copy.
    QVRfreeprob(m.env, &copy);
}

// Each allocation of an addition fails in turn: the failure's code, and the problem without
// any part of the constraint.
TEST(Disjunctive, FailedAdditionLeavesNothing) {
    for (long nth = 0;; ++nth) {
        SCOPED_TRACE("allocation " + std::to_string(nth));
        Model m({0}, {10});
        // Armed after Model is built, so the addition's own allocations are the ones made to fail.
        mem_fail_allocation(nth);
        const int status = two_sides().add(m);
        const long counted = mem_allocations_counted();
        mem_fail_allocation(-1);
        // The failure point was not reached, so the sweep is complete: with 5 allocations, numbers
        // 0 to 4 fail in turn and nth = 5 ends the loop.
        if (counted <= nth) {
            EXPECT_EQ(status, 0);
            break;
        }
        // An addition that succeeds despite the failed allocation is accepted; the checks below
        // apply to reported failures.
        if (status == 0) continue;
        EXPECT_EQ(status, QVRERR_NO_MEMORY);
        EXPECT_EQ(m.cols(), 1);
        EXPECT_EQ(m.rows(), 0);
        EXPECT_EQ(QVRgetnumlin(m.env, m.lp), 0);
    }
}

}  // namespace
