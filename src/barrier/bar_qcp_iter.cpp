// One iteration of the barrier for quadratic constraints: the cone row patterns, keeping the
// cones interior, the Nesterov-Todd scaling, the loader of A W^-2 A' with one dense rank-one
// block per cone, the residuals, the right-hand sides, the Newton direction of the
// homogeneous form with its refinement, the longest step, the cone neighbourhood, the update
// and the recentring of badly centred pairs.
#include <algorithm>
#include <cmath>

#include "barrier/bar_qcp.h"
#include "env/error_codes.h"
#include "env/memory.h"
#include "linalg/chol_factor.h"

namespace {

// A lower bound at or below minus this value counts as absent: the tests below read lb >
// -kInfBound as "has a bound".
constexpr double kInfBound = 1e20;
constexpr double kBlowUp = 1e50;   // a direction beyond this 1-norm is numerical trouble

// The first index in a cone's member list is its head and the rest are its body. Loops that start
// at t = 1, and the sign choices on t == 0, rely on that order.
int cone_head(const BarrierProblem *bp, int k) { return bp->cone_memb[bp->cone_beg[k]]; }
int cone_size(const BarrierProblem *bp, int k) { return bp->cone_beg[k + 1] - bp->cone_beg[k]; }
const int *cone_members(const BarrierProblem *bp, int k) {
    return bp->cone_memb + bp->cone_beg[k];
}

// Squared norm of a cone's body.
double body_norm2(const BarrierProblem *bp, int k, const double *v) {
    const int *memb = cone_members(bp, k);
    double s = 0.0;
    for (int t = 1; t < cone_size(bp, k); ++t) s += v[memb[t]] * v[memb[t]];
    return s;
}

// det(u + s du) of cone k.
double det_along(const BarrierProblem *bp, int k, const double *u, const double *du,
                 double s) {
    const int cnt = cone_size(bp, k), *memb = cone_members(bp, k);
    return cone_det(cnt, memb, u, u) + 2.0 * s * cone_det(cnt, memb, u, du) +
           s * s * cone_det(cnt, memb, du, du);
}

// A free column outside the cones: it has no complementary pair and its dual stays 0, so
// the Newton step meets its dual equation with A_j'dy alone.
inline bool free_linear(const BarrierProblem *bp, const BarrierConeWork &c, int j) {
    return j < bp->nall && c.marker[j] >= 0 && !(bp->lb[j] > -kInfBound);
}

// The scaling of the free columns outside the cones. With no barrier term their W^-2 would be
// unbounded; the factor takes a finite one, kFreeWeight times the largest W^-2 of the other
// positions (tempered as in the linear barrier when that is far above their typical one), and
// the refinement of each direction solves against the system without it.
constexpr double kFreeWeight = 100.0;

// Has to run after the other thetas are set, because it reads them to choose the finite weight. If
// the others have W^-2 of 4 and 0.5, v is 4 and a free column gets W^-2 = 400, that is theta =
// 0.05.
void regularise_free(const BarrierProblem *bp, BarrierConeWork &c) {
    const int n = bp->nall, npos = n + bp->m;
    int nfree = 0, t = 0;
    double sum = 0.0, v = 0.0;
    for (int j = 0; j < npos; ++j) {
        if (free_linear(bp, c, j)) {
            ++nfree;
            continue;
        }
        // Rows without a slack carry a placeholder theta that must not influence the maximum.
        if (j >= n && !bar_slack_row(bp->sense[j - n])) continue;
        const double winv2 = 1.0 / (c.theta[j] * c.theta[j]);
        // A theta of zero gives an infinite W^-2, which would swamp the maximum; this form of the
        // test drops NaN as well.
        if (!(winv2 < HUGE_VAL)) continue;
        v = std::fmax(v, winv2);
        if (winv2 >= 1.0) {
            ++t;
            sum += 1.0 / winv2;
        }
    }
    if (nfree == 0) return;
    if (t == 0) {
        v = std::fmax(v, 1.0);
    } else {
        // sum / t is the mean theta^2 of the positions with W^-2 >= 1. With W^-2 values of 4 and
        // 1e12 the mean is about 0.125, big is about 8e6, and v drops from 1e12 to about 2.8e9,
        // the geometric mean of the two.
        const double big = 1e6 / (sum / t);
        if (v >= big) v = std::sqrt(v * big);
    }
    for (int j = 0; j < n; ++j)
        if (free_linear(bp, c, j)) c.theta[j] = 1.0 / std::sqrt(kFreeWeight * v);
}

// Lowers alpha so that value + alpha * dir stays non-negative.
inline void ratio_test(double value, double dir, double *alpha) {
    if (value + *alpha * dir < 0.0) *alpha = -value / dir;
}

// Keeps one vector of cone k strictly inside the cone.
double push_inside(const BarrierProblem *bp, int k, double *v) {
    const int cnt = cone_size(bp, k), *memb = cone_members(bp, k);
    double d = cone_det(cnt, memb, v, v);
    if (d >= 1e-30) return d;
    for (int t = 1; t < cnt; ++t) v[memb[t]] *= 0.9999999999;
    d = cone_det(cnt, memb, v, v);
    // b grows tenfold because a tiny excess is lost in rounding: with a squared body norm of 1,
    // adding 1e-30 changes nothing, and the determinant turns positive only when b nears 1e-15.
    for (double b = 1e-30; d < 1e-30; b *= 10.0) {
        v[memb[0]] = std::sqrt(b + body_norm2(bp, k, v));
        d = cone_det(cnt, memb, v, v);
    }
    return d;
}

// The largest move t <= want of the primal value of a column (entries ind, val) that the
// row residuals rp can pay for, room apart.
double primal_budget(int len, const int *ind, const double *val, const double *rp, double room,
                     double want) {
    for (int q = 0; q < len; ++q) {
        const double a = val[q], r = rp[ind[q]];
        if (a == 0.0) continue;
        want = std::fmin(want, r * a > 0.0 ? std::fabs(r) / std::fabs(a) + room
                                           : room / std::fabs(a));
    }
    return want;
}

}  // namespace

