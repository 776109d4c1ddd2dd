// The analysis road on public LP models, through the public interface only: the quality
// measures of a dual-simplex solution, the sensitivity ranges checked by re-solves, the
// infeasibility finder checked by solving the subsystem it names, and the feasibility
// relaxation checked by solving the relaxed model. Shared by bench_analysis and the road test;
// every check is made against a re-solve, never against the code that computed the result.
#pragma once
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "qovra.h"

namespace road {

constexpr double kInf = 1e20;

inline double seconds_now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// One model's data as read through the queries; equal snapshots mean the data are unchanged.
struct ModelData {
    int m = 0, n = 0, objsen = 1;
    double offset = 0.0;
    std::vector<double> obj, rhs, rng, lb, ub, val;
    std::vector<char> sense;
    std::vector<int> beg, cnt, ind;

    bool read(QVRENVptr env, QVRLPptr lp) {
        m = QVRgetnumrows(env, lp);
        n = QVRgetnumcols(env, lp);
        objsen = QVRgetobjsen(env, lp);
        const int nz = QVRgetnumnz(env, lp);
        obj.assign(n, 0.0);
        lb.assign(n, 0.0);
        ub.assign(n, 0.0);
        rhs.assign(m, 0.0);
        rng.assign(m, 0.0);
        sense.assign(m, 'L');
        beg.assign(n + 1, 0);
        cnt.assign(n, 0);
        ind.assign(std::max(nz, 1), 0);
        val.assign(std::max(nz, 1), 0.0);
        if (n > 0 && (QVRgetobj(env, lp, obj.data(), 0, n - 1) ||
                      QVRgetlb(env, lp, lb.data(), 0, n - 1) ||
                      QVRgetub(env, lp, ub.data(), 0, n - 1)))
            return false;
        if (m > 0 && (QVRgetrhs(env, lp, rhs.data(), 0, m - 1) ||
                      QVRgetsense(env, lp, sense.data(), 0, m - 1)))
            return false;
        if (m > 0 && std::count(sense.begin(), sense.end(), 'R') > 0 &&
            QVRgetrngval(env, lp, rng.data(), 0, m - 1))
            return false;
        int got = 0, surplus = 0;
        if (n > 0 && QVRgetcols(env, lp, &got, beg.data(), ind.data(), val.data(), nz, &surplus, 0,
                                n - 1))
            return false;
        beg[n] = got;
        for (int j = 0; j < n; ++j) cnt[j] = beg[j + 1] - beg[j];
        QVRgetobjoffset(env, lp, &offset);
        return true;
    }
    // The first part in which o differs, or NULL when the two are equal.
    const char *differs(const ModelData &o) const {
        if (m != o.m || n != o.n) return "size";
        if (objsen != o.objsen) return "objective sense";
        if (offset != o.offset) return "objective constant";
        if (obj != o.obj) return "objective";
        if (rhs != o.rhs || sense != o.sense || rng != o.rng) return "rows";
        if (lb != o.lb || ub != o.ub) return "bounds";
        if (beg != o.beg || !std::equal(ind.begin(), ind.begin() + beg[n], o.ind.begin()) ||
            !std::equal(val.begin(), val.begin() + beg[n], o.val.begin()))
            return "matrix";
        return nullptr;
    }
    // The largest magnitude of the matrix, the right-hand sides, the costs and finite bounds.
    double largest() const {
        double big = 0.0;
        for (int k = 0; k < beg[n]; ++k) big = std::max(big, std::fabs(val[k]));
        for (double v : rhs) big = std::max(big, std::fabs(v));
        for (double v : obj) big = std::max(big, std::fabs(v));
        for (int j = 0; j < n; ++j) {
            if (std::fabs(lb[j]) < kInf) big = std::max(big, std::fabs(lb[j]));
            if (std::fabs(ub[j]) < kInf) big = std::max(big, std::fabs(ub[j]));
        }
        return big;
    }
};

// The parameters that the analysis calls change while they run; each must read as before.
struct Params {
    static constexpr int kInt[] = {QVR_PARAM_LPMETHOD, QVR_PARAM_PREIND,     QVR_PARAM_AGGIND,
                                   QVR_PARAM_ADVIND,   QVR_PARAM_PPRIIND,    QVR_PARAM_SIMDISPLAY,
                                   QVR_PARAM_BASINTERVAL, QVR_PARAM_MIPSTART, QVR_PARAM_IISIND,
                                   QVR_PARAM_ITLIM};
    static constexpr int kDbl[] = {QVR_PARAM_OBJLLIM, QVR_PARAM_OBJULIM, QVR_PARAM_TILIM,
                                   QVR_PARAM_EPRHS, QVR_PARAM_EPOPT};
    std::vector<int> ints;
    std::vector<double> dbls;
    explicit Params(QVRENVptr env) {
        for (int p : kInt) {
            int v = 0;
            QVRgetintparam(env, p, &v);
            ints.push_back(v);
        }
        for (int p : kDbl) {
            double v = 0.0;
            QVRgetdblparam(env, p, &v);
            dbls.push_back(v);
        }
    }
    bool operator==(const Params &o) const { return ints == o.ints && dbls == o.dbls; }
};

struct Tally {
    int pass = 0, fail = 0, skip = 0;
    void add(const Tally &t) {
        pass += t.pass;
        fail += t.fail;
        skip += t.skip;
    }
};

// What the road found on one model.
struct ModelReport {
    std::string name;
    int m = 0, n = 0, status = 0;
    double solve_sec = 0.0, largest = 0.0;
    bool solved = false, quality_ok = true;
    double q1 = -1, q5 = -1, q11 = -1, q15 = -1, ax = -1, pib = -1, kest = -1, kex = -1,
           kex_sec = 0;
    double rhs_sec = 0, bnd_sec = 0, rng_sec = 0, obj_sec = 0;
    Tally sens;
    // Infeasibility finder, per IISIND (index 0 and 1): on an infeasible model, or on the
    // optimal model with the objective cut.
    struct Iis {
        bool ran = false, ok = false, verified = false, file_ok = false, holds_cut = true;
        bool generic_names = false;   // the file was checked on a copy with generic names
        int error = 0, rows = 0, cols = 0, stat = 0, runs = 0, file_stat = 0;
        double mean_it = 0, sec = 0;
    } iis[2];
    int cold_iters = 0;  // iterations of the solve that showed the model infeasible
    // Feasibility relaxation with unit weights on the right-hand sides, and on those and the
    // bounds.
    struct Feas {
        bool ran = false, ok = false;
        int status = 0;
        double cost = 0, moved = 0;
    } feas[2];
    bool data_ok = true, params_ok = true;
    int failures = 0;
    int disagreements = 0;   // subsystems on which the two simplex methods disagree
};

class Road {
  public:
    QVRENVptr env;
    int preind = 0;
    int iisind = -1;   // -1: both 0 and 1
    int sample = 0;    // check at most this many rows or columns per function (0: all)
    FILE *out = stdout;  // failure lines

