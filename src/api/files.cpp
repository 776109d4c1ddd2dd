// File exports: the MPS array readers, problem files, parameter-free solution reports.
#include "env/env.h"
#include "env/error_codes.h"
#include "env/errors.h"
#include "io/basis_copy.h"
#include "io/mps_reader.h"
#include "io/readcopy.h"
#include "io/solution_file.h"
#include "io/vector_file.h"
#include "model/model.h"
#include "simplex/basis_file.h"

// The output arguments of the MPS array readers, in their order.
#define MPS_CELL_ARGS                                                                             \
    ncols_p, nrows_p, nrim_p, objsen_p, obj_p, rhs_p, sense_p, matbeg_p, matcnt_p, matind_p,     \
        matval_p, lb_p, ub_p, rngval_p, rimrows_p, rimtypes_p, rimbeg_p, rimcnt_p, rimind_p,     \
        rimval_p, probname_p, objname_p, rhsname_p, rngname_p, bndname_p, colname_p,             \
        colnamestore_p, rowname_p, rownamestore_p, rimname_p, rimnamestore_p, colspace_p,        \
        rowspace_p, nzspace_p, rimspace_p, rimnzspace_p, colnamespace_p, rownamespace_p,         \
        rimnamespace_p

// The readers check the environment themselves: the file is read before any problem exists.
extern "C" QVR_API int QVRmpsread(QVR_MPS_READ_ARGS) {
    int status = mps_read_continuous(env, filename, mps_cells(MPS_CELL_ARGS));
    if (status) err_report(env, &status);
    return status;
}

extern "C" QVR_API int QVRmpsmread(QVR_MPS_READ_ARGS, char **ctype_p, int *numsos_p,
                                   int *numsosnz_p, char **sostype_p, int **sosbeg_p,
                                   int **sosind_p, double **soswt_p) {
    MpsCells c = mps_cells(MPS_CELL_ARGS);
    c.ctype = ctype_p;
    c.numsos = numsos_p, c.numsosnz = numsosnz_p;
    c.sostype = sostype_p, c.sosbeg = sosbeg_p, c.sosind = sosind_p, c.soswt = soswt_p;
    int status = mps_read_core(env, filename, &c);
    if (status) err_report(env, &status);
    return status;
}

extern "C" QVR_API int QVRreadcopyprob(QVRENVptr env, QVRLPptr lp, const char *filename,
                                       const char *filetype) {
    int status = 0;
    if (!env_valid(env)) return QVRERR_NO_ENVIRONMENT;
    if (!lp_is_valid(lp)) status = QVRERR_NO_PROBLEM;
    else status = rd_read_copy_prob(env, lp, filename, filetype);
    if (status) err_report(env, &status);
    return status;
}

extern "C" QVR_API int QVRwriteprob(QVRENVptr env, QVRLPptr lp, const char *filename,
                                    const char *filetype) {
    int status = 0;
    if (!env_valid(env)) return QVRERR_NO_ENVIRONMENT;
    if (!lp_is_valid(lp)) status = QVRERR_NO_PROBLEM;
    else status = rd_write_prob(env, lp, filename, filetype);
    if (status) err_report(env, &status);
    return status;
}

extern "C" QVR_API int QVRsolwrite(QVRENVptr env, QVRLPptr lp, QVRSolHeaderFn header,
                                   QVRSolSectionFn rowsection, QVRSolSectionFn columnsection,
                                   QVRSolRecordFn record, QVRSolSectionFn endsection,
                                   void *handle) {
    int status = lp_frame_query(env, &lp);
    if (!status)
        status = sol_write(env, lp, header, rowsection, columnsection, record, endsection,
                           handle);
    if (status) err_report(env, &status);
    return status;
}

extern "C" QVR_API int QVRwritesol(QVRENVptr env, QVRLPptr lp, const char *filename,
                                   const char *filetype) {
    int status = 0;
    if (!env_is_valid(env)) status = QVRERR_NO_ENVIRONMENT;
    else if (!lp_is_valid(lp)) status = QVRERR_NO_PROBLEM;
    else status = sol_write_file(env, lp, filename, filetype);
    if (status) err_report(env, &status);
    return status;
}

extern "C" QVR_API int QVRbinsolwrite(QVRENVptr env, QVRLPptr lp, const char *filename) {
    int status = lp_frame_query(env, &lp);
    if (!status) status = sol_write_binary(env, lp, filename);
    if (status) err_report(env, &status);
    return status;
}

extern "C" QVR_API int QVRtxtsolwrite(QVRENVptr env, QVRLPptr lp, const char *filename) {
    int status = lp_frame_query(env, &lp);
    if (!status) status = sol_write_text(env, lp, filename);
    if (status) err_report(env, &status);
    return status;
}

extern "C" QVR_API int QVRmbaseread(QVRENVptr env, const char *filename, int ncols, int nrows,
                                    char **colnames, char **rownames, int *cstat, int *rstat) {
    int status = bas_read_core(env, filename, ncols, nrows, colnames, rownames, cstat, rstat,
                               nullptr, nullptr, nullptr, BAS_READ_NORMAL);
    return err_finish(env, status);
}

extern "C" QVR_API int QVRmbasewrite(QVRENVptr env, QVRLPptr lp, const char *filename) {
    int status = lp_frame_query(env, &lp);
    if (!status) status = bas_write_problem(env, lp, filename);
    return err_finish(env, status);
}

extern "C" QVR_API int QVRreadcopybase(QVRENVptr env, QVRLPptr lp, const char *filename) {
    int status = lp_frame_query(env, &lp);
    if (!status) status = bas_readcopy(env, lp, filename);
    return err_finish(env, status);
}

extern "C" QVR_API int QVRvecwrite(QVRENVptr env, QVRLPptr lp, const char *filename) {
    int status = lp_frame_query(env, &lp);
    if (!status) status = vec_write(env, lp, filename);
    return err_finish(env, status);
}

extern "C" QVR_API int QVRreadcopyvec(QVRENVptr env, QVRLPptr lp, const char *filename) {
    int status = lp_frame_query(env, &lp);
    if (!status) status = vec_readcopy(env, lp, filename);
    return err_finish(env, status);
}
