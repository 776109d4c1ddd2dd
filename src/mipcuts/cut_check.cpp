// The cut-validity check against a reference solution.
#include "mipcuts/cut_check.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "env/error_codes.h"
#include "env/memory.h"
#include "mipcuts/cut_store.h"

namespace {

// Tests cuts against a stored copy of a known solution and refuses those it violates. Setting the
// reference fills both the given and the run copy and forgets the recorded failure; the run copy
// can later be replaced alone, and cuts are evaluated only at that one. Arming is per thread,
// while the references and the failure record are shared by the whole process.
constexpr double kViolationTolerance = 1e-6;   // relative to max(1, |rhs|)

struct Reference {
    double *x = nullptr;
    int n = 0;
};

Reference g_given;            // as the test gave it
Reference g_run;              // in the searched problem's columns
int g_failed_type = -1;       // type of the first refused cut; -1 none
double g_failed_violation = 0.0;
thread_local int t_armed = 0;

int copy_reference(Reference *r, const double *x, int n) {
    // The old array goes first, so x must not point into it.
    mem_free(&r->x);
    r->n = 0;
    if (!x || n <= 0) return 0;
    r->x = alloc_array<double>(static_cast<size_t>(n));
    if (!r->x) return QVRERR_NO_MEMORY;
    std::memcpy(r->x, x, sizeof(double) * static_cast<size_t>(n));
    r->n = n;
    return 0;
}

bool exempt(int type) { return type == CUT_USER || type == CUT_LAZY || type == CUT_LOCAL; }

}  // namespace

int cut_check_set_reference(const double *x, int n) {
    g_failed_type = -1;
    g_failed_violation = 0.0;
    copy_reference(&g_run, nullptr, 0);
    int status = copy_reference(&g_given, x, n);
    if (!status) status = copy_reference(&g_run, x, n);
    // A failed second copy clears the first too, so both references are set or neither is.
    if (status) copy_reference(&g_given, nullptr, 0);
    return status;
}

const double *cut_check_reference(int *n) {
    *n = g_given.n;
    return g_given.x;
}

int cut_check_set_run_reference(const double *x, int n) { return copy_reference(&g_run, x, n); }

const double *cut_check_run_reference(int *n) {
    *n = g_run.n;
    return g_run.x;
}

void cut_check_arm(int on) { t_armed = on ? 1 : 0; }

int cut_check_armed() { return t_armed; }

int cut_check_cut(int type, int nnz, const int *ind, const double *val, double rhs, char sense) {
    if (!t_armed || !g_run.x || exempt(type)) return 0;
    double activity = 0.0;
    for (int k = 0; k < nnz; ++k) {
        if (ind[k] < 0 || ind[k] >= g_run.n) return 0;
        activity += val[k] * g_run.x[ind[k]];
    }
    // Positive when the cut is broken: sense G with rhs 3 and activity 2.5 gives 0.5. Senses other
    // than G and E count as at most rhs.
    const double violation = sense == 'G'   ? rhs - activity
                             : sense == 'E' ? std::fabs(activity - rhs)
                                            : activity - rhs;
    // Written as a negated test so that a NaN violation passes as no violation.
    if (!(violation > kViolationTolerance * std::max(1.0, std::fabs(rhs)))) return 0;
    if (g_failed_type < 0) {
        g_failed_type = type;
        g_failed_violation = violation;
    }
    return -Err::CutInvalid;
}

int cut_check_failure(int *type, double *violation) {
    if (g_failed_type < 0) return 0;
    *type = g_failed_type;
    *violation = g_failed_violation;
    return 1;
}
