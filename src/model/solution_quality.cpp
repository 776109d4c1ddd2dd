// Quality measures of a solution. Each vector worker makes one pass over x, the row slacks,
// the reduced costs or the duals and computes the magnitudes and violations of its vector,
// unscaled and (while the problem's data are scaled) scaled; a measure picks a value or
// combines two workers. The problem is never changed.
#include "model/solution_quality.h"

#include <algorithm>
#include <cmath>

#include "env/error_codes.h"
#include "env/memory.h"
#include "linalg/basis_status.h"
#include "model/model.h"
#include "model/operations.h"
#include "model/sub_records.h"
#include "qovra.h"

namespace {

constexpr double kAbsent = 1e20;   // held bounds at or beyond this count as absent

// Adds one entry to a running maximum: replaced only by a strictly greater value.
void note_max(double v, int k, double *max, int *index) {
    // On a tie the earlier index stays, and a NaN never becomes the maximum because its comparison
    // is false.
    if (v > *max) {
        *max = v;
        *index = k;
    }
}

// With scaled_max false the entry still counts in the scaled sum but cannot become the scaled
// maximum.
void note_magnitude(VectorMeasures *m, double v, double scaled, int k, bool scaled_max) {
    m->sum += std::fabs(v);
    note_max(std::fabs(v), k, &m->max, &m->index);
    m->scaled_sum += std::fabs(scaled);
    if (scaled_max) note_max(std::fabs(scaled), k, &m->scaled_max, &m->scaled_index);
}

// Callers may pass a signed r: zero or a negative value means the condition holds and adds
// nothing. Only r is tested, so scaled has to be r times a positive factor.
void note_violation(VectorMeasures *m, double r, double scaled, int k) {
    if (r <= 0.0) return;
    m->viol_sum += r;
    note_max(r, k, &m->viol_max, &m->viol_index);
    m->scaled_viol_sum += scaled;
    note_max(scaled, k, &m->scaled_viol_max, &m->scaled_viol_index);
}

// The unscaled problem reports its unscaled results as the scaled ones.
void copy_unscaled(VectorMeasures *m) {
    // Copying also fills the scaled maximum for entries that note_magnitude was told to leave out
    // of it, so on unscaled data both sets agree fully.
    m->scaled_sum = m->sum;
    m->scaled_max = m->max;
    m->scaled_index = m->index;
    m->scaled_viol_sum = m->viol_sum;
    m->scaled_viol_max = m->viol_max;
    m->scaled_viol_index = m->viol_index;
}

// Fetches one solution vector in user units into a new array of len entries.
double *fetch(Environment *env, Problem *lp, int len, int which, int *status) {
    // At least one entry is requested, so a problem without rows or columns does not depend on how
    // a zero-length request is answered.
    double *v = alloc_array<double>(std::max(len, 1));
    if (!v) {
        *status = QVRERR_NO_MEMORY;
        return nullptr;
    }
    double *out[4] = {nullptr, nullptr, nullptr, nullptr};
    // Only the requested slot is non-null; which is the position of the vector among the last four
    // arguments of lp_solution.
    out[which] = v;
    *status = lp_solution(env, lp, nullptr, nullptr, out[0], out[1], out[2], out[3]);
    // The dj and pi workers detect failure by a null result, so they rely on mem_free clearing v
    // through its address.
    if (*status) mem_free(&v);
    return v;
}

// The values index the output slots in fetch and must keep the argument order of lp_solution.
enum SolutionVector { VEC_X = 0, VEC_PI = 1, VEC_SLACK = 2, VEC_DJ = 3 };

// Shared entry test of the reduced cost and dual workers: it refuses a MIP first, then a solution
// that carries no duals.
int dual_frame(const Problem *lp) {
    if (lp_is_mip(lp)) return QVRERR_NOT_FOR_MIP;
    if (!lp_soln_has_duals(lp)) return Err::NoDualSoln;
    return 0;
}

// K: the objective sense, but 1 for a simplex solution in phase 1 (outside the QP case).
double sense_multiplier(const Problem *lp, bool qp_case) {
    // The sign tests are written for minimisation; multiplying by -1 turns them round for a
    // maximisation problem.
    if (lp_soln_in_phase1(lp) && !qp_case) return 1.0;
    return lp->data->objsen == -1 ? -1.0 : 1.0;
}

}  // namespace

