// A model as the queries give it, for comparing a model with the one a file gives back; what
// each file format changes by design; and random small models with every feature the model
// files hold.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "qovra.h"

// A model as the queries give it, keyed by names so that column order does not matter.
struct Snapshot {
    struct Column {
        double obj = 0, lb = 0, ub = 0;
        char type = 'C';
        std::map<int, double> entries;        // row index -> coefficient
        std::map<std::string, double> q;      // other column's name -> Q entry
        bool operator==(const Column &) const = default;
    };
    int objsen = 1;
    std::map<std::string, Column> cols;
    std::vector<std::string> rownames;
    // One character per row, as random_model draws them: L, G, E or R for a ranged row.
    std::string senses;
    // Both are sized to the row count by snapshot(); rng stays 0 throughout when the model has no
    // R row.
    std::vector<double> rhs, rng;
    // One entry per set: its type character, then (column name, weight) pairs in the order the
    // query returns them. That order counts in comparisons, unlike column order.
    std::vector<std::pair<char, std::vector<std::pair<std::string, double>>>> sets;
};

// Asks for the names twice: first with no storage, so that surplus comes back as minus the space
// needed, then with a buffer of that size. If there are no names or the second call fails, it
// makes them up from the letter and a 1-based number, such as x1, x2 or c1.
inline std::vector<std::string> names_of(QVRENVptr env, QVRLPptr lp, bool cols, int count, char letter) {
    std::vector<std::string> out;
    std::vector<char *> ptr(std::max(count, 1));
    int surplus = 0;
    if (count > 0) {
        auto get = cols ? QVRgetcolname : QVRgetrowname;
        get(env, lp, ptr.data(), nullptr, 0, &surplus, 0, count - 1);
        std::vector<char> store(-surplus);
        if (surplus < 0 && get(env, lp, ptr.data(), store.data(), -surplus, &surplus, 0, count - 1) == 0) {
            // The pointers lead into store, which dies with this block, so each name is copied
            // into a string here.
            for (int k = 0; k < count; ++k) out.push_back(ptr[k]);
            return out;
        }
    }
    for (int k = 0; k < count; ++k) out.push_back(letter + std::to_string(k + 1));
    return out;
}

