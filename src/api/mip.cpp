// MIP exports: the results of the last MIP optimisation, column types, special ordered sets,
// priority orders, MIP starts, and the user-cut and lazy-constraint pools.
#include "api/handle_frames.h"
#include "env/env.h"
#include "env/error_codes.h"
#include "env/errors.h"
#include "mip/mip.h"
#include "model/mip_ops.h"
#include "model/model.h"
#include "solve/problem_changes.h"
#include "solve/problem_type.h"

namespace {

// The frame of the MIP data queries: QVRERR_NO_ENVIRONMENT, QVRERR_NO_PROBLEM, Err::NotMip, then
// the pending additions apply.
int mip_query_frame(Environment *env, Problem *lp) {
    // The environment is tested first because the problem test takes it as an argument, and the
    // type test reads a problem that has already passed as valid. Reordering these lines would
    // hand an unchecked handle to the next call.
    if (!env_is_valid(env)) return QVRERR_NO_ENVIRONMENT;
    if (!api_lp_valid(env, lp)) return QVRERR_NO_PROBLEM;
    if (!lp_is_mip(lp)) return Err::NotMip;
    // Applying the pending additions comes last, so a query refused by one of the checks above
    // leaves them pending. A failure while applying them becomes the status of the frame, and the
    // caller's query then does not run.
    return solve_problem_make_current(env, lp);
}

// A count of columns of one type: QVRERR_NO_ENVIRONMENT, Err::NotMip (no flush); 0 after an error.
int count_of_type(QVRCENVptr cenv, QVRCLPptr clp, char letter) {
    // The const is dropped only because err_finish needs a writable environment to record an
    // error; the problem stays const here, which fits a count that applies no pending additions.
    Environment *env = const_cast<Environment *>(cenv);
    const Problem *lp = clp;
    int status = 0;
    // The tests form one chain, so the first failure decides the status: a problem of another
    // environment gives QVRERR_NO_PROBLEM even if it is not a MIP either.
    if (!env_is_valid(env)) status = QVRERR_NO_ENVIRONMENT;
    else if (lp_of_other_env(env, lp)) status = QVRERR_NO_PROBLEM;
    else if (!lp_is_mip(lp)) status = Err::NotMip;
    // The conditional evaluates mip_count_type only when err_finish returns 0, so a problem that
    // failed a check is never counted. An error and a true count of zero both give 0, and the
    // caller has to tell them apart by other means.
    return err_finish(env, status) ? 0 : mip_count_type(lp, letter);
}

}  // namespace

// ---- Results of the last optimisation ---------------------------------------------------

namespace {

// The frame of the result queries: QVRERR_NO_ENVIRONMENT, QVRERR_NO_PROBLEM for a live problem
// of another environment, Err::NotMip (an invalid handle too), then the pending additions
// apply with their effects, which free the results of a run when they change the model.
int result_frame(Environment *env, Problem **lp) {
    if (!env_is_valid(env)) return QVRERR_NO_ENVIRONMENT;
    // This has to come before lp_check_handle, which takes the address of the handle and can
    // rewrite it. Afterwards, a live problem of another environment might no longer be told from
    // an invalid handle, and the two have different error codes.
    if (lp_of_other_env(env, *lp)) return QVRERR_NO_PROBLEM;
    lp_check_handle(lp);
    if (!lp_is_mip(*lp)) return Err::NotMip;
    // Because this step can free the results of a run, it must finish before a reader looks at
    // them. A query made after a model change then works on the current state and not on results
    // of the earlier model.
    return solve_problem_make_current(env, *lp);
}

// A result query: the frame, then fn(env, lp); reported once.
template <class Fn> int result_call(Environment *env, Problem *lp, Fn &&fn) {
    // The frame gets the address of the local lp, so a handle it changes is the one that fn and
    // api_finish see afterwards. The caller's own variable is not touched.
    int status = result_frame(env, &lp);
    if (!status) status = fn(env, lp);
    return api_finish(env, lp, status);
}

// A counter: the frame, then the reader; the value, or on_error after reporting.
int result_counter(Environment *env, Problem *lp, MipCounter which, int on_error) {
    // Starting from on_error keeps value defined on the paths where the reader is skipped. For
    // example, with on_error -1 and a problem that is not a MIP, the frame gives Err::NotMip,
    // mip_get_counter is not called, and -1 is returned.
    int value = on_error;
    int status = result_frame(env, &lp);
    if (!status) status = mip_get_counter(lp, which, &value);
    // The status is tested again after reporting, so a value that the reader stored before failing
    // is dropped in favour of on_error. The status itself does not reach the caller, since the
    // return value is the counter.
    return api_finish(env, lp, status) ? on_error : value;
}

}  // namespace

