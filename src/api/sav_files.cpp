// Exports of the binary problem files and their relatives: SAV writing and the three SAV array
// readers, the perturbed SAV writers, and the set-partitioning reader.
#include "api/handle_frames.h"
#include "api/model_outputs.h"
#include "env/env.h"
#include "env/error_codes.h"
#include "env/errors.h"
#include "io/par_read.h"
#include "io/sav_file.h"
#include "model/model.h"
#include "model/model_data.h"

// Moves problems between binary files and callers: one export writes a problem out, two write
// perturbed forms of it, and four read a file into arrays given back through output pointers. A
// reader tests the environment, then the pointers it requires, so a bad call is refused before the
// file is touched. The read fills a ModelData, and for the SAV readers a SavExtras too; the
// outputs are given from these before either is freed. The status of the read is kept to the end,
// so the outputs are written after a failed read as well.
extern "C" QVR_API int QVRsavwrite(QVRENVptr env, QVRLPptr lp, const char *filename) {
    if (!env_is_valid(env)) return QVRERR_NO_ENVIRONMENT;
    if (lp_of_other_env(env, lp)) return err_finish(env, QVRERR_NO_PROBLEM);
    return sav_write_prob(env, lp, filename);
}

// ---- SAV array readers ----------------------------------------------------------------------

// The outputs every SAV array reader requires are given.
#define SAV_OUTPUTS_GIVEN                                                                         \
    api_all_given({ncols_p, nrows_p, nthird_p, objsen_p, obj_p, rhs_p, sense_p, matbeg_p,       \
                   matcnt_p, matind_p, matval_p, lb_p, ub_p, rngval_p, resa1_p, resa2_p,        \
                   resa3_p, resa4_p, resbind_p, resbval_p, probname_p, objname_p, rhsname_p,    \
                   rngname_p, bndname_p, colname_p, colnamestore_p, rowname_p,                  \
                   rownamestore_p, thirdname_p, thirdnamestore_p, colspace_p, rowspace_p,       \
                   nzspace_p, resacnt_p, resbcnt_p, colnamespace_p, rownamespace_p,             \
                   thirdnamespace_p, cstat_p, rstat_p})
// The same for the outputs of the column types and sets.
#define SAV_MIP_OUTPUTS_GIVEN                                                                     \
    api_all_given({ctype_p, numsos_p, numsosnz_p, sostype_p, sospri_p, sosbeg_p, sosind_p,      \
                   soswt_p})

// The model and extras a SAV array read gave (empty ones after a failure), handed to the
// outputs every SAV array reader has.
#define SAV_GIVE_OUTPUTS(m, x)                                                                    \
    do {                                                                                          \
        api_give_counts(m, ncols_p, nrows_p, objsen_p);                                           \
        *nthird_p = (x).nthird;                                                                   \
        api_give_lp(m, obj_p, rhs_p, sense_p, matbeg_p, matcnt_p, matind_p, matval_p, lb_p, ub_p); \
        api_give(rngval_p, &(m)->rngval);                                                         \
        api_give(resa1_p, &(x).reserved_a[0]), api_give(resa2_p, &(x).reserved_a[1]);             \
        api_give(resa3_p, &(x).reserved_a[2]), api_give(resa4_p, &(x).reserved_a[3]);             \
        api_give(resbind_p, &(x).reserved_b_int), api_give(resbval_p, &(x).reserved_b_dbl);       \
        api_give_set_names(m, probname_p, objname_p, rhsname_p, rngname_p, bndname_p);            \
        api_give_names(m, colname_p, colnamestore_p, rowname_p, rownamestore_p);                  \
        api_give(thirdname_p, &(x).thirdname), api_give(thirdnamestore_p, &(x).thirdstore);       \
        *colspace_p = (x).colspace, *rowspace_p = (x).rowspace, *nzspace_p = (x).nzspace;         \
        *resacnt_p = (x).count_a, *resbcnt_p = (x).count_b;                                       \
        *colnamespace_p = (m)->colstore_bytes, *rownamespace_p = (m)->rowstore_bytes;             \
        *thirdnamespace_p = (x).thirdnamespace;                                                   \
        api_give(cstat_p, &(m)->cstat), api_give(rstat_p, &(m)->rstat);                           \
    } while (0)

