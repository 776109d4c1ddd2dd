// The MIP data of a problem behind the exports: column types and their counts, special
// ordered sets, the priority order with the generated orders, the stored MIP start, and the
// user-cut and lazy-constraint pools. Each takes a checked environment (and, where its
// comment says so, a checked problem) and returns 0, a positive status for the export to
// report, or -code already printed. File readers install their data through these.
#pragma once

#include "model/mip_records.h"

// The frame of the MIP data functions that refuse other problems: QVRERR_NO_ENVIRONMENT, then
// Err::NotMip when the problem is not a MIP (an invalid handle fails the same test), then the
// pending additions are applied.
int mip_frame_mip(Environment *env, Problem *lp);
// The problem's MipData, made when missing; NULL after QVRERR_NO_MEMORY.
MipData *mip_data_ensure(Problem *lp);

// ---- Column types (lp checked as a single problem) ---------------------------------------

int mip_chg_ctype(Environment *env, Problem *lp, int cnt, const int *indices, const char *ctype);
int mip_copy_ctype(Environment *env, Problem *lp, const char *ctype);
// Stored columns of type letter plus pending ones of that type; no flush.
int mip_count_type(const Problem *lp, char letter);
// lp has passed mip_frame_mip.
int mip_get_ctype(Environment *env, Problem *lp, char *ctype, int begin, int end);

// ---- Special ordered sets (lp checked as a single problem) -------------------------------

// begin has numsos entries; members and weights are taken from begin[0] on, up to numsosnz.
int mip_copy_sos(Environment *env, Problem *lp, int numsos, int numsosnz, const char *types,
                 const int *priorities, const int *begin, const int *members,
                 const double *weights);
// The same for sets read from a file: sets without members are installed as they are, so that
// a set that has lost its members (its columns deleted) is written and read back as a set.
// With no members at all, mip_copy_sos leaves the problem without sets.
int mip_copy_read_sos(Environment *env, Problem *lp, int numsos, int numsosnz,
                      const char *types, const int *priorities, const int *begin,
                      const int *members, const double *weights);
int mip_add_sos(Environment *env, Problem *lp, int numsos, int numsosnz, const char *types,
                const int *priorities, const int *begin, const int *members,
                const double *weights);
int mip_del_set_sos(Environment *env, Problem *lp, int *flags);
// lp has passed mip_frame_mip.
int mip_get_sos(Environment *env, Problem *lp, int *numsosnz, char *types, int *priorities,
                int *begin, int *members, double *weights, int space, int *surplus, int first,
                int last);

// ---- Priority orders ---------------------------------------------------------------------

int mip_copy_order(Environment *env, Problem *lp, int cnt, const int *indices,
                   const int *priorities, const int *directions);
// lp has passed mip_frame_mip.
int mip_get_order(Environment *env, Problem *lp, int *cnt, int *indices, int *priorities,
                  int *directions, int space, int *surplus);
// The order QVR_PARAM_MIPORDTYPE type 1 (by cost), 2 (by bound range) or 3 (by cost per
// coefficient) gives, in new arrays the caller frees: the columns with a nonzero priority in
// column order, their priorities and directions (all 0). QVRERR_BAD_ARGUMENT for another type.
int mip_generate_order(Environment *env, Problem *lp, int type, int *count, int **columns,
                       int **priorities, int **directions);
// The order the writer and getter use: the installed one, else (MIPORDTYPE above 0) a generated one
// that *generated then owns (free it with mip_order_free); Err::NoPriorities without either.
int mip_order_in_use(Environment *env, Problem *lp, const PriorityOrder **order,
                     PriorityOrder **generated);

// ---- MIP starts --------------------------------------------------------------------------

int mip_copy_mipstart(Environment *env, Problem *lp, int cnt, const int *indices,
                      const double *values);
// lp has passed mip_frame_mip.
int mip_get_mipstart(Environment *env, Problem *lp, int *cnt, int *indices, double *values,
                     int space, int *surplus);

// ---- User cuts and lazy constraints (lp valid) -------------------------------------------

int mip_rowpool_append(Environment *env, Problem *lp, RowPoolKind kind, int rcnt, int nzcnt,
                       const double *rhs, const char *sense, const int *rmatbeg,
                       const int *rmatind, const double *rmatval);
UserRowPool *mip_rowpool_of(Problem *lp, RowPoolKind kind);
