// Random sequences of additions, deletions and changes applied both to a problem and to a plain
// dense copy of its model, with solves in between: after each step the problem must hand out
// the copy's model, and a warm solve must agree with a cold solve of a fresh problem.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "../env/capture.h"
#include "qovra.h"

namespace {

// The value that stands for a missing bound, both in the dense copy and in what the problem hands
// back.
constexpr double kInf = 1e20;

// The reference model, stored by rows. obj, lb and ub always have one element per column, and rhs,
// sense, rng and a one per row; code that edits them directly must keep the lengths equal. rng is
// kept for rows of every sense, also while ranges is false.
struct Dense {
    int objsen = 1;
    std::vector<double> obj, lb, ub, rhs, rng;
    std::vector<char> sense;
    std::vector<std::vector<double>> a;   // a[i][j]
    bool ranges = true;                   // the problem holds range values
    int n() const { return static_cast<int>(obj.size()); }
    int m() const { return static_cast<int>(rhs.size()); }
    void add_col(double c, double l, double u) {
        obj.push_back(c), lb.push_back(l), ub.push_back(u);
        // Widens every existing row, so each row of a stays n() long.
        for (auto &row : a) row.push_back(0.0);
    }
    void add_row(double r, char s, double g) {
        rhs.push_back(r), sense.push_back(s), rng.push_back(g);
        // Takes the width from the present columns, so a column that a new row refers to must be
        // added before the row.
        a.emplace_back(n(), 0.0);
    }
    // Row activity limits; a ranged row without range values holds as an equality.
    void limits(int i, double &lo, double &hi) const {
        // The sign of the range value picks the side that rhs lies on: with rhs 4, a range of 3
        // gives 4 to 7 and a range of -3 gives 1 to 4. An 'E' row gets rhs on both sides.
        double g = ranges ? rng[i] : 0.0;
        lo = sense[i] == 'L' ? -kInf : rhs[i] + (sense[i] == 'R' ? std::min(g, 0.0) : 0.0);
        hi = sense[i] == 'G' ? kInf : rhs[i] + (sense[i] == 'R' ? std::max(g, 0.0) : 0.0);
    }
};

// Values leave a scaled problem unscaled, which may round in the last bits.
void expect_same(const std::vector<double> &got, const std::vector<double> &want,
                 const char *what) {
    // A fatal failure here leaves only this helper; the caller runs on, and the test loops notice
    // it through HasFatalFailure. The size check must come first, since the loop indexes both
    // vectors.
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t k = 0; k < got.size(); ++k)
        EXPECT_NEAR(got[k], want[k], 1e-12 * (1 + std::fabs(want[k]))) << what << " " << k;
}

