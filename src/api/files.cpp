// File exports: the MPS and LP array readers, problem files, Q-only files, parameter-free
// solution reports.
#include "api/handle_frames.h"
#include "api/model_outputs.h"
#include "env/channels.h"
#include "env/env.h"
#include "env/error_codes.h"
#include "env/errors.h"
#include "io/basis_copy.h"
#include "io/basis_file.h"
#include "io/lp_format.h"
#include "io/mps_reader.h"
#include "io/mps_write.h"
#include "io/qp_file.h"
#include "io/readcopy.h"
#include "io/solution_file.h"
#include "io/vector_file.h"
#include "model/model.h"
#include "model/model_data.h"

// ---- MPS array readers ----------------------------------------------------------------------

// The array readers are written against their arguments' names in QVR_MPS_READ_ARGS,
// QVR_LP_READ_ARGS and QVR_SAV_READ_ARGS: each checks its outputs, reads the file into one
// model record and hands the record's parts to its outputs.

// The outputs every MPS array reader requires are given, and in rim mode the rim outputs.
#define MPS_OUTPUTS_GIVEN                                                                         \
    (api_all_given({filename, ncols_p, nrows_p, objsen_p, obj_p, rhs_p, sense_p, matbeg_p,      \
                    matcnt_p, matind_p, matval_p, lb_p, ub_p, rngval_p, probname_p, objname_p,  \
                    rhsname_p, rngname_p, bndname_p, colname_p, colnamestore_p, rowname_p,      \
                    rownamestore_p, colspace_p, rowspace_p, nzspace_p, colnamespace_p,          \
                    rownamespace_p}) &&                                                         \
     (!nrim_p || api_all_given({rimrows_p, rimtypes_p, rimbeg_p, rimcnt_p, rimind_p, rimval_p,  \
                                rimname_p, rimnamestore_p, rimspace_p, rimnzspace_p,            \
                                rimnamespace_p})))

// The request of an MPS array read from the room its caller asks for; rim mode with the rim
// room when rim is given (the rim space, entry space and name space).
static ReadRequest mps_request(int colspace, int rowspace, int nzspace, int colnamespace,
                               int rownamespace, const int *rim[3]) {
    // Zeroing the record first means that whatever the caller leaves alone stays off: no column
    // types, no quadratic part, and rim and Q room of 0. The readers switch on what they need
    // after this returns.
    ReadRequest w = {};
    w.spare_cols = colspace, w.spare_rows = rowspace, w.spare_nz = nzspace;
    w.spare_colname_bytes = colnamespace, w.spare_rowname_bytes = rownamespace;
    // Only rim[0] tells whether rim mode is on. The other two may be null when it is off, so they
    // are read only under the test that follows.
    w.rim = rim[0] != nullptr;
    if (w.rim) w.spare_rim = *rim[0], w.spare_rimnz = *rim[1], w.spare_rimname_bytes = *rim[2];
    return w;
}

// Room asked for below 0 is refused with QVRERR_BAD_ARGUMENT.
static int mps_check_room(const ReadRequest &w) {
    // Room of 0 is accepted, since it only means that no spare space is wanted; a colspace of -1
    // is refused. The Q room is tested too, so QVRmpsqread must store it in the request before
    // calling this.
    const bool negative = w.spare_cols < 0 || w.spare_rows < 0 || w.spare_nz < 0 ||
                          w.spare_colname_bytes < 0 || w.spare_rowname_bytes < 0 ||
                          w.spare_qnz < 0 || w.spare_rim < 0 || w.spare_rimnz < 0;
    return negative ? QVRERR_BAD_ARGUMENT : 0;
}