// Takes x from the caller or fetches it, in user units either way, and writes *out only on
// success. A scaled value is x times the column factor, as for the bounds.
int qual_x_measures(Environment *env, Problem *lp, const double *given, VectorMeasures *out) {
    // A MIP's values are its incumbent's, which only the caller can fetch.
    if (!given && lp_is_mip(lp)) return QVRERR_NOT_FOR_MIP;
    LpData *d = nullptr;
    const bool scaled = lp_is_scaled(lp, &d) != 0;
    d = lp->data;
    const int n = d->cols;
    int status = 0;
    double *fetched = given ? nullptr : fetch(env, lp, n, VEC_X, &status);
    if (status) return status;
    const double *x = given ? given : fetched;
    VectorMeasures m;
    for (int j = 0; j < n; ++j) {
        const double c = scaled ? d->col_scale[j] : 1.0;
        const double xj = x[j];
        note_magnitude(&m, xj, xj * c, j, true);
        // Presence is tested on the held bounds, before the division: infinite bounds are not
        // scaled, and 1e20 divided by a factor of 10 would pass for a finite 1e19.
        const bool has_lo = d->lb[j] > -kAbsent, has_up = d->ub[j] < kAbsent;
        const double l = d->lb[j] / c, u = d->ub[j] / c;
        double up = xj - u, lo = l - xj;
        const char type = d->ctype ? d->ctype[j] : 'C';
        // These types may be 0 or at least l, so below l the distance to the nearer of the two
        // counts, carried in up. With l = 5 and a finite upper bound, x = 2 gives 2, x = 4 gives 1
        // and x = -1 gives 1.
        if ((type == 'S' || type == 'N') && xj < l) {
            lo = 0.0;
            up = xj <= 0.0 ? -xj : std::min(xj, l - xj);
        }
        double r = 0.0;
        if (has_up && up > 0.0) r = up;
        else if (has_lo && lo > 0.0) r = lo;
        // Sum and maximum follow the same upper-first rule.
        note_violation(&m, r, r * c, j);
    }
    if (!scaled) copy_unscaled(&m);
    mem_free(&fetched);
    *out = m;
    return 0;
}

int qual_slack_measures(Environment *env, Problem *lp, const double *given,
                        VectorMeasures *out) {
    if (!given && lp_is_mip(lp)) return QVRERR_NOT_FOR_MIP;
    LpData *d = nullptr;
    const bool scaled = lp_is_scaled(lp, &d) != 0;
    d = lp->data;
    const int m = d->rows;
    int status = 0;
    double *fetched = given ? nullptr : fetch(env, lp, m, VEC_SLACK, &status);
    if (status) return status;
    const double *s = given ? given : fetched;
    VectorMeasures v;
    for (int i = 0; i < m; ++i) {
        const double r = scaled ? d->row_scale[i] : 1.0;
        const double si = s[i];
        // Slacks scale by division with the row factor, like the right-hand side. An equality
        // row's slack enters the scaled sum but not the scaled maximum.
        note_magnitude(&v, si, si / r, i, d->sense[i] != 'E');
        double viol = 0.0;
        // The slack is right-hand side minus activity, so an 'L' row is violated by a negative
        // slack and a 'G' row by a positive one.
        switch (d->sense[i]) {
        case 'E': viol = std::fabs(si); break;
        case 'G': viol = si; break;
        case 'L': viol = -si; break;
        case 'R': {
            // The slack must lie between 0 and g, whichever sign g has. With g = 4, a slack of -1
            // violates by 1, 3 by nothing and 6 by 2; a g of magnitude 1e17 or more leaves the far
            // end open, and g = 0 acts like an equality.
            const double g = d->rngval ? d->rngval[i] : 0.0;
            if (si * g < 0.0) viol = std::fabs(si);
            else if (std::fabs(si) <= std::fabs(g) || std::fabs(g) >= 1e17) viol = 0.0;
            else viol = std::fabs(si - g);
            break;
        }
        default: break;
        }
        note_violation(&v, viol, viol / r, i);
    }
    if (!scaled) copy_unscaled(&v);
    mem_free(&fetched);
    *out = v;
    return 0;
}

