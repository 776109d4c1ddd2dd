// File exports: the MPS array readers, problem files, parameter-free solution reports.
#include "api/api_b.h"
#include "env/env.h"
#include "env/error_codes.h"
#include "env/errors.h"
#include "io/basis_copy.h"
#include "io/lp_format.h"
#include "io/mps_reader.h"
#include "io/mps_write.h"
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

extern "C" QVR_API int QVRmpsqread(QVR_MPS_READ_ARGS, char **ctype_p, int *numsos_p,
                                   int *numsosnz_p, char **sostype_p, int **sosbeg_p,
                                   int **sosind_p, double **soswt_p, int **qmatbeg_p,
                                   int **qmatcnt_p, int **qmatind_p, double **qmatval_p,
                                   int *qmatspace_p) {
    MpsCells c = mps_cells(MPS_CELL_ARGS);
    c.ctype = ctype_p;
    c.numsos = numsos_p, c.numsosnz = numsosnz_p;
    c.sostype = sostype_p, c.sosbeg = sosbeg_p, c.sosind = sosind_p, c.soswt = soswt_p;
    c.qbeg = qmatbeg_p, c.qcnt = qmatcnt_p, c.qind = qmatind_p, c.qval = qmatval_p;
    c.qspace = qmatspace_p;
    return err_finish(env, mps_read_core(env, filename, &c));
}

// The outputs every LP array reader returns, in their order.
static LpReadCells lp_cells(int *ncols_p, int *nrows_p, int *objsen_p, double **obj_p,
                            double **rhs_p, char **sense_p, int **matbeg_p, int **matcnt_p,
                            int **matind_p, double **matval_p, double **lb_p, double **ub_p,
                            char **objname_p, char **rhsname_p, char ***colname_p,
                            char **colnamestore_p, char ***rowname_p, char **rownamestore_p,
                            int *colspace_p, int *rowspace_p, int *nzspace_p,
                            int *colnamespace_p, int *rownamespace_p) {
    LpReadCells c = {};
    c.ncols = ncols_p, c.nrows = nrows_p, c.objsen = objsen_p;
    c.obj = obj_p, c.rhs = rhs_p, c.sense = sense_p;
    c.matbeg = matbeg_p, c.matcnt = matcnt_p, c.matind = matind_p, c.matval = matval_p;
    c.lb = lb_p, c.ub = ub_p, c.objname = objname_p, c.rhsname = rhsname_p;
    c.colname = colname_p, c.colstore = colnamestore_p;
    c.rowname = rowname_p, c.rowstore = rownamestore_p;
    c.colspace = colspace_p, c.rowspace = rowspace_p, c.nzspace = nzspace_p;
    c.colnamespace = colnamespace_p, c.rownamespace = rownamespace_p;
    return c;
}

#define LP_CELL_ARGS                                                                              \
    ncols_p, nrows_p, objsen_p, obj_p, rhs_p, sense_p, matbeg_p, matcnt_p, matind_p, matval_p,   \
        lb_p, ub_p, objname_p, rhsname_p, colname_p, colnamestore_p, rowname_p,                 \
        rownamestore_p, colspace_p, rowspace_p, nzspace_p, colnamespace_p, rownamespace_p

extern "C" QVR_API int QVRlpread(QVR_LP_READ_ARGS) {
    LpReadCells c = lp_cells(LP_CELL_ARGS);
    return err_finish(env, lpf_read_core(env, nullptr, filename, &c));
}

extern "C" QVR_API int QVRlpmread(QVR_LP_READ_ARGS, char **ctype_p) {
    LpReadCells c = lp_cells(LP_CELL_ARGS);
    c.ctype = ctype_p;
    if (!ctype_p) return err_finish(env, env_valid(env) ? QVRERR_NULL_POINTER : QVRERR_NO_ENVIRONMENT);
    return err_finish(env, lpf_read_core(env, nullptr, filename, &c));
}

extern "C" QVR_API int QVRlpqread(QVR_LP_READ_ARGS, char **ctype_p, int **qmatbeg_p,
                                  int **qmatcnt_p, int **qmatind_p, double **qmatval_p,
                                  int *qmatspace_p) {
    LpReadCells c = lp_cells(LP_CELL_ARGS);
    c.ctype = ctype_p;
    c.qbeg = qmatbeg_p, c.qcnt = qmatcnt_p, c.qind = qmatind_p, c.qval = qmatval_p;
    c.qspace = qmatspace_p;
    if (!ctype_p || !qmatspace_p)
        return err_finish(env, env_valid(env) ? QVRERR_NULL_POINTER : QVRERR_NO_ENVIRONMENT);
    return err_finish(env, lpf_read_core(env, nullptr, filename, &c));
}