// The model an MPS array read gave (an empty one after a failure), handed to the outputs every
// MPS array reader has; the rim vectors in rim mode.
#define MPS_GIVE_OUTPUTS(m, x)                                                                    \
    do {                                                                                          \
        api_give_counts(m, ncols_p, nrows_p, objsen_p);                                           \
        api_give_lp(m, obj_p, rhs_p, sense_p, matbeg_p, matcnt_p, matind_p, matval_p, lb_p, ub_p); \
        api_give(rngval_p, &(m)->rngval);                                                         \
        api_give_set_names(m, probname_p, objname_p, rhsname_p, rngname_p, bndname_p);            \
        api_give_names(m, colname_p, colnamestore_p, rowname_p, rownamestore_p);                  \
        api_give_rooms(m, colspace_p, rowspace_p, nzspace_p, colnamespace_p, rownamespace_p);     \
        if (nrim_p) {                                                                             \
            *nrim_p = (x).count;                                                                  \
            api_give(rimrows_p, &(x).rows), api_give(rimtypes_p, &(x).types);                     \
            api_give(rimbeg_p, &(x).beg), api_give(rimcnt_p, &(x).cnt);                           \
            api_give(rimind_p, &(x).ind), api_give(rimval_p, &(x).val);                           \
            api_give(rimname_p, &(x).names), api_give(rimnamestore_p, &(x).store);                \
            *rimspace_p = (x).room, *rimnzspace_p = (x).nz_room;                                  \
            *rimnamespace_p = (x).store_bytes;                                                    \
        }                                                                                         \
    } while (0)

// The readers check the environment themselves: the file is read before any problem exists.
// A plain read keeps the LP: column types and sets are read to be noticed, and dropped.
extern "C" QVR_API int QVRmpsread(QVR_MPS_READ_ARGS) {
    int status = 0;
    // A bad environment returns directly instead of going through err_finish, because that call
    // needs an environment to report on.
    if (!env_valid(env)) return QVRERR_NO_ENVIRONMENT;
    // Must come before the request is built, as the space pointers are dereferenced there without
    // further tests.
    if (!MPS_OUTPUTS_GIVEN) return err_finish(env, QVRERR_NULL_POINTER);
    // A null nrim_p forces the first entry to null even if the caller passed a rimspace_p, so rim
    // mode follows nrim_p alone.
    const int *rim[3] = {nrim_p ? rimspace_p : nullptr, rimnzspace_p, rimnamespace_p};
    ReadRequest want = mps_request(*colspace_p, *rowspace_p, *nzspace_p, *colnamespace_p,
                                   *rownamespace_p, rim);
    // The types are asked for although this export has no output for them: the scan after the read
    // needs ctype to find integer columns.
    want.types = true;
    // Sets are not stored, but passing over them leaves a mark in sets_skipped, which the warning
    // below relies on.
    want.sets = SosSection::Skipped;
    // Refusing here happens before the file is opened and before any output is written, so the
    // caller's variables keep their values.
    if ((status = mps_check_room(want))) return err_finish(env, status);
    // The null m lets the code after the read tell whether a model came back, and empty stands in
    // for it if none did.
    ModelData *m = nullptr, empty = {};
    MpsExtras x = {};
    status = mps_read_model(env, filename, want, &m, &x);
    // The scan reads m without a null test, so it is limited to a successful read.
    if (!status) {
        bool integer = m->numsos > 0 || x.sets_skipped;
        for (int j = 0; j < m->cols && !integer; ++j) integer = m->ctype[j] != 'C';
        if (integer)
            msg_print(env->chan_warning,
                      "Problem %s contains integer variable declarations, ignored.\n", filename);
    }
    empty.objsen = 1;
    ModelData *got = m ? m : &empty;
    // From here on the outputs are written whether or not the read succeeded. The space arguments
    // work in both directions: the room asked for was read from them above, and for the rim ones
    // the room actually present is stored back here.
    MPS_GIVE_OUTPUTS(got, x);
    // Comes after the outputs have taken their parts, since got may point to this same record; got
    // must not be used below this line.
    model_data_free(&m);
    mps_extras_free(&x);
    return err_finish(env, status);
}

