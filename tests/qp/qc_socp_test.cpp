// Problems with quadratic constraints solved end to end: presolve's cones and their bound
// tightening, the cones of the reduced problem, the conic barrier and the primal postsolve,
// on the small models of tests/fixtures/socp.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "../env/capture.h"
#include "model/problem.h"
#include "model/qconstraint.h"
#include "presolve/presolve.h"
#include "presolve/qc_conic.h"
#include "qovra.h"

namespace {

const std::string kDir = std::string(QOVRA_FIXTURES) + "/socp/";

// The optimum of each model from optimal.tsv; NaN for an infeasible one.
std::map<std::string, double> optima() {
    std::map<std::string, double> out;
    std::ifstream in(kDir + "optimal.tsv");
    std::string name, value;
    while (in >> name >> value) out[name] = value == "infeasible" ? NAN : std::stod(value);
    return out;
}

struct Model {
    TestEnv t;
    QVRLPptr lp = nullptr;
    explicit Model(const std::string &file) {
        int status = 0;
        lp = QVRcreateprob(t.env, &status, "socp");
        EXPECT_EQ(QVRreadcopyprob(t.env, lp, (kDir + file).c_str(), nullptr), 0) << t.errors.all();
    }
    ~Model() { QVRfreeprob(t.env, &lp); }
    double objective() {
        double v = 0.0;
        EXPECT_EQ(QVRgetobjval(t.env, lp, &v), 0);
        return v;
    }
    std::vector<double> x() {
        std::vector<double> v(QVRgetnumcols(t.env, lp));
        EXPECT_EQ(QVRgetx(t.env, lp, v.data(), 0, static_cast<int>(v.size()) - 1), 0);
        return v;
    }
};

void expect_near_rel(double got, double want, double tol) {
    EXPECT_NEAR(got, want, tol * std::max(1.0, std::fabs(want)));
}

TEST(QcSocp, FixturesByBarrierAndQpOptimiser) {
    const auto opt = optima();
    ASSERT_EQ(opt.size(), 6u);
    for (const auto &[name, value] : opt) {
        for (int preind : {0, 1}) {
            for (bool qpopt : {false, true}) {
                SCOPED_TRACE(name + " preind " + std::to_string(preind) +
                             (qpopt ? " qpopt" : " baropt"));
                Model m(name + ".mps");
                ASSERT_EQ(QVRsetintparam(m.t.env, QVR_PARAM_PREIND, preind), 0);
                ASSERT_EQ(QVRsetintparam(m.t.env, QVR_PARAM_QPMETHOD, 0), 0);
                const int status = qpopt ? QVRqpopt(m.t.env, m.lp) : QVRbaropt(m.t.env, m.lp);
                ASSERT_EQ(status, 0) << m.t.errors.all();
                if (std::isnan(value)) {
                    EXPECT_EQ(QVRgetstat(m.t.env, m.lp), 3);
                    continue;
                }
                EXPECT_EQ(QVRgetstat(m.t.env, m.lp), 1);
                expect_near_rel(m.objective(), value, 1e-6);
            }
        }
    }
}

}  // namespace
