// The quality measures by code: the state test of the frame, the valid codes, and the table
// that picks one result of a worker or combines two. A MIP's primal measures answer from its
// incumbent, fetched here once per call and handed to the vector workers.
#include <algorithm>
#include <cmath>

#include "analysis/quality.h"
#include "env/error_codes.h"
#include "env/memory.h"
#include "mip/mip.h"
#include "mip/node_loop.h"
#include "model/model.h"
#include "model/problem_factor.h"
#include "model/solution_quality.h"

// Maps a quality code to the worker that computes it and picks the value and index the code asks
// for. A caller first tests the code and the solution state, then calls qual_measure, which relies
// on both. That function tries the infeasibility range, then the codes with a case of their own,
// and hands what remains to the residual or vector helpers, so the numeric order of the codes
// decides the route. Primal vectors of a MIP are copied from the incumbent into a block that lives
// until the worker has returned.
int qual_check_state(const Problem *lp) {
    if (lp_is_mip(lp)) return mip_lp_has_incumbent(lp) ? 0 : Err::NoIntSoln;
    return lp_has_solution(lp) ? 0 : QVRERR_NO_SOLN;
}

bool qual_code_valid(int what, bool integer) {
    // The numbering has gaps at 20 and 22, which are refused here because qual_measure has no
    // check of its own.
    if (!integer) return what >= 1 && what <= QUAL_SUM_QCSLACK && what != 20 && what != 22;
    switch (what) {
    case QUAL_MAX_PRIMAL_INFEAS: case QUAL_MAX_SCALED_PRIMAL_INFEAS:
    case QUAL_MAX_DUAL_INFEAS: case QUAL_MAX_SCALED_DUAL_INFEAS:
    case QUAL_MAX_INT_INFEAS:
    case QUAL_MAX_PRIMAL_RESIDUAL: case QUAL_MAX_SCALED_PRIMAL_RESIDUAL:
    case QUAL_MAX_DUAL_RESIDUAL: case QUAL_MAX_SCALED_DUAL_RESIDUAL:
    case QUAL_MAX_COMP_SLACK:
    case QUAL_MAX_QCPRIMAL_RESIDUAL: case QUAL_MAX_QCSLACK_INFEAS: case QUAL_MAX_QCSLACK:
        return true;
    default:
        // Integer codes are the maxima that occur at some index. Sums, kappa and objective values
        // have no position and end here with false.
        return what >= QUAL_MAX_X && what <= QUAL_MAX_SCALED_RED_COST;
    }
}

int qual_integrality(Environment *env, Problem *lp, double *sum, double *largest, int *index) {
    (void)env;
    if (!lp_is_mip(lp)) return Err::NotMip;
    const LpData *d = lp->data;
    double *x = alloc_array<double>(std::max(d->cols, 1));
    if (!x) return QVRERR_NO_MEMORY;
    int status = qual_incumbent_x(lp, x);
    double total = 0.0, worst = 0.0;
    int at = -1;
    for (int j = 0; !status && j < d->cols; ++j) {
        // Without a type array each column counts as continuous, and the sum and maximum stay 0.
        const char type = d->ctype ? d->ctype[j] : 'C';
        if (type == 'C' || type == 'S') continue;
        // The floor leaves a fraction from 0 up to 1 for negative values too: -1.25 gives 0.75,
        // folded to a distance of 0.25. No tolerance is applied, so tiny deviations enter the sum.
        double f = x[j] - std::floor(x[j]);
        if (f > 0.5) f = 1.0 - f;
        total += f;
        if (f > worst) {
            worst = f;
            at = j;
        }
    }
    mem_free(&x);
    if (status) return status;
    if (sum) *sum = total;
    if (largest) *largest = worst;
    if (index) *index = at;
    return 0;
}