// The set outputs of an MPS read: the sets when the caller gives every one of their outputs,
// else none (each given output empty).
static void mps_give_sets(ModelData *m, int *numsos, int *numsosnz, char **sostype, int **sosbeg,
                          int **sosind, double **soswt) {
    // Sets make sense only as a whole, because counts, types, starts, indices and weights refer to
    // each other. One missing output is enough to withhold them all.
    const bool all = api_all_given({numsos, numsosnz, sostype, sosbeg, sosind, soswt});
    ModelData none = {};
    ModelData *from = all ? m : &none;
    // Each pointer is tested again because a partial set of outputs is allowed. If the file has 2
    // sets but sosind is null, a given numsos receives 0, not 2, and the other given outputs get
    // the empty record's null arrays.
    if (numsos) *numsos = from->numsos;
    if (numsosnz) *numsosnz = from->numsosnz;
    if (sostype) api_give(sostype, &from->sostype);
    if (sosbeg) api_give(sosbeg, &from->sosbeg);
    if (sosind) api_give(sosind, &from->sosind);
    if (soswt) api_give(soswt, &from->soswt);
}

// Follows the same steps as QVRmpsread but hands out the column types and sets instead of dropping
// them, so it prints no warning about integer declarations. The extra outputs are optional: a null
// ctype_p or numsos_p leaves that part out of the request, and neither causes an error.
extern "C" QVR_API int QVRmpsmread(QVR_MPS_READ_ARGS, char **ctype_p, int *numsos_p,
                                   int *numsosnz_p, char **sostype_p, int **sosbeg_p,
                                   int **sosind_p, double **soswt_p) {
    int status = 0;
    if (!env_valid(env)) return QVRERR_NO_ENVIRONMENT;
    if (!MPS_OUTPUTS_GIVEN) return err_finish(env, QVRERR_NULL_POINTER);
    const int *rim[3] = {nrim_p ? rimspace_p : nullptr, rimnzspace_p, rimnamespace_p};
    ReadRequest want = mps_request(*colspace_p, *rowspace_p, *nzspace_p, *colnamespace_p,
                                   *rownamespace_p, rim);
    want.types = ctype_p != nullptr;
    // Only numsos_p decides whether the sets are read. Whether they are also handed out depends on
    // all six set outputs, which mps_give_sets checks after the read.
    want.sets = numsos_p ? SosSection::Read : SosSection::Unread;
    if ((status = mps_check_room(want))) return err_finish(env, status);
    ModelData *m = nullptr, empty = {};
    MpsExtras x = {};
    status = mps_read_model(env, filename, want, &m, &x);
    // As in QVRmpsread, a failed read must still give a defined sense along with its zero counts.
    empty.objsen = 1;
    ModelData *got = m ? m : &empty;
    MPS_GIVE_OUTPUTS(got, x);
    // Has to run before model_data_free, as does the call for the sets, because both take their
    // arrays from the record behind got.
    if (ctype_p) api_give(ctype_p, &got->ctype);
    mps_give_sets(got, numsos_p, numsosnz_p, sostype_p, sosbeg_p, sosind_p, soswt_p);
    model_data_free(&m);
    mps_extras_free(&x);
    return err_finish(env, status);
}

