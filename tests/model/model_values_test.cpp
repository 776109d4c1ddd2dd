// Values no model can hold are refused by every call that takes model values, whatever
// DATACHECK is, with the code and message DATACHECK gives, before anything is written.
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "model_fixture.h"

namespace {

// The model as the queries give it: counts, objective, bounds, right-hand sides, ranges,
// senses and every coefficient.
std::vector<double> numbers(QVRENVptr env, QVRLPptr lp) {
    // These counts size the buffers and set the inclusive query ranges, so the last index is n - 1
    // or m - 1. For SmallModel the result has 3 + 3*4 + 2*3 + 3 + 3*4 = 36 numbers, and a call
    // that added a row or column would change the length too.
    const int n = QVRgetnumcols(env, lp), m = QVRgetnumrows(env, lp);
    std::vector<double> out = {double(n), double(m), double(QVRgetobjsen(env, lp))};
    std::vector<double> col(n), row(m);
    using Get = int (*)(QVRCENVptr, QVRCLPptr, double *, int, int);
    // The casts pick one common pointer type, so queries with the same signature share a loop. The
    // order is part of the snapshot: two results compare only because both are built the same way.
    for (Get get : {Get(QVRgetobj), Get(QVRgetlb), Get(QVRgetub)}) {
        EXPECT_EQ(get(env, lp, col.data(), 0, n - 1), 0);
        out.insert(out.end(), col.begin(), col.end());
    }
    for (Get get : {Get(QVRgetrhs), Get(QVRgetrngval)}) {
        EXPECT_EQ(get(env, lp, row.data(), 0, m - 1), 0);
        out.insert(out.end(), row.begin(), row.end());
    }
    std::string sense(m, ' ');
    EXPECT_EQ(QVRgetsense(env, lp, sense.data(), 0, m - 1), 0);
    // Letters go in as character codes, which lets one vector comparison cover the senses as well.
    for (char c : sense) out.push_back(c);
    for (int i = 0; i < m; ++i)
        for (int j = 0; j < n; ++j) {
            // Starting from 0 keeps the pushed value defined if the query fails. Every row and
            // column pair is read, so a coefficient written where the model had none also shows.
            double v = 0;
            EXPECT_EQ(QVRgetcoef(env, lp, i, j, &v), 0);
            out.push_back(v);
        }
    return out;
}

// The name arrays take char *, so the constness of a literal is cast away; the text must not be
// written through this pointer.
char *name(const char *text) { return const_cast<char *>(text); }

// The %d is a placeholder that numeric() replaces; removing it would make the find there fail and
// replace throw.
const std::string kNumeric = "QOVRA Error  1233: Numeric entry %d is larger than allowed "
                             "maximum of 1.79769e+308.\n";
// The number is the 0-based position in the array passed to the call, not a row or column index.
// numeric(1) gives "Numeric entry 1 is larger than allowed ...".
std::string numeric(int entry) {
    std::string s = kNumeric;
    return s.replace(s.find("%d"), 2, std::to_string(entry));
}
std::string sense_entry(int entry) {
    return "QOVRA Error  1215: Illegal sense entry " + std::to_string(entry) + ".\n";
}
std::string null_name(int entry) {
    return "QOVRA Error  1224: Null pointer " + std::to_string(entry) + " in name array.\n";
}

// Each case makes one call with a single bad value and names the status and exact message it must
// give. Where a call passes several values, the bad one comes after valid ones, so a call that
// wrote as it checked would leave a visible change.
TEST(ModelValues, RefusedByEveryCallWhateverDatacheck) {
    using Call = std::function<int(QVRENVptr, QVRLPptr)>;
    const struct {
        const char *name;
        Call call;
        int status;
        std::string message;
    } cases[] = {
        {"new rows: NaN right-hand side",
         [](QVRENVptr e, QVRLPptr lp) {
             const double rhs[2] = {1, NAN};
             return QVRnewrows(e, lp, 2, rhs, "LL", nullptr, nullptr);
         },
         1233, numeric(1)},
        {"new rows: sense letter X",
         [](QVRENVptr e, QVRLPptr lp) {
             const double rhs[2] = {1, 2};
             return QVRnewrows(e, lp, 2, rhs, "LX", nullptr, nullptr);
         },
         1215, sense_entry(1)},
        {"new rows: infinite range",
         [](QVRENVptr e, QVRLPptr lp) {
             // Sense 'R' makes the range value count for this row, and the right-hand side is
             // valid, so only the range can cause the refusal.
             const double rhs[1] = {1}, rng[1] = {INFINITY};
             return QVRnewrows(e, lp, 1, rhs, "R", rng, nullptr);
         },
         1233, numeric(0)},
        {"new rows: missing name",
         [](QVRENVptr e, QVRLPptr lp) {
             // Only names are passed; the other arrays are null, which leaves the second name as
             // the one thing to refuse.
             char *names[2] = {name("a"), nullptr};
             return QVRnewrows(e, lp, 2, nullptr, nullptr, nullptr, names);
         },
         1224, null_name(1)},
        {"new columns: NaN upper bound",
         [](QVRENVptr e, QVRLPptr lp) {
             const double ub[2] = {1, NAN};
             return QVRnewcols(e, lp, 2, nullptr, nullptr, ub, nullptr, nullptr);
         },
         1233, numeric(1)},
        {"new columns: missing name",
         [](QVRENVptr e, QVRLPptr lp) {
             char *names[1] = {nullptr};
             return QVRnewcols(e, lp, 1, nullptr, nullptr, nullptr, nullptr, names);
         },
         1224, null_name(0)},
        {"added rows: NaN coefficient",
         [](QVRENVptr e, QVRLPptr lp) {
             // Both coefficients belong to the single new row 0, yet the message says entry 1,
             // because it counts along val.
             const double rhs[1] = {1}, val[2] = {1, NAN};
             const int beg[1] = {0}, ind[2] = {0, 1};
             return QVRaddrows(e, lp, 0, 1, 2, rhs, "L", beg, ind, val, nullptr, nullptr);
         },
         1233, numeric(1)},
        {"added rows: sense letter X",
         [](QVRENVptr e, QVRLPptr lp) {
             const double rhs[1] = {1}, val[1] = {1};
             const int beg[1] = {0}, ind[1] = {0};
             return QVRaddrows(e, lp, 0, 1, 1, rhs, "X", beg, ind, val, nullptr, nullptr);
         },
         1215, sense_entry(0)},
        {"added rows: missing name of a new column",
         [](QVRENVptr e, QVRLPptr lp) {
             const double rhs[1] = {1}, val[1] = {1};
             // The model has columns 0 to 3 and the call adds one, so index 4 is the new column
             // and is valid. Only its null name is wrong.
             const int beg[1] = {0}, ind[1] = {4};
             char *cols[1] = {nullptr};
             return QVRaddrows(e, lp, 1, 1, 1, rhs, "L", beg, ind, val, cols, nullptr);
         },
         1224, null_name(0)},
        {"added columns: infinite objective",
         [](QVRENVptr e, QVRLPptr lp) {
             // Negative infinity gets the same code and text as a value that is too large.
             const double obj[1] = {-INFINITY}, val[1] = {1};
             const int beg[1] = {0}, ind[1] = {0};
             return QVRaddcols(e, lp, 1, 1, obj, beg, ind, val, nullptr, nullptr, nullptr);
         },
         1233, numeric(0)},
        {"added columns: NaN coefficient",
         [](QVRENVptr e, QVRLPptr lp) {
             const double val[1] = {NAN};
             const int beg[1] = {0}, ind[1] = {2};
             return QVRaddcols(e, lp, 1, 1, nullptr, beg, ind, val, nullptr, nullptr, nullptr);
         },
         1233, numeric(0)},
        {"objective",
         [](QVRENVptr e, QVRLPptr lp) {
             const int ind[2] = {0, 1};
             const double v[2] = {1, NAN};
             return QVRchgobj(e, lp, 2, ind, v);
         },
         1233, numeric(1)},
        {"bounds",
         [](QVRENVptr e, QVRLPptr lp) {
             const int ind[1] = {0};
             // INFINITY is not the 1e20 with which SmallModel marks an open upper bound; that
             // value was accepted by the copy.
             const double v[1] = {INFINITY};
             return QVRchgbds(e, lp, 1, ind, "U", v);
         },
         1233, numeric(0)},
        {"right-hand sides",
         [](QVRENVptr e, QVRLPptr lp) {
             // The row is 2 but the expected entry is 0, the place in v.
             const int ind[1] = {2};
             const double v[1] = {NAN};
             return QVRchgrhs(e, lp, 1, ind, v);
         },
         1233, numeric(0)},
        {"range values",
         [](QVRENVptr e, QVRLPptr lp) {
             const int ind[1] = {1};
             const double v[1] = {-INFINITY};
             return QVRchgrngval(e, lp, 1, ind, v);
         },
         1233, numeric(0)},
        {"senses",
         [](QVRENVptr e, QVRLPptr lp) {
             // 'E' for row 0 is valid and comes first; the snapshot shows whether it was applied
             // before 'X' was refused.
             const int ind[2] = {0, 2};
             return QVRchgsense(e, lp, 2, ind, "EX");
         },
         1215, sense_entry(1)},
        {"coefficient",
         [](QVRENVptr e, QVRLPptr lp) { return QVRchgcoef(e, lp, 0, 1, NAN); }, 1233,
         numeric(0)},
        {"coefficient list",
         [](QVRENVptr e, QVRLPptr lp) {
             const int rows[3] = {0, 1, 2}, cols[3] = {0, 1, 2};
             const double v[3] = {1, 2, INFINITY};
             return QVRchgcoeflist(e, lp, 3, rows, cols, v);
         },
         1233, numeric(2)},
    };
    for (int datacheck : {0, 1}) {
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(c.name) + " datacheck " + std::to_string(datacheck));
            // A new problem for each case keeps a change made by one call from hiding or causing a
            // failure in the next.
            ProblemFixture f;
            SmallModel m;
            ASSERT_EQ(f.copy(m), 0);
            ASSERT_EQ(QVRsetintparam(f.t.env, QVR_PARAM_DATACHECK, datacheck), 0);
            const std::vector<double> before = numbers(f.t.env, f.lp);
            // Clearing here limits the message check to what the call under test reports, leaving
            // out the setup and the first snapshot.
            f.t.errors.lines.clear();
            EXPECT_EQ(c.call(f.t.env, f.lp), c.status);
            EXPECT_EQ(f.t.errors.all(), c.message);
            const std::vector<double> after = numbers(f.t.env, f.lp);
            // NaN compares unequal to itself, so a NaN written anywhere shows here too.
            EXPECT_TRUE(after == before);
        }
    }
}

}  // namespace