// Builds two views of the same pairs: for a cone, the sorted union of the rows its columns touch,
// stored under its head column; for a row, the cones that touch it and its position in their
// lists. It starts by freeing the previous work, so it can be called again, and a failed
// allocation frees everything and returns QVRERR_NO_MEMORY.
int bar_qcp_cone_rows(Environment *, BarrierData *bd) {
    const BarrierProblem *bp = bd->problem;
    bar_cone_free_work_part(bd);
    BarrierConeWork &c = bd->work->cone;
    const int n = bp->nall, m = bp->m, npos = n + m, nc = std::max(bp->ncones, 1);
    int *rowmark = alloc_zeroed<int>((size_t)m + 1);
    int *buf = alloc_array<int>((size_t)m + 1);
    c.rows = alloc_zeroed<int *>((size_t)n + 1);
    c.vec = alloc_zeroed<double *>((size_t)n + 1);
    // The count stays 0 unless both pointer arrays exist, so ncols = n implies that rows and vec
    // can be indexed up to n.
    c.ncols = c.rows && c.vec ? n : 0;
    c.nrows = alloc_zeroed<int>((size_t)n + 1);
    c.marker = alloc_array<int>((size_t)n + 1);
    c.row_cone_beg = alloc_zeroed<int>((size_t)m + 1);
    bool ok = rowmark && buf && c.rows && c.vec && c.nrows && c.marker && c.row_cone_beg;
    // The allocation stands before "&& ok" so that it is still tried after an earlier failure, and
    // each pointer ends up either valid or null.
    for (double **v : {&c.theta, &c.rc, &c.lambda, &c.r1, &c.dx2, &c.t1, &c.t2, &c.t3, &c.ed,
                       &c.ddx, &c.cvec})
        ok = (*v = alloc_zeroed<double>((size_t)npos + 1)) && ok;
    for (double **v : {&c.dy2, &c.ep, &c.ddy}) ok = (*v = alloc_zeroed<double>((size_t)m + 1)) && ok;
    ok = (c.w = alloc_zeroed<double>((size_t)n + 1)) && ok;
    ok = (c.detx = alloc_zeroed<double>((size_t)nc)) && ok;
    ok = (c.detz = alloc_zeroed<double>((size_t)nc)) && ok;
    long long pairs = 0;
    if (ok) {
        // Linear columns are marked with their own index, cone members with -1 - head. The extra
        // -1 keeps head 0 distinguishable: it becomes -1, and head 7 becomes -8, from which -1 -
        // mk gives 7 back.
        for (int j = 0; j < n; ++j) c.marker[j] = j;
        for (int k = 0; k < bp->ncones; ++k)
            for (int t = 0; t < cone_size(bp, k); ++t)
                c.marker[cone_members(bp, k)[t]] = -1 - cone_head(bp, k);
        for (int k = 0; k < bp->ncones && ok; ++k) {
            int count = 0;
            for (int t = 0; t < cone_size(bp, k); ++t) {
                const int j = cone_members(bp, k)[t];
                // Several columns of a cone may share a row; rowmark admits it once, so count
                // cannot exceed m and buf is long enough.
                for (int q = bp->matbeg[j]; q < bp->matend[j]; ++q)
                    if (!rowmark[bp->matind[q]]) {
                        rowmark[bp->matind[q]] = 1;
                        buf[count++] = bp->matind[q];
                    }
            }
            // Clears just the touched marks, so the cost follows the pattern size and not m for
            // each cone.
            for (int t = 0; t < count; ++t) rowmark[buf[t]] = 0;
            // Ascending order is required by bar_qcp_normal_column, which takes the entries from a
            // given position on as the part at or below the diagonal.
            std::sort(buf, buf + count);
            const int h = cone_head(bp, k);
            c.rows[h] = alloc_array<int>((size_t)count + 1);
            c.vec[h] = alloc_zeroed<double>((size_t)count + 1);
            if (!c.rows[h] || !c.vec[h]) {
                ok = false;
                break;
            }
            std::copy_n(buf, count, c.rows[h]);
            c.nrows[h] = count;
            // Counting row i at index i + 1 lets the prefix sum below turn the counts directly
            // into start positions.
            for (int t = 0; t < count; ++t) ++c.row_cone_beg[buf[t] + 1];
            pairs += count;
        }
    }
    if (ok) {
        for (int i = 0; i < m; ++i) c.row_cone_beg[i + 1] += c.row_cone_beg[i];
        c.row_cone = alloc_array<int>((size_t)pairs + 1);
        c.row_cone_pos = alloc_array<int>((size_t)pairs + 1);
        ok = c.row_cone && c.row_cone_pos;
    }
    if (ok) {
        // row_cone_beg[i] serves as the fill cursor of row i and is shifted back afterwards.
        for (int k = 0; k < bp->ncones; ++k) {
            const int h = cone_head(bp, k);
            for (int t = 0; t < c.nrows[h]; ++t) {
                const int e = c.row_cone_beg[c.rows[h][t]]++;
                c.row_cone[e] = k;
                c.row_cone_pos[e] = t;
            }
        }
        // Runs downwards so that each value is read before it is overwritten. With row counts 2
        // and 1 the starts 0, 2, 3 have become 2, 3, 3 after the fill, and the shift restores 0,
        // 2, 3.
        for (int i = m; i > 0; --i) c.row_cone_beg[i] = c.row_cone_beg[i - 1];
        c.row_cone_beg[0] = 0;
        for (int j = 0; j < n; ++j) c.w[j] = 1.0;
        for (int j = 0; j < npos; ++j) c.theta[j] = 1.0;
    }
    mem_free(&rowmark);
    mem_free(&buf);
    if (!ok) {
        bar_cone_free_work_part(bd);
        return QVRERR_NO_MEMORY;
    }
    return 0;
}