// Extends QVRmpsmread with the quadratic objective matrix. A null qmatspace_p switches the
// quadratic part off altogether; otherwise it carries the wanted Q room in and the resulting room
// out.
extern "C" QVR_API int QVRmpsqread(QVR_MPS_READ_ARGS, char **ctype_p, int *numsos_p,
                                   int *numsosnz_p, char **sostype_p, int **sosbeg_p,
                                   int **sosind_p, double **soswt_p, int **qmatbeg_p,
                                   int **qmatcnt_p, int **qmatind_p, double **qmatval_p,
                                   int *qmatspace_p) {
    int status = 0;
    if (!env_valid(env)) return QVRERR_NO_ENVIRONMENT;
    // The Q outputs may be missing while no room is asked for them; then no Q is returned.
    const bool q_outputs = api_all_given({qmatbeg_p, qmatcnt_p, qmatind_p, qmatval_p});
    // With qmatspace_p pointing to 0 a missing qmatval_p is accepted, while with 1 or more it is
    // an error. The pointer itself is tested before it is read, as it may be null.
    if (!MPS_OUTPUTS_GIVEN || (qmatspace_p && *qmatspace_p >= 1 && !q_outputs))
        return err_finish(env, QVRERR_NULL_POINTER);
    const int *rim[3] = {nrim_p ? rimspace_p : nullptr, rimnzspace_p, rimnamespace_p};
    ReadRequest want = mps_request(*colspace_p, *rowspace_p, *nzspace_p, *colnamespace_p,
                                   *rownamespace_p, rim);
    want.types = ctype_p != nullptr;
    want.sets = numsos_p ? SosSection::Read : SosSection::Unread;
    want.quadratic = qmatspace_p != nullptr;
    // Must be set before the room check on the next line, which is where a negative Q room is
    // caught.
    if (qmatspace_p) want.spare_qnz = *qmatspace_p;
    if ((status = mps_check_room(want))) return err_finish(env, status);
    ModelData *m = nullptr, empty = {};
    MpsExtras x = {};
    status = mps_read_model(env, filename, want, &m, &x);
    empty.objsen = 1;
    ModelData *got = m ? m : &empty;
    MPS_GIVE_OUTPUTS(got, x);
    if (ctype_p) api_give(ctype_p, &got->ctype);
    mps_give_sets(got, numsos_p, numsosnz_p, sostype_p, sosbeg_p, sosind_p, soswt_p);
    // Skipped entirely when no Q was requested, which leaves any Q array outputs the caller passed
    // as they were.
    if (qmatspace_p) {
        // Q goes out only to a caller with all four outputs; else none, with space 0.
        ModelData none = {};
        // A null qbeg means that the model has no Q. It then takes the same path as missing
        // outputs: the zeroed record supplies a room of 0 and null arrays.
        ModelData *q = q_outputs && got->qbeg ? got : &none;
        *qmatspace_p = q->q_room;
        // These tests are needed because a caller who asked for no room may have passed only some
        // of the four pointers.
        if (qmatbeg_p) api_give(qmatbeg_p, &q->qbeg);
        if (qmatcnt_p) api_give(qmatcnt_p, &q->qcnt);
        if (qmatind_p) api_give(qmatind_p, &q->qind);
        if (qmatval_p) api_give(qmatval_p, &q->qval);
    }
    model_data_free(&m);
    mps_extras_free(&x);
    return err_finish(env, status);
}

// ---- LP array readers -----------------------------------------------------------------------

// The outputs every LP array reader requires are given (the file name may be NULL: standard
// input).
#define LP_OUTPUTS_GIVEN                                                                          \
    api_all_given({ncols_p, nrows_p, objsen_p, obj_p, rhs_p, sense_p, matbeg_p, matcnt_p,       \
                   matind_p, matval_p, lb_p, ub_p, objname_p, rhsname_p, colname_p,             \
                   colnamestore_p, rowname_p, rownamestore_p, colspace_p, rowspace_p,           \
                   nzspace_p, colnamespace_p, rownamespace_p})

// The request of an LP array read from the room its caller asks for, and the checks before
// anything is read or written: QVRERR_BAD_ARGUMENT for negative room, ProblemTooLarge for read
// sizes the reader cannot hold.
static int lp_request(Environment *env, int colspace, int rowspace, int nzspace,
                      int colnamespace, int rownamespace, const int *qspace, ReadRequest *w) {
    *w = ReadRequest{};
    // The reset above clears types as well, so a reader that wants column types has to set that
    // flag after this function returns.
    w->spare_cols = colspace, w->spare_rows = rowspace, w->spare_nz = nzspace;
    w->spare_colname_bytes = colnamespace, w->spare_rowname_bytes = rownamespace;
    // Readers without Q outputs pass a null qspace; spare_qnz then stays 0 and passes the test for
    // negative room.
    w->quadratic = qspace != nullptr;
    if (qspace) w->spare_qnz = *qspace;
    if (colspace < 0 || rowspace < 0 || nzspace < 0 || colnamespace < 0 || rownamespace < 0 ||
        w->spare_qnz < 0)
        return QVRERR_BAD_ARGUMENT;
    // The limits are checked only once the room is known to be valid, so negative room takes
    // precedence over sizes that are too large.
    return lpf_check_limits(env);
}