    explicit Road(QVRENVptr e) : env(e) {}

    // Reads and solves one model, then runs every part of the road on it.
    ModelReport run(const std::string &name, const std::string &path) {
        ModelReport r;
        r.name = name;
        report_ = &r;
        QVRLPptr lp = read_model(path);
        if (!lp) {
            fail("unreadable %s", path.c_str());
            return r;
        }
        QVRsetintparam(env, QVR_PARAM_PREIND, preind);
        double t0 = seconds_now();
        int error = QVRdualopt(env, lp);
        r.solve_sec = seconds_now() - t0;
        r.status = QVRgetstat(env, lp);
        r.cold_iters = QVRgetitcnt(env, lp);
        r.solved = error == 0;
        QVRsetintparam(env, QVR_PARAM_PREIND, 0);
        if (!r.solved) fail("dual simplex error %d", error);
        // The data as the solved problem answers them (a scaled solve may round the last bit
        // of the queried values); every analysis call must leave them so.
        ModelData data;
        data.read(env, lp);
        r.m = data.m;
        r.n = data.n;
        r.largest = data.largest();
        if (r.solved && r.status == 1) {
            quality(lp, data, r);
            sensitivity(lp, data, r);
            cut_iis(lp, data, r);
        } else if (r.solved && r.status == 3) {
            for (int ind = 0; ind < 2; ++ind)
                if (iisind < 0 || iisind == ind) find_and_verify(lp, data, ind, -1, &r.iis[ind]);
            feasopt(path, data, false, &r.feas[0]);
            feasopt(path, data, true, &r.feas[1]);
        }
        QVRfreeprob(env, &lp);
        report_ = nullptr;
        return r;
    }

  public:  // the parts, for a closer look at one model
    ModelReport *report_ = nullptr;

    void fail(const char *fmt, ...) {
        ++report_->failures;
        std::fprintf(out, "FAIL %-9s ", report_->name.c_str());
        va_list ap;
        va_start(ap, fmt);
        std::vfprintf(out, fmt, ap);
        va_end(ap);
        std::fputc('\n', out);
        std::fflush(out);
    }

    QVRLPptr read_model(const std::string &path) {
        int status = 0;
        QVRLPptr lp = QVRcreateprob(env, &status, "road");
        if (lp && QVRreadcopyprob(env, lp, path.c_str(), nullptr) != 0) QVRfreeprob(env, &lp);
        return lp;
    }

    // Runs call(), then checks that it left the model's data and the parameters as they were.
    template <class Call>
    int guarded(QVRLPptr lp, const ModelData &data, const char *what, Call &&call) {
        Params before(env);
        int status = call();
        ModelData after;
        after.read(env, lp);
        if (const char *part = data.differs(after)) {
            report_->data_ok = false;
            fail("%s changed the model's data (%s)", what, part);
        }
        if (!(Params(env) == before)) {
            report_->params_ok = false;
            fail("%s left a parameter changed", what);
        }
        return status;
    }

    // ---- Quality measures, residual checks, condition numbers ----------------------------