// Changes x and z in place where needed and stores the determinants. The scaling divides by them
// and the neighbourhood test compares against them, so this has to run on the current point before
// either.
void bar_qcp_cone_interior(const BarrierProblem *bp, BarrierIterate *it, BarrierWork *bw) {
    for (int k = 0; k < bp->ncones; ++k) {
        bw->cone.detx[k] = push_inside(bp, k, it->x);
        bw->cone.detz[k] = push_inside(bp, k, it->z);
    }
}

// Computes the scaling W that maps x and W^-1 z to the same point. For a linear pair with bound 0,
// x = 1 and z = 4 give theta = 2, and both 2 * 1 and 4 / 2 are 2. A cone gets one theta shared by
// its members and a vector w.
int bar_qcp_nt_scaling(Environment *, BarrierData *bd) {
    const BarrierProblem *bp = bd->problem;
    const BarrierIterate *it = bd->iterate;
    BarrierConeWork &c = bd->work->cone;
    const int n = bp->nall, npos = n + bp->m;
    const double *x = it->x, *z = it->z;
    for (int j = 0; j < n; ++j) {
        c.w[j] = 1.0;
        c.theta[j] = bp->lb[j] > -kInfBound ? std::sqrt(z[j] / (x[j] - bp->lb[j])) : 1.0;
    }
    for (int j = n; j < npos; ++j)
        c.theta[j] = bar_slack_row(bp->sense[j - n]) ? std::sqrt(z[j] / x[j]) : 1.0;
    for (int k = 0; k < bp->ncones; ++k) {
        const int cnt = cone_size(bp, k), *memb = cone_members(bp, k);
        const double dx = c.detx[k], dz = c.detz[k];
        const double th = std::pow(dz / dx, 0.25);
        // Half the determinant of the unscaled vector z/th + th J x, where J flips the sign of the
        // body. Dividing by sqrt(2 g) therefore gives w determinant 1; the floor keeps the root
        // and the division defined.
        const double g = std::fmax(cone_dot(cnt, memb, x, z) + std::sqrt(dx * dz), 1e-30);
        const double s = 1.0 / std::sqrt(2.0 * g);
        for (int t = 0; t < cnt; ++t) {
            const int j = memb[t];
            c.theta[j] = th;
            // For x = (1, 0) and z = (4, 0), th is 2, g is 8 and s is 1/4, so the head of w is (2
            // + 2) / 4 = 1 and the body is 0.
            c.w[j] = t == 0 ? (z[j] / th + th * x[j]) * s : (z[j] / th - th * x[j]) * s;
        }
    }
    // Comes last because it derives the free columns' theta from those just computed.
    regularise_free(bp, c);
    return 0;
}