// The column types and sets of a SAV array read.
static void sav_give_sets(ModelData *m, char **ctype, int *numsos, int *numsosnz, char **sostype,
                          int **sospri, int **sosbeg, int **sosind, double **soswt) {
    // The model comes in as a non-const pointer because api_give is passed the address of each
    // array field. The caller must still hold the model here, so this has to run before
    // model_data_free.
    api_give(ctype, &m->ctype);
    *numsos = m->numsos, *numsosnz = m->numsosnz;
    api_give(sostype, &m->sostype), api_give(sospri, &m->sospri), api_give(sosbeg, &m->sosbeg);
    api_give(sosind, &m->sosind), api_give(soswt, &m->soswt);
}

// Reads a SAV file for an array reader: the model in *m, the rest in *x.
static int sav_array_read(Environment *env, const char *filename, ModelData **m, SavExtras *x) {
    // The three SAV array readers all come through here with the same value-initialised SavSpare,
    // so they read a given file alike and differ only in what they hand on.
    return sav_read_model(env, filename, SavSpare{}, m, x);
}

// QVR_SAV_READ_ARGS declares env, filename and most of the outputs, and the two macros used below
// refer to those outputs by name. A parameter renamed or added must be changed in the argument
// macro, the null test and the hand-over together. Column types and sets that the read left in the
// model are not handed on here.
extern "C" QVR_API int QVRsavread(QVR_SAV_READ_ARGS, int **cstat_p, int **rstat_p) {
    if (!env_is_valid(env)) return QVRERR_NO_ENVIRONMENT;
    // A missing output ends the call before anything is read, and the outputs that were given stay
    // unwritten.
    if (!SAV_OUTPUTS_GIVEN) return err_finish(env, QVRERR_NULL_POINTER);
    ModelData *m = nullptr, empty = {};
    SavExtras x = {};
    int status = sav_array_read(env, filename, &m, &x);
    // When the read leaves no model, got points to the local empty one, so the hand-over below
    // needs no failure branch and the caller's variables do not keep old values.
    ModelData *got = m ? m : &empty;
    SAV_GIVE_OUTPUTS(got, x);
    // The free takes m and not got, since got may point to the local variable empty, which was
    // never allocated. It must follow the hand-over, which reads fields of both structures.
    model_data_free(&m);
    sav_extras_free(&x);
    return err_finish(env, status);
}

// Works as QVRsavread does, with the column types and sets as further required outputs. The file
// is read by the same call, so nothing here depends on whether it holds a mixed integer problem.
extern "C" QVR_API int QVRsavmread(QVR_SAV_READ_ARGS, QVR_SAV_MIP_ARGS, int **cstat_p,
                                   int **rstat_p) {
    if (!env_is_valid(env)) return QVRERR_NO_ENVIRONMENT;
    if (!SAV_OUTPUTS_GIVEN || !SAV_MIP_OUTPUTS_GIVEN) return err_finish(env, QVRERR_NULL_POINTER);
    ModelData *m = nullptr, empty = {};
    SavExtras x = {};
    int status = sav_array_read(env, filename, &m, &x);
    ModelData *got = m ? m : &empty;
    SAV_GIVE_OUTPUTS(got, x);
    // This uses got as well, so after a failed read the set counts and arrays come from the empty
    // model.
    sav_give_sets(got, ctype_p, numsos_p, numsosnz_p, sostype_p, sospri_p, sosbeg_p, sosind_p,
                  soswt_p);
    model_data_free(&m);
    sav_extras_free(&x);
    return err_finish(env, status);
}