extern "C" QVR_API int QVRlpwrite(QVRENVptr env, QVRLPptr lp, const char *filename) {
    if (!env_valid(env)) return QVRERR_NO_ENVIRONMENT;
    if (!api_lp_valid(env, lp)) return err_finish(env, QVRERR_NO_PROBLEM);
    return err_finish(env, lpf_write_core(env, lp, filename, 0));
}

extern "C" QVR_API int QVRlprewrite(QVRENVptr env, QVRLPptr lp, const char *filename) {
    if (!env_valid(env)) return QVRERR_NO_ENVIRONMENT;
    if (!api_lp_valid(env, lp)) return err_finish(env, QVRERR_NO_PROBLEM);
    return err_finish(env, lpf_write_core(env, lp, filename, 1));
}

extern "C" QVR_API int QVRmpswrite(QVRENVptr env, QVRLPptr lp, const char *filename) {
    if (!env_valid(env)) return QVRERR_NO_ENVIRONMENT;
    if (lp_of_other_env(env, lp)) return err_finish(env, QVRERR_NO_PROBLEM);
    return err_finish(env, mps_write_core(env, lp, filename, 0));
}

extern "C" QVR_API int QVRmpsrewrite(QVRENVptr env, QVRLPptr lp, const char *filename) {
    if (!env_valid(env)) return QVRERR_NO_ENVIRONMENT;
    if (lp_of_other_env(env, lp)) return err_finish(env, QVRERR_NO_PROBLEM);
    return err_finish(env, mps_write_core(env, lp, filename, 1));
}

extern "C" QVR_API int QVRdualwrite(QVRENVptr env, QVRLPptr lp, const char *filename,
                                    double *objshift) {
    if (!env_valid(env)) return QVRERR_NO_ENVIRONMENT;
    if (lp_of_other_env(env, lp)) return err_finish(env, QVRERR_NO_PROBLEM);
    return err_finish(env, dual_write_core(env, lp, filename, objshift));
}

extern "C" QVR_API int QVRreadcopyprob(QVRENVptr env, QVRLPptr lp, const char *filename,
                                       const char *filetype) {
    int status = 0;
    if (!env_valid(env)) return QVRERR_NO_ENVIRONMENT;
    if (!api_lp_valid(env, lp)) status = QVRERR_NO_PROBLEM;
    else status = rd_read_copy_prob(env, lp, filename, filetype);
    if (api_lp_valid(env, lp)) lp_apply_effects(env, lp);
    if (status) err_report(env, &status);
    return status;
}

extern "C" QVR_API int QVRwriteprob(QVRENVptr env, QVRLPptr lp, const char *filename,
                                    const char *filetype) {
    int status = 0;
    if (!env_valid(env)) return QVRERR_NO_ENVIRONMENT;
    if (!api_lp_valid(env, lp)) status = QVRERR_NO_PROBLEM;
    else status = rd_write_prob(env, lp, filename, filetype);
    if (status) err_report(env, &status);
    return status;
}

extern "C" QVR_API int QVRsolwrite(QVRENVptr env, QVRLPptr lp, QVRSolHeaderFn header,
                                   QVRSolSectionFn rowsection, QVRSolSectionFn columnsection,
                                   QVRSolRecordFn record, QVRSolSectionFn endsection,
                                   void *handle) {
    int status = api_frame_query(env, &lp);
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
    else if (!api_lp_valid(env, lp)) status = QVRERR_NO_PROBLEM;
    else status = sol_write_file(env, lp, filename, filetype);
    if (status) err_report(env, &status);
    return status;
}

extern "C" QVR_API int QVRbinsolwrite(QVRENVptr env, QVRLPptr lp, const char *filename) {
    int status = api_frame_query(env, &lp);
    if (!status) status = sol_write_binary(env, lp, filename);
    if (status) err_report(env, &status);
    return status;
}

extern "C" QVR_API int QVRtxtsolwrite(QVRENVptr env, QVRLPptr lp, const char *filename) {
    int status = api_frame_query(env, &lp);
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
    int status = api_frame_query(env, &lp);
    if (!status) status = bas_write_problem(env, lp, filename);
    return api_finish(env, lp, status);
}

extern "C" QVR_API int QVRreadcopybase(QVRENVptr env, QVRLPptr lp, const char *filename) {
    int status = api_frame_query(env, &lp);
    if (!status) status = bas_readcopy(env, lp, filename);
    return api_finish(env, lp, status);
}

extern "C" QVR_API int QVRvecwrite(QVRENVptr env, QVRLPptr lp, const char *filename) {
    int status = api_frame_query(env, &lp);
    if (!status) status = vec_write(env, lp, filename);
    return api_finish(env, lp, status);
}

extern "C" QVR_API int QVRreadcopyvec(QVRENVptr env, QVRLPptr lp, const char *filename) {
    int status = api_frame_query(env, &lp);
    if (!status) status = vec_readcopy(env, lp, filename);
    return api_finish(env, lp, status);
}
