// Reading an SOS, order or MIP-start file into a problem: the file's reader against the
// problem's column names, then the MIP data function that installs what it read.
#include "env/channels.h"
#include "env/env.h"
#include "env/error_codes.h"
#include "env/errors.h"
#include "env/memory.h"
#include "io/mip_files.h"
#include "io/sav_bytes.h"
#include "model/mip_ops.h"
#include "model/model.h"
#include "solve/problem_changes.h"

namespace {

// The checks of the order and MIP-start reads: QVRERR_NO_PROBLEM, Err::NotMip, make current,
// Err::NoNames.
int mip_side_frame(Environment *env, Problem *lp) {
    // The order of the tests matters: lp->data is read in the last one, so the handle has to be
    // accepted first, and the column names are looked at only after the problem was made current
    // without error. The first failure decides the code returned.
    if (!lp_is_valid(lp)) return QVRERR_NO_PROBLEM;
    if (!lp_is_mip(lp)) return Err::NotMip;
    int status = solve_problem_make_current(env, lp);
    if (!status && !lp->data->colnames) status = Err::NoNames;
    return status;
}

}  // namespace

// Unlike the order and MIP-start reads, this one makes no lp_is_mip test, so a problem that is not
// yet a MIP does not end in Err::NotMip here.
int rd_readcopy_sos(Environment *env, Problem *lp, const char *filename) {
    if (!lp_is_single(lp)) return QVRERR_NOT_ONE_PROBLEM;
    int status = solve_problem_make_current(env, lp);
    if (!status && !lp->data->colnames) status = Err::NoNames;
    if (status) return status;
    // Everything starts at 0 or NULL because rd_sos_read allocates the arrays at the size it finds
    // in the file. This function owns them afterwards and frees them on success and failure alike.
    int numsos = 0, numsosnz = 0;
    char *types = nullptr;
    int *priorities = nullptr, *begin = nullptr, *indices = nullptr;
    double *weights = nullptr;
    status = rd_sos_read(env, filename, lp->data->cols, lp->data->colnames, &numsos, &numsosnz,
                         &types, &priorities, &begin, &indices, &weights);
    if (!status)
        status = mip_copy_read_sos(env, lp, numsos, numsosnz, types, priorities, begin,
                                   indices, weights);
    mem_free(&types), mem_free(&priorities), mem_free(&begin), mem_free(&indices);
    mem_free(&weights);
    return status;
}

int rd_readcopy_order(Environment *env, Problem *lp, const char *filename) {
    int status = mip_side_frame(env, lp);
    if (status) return status;
    const int n = lp->data->cols;
    int cnt = 0;
    // One entry per column is the capacity the reader is promised through n. All three requests
    // are made before the test, so a partial failure still runs through the common release at the
    // end.
    int *indices = alloc_array<int>(n), *priority = alloc_array<int>(n);
    int *direction = alloc_array<int>(n);
    status = indices && priority && direction ? 0 : QVRERR_NO_MEMORY;
    if (!status)
        status = rd_readcopy_order_core(env, filename, n, lp->data->colnames, &cnt, indices,
                                        priority, direction);
    // An empty result is installed too: with cnt 0 the call is still made, and the warning follows
    // only if it succeeded.
    if (!status) status = mip_copy_order(env, lp, cnt, indices, priority, direction);
    if (!status && cnt == 0)
        msg_print(env->chan_warning, "Warning:  No priority order values read or loaded.\n");
    mem_free(&indices), mem_free(&priority), mem_free(&direction);
    return status;
}

int rd_readcopy_mipstart(Environment *env, Problem *lp, const char *filename) {
    int status = mip_side_frame(env, lp);
    if (status) return status;
    const int n = lp->data->cols;
    int cnt = 0;
    int *indices = alloc_array<int>(n);
    double *values = alloc_array<double>(n);
    status = indices && values ? 0 : QVRERR_NO_MEMORY;
    // Each step runs only while status is 0, so a file that fails halfway installs nothing, even
    // though cnt may already be positive.
    if (!status)
        status = rd_readcopy_mipstart_core(env, filename, n, lp->data->colnames, &cnt, indices,
                                           values);
    if (!status) status = mip_copy_mipstart(env, lp, cnt, indices, values);
    if (!status && cnt == 0)
        msg_print(env->chan_warning,
                  "Warning: no MIP start values read, no MIP start loaded.\n");
    mem_free(&indices), mem_free(&values);
    return status;
}

// ---- Pools in SAV files -----------------------------------------------------------------

static int rowpool_write(FILE *file, const UserRowPool *p) {
    // The three counts are written even for a NULL pool, as 0, 0, 0. The second pool's header
    // therefore always follows at a position that can be worked out from the first.
    const int32_t head[3] = {p ? 1 : 0, p ? p->rcnt : 0, p ? p->nzcnt : 0};
    int status = sav_write_bytes(file, sizeof head, head);
    if (status || !p) return status;
    const int r = p->rcnt, nz = p->nzcnt;
    if (!status) status = sav_write_bytes(file, 8 * r, p->rhs);
    if (!status) status = sav_write_bytes(file, r, p->sense);
    // Only r row begins are written, with no closing entry; the end of the last row is the entry
    // count in the header. For 2 rows and 3 entries the pool takes 12 + 16 + 2 + 8 + 12 + 24 = 74
    // bytes.
    if (!status) status = sav_write_bytes(file, 4 * r, p->beg);
    if (!status) status = sav_write_bytes(file, 4 * nz, p->ind);
    if (!status) status = sav_write_bytes(file, 8 * nz, p->val);
    return status;
}

int mip_rowpool_write_sav(const Problem *lp, FILE *file) {
    int status = rowpool_write(file, lp->data->user_cuts);
    if (!status) status = rowpool_write(file, lp->data->lazy_constraints);
    return status;
}
