// The algebra of second-order cones over the barrier's positions: the Lorentz form, the
// Jordan product and its inverse, the reflection J and the Nesterov-Todd scaling W with its
// inverse and squares, and the longest step inside a cone. Every operation is linear in the
// number of cone members.
#include <cmath>

#include "barrier/bar_qcp.h"

namespace {

constexpr double kDetFloor = 1e-30;   // smallest det used as a divisor

// Positions outside the cones: linear columns and every row slack.
template <class F> void for_linear(const BarrierProblem *bp, const BarrierWork *bw, F f) {
    // A null marker means no column belongs to a cone, so every column counts as linear. A
    // negative marker entry sets a column aside for the cone loops, while row slacks are visited
    // without a test.
    const int n = bp->nall, npos = n + bp->m;
    const int *marker = bw->cone.marker;
    for (int j = 0; j < n; ++j)
        if (!marker || marker[j] >= 0) f(j);
    for (int j = n; j < npos; ++j) f(j);
}

// One cone's members and the scaling factor they share.
struct Cone {
    int count;
    const int *memb;
};
// The members stay in the problem's own list; the extra closing entry of cone_beg gives the last
// cone its length.
inline Cone cone_at(const BarrierProblem *bp, int k) {
    return Cone{bp->cone_beg[k + 1] - bp->cone_beg[k], bp->cone_memb + bp->cone_beg[k]};
}

// out = W-bar v on one cone (out may be v).
void wbar_cone(const Cone &c, const double *w, const double *v, double *out) {
    // With w of unit determinant and a positive head, w = (1.25, 0.75) and v = (1, 0) give wv =
    // 1.25, a = 2.25 / 2.25 = 1 and the result (1.25, 0.75). The head is read before the loop and
    // written last, which is what lets out be v.
    const int h = c.memb[0];
    const double wv = cone_dot(c.count, c.memb, w, v);
    const double a = (wv + v[h]) / (1.0 + w[h]);
    for (int t = 1; t < c.count; ++t) {
        const int j = c.memb[t];
        out[j] = v[j] + a * w[j];
    }
    out[h] = wv;
}

void reflect_cone(const Cone &c, double *v) {
    for (int t = 1; t < c.count; ++t) v[c.memb[t]] = -v[c.memb[t]];
}

}  // namespace

// With u equal to v this is the squared head minus the squared length of the body: (5, 3, 4) gives
// 25 - 9 - 16 = 0, a point on the cone's boundary.
double cone_det(int count, const int *members, const double *u, const double *v) {
    const int h = members[0];
    double s = u[h] * v[h];
    for (int t = 1; t < count; ++t) s -= u[members[t]] * v[members[t]];
    return s;
}

double cone_dot(int count, const int *members, const double *u, const double *v) {
    double s = 0.0;
    for (int t = 0; t < count; ++t) s += u[members[t]] * v[members[t]];
    return s;
}

void cone_reflect(const BarrierProblem *bp, const BarrierWork *, double *v) {
    for (int k = 0; k < bp->ncones; ++k) reflect_cone(cone_at(bp, k), v);
}

void cone_jordan_product(const BarrierProblem *bp, const BarrierWork *bw, const double *u,
                         const double *v, double *out) {
    for_linear(bp, bw, [&](int j) { out[j] = u[j] * v[j]; });
    for (int k = 0; k < bp->ncones; ++k) {
        const Cone c = cone_at(bp, k);
        const int h = c.memb[0];
        // Both heads and the dot product are taken before any write, so out may be u or v.
        const double u0 = u[h], v0 = v[h], d = cone_dot(c.count, c.memb, u, v);
        for (int t = 1; t < c.count; ++t) {
            const int j = c.memb[t];
            out[j] = u[j] * v0 + v[j] * u0;
        }
        out[h] = d;
    }
}

// Solves v o out = u for out. With v = (2, 1) and u = (4, 5), d = 3 and body = 5, so out = (1, 2),
// and the product of v and out is (4, 5) again. The head of v must not be zero, since only d is
// floored.
void cone_jordan_divide(const BarrierProblem *bp, const BarrierWork *bw, const double *v,
                        const double *u, double *out) {
    const int n = bp->nall;
    for_linear(bp, bw, [&](int j) {
        // A row without a slack has nothing to divide by, so its entry passes through unchanged.
        out[j] = j >= n && !bar_slack_row(bp->sense[j - n]) ? u[j] : u[j] / v[j];
    });
    for (int k = 0; k < bp->ncones; ++k) {
        const Cone c = cone_at(bp, k);
        const int h = c.memb[0];
        const double d = std::fmax(cone_det(c.count, c.memb, v, v), kDetFloor);
        const double u0 = u[h], v0 = v[h];
        double body = 0.0;
        for (int t = 1; t < c.count; ++t) body += v[c.memb[t]] * u[c.memb[t]];
        for (int t = 1; t < c.count; ++t) {
            const int j = c.memb[t];
            out[j] = ((d * u[j] + body * v[j]) / v0 - u0 * v[j]) / d;
        }
        out[h] = (v0 * u0 - body) / d;
    }
}

