// Exports of the quadratic objective: loading a general or a diagonal Q, the counts, one
// coefficient, the columns of Q, changing one coefficient, and a direction of negative
// curvature.
#include "api/handle_frames.h"
#include "env/env.h"
#include "env/errors.h"
#include "model/model.h"
#include "model/quadratic.h"
#include "qp/qp_factor.h"

// Loads, reads and edits the quadratic objective by passing each call to a qp_ routine once the
// handle has passed. The calls that alter Q share api_frame_model and stop at its first nonzero
// status. The reading calls take const handles and go through api_value or api_query, which run
// the checks and then call the getter they are given.
extern "C" QVR_API int QVRcopyquad(QVRENVptr env, QVRLPptr lp, const int *qmatbeg,
                                   const int *qmatcnt, const int *qmatind,
                                   const double *qmatval) {
    int status = api_frame_model(env, lp);
    if (!status) status = qp_copy_quad(env, lp, qmatbeg, qmatcnt, qmatind, qmatval);
    return api_finish(env, lp, status);
}

extern "C" QVR_API int QVRcopyqpsep(QVRENVptr env, QVRLPptr lp, const double *qsepvec) {
    int status = api_frame_model(env, lp);
    if (!status) status = qp_copy_qpsep(env, lp, qsepvec);
    return api_finish(env, lp, status);
}

extern "C" QVR_API int QVRgetnumqpnz(QVRCENVptr env, QVRCLPptr lp) {
    // The frame and the getter are passed as functions, so api_value does the checking as well as
    // the reading. The casts are needed because the frame takes non-const pointers.
    return api_value(const_cast<Environment *>(env), const_cast<Problem *>(lp), api_frame_query,
                     qp_get_num_qpnz);
}

extern "C" QVR_API int QVRgetnumquad(QVRCENVptr env, QVRCLPptr lp) {
    return api_value(const_cast<Environment *>(env), const_cast<Problem *>(lp), api_frame_query,
                     qp_get_num_quad);
}

extern "C" QVR_API int QVRgetqpcoef(QVRCENVptr env, QVRCLPptr lp, int rownum, int colnum,
                                    double *coef) {
    return api_query(env, lp, [&](Environment *, Problem *p) {
        return qp_get_qpcoef(p, rownum, colnum, coef);
    });
}

extern "C" QVR_API int QVRgetquad(QVRCENVptr env, QVRCLPptr lp, int *nzcnt, int *qmatbeg,
                                  int *qmatind, double *qmatval, int qmatspace, int *surplus,
                                  int begin, int end) {
    // Cleared ahead of the handle check, so both read 0 if the query never reaches qp_get_quad.
    // Null pointers are skipped.
    if (nzcnt) *nzcnt = 0;
    if (surplus) *surplus = 0;
    return api_query(env, lp, [&](Environment *e, Problem *p) {
        return qp_get_quad(e, p, nzcnt, qmatbeg, qmatind, qmatval, qmatspace, surplus, begin,
                           end);
    });
}

extern "C" QVR_API int QVRchgqpcoef(QVRENVptr env, QVRLPptr lp, int i, int j, double newvalue) {
    int status = api_frame_model(env, lp);
    if (!status) status = qp_chg_qpcoef(env, lp, i, j, newvalue);
    return api_finish(env, lp, status);
}

extern "C" QVR_API int QVRqpindefcertificate(QVRENVptr env, QVRLPptr lp, double *x) {
    // The lambda gets its environment and problem from api_handle_call and must use e and p, not
    // the outer env and lp.
    return api_handle_call(env, lp, [&](Environment *e, Problem *p) {
        return qp_indef_certificate(e, p, x);
    });
}
