// Exports of the names: row and column names, the problem and objective names, the index of a
// name, renaming and deleting the names.
#include "api/handle_frames.h"
#include "env/env.h"
#include "env/errors.h"
#include "model/model.h"
#include "model/operations.h"

extern "C" QVR_API int QVRgetcolname(QVRCENVptr cenv, QVRCLPptr clp, char **name, char *namestore,
                                     int storespace, int *surplus, int begin, int end) {
    // Cleared before the handles are checked, so a call that never reaches the lambda leaves 0 and
    // not the caller's old value. A null surplus is allowed here.
    if (surplus) *surplus = 0;
    return api_query(cenv, clp, [&](Environment *env, Problem *lp) {
        return lp_get_col_name(env, lp, name, namestore, storespace, surplus, begin, end);
    });
}

extern "C" QVR_API int QVRgetrowname(QVRCENVptr cenv, QVRCLPptr clp, char **name, char *namestore,
                                     int storespace, int *surplus, int begin, int end) {
    if (surplus) *surplus = 0;
    // The const handles go in, and the lambda gets back the non-const pointers that
    // lp_get_row_name is called with.
    return api_query(cenv, clp, [&](Environment *env, Problem *lp) {
        return lp_get_row_name(env, lp, name, namestore, storespace, surplus, begin, end);
    });
}

extern "C" QVR_API int QVRgetprobname(QVRCENVptr cenv, QVRCLPptr clp, char *buf, int bufspace,
                                      int *surplus) {
    // Makes the buffer an empty, terminated string before anything can fail. The bufspace test
    // matters because a buffer of size 0 has no byte to hold the terminator.
    if (buf && bufspace > 0) buf[0] = '\0';
    if (surplus) *surplus = 0;
    return api_query(cenv, clp, [&](Environment *env, Problem *lp) {
        return lp_get_prob_name(env, lp, buf, bufspace, surplus);
    });
}

extern "C" QVR_API int QVRgetobjname(QVRCENVptr cenv, QVRCLPptr clp, char *buf, int bufspace,
                                     int *surplus) {
    // As for the problem name, the buffer and surplus are set before api_query, so they are
    // defined even when the query body is not run.
    if (buf && bufspace > 0) buf[0] = '\0';
    if (surplus) *surplus = 0;
    return api_query(cenv, clp, [&](Environment *env, Problem *lp) {
        return lp_get_obj_name(env, lp, buf, bufspace, surplus);
    });
}

// Unlike the name getters, nothing is preset: if the lambda is not run, *index keeps the value the
// caller had in it.
extern "C" QVR_API int QVRgetcolindex(QVRCENVptr cenv, QVRCLPptr clp, const char *name,
                                      int *index) {
    return api_query(cenv, clp, [&](Environment *env, Problem *lp) {
        return lp_get_col_index(env, lp, name, index);
    });
}

extern "C" QVR_API int QVRgetrowindex(QVRCENVptr cenv, QVRCLPptr clp, const char *name,
                                      int *index) {
    return api_query(cenv, clp, [&](Environment *env, Problem *lp) {
        return lp_get_row_index(env, lp, name, index);
    });
}

// The lookup runs only when api_frame_model returns 0, but api_finish is called on both paths and
// its result is what the caller sees. An early return would skip that closing step.
extern "C" QVR_API int QVRchgrowname(QVRENVptr env, QVRLPptr lp, int cnt, const int *indices,
                                     char **newname) {
    int status = api_frame_model(env, lp);
    if (!status) status = lp_chg_row_name(env, lp, cnt, indices, newname);
    return api_finish(env, lp, status);
}

extern "C" QVR_API int QVRchgcolname(QVRENVptr env, QVRLPptr lp, int cnt, const int *indices,
                                     char **newname) {
    int status = api_frame_model(env, lp);
    if (!status) status = lp_chg_col_name(env, lp, cnt, indices, newname);
    return api_finish(env, lp, status);
}

// Passes key and ij on unchecked; lp_chg_name decides what they select. The frame is the same as
// for the two list renames.
extern "C" QVR_API int QVRchgname(QVRENVptr env, QVRLPptr lp, int key, int ij,
                                  const char *newname) {
    int status = api_frame_model(env, lp);
    if (!status) status = lp_chg_name(env, lp, key, ij, newname);
    return api_finish(env, lp, status);
}

extern "C" QVR_API int QVRdelnames(QVRENVptr env, QVRLPptr lp) {
    // Opens with api_frame_change, where the renaming exports use api_frame_model; the closing
    // api_finish is the same.
    int status = api_frame_change(env, lp);
    if (!status) status = lp_del_names(env, lp);
    return api_finish(env, lp, status);
}