void cone_heads_floor(const BarrierProblem *bp, const BarrierWork *, double *v) {
    for (int k = 0; k < bp->ncones; ++k) {
        double &head = v[bp->cone_memb[bp->cone_beg[k]]];
        // The negated test also catches a NaN head, which head <= 0.0 would let through.
        if (!(head > 0.0)) head = 1e-30;
    }
}

void cone_apply_w(const BarrierProblem *bp, const BarrierWork *bw, const double *v,
                  double *out) {
    const double *theta = bw->cone.theta, *w = bw->cone.w;
    for_linear(bp, bw, [&](int j) { out[j] = theta[j] * v[j]; });
    for (int k = 0; k < bp->ncones; ++k) {
        const Cone c = cone_at(bp, k);
        wbar_cone(c, w, v, out);
        const double th = theta[c.memb[0]];
        for (int t = 0; t < c.count; ++t) out[c.memb[t]] *= th;
    }
}

// Uses inverse(W) = J W J / theta^2, which holds while w has unit determinant. The copy in scratch
// keeps v intact, so scratch must not be v.
void cone_apply_winv(const BarrierProblem *bp, const BarrierWork *bw, double *scratch,
                     const double *v, double *out) {
    const int npos = bp->nall + bp->m;
    const double *theta = bw->cone.theta;
    for (int j = 0; j < npos; ++j) scratch[j] = v[j];
    cone_reflect(bp, bw, scratch);
    cone_apply_w(bp, bw, scratch, out);
    cone_reflect(bp, bw, out);
    // Divides by each position's own theta, so all members of a cone must carry the cone's value,
    // not just the head that cone_apply_w reads.
    for (int j = 0; j < npos; ++j) out[j] /= theta[j] * theta[j];
}

void cone_apply_w2(const BarrierProblem *bp, const BarrierWork *bw, const double *v,
                   double *out) {
    const double *theta = bw->cone.theta, *w = bw->cone.w;
    for_linear(bp, bw, [&](int j) { out[j] = theta[j] * theta[j] * v[j]; });
    for (int k = 0; k < bp->ncones; ++k) {
        const Cone c = cone_at(bp, k);
        const int h = c.memb[0];
        const double th2 = theta[h] * theta[h];
        // The square of W-bar is 2 w w' - J, so one dot product replaces two applications of W; J
        // is why v enters with a minus at the head and a plus in the body.
        const double wv2 = 2.0 * cone_dot(c.count, c.memb, w, v);
        for (int t = 1; t < c.count; ++t) {
            const int j = c.memb[t];
            out[j] = th2 * (wv2 * w[j] + v[j]);
        }
        out[h] = th2 * (wv2 * w[h] - v[h]);
    }
}

void cone_apply_winv2(const BarrierProblem *bp, const BarrierWork *bw, double *scratch,
                      const double *v, double *out) {
    const int npos = bp->nall + bp->m;
    const double *theta = bw->cone.theta;
    for (int j = 0; j < npos; ++j) scratch[j] = v[j];
    cone_reflect(bp, bw, scratch);
    cone_apply_w2(bp, bw, scratch, out);
    cone_reflect(bp, bw, out);
    for (int j = 0; j < npos; ++j) {
        const double t2 = theta[j] * theta[j];
        // J W^2 J still carries theta^2, so dividing by theta^4 leaves the wanted theta^-2.
        out[j] /= t2 * t2;
    }
}

// Finds how far r can go, up to 1.2, before 1 + b r + a r^2 turns negative. The value at r = 0 is
// 1, so the limit is the first positive root.
double cone_quad_step(double a, double b) {
    constexpr double kLongest = 1.2, kBackOff = 0.9999999999;
    auto quad = [&](double r) { return 1.0 + b * r + a * r * r; };
    double r0 = kLongest;
    // A negligible a would spoil the division by 2a, so the quadratic is treated as a line: b = -2
    // gives the root 0.5.
    if (std::fabs(a) < 1e-10 * std::fabs(b)) {
        if (b < 0.0) r0 = -1.0 / b;
    } else {
        const double disc = b * b - 4.0 * a;
        if (disc >= 0.0) {
            const double sq = std::sqrt(disc);
            const double ra = (-b - sq) / (2.0 * a), rb = (-b + sq) / (2.0 * a);
            const double lo = std::fmin(ra, rb), hi = std::fmax(ra, rb);
            // For a = 2, b = -3 the roots are 0.5 and 1 and the smaller one binds. A negative a
            // gives roots of opposite sign, so the larger one is taken. Without a positive root r0
            // stays at 1.2.
            if (lo > 0.0)
                r0 = lo;
            else if (hi > 0.0)
                r0 = hi;
        }
    }
    double r = std::fmin(kBackOff * r0, kLongest);
    // Rounding can leave the quadratic negative just inside the root: back off further.
    while (quad(r) < 0.0 && r >= 1e-10) r *= 0.8;
    if (quad(r) >= 0.0) return r;
    // Backing off failed down to about 1e-10, so the search restarts from a tiny step and doubles
    // it while the quadratic stays positive; half of the last r is returned as a margin.
    r = 1e-30;
    if (quad(r) < 0.0) return 0.0;
    while (quad(2.0 * r) > 0.0 && r < 2.0) r *= 2.0;
    return 0.5 * r;
}