// Forms d = A J w for each cone. It follows from W^-2 = (2 (J w)(J w)' - J) / theta^2 that the
// cone's share of the normal matrix is (2 d d' - A J A') / theta^2. Needs the patterns and the
// current w, so it runs after the scaling and before the matrix is loaded.
int bar_qcp_rank_one(Environment *, const BarrierProblem *bp, BarrierWork *bw) {
    BarrierConeWork &c = bw->cone;
    double *v = c.t1;   // m entries, zero outside the pattern being built
    for (int i = 0; i < bp->m; ++i) v[i] = 0.0;
    for (int k = 0; k < bp->ncones; ++k) {
        const int cnt = cone_size(bp, k), *memb = cone_members(bp, k), h = memb[0];
        for (int t = 0; t < cnt; ++t) {
            const int j = memb[t];
            const double f = t == 0 ? c.w[j] : -c.w[j];   // J w
            for (int q = bp->matbeg[j]; q < bp->matend[j]; ++q) v[bp->matind[q]] += f * bp->matval[q];
        }
        for (int t = 0; t < c.nrows[h]; ++t) {
            const int r = c.rows[h][t];
            // Gathers along the pattern and zeroes as it goes. The pattern covers every row the
            // cone's columns touch, so v is all zero again for the next cone.
            c.vec[h][t] = v[r];
            v[r] = 0.0;
        }
    }
    return 0;
}

// Adds the lower part of column start of A W^-2 A' to v, walking the row's entries and then down
// their columns. Existing contents of v are kept, so the caller has to supply the starting values.
void bar_qcp_normal_column(const void *source, int start, double *v) {
    const BarrierData *bd = static_cast<const BarrierData *>(source);
    const BarrierProblem *bp = bd->problem;
    const BarrierConeWork &c = bd->work->cone;
    const BarrierRowCopy &rc = bp->rowcopy;
    const double *theta = c.theta;
    const int n = bp->nall;
    // A slack column has a single entry of size 1, whose square leaves just its W^-2 on the
    // diagonal.
    if (bar_slack_row(bp->sense[start])) v[start] += 1.0 / (theta[n + start] * theta[n + start]);
    for (int e = rc.rowbeg[start]; e < rc.rowbeg[start + 1]; ++e) {
        const int j = rc.colind[e], mk = c.marker[j];
        const double a = bp->matval[rc.colpos[e]];   // the copy's values may be dropped
        double f;
        if (mk >= 0) {
            f = a / (theta[j] * theta[j]);
        } else {
            const int h = -1 - mk;
            // This is the -J part of the cone's W^-2: the head enters with a minus sign, the body
            // with a plus. The rank-one block below supplies the rest.
            f = (j == h ? -a : a) / (theta[h] * theta[h]);
        }
        // The column's rows are ascending: its entries from this one on lie at or below start.
        for (int q = rc.colpos[e]; q < bp->matend[j]; ++q) v[bp->matind[q]] += f * bp->matval[q];
    }
    // Each cone whose pattern holds this row adds its rank-one block 2 d d' / theta^2 once.
    for (int e = c.row_cone_beg[start]; e < c.row_cone_beg[start + 1]; ++e) {
        const int h = cone_head(bp, c.row_cone[e]), p = c.row_cone_pos[e];
        const double *d = c.vec[h];
        const int *rows = c.rows[h];
        // d[p] is the entry for row start itself, so multiplying it by the entries from p on gives
        // the block's column from the diagonal down. The stored position saves a search of the
        // pattern.
        const double f = 2.0 * d[p] / (theta[h] * theta[h]);
        for (int t = p; t < c.nrows[h]; ++t) v[rows[t]] += f * d[t];
    }
}

// The residuals rp and rd stay in the homogeneous scale, multiplied by tau, as the Newton step
// needs them; the norms are divided by tau. With tau 0.5, a right-hand side of 4 and A x = 1.5, rp
// is 0.5 and adds 1 to rp_norm. The slack positions have no objective term.
void bar_qcp_residuals(const BarrierProblem *bp, BarrierIterate *it, BarrierWork *bw) {
    const int m = bp->m, n = bp->nall, npos = n + m;
    const double tau = it->tau, sig = bp->objsen;
    double *ax = bw->av, *aty = bw->scratch1;
    bar_mult_both(bp, it->x, it->y, ax, aty);
    double rp1 = 0.0, rpinf = 0.0, rd1 = 0.0, rdinf = 0.0;
    for (int i = 0; i < m; ++i) {
        bw->rp[i] = tau * bp->rhs[i] - ax[i];
        rp1 += std::fabs(bw->rp[i]);
        rpinf = std::fmax(rpinf, std::fabs(bw->rp[i]));
    }
    for (int j = 0; j < npos; ++j) {
        bw->rd[j] = j < n ? tau * sig * bp->obj[j] - aty[j] - it->z[j] : -(aty[j] + it->z[j]);
        rd1 += std::fabs(bw->rd[j]);
        rdinf = std::fmax(rdinf, std::fabs(bw->rd[j]));
    }
    it->rp_norm = rp1 / tau;
    it->ru_norm = 0.0;
    it->rd_norm = rd1 / tau;
    bw->min_rp1 = std::fmin(bw->min_rp1, rp1 / tau);
    bw->min_rpinf = std::fmin(bw->min_rpinf, rpinf / tau);
    bw->min_rd1 = std::fmin(bw->min_rd1, rd1 / tau);
    bw->min_rdinf = std::fmin(bw->min_rdinf, rdinf / tau);
}