// The model an LP array read gave (an empty one after a failure) handed to the outputs every
// LP array reader has.
#define LP_GIVE_OUTPUTS(m)                                                                        \
    do {                                                                                          \
        api_give_counts(m, ncols_p, nrows_p, objsen_p);                                           \
        api_give_lp(m, obj_p, rhs_p, sense_p, matbeg_p, matcnt_p, matind_p, matval_p, lb_p, ub_p); \
        api_give(objname_p, &(m)->objname), api_give(rhsname_p, &(m)->rhsname);                   \
        api_give_names(m, colname_p, colnamestore_p, rowname_p, rownamestore_p);                  \
        api_give_rooms(m, colspace_p, rowspace_p, nzspace_p, colnamespace_p, rownamespace_p);     \
    } while (0)

// Reads in a fixed order: environment, outputs, request, file, outputs, release. Failures up to
// the request leave the caller's variables alone, while a failed read still fills them from an
// empty model. No column types are requested.
extern "C" QVR_API int QVRlpread(QVR_LP_READ_ARGS) {
    if (!env_valid(env)) return QVRERR_NO_ENVIRONMENT;
    if (!LP_OUTPUTS_GIVEN) return err_finish(env, QVRERR_NULL_POINTER);
    ReadRequest want;
    // The space arguments are dereferenced here, which the test of the outputs above has made
    // possible. The null stands for the Q room, so no quadratic part is requested.
    int status = lp_request(env, *colspace_p, *rowspace_p, *nzspace_p, *colnamespace_p,
                            *rownamespace_p, nullptr, &want);
    if (status) return err_finish(env, status);
    ModelData *m = nullptr, empty = {};
    status = lpf_read_model(env, nullptr, filename, want, &m);
    ModelData *got = m ? m : &empty;
    // Runs before the model is freed, because the outputs take their contents from it.
    LP_GIVE_OUTPUTS(got);
    model_data_free(&m);
    return err_finish(env, status);
}

extern "C" QVR_API int QVRlpmread(QVR_LP_READ_ARGS, char **ctype_p) {
    // The types output is required here, unlike in the MPS readers. A bad environment takes
    // precedence over the missing pointer in the code that is chosen.
    if (!ctype_p)
        return err_finish(env, env_valid(env) ? QVRERR_NULL_POINTER : QVRERR_NO_ENVIRONMENT);
    if (!env_valid(env)) return QVRERR_NO_ENVIRONMENT;
    if (!LP_OUTPUTS_GIVEN) return err_finish(env, QVRERR_NULL_POINTER);
    ReadRequest want;
    int status = lp_request(env, *colspace_p, *rowspace_p, *nzspace_p, *colnamespace_p,
                            *rownamespace_p, nullptr, &want);
    if (status) return err_finish(env, status);
    // Set after lp_request has returned, since that function clears the whole request first.
    want.types = true;
    ModelData *m = nullptr, empty = {};
    status = lpf_read_model(env, nullptr, filename, want, &m);
    ModelData *got = m ? m : &empty;
    LP_GIVE_OUTPUTS(got);
    api_give(ctype_p, &got->ctype);
    model_data_free(&m);
    return err_finish(env, status);
}

