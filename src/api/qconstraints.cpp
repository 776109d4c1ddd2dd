// Exports of the quadratic constraints: adding and deleting them, their count, one constraint
// with its name, the index of a name, and their slacks and left-hand sides at a solution or
// at a given point.
#include <initializer_list>

#include "api/handle_frames.h"
#include "env/env.h"
#include "env/error_codes.h"
#include "env/errors.h"
#include "mip/mip.h"
#include "model/model.h"
#include "model/qconstraint.h"

namespace {

// Environment, live handle, single problem: the frame of the two changes. Sets *checked once
// the handle has passed, after which the problem's type is set from its data whatever follows.
int qc_change_frame(Environment *env, Problem *lp, bool *checked) {
    int status = api_frame_owner(env, lp);
    // Runs only when the owner test passed. Both must succeed before *checked turns true, and the
    // callers rely on that before they touch the problem's type.
    if (!status) status = lp_frame_single(env, lp);
    *checked = !status;
    return status;
}

// The frame of the queries: environment, the handle (a derived problem acts through its
// working problem), without making the problem current.
int qc_query_handle(Environment *env, Problem **lp) {
    if (!env_is_valid(env)) return QVRERR_NO_ENVIRONMENT;
    // May replace *lp, so callers must use their lp as it stands after this call. A failure is
    // only returned; reporting it is left to them.
    return api_check_handle(env, lp) ? 0 : QVRERR_NO_PROBLEM;
}

// A null qconstrs means there are no quadratic constraints and counts as 0, so callers need no
// null test of their own for the count.
int qc_count(const Problem *lp) { return lp->qconstrs ? lp->qconstrs->count : 0; }

}  // namespace

extern "C" QVR_API int QVRaddqconstr(QVRENVptr env, QVRLPptr lp, int linnzcnt, int quadnzcnt,
                                     double rhs, char sense, const int *linind,
                                     const double *linval, const int *quadrow,
                                     const int *quadcol, const double *quadval,
                                     const char *lname) {
    bool checked = false;
    int status = qc_change_frame(env, lp, &checked);
    // The arguments are checked before the problem is made current, so a call with bad arguments
    // is refused without that work.
    if (!status)
        status = qc_check_add_args(linnzcnt, quadnzcnt, sense, linind, linval, quadrow, quadcol,
                                   quadval);
    if (!status) status = solve_problem_make_current(env, lp);
    if (!status)
        status = qc_add(env, lp, linnzcnt, quadnzcnt, rhs, sense, linind, linval, quadrow,
                        quadcol, quadval, lname);
    // Deliberately outside the status chain: it also runs when the argument check, the update or
    // qc_add failed. With checked false the handle did not pass, and lp must not be touched.
    if (checked) lp_set_type_from_data(lp);
    return api_finish(env, lp, status);
}

extern "C" QVR_API int QVRdelqconstrs(QVRENVptr env, QVRLPptr lp, int begin, int end) {
    bool checked = false;
    int status = qc_change_frame(env, lp, &checked);
    // A problem without quadratic constraints gives a range error whatever begin and end are,
    // before it is made current. For other problems the range is left to qc_delete.
    if (!status && !lp_has_qconstrs(lp)) status = QVRERR_INDEX_RANGE;
    if (!status) status = solve_problem_make_current(env, lp);
    if (!status) status = qc_delete(env, lp, begin, end);
    if (checked) lp_set_type_from_data(lp);
    return api_finish(env, lp, status);
}

extern "C" QVR_API int QVRgetnumqconstrs(QVRCENVptr cenv, QVRCLPptr clp) {
    Environment *env = const_cast<Environment *>(cenv);
    Problem *lp = const_cast<Problem *>(clp);
    const int status = qc_query_handle(env, &lp);
    // A failure yields 0, the same value as a problem with no quadratic constraints. The count is
    // taken from lp after the handle check, which may have redirected it.
    return err_finish(env, status) ? 0 : qc_count(lp);
}

extern "C" QVR_API int QVRgetqconstrindex(QVRCENVptr env, QVRCLPptr lp, const char *lname,
                                          int *index_p) {
    // The lambda works on p, the problem that api_query hands in, and not on the lp the caller
    // passed.
    return api_query(env, lp, [&](Environment *, Problem *p) {
        return qc_get_index(p, lname, index_p);
    });
}