    void quality(QVRLPptr lp, const ModelData &data, ModelReport &r) {
        guarded(lp, data, "quality", [&] {
            QVRgetdblquality(env, lp, &r.q1, 1);
            QVRgetdblquality(env, lp, &r.q5, 5);
            QVRgetdblquality(env, lp, &r.q11, 11);
            QVRgetdblquality(env, lp, &r.q15, 15);
            r.ax = QVRcheckax(env, lp, nullptr, 0);
            r.pib = QVRcheckpib(env, lp, nullptr, 0);
            r.kest = QVRgetkappa(env, lp);
            double t0 = seconds_now();
            r.kex = QVRgetExactkappa(env, lp);
            r.kex_sec = seconds_now() - t0;
            return 0;
        });
        const double residual_limit = 1e-9 * (1.0 + r.largest);
        auto bad = [&](bool cond, const char *what, double v) {
            if (!cond) return;
            r.quality_ok = false;
            fail("%s = %.3e", what, v);
        };
        bad(!(r.q1 >= 0 && r.q1 <= 1e-6), "largest primal infeasibility (code 1)", r.q1);
        bad(!(r.q5 >= 0 && r.q5 <= 1e-6), "largest dual infeasibility (code 5)", r.q5);
        bad(!(r.ax >= 0 && r.ax <= residual_limit), "row residual", r.ax);
        bad(!(r.pib >= 0 && r.pib <= residual_limit), "reduced-cost residual", r.pib);
        bad(!(r.kex >= 1.0), "exact condition number", r.kex);
        bad(!(r.kest > 0 && r.kest <= r.kex * (1 + 1e-9)), "condition estimate above exact",
            r.kest);
    }

    // ---- Sensitivity ------------------------------------------------------------------------

    struct Base {
        std::vector<int> cstat, rstat, head;
        std::vector<double> x, pi, dj, bx;
        double z = 0.0;
    };

    struct Resolve {
        int stat = 0, iters = 0;
        double z = 0.0;
    };

    // The indices of a range a function is checked on: every one, or an even sample.
    std::vector<int> picks(int count) const {
        std::vector<int> k;
        if (sample <= 0 || count <= sample) {
            for (int i = 0; i < count; ++i) k.push_back(i);
        } else {
            for (int s = 0; s < sample; ++s) k.push_back(int((long long)s * count / sample));
        }
        return k;
    }

    Resolve resolve(QVRLPptr w, const Base &b, bool dual) {
        Resolve r;
        QVRcopybase(env, w, b.cstat.data(), b.rstat.data());
        const int error = dual ? QVRdualopt(env, w) : QVRprimopt(env, w);
        r.stat = error ? -error : QVRgetstat(env, w);
        r.iters = QVRgetitcnt(env, w);
        QVRgetobjval(env, w, &r.z);
        return r;
    }

    // One datum of the work copy w with value `value` and range [lo, up]: moves to 10% and 90%
    // of the way to each finite end keep the basis optimal with the objective moved by
    // slope times the move; a move beyond the end by 1e-3 max(1, |end|) makes the old basis
    // pivot or end otherwise, unless predicted(v), the violation of the old basis that the
    // tableau predicts with the datum at v, stays within the tolerance tol (counted skipped).
    void check_datum(QVRLPptr w, const Base &b, const char *what, int k, double value, double lo,
                     double up, double slope, bool dual, double tol,
                     const std::function<double(double)> &predicted,
                     const std::function<int(double)> &set, Tally &t) {
        for (int side = 0; side < 2; ++side) {
            const double end = side ? up : lo;
            if (std::fabs(end) >= kInf || std::fabs(value) >= kInf) continue;
            const double dir = side ? 1.0 : -1.0;
            // A value within the tolerance outside its range: the solution is feasible or
            // optimal within the tolerance only, and the range ends where it would be exact.
            const double outside = -(end - value) * dir;
            if (outside > std::max(tol, 1e-9 * (1 + std::fabs(value)))) {
                ++t.fail;
                fail("%s %d: value %.10g outside its range [%.10g, %.10g]", what, k, value, lo,
                     up);
                continue;
            }
            const double dist = std::max(0.0, -outside);
            const double cap = 1e4 * std::max(1.0, std::fabs(value));
            if (dist > 1e-12 * (1 + std::fabs(value))) {
                for (double frac : {0.1, 0.9}) {
                    const double v = value + dir * std::min(frac * dist, cap);
                    set(v);
                    Resolve r = resolve(w, b, dual);
                    const double want = b.z + slope * (v - value);
                    if (r.stat == 1 && r.iters == 0 &&
                        std::fabs(r.z - want) <= 1e-6 * std::max(1.0, std::fabs(want))) {
                        ++t.pass;
                    } else {
                        ++t.fail;
                        fail("%s %d: %.10g in [%.10g, %.10g] (from %.10g): status %d, %d "
                             "iterations, objective %.12g, predicted %.12g",
                             what, k, v, lo, up, value, r.stat, r.iters, r.z, want);
                    }
                }
            }
            const double extra = 1e-3 * std::max(1.0, std::fabs(end));
            const double v = end + dir * extra;
            set(v);
            Resolve r = resolve(w, b, dual);
            if (r.stat != 1 || r.iters > 0) {
                ++t.pass;
            } else {
                const double viol = predicted(v);
                if (viol <= 10.0 * tol) {
                    ++t.skip;
                } else {
                    ++t.fail;
                    fail("%s %d: %.10g beyond [%.10g, %.10g] (from %.10g) keeps the basis "
                         "optimal (predicted violation %.3e)",
                         what, k, v, lo, up, value, viol);
                }
            }
            set(value);
        }
    }