extern "C" QVR_API int QVRgetmipx(QVRENVptr env, QVRLPptr lp, double *x, int begin, int end) {
    // The lambda's own env and lp hide the outer ones on purpose: its lp is the handle as the
    // frame left it, while x, begin and end are captured from the caller. Using the outer lp here
    // would bypass what the frame did to the handle.
    return result_call(env, lp, [&](Environment *env, Problem *lp) {
        return mip_get_x(env, lp, x, begin, end);
    });
}

extern "C" QVR_API int QVRgetmipslack(QVRENVptr env, QVRLPptr lp, double *slack, int begin,
                                      int end) {
    return result_call(env, lp, [&](Environment *env, Problem *lp) {
        return mip_get_slack(env, lp, slack, begin, end);
    });
}

extern "C" QVR_API int QVRgetmipqconstrslack(QVRENVptr env, QVRLPptr lp, double *slack,
                                             int begin, int end) {
    return result_call(env, lp, [&](Environment *env, Problem *lp) {
        return mip_get_qconstr_slack(env, lp, slack, begin, end);
    });
}

extern "C" QVR_API int QVRgetmipobjval(QVRENVptr env, QVRLPptr lp, double *objval) {
    // The environment parameter is unnamed because this reader needs only the problem, but it has
    // to stay in the signature, since result_call passes both arguments to every reader.
    return result_call(env, lp, [&](Environment *, Problem *lp) {
        return mip_get_obj_val(lp, objval);
    });
}

extern "C" QVR_API int QVRgetbestobjval(QVRENVptr env, QVRLPptr lp, double *objval) {
    return result_call(env, lp, [&](Environment *, Problem *lp) {
        return mip_get_best_obj_val(lp, objval);
    });
}

extern "C" QVR_API int QVRgetcutoff(QVRENVptr env, QVRLPptr lp, double *cutoff) {
    return result_call(env, lp, [&](Environment *, Problem *lp) {
        return mip_get_cutoff(lp, cutoff);
    });
}

extern "C" QVR_API int QVRgetmipitcnt(QVRENVptr env, QVRLPptr lp) {
    // The last argument is what a failed query returns. With 0, a caller cannot tell an error from
    // a search that has counted nothing.
    return result_counter(env, lp, MipCounter::Iterations, 0);
}

extern "C" QVR_API int QVRgetnodecnt(QVRENVptr env, QVRLPptr lp) {
    return result_counter(env, lp, MipCounter::NodesProcessed, 0);
}

extern "C" QVR_API int QVRgetnodeleftcnt(QVRENVptr env, QVRLPptr lp) {
    return result_counter(env, lp, MipCounter::NodesLeft, 0);
}

extern "C" QVR_API int QVRgetnodeint(QVRENVptr env, QVRLPptr lp) {
    // The error value is -1 here, unlike the 0 of the other counters, so a returned 0 is a value
    // from the reader and not the sign of a failed frame.
    return result_counter(env, lp, MipCounter::IncumbentNode, -1);
}

extern "C" QVR_API int QVRgetgenclqcnt(QVRENVptr env, QVRLPptr lp) {
    return result_counter(env, lp, MipCounter::CliquesGenerated, 0);
}

extern "C" QVR_API int QVRgetclqcnt(QVRENVptr env, QVRLPptr lp) {
    return result_counter(env, lp, MipCounter::CliqueCuts, 0);
}

extern "C" QVR_API int QVRgetcovcnt(QVRENVptr env, QVRLPptr lp) {
    return result_counter(env, lp, MipCounter::CoverCuts, 0);
}

extern "C" QVR_API int QVRgetsubstat(QVRENVptr env, QVRLPptr lp) {
    return result_counter(env, lp, MipCounter::SubproblemStatus, 0);
}

extern "C" QVR_API int QVRgetsubmethod(QVRENVptr env, QVRLPptr lp) {
    return result_counter(env, lp, MipCounter::SubproblemMethod, 0);
}

// ---- Column types ------------------------------------------------------------------------

