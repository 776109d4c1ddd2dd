// Exports of the binary problem files and their relatives: SAV writing and the three SAV array
// readers, the perturbed SAV writers, and the set-partitioning reader.
#include "api/api_b.h"
#include "env/env.h"
#include "env/error_codes.h"
#include "env/errors.h"
#include "io/par_read.h"
#include "io/sav_file.h"
#include "model/model.h"

extern "C" QVR_API int QVRsavwrite(QVRENVptr env, QVRLPptr lp, const char *filename) {
    if (!env_is_valid(env)) return QVRERR_NO_ENVIRONMENT;
    if (lp_of_other_env(env, lp)) return err_finish(env, QVRERR_NO_PROBLEM);
    return sav_write_prob(env, lp, filename);
}

// The LP cells of the SAV array readers, in their argument order.
static SavCells sav_lp_cells(int *ncols_p, int *nrows_p, int *nthird_p, int *objsen_p,
                             double **obj_p, double **rhs_p, char **sense_p, int **matbeg_p,
                             int **matcnt_p, int **matind_p, double **matval_p, double **lb_p,
                             double **ub_p, double **rngval_p, int **resa1_p, int **resa2_p,
                             int **resa3_p, int **resa4_p, int **resbind_p, double **resbval_p,
                             char **probname_p, char **objname_p, char **rhsname_p,
                             char **rngname_p, char **bndname_p, char ***colname_p,
                             char **colnamestore_p, char ***rowname_p, char **rownamestore_p,
                             char ***thirdname_p, char **thirdnamestore_p, int *colspace_p,
                             int *rowspace_p, int *nzspace_p, int *resacnt_p, int *resbcnt_p,
                             int *colnamespace_p, int *rownamespace_p, int *thirdnamespace_p) {
    SavCells c = {};
    c.ncols = ncols_p, c.nrows = nrows_p, c.nthird = nthird_p, c.objsen = objsen_p;
    c.obj = obj_p, c.rhs = rhs_p, c.sense = sense_p;
    c.matbeg = matbeg_p, c.matcnt = matcnt_p, c.matind = matind_p, c.matval = matval_p;
    c.lb = lb_p, c.ub = ub_p, c.rngval = rngval_p;
    c.reserved_a[0] = resa1_p, c.reserved_a[1] = resa2_p, c.reserved_a[2] = resa3_p;
    c.reserved_a[3] = resa4_p, c.reserved_b_int = resbind_p, c.reserved_b_dbl = resbval_p;
    c.probname = probname_p, c.objname = objname_p, c.rhsname = rhsname_p;
    c.rngname = rngname_p, c.bndname = bndname_p;
    c.colname = colname_p, c.colstore = colnamestore_p;
    c.rowname = rowname_p, c.rowstore = rownamestore_p;
    c.thirdname = thirdname_p, c.thirdstore = thirdnamestore_p;
    c.colspace = colspace_p, c.rowspace = rowspace_p, c.nzspace = nzspace_p;
    c.count_a = resacnt_p, c.count_b = resbcnt_p;
    c.colnamespace = colnamespace_p, c.rownamespace = rownamespace_p;
    c.thirdnamespace = thirdnamespace_p;
    return c;
}

#define SAV_LP_CELL_ARGS                                                                          \
    ncols_p, nrows_p, nthird_p, objsen_p, obj_p, rhs_p, sense_p, matbeg_p, matcnt_p, matind_p,   \
        matval_p, lb_p, ub_p, rngval_p, resa1_p, resa2_p, resa3_p, resa4_p, resbind_p,           \
        resbval_p, probname_p, objname_p, rhsname_p, rngname_p, bndname_p, colname_p,            \
        colnamestore_p, rowname_p, rownamestore_p, thirdname_p, thirdnamestore_p, colspace_p,    \
        rowspace_p, nzspace_p, resacnt_p, resbcnt_p, colnamespace_p, rownamespace_p,             \
        thirdnamespace_p

