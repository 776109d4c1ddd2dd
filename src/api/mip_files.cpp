// MIP side-file exports: SOS, priority-order and MIP-start files read into arrays, read into
// a problem, and written from one.
#include "api/handle_frames.h"
#include "env/env.h"
#include "env/error_codes.h"
#include "env/errors.h"
#include "io/mip_files.h"
#include "io/tree_file.h"
#include "model/model.h"

extern "C" QVR_API int QVRsosread(QVRENVptr env, const char *filename, int ncols, char **colname,
                                  int *numsos_p, int *numsosnz_p, char **sostype_p,
                                  int **sospri_p, int **sosbeg_p, int **sosind_p,
                                  double **soswt_p) {
    // No problem is involved, so the environment is the only handle to check; names are matched
    // through the colname array that the caller supplies.
    if (!env_is_valid(env)) return QVRERR_NO_ENVIRONMENT;
    // The array outputs are pointers to pointers, so the reader can hand back arrays of its own.
    // QVRordread takes plain arrays instead, which the caller must provide with enough room.
    return err_finish(env, rd_sos_read(env, filename, ncols, colname, numsos_p, numsosnz_p,
                                       sostype_p, sospri_p, sosbeg_p, sosind_p, soswt_p));
}

extern "C" QVR_API int QVRordread(QVRENVptr env, const char *filename, int ncols, char **colname,
                                  int *cnt, int *indices, int *priority, int *direction) {
    if (!env_is_valid(env)) return QVRERR_NO_ENVIRONMENT;
    return err_finish(env, rd_ordread(env, filename, ncols, colname, cnt, indices, priority,
                                      direction));
}

// The writers take the problem as it is: a relaxed or fixed kind is not redirected.
template <class Writer>
static int write_side_file(Environment *env, Problem *lp, const char *filename, Writer write) {
    // The writer is called only when both handles have passed, and its status joins theirs at a
    // single api_finish. Any function taking an environment, a problem and a file name fits.
    int status = 0;
    if (!env_is_valid(env)) status = QVRERR_NO_ENVIRONMENT;
    else if (!api_lp_valid(env, lp)) status = QVRERR_NO_PROBLEM;
    else status = write(env, lp, filename);
    return api_finish(env, lp, status);
}

extern "C" QVR_API int QVRsoswrite(QVRENVptr env, QVRLPptr lp, const char *filename) {
    return write_side_file(env, lp, filename, rd_sos_write);
}

extern "C" QVR_API int QVRordwrite(QVRENVptr env, QVRLPptr lp, const char *filename) {
    return write_side_file(env, lp, filename, rd_ord_write);
}

extern "C" QVR_API int QVRmstwrite(QVRENVptr env, QVRLPptr lp, const char *filename) {
    return write_side_file(env, lp, filename, rd_mst_write);
}

template <class Reader>
static int read_side_file(Environment *env, Problem *lp, const char *filename, Reader read) {
    // The file is not read at all if the frame fails. Otherwise, the reader's status is reported
    // once on the way out.
    if (int status = api_frame_owner(env, lp)) return api_finish(env, lp, status);
    return api_finish(env, lp, read(env, lp, filename));
}

extern "C" QVR_API int QVRreadcopysos(QVRENVptr env, QVRLPptr lp, const char *filename) {
    return read_side_file(env, lp, filename, rd_readcopy_sos);
}

extern "C" QVR_API int QVRreadcopyorder(QVRENVptr env, QVRLPptr lp, const char *filename) {
    return read_side_file(env, lp, filename, rd_readcopy_order);
}

extern "C" QVR_API int QVRreadcopymipstart(QVRENVptr env, QVRLPptr lp, const char *filename) {
    return read_side_file(env, lp, filename, rd_readcopy_mipstart);
}

// ---- Tree files -------------------------------------------------------------------------------

extern "C" QVR_API int QVRtreewrite(QVRENVptr env, QVRLPptr lp, const char *filename) {
    if (!env_is_valid(env)) return QVRERR_NO_ENVIRONMENT;
    // The frame receives the address of lp and may put another handle there, so the tree is
    // written from the problem it selects. The side-file writers above do not do this.
    int status = api_frame_query(env, &lp);
    if (!status) status = tre_write_file(env, lp, filename);
    return api_finish(env, lp, status);
}

extern "C" QVR_API int QVRreadcopytree(QVRENVptr env, QVRLPptr lp, const char *filename) {
    if (!env_is_valid(env)) return QVRERR_NO_ENVIRONMENT;
    int status = api_frame_owner(env, lp);
    // Validity is tested separately after the owner frame, and only if that gave no error, so the
    // steps below work on a valid problem.
    if (!status && !lp_is_valid(lp)) status = QVRERR_NO_PROBLEM;
    // Pending additions are applied before the tree is read, so that the file is matched against
    // the finished model. Reading first would let a later flush change the model under the tree
    // just loaded.
    if (!status) status = solve_problem_make_current(env, lp);
    if (!status) status = tre_read_file(env, lp, filename);
    return api_finish(env, lp, status);
}