// Measures the reduced costs; a violation is a sign that does not suit the bound the column rests
// at. Scaled values are divided by the column factor, as objective coefficients are.
int qual_dj_measures(Environment *env, Problem *lp, VectorMeasures *out) {
    int status = dual_frame(lp);
    if (status) return status;
    LpData *d = nullptr;
    const bool scaled = lp_is_scaled(lp, &d) != 0;
    d = lp->data;
    const int n = d->cols;
    const bool basis = lp_has_simplex_basis(lp, nullptr) || lp_has_qp_simplex_basis(lp);
    const bool qp_case = basis && lp_is_qp(lp);
    double *dj = fetch(env, lp, n, VEC_DJ, &status);
    if (!dj) return status;
    // The QP case has to tell from x which bound a column rests at; the other cases do not need x.
    double *x = qp_case ? fetch(env, lp, n, VEC_X, &status) : nullptr;
    if (qp_case && !x) {
        mem_free(&dj);
        return status;
    }
    const double k = sense_multiplier(lp, qp_case);
    const int *cstat = basis && lp->solution ? lp->solution->cstat : nullptr;
    VectorMeasures m;
    for (int j = 0; j < n; ++j) {
        const double c = scaled ? d->col_scale[j] : 1.0;
        const double v = dj[j];
        note_magnitude(&m, v, v / c, j, true);
        const double l = d->lb[j], u = d->ub[j];
        const bool has_lo = l > -kAbsent, has_up = u < kAbsent;
        double r = 0.0;
        // When minimising, a column at its lower bound needs a reduced cost of at least 0 and one
        // at its upper bound at most 0. With only a lower bound, -0.5 violates by 0.5; when
        // maximising, k = -1 makes the same value acceptable. A free column needs exactly 0, a
        // fixed one accepts any value.
        if (!has_lo && !has_up) r = std::fabs(v);
        else if (!has_lo) r = k * v;
        else if (!has_up) r = -k * v;
        else if (u - l < 1e-10 || !basis) r = 0.0;
        else if (qp_case)
            r = x[j] - l < 1e-11 ? -k * v : u - x[j] < 1e-11 ? k * v : std::fabs(v);
        else if (cstat)
            r = cstat[j] == BS_BASIC   ? 0.0
                : cstat[j] == BS_LOWER ? -k * v
                : cstat[j] == BS_UPPER ? k * v
                                       : std::fabs(v);
        note_violation(&m, r, r / c, j);
    }
    if (!scaled) copy_unscaled(&m);
    mem_free(&dj);
    mem_free(&x);
    *out = m;
    return 0;
}