    // The largest bound or row violation of the old basis when the structural values move by
    // dx (dense; only entries in moved count) with column j's bound or row i's right-hand side
    // at a new value.
    struct Primal {
        const ModelData &d;
        const Base &b;
        std::vector<double> act, dx, dact;
        std::vector<int> moved;
        Primal(const ModelData &data, const Base &base, const std::vector<double> &activity)
            : d(data), b(base), act(activity), dx(data.n, 0.0), dact(data.m, 0.0) {}
        double violation(int row, double rhs, int col, double lb, double ub) {
            std::fill(dact.begin(), dact.end(), 0.0);
            for (int j : moved)
                for (int a = d.beg[j]; a < d.beg[j + 1]; ++a) dact[d.ind[a]] += d.val[a] * dx[j];
            double worst = 0.0;
            for (int j = 0; j < d.n; ++j) {
                const double x = b.x[j] + dx[j];
                const double l = j == col ? lb : d.lb[j], u = j == col ? ub : d.ub[j];
                if (l > -kInf) worst = std::max(worst, l - x);
                if (u < kInf) worst = std::max(worst, x - u);
            }
            for (int i = 0; i < d.m; ++i) {
                const double a = act[i] + dact[i];
                const double r = i == row ? rhs : d.rhs[i];
                double lo = r, hi = r;
                if (d.sense[i] == 'L') lo = -kInf;
                else if (d.sense[i] == 'G') hi = kInf;
                else if (d.sense[i] == 'R')
                    lo = r + std::min(0.0, d.rng[i]), hi = r + std::max(0.0, d.rng[i]);
                worst = std::max({worst, lo - a, a - hi});
            }
            for (int j : moved) dx[j] = 0.0;
            moved.clear();
            return worst;
        }
        // Basic structural values move by scale times the basis-inverse column w.
        void move_basic(const std::vector<double> &w, double scale) {
            for (int p = 0; p < d.m; ++p)
                if (b.head[p] >= 0 && w[p] != 0.0) {
                    dx[b.head[p]] += scale * w[p];
                    moved.push_back(b.head[p]);
                }
        }
    };

    // The largest dual infeasibility of a nonbasic variable with reduced cost r and the status
    // it holds (0 at lower, 2 at upper, 3 free), s the objective sense.
    static double dual_violation(double r, int status, int s) {
        if (status == 0) return std::max(0.0, -s * r);
        if (status == 2) return std::max(0.0, s * r);
        return std::fabs(r);
    }

