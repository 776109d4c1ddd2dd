// Exports that delete rows and columns, by range or by a set of marks.
#include "api/handle_frames.h"
#include "env/env.h"
#include "env/errors.h"
#include "model/model.h"
#include "model/operations.h"

// Deletion works in two forms, a begin and end pair or a delstat array of marks, each for rows and
// for columns. All four exports check the handles with api_frame_model, call the lp_ function only
// on status 0 and finish in api_finish. The delstat array is not const, so the called function can
// write to it.
extern "C" QVR_API int QVRdelrows(QVRENVptr env, QVRLPptr lp, int begin, int end) {
    int status = api_frame_model(env, lp);
    if (!status) status = lp_del_rows(env, lp, begin, end);
    return api_finish(env, lp, status);
}

extern "C" QVR_API int QVRdelcols(QVRENVptr env, QVRLPptr lp, int begin, int end) {
    int status = api_frame_model(env, lp);
    if (!status) status = lp_del_cols(env, lp, begin, end);
    return api_finish(env, lp, status);
}

extern "C" QVR_API int QVRdelsetrows(QVRENVptr env, QVRLPptr lp, int *delstat) {
    int status = api_frame_model(env, lp);
    if (!status) status = lp_del_set_rows(env, lp, delstat);
    return api_finish(env, lp, status);
}

extern "C" QVR_API int QVRdelsetcols(QVRENVptr env, QVRLPptr lp, int *delstat) {
    int status = api_frame_model(env, lp);
    if (!status) status = lp_del_set_cols(env, lp, delstat);
    return api_finish(env, lp, status);
}