extern "C" QVR_API int QVRgetqconstr(QVRCENVptr env, QVRCLPptr lp, int *linnzcnt_p,
                                     int *quadnzcnt_p, double *rhs_p, char *sense_p,
                                     int *linind, double *linval, int linspace,
                                     int *linsurplus_p, int *quadrow, int *quadcol,
                                     double *quadval, int quadspace, int *quadsurplus_p,
                                     int which) {
    // Clears the four counts before any check, skipping null pointers, so they read 0 if the
    // handle is refused. rhs_p and sense_p are not cleared and may keep their old values on
    // failure.
    for (int *p : {linnzcnt_p, linsurplus_p, quadnzcnt_p, quadsurplus_p})
        if (p) *p = 0;
    return api_query(env, lp, [&](Environment *, Problem *p) {
        return qc_get(p, linnzcnt_p, quadnzcnt_p, rhs_p, sense_p, linind, linval, linspace,
                      linsurplus_p, quadrow, quadcol, quadval, quadspace, quadsurplus_p, which);
    });
}

extern "C" QVR_API int QVRgetqconstrname(QVRCENVptr env, QVRCLPptr lp, char *buf, int bufspace,
                                         int *surplus_p, int which) {
    if (surplus_p) *surplus_p = 0;
    return api_query(env, lp, [&](Environment *, Problem *p) {
        return qc_get_name(p, buf, bufspace, surplus_p, which);
    });
}

extern "C" QVR_API int QVRgetqconstrslack(QVRENVptr env, QVRLPptr lp, double *slack, int begin,
                                          int end) {
    int status = qc_query_handle(env, &lp);
    // The output pointer is tested before the problem is made current; begin and end are left to
    // qc_get_slack.
    if (!status && !slack) status = QVRERR_NULL_POINTER;
    if (!status) status = solve_problem_make_current(env, lp);
    if (!status) status = qc_get_slack(env, lp, slack, begin, end);
    return api_finish(env, lp, status);
}

extern "C" QVR_API int QVRqconstrslackfromx(QVRENVptr env, QVRLPptr lp, const double *x,
                                            double *slack) {
    // The point comes from the caller, so no solution is asked for here. This frame takes lp by
    // value, so the problem used is the one passed.
    int status = api_frame_single(env, lp);
    if (!status) status = qc_slack_from_x(lp, x, slack);
    return api_finish(env, lp, status);
}

extern "C" QVR_API int QVRgetxqxax(QVRENVptr env, QVRLPptr lp, double *xqxax, int begin,
                                   int end) {
    int status = qc_query_handle(env, &lp);
    if (!status && !xqxax) status = QVRERR_NULL_POINTER;
    if (!status) status = solve_problem_make_current(env, lp);
    // The count is read after the redirection and the update, so it belongs to the problem used
    // below. The last loop indexes constraints[k] with no test of its own and depends on this
    // check.
    if (!status && !err_check_begin_end(env, "QVRgetxqxax", begin, end, 0, qc_count(lp)))
        status = QVRERR_INDEX_RANGE;
    if (!status && !lp_has_solution(lp) && !mip_incumbent_present(lp)) status = QVRERR_NO_SOLN;
    // The slacks first, each reported by its own query; then rhs - slack.
    if (!status) {
        // The caller's array doubles as work space: it holds the slacks first and is then turned
        // into left-hand sides in place.
        status = lp_is_mip(lp) ? mip_get_qconstr_slack(env, lp, xqxax, begin, end)
                               : qc_get_slack(env, lp, xqxax, begin, end);
        // A code of 5 is reported here and becomes -5. It is still nonzero, so the loop below is
        // skipped, and api_finish receives the negative value.
        if (status > 0) {
            err_report(env, &status);
            status = -status;
        }
    }
    // Output starts at 0 whatever begin is: with begin = 2 and end = 4, constraint 2 goes to
    // xqxax[0] and constraint 4 to xqxax[2]. Since the slack is rhs minus the left-hand side, rhs
    // 10 and slack 3 give 7.
    for (int k = begin; !status && k <= end; ++k)
        xqxax[k - begin] = lp->qconstrs->constraints[k]->rhs - xqxax[k - begin];
    return api_finish(env, lp, status);
}