    void sensitivity(QVRLPptr lp, const ModelData &d, ModelReport &rep) {
        const int m = d.m, n = d.n;
        if (m == 0 || n == 0) return;
        Base b;
        b.cstat.resize(n);
        b.rstat.resize(m);
        b.head.resize(m);
        b.x.resize(n);
        b.pi.resize(m);
        b.dj.resize(n);
        b.bx.resize(m);
        std::vector<double> activity(m);
        QVRgetbase(env, lp, b.cstat.data(), b.rstat.data());
        QVRgetx(env, lp, b.x.data(), 0, n - 1);
        QVRgetpi(env, lp, b.pi.data(), 0, m - 1);
        QVRgetdj(env, lp, b.dj.data(), 0, n - 1);
        QVRgetax(env, lp, activity.data(), 0, m - 1);
        QVRgetobjval(env, lp, &b.z);
        QVRgetbhead(env, lp, b.head.data(), b.bx.data());
        std::vector<int> where(n, -1);
        for (int p = 0; p < m; ++p)
            if (b.head[p] >= 0) where[b.head[p]] = p;

        std::vector<double> rlo(m), rup(m), lbl(n), lbu(n), ubl(n), ubu(n), clo(n), cup(n);
        std::vector<double> e1(m), e2(m), e3(m), e4(m);
        // Each call is timed alone, without the checks of guarded().
        auto timed = [](double *sec, auto &&call) {
            const double t0 = seconds_now();
            const int status = call();
            *sec = seconds_now() - t0;
            return status;
        };
        int s1 = guarded(lp, d, "QVRrhssa", [&] {
            return timed(&rep.rhs_sec,
                         [&] { return QVRrhssa(env, lp, 0, m - 1, rlo.data(), rup.data()); });
        });
        int s2 = guarded(lp, d, "QVRboundsa", [&] {
            return timed(&rep.bnd_sec, [&] {
                return QVRboundsa(env, lp, 0, n - 1, lbl.data(), lbu.data(), ubl.data(),
                                  ubu.data());
            });
        });
        int s3 = guarded(lp, d, "QVRErangesa", [&] {
            return timed(&rep.rng_sec, [&] {
                return QVRErangesa(env, lp, 0, m - 1, e1.data(), e2.data(), e3.data(),
                                   e4.data());
            });
        });
        int s4 = guarded(lp, d, "QVRobjsa", [&] {
            return timed(&rep.obj_sec,
                         [&] { return QVRobjsa(env, lp, 0, n - 1, clo.data(), cup.data()); });
        });
        if (s1 || s2 || s3 || s4) {
            fail("sensitivity calls returned %d %d %d %d", s1, s2, s3, s4);
            return;
        }

        int status = 0;
        QVRLPptr w = QVRcloneprob(env, lp, &status);
        if (!w) {
            fail("clone failed %d", status);
            return;
        }
        double eprhs = 1e-6, epopt = 1e-6;
        QVRgetdblparam(env, QVR_PARAM_EPRHS, &eprhs);
        QVRgetdblparam(env, QVR_PARAM_EPOPT, &epopt);
        std::vector<double> col(m), row(n), brow(m);
        Primal primal(d, b, activity);
        Tally &t = rep.sens;

        // Right-hand sides: the objective moves by the dual value; the basic values move
        // along the basis-inverse column.
        for (int i : picks(m)) {
            auto predicted = [&](double v) {
                QVRbinvcol(env, lp, i, col.data());
                primal.move_basic(col, v - d.rhs[i]);
                return primal.violation(i, v, -1, 0, 0);
            };
            check_datum(w, b, "rhs", i, d.rhs[i], rlo[i], rup[i], b.pi[i], true, eprhs,
                        predicted, [&](double v) { return QVRchgrhs(env, w, 1, &i, &v); }, t);
        }
        // Bounds: the objective moves by the reduced cost where the column rests on the bound,
        // and so do the basic values, against the column's tableau column.
        for (int j : picks(n)) {
            if (b.cstat[j] == 3) {
                ++t.skip;
                continue;
            }
            auto predicted = [&](double v, bool upper) {
                const double old = upper ? d.ub[j] : d.lb[j];
                if (b.cstat[j] == (upper ? 2 : 0)) {
                    QVRbinvacol(env, lp, j, col.data());
                    primal.move_basic(col, -(v - old));
                    primal.dx[j] += v - old;
                    primal.moved.push_back(j);
                }
                return primal.violation(-1, 0, j, upper ? d.lb[j] : v, upper ? v : d.ub[j]);
            };
            const char lower = 'L', upper = 'U';
            check_datum(w, b, "lower bound", j, d.lb[j], lbl[j], lbu[j],
                        b.cstat[j] == 0 ? b.dj[j] : 0.0, true, eprhs,
                        [&](double v) { return predicted(v, false); },
                        [&](double v) { return QVRchgbds(env, w, 1, &j, &lower, &v); }, t);
            check_datum(w, b, "upper bound", j, d.ub[j], ubl[j], ubu[j],
                        b.cstat[j] == 2 ? b.dj[j] : 0.0, true, eprhs,
                        [&](double v) { return predicted(v, true); },
                        [&](double v) { return QVRchgbds(env, w, 1, &j, &upper, &v); }, t);
        }
        // Costs: the objective moves by x_j; the reduced costs move against the tableau row
        // of a basic column, and a nonbasic column's own by the change.
        const int s = d.objsen;
        for (int j : picks(n)) {
            auto predicted = [&](double v) {
                const double delta = v - d.obj[j];
                if (b.cstat[j] != 1) return dual_violation(b.dj[j] + delta, b.cstat[j], s);
                const int p = where[j];
                QVRbinvarow(env, lp, p, row.data());
                QVRbinvrow(env, lp, p, brow.data());
                double worst = 0.0;
                for (int q = 0; q < n; ++q)
                    if (b.cstat[q] != 1 && d.ub[q] - d.lb[q] > 1e-10)
                        worst = std::max(worst, dual_violation(b.dj[q] - delta * row[q],
                                                               b.cstat[q], s));
                for (int i = 0; i < m; ++i)
                    if (b.rstat[i] != 1 && (d.sense[i] == 'L' || d.sense[i] == 'G'))
                        worst = std::max(worst, dual_violation(-b.pi[i] - delta * brow[i],
                                                               d.sense[i] == 'L' ? 0 : 2, s));
                return worst;
            };
            check_datum(w, b, "cost", j, d.obj[j], clo[j], cup[j], b.x[j], false, epopt,
                        predicted, [&](double v) { return QVRchgobj(env, w, 1, &j, &v); }, t);
        }
        QVRfreeprob(env, &w);
    }

    // ---- Infeasibility finder ----------------------------------------------------------------

    // Counts the simplex runs the LP callback sees and their iterations: a run starts where
    // the iteration count falls.
    struct RunCounter {
        void *last = nullptr;
        int last_it = -1, runs = 0;
        long iters = 0;
        static int callback(QVRENVptr env, void *cbdata, int wherefrom, void *handle) {
            RunCounter *c = static_cast<RunCounter *>(handle);
            int it = 0;
            if (QVRgetcallbackinfo(env, cbdata, wherefrom, QVR_CALLBACK_INFO_ITCOUNT, &it))
                return 0;
            if (cbdata != c->last || it < c->last_it) {
                if (c->last_it > 0) c->iters += c->last_it;
                ++c->runs;
            }
            c->last = cbdata;
            c->last_it = it;
            return 0;
        }
        void finish() {
            if (last_it > 0) iters += last_it;
        }
    };

