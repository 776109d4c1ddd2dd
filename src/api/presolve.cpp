// Presolve exports: presolve on its own, the reduced problem, the discard, and the maps of
// primal and dual vectors and linear forms onto the reduced problem.
#include "api/handle_frames.h"
#include "env/env.h"
#include "env/error_codes.h"
#include "env/errors.h"
#include "model/model.h"
#include "io/sav_file.h"
#include "presolve/presolve.h"
#include "presolve/presolve_mip.h"
#include "solve/mip_presolve.h"
#include "solve/problem_changes.h"

// Guards the presolve routines with checks that vary by what each call needs, then passes the
// resulting status on. Unlike the pivoting exports, nearly all of these hand lp over by value and
// so act on the very problem the caller named; QVRpreslvwrite alone lets its frame replace it. The
// crush and uncrush calls share one argument order for both directions, with const marking the
// source. Most calls end in api_finish, but the two dual uncrushes end in err_finish, and the two
// index maps return an index with no status at all.
extern "C" QVR_API int QVRpresolve(QVRENVptr env, QVRLPptr lp, int method) {
    int status = api_frame_change(env, lp);
    // On a MIP the method argument is not used: the mode is fixed to MIP_PRESOLVE_CHANGES. Both
    // branches test the status, since a failed frame also falls through to the else.
    if (!status && lp_is_mip(lp)) status = solve_mip_presolve(env, lp, MIP_PRESOLVE_CHANGES);
    else if (!status) status = pre_presolve(env, lp, method);
    return api_finish(env, lp, status);
}

extern "C" QVR_API int QVRgetredlp(QVRENVptr env, QVRLPptr lp, QVRLPptr *redlp) {
    int status = 0;
    // The environment is tested first because api_lp_valid takes it as an argument. Nothing here
    // makes the problem current, in contrast to QVRgetprotected, and redlp is passed on untested.
    if (!env_is_valid(env)) status = QVRERR_NO_ENVIRONMENT;
    else if (!api_lp_valid(env, lp)) status = QVRERR_NO_PROBLEM;
    else status = pre_get_red_lp(lp, redlp);
    return api_finish(env, lp, status);
}

extern "C" QVR_API int QVRfreepresolve(QVRENVptr env, QVRLPptr lp) {
    int status = 0;
    if (!env_is_valid(env)) status = QVRERR_NO_ENVIRONMENT;
    else if (!api_lp_valid(env, lp)) status = QVRERR_NO_PROBLEM;
    else status = pre_free_presolve(env, lp);
    return api_finish(env, lp, status);
}

extern "C" QVR_API int QVRcrushx(QVRENVptr env, QVRLPptr lp, const double *x, double *prex) {
    int status = api_frame_family(env, lp);
    if (!status) status = crush_x(lp, x, prex);
    return api_finish(env, lp, status);
}

// The destination comes before the source here: x is written from prex. QVRcrushx has the same
// argument order but reads x and writes prex, so only the const qualifiers tell the two directions
// apart.
extern "C" QVR_API int QVRuncrushx(QVRENVptr env, QVRLPptr lp, double *x, const double *prex) {
    int status = api_frame_family(env, lp);
    if (!status) status = uncrush_x(lp, x, prex);
    return api_finish(env, lp, status);
}

extern "C" QVR_API int QVRcrushpi(QVRENVptr env, QVRLPptr lp, const double *pi, double *prepi) {
    int status = api_frame_family(env, lp);
    if (!status) status = crush_pi(lp, pi, prepi);
    return api_finish(env, lp, status);
}

// The two dual uncrushes return their handle and problem-kind checks without a message.
extern "C" QVR_API int QVRuncrushpi(QVRENVptr env, QVRLPptr lp, double *pi, const double *prepi) {
    // These early returns bypass err_finish, so only the outcome of the mapping itself goes
    // through it. Moving the tests into a frame that ends in api_finish would change what the
    // caller sees on a bad handle.
    if (!env_is_valid(env)) return QVRERR_NO_ENVIRONMENT;
    if (lp_of_other_family(env, lp)) return QVRERR_NO_PROBLEM;
    return err_finish(env, uncrush_pi(env, lp, pi, prepi));
}

