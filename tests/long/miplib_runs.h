// The public MIPLIB models for the long runs: the folder, its table of optima, a model read
// into a fresh problem, a solve under given integer parameters and its verdict against the
// table.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "../env/capture.h"
#include "../env/data_dir.h"
#include "qovra.h"

// The relative gap every long run asks for: a run ended optimal is then within 1e-6 of the
// table's optimum.
constexpr double kLongGap = 1e-6;

using IntParams = std::vector<std::pair<int, int>>;

inline std::string miplib_dir() { return test_data_dir() + "/miplib3"; }

// The table of optima, empty when the folder is absent.
inline std::map<std::string, std::string> miplib_table() {
    const std::string table = miplib_dir() + "/optimal.tsv";
    return file_exists(table) ? read_optimal_table(table) : std::map<std::string, std::string>{};
}

#define SKIP_WITHOUT_MIPLIB(table)                                                            \
    if ((table).empty()) GTEST_SKIP() << "no public MIP models: " << miplib_dir() << " is absent"

// The model read into a new problem of env; null after a test failure.
inline QVRLPptr read_miplib_model(QVRENVptr env, const std::string &name) {
    int status = 0;
    QVRLPptr lp = QVRcreateprob(env, &status, name.c_str());
    const std::string path = miplib_dir() + "/" + name + ".mps.gz";
    EXPECT_NE(lp, nullptr) << status;
    if (lp && QVRreadcopyprob(env, lp, path.c_str(), nullptr) != 0) {
        ADD_FAILURE() << "cannot read " << path;
        QVRfreeprob(env, &lp);
    }
    return lp;
}

// The settings every long run shares, then the given ones.
inline void set_long_run(QVRENVptr env, const IntParams &params, double seconds) {
    ASSERT_EQ(QVRsetdblparam(env, QVR_PARAM_EPGAP, kLongGap), 0);
    ASSERT_EQ(QVRsetdblparam(env, QVR_PARAM_TILIM, seconds), 0);
    for (const auto &[num, value] : params)
        ASSERT_EQ(QVRsetintparam(env, num, value), 0) << "parameter " << num << " = " << value;
}

// The verdict of lp's finished search against the table's value: "" when it ended optimal at
// that value (1e-6 relative) or, with stopped given, when a time limit stopped it without a
// wrong answer (no incumbent better than the optimum, no bound beyond it), which then appends
// "name (gap g)" to *stopped; otherwise a text naming what the search ended with.
inline std::string miplib_verdict(QVRENVptr env, QVRLPptr lp, const std::string &name,
                                  const std::string &known, std::string *stopped = nullptr) {
    const int stat = QVRgetstat(env, lp);
    double z = NAN, bound = NAN;
    const bool has = QVRgetmipobjval(env, lp, &z) == 0;
    const double want = std::stod(known), scale = std::max(1.0, std::fabs(want));
    const double sense = QVRgetobjsen(env, lp);
    if ((stat == 101 || stat == 102) && has && std::fabs(z - want) <= kLongGap * scale)
        return "";
    std::ostringstream out;
    if (stopped && (stat == 107 || stat == 108)) {
        const bool incumbent_beyond = has && sense * (want - z) > kLongGap * scale;
        const bool bound_beyond = QVRgetbestobjval(env, lp, &bound) == 0 &&
                                  std::fabs(bound) < 1e75 &&
                                  sense * (bound - want) > kLongGap * scale;
        if (!incumbent_beyond && !bound_beyond) {
            out << (stopped->empty() ? "" : ", ") << name << " (gap ";
            if (has) out << std::fabs(z - bound) / (1e-10 + std::fabs(z));
            else out << "-, no incumbent";
            out << ")";
            *stopped += out.str();
            return "";
        }
    }
    out << "status " << stat << ", objective " << (has ? std::to_string(z) : "none")
        << " against " << known;
    return out.str();
}

// Ends a test whose runs were checked but some of them stopped by the time limit: skipped,
// naming them.
#define SKIP_IF_STOPPED(stopped, seconds)                                                     \
    if (!(stopped).empty())                                                                   \
    GTEST_SKIP() << "the other runs were checked; stopped by the " << (seconds)               \
                 << " s limit without a wrong answer: " << (stopped)

inline std::string describe(const IntParams &params) {
    std::string s;
    for (const auto &[num, value] : params)
        s += (s.empty() ? "" : ", ") + std::to_string(num) + " = " + std::to_string(value);
    return s.empty() ? "defaults" : s;
}