namespace {

// The incumbent's x and row slacks for a MIP's primal measures, in one block; both NULL (the
// workers then read the stored solution) for other problems.
struct PrimalVectors {
    double *block = nullptr;   // owned
    const double *x = nullptr;
    const double *slack = nullptr;
    // Frees the block on each return path of the functions that hold one. Pass the struct by
    // pointer: a copy would share the block and free it a second time.
    ~PrimalVectors() { mem_free(&block); }
};

int fetch_primal(Environment *env, Problem *lp, PrimalVectors *v) {
    // Leaving both pointers NULL is the signal to the workers, not a failure.
    if (!lp_is_mip(lp)) return 0;
    const int n = lp->data->cols, m = lp->data->rows;
    v->block = alloc_array<double>((size_t)n + (size_t)m + 1);
    if (!v->block) return QVRERR_NO_MEMORY;
    int status = qual_incumbent_x(lp, v->block);
    // The slack query takes an inclusive row range, which would be 0 to -1 without rows.
    if (!status && m > 0) status = mip_get_slack(env, lp, v->block + n, 0, m - 1);
    // The pointers are set even when a fetch failed, so callers must test the status before using
    // them.
    v->x = v->block;
    v->slack = v->block + n;
    return status;
}

// One vector worker's result by its number 1..12 in the vector measure set.
void pick_vector(const VectorMeasures &m, int result, QualityResult *out) {
    // The one caller asks only for 1, 2, 4 and 5. A sum leaves the index as qual_measure set it,
    // at -1.
    switch (result) {
    case 1: out->value = m.sum; break;
    case 2: out->value = m.max; out->index = m.index; break;
    case 4: out->value = m.scaled_sum; break;
    default: out->value = m.scaled_max; out->index = m.scaled_index; break;   // 5
    }
}

// Codes 23 to 38: a magnitude of x (23, 24, 31, 32), pi (25, 26, 33, 34), the slacks (27, 28,
// 35, 36) or the reduced costs (29, 30, 37, 38).
int vector_magnitude(Environment *env, Problem *lp, int what, QualityResult *out) {
    const bool largest = what <= QUAL_MAX_SCALED_RED_COST;
    // Within each group of eight, the vector changes every two codes and the odd offset is the
    // scaled form. Code 28 gives k 5, hence vec 2 (slacks), scaled; code 36 gives the same k from
    // the sums.
    const int k = (largest ? what - QUAL_MAX_X : what - QUAL_SUM_X);   // 0..7
    const int vec = k / 2;                                             // x, pi, slack, dj
    const bool scaled = k % 2 == 1;
    PrimalVectors pv;
    VectorMeasures m;
    int status = 0;
    switch (vec) {
    case 0:
        status = fetch_primal(env, lp, &pv);
        if (!status) status = qual_x_measures(env, lp, pv.x, &m);
        break;
    case 1: status = qual_pi_measures(env, lp, &m); break;
    case 2:
        status = fetch_primal(env, lp, &pv);
        if (!status) status = qual_slack_measures(env, lp, pv.slack, &m);
        break;
    default: status = qual_dj_measures(env, lp, &m); break;
    }
    // Scaled results sit three places after the unscaled ones, so code 28 asks for 2 + 3 = 5, the
    // scaled maximum with its index.
    if (!status) pick_vector(m, (largest ? 2 : 1) + (scaled ? 3 : 0), out);
    return status;
}

// Codes 11 to 18 from a residual worker.
int residual_measure(Environment *env, Problem *lp, int what, QualityResult *out) {
    ResidualMeasures r;
    const bool rows = what <= QUAL_SUM_SCALED_PRIMAL_RESIDUAL;
    int status = rows ? qual_residual_ax(env, lp, &r) : qual_residual_pib(env, lp, &r);
    if (status) return status;
    // Each group of four runs maximum, scaled maximum, sum, scaled sum. Code 16 is past the row
    // group and (16 - 11) % 4 = 1, so it takes the scaled maximum of the reduced-cost residuals.
    switch ((what - QUAL_MAX_PRIMAL_RESIDUAL) % 4) {
    case 0: out->value = r.max; out->index = r.index; break;
    case 1: out->value = r.scaled_max; out->index = r.scaled_index; break;
    case 2: out->value = r.sum; break;
    default: out->value = r.scaled_sum; break;
    }
    return 0;
}

int kappa_measure(Environment *env, Problem *lp, QualityResult *out) {
    // A QP solved without a simplex basis has no basis to estimate from, so it reports the same
    // -1.0 that the estimator writes on failure.
    if (lp_is_qp(lp) && !lp_has_qp_simplex_basis(lp)) {
        out->value = -1.0;
        return Err::NoFactor;
    }
    return qual_kappa_estimate(env, lp, &out->value);
}

}  // namespace