// Column names serve as map keys, so they must be unique: two columns of one name would merge into
// a single entry. A failed query is reported through EXPECT and does not stop the snapshot.
inline Snapshot snapshot(QVRENVptr env, QVRLPptr lp) {
    Snapshot s;
    const int n = QVRgetnumcols(env, lp), m = QVRgetnumrows(env, lp);
    s.objsen = QVRgetobjsen(env, lp);
    std::vector<std::string> cn = names_of(env, lp, true, n, 'x');
    s.rownames = names_of(env, lp, false, m, 'c');
    // The extra element keeps data() usable when there are no columns, and in the begin arrays
    // below it holds the end of the last column.
    std::vector<double> obj(n + 1), lb(n + 1), ub(n + 1);
    std::vector<char> type(n + 1, 'C');
    EXPECT_EQ(QVRgetobj(env, lp, obj.data(), 0, n - 1), 0);
    EXPECT_EQ(QVRgetlb(env, lp, lb.data(), 0, n - 1), 0);
    EXPECT_EQ(QVRgetub(env, lp, ub.data(), 0, n - 1), 0);
    const int probtype = QVRgetprobtype(env, lp);
    if (probtype == 1 || probtype == 7 || probtype == 11) {   // the MIP kinds
        EXPECT_EQ(QVRgetctype(env, lp, type.data(), 0, n - 1), 0);
    }
    const int nz = QVRgetnumnz(env, lp), qnz = QVRgetnumqpnz(env, lp);
    std::vector<int> beg(n + 1), ind(nz + 1), qbeg(n + 1), qind(qnz + 1);
    std::vector<double> val(nz + 1), qval(qnz + 1);
    int got = 0, surplus = 0;
    EXPECT_EQ(QVRgetcols(env, lp, &got, beg.data(), ind.data(), val.data(), nz + 1, &surplus, 0, n - 1), 0);
    // Closes the last column, so that column j always spans beg[j] to beg[j + 1]. This must happen
    // before got is reused by the quadratic query.
    beg[n] = got;
    if (qnz > 0) {
        EXPECT_EQ(QVRgetquad(env, lp, &got, qbeg.data(), qind.data(), qval.data(), qnz, &surplus, 0, n - 1), 0);
    }
    // Without quadratic entries qbeg is all zeros, so the loop over Q below runs zero times for
    // each column.
    qbeg[n] = qnz > 0 ? got : 0;
    for (int j = 0; j < n; ++j) {
        Snapshot::Column &c = s.cols[cn[j]];
        c.obj = obj[j], c.lb = lb[j], c.ub = ub[j], c.type = type[j];
        for (int k = beg[j]; k < beg[j + 1]; ++k) c.entries[ind[k]] = val[k];
        for (int k = qbeg[j]; k < qbeg[j + 1]; ++k) c.q[cn[qind[k]]] = qval[k];
    }
    s.senses.resize(m);
    s.rhs.resize(m);
    s.rng.assign(m, 0.0);
    if (m > 0) {
        EXPECT_EQ(QVRgetsense(env, lp, s.senses.data(), 0, m - 1), 0);
        EXPECT_EQ(QVRgetrhs(env, lp, s.rhs.data(), 0, m - 1), 0);
        // Range values are asked for only when some row is ranged; otherwise the zeros assigned
        // above stand.
        if (s.senses.find('R') != std::string::npos) {
            EXPECT_EQ(QVRgetrngval(env, lp, s.rng.data(), 0, m - 1), 0);
        }
    }
    const int numsos = QVRgetnumsos(env, lp);
    if (numsos > 0) {
        std::vector<char> st(numsos);
        // A set has at most n members, so n * numsos slots are enough for all sets together.
        std::vector<int> sb(numsos + 1), si(n * numsos + 1), sp(numsos);
        std::vector<double> sw(n * numsos + 1);
        EXPECT_EQ(QVRgetsos(env, lp, &got, st.data(), sp.data(), sb.data(), si.data(), sw.data(),
                            n * numsos + 1, &surplus, 0, numsos - 1),
                  0);
        sb[numsos] = got;
        for (int k = 0; k < numsos; ++k) {
            s.sets.push_back({st[k], {}});
            for (int p = sb[k]; p < sb[k + 1]; ++p) s.sets.back().second.push_back({cn[si[p]], sw[p]});
        }
    }
    return s;
}

// The snapshot of the model written, as a file of the given kind gives it back.
inline Snapshot expected(Snapshot s, const std::string &kind) {
    if (kind == "mps") {
        for (auto &[name, c] : s.cols) {
            // A maximization comes back as a minimization with negated costs: with objsen -1, a
            // cost of 3 becomes -3. The Q entries flip in the same way, and objsen may be reset
            // only after the loop because the products use it.
            c.obj *= s.objsen;
            for (auto &[other, v] : c.q) v *= s.objsen;
            // An integer column with bounds 0 and 1 is expected back as binary, whichever of the
            // two types it was written with.
            if (c.type == 'I' && c.lb == 0 && c.ub == 1) c.type = 'B';
        }
        s.objsen = 1;
    }
    if (kind == "lp") {
        // Taken before any column is added, so that numbering goes on from the model's own
        // columns: with 5 columns, the first ranged row yields x6.
        int t = static_cast<int>(s.cols.size());
        // Tells made-up names from those random_model gives, which start at n0. It picks the
        // naming of the added columns below.
        bool default_names = s.cols.count("x1") && !s.cols.count("n0");
        for (size_t i = 0; i < s.senses.size(); ++i) {
            if (s.senses[i] != 'R') continue;
            Snapshot::Column c;
            // A ranged row turns into an equality with an extra column r of coefficient -1 that
            // spans the range. With rhs 2 and range -1.5, r lies in [-1.5, 0] and row - r = 2, so
            // the row lies in [0.5, 2]. The column keeps cost 0 and type C.
            c.lb = std::min(s.rng[i], 0.0), c.ub = std::max(s.rng[i], 0.0);
            c.entries[static_cast<int>(i)] = -1;
            s.cols[default_names ? "x" + std::to_string(++t) : "Rg" + s.rownames[i]] = c;
            s.senses[i] = 'E', s.rng[i] = 0;
        }
    }
    return s;
}

// Two values agree: equal, or within rel of the larger magnitude.
inline bool agree(double x, double y, double rel) {
    // The equality test comes first because two equal infinities differ by NaN, which would fail
    // the second test. The tolerance is purely relative, so 0 agrees with a tiny nonzero value
    // only if rel is at least 1.
    return x == y || std::fabs(x - y) <= rel * std::max(std::fabs(x), std::fabs(y));
}