// Measures the duals, which scale by multiplication with the row factor, the reverse of the
// slacks. A ranged row needs a basis to tell which of its sides is active.
int qual_pi_measures(Environment *env, Problem *lp, VectorMeasures *out) {
    int status = dual_frame(lp);
    if (status) return status;
    LpData *d = nullptr;
    const bool scaled = lp_is_scaled(lp, &d) != 0;
    d = lp->data;
    const int m = d->rows;
    const bool simplex = lp_has_simplex_basis(lp, nullptr) != 0;
    const bool qp_case = lp_has_qp_simplex_basis(lp) != 0;
    double *pi = fetch(env, lp, m, VEC_PI, &status);
    if (!pi) return status;
    double *slack = qp_case ? fetch(env, lp, m, VEC_SLACK, &status) : nullptr;
    char *row_type = nullptr;
    if (!status && (simplex || qp_case) && d->range_end > d->cols) {
        // The copy starts with the row senses and is then marked: 'r' for a ranged row whose range
        // column is at the upper side, 'E' for one with practically no width, while 'R' stays for
        // the rest.
        row_type = alloc_array<char>(std::max(m, 1));
        if (!row_type) status = QVRERR_NO_MEMORY;
        else std::copy_n(d->sense, m, row_type);
        for (int j = d->cols; row_type && j < d->range_end; ++j) {
            const int i = d->matind[d->matbeg[j]];
            if (qp_case) {
                if (d->ub[j] - d->lb[j] < 1e-10) row_type[i] = 'E';
                else if (2.0 * slack[i] > d->lb[j] + d->ub[j]) row_type[i] = 'r';
            } else if (lp->solution->cstat && lp->solution->cstat[j] == BS_UPPER) {
                row_type[i] = 'r';
            }
        }
    }
    // row_type needs no release here: a failed slack fetch skips its allocation, and after that
    // only its own failed allocation sets status.
    if (status) {
        mem_free(&pi);
        mem_free(&slack);
        return status;
    }
    const double k = sense_multiplier(lp, qp_case);
    VectorMeasures v;
    for (int i = 0; i < m; ++i) {
        const double r = scaled ? d->row_scale[i] : 1.0;
        note_magnitude(&v, pi[i], pi[i] * r, i, true);
        double viol = 0.0;
        // When minimising, an 'L' row wants a dual of at most 0 and a 'G' row one of at least 0,
        // so 0.3 violates the first by 0.3 and the second not at all. Equality rows accept any
        // sign.
        switch (d->sense[i]) {
        case 'L': viol = k * pi[i]; break;
        case 'G': viol = -k * pi[i]; break;
        case 'R':
            // An 'r' row is judged like 'L' and an 'R' row like 'G'. A row marked 'E', or the lack
            // of row_type, gives no violation.
            if (row_type && row_type[i] == 'r') viol = k * pi[i];
            else if (row_type && row_type[i] == 'R') viol = -k * pi[i];
            break;
        default: break;
        }
        note_violation(&v, viol, viol * r, i);
    }
    if (!scaled) copy_unscaled(&v);
    mem_free(&pi);
    mem_free(&slack);
    mem_free(&row_type);
    *out = v;
    return 0;
}

// Joins a column worker and a row worker: x and slacks for the primal codes, reduced costs and
// duals for the others, which ignore the x and slack arguments. The first failure is returned with
// *value and *index untouched.
int qual_infeasibility(Environment *env, Problem *lp, int what, const double *x,
                       const double *slack, double *value, int *index) {
    VectorMeasures col, row;
    const bool primal = what <= QUAL_SUM_SCALED_PRIMAL_INFEAS;
    int status = primal ? qual_x_measures(env, lp, x, &col) : qual_pi_measures(env, lp, &row);
    if (!status)
        status = primal ? qual_slack_measures(env, lp, slack, &row)
                        : qual_dj_measures(env, lp, &col);
    if (status) return status;
    // The subtraction relies on both code groups listing their forms in the same order: 0 maximum,
    // 1 scaled maximum, 2 sum, 3 scaled sum.
    const int kind = primal ? what - QUAL_MAX_PRIMAL_INFEAS : what - QUAL_MAX_DUAL_INFEAS;
    double col_max = col.viol_max, row_max = row.viol_max;
    int col_index = col.viol_index, row_index = row.viol_index;
    if (kind == 1 || kind == 3) {   // the scaled forms
        col_max = col.scaled_viol_max;
        row_max = row.scaled_viol_max;
        col_index = col.scaled_viol_index;
        row_index = row.scaled_viol_index;
    }
    if (kind == 2) *value = col.viol_sum + row.viol_sum;
    else if (kind == 3) *value = col.scaled_viol_sum + row.scaled_viol_sum;
    else *value = std::max(col_max, row_max);
    // Rows are told from columns by sign: row 0 is given as -1, row 4 as -5, column 0 as 0. A tie
    // goes to the column, and the sum forms also report the index of the largest single violation.
    if (index) *index = row_max > col_max ? -row_index - 1 : col_index;
    return 0;
}