    // The status of the system of the given rows (each with the limit its bound status names)
    // and column bounds (each column's bound status, -1 for a free column), zero objective,
    // with row drop_row left out (-1: none).
    int subsystem_status(const ModelData &d, const std::vector<int> &rows,
                         const std::vector<int> &rowstat, const std::vector<int> &colstat,
                         int drop_row) {
        std::vector<int> newrow(d.m, -1);
        std::vector<double> rhs;
        std::vector<char> sense;
        for (size_t k = 0; k < rows.size(); ++k) {
            const int i = rows[k];
            if (i == drop_row) continue;
            newrow[i] = int(rhs.size());
            char s = d.sense[i];
            double b = d.rhs[i];
            if (s == 'R') {
                const double lo = d.rhs[i] + std::min(0.0, d.rng[i]);
                const double hi = d.rhs[i] + std::max(0.0, d.rng[i]);
                if (rowstat[k] == 0) s = 'G', b = lo;
                else if (rowstat[k] == 2) s = 'L', b = hi;
                else s = 'E';
            }
            rhs.push_back(b);
            sense.push_back(s);
        }
        std::vector<int> beg(d.n), cnt(d.n, 0), ind;
        std::vector<double> val, lb(d.n, -kInf), ub(d.n, kInf), obj(d.n, 0.0);
        for (int j = 0; j < d.n; ++j) {
            beg[j] = int(ind.size());
            for (int a = d.beg[j]; a < d.beg[j + 1]; ++a)
                if (newrow[d.ind[a]] >= 0) {
                    ind.push_back(newrow[d.ind[a]]);
                    val.push_back(d.val[a]);
                    ++cnt[j];
                }
            const int s = colstat[j];
            if (s == 0 || s == 1) lb[j] = d.lb[j];
            if (s == 2 || s == 1) ub[j] = d.ub[j];
        }
        if (ind.empty()) ind.push_back(0), val.push_back(0.0);
        const int rows_left = int(rhs.size());
        // Solved by each simplex method from scratch; a point a method calls feasible is
        // checked here against the rows and bounds.
        auto solve = [&](bool dual, double *violation) {
            int status = 0;
            QVRLPptr sub = QVRcreateprob(env, &status, "subsystem");
            if (!sub) return -1;
            int result = -1;
            if (!QVRcopylp(env, sub, d.n, rows_left, 1, obj.data(), rhs.data(), sense.data(),
                           beg.data(), cnt.data(), ind.data(), val.data(), lb.data(), ub.data(),
                           nullptr) &&
                !(dual ? QVRdualopt(env, sub) : QVRprimopt(env, sub)))
                result = QVRgetstat(env, sub);
            *violation = 0.0;
            if (result == 1) {
                std::vector<double> x(d.n), act(rows_left, 0.0), size(rows_left, 0.0);
                QVRgetx(env, sub, x.data(), 0, d.n - 1);
                for (int j = 0; j < d.n; ++j) {
                    for (int a = beg[j]; a < beg[j] + cnt[j]; ++a) {
                        act[ind[a]] += val[a] * x[j];
                        size[ind[a]] += std::fabs(val[a] * x[j]);
                    }
                    *violation = std::max({*violation, (lb[j] - x[j]) / (1.0 + std::fabs(lb[j])),
                                           (x[j] - ub[j]) / (1.0 + std::fabs(ub[j]))});
                }
                // A row's violation relative to the size of its right-hand side and terms.
                for (int i = 0; i < rows_left; ++i) {
                    const double gap = sense[i] == 'L' ? act[i] - rhs[i]
                                       : sense[i] == 'G' ? rhs[i] - act[i]
                                                         : std::fabs(act[i] - rhs[i]);
                    *violation = std::max(
                        *violation, gap / (1.0 + std::max(std::fabs(rhs[i]), size[i])));
                }
            }
            QVRfreeprob(env, &sub);
            return result;
        };
        // Feasible when a method's point holds within 1e-6 (relative) by the check above,
        // infeasible when neither method finds such a point; a method that calls a point
        // feasible that does not hold is noted.
        double vd = 0.0, vp = 0.0;
        const int by_dual = solve(true, &vd);
        if (by_dual == 1 && vd <= 1e-6) return 1;
        const int by_primal = solve(false, &vp);
        if (by_primal == 1 && vp <= 1e-6) return 1;
        if (by_dual != by_primal || by_dual == 1) {
            std::fprintf(out, "NOTE %-9s subsystem of %d rows: dual simplex status %d "
                              "(violation %.1e), primal simplex status %d (violation %.1e)\n",
                         report_->name.c_str(), rows_left, by_dual, vd, by_primal, vp);
            ++report_->disagreements;
        }
        return by_dual == 1 || by_primal == 1 ? 3 : by_dual;
    }