// Walks both containers in step, so it serves maps, which are sorted by key, as well as the member
// lists of sets, where order matters. The size check comes first because only the end of a is
// tested. A failed ASSERT leaves this helper only, and the caller carries on.
template <class Map>
inline void expect_agree(const Map &a, const Map &b, double rel) {
    ASSERT_EQ(a.size(), b.size());
    for (auto p = a.begin(), q = b.begin(); p != a.end(); ++p, ++q) {
        EXPECT_EQ(p->first, q->first);
        EXPECT_PRED3(agree, p->second, q->second, rel);
    }
}

// The two snapshots hold the same model, every value equal or, with rel, within rel.
inline void expect_same(const Snapshot &a, const Snapshot &b, double rel = 0) {
    EXPECT_EQ(a.objsen, b.objsen);
    ASSERT_EQ(a.cols.size(), b.cols.size());
    for (const auto &[name, c] : a.cols) {
        SCOPED_TRACE(name);
        auto f = b.cols.find(name);
        // Must be fatal, since f is dereferenced next. With equal sizes, finding each name of a in
        // b also proves that b has no extra columns.
        ASSERT_NE(f, b.cols.end());
        EXPECT_PRED3(agree, c.obj, f->second.obj, rel);
        EXPECT_PRED3(agree, c.lb, f->second.lb, rel);
        EXPECT_PRED3(agree, c.ub, f->second.ub, rel);
        EXPECT_EQ(c.type, f->second.type);
        expect_agree(c.entries, f->second.entries, rel);
        expect_agree(c.q, f->second.q, rel);
    }
    EXPECT_EQ(a.rownames, b.rownames);
    EXPECT_EQ(a.senses, b.senses);
    ASSERT_EQ(a.rhs.size(), b.rhs.size());
    for (size_t i = 0; i < a.rhs.size(); ++i) {
        EXPECT_PRED3(agree, a.rhs[i], b.rhs[i], rel);
        EXPECT_PRED3(agree, a.rng[i], b.rng[i], rel);
    }
    ASSERT_EQ(a.sets.size(), b.sets.size());
    for (size_t k = 0; k < a.sets.size(); ++k) {
        EXPECT_EQ(a.sets[k].first, b.sets[k].first);
        expect_agree(a.sets[k].second, b.sets[k].second, rel);
    }
}