extern "C" QVR_API int QVRlpqread(QVR_LP_READ_ARGS, char **ctype_p, int **qmatbeg_p,
                                  int **qmatcnt_p, int **qmatind_p, double **qmatval_p,
                                  int *qmatspace_p) {
    // These two are tested apart from the shared list, which does not contain them; qmatspace_p is
    // dereferenced later without another test.
    if (!ctype_p || !qmatspace_p)
        return err_finish(env, env_valid(env) ? QVRERR_NULL_POINTER : QVRERR_NO_ENVIRONMENT);
    if (!env_valid(env)) return QVRERR_NO_ENVIRONMENT;
    // All four Q outputs are required even when the requested Q room is 0, whereas QVRmpsqread
    // lets them be missing in that case.
    if (!LP_OUTPUTS_GIVEN || !api_all_given({qmatbeg_p, qmatcnt_p, qmatind_p, qmatval_p}))
        return err_finish(env, QVRERR_NULL_POINTER);
    ReadRequest want;
    // Passing qmatspace_p is what turns on the quadratic part of the request, with its value as
    // the spare Q room.
    int status = lp_request(env, *colspace_p, *rowspace_p, *nzspace_p, *colnamespace_p,
                            *rownamespace_p, qmatspace_p, &want);
    if (status) return err_finish(env, status);
    want.types = true;
    ModelData *m = nullptr, empty = {};
    status = lpf_read_model(env, nullptr, filename, want, &m);
    ModelData *got = m ? m : &empty;
    LP_GIVE_OUTPUTS(got);
    api_give(ctype_p, &got->ctype);
    *qmatspace_p = got->q_room;
    // No null tests are needed, as the call was refused earlier if one of these pointers was
    // missing.
    api_give(qmatbeg_p, &got->qbeg), api_give(qmatcnt_p, &got->qcnt);
    api_give(qmatind_p, &got->qind), api_give(qmatval_p, &got->qval);
    model_data_free(&m);
    return err_finish(env, status);
}

// Shares its writer with QVRlprewrite: the two differ only in the last argument of lpf_write_core,
// 0 here and 1 there. The handle is passed as given and is not resolved to another problem.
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
    // Refuses only a problem that belongs to another environment. This is a different test from
    // the api_lp_valid used by the LP writers, so the two are not interchangeable.
    if (lp_of_other_env(env, lp)) return err_finish(env, QVRERR_NO_PROBLEM);
    return err_finish(env, mps_write_core(env, lp, filename, 0));
}

// Differs from QVRmpswrite only in the final 1 passed to mps_write_core.
extern "C" QVR_API int QVRmpsrewrite(QVRENVptr env, QVRLPptr lp, const char *filename) {
    if (!env_valid(env)) return QVRERR_NO_ENVIRONMENT;
    if (lp_of_other_env(env, lp)) return err_finish(env, QVRERR_NO_PROBLEM);
    return err_finish(env, mps_write_core(env, lp, filename, 1));
}

extern "C" QVR_API int QVRdualwrite(QVRENVptr env, QVRLPptr lp, const char *filename,
                                    double *objshift) {
    if (!env_valid(env)) return QVRERR_NO_ENVIRONMENT;
    if (lp_of_other_env(env, lp)) return err_finish(env, QVRERR_NO_PROBLEM);
    // The objshift pointer is passed on without a test, so dual_write_core decides what to do with
    // it.
    return err_finish(env, dual_write_core(env, lp, filename, objshift));
}

extern "C" QVR_API int QVRreadcopyprob(QVRENVptr env, QVRLPptr lp, const char *filename,
                                       const char *filetype) {
    int status = 0;
    if (!env_valid(env)) return QVRERR_NO_ENVIRONMENT;
    if (!api_lp_valid(env, lp)) status = QVRERR_NO_PROBLEM;
    else status = rd_read_copy_prob(env, lp, filename, filetype);
    // Runs after a failed read as well, so that effects left by a partly completed copy are still
    // applied. The handle is tested again because the branch above also lets an invalid one reach
    // this line.
    if (api_lp_valid(env, lp)) solve_apply_effects(env, lp);
    // The status goes in by address, so the value returned is the one err_report leaves behind.
    if (status) err_report(env, &status);
    return status;
}