static void sav_mip_cells(SavCells &c, char **ctype_p, int *numsos_p, int *numsosnz_p,
                          char **sostype_p, int **sospri_p, int **sosbeg_p, int **sosind_p,
                          double **soswt_p) {
    c.ctype = ctype_p, c.numsos = numsos_p, c.numsosnz = numsosnz_p, c.sostype = sostype_p;
    c.sospri = sospri_p, c.sosbeg = sosbeg_p, c.sosind = sosind_p, c.soswt = soswt_p;
}

#define SAV_MIP_CELL_ARGS                                                                         \
    ctype_p, numsos_p, numsosnz_p, sostype_p, sospri_p, sosbeg_p, sosind_p, soswt_p

extern "C" QVR_API int QVRsavread(QVR_SAV_READ_ARGS, int **cstat_p, int **rstat_p) {
    SavCells c = sav_lp_cells(SAV_LP_CELL_ARGS);
    c.cstat = cstat_p, c.rstat = rstat_p;
    return err_finish(env, sav_read_cells(env, filename, c, SavCellSet::Lp));
}

extern "C" QVR_API int QVRsavmread(QVR_SAV_READ_ARGS, QVR_SAV_MIP_ARGS, int **cstat_p,
                                   int **rstat_p) {
    SavCells c = sav_lp_cells(SAV_LP_CELL_ARGS);
    sav_mip_cells(c, SAV_MIP_CELL_ARGS);
    c.cstat = cstat_p, c.rstat = rstat_p;
    return err_finish(env, sav_read_cells(env, filename, c, SavCellSet::Mip));
}

extern "C" QVR_API int QVRsavqread(QVR_SAV_READ_ARGS, QVR_SAV_MIP_ARGS, int **qmatbeg_p,
                                   int **qmatcnt_p, int **qmatind_p, double **qmatval_p,
                                   int *qnz_p, int **cstat_p, int **rstat_p) {
    SavCells c = sav_lp_cells(SAV_LP_CELL_ARGS);
    sav_mip_cells(c, SAV_MIP_CELL_ARGS);
    c.qmatbeg = qmatbeg_p, c.qmatcnt = qmatcnt_p, c.qmatind = qmatind_p, c.qmatval = qmatval_p;
    c.qnz = qnz_p;
    c.cstat = cstat_p, c.rstat = rstat_p;
    return err_finish(env, sav_read_cells(env, filename, c, SavCellSet::Quadratic));
}

extern "C" QVR_API int QVRpperwrite(QVRENVptr env, QVRLPptr lp, const char *filename,
                                    double epsilon) {
    int status = api_frame_query(env, &lp);
    if (!status) status = sav_write_perturbed(env, lp, filename, epsilon, PerturbSide::Primal);
    return api_finish(env, lp, status);
}

extern "C" QVR_API int QVRdperwrite(QVRENVptr env, QVRLPptr lp, const char *filename,
                                    double epsilon) {
    int status = api_frame_query(env, &lp);
    if (!status) status = sav_write_perturbed(env, lp, filename, epsilon, PerturbSide::Dual);
    return api_finish(env, lp, status);
}

extern "C" QVR_API int QVRparread(QVRENVptr env, const char *filename, int *ncols_p,
                                  int *nrows_p, int *objsen_p, double **obj_p, double **rhs_p,
                                  char **sense_p, int **matbeg_p, int **matcnt_p, int **matind_p,
                                  double **matval_p, double **lb_p, double **ub_p,
                                  int *colspace_p, int *rowspace_p, int *nzspace_p,
                                  char **ctype_p) {
    ParCells c = {ncols_p, nrows_p, objsen_p, obj_p, rhs_p, sense_p, matbeg_p, matcnt_p,
                  matind_p, matval_p, lb_p, ub_p, colspace_p, rowspace_p, nzspace_p, ctype_p};
    return err_finish(env, par_read_core(env, filename, c));
}
