// Basis and tableau access exports: rows and columns of the basis inverse and the tableau,
// solves with the basis, the basis header, and a basis from partial statuses.
#include "api/handle_frames.h"
#include "env/env.h"
#include "env/error_codes.h"
#include "env/errors.h"
#include "solve/tableau.h"
#include "model/model.h"

// Gives access to the basis inverse, the tableau and the basis header, one thin export per
// operation. Nearly all follow one path: api_frame_query checks the handles and may change lp
// through its address, the tab function runs only if that gave 0, and api_finish closes the call
// in either case. Indices and arrays go down untested. QVRcopypartialbase is the exception, with
// handle tests of its own.
extern "C" QVR_API int QVRbinvacol(QVRENVptr env, QVRLPptr lp, int j, double *x) {
    int status = api_frame_query(env, &lp);
    if (!status) status = tab_binvacol(env, lp, j, x, "QVRbinvacol");
    return api_finish(env, lp, status);
}

extern "C" QVR_API int QVRbinvcol(QVRENVptr env, QVRLPptr lp, int i, double *x) {
    int status = api_frame_query(env, &lp);
    if (!status) status = tab_binvcol(env, lp, i, x);
    return api_finish(env, lp, status);
}

extern "C" QVR_API int QVRbinvrow(QVRENVptr env, QVRLPptr lp, int p, double *y) {
    int status = api_frame_query(env, &lp);
    if (!status) status = tab_binvrow(env, lp, p, y);
    return api_finish(env, lp, status);
}

extern "C" QVR_API int QVRbinvarow(QVRENVptr env, QVRLPptr lp, int p, double *z) {
    int status = api_frame_query(env, &lp);
    if (!status) status = tab_binvarow(env, lp, p, z);
    return api_finish(env, lp, status);
}

// The solve takes the problem and a single array, with no separate right-hand side and no
// environment.
extern "C" QVR_API int QVRftran(QVRENVptr env, QVRLPptr lp, double *x) {
    int status = api_frame_query(env, &lp);
    if (!status) status = tab_ftran(lp, x);
    return api_finish(env, lp, status);
}

// The counterpart of QVRftran for the transposed system, under the same frame.
extern "C" QVR_API int QVRbtran(QVRENVptr env, QVRLPptr lp, double *y) {
    int status = api_frame_query(env, &lp);
    if (!status) status = tab_btran(lp, y);
    return api_finish(env, lp, status);
}

extern "C" QVR_API int QVRgetbhead(QVRENVptr env, QVRLPptr lp, int *head, double *x) {
    int status = api_frame_query(env, &lp);
    if (!status) status = tab_get_bhead(lp, head, x);
    return api_finish(env, lp, status);
}

extern "C" QVR_API int QVRgetijrow(QVRENVptr env, QVRLPptr lp, int i, int j, int *p) {
    int status = api_frame_query(env, &lp);
    if (!status) status = tab_get_ijrow(lp, i, j, p);
    return api_finish(env, lp, status);
}

extern "C" QVR_API int QVRgetobjoffset(QVRENVptr env, QVRLPptr lp, double *offset) {
    int status = api_frame_query(env, &lp);
    if (!status) status = tab_get_obj_offset(lp, offset);
    return api_finish(env, lp, status);
}

extern "C" QVR_API int QVRcopypartialbase(QVRENVptr env, QVRLPptr lp, int ccnt,
                                          const int *cindices, const int *cstat, int rcnt,
                                          const int *rindices, const int *rstat) {
    // The tests are written out because this export does not use api_frame_query. Their order
    // matters: the handle check uses env, so env must be found valid first. Whichever branch is
    // taken, one status reaches api_finish.
    int status = 0;
    if (!env_is_valid(env)) status = QVRERR_NO_ENVIRONMENT;
    else if (!api_check_handle(env, &lp)) status = QVRERR_NO_PROBLEM;
    else status = tab_copy_partial_base(env, lp, ccnt, cindices, cstat, rcnt, rindices, rstat);
    return api_finish(env, lp, status);
}