extern "C" QVR_API int QVRwriteprob(QVRENVptr env, QVRLPptr lp, const char *filename,
                                    const char *filetype) {
    int status = 0;
    if (!env_valid(env)) return QVRERR_NO_ENVIRONMENT;
    // Writing has no effects to apply, so this lacks the solve_apply_effects step of
    // QVRreadcopyprob.
    if (!api_lp_valid(env, lp)) status = QVRERR_NO_PROBLEM;
    else status = rd_write_prob(env, lp, filename, filetype);
    if (status) err_report(env, &status);
    return status;
}

extern "C" QVR_API int QVRsolwrite(QVRENVptr env, QVRLPptr lp, QVRSolHeaderFn header,
                                   QVRSolSectionFn rowsection, QVRSolSectionFn columnsection,
                                   QVRSolRecordFn record, QVRSolSectionFn endsection,
                                   void *handle) {
    // The frame receives the address of lp and may point it at another problem; sol_write then
    // works on that one. The five functions and their handle are passed through untouched.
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

// Has the same frame and reporting as QVRbinsolwrite; only the writer called differs.
extern "C" QVR_API int QVRtxtsolwrite(QVRENVptr env, QVRLPptr lp, const char *filename) {
    int status = api_frame_query(env, &lp);
    if (!status) status = sol_write_text(env, lp, filename);
    if (status) err_report(env, &status);
    return status;
}

extern "C" QVR_API int QVRmbaseread(QVRENVptr env, const char *filename, int ncols, int nrows,
                                    char **colnames, char **rownames, int *cstat, int *rstat) {
    // There is no problem to consult, so the column and row counts and names must come from the
    // caller. The three null arguments decline the optional outputs of bas_read_core.
    int status = bas_read_core(env, filename, ncols, nrows, colnames, rownames, cstat, rstat,
                               nullptr, nullptr, nullptr, BAS_READ_NORMAL);
    return err_finish(env, status);
}

extern "C" QVR_API int QVRmbasewrite(QVRENVptr env, QVRLPptr lp, const char *filename) {
    int status = api_frame_query(env, &lp);
    if (!status) status = bas_write_problem(env, lp, filename);
    return api_finish(env, lp, status);
}

// The basis goes into the problem that api_frame_query resolved, which need not be the pointer the
// caller passed.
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

// Counterpart of QVRvecwrite with the same frame, so both act on the same resolved problem for a
// given handle.
extern "C" QVR_API int QVRreadcopyvec(QVRENVptr env, QVRLPptr lp, const char *filename) {
    int status = api_frame_query(env, &lp);
    if (!status) status = vec_readcopy(env, lp, filename);
    return api_finish(env, lp, status);
}

// ---- Q-only files ---------------------------------------------------------------------------

extern "C" QVR_API int QVRqpread(QVRENVptr env, const char *filename, int numcols, int colspace,
                                 char **colnames, int **qmatbeg_p, int **qmatcnt_p,
                                 int **qmatind_p, double **qmatval_p, int *qmatspace_p) {
    // Like QVRmbaseread, this needs no problem: numcols and colnames describe the columns that the
    // file refers to. The output pointers are left for qp_file_read to test.
    if (!env_is_valid(env)) return QVRERR_NO_ENVIRONMENT;
    return err_finish(env, qp_file_read(env, filename, numcols, colspace, colnames, qmatbeg_p,
                                        qmatcnt_p, qmatind_p, qmatval_p, qmatspace_p));
}

extern "C" QVR_API int QVRqpwrite(QVRENVptr env, QVRLPptr lp, const char *filename) {
    int status = api_frame_query(env, &lp);
    if (!status) status = qp_file_write(env, lp, filename);
    return api_finish(env, lp, status);
}

extern "C" QVR_API int QVRreadcopyqp(QVRENVptr env, QVRLPptr lp, const char *filename) {
    // The frame is given lp itself, not its address as in QVRqpwrite, so the quadratic part is
    // copied into the very problem the caller named.
    int status = api_frame_owner(env, lp);
    if (!status) status = rd_readcopy_qp(env, lp, filename);
    return api_finish(env, lp, status);
}
