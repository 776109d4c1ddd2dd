// The quadratic objective of a MIP before its presolve: accepted when convex, made convex over
// binary columns for the presolved problem, refused otherwise.
#pragma once

struct Environment;
struct Problem;

// Creates the MIP presolve record (pre_create mode -1 with flag) of a problem whose Q is convex,
// or whose Q takes only binary columns (a general such Q through qp_make_psd_binary). The
// factorisations run without the barrier's display. 0, Err::QNotPsd (unprinted: the caller
// reports it), QVRERR_NO_MEMORY or a status of what it calls.
int qp_convexity_for_mip(Environment *env, Problem *lp, int flag);
// Presolves a binary general QP with a raised diagonal: the smallest candidate when convex, else
// a bisection from the dominant diagonal (or from Q's own, when convex and below a candidate),
// the raise moved into the record's linear objective and counted as changed coefficients.
// The problem's Q ends with its own diagonal, closed up and without a factor, in every case.
// 0, Err::QNotPsd when even the dominant diagonal is not convex, QVRERR_NO_MEMORY, or a
// factoring or presolve status.
int qp_make_psd_binary(Environment *env, Problem *lp, int flag);
// Installs diag (by compact position), factored afresh unless factored says the present factor
// is of it, creates the record, and moves the raise over saved into the record's objective.
int qp_diag_shift_finish(Environment *env, Problem *lp, int flag, const double *diag,
                         const double *saved, bool factored);
// The record of an MIQP for the MIP presolve loop: a Q on fixed columns only as it is (or through
// the convexity handling when *psd is set from an earlier attempt); otherwise *psd =
// QPMAKEPSDIND (0 unless REDUCE allows dual reductions), Q factored unless diagonal, and the
// quick test decides between the record, the convexity handling and refusal. The factor of Q is
// freed afterwards. 0, Err::QNotPsd printed with "objective" and returned negated (no record
// left), or another status.
int mip_qp_presolve_record(Environment *env, Problem *lp, int mode, int *psd);