extern "C" QVR_API int QVRchgctype(QVRENVptr env, QVRLPptr lp, int cnt, const int *indices,
                                   const char *xctype) {
    // The change runs only if the frame returns 0, and api_finish runs either way, so errors of
    // the frame and of the change leave through the same single exit. The other model changes
    // below keep this shape.
    int status = api_frame_model(env, lp);
    if (!status) status = mip_chg_ctype(env, lp, cnt, indices, xctype);
    return api_finish(env, lp, status);
}

extern "C" QVR_API int QVRcopyctype(QVRENVptr env, QVRLPptr lp, const char *xctype) {
    int status = api_frame_model(env, lp);
    if (!status) status = mip_copy_ctype(env, lp, xctype);
    return api_finish(env, lp, status);
}

extern "C" QVR_API int QVRchgprobtype(QVRENVptr env, QVRLPptr lp, int type) {
    int status = api_frame_owner(env, lp);
    // The owner frame is followed by an explicit validity test, so that solve_chg_prob_type is
    // reached only with a valid problem. The !status guard keeps an earlier error from being
    // replaced by QVRERR_NO_PROBLEM.
    if (!status && !lp_is_valid(lp)) status = QVRERR_NO_PROBLEM;
    if (!status) status = solve_chg_prob_type(env, lp, type);
    return api_finish(env, lp, status);
}

extern "C" QVR_API int QVRgetctype(QVRCENVptr cenv, QVRCLPptr clp, char *xctype, int begin,
                                   int end) {
    Environment *env = const_cast<Environment *>(cenv);
    Problem *lp = const_cast<Problem *>(clp);
    int status = api_frame_owner(env, lp);
    // This getter uses mip_frame_mip after the owner frame, and not mip_query_frame as the set,
    // order and start getters do. Each step runs only while the status is still 0, so the first
    // error is the one reported.
    if (!status) status = mip_frame_mip(env, lp);
    if (!status) status = mip_get_ctype(env, lp, xctype, begin, end);
    return err_finish(env, status);
}

extern "C" QVR_API int QVRgetnumint(QVRCENVptr env, QVRCLPptr lp) {
    // A count covers one letter only: with three columns of type 'I' and two of type 'B' this
    // gives 3 and QVRgetnumbin gives 2. A caller who wants both kinds has to add the two results.
    return count_of_type(env, lp, 'I');
}

extern "C" QVR_API int QVRgetnumbin(QVRCENVptr env, QVRCLPptr lp) {
    return count_of_type(env, lp, 'B');
}

extern "C" QVR_API int QVRgetnumsemicont(QVRCENVptr env, QVRCLPptr lp) {
    return count_of_type(env, lp, 'S');
}

extern "C" QVR_API int QVRgetnumsemiint(QVRCENVptr env, QVRCLPptr lp) {
    return count_of_type(env, lp, 'N');
}

// ---- Special ordered sets ----------------------------------------------------------------

extern "C" QVR_API int QVRcopysos(QVRENVptr env, QVRLPptr lp, int numsos, int numsosnz,
                                  const char *sostype, const int *sospri, const int *sosbeg,
                                  const int *sosind, const double *soswt) {
    int status = api_frame_model(env, lp);
    if (!status)
        status = mip_copy_sos(env, lp, numsos, numsosnz, sostype, sospri, sosbeg, sosind, soswt);
    return api_finish(env, lp, status);
}

extern "C" QVR_API int QVRaddsos(QVRENVptr env, QVRLPptr lp, int numsos, int numsosnz,
                                 const char *sostype, const int *sospri, const int *sosbeg,
                                 const int *sosind, const double *soswt) {
    int status = api_frame_model(env, lp);
    if (!status)
        status = mip_add_sos(env, lp, numsos, numsosnz, sostype, sospri, sosbeg, sosind, soswt);
    return api_finish(env, lp, status);
}

extern "C" QVR_API int QVRdelsetsos(QVRENVptr env, QVRLPptr lp, int *delset) {
    int status = api_frame_model(env, lp);
    // Unlike the input arrays of QVRaddsos, delset is not const, so the callee can write into it.
    // A caller should not count on its own marks still being there after the call.
    if (!status) status = mip_del_set_sos(env, lp, delset);
    return api_finish(env, lp, status);
}