    // Finds the IIS of the infeasible solved problem lp with the given IISIND and verifies it:
    // the rows and bounds alone are infeasible, each without one member feasible, and the file
    // of QVRiiswrite reads back infeasible. must_row, when not -1, must be one of its rows.
    void find_and_verify(QVRLPptr lp, const ModelData &d, int ind, int must_row,
                         ModelReport::Iis *out) {
        out->ran = true;
        file_stat_ = &out->file_stat;
        QVRsetintparam(env, QVR_PARAM_IISIND, ind);
        RunCounter counter;
        QVRsetlpcallbackfunc(env, RunCounter::callback, &counter);
        int nrows = 0, ncols = 0;
        out->error = guarded(lp, d, "QVRfindiis", [&] {
            const double t0 = seconds_now();
            const int status = QVRfindiis(env, lp, &nrows, &ncols);
            out->sec = seconds_now() - t0;
            return status;
        });
        QVRsetlpcallbackfunc(env, nullptr, nullptr);
        counter.finish();
        out->runs = counter.runs;
        out->mean_it = counter.runs ? double(counter.iters) / counter.runs : 0.0;
        if (out->error) {
            fail("QVRfindiis (IISIND %d) returned %d", ind, out->error);
            return;
        }
        std::vector<int> rows(std::max(nrows, 1)), rstat(rows.size()), cols(ncols + 2),
            cstat(cols.size());
        int gotr = 0, gotc = 0;
        if (QVRgetiis(env, lp, &out->stat, rows.data(), rstat.data(), &gotr, cols.data(),
                      cstat.data(), &gotc) ||
            gotr != nrows || gotc != ncols) {
            fail("QVRgetiis disagrees with QVRfindiis (IISIND %d)", ind);
            return;
        }
        out->rows = nrows;
        out->cols = ncols;
        rows.resize(nrows);
        rstat.resize(nrows);
        if (must_row >= 0 && std::find(rows.begin(), rows.end(), must_row) == rows.end()) {
            out->holds_cut = false;
            fail("IIS (IISIND %d) without the objective cut", ind);
        }
        std::vector<int> colstat(d.n, -1);
        for (int k = 0; k < ncols; ++k) colstat[cols[k]] = cstat[k] == 3 ? -1 : cstat[k];
        bool verified = subsystem_status(d, rows, rstat, colstat, -1) == 3;
        if (!verified) fail("IIS (IISIND %d) rows and bounds are feasible", ind);
        for (int k = 0; verified && k < nrows; ++k) {
            const int s = subsystem_status(d, rows, rstat, colstat, rows[k]);
            if (s != 1) {
                verified = false;
                fail("IIS (IISIND %d) without row %d: status %d", ind, rows[k], s);
            }
        }
        for (int k = 0; verified && k < ncols; ++k) {
            std::vector<int> freed = colstat;
            freed[cols[k]] = -1;
            const int s = subsystem_status(d, rows, rstat, freed, -1);
            if (s != 1) {
                verified = false;
                fail("IIS (IISIND %d) with column %d free: status %d", ind, cols[k], s);
            }
        }
        out->verified = verified;
        // The file form. Names that an LP file cannot hold (a leading period or digit) are
        // written as they are and the reader refuses them: then the file of a copy with
        // generic names must read back.
        int read = 0;
        int error = guarded(lp, d, "QVRiiswrite", [&] { return iis_file_status(lp, &read); });
        if (!error && read) {
            int status = 0;
            QVRLPptr plain = QVRcloneprob(env, lp, &status);
            if (plain && rename_generic(plain, d)) {
                QVRdualopt(env, plain);
                error = iis_file_status(plain, &read);
                out->generic_names = true;
            }
            if (plain) QVRfreeprob(env, &plain);
        }
        out->file_ok = !error && !read && out->file_stat == 3;
        if (!out->file_ok)
            fail("IIS file (IISIND %d): write %d, read %d, status %d", ind, error, read,
                 out->file_stat);
        out->ok = out->verified && out->file_ok && out->holds_cut && out->stat == 1;
        file_stat_ = nullptr;
    }

    int *file_stat_ = nullptr;

    // Writes the IIS file of lp, reads it back and solves it; the write's status is returned,
    // the read's in *read, the solve's status in file_stat_.
    int iis_file_status(QVRLPptr lp, int *read) {
        char file[64];
        std::snprintf(file, sizeof file, "/tmp/qovra_road_iis_%d.lp", int(getpid()));
        const int error = QVRiiswrite(env, lp, file);
        int status = 0;
        *read = -1;
        QVRLPptr back = QVRcreateprob(env, &status, "iis");
        if (!error && back) {
            *read = QVRreadcopyprob(env, back, file, "LP");
            if (!*read && !QVRprimopt(env, back) && file_stat_) *file_stat_ = QVRgetstat(env, back);
        }
        if (back) QVRfreeprob(env, &back);
        std::remove(file);
        return error;
    }