// Fills rc with target * e - lambda o lambda, where lambda = W x. With corrector set it also reads
// the predictor's dx, dz, dtau and dkappa, so it must be called before the next direction
// overwrites them.
void bar_qcp_compl_rhs(const BarrierProblem *bp, const BarrierIterate *it, BarrierWork *bw,
                       double target, int corrector) {
    BarrierConeWork &c = bw->cone;
    const int n = bp->nall, npos = n + bp->m;
    double *rc = c.rc;
    cone_apply_w(bp, bw, it->x, c.lambda);
    cone_jordan_product(bp, bw, c.lambda, c.lambda, rc);
    for (int j = 0; j < n; ++j) {
        const int mk = c.marker[j];
        // The identity e of a cone is 1 at the head and 0 in the body, so only heads and linear
        // columns receive the target. For a cone with lambda = (2, 1) the product is (5, 4),
        // giving target - 5 and -4.
        rc[j] = mk < 0 && j != -1 - mk ? -rc[j] : target - rc[j];
        if (free_linear(bp, c, j)) rc[j] = 0.0;
    }
    for (int j = n; j < npos; ++j) rc[j] = bar_slack_row(bp->sense[j - n]) ? target - rc[j] : 0.0;
    c.r_tk = target - it->tau * it->kappa;
    c.gap_value = it->gap_res * it->tau + it->kappa;
    if (!corrector) return;
    // Mehrotra's second-order term of the predictor: (W dx) o (W^-1 dz).
    cone_apply_w(bp, bw, bw->dx, c.t2);
    cone_apply_winv(bp, bw, c.t1, bw->dz, c.t3);
    // The result replaces one of its own inputs, so the product routine must allow that overlap;
    // bar_qcp_direction relies on it too.
    cone_jordan_product(bp, bw, c.t2, c.t3, c.t2);
    for (int j = 0; j < npos; ++j)
        if (!free_linear(bp, c, j)) rc[j] -= c.t2[j];
    c.r_tk -= bw->dtau * bw->dkappa;
}

// Solves A'dy - W^2 dx = r1 and A dx = r2 by eliminating dx. The Cholesky factor must belong to
// the current scaling. The work vectors t1, t2 and t3 are overwritten, so neither the inputs nor
// dx and dy may be any of them.
void bar_qcp_solve_newton(BarrierData *bd, BarrierWork *bw, const double *r1, const double *r2,
                          double *dx, double *dy) {
    const BarrierProblem *bp = bd->problem;
    BarrierConeWork &c = bw->cone;
    const int m = bp->m, npos = bp->nall + m;
    // dy = M^-1 (r2 + A W^-2 r1), dx = W^-2 (A'dy - r1).
    cone_apply_winv2(bp, bw, c.t1, r1, c.t2);
    bar_mult_ax(bp, c.t2, c.t3);
    for (int i = 0; i < m; ++i) c.t3[i] += r2[i];
    bar_chol_solve(bd, dy, c.t3);
    bar_mult_aty(bp, dy, c.t3);
    for (int j = 0; j < npos; ++j) c.t3[j] -= r1[j];
    cone_apply_winv2(bp, bw, c.t1, c.t3, dx);
}

// Repeats at most five corrections with the existing factor. It does nothing when the pivot ratio
// is below 1e10 and there are no free columns, since then the factor represents the system itself
// and is well enough conditioned.
void bar_qcp_refine_newton(BarrierData *bd, double *dx, double *dy, const double *r1,
                           const double *r2, BarrierWork *bw) {
    const BarrierProblem *bp = bd->problem;
    const BarrierIterate *it = bd->iterate;
    BarrierConeWork &c = bw->cone;
    const int m = bp->m, n = bp->nall, npos = n + m;
    bool nfree = false;
    for (int j = 0; j < n && !nfree; ++j) nfree = free_linear(bp, c, j);
    if (!bd->factor || (bd->factor->pivratio < 1e10 && !nfree)) return;
    // The stored norms were divided by tau; multiplying it back puts the goals, a fifth of the
    // current residuals, on the same scale as e_d and e_p.
    const double dual_goal = 0.2 * it->rd_norm * it->tau, primal_goal = 0.2 * it->rp_norm * it->tau;
    double previous = 1e75;
    for (int pass = 0; pass < 5; ++pass) {
        // e_d = r1 + W^2 dx - A'dy, e_p = r2 - A dx.
        cone_apply_w2(bp, bw, dx, c.ed);
        // The factor holds the free columns' regularised W^2; the system refined has none.
        for (int j = 0; j < n; ++j)
            if (free_linear(bp, c, j)) c.ed[j] = 0.0;
        bar_mult_aty(bp, dy, c.t3);
        for (int j = 0; j < npos; ++j) c.ed[j] += r1[j] - c.t3[j];
        bar_mult_ax(bp, dx, c.ep);
        for (int i = 0; i < m; ++i) c.ep[i] = r2[i] - c.ep[i];
        const double nd = bar_abs_sum(npos, c.ed), np = bar_abs_sum(m, c.ep);
        if (nd < dual_goal && np < primal_goal) return;
        // Without a fall in the combined error, further passes with the same factor are given up.
        // The first pass has nothing to compare with.
        if (pass > 0 && nd + np >= previous) return;
        previous = nd + np;
        bar_qcp_solve_newton(bd, bw, c.ed, c.ep, c.ddx, c.ddy);
        svec_dense_axpy(dx, 1.0, c.ddx, npos);
        svec_dense_axpy(dy, 1.0, c.ddy, m);
    }
}

