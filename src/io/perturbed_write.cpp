// Randomly perturbed copies of a problem written as SAV files, for testing how a solution
// reacts to small changes of the data. The perturbation works on the data as held (scaled
// while scaling is active; the SAV writer unscales), from the environment's generator seeded
// with 1, so that the same call writes the same file; the changed arrays are put back after.
#include <cmath>
#include <cstring>

#include "env/env.h"
#include "env/error_codes.h"
#include "env/memory.h"
#include "env/random.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "io/sav_file.h"
#include "model/model.h"

namespace {

// The primal side: a column with a finite lower bound moves by d (the right-hand sides of its
// rows follow it), and a finite upper bound by d plus a further step.
void perturb_primal(Environment *env, LpData *d, double epsilon) {
    for (int j = 0; j < d->cols; ++j) {
        if (std::fabs(d->ub[j] - d->lb[j]) < 1e-10) continue;
        double step = 0.0;
        if (d->lb[j] > -kInfBound) {
            step = rng_next_double(env) * epsilon;
            for (int k = d->matbeg[j], e = k + d->matcnt[j]; k < e; ++k)
                d->rhs[d->matind[k]] += step * d->matval[k];
        }
        if (d->ub[j] < kInfBound) d->ub[j] = d->ub[j] + step + rng_next_double(env) * epsilon;
    }
}

// a - b for a column with bounds lb, ub: a random step for a finite lower bound, b for a
// finite upper one (no number is drawn for an infinite bound).
double bound_duals(Environment *env, double lb, double ub, double epsilon) {
    double a = lb > -kInfBound ? rng_next_double(env) * epsilon : 0.0;
    double b = ub < kInfBound ? rng_next_double(env) * epsilon : 0.0;
    return a - b;
}

// The dual side: the costs move as if the duals of the bounds, the range columns and the
// slacks had moved; y holds one entry per row.
void perturb_dual(Environment *env, LpData *d, double epsilon, double *y) {
    const double s = d->objsen;
    for (int j = 0; j < d->cols; ++j) d->obj[j] += bound_duals(env, d->lb[j], d->ub[j], epsilon) * s;
    for (int i = 0; i < d->rows; ++i) y[i] = 0.0;
    for (int j = d->cols; j < d->range_end; ++j) {
        const int k = d->matbeg[j];
        const double delta = bound_duals(env, d->lb[j], d->ub[j], epsilon);
        y[d->matind[k]] = d->matval[k] * s * delta;
    }
    for (int i = 0; i < d->rows; ++i) {
        if (d->sense[i] != 'L' && d->sense[i] != 'G') continue;
        const double t = d->sense[i] == 'L' ? 1.0 : -1.0;
        y[i] = t * s * rng_next_double(env) * epsilon;
    }
    for (int j = 0; j < d->cols; ++j)
        for (int k = d->matbeg[j], e = k + d->matcnt[j]; k < e; ++k)
            d->obj[j] -= y[d->matind[k]] * d->matval[k];
}

double *copy_of(const double *src, int n) {
    double *copy = alloc_array<double>(static_cast<size_t>(n));
    if (copy && n > 0) std::memcpy(copy, src, sizeof(double) * static_cast<size_t>(n));
    return copy;
}

}  // namespace

int sav_write_perturbed(Environment *env, Problem *lp, const char *filename, double epsilon,
                        PerturbSide side) {
    lp_apply_scaling_param(env, lp, run_lp(env)->scaind);
    LpData *d = lp->data;
    const bool primal = side == PerturbSide::Primal;
    double *saved_a = primal ? copy_of(d->rhs, d->rows) : copy_of(d->obj, d->cols);
    double *saved_b = primal ? copy_of(d->ub, d->cols) : alloc_array<double>(static_cast<size_t>(d->rows));
    if (!saved_a || !saved_b) {
        mem_free(&saved_a), mem_free(&saved_b);
        return QVRERR_NO_MEMORY;
    }
    rng_set_seed(env, 1);
    if (primal) perturb_primal(env, d, epsilon);
    else perturb_dual(env, d, epsilon, saved_b);
    rng_set_seed(env, 1);
    int status = sav_write_core_problem(env, lp, filename);
    if (primal) {
        std::memcpy(d->rhs, saved_a, sizeof(double) * static_cast<size_t>(d->rows));
        std::memcpy(d->ub, saved_b, sizeof(double) * static_cast<size_t>(d->cols));
    } else {
        std::memcpy(d->obj, saved_a, sizeof(double) * static_cast<size_t>(d->cols));
    }
    mem_free(&saved_a), mem_free(&saved_b);
    return status;
}