int qual_measure(Environment *env, Problem *lp, int what, QualityResult *out) {
    // These defaults stand wherever a worker has no index to give, or returns an error before
    // writing its outputs.
    out->value = 0.0;
    out->index = -1;
    if (what <= QUAL_SUM_SCALED_DUAL_INFEAS) {
        PrimalVectors pv;
        // Only the primal codes, which come first in the numbering, need the incumbent; the dual
        // ones pass NULL vectors on.
        int status = what <= QUAL_SUM_SCALED_PRIMAL_INFEAS ? fetch_primal(env, lp, &pv) : 0;
        if (status) return status;
        // The worker reads the vectors inside this expression, before pv is destroyed and the
        // block freed.
        return qual_infeasibility(env, lp, what, pv.x, pv.slack, &out->value, &out->index);
    }
    switch (what) {
    case QUAL_MAX_INT_INFEAS:
        return qual_integrality(env, lp, nullptr, &out->value, &out->index);
    case QUAL_SUM_INT_INFEAS:
        return qual_integrality(env, lp, &out->value, nullptr, nullptr);
    case QUAL_MAX_COMP_SLACK:
        return qual_complementarity(env, lp, nullptr, &out->value, &out->index);
    case QUAL_SUM_COMP_SLACK:
        return qual_complementarity(env, lp, &out->value, nullptr, nullptr);
    case QUAL_KAPPA:
        return kappa_measure(env, lp, out);
    case QUAL_OBJ_GAP:
        // Asking for the gap makes the worker require dual values, whereas the primal objective
        // alone does not.
        return qual_barrier_objective(env, lp, &out->value, nullptr, nullptr);
    case QUAL_DUAL_OBJ:
        return qual_barrier_objective(env, lp, nullptr, nullptr, &out->value);
    case QUAL_PRIMAL_OBJ:
        return qual_barrier_objective(env, lp, nullptr, &out->value, nullptr);
    case QUAL_MAX_QCPRIMAL_RESIDUAL:
        return qual_qc_residual(env, lp, nullptr, &out->value, &out->index);
    case QUAL_SUM_QCPRIMAL_RESIDUAL:
        return qual_qc_residual(env, lp, &out->value, nullptr, nullptr);
    case QUAL_MAX_QCSLACK_INFEAS:
        return qual_qc_slack(env, lp, nullptr, nullptr, nullptr, nullptr, &out->value,
                             &out->index);
    case QUAL_SUM_QCSLACK_INFEAS:
        return qual_qc_slack(env, lp, nullptr, nullptr, nullptr, &out->value, nullptr, nullptr);
    case QUAL_MAX_QCSLACK:
        return qual_qc_slack(env, lp, nullptr, &out->value, &out->index, nullptr, nullptr,
                             nullptr);
    case QUAL_SUM_QCSLACK:
        return qual_qc_slack(env, lp, &out->value, nullptr, nullptr, nullptr, nullptr, nullptr);
    default:
        break;
    }
    // This upper bound is enough only because the lower codes have been dealt with above. A new
    // code numbered below the residuals needs its own case, or it would be taken for a residual.
    if (what <= QUAL_SUM_SCALED_DUAL_RESIDUAL) return residual_measure(env, lp, what, out);
    return vector_magnitude(env, lp, what, out);
}