// Needs current residuals, scaling, factor and complementarity right-hand sides. It returns
// BAR_NUMERICAL on a vanishing pivot for tau or on a direction that is too large or not a number,
// and dx, dy and dz may then be partly filled.
int bar_qcp_direction(Environment *, BarrierData *bd) {
    const BarrierProblem *bp = bd->problem;
    const BarrierIterate *it = bd->iterate;
    BarrierWork *bw = bd->work;
    BarrierConeWork &c = bw->cone;
    const int m = bp->m, n = bp->nall, npos = n + m;
    const double tau = it->tau, sig = bp->objsen;
    cone_apply_w(bp, bw, it->x, c.lambda);
    cone_heads_floor(bp, bw, c.lambda);
    // r1 = rd - W (lambda \ rc).
    cone_jordan_divide(bp, bw, c.lambda, c.rc, c.t2);
    for (int j = 0; j < n; ++j)
        if (free_linear(bp, c, j)) c.t2[j] = 0.0;   // no pair: nothing to divide
    cone_apply_w(bp, bw, c.t2, c.r1);
    for (int j = 0; j < npos; ++j) c.r1[j] = bw->rd[j] - c.r1[j];
    bar_qcp_solve_newton(bd, bw, c.r1, bw->rp, bw->dx, bw->dy);
    bar_qcp_refine_newton(bd, bw->dx, bw->dy, c.r1, bw->rp, bw);
    bw->dtau = 0.0;
    if (bw->variant) {
        // The tau column: the same system for (sigma c, b); tau closes the gap equation.
        for (int j = 0; j < npos; ++j) c.cvec[j] = j < n ? sig * bp->obj[j] : 0.0;
        bar_qcp_solve_newton(bd, bw, c.cvec, bp->rhs, c.dx2, c.dy2);
        bar_qcp_refine_newton(bd, c.dx2, c.dy2, c.cvec, bp->rhs, bw);
        // Chooses dtau so that b'dy - sigma c'dx - dkappa = gap_value, with dkappa already
        // replaced by (r_tk - kappa dtau) / tau. That substitution is where the two quotients by
        // tau come from.
        const double num = bar_dot(n, c.cvec, bw->dx) + c.r_tk / tau + c.gap_value -
                           bar_dot(m, bp->rhs, bw->dy);
        const double den = bar_dot(m, bp->rhs, c.dy2) - bar_dot(n, c.cvec, c.dx2) + it->kappa / tau;
        if (std::fabs(den) < 1e-50) return BAR_NUMERICAL;
        bw->dtau = num / den;
        // The first solution plus dtau times the tau column is the full direction; dz is computed
        // afterwards so that it sees the combined dx.
        svec_dense_axpy(bw->dx, bw->dtau, c.dx2, npos);
        svec_dense_axpy(bw->dy, bw->dtau, c.dy2, m);
    }
    // Written as a negated <= so that a NaN in the sum is rejected too.
    if (!(bar_abs_sum(npos, bw->dx) <= kBlowUp)) return BAR_NUMERICAL;
    // dz = W (lambda \ (rc - lambda o (W dx))).
    cone_apply_w(bp, bw, bw->dx, c.t3);
    cone_jordan_product(bp, bw, c.lambda, c.t3, c.t3);
    for (int j = 0; j < npos; ++j) c.t3[j] = c.rc[j] - c.t3[j];
    cone_jordan_divide(bp, bw, c.lambda, c.t3, c.t3);
    cone_apply_w(bp, bw, c.t3, bw->dz);
    for (int j = 0; j < n; ++j)
        if (free_linear(bp, c, j)) bw->dz[j] = 0.0;
    if (!(bar_abs_sum(npos, bw->dz) <= kBlowUp)) return BAR_NUMERICAL;
    // Solves tau dkappa + kappa dtau = r_tk. With tau 1, kappa 0.2, dtau 0.5 and r_tk 0.05 it
    // gives -0.05.
    bw->dkappa = bw->variant ? (c.r_tk - it->kappa * bw->dtau) / tau : 0.0;
    return 0;
}