// Holds a problem and its dense copy side by side. Every change goes to the problem through a
// library call and to d by hand, and compare then reads the problem back. The seed fixes the draws
// within one build, so a failing seed can be run again; adding or removing a draw changes
// everything after it.
struct Sequence {
    TestEnv t;
    std::mt19937 gen;
    Dense d;
    QVRLPptr lp = nullptr;
    explicit Sequence(unsigned seed) : gen(seed) {
        int status = 0;
        lp = QVRcreateprob(t.env, &status, "seq");
    }
    ~Sequence() { QVRfreeprob(t.env, &lp); }
    // Both ends are included, and lo must not exceed hi, so callers rule out empty models before
    // they pick an index.
    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(gen); }
    bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(gen) < p; }
    // Never returns 0, so a coefficient drawn here is a real entry; zeros are drawn separately
    // where they are wanted.
    double coef() {
        static const double v[] = {1, -1, 2, 0.5, -3, 4, 250, -0.004};
        return v[pick(0, 7)];
    }
    char any_sense() { return "LEGR"[pick(0, 3)]; }

    // Turns the dense rows into the column lists the copy call takes. For rows {1, 0} and {2, 3},
    // beg is 0, 2, cnt is 2, 1, ind is 0, 1, 1 and val is 1, 2, 3. Zeros are left out.
    int copy_into(QVRLPptr p, const Dense &m) {
        std::vector<int> beg(m.n() + 1), cnt(m.n() + 1), ind;
        std::vector<double> val;
        for (int j = 0; j < m.n(); ++j) {
            beg[j] = static_cast<int>(ind.size());
            for (int i = 0; i < m.m(); ++i)
                if (m.a[i][j] != 0) ind.push_back(i), val.push_back(m.a[i][j]);
            cnt[j] = static_cast<int>(ind.size()) - beg[j];
        }
        // The extra element keeps the arrays from being empty, so data() points at real storage
        // even without entries, rows or columns. The counts passed to the call do not include it.
        ind.push_back(0), val.push_back(0);
        auto pad = [](std::vector<double> v) { return v.push_back(0), v; };
        std::vector<double> obj = pad(m.obj), lb = pad(m.lb), ub = pad(m.ub), rhs = pad(m.rhs),
                            rng = pad(m.rng);
        std::vector<char> sense = m.sense;
        sense.push_back('L');
        // A null range array, rather than one of zeros, is what makes a problem without range
        // values.
        return QVRcopylp(t.env, p, m.n(), m.m(), m.objsen, obj.data(), rhs.data(), sense.data(),
                         beg.data(), cnt.data(), ind.data(), val.data(), lb.data(), ub.data(),
                         m.ranges ? rng.data() : nullptr);
    }

    // Draws one to six columns and one to five rows and loads them into the problem. The bounds
    // always enclose 0, so with zero_feasible set, x = 0 satisfies the whole model.
    void start(bool zero_feasible = false) {
        d = Dense{};
        d.objsen = chance(0.5) ? 1 : -1;
        d.ranges = chance(0.5);
        for (int j = pick(1, 6); j > 0; --j) d.add_col(coef(), pick(-2, 0), pick(1, 5));
        for (int i = pick(1, 5); i > 0; --i) {
            char s = any_sense();
            // Range values are drawn for rows of any sense, not just 'R', so values on other rows
            // are tested too. With zero_feasible they are not negative, because a range of -3 and
            // a positive range extend to opposite sides of rhs.
            d.add_row(zero_feasible ? zero_feasible_rhs(s) : pick(-2, 6), s,
                      d.ranges ? pick(zero_feasible ? 0 : -3, 3) : 0);
        }
        for (auto &row : d.a)
            for (double &v : row) v = chance(0.4) ? coef() : 0.0;
        ASSERT_EQ(copy_into(lp, d), 0);
    }

    // A right-hand side that x = 0 satisfies, also for a ranged row with a range from 0 up.
    double zero_feasible_rhs(char sense) {
        // An 'L' row needs a rhs of at least 0 and a 'G' row one of at most 0. 'E' and 'R' rows
        // get exactly 0, so a range of 3 allows 0 to 3.
        return sense == 'L' ? pick(0, 5) : sense == 'G' ? pick(-2, 0) : 0;
    }

    // Makes one random change in both models, or solves. Deletions can empty the model, so cases
    // that need a row or column leave early without one. A failed ASSERT returns before the dense
    // copy is updated, which is why the test loops stop at a fatal failure.
    void step() {
        const int n = d.n(), m = d.m();
        int k = 0;
        switch (pick(0, 13)) {
        case 0: {   // empty rows, through the cache or directly
            k = pick(1, 3);
            std::vector<double> rhs(k);
            std::vector<char> sense(k);
            for (int q = 0; q < k; ++q) rhs[q] = pick(-2, 5), sense[q] = any_sense();
            ASSERT_EQ(QVRnewrows(t.env, lp, k, rhs.data(), sense.data(), nullptr, nullptr), 0);
            for (int q = 0; q < k; ++q) d.add_row(rhs[q], sense[q], 0);
            // No range values were passed, yet a new 'R' row makes the problem hold them, with 0
            // for this row.
            if (std::count(sense.begin(), sense.end(), 'R')) d.ranges = true;
            break;
        }
        case 1: {   // empty columns
            k = pick(1, 3);
            std::vector<double> obj(k), lb(k), ub(k);
            for (int q = 0; q < k; ++q) obj[q] = coef(), lb[q] = pick(-2, 0), ub[q] = pick(1, 4);
            ASSERT_EQ(QVRnewcols(t.env, lp, k, obj.data(), lb.data(), ub.data(), nullptr,
                                 nullptr), 0);
            for (int q = 0; q < k; ++q) d.add_col(obj[q], lb[q], ub[q]);
            break;
        }
        case 2: {   // rows with entries, sometimes over new columns
            // With cc = 1 the rows may also use index n, a column that the same call creates.
            int cc = chance(0.3) ? 1 : 0;
            k = pick(1, 2);
            std::vector<double> rhs(k), val;
            std::vector<char> sense(k);
            std::vector<int> beg(k), ind;
            for (int q = 0; q < k; ++q) {
                rhs[q] = pick(-2, 5), sense[q] = any_sense(), beg[q] = (int)ind.size();
                for (int j = 0; j < n + cc; ++j)
                    if (chance(0.5)) ind.push_back(j), val.push_back(coef());
            }
            // Taken before the padding element goes in, so that element is not counted as an
            // entry.
            int nz = (int)ind.size();
            ind.push_back(0), val.push_back(0);
            ASSERT_EQ(QVRaddrows(t.env, lp, cc, k, nz, rhs.data(), sense.data(), beg.data(),
                                 ind.data(), val.data(), nullptr, nullptr), 0);
            // Added ahead of the rows so that they are wide enough for index n. The created column
            // has objective 0, lower bound 0 and no upper bound.
            if (cc) d.add_col(0, 0, kInf);
            for (int q = 0; q < k; ++q) {
                d.add_row(rhs[q], sense[q], 0);
                // A row's entries end where the next row's begin, and the last row's end at nz.
                // With beg 0, 2 and nz 3, row 0 takes entries 0 and 1 and row 1 takes entry 2.
                for (int e = beg[q]; e < (q + 1 < k ? beg[q + 1] : nz); ++e)
                    d.a[m + q][ind[e]] = val[e];
            }
            if (std::count(sense.begin(), sense.end(), 'R')) d.ranges = true;
            break;
        }
        case 3: {   // columns with entries
            k = pick(1, 2);
            std::vector<double> obj(k), ub(k), val;
            std::vector<int> beg(k), ind;
            for (int q = 0; q < k; ++q) {
                obj[q] = coef(), ub[q] = pick(1, 4), beg[q] = (int)ind.size();
                for (int i = 0; i < m; ++i)
                    if (chance(0.5)) ind.push_back(i), val.push_back(coef());
            }
            int nz = (int)ind.size();
            ind.push_back(0), val.push_back(0);
            ASSERT_EQ(QVRaddcols(t.env, lp, k, nz, obj.data(), beg.data(), ind.data(),
                                 val.data(), nullptr, ub.data(), nullptr), 0);
            for (int q = 0; q < k; ++q) {
                // The call got no lower bounds, which means 0 for each new column.
                d.add_col(obj[q], 0, ub[q]);
                for (int e = beg[q]; e < (q + 1 < k ? beg[q + 1] : nz); ++e)
                    d.a[ind[e]][n + q] = val[e];
            }
            break;
        }
        case 4: {   // a flagged set of rows or columns
            bool rows = chance(0.5);
            int cnt = rows ? m : n;
            if (cnt < 2) break;
            std::vector<int> del(cnt);
            for (int &f : del) f = chance(0.3);
            // Copied before the call, so the packing below does not depend on what the call leaves
            // in del.
            std::vector<int> keep = del;
            ASSERT_EQ(rows ? QVRdelsetrows(t.env, lp, del.data()) : QVRdelsetcols(t.env, lp, del.data()), 0);
            // Moves the kept elements forward in their order and cuts off the rest: 5, 6, 7 with
            // flags 0, 1, 0 becomes 5, 7. It works on whole rows of a as well as on single values.
            auto pack = [&](auto &v) {
                int w = 0;
                for (int q = 0; q < cnt; ++q)
                    if (!keep[q]) v[w++] = v[q];
                v.resize(w);
            };
            if (rows) pack(d.rhs), pack(d.sense), pack(d.rng), pack(d.a);
            else {
                pack(d.obj), pack(d.lb), pack(d.ub);
                for (auto &row : d.a) pack(row);
            }
            break;
        }
        case 5: {   // a range of rows
            if (m < 2) break;
            int b = pick(0, m - 1), e = pick(b, m - 1);
            ASSERT_EQ(QVRdelrows(t.env, lp, b, e), 0);
            // The library's range includes e, while erase stops before its end, hence the + 1.
            d.rhs.erase(d.rhs.begin() + b, d.rhs.begin() + e + 1);
            d.sense.erase(d.sense.begin() + b, d.sense.begin() + e + 1);
            d.rng.erase(d.rng.begin() + b, d.rng.begin() + e + 1);
            d.a.erase(d.a.begin() + b, d.a.begin() + e + 1);
            break;
        }
        case 6: {   // bounds, pending columns included, with values the rules bend
            static const double v[] = {0, 1, -1, 3, 1e20, -1e20, 5e-11, 1e18, -1e30};
            if (!n) break;
            int j = pick(0, n - 1);
            char which = "LUB"[pick(0, 2)];
            double b = v[pick(0, 8)];
            ASSERT_EQ(QVRchgbds(t.env, lp, 1, &j, &which, &b), 0);
            // Magnitudes from 1e17 up count as infinite and those below 1e-10 become 0: -1e30 is
            // stored as -1e20 and 5e-11 as 0. An infinite value on the wrong side changes nothing,
            // so 'B' with 1e18 removes the upper bound and leaves the lower one alone.
            if (which != 'U' && b < 1e17) d.lb[j] = b <= -1e17 ? -kInf : std::fabs(b) < 1e-10 ? 0 : b;
            if (which != 'L' && b > -1e17) d.ub[j] = b >= 1e17 ? kInf : std::fabs(b) < 1e-10 ? 0 : b;
            break;
        }
        case 7: {   // one coefficient, zero removing it
            if (!m || !n) break;
            int i = pick(0, m - 1), j = pick(0, n - 1);
            double v = chance(0.3) ? 0.0 : coef();
            ASSERT_EQ(QVRchgcoef(t.env, lp, i, j, v), 0);
            d.a[i][j] = v;
            break;
        }
        case 8: {   // a list of distinct coefficients
            if (!m || !n) break;
            k = pick(1, std::min(5, n * m));
            std::vector<int> cell(n * m), r(k), c(k);
            // Cells are numbered row by row and shuffled, and the first k are used, so no position
            // appears twice and the order of the list cannot matter. With n = 3, cell 7 is row 2,
            // column 1.
            for (int q = 0; q < n * m; ++q) cell[q] = q;
            std::shuffle(cell.begin(), cell.end(), gen);
            std::vector<double> v(k);
            for (int q = 0; q < k; ++q) r[q] = cell[q] / n, c[q] = cell[q] % n, v[q] = chance(0.25) ? 0 : coef();
            ASSERT_EQ(QVRchgcoeflist(t.env, lp, k, r.data(), c.data(), v.data()), 0);
            for (int q = 0; q < k; ++q) d.a[r[q]][c[q]] = v[q];
            break;
        }
        case 9: {   // objective, right-hand side and range value of one item each
            if (!m || !n) break;
            int j = pick(0, n - 1);
            double c = coef();
            ASSERT_EQ(QVRchgobj(t.env, lp, 1, &j, &c), 0);
            d.obj[j] = c;
            int i = pick(0, m - 1);
            double r = pick(-2, 6), g = pick(-3, 3);
            ASSERT_EQ(QVRchgrhs(t.env, lp, 1, &i, &r), 0);
            d.rhs[i] = r;
            // Half of the time the range value stays untouched, so problems without range values
            // survive this case.
            if (chance(0.5)) break;
            ASSERT_EQ(QVRchgrngval(t.env, lp, 1, &i, &g), 0);
            // The first range value set in a problem without any gives all its other rows a range
            // of 0.
            if (!d.ranges) std::fill(d.rng.begin(), d.rng.end(), 0.0);
            d.ranges = true;
            d.rng[i] = g;
            break;
        }
        case 10: {   // senses
            if (!m) break;
            int i = pick(0, m - 1);
            char s = any_sense();
            ASSERT_EQ(QVRchgsense(t.env, lp, 1, &i, &s), 0);
            // Only the sense changes in the copy. The row's range value stays as it was, and
            // compare expects the problem to keep it too.
            d.sense[i] = s;
            if (s == 'R') d.ranges = true;
            break;
        }
        case 11:
            d.objsen = -d.objsen;
            // Only the direction flips; the copy's objective coefficients keep their signs, and
            // compare expects the same of the problem.
            ASSERT_EQ(QVRchgobjsen(t.env, lp, d.objsen), 0);
            break;
        case 12:
            // Must not alter the model, so the copy needs no update.
            ASSERT_EQ(QVRcompletelp(t.env, lp), 0);
            break;
        default:
            solve_both();
            break;
        }
    }

    // One row or one column per call, each followed by a query that applies it, as a loop that
    // adds cuts or columns between solves does; a few columns receive most of the entries.
    // Deletions of single rows and columns come in between.
    void one_item_step() {
        const int n = d.n(), m = d.m();
        // Half of the draws go to the first three columns, and the other half to all of them. It
        // needs at least one column, which start provides and the deletion below preserves.
        auto some_col = [&] { return chance(0.5) ? pick(0, std::min(n, 3) - 1) : pick(0, n - 1); };
        double got = 0;
        switch (pick(0, 9)) {
        case 0: case 1: case 2: case 3: {   // a row over a few columns
            std::vector<int> ind;
            std::vector<double> val;
            for (int q = pick(1, 4); q > 0; --q) {
                int j = some_col();
                // A column drawn twice is skipped, so a row may be shorter than the drawn length
                // but never lists a column twice.
                if (std::find(ind.begin(), ind.end(), j) == ind.end())
                    ind.push_back(j), val.push_back(coef());
            }
            int beg = 0;
            char sense = chance(0.1) ? 'R' : "LGE"[pick(0, 2)];
            double rhs = zero_feasible_rhs(sense);
            ASSERT_EQ(QVRaddrows(t.env, lp, 0, 1, (int)ind.size(), &rhs, &sense, &beg, ind.data(),
                                 val.data(), nullptr, nullptr), 0);
            d.add_row(rhs, sense, 0);
            if (sense == 'R') d.ranges = true;
            for (size_t e = 0; e < ind.size(); ++e) d.a[m][ind[e]] = val[e];
            // m is the count from before the addition, hence the index of the new row. The value
            // is not checked here; the query is made for its effect on the pending row.
            ASSERT_EQ(QVRgetrhs(t.env, lp, &got, m, m), 0);
            break;
        }
        case 4: case 5: case 6: {   // a column over a few rows
            std::vector<int> ind;
            std::vector<double> val;
            for (int q = pick(1, 4); q > 0 && m > 0; --q) {
                int i = pick(0, m - 1);
                if (std::find(ind.begin(), ind.end(), i) == ind.end())
                    ind.push_back(i), val.push_back(coef());
            }
            int beg = 0;
            double obj = coef(), ub = pick(1, 4);
            ASSERT_EQ(QVRaddcols(t.env, lp, 1, (int)ind.size(), &obj, &beg, ind.data(),
                                 val.data(), nullptr, &ub, nullptr), 0);
            d.add_col(obj, 0, ub);
            for (size_t e = 0; e < ind.size(); ++e) d.a[ind[e]][n] = val[e];
            ASSERT_EQ(QVRgetobj(t.env, lp, &got, n, n), 0);
            break;
        }
        case 7: {   // one row goes
            // The last row is kept, as is the last column in the next case, so later picks have a
            // valid range.
            if (m < 2) break;
            int i = pick(0, m - 1);
            ASSERT_EQ(QVRdelrows(t.env, lp, i, i), 0);
            d.rhs.erase(d.rhs.begin() + i), d.sense.erase(d.sense.begin() + i);
            d.rng.erase(d.rng.begin() + i), d.a.erase(d.a.begin() + i);
            break;
        }
        case 8: {   // one column goes
            if (n < 2) break;
            int j = pick(0, n - 1);
            ASSERT_EQ(QVRdelcols(t.env, lp, j, j), 0);
            d.obj.erase(d.obj.begin() + j), d.lb.erase(d.lb.begin() + j);
            d.ub.erase(d.ub.begin() + j);
            for (auto &row : d.a) row.erase(row.begin() + j);
            break;
        }
        default: {   // a coefficient read back
            if (!m) break;
            int i = pick(0, m - 1), j = pick(0, n - 1);
            ASSERT_EQ(QVRgetcoef(t.env, lp, i, j, &got), 0);
            // Compared exactly: the test that uses these steps solves only after the last of them,
            // so no solve has touched the values yet.
            EXPECT_EQ(got, d.a[i][j]);
            break;
        }
        }
    }

    // Cold dual solves of the problem and of a fresh copy of the same model take the same
    // pivots, however the problem's arrays were laid out by its history.
    void solve_like_a_copy() {
        int status = 0;
        QVRLPptr fresh = QVRcreateprob(t.env, &status, "copy");
        ASSERT_EQ(copy_into(fresh, d), 0);
        ASSERT_EQ(QVRdualopt(t.env, lp), 0);
        ASSERT_EQ(QVRdualopt(t.env, fresh), 0);
        EXPECT_EQ(QVRgetstat(t.env, lp), QVRgetstat(t.env, fresh));
        EXPECT_EQ(QVRgetitcnt(t.env, lp), QVRgetitcnt(t.env, fresh));
        double z = 0, zf = 0;
        // Status 1 is an optimum, and only then is there an objective value to compare.
        if (QVRgetstat(t.env, fresh) == 1) {
            EXPECT_EQ(QVRgetobjval(t.env, lp, &z), 0);
            EXPECT_EQ(QVRgetobjval(t.env, fresh, &zf), 0);
            // Exact equality is intended: the same pivots on the same model give the same bits, so
            // a tolerance would hide a difference in the path.
            EXPECT_EQ(z, zf);
        }
        QVRfreeprob(t.env, &fresh);
    }

    // Reads the whole model back through the query calls and checks it against d. Without columns
    // the calls get the range 0 to -1 and must still return 0.
    void compare() {
        const int n = d.n(), m = d.m();
        ASSERT_EQ(QVRgetnumcols(t.env, lp), n);
        ASSERT_EQ(QVRgetnumrows(t.env, lp), m);
        // The extra elements keep the row arrays from being empty when m is 0, and n * m + 1
        // places are enough even for a full matrix.
        std::vector<double> obj(n), lb(n), ub(n), rhs(m + 1), rng(m + 1), val(n * m + 1);
        std::vector<char> sense(m + 1);
        std::vector<int> beg(n + 1), ind(n * m + 1);
        ASSERT_EQ(QVRgetobj(t.env, lp, obj.data(), 0, n - 1), 0);
        ASSERT_EQ(QVRgetlb(t.env, lp, lb.data(), 0, n - 1), 0);
        ASSERT_EQ(QVRgetub(t.env, lp, ub.data(), 0, n - 1), 0);
        expect_same(obj, d.obj, "objective");
        expect_same(lb, d.lb, "lower bound");
        expect_same(ub, d.ub, "upper bound");
        if (m) {
            ASSERT_EQ(QVRgetrhs(t.env, lp, rhs.data(), 0, m - 1), 0);
            ASSERT_EQ(QVRgetsense(t.env, lp, sense.data(), 0, m - 1), 0);
            // Drops the padding element so that the sizes match in expect_same.
            rhs.pop_back();
            expect_same(rhs, d.rhs, "rhs");
            EXPECT_EQ(std::string(sense.data(), m), std::string(d.sense.data(), m));
            int st = QVRgetrngval(t.env, lp, rng.data(), 0, m - 1);
            // Asking for range values that the problem does not hold must fail with 1216. That
            // failure is expected, so the captured error lines are cleared below, before the final
            // check that none were reported.
            ASSERT_EQ(st, d.ranges ? 0 : 1216);
            for (int i = 0; d.ranges && i < m; ++i) {
                EXPECT_EQ(rng[i], d.rng[i]) << "row " << i;
            }
            if (!d.ranges) t.errors.lines.clear();
        }
        int nz = 0, surplus = 0;
        ASSERT_EQ(QVRgetcols(t.env, lp, &nz, beg.data(), ind.data(), val.data(), n * m + 1,
                             &surplus, 0, n - 1), 0);
        // The call fills one beginning per column; this closes the last one, so the loop can use
        // beg[j + 1] for every column.
        beg[n] = nz;
        // Spreading the entries into a dense matrix makes their order within a column irrelevant.
        std::vector<std::vector<double>> a(m, std::vector<double>(n, 0.0));
        for (int j = 0; j < n; ++j)
            for (int e = beg[j]; e < beg[j + 1]; ++e) a[ind[e]][j] = val[e];
        for (int i = 0; i < m; ++i) expect_same(a[i], d.a[i], "matrix row");
        EXPECT_EQ(t.errors.all(), "");
    }

    // Dual or primal on the changed problem, against a fresh copy solved cold; an optimum is
    // checked against the model itself.
    void solve_both() {
        // Drawn once, so the warm and the cold solve use the same method.
        bool primal = chance(0.5);
        // Solves p, returns its status and, at an optimum, checks that x respects the bounds and
        // row limits in d. Otherwise z is left as it was.
        auto run = [&](QVRLPptr p, double &z) {
            EXPECT_EQ(primal ? QVRprimopt(t.env, p) : QVRdualopt(t.env, p), 0);
            int stat = QVRgetstat(t.env, p);
            if (stat != 1) return stat;
            std::vector<double> x(d.n());
            int lpstat = 0;
            EXPECT_EQ(QVRsolution(t.env, p, &lpstat, &z, x.data(), nullptr, nullptr, nullptr), 0);
            for (int j = 0; j < d.n(); ++j) {
                EXPECT_GE(x[j], d.lb[j] - 1e-6);
                EXPECT_LE(x[j], d.ub[j] + 1e-6);
            }
            for (int i = 0; i < d.m(); ++i) {
                double ax = 0, lo, hi;
                for (int j = 0; j < d.n(); ++j) ax += d.a[i][j] * x[j];
                d.limits(i, lo, hi);
                EXPECT_GE(ax, lo - 1e-6) << "row " << i;
                EXPECT_LE(ax, hi + 1e-6) << "row " << i;
            }
            return stat;
        };
        double warm = 0, cold = 0;
        int ws = run(lp, warm);
        int status = 0;
        QVRLPptr fresh = QVRcreateprob(t.env, &status, "cold");
        ASSERT_EQ(copy_into(fresh, d), 0);
        int cs = run(fresh, cold);
        QVRfreeprob(t.env, &fresh);
        // Only optimal or not is compared, because a model that is infeasible in both primal and
        // dual may be reported differently from different starting points.
        ASSERT_EQ(ws == 1, cs == 1);
        if (ws == 1) {
            // The objective values are compared but not the points, since an optimum may be
            // reached at several x. The tolerance grows with the value: about 1e-3 at 1000.
            EXPECT_NEAR(warm, cold, 1e-6 * (1 + std::fabs(cold)));
        }
    }
};