// Takes x besides the two dual vectors: the gradient of a quadratic objective changes with the
// point, while that of a linear one does not.
extern "C" QVR_API int QVRqpuncrushpi(QVRENVptr env, QVRLPptr lp, double *pi,
                                      const double *prepi, const double *x) {
    if (!env_is_valid(env)) return QVRERR_NO_ENVIRONMENT;
    if (lp_of_other_family(env, lp)) return QVRERR_NO_PROBLEM;
    return err_finish(env, uncrush_pi_qp(env, lp, pi, prepi, x));
}

extern "C" QVR_API int QVRcrushform(QVRENVptr env, QVRLPptr lp, int len, const int *ind,
                                    const double *val, int *plen_p, double *poffset_p,
                                    int *pind, double *pval) {
    int status = api_frame_family(env, lp);
    if (!status)
        status = crush_form_core(env, lp, len, ind, val, plen_p, poffset_p, pind, pval, 1);
    return api_finish(env, lp, status);
}

extern "C" QVR_API int QVRuncrushform(QVRENVptr env, QVRLPptr lp, int len, const int *ind,
                                      const double *val, int *plen_p, double *poffset_p,
                                      int *pind, double *pval) {
    int status = api_frame_family(env, lp);
    if (!status) status = uncrush_form(env, lp, len, ind, val, plen_p, poffset_p, pind, pval);
    return api_finish(env, lp, status);
}

extern "C" QVR_API int QVRpreslvwrite(QVRENVptr env, QVRLPptr lp, const char *filename,
                                      double *objoffset_p) {
    int status = api_frame_query(env, &lp);
    // Tested after the frame, so with both a bad handle and a null objoffset_p the caller gets the
    // handle's error. The filename is not tested here and goes straight to the writer.
    if (!status && !objoffset_p) status = QVRERR_NULL_POINTER;
    if (!status) status = sav_write_presolved(env, lp, filename, objoffset_p);
    return api_finish(env, lp, status);
}

extern "C" QVR_API int QVRgetprestat(QVRENVptr env, QVRLPptr lp, int *prestat_p, int *pcstat,
                                     int *prstat, int *ocvars, int *ocrows) {
    int status = 0;
    if (!env_is_valid(env)) status = QVRERR_NO_ENVIRONMENT;
    else if (!lp_is_valid(lp) || lp_of_other_family(env, lp)) status = QVRERR_NO_PROBLEM;
    else status = pre_get_prestat(lp, prestat_p, pcstat, prstat, ocvars, ocrows);
    return api_finish(env, lp, status);
}

extern "C" QVR_API int QVRcopyprotected(QVRENVptr env, QVRLPptr lp, int cnt, const int *indices) {
    int status = api_frame_change(env, lp);
    if (!status) status = pre_copy_protected(env, lp, cnt, indices);
    return api_finish(env, lp, status);
}

extern "C" QVR_API int QVRgetprotected(QVRENVptr env, QVRLPptr lp, int *cnt_p, int *indices,
                                       int pspace, int *psurplus_p) {
    // Cleared before any check, so a caller who reads the counts after a failure, even one caused
    // by a bad environment, finds 0 and not an old value. Either pointer may be null.
    if (cnt_p) *cnt_p = 0;
    if (psurplus_p) *psurplus_p = 0;
    int status = 0;
    if (!env_is_valid(env)) status = QVRERR_NO_ENVIRONMENT;
    else if (!api_lp_valid(env, lp)) status = QVRERR_NO_PROBLEM;
    else status = solve_problem_make_current(env, lp);
    if (!status) status = pre_get_protected(lp, cnt_p, indices, pspace, psurplus_p);
    return api_finish(env, lp, status);
}

extern "C" QVR_API int QVRbasicpresolve(QVRENVptr env, QVRLPptr lp, double *redlb,
                                        double *redub, int *rstat) {
    int status = api_frame_owner(env, lp);
    if (!status) status = pre_basic_bounds(env, lp, redlb, redub, rstat);
    return api_finish(env, lp, status);
}

// A problem of another environment maps like a bad handle: the index comes back unchanged.
extern "C" QVR_API int QVREgetorigcolind(QVRENVptr env, QVRLPptr lp, int j) {
    // There is no status to signal a failure. With a foreign handle, j = 7 returns 7, which is
    // also the answer for a column that kept its index, so the result alone does not tell the two
    // apart.
    return lp_of_other_family(env, lp) ? j : pre_orig_col_ind(lp, j);
}

extern "C" QVR_API int QVREgetorigrowind(QVRENVptr env, QVRLPptr lp, int i) {
    return lp_of_other_family(env, lp) ? i : pre_orig_row_ind(lp, i);
}