// Finds one step length for primal, dual, tau and kappa together. The search starts from 1.2, so a
// result above 1 is possible; the tests only ever shorten it.
void bar_qcp_step_to_boundary(const BarrierProblem *bp, const BarrierIterate *it,
                              const BarrierWork *bw, double *step) {
    const int n = bp->nall, npos = n + bp->m;
    const double *dx = bw->dx, *dz = bw->dz, tau = it->tau;
    double alpha = 1.2;
    for (int j = 0; j < n; ++j) {
        const double l = bp->lb[j];
        if (!(l > -kInfBound)) continue;
        // The homogeneous bound is tau * l and moves with dtau, so both the distance and its rate
        // of change have to include it.
        ratio_test(it->x[j] - tau * l, dx[j] - bw->dtau * l, &alpha);
        ratio_test(it->z[j], dz[j], &alpha);
    }
    for (int j = n; j < npos; ++j) {
        ratio_test(it->x[j], dx[j], &alpha);
        ratio_test(it->z[j], dz[j], &alpha);
    }
    ratio_test(tau, bw->dtau, &alpha);
    ratio_test(it->kappa, bw->dkappa, &alpha);
    for (int k = 0; k < bp->ncones; ++k) {
        const int cnt = cone_size(bp, k), *memb = cone_members(bp, k);
        for (int side = 0; side < 2; ++side) {
            const double *v = side ? it->z : it->x, *dv = side ? dz : dx;
            const double d = cone_det(cnt, memb, v, v);
            // Dividing by the present determinant gives 1 + b s + a s^2, whose first positive root
            // is the boundary. For v = (2, 1) and dv = (-1, 0) this is 1 - 4s/3 + s^2/3, zero at s
            // = 1, where the vector is (1, 1).
            const double a = cone_det(cnt, memb, dv, dv) / d;
            const double b = 2.0 * cone_det(cnt, memb, v, dv) / d;
            alpha = std::fmin(alpha, cone_quad_step(a, b));
            // det stays positive on a ray that passes by the apex into the negative cone,
            // where the quadratic has no real root: the head must stay positive as well.
            ratio_test(v[memb[0]], dv[memb[0]], &alpha);
        }
    }
    *step = alpha;
}

// Evaluates the total complementarity at a trial step, including tau * kappa, without moving the
// iterate. Steps above 1 are counted as 1, and the bounds are shifted with the new tau.
void bar_qcp_compl_after_step(const BarrierData *bd, double step, double *total) {
    const BarrierProblem *bp = bd->problem;
    const BarrierIterate *it = bd->iterate;
    const BarrierWork *bw = bd->work;
    const int n = bp->nall, m = bp->m;
    const double s = std::fmin(step, 1.0), tau1 = it->tau + s * bw->dtau;
    const double *x = it->x, *z = it->z, *dx = bw->dx, *dz = bw->dz;
    double sum = 0.0;
    for (int j = 0; j < n; ++j) {
        const double shift = bp->lb[j] > -kInfBound ? bp->lb[j] * tau1 : 0.0;
        sum += (z[j] + s * dz[j]) * (x[j] + s * dx[j] - shift);
    }
    for (int i = 0; i < m; ++i)
        if (bar_slack_row(bp->sense[i])) sum += (x[n + i] + s * dx[n + i]) * (z[n + i] + s * dz[n + i]);
    *total = sum + tau1 * (it->kappa + s * bw->dkappa);
}

// Halves the step until each cone, when its turn comes, has both determinants positive and
// sqrt(det x det z) above its threshold, or ten halvings are spent. The step is shared, so it
// carries over to the next cone and never grows.
void bar_qcp_neighbourhood_step(const BarrierData *bd, double *step) {
    const BarrierProblem *bp = bd->problem;
    const BarrierIterate *it = bd->iterate;
    const BarrierWork *bw = bd->work;
    double s = *step, total;
    bar_qcp_compl_after_step(bd, s, &total);
    const double e = 1e-6 * total / std::max(bp->ncomp, 1);
    for (int k = 0; k < bp->ncones; ++k) {
        // The average-based threshold is capped at 0.99 of the cone's present value, because a
        // cone already below the average-based level could otherwise fail even for tiny steps.
        const double v = std::fmin(0.99 * std::sqrt(bw->cone.detx[k] * bw->cone.detz[k]), e);
        for (int halvings = 0; halvings < 10; ++halvings) {
            const double dx = det_along(bp, k, it->x, bw->dx, s);
            const double dz = det_along(bp, k, it->z, bw->dz, s);
            if (dx > 0.0 && dz > 0.0 && dx * dz > v * v) break;
            s *= 0.5;
        }
    }
    *step = s;
}

// The same step goes to primal, dual, tau and kappa. Residuals and the stored cone determinants
// still describe the old point afterwards and must be recomputed before they are used again.
void bar_qcp_update(const BarrierProblem *bp, BarrierIterate *it, const BarrierWork *bw,
                    double step) {
    const int npos = bp->nall + bp->m;
    svec_dense_axpy(it->x, step, bw->dx, npos);
    svec_dense_axpy(it->z, step, bw->dz, npos);
    svec_dense_axpy(it->y, step, bw->dy, bp->m);
    it->tau += step * bw->dtau;
    it->kappa += step * bw->dkappa;
    bar_point_norms(bp, it);
}