    bool rename_generic(QVRLPptr lp, const ModelData &d) {
        std::vector<std::string> names;
        std::vector<char *> ptr;
        std::vector<int> idx;
        auto rename = [&](int count, char prefix) {
            names.clear();
            ptr.clear();
            idx.clear();
            for (int k = 0; k < count; ++k) names.push_back(prefix + std::to_string(k + 1));
            for (int k = 0; k < count; ++k) ptr.push_back(names[k].data()), idx.push_back(k);
        };
        rename(d.n, 'x');
        if (QVRchgcolname(env, lp, d.n, idx.data(), ptr.data())) return false;
        rename(d.m, 'c');
        return QVRchgrowname(env, lp, d.m, idx.data(), ptr.data()) == 0;
    }

    // The optimal model with the row c'x <= z* - max(1, 1e-3 |z*|) (>= and + when maximising)
    // is infeasible; its IIS holds that row.
    void cut_iis(QVRLPptr lp, const ModelData &d, ModelReport &rep) {
        double z = 0.0;
        QVRgetobjval(env, lp, &z);
        z -= d.offset;
        const double gap = std::max(1.0, 1e-3 * std::fabs(z));
        const double rhs = d.objsen == 1 ? z - gap : z + gap;
        const char sense = d.objsen == 1 ? 'L' : 'G';
        std::vector<int> ind;
        std::vector<double> val;
        for (int j = 0; j < d.n; ++j)
            if (d.obj[j] != 0.0) ind.push_back(j), val.push_back(d.obj[j]);
        int status = 0;
        QVRLPptr c = QVRcloneprob(env, lp, &status);
        int beg = 0;
        if (!c || QVRaddrows(env, c, 0, 1, int(ind.size()), &rhs, &sense, &beg, ind.data(),
                             val.data(), nullptr, nullptr)) {
            fail("cannot add the objective cut");
            if (c) QVRfreeprob(env, &c);
            return;
        }
        QVRdualopt(env, c);
        ModelData cd;
        cd.read(env, c);
        if (QVRgetstat(env, c) != 3) {
            fail("model with the objective cut has status %d", QVRgetstat(env, c));
        } else {
            for (int k = 0; k < 2; ++k)
                if (iisind < 0 || iisind == k) find_and_verify(c, cd, k, d.m, &rep.iis[k]);
        }
        QVRfreeprob(env, &c);
    }

    // ---- Feasibility relaxation ------------------------------------------------------------

    void feasopt(const std::string &path, const ModelData &d, bool bounds, ModelReport::Feas *f) {
        f->ran = true;
        QVRLPptr lp = read_model(path);
        if (!lp) return;
        QVRdualopt(env, lp);
        ModelData own;
        own.read(env, lp);
        std::vector<double> rhs(d.m, 1.0), lb(d.n, 1.0), ub(d.n, 1.0);
        int error = guarded(lp, own, "QVRfeasopt", [&] {
            return QVRfeasopt(env, lp, rhs.data(), nullptr, bounds ? lb.data() : nullptr,
                              bounds ? ub.data() : nullptr, 0);
        });
        f->status = QVRgetstat(env, lp);
        QVRgetobjval(env, lp, &f->cost);
        QVRfreeprob(env, &lp);
        if (error) {
            fail("QVRfeasopt returned %d", error);
            return;
        }
        // The moves, each at unit weight, add up to the cost.
        for (int i = 0; i < d.m; ++i) f->moved += std::fabs(rhs[i] - d.rhs[i]);
        if (bounds)
            for (int j = 0; j < d.n; ++j) {
                if (std::fabs(d.lb[j]) < kInf) f->moved += std::fabs(lb[j] - d.lb[j]);
                if (std::fabs(d.ub[j]) < kInf) f->moved += std::fabs(ub[j] - d.ub[j]);
            }
        // The relaxed limits applied to a fresh copy give an optimal solve.
        QVRLPptr fresh = read_model(path);
        if (!fresh) return;
        std::vector<int> rows(d.m), cols(d.n);
        for (int i = 0; i < d.m; ++i) rows[i] = i;
        for (int j = 0; j < d.n; ++j) cols[j] = j;
        QVRchgrhs(env, fresh, d.m, rows.data(), rhs.data());
        if (bounds) {
            std::vector<char> l(d.n, 'L'), u(d.n, 'U');
            QVRchgbds(env, fresh, d.n, cols.data(), l.data(), lb.data());
            QVRchgbds(env, fresh, d.n, cols.data(), u.data(), ub.data());
        }
        const int solve = QVRdualopt(env, fresh);
        const int stat = solve ? -solve : QVRgetstat(env, fresh);
        QVRfreeprob(env, &fresh);
        const bool cost_ok = std::fabs(f->moved - f->cost) <= 1e-6 * std::max(1.0, f->cost);
        f->ok = f->status == 7 && stat == 1 && cost_ok;
        if (f->status != 7) fail("QVRfeasopt status %d", f->status);
        if (stat != 1) fail("relaxed model (bounds %d) solves with status %d", int(bounds), stat);
        if (!cost_ok) fail("relaxation cost %.10g, moves add up to %.10g", f->cost, f->moved);
    }
};

}  // namespace road