// The widest of the SAV readers: it adds the quadratic matrix to what QVRsavmread gives. All three
// groups of outputs are required, so a caller with no interest in sets or quadratic terms must
// still pass pointers for them.
extern "C" QVR_API int QVRsavqread(QVR_SAV_READ_ARGS, QVR_SAV_MIP_ARGS, int **qmatbeg_p,
                                   int **qmatcnt_p, int **qmatind_p, double **qmatval_p,
                                   int *qnz_p, int **cstat_p, int **rstat_p) {
    if (!env_is_valid(env)) return QVRERR_NO_ENVIRONMENT;
    if (!SAV_OUTPUTS_GIVEN || !SAV_MIP_OUTPUTS_GIVEN ||
        !api_all_given({qmatbeg_p, qmatcnt_p, qmatind_p, qmatval_p, qnz_p}))
        return err_finish(env, QVRERR_NULL_POINTER);
    ModelData *m = nullptr, empty = {};
    SavExtras x = {};
    int status = sav_array_read(env, filename, &m, &x);
    ModelData *got = m ? m : &empty;
    SAV_GIVE_OUTPUTS(got, x);
    sav_give_sets(got, ctype_p, numsos_p, numsosnz_p, sostype_p, sospri_p, sosbeg_p, sosind_p,
                  soswt_p);
    // The quadratic arrays belong to the model just as the linear ones do, so they too are given
    // before model_data_free runs.
    api_give(qmatbeg_p, &got->qbeg), api_give(qmatcnt_p, &got->qcnt);
    api_give(qmatind_p, &got->qind), api_give(qmatval_p, &got->qval);
    *qnz_p = got->q_room;
    model_data_free(&m);
    sav_extras_free(&x);
    return err_finish(env, status);
}

// The frame receives the address of lp, so the writer and api_finish work with the handle as the
// frame left it. The write is skipped when the frame fails, but api_finish runs either way. No
// test of epsilon is made here; it goes to the writer as given.
extern "C" QVR_API int QVRpperwrite(QVRENVptr env, QVRLPptr lp, const char *filename,
                                    double epsilon) {
    int status = api_frame_query(env, &lp);
    if (!status) status = sav_write_perturbed(env, lp, filename, epsilon, PerturbSide::Primal);
    return api_finish(env, lp, status);
}

// Differs from QVRpperwrite only in the side passed to the shared writer, so a change to the frame
// belongs in both.
extern "C" QVR_API int QVRdperwrite(QVRENVptr env, QVRLPptr lp, const char *filename,
                                    double epsilon) {
    int status = api_frame_query(env, &lp);
    if (!status) status = sav_write_perturbed(env, lp, filename, epsilon, PerturbSide::Dual);
    return api_finish(env, lp, status);
}

// Follows the pattern of the SAV readers but has no SavExtras: the three space counts come from
// the room fields of the model itself, converted to int.
extern "C" QVR_API int QVRparread(QVRENVptr env, const char *filename, int *ncols_p,
                                  int *nrows_p, int *objsen_p, double **obj_p, double **rhs_p,
                                  char **sense_p, int **matbeg_p, int **matcnt_p, int **matind_p,
                                  double **matval_p, double **lb_p, double **ub_p,
                                  int *colspace_p, int *rowspace_p, int *nzspace_p,
                                  char **ctype_p) {
    if (!env_is_valid(env)) return QVRERR_NO_ENVIRONMENT;
    if (!api_all_given({ncols_p, nrows_p, objsen_p, obj_p, rhs_p, sense_p, matbeg_p, matcnt_p,
                        matind_p, matval_p, lb_p, ub_p, colspace_p, rowspace_p, nzspace_p,
                        ctype_p}))
        return err_finish(env, QVRERR_NULL_POINTER);
    ModelData *m = nullptr, empty = {};
    int status = par_read_model(env, filename, &m);
    empty.objsen = 1;
    ModelData *got = m ? m : &empty;
    api_give_counts(got, ncols_p, nrows_p, objsen_p);
    api_give_lp(got, obj_p, rhs_p, sense_p, matbeg_p, matcnt_p, matind_p, matval_p, lb_p, ub_p);
    *colspace_p = static_cast<int>(got->col_room), *rowspace_p = static_cast<int>(got->row_room);
    *nzspace_p = static_cast<int>(got->nz_room);
    api_give(ctype_p, &got->ctype);
    model_data_free(&m);
    return err_finish(env, status);
}