// Lifts pairs whose product is below 1% of the average mu, first the dual and then the primal
// side. The residuals rp and rd must match the iterate on entry, since they limit the moves and
// are adjusted along with them.
void bar_qcp_recentre(Environment *, BarrierData *bd) {
    const BarrierProblem *bp = bd->problem;
    BarrierIterate *it = bd->iterate;
    BarrierWork *bw = bd->work;
    const int n = bp->nall, m = bp->m, npos = n + m;
    const double pairs = std::max(bp->ncomp, 1);
    const double mu = bar_complementarity(bp, it) / pairs, small = 0.01 * mu;
    // Room is the average residual per pair, with a small floor in tau: the amount by which a move
    // may worsen a residual.
    const double room_p = std::fmax(bar_abs_sum(m, bw->rp) / pairs, 1e-7 * it->tau);
    const double room_d = std::fmax(bar_abs_sum(npos, bw->rd) / pairs, 1e-7 * it->tau);
    double *x = it->x, *z = it->z, *rp = bw->rp, *rd = bw->rd;
    // A dual value raised towards mu / x, paid from its dual residual.
    auto raise_dual = [&](int j) {
        if (!(x[j] > 0.0)) return;
        // With mu 1, x 0.001 and z 1 the wish is 999, but rd 4 and room 0.5 allow 4.5: z becomes
        // 5.5 and rd becomes -0.5. Moves of half of z or less are not worth making.
        double d = mu / x[j] - z[j];
        d = std::fmin(d, rd[j] > 0.0 ? rd[j] + room_d : room_d);
        if (d > 0.5 * z[j]) {
            z[j] += d;
            rd[j] -= d;
        }
    };
    for (int j = 0; j < npos; ++j) {
        if (j < n && (bw->cone.marker[j] < 0 || free_linear(bp, bw->cone, j))) continue;
        if (j >= n && !bar_slack_row(bp->sense[j - n])) continue;
        if (x[j] * z[j] >= small) continue;
        raise_dual(j);
        if (!(z[j] > 0.0)) continue;
        // The primal value raised towards mu / z, paid from the row residuals of its entries.
        const int i = j - n;
        // A slack is treated as a column with one entry in its own row, so the budget and the
        // residual update below serve both kinds of column.
        const double slack_coef = j >= n && bp->sense[i] == 'L' ? 1.0 : -1.0;
        const int len = j < n ? bp->matend[j] - bp->matbeg[j] : 1;
        const int *ind = j < n ? bp->matind + bp->matbeg[j] : &i;
        const double *val = j < n ? bp->matval + bp->matbeg[j] : &slack_coef;
        // Uses z as raised just before. If the dual side already reached mu / x, the remaining
        // wish is about zero and the primal value stays.
        const double d = primal_budget(len, ind, val, rp, room_p, mu / z[j] - x[j]);
        if (d > 0.5 * x[j]) {
            x[j] += d;
            // As rp is tau b - A x, raising x[j] by d lowers each touched residual by its
            // coefficient times d.
            for (int q = 0; q < len; ++q) rp[ind[q]] -= val[q] * d;
        }
    }
    for (int k = 0; k < bp->ncones; ++k) {
        const int cnt = cone_size(bp, k), *memb = cone_members(bp, k), h = memb[0];
        double dx = cone_det(cnt, memb, x, x), dz = cone_det(cnt, memb, z, z);
        // Comparing the product of determinants with small squared avoids taking a root, which a
        // negative product would not have.
        if (dx * dz >= small * small) continue;
        if (dx > 0.0) {
            // Only the head is moved, to the value where det z = mu^2 / det x. With mu 1, det x 1
            // and a squared body norm of 3 the head aims at 2, since 4 - 3 = 1.
            double d = std::fmax(0.0, std::sqrt(mu * mu / dx + body_norm2(bp, k, z)) - z[h]);
            d = std::fmin(d, rd[h] > 0.0 ? rd[h] + room_d : room_d);
            // d^2 + 2 z_h d is exactly the gain in the determinant; the move is made if that
            // exceeds a quarter of the old one.
            if (d * d + 2.0 * z[h] * d > 0.25 * dz) {
                z[h] += d;
                rd[h] -= d;
                // The primal target below divides by det z, so it has to see the raised head.
                dz = cone_det(cnt, memb, z, z);
            }
        }
        if (dz > 0.0) {
            const int b = bp->matbeg[h], len = bp->matend[h] - b;
            const double want = std::fmax(0.0, std::sqrt(mu * mu / dz + body_norm2(bp, k, x)) - x[h]);
            // Moving the primal head touches just the rows of the head's own column, so the budget
            // is taken from those entries.
            const double d = primal_budget(len, bp->matind + b, bp->matval + b, rp, room_p, want);
            if (d * d + 2.0 * x[h] * d > 0.25 * dx) {
                x[h] += d;
                for (int q = 0; q < len; ++q) rp[bp->matind[b + q]] -= bp->matval[b + q] * d;
            }
        }
    }
}