extern "C" QVR_API int QVRgetnumsos(QVRCENVptr cenv, QVRCLPptr clp) {
    Environment *env = const_cast<Environment *>(cenv);
    Problem *lp = const_cast<Problem *>(clp);
    int status = mip_query_frame(env, lp);
    // Returning here on an error is what makes the next line valid, since lp->data may be read
    // only after the frame has accepted the problem.
    if (err_finish(env, status)) return 0;
    // A MIP need not have any set data at all, so a null sos pointer is an ordinary state that
    // counts as 0.
    return lp->data->sos ? lp->data->sos->count : 0;
}

extern "C" QVR_API int QVRgetsos(QVRCENVptr cenv, QVRCLPptr clp, int *numsosnz, char *sostype,
                                 int *sospri, int *sosbeg, int *sosind, double *soswt,
                                 int sosspace, int *surplus, int begin, int end) {
    Environment *env = const_cast<Environment *>(cenv);
    Problem *lp = const_cast<Problem *>(clp);
    // Both totals are cleared before any check, so they read 0 even when the handles are refused.
    // Either pointer may be null at this point; the arrays are left alone until the frame has
    // passed.
    if (numsosnz) *numsosnz = 0;
    if (surplus) *surplus = 0;
    int status = mip_query_frame(env, lp);
    if (!status)
        status = mip_get_sos(env, lp, numsosnz, sostype, sospri, sosbeg, sosind, soswt, sosspace,
                             surplus, begin, end);
    return err_finish(env, status);
}

// ---- Priority orders ---------------------------------------------------------------------

extern "C" QVR_API int QVRcopyorder(QVRENVptr env, QVRLPptr lp, int cnt, const int *indices,
                                    const int *priority, const int *direction) {
    // The order and start copies use api_frame_owner, whereas the column type and set changes use
    // api_frame_model. The two frames are not interchangeable, so keep the one in use when adding
    // a similar function.
    int status = api_frame_owner(env, lp);
    if (!status) status = mip_copy_order(env, lp, cnt, indices, priority, direction);
    return api_finish(env, lp, status);
}

extern "C" QVR_API int QVRgetorder(QVRCENVptr cenv, QVRCLPptr clp, int *cnt, int *indices,
                                   int *priority, int *direction, int ordspace, int *surplus) {
    Environment *env = const_cast<Environment *>(cenv);
    Problem *lp = const_cast<Problem *>(clp);
    // As in QVRgetsos, the totals are set to 0 first, so that a caller who reads them after a
    // failed call finds no stale entries to walk through.
    if (cnt) *cnt = 0;
    if (surplus) *surplus = 0;
    int status = mip_query_frame(env, lp);
    if (!status)
        status = mip_get_order(env, lp, cnt, indices, priority, direction, ordspace, surplus);
    return err_finish(env, status);
}

// ---- MIP starts --------------------------------------------------------------------------

extern "C" QVR_API int QVRcopymipstart(QVRENVptr env, QVRLPptr lp, int cnt, const int *indices,
                                       const double *values) {
    int status = api_frame_owner(env, lp);
    if (!status) status = mip_copy_mipstart(env, lp, cnt, indices, values);
    return api_finish(env, lp, status);
}

extern "C" QVR_API int QVRgetmipstart(QVRCENVptr cenv, QVRCLPptr clp, int *cnt, int *indices,
                                      double *values, int mipstartspace, int *surplus) {
    Environment *env = const_cast<Environment *>(cenv);
    Problem *lp = const_cast<Problem *>(clp);
    if (cnt) *cnt = 0;
    if (surplus) *surplus = 0;
    // The query frame may apply pending additions, which is why the const handles are cast: a
    // getter can bring the model up to date before it reads.
    int status = mip_query_frame(env, lp);
    if (!status) status = mip_get_mipstart(env, lp, cnt, indices, values, mipstartspace, surplus);
    return err_finish(env, status);
}

// ---- User cuts and lazy constraints ------------------------------------------------------

static int add_pool_rows(Environment *env, Problem *lp, RowPoolKind kind, int rcnt, int nzcnt,
                         const double *rhs, const char *sense, const int *rmatbeg,
                         const int *rmatind, const double *rmatval) {
    // Both kinds of pool row share this path and differ only in the kind passed on. It checks the
    // handles itself instead of using a frame, and applies no pending additions on its own.
    int status = 0;
    if (!env_is_valid(env)) status = QVRERR_NO_ENVIRONMENT;
    else if (!api_lp_valid(env, lp)) status = QVRERR_NO_PROBLEM;
    else
        status = mip_rowpool_append(env, lp, kind, rcnt, nzcnt, rhs, sense, rmatbeg, rmatind,
                                    rmatval);
    return api_finish(env, lp, status);
}