TEST(ModelCalls, RandomSequencesAgreeWithADenseCopy) {
    for (unsigned seed = 1; seed <= 120; ++seed) {
        // Adds the seed to each failure message, which is what is needed to repeat the sequence.
        SCOPED_TRACE(seed);
        Sequence s(seed);
        int growth = seed % 2 ? 0 : 10;   // full arrays send additions through the cache
        QVRsetintparam(s.t.env, QVR_PARAM_ROWGROWTH, growth);
        QVRsetintparam(s.t.env, QVR_PARAM_COLGROWTH, growth);
        QVRsetintparam(s.t.env, QVR_PARAM_NZGROWTH, growth);
        s.start();
        // An ASSERT inside step leaves only step, so the loop itself has to check for fatal
        // failures.
        for (int k = 0; k < 50 && !testing::Test::HasFatalFailure(); ++k) {
            s.step();
            // Compares after steps 4, 8 and so on rather than each time, since the queries would
            // otherwise apply pending additions at once and later changes would never meet them.
            if (k % 4 == 3 && !testing::Test::HasFatalFailure()) s.compare();
        }
        if (!testing::Test::HasFatalFailure()) s.compare();
        // Also stops on nonfatal failures, so the output covers the first failing seed alone.
        if (testing::Test::HasFailure()) break;
    }
}

TEST(ModelCalls, OneItemAdditionsBetweenQueriesAgreeWithADenseCopy) {
    for (unsigned seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE(seed);
        Sequence s(seed);
        int growth = seed % 2 ? 0 : 10;
        QVRsetintparam(s.t.env, QVR_PARAM_ROWGROWTH, growth);
        QVRsetintparam(s.t.env, QVR_PARAM_COLGROWTH, growth);
        QVRsetintparam(s.t.env, QVR_PARAM_NZGROWTH, growth);
        // Starting from a model that x = 0 satisfies, with finite bounds and additions that keep
        // both properties, leaves an optimum for the final solves to find.
        s.start(true);
        for (int k = 0; k < 400 && !testing::Test::HasFatalFailure(); ++k) {
            s.one_item_step();
            // Over 400 steps this compares four times, and the check after the loop follows in any
            // case.
            if (k % 100 == 99 && !testing::Test::HasFatalFailure()) s.compare();
        }
        if (!testing::Test::HasFatalFailure()) s.solve_like_a_copy();
        if (testing::Test::HasFailure()) break;
    }
}

}  // namespace