// A random model of n columns (named n0, n1, ... or unnamed) and m rows.
inline QVRLPptr random_model(QVRENVptr env, std::mt19937 &rng) {
    // Both ends are included. half() draws whole numbers over twice the range and halves them, so
    // its values are multiples of 0.5, which binary and short decimal text both hold exactly.
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    auto half = [&](int lo, int hi) { return pick(2 * lo, 2 * hi) / 2.0; };
    const int n = pick(1, 12), m = pick(0, 8);
    std::vector<double> obj(n), lb(n), ub(n), rhs(m + 1), rng_val(m + 1, 0.0), val;
    std::vector<char> sense(m + 1), type(n);
    std::vector<int> beg(n), cnt(n), ind;
    for (int j = 0; j < n; ++j) {
        obj[j] = half(-4, 4);
        // C appears twice in the string, so it is drawn twice as often as each other type. The
        // types reach the model only if the feature bit for them is drawn later, but they shape
        // the bounds either way.
        type[j] = "CCIBSN"[pick(0, 5)];
        // u exceeds l by at least 2, so the cases below never cross the bounds.
        double l = pick(-3, 3), u = l + pick(2, 6);
        switch (pick(0, 4)) {
        case 0: lb[j] = -1e20, ub[j] = 1e20; break;
        case 1: lb[j] = -1e20, ub[j] = u; break;
        case 2: lb[j] = l, ub[j] = 1e20; break;
        // Half of the continuous columns that land here are fixed at l.
        case 3: lb[j] = l, ub[j] = type[j] == 'C' && pick(0, 1) ? l : u; break;
        default: lb[j] = 0, ub[j] = 1e20; break;
        }
        // This line and the next override the bounds drawn above: B gets exactly 0 and 1, while S
        // and N get a nonnegative lower bound and an upper bound 1 to 5 above it.
        if (type[j] == 'B') lb[j] = 0, ub[j] = 1;
        if (type[j] == 'S' || type[j] == 'N') lb[j] = pick(0, 2), ub[j] = lb[j] + pick(1, 5);
        beg[j] = static_cast<int>(ind.size());
        for (int i = 0; i < m; ++i)
            if (pick(0, 2) == 0) ind.push_back(i), val.push_back(half(-5, 5) + (pick(0, 1) ? 0.5 : 1));
        cnt[j] = static_cast<int>(ind.size()) - beg[j];
    }
    for (int i = 0; i < m; ++i) {
        sense[i] = "LGER"[pick(0, 3)];
        rhs[i] = half(-6, 6);
        if (sense[i] == 'R') rng_val[i] = half(-4, 4);
    }
    // Padding that keeps the arrays nonempty when no coefficient was drawn. The counts in cnt are
    // already fixed, so this entry belongs to no column.
    ind.push_back(0), val.push_back(0);
    std::vector<std::string> cn, rn;
    std::vector<char *> cp, rp;
    const bool named = pick(0, 2) > 0;
    for (int j = 0; j < n; ++j) cn.push_back("n" + std::to_string(j));
    for (int i = 0; i < m; ++i) rn.push_back("r" + std::to_string(i));
    // The pointers are taken only once cn and rn are complete, because a growing vector moves its
    // strings and would leave earlier pointers dangling.
    for (auto &s : cn) cp.push_back(s.data());
    for (auto &s : rn) rp.push_back(s.data());
    int status = 0;
    // The caller owns the returned problem and has to free it.
    QVRLPptr lp = QVRcreateprob(env, &status, "random");
    EXPECT_EQ(QVRcopylpwnames(env, lp, n, m, pick(0, 1) ? 1 : -1, obj.data(), rhs.data(),
                              sense.data(), beg.data(), cnt.data(), ind.data(), val.data(),
                              lb.data(), ub.data(), rng_val.data(), named ? cp.data() : nullptr,
                              named && m ? rp.data() : nullptr),
              0);
    // Two independent bits: 1 adds column types and sets, 2 adds a quadratic objective. So 0 gives
    // a plain linear model and 3 gives both.
    const int features = pick(0, 3);
    if (features & 1) {
        EXPECT_EQ(QVRcopyctype(env, lp, type.data()), 0);
        if (n >= 3) {   // two sets over distinct members, increasing weights
            std::vector<int> order(n), sbeg = {0, 2};
            for (int j = 0; j < n; ++j) order[j] = j;
            std::shuffle(order.begin(), order.end(), rng);
            // The first set holds order[0] and order[1], the second order[1] and order[2], so one
            // column sits in both sets. This is why n must be at least 3.
            std::vector<int> members = {order[0], order[1], order[1], order[2]};
            std::vector<double> weights = {1, 2.5, 0.5, 7};
            EXPECT_EQ(QVRcopysos(env, lp, 2, 4, "12", nullptr, sbeg.data(), members.data(),
                                 weights.data()),
                      0);
        }
    }
    // A sum of two outer products is symmetric and positive semidefinite. For a = (1, 2) and b =
    // (0, 1), the rows of Q are (1, 2) and (2, 5).
    if (features & 2) {   // Q = L L' with L of one or two columns of small integers
        std::vector<double> a(n), b(n);
        for (int j = 0; j < n; ++j) a[j] = pick(0, 2) ? 0 : pick(-2, 2), b[j] = pick(0, 2) ? 0 : pick(-2, 2);
        // Makes Q[0][0] at least 1, so the matrix is never empty, even if all other draws are 0.
        a[0] = 1;
        const bool diagonal = pick(0, 2) == 0;
        std::vector<int> qb(n), qc(n), qi;
        std::vector<double> qv;
        for (int j = 0; j < n; ++j) {
            qb[j] = static_cast<int>(qi.size());
            for (int i = 0; i < n; ++i) {
                double v = a[i] * a[j] + b[i] * b[j];
                // Both triangles are stored. Keeping the diagonal alone leaves sums of squares, so
                // Q stays positive semidefinite.
                if (v != 0 && (!diagonal || i == j)) qi.push_back(i), qv.push_back(v);
            }
            qc[j] = static_cast<int>(qi.size()) - qb[j];
        }
        EXPECT_EQ(QVRcopyquad(env, lp, qb.data(), qc.data(), qi.data(), qv.data()), 0);
    }
    return lp;
}