extern "C" QVR_API int QVRaddusercuts(QVRENVptr env, QVRLPptr lp, int rcnt, int nzcnt,
                                      const double *rhs, const char *sense, const int *rmatbeg,
                                      const int *rmatind, const double *rmatval) {
    // User cuts and lazy constraints take the same row format, in which rmatbeg, rmatind and
    // rmatval describe the rows; only the pool kind decides where they go.
    return add_pool_rows(env, lp, RowPoolKind::UserCuts, rcnt, nzcnt, rhs, sense, rmatbeg,
                         rmatind, rmatval);
}

extern "C" QVR_API int QVRaddlazyconstraints(QVRENVptr env, QVRLPptr lp, int rcnt, int nzcnt,
                                             const double *rhs, const char *sense,
                                             const int *rmatbeg, const int *rmatind,
                                             const double *rmatval) {
    return add_pool_rows(env, lp, RowPoolKind::LazyConstraints, rcnt, nzcnt, rhs, sense,
                         rmatbeg, rmatind, rmatval);
}

// The pool's own arrays, not copies; without a pool only the row count is set, to 0.
static int get_pool(QVRCENVptr env, QVRCLPptr lp, RowPoolKind kind, int *rcnt, int *nzcnt,
                    double **rhs, char **sense, int **rmatbeg, int **rmatind,
                    double **rmatval) {
    // These errors are returned directly and do not pass through err_finish, so the return value
    // is the only sign of them that this function gives.
    if (!env_is_valid(env)) return QVRERR_NO_ENVIRONMENT;
    if (!api_lp_valid(env, lp)) return QVRERR_NO_PROBLEM;
    // The cast is needed because mip_rowpool_of takes a writable problem. The pointers handed out
    // below share the pool's storage, so the caller must not free them, nor rely on them once the
    // pool has been changed or freed.
    const UserRowPool *p = mip_rowpool_of(const_cast<Problem *>(lp), kind);
    if (rcnt) *rcnt = p ? p->rcnt : 0;
    // Having no pool is a success. The caller must therefore look at rcnt before using the arrays,
    // because their pointers still hold whatever they held before the call.
    if (!p) return 0;
    if (nzcnt) *nzcnt = p->nzcnt;
    if (rhs) *rhs = p->rhs;
    if (sense) *sense = p->sense;
    if (rmatbeg) *rmatbeg = p->beg;
    if (rmatind) *rmatind = p->ind;
    if (rmatval) *rmatval = p->val;
    return 0;
}

extern "C" QVR_API int QVREgetusercuts(QVRCENVptr env, QVRCLPptr lp, int *rcnt, int *nzcnt,
                                       double **rhs, char **sense, int **rmatbeg, int **rmatind,
                                       double **rmatval) {
    return get_pool(env, lp, RowPoolKind::UserCuts, rcnt, nzcnt, rhs, sense, rmatbeg, rmatind,
                    rmatval);
}

extern "C" QVR_API int QVREgetlazyconstraints(QVRCENVptr env, QVRCLPptr lp, int *rcnt,
                                              int *nzcnt, double **rhs, char **sense,
                                              int **rmatbeg, int **rmatind, double **rmatval) {
    return get_pool(env, lp, RowPoolKind::LazyConstraints, rcnt, nzcnt, rhs, sense, rmatbeg,
                    rmatind, rmatval);
}

extern "C" QVR_API int QVRfreeusercuts(QVRENVptr env, QVRLPptr lp) {
    // Only the failure goes through api_finish. The release below yields no status, so the
    // successful path has nothing to report and returns 0 directly.
    if (int status = api_frame_owner(env, lp)) return api_finish(env, lp, status);
    mip_free_user_cuts(lp);
    return 0;
}

extern "C" QVR_API int QVRfreelazyconstraints(QVRENVptr env, QVRLPptr lp) {
    if (int status = api_frame_owner(env, lp)) return api_finish(env, lp, status);
    mip_free_lazy_constraints(env, lp);
    return 0;
}
