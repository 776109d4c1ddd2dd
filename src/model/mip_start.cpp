// The stored MIP start: installing it and returning it.
#include <cstring>

#include "env/env.h"
#include "env/error_codes.h"
#include "env/errors.h"
#include "env/memory.h"
#include "model/changes.h"
#include "model/mip_ops.h"
#include "model/model.h"
#include "model/validate.h"

int mip_copy_mipstart(Environment *env, Problem *lp, int cnt, const int *indices,
                      const double *values) {
    int status = mip_frame_mip(env, lp);
    if (status) return status;
    // A count of 0 asks for no start. Any other call is checked in full and its start built
    // before the stored one goes, so a refused or failed call leaves that one in place.
    if (cnt == 0) {
        if (lp->mip) mip_start_free(&lp->mip->start);
        return 0;
    }
    if (!indices || !values) return QVRERR_NULL_POINTER;
    if (cnt < 0) return QVRERR_BAD_ARGUMENT;
    const int cols = lp->data->cols;
    if (lp_datacheck_on(env)) {
        status = lp_check_indices_unique(env, 'c', cols, cnt, indices);
        if (!status) status = lp_check_numbers(env, cnt, values);
    }
    // The start's indices address column arrays when it is processed: checked always.
    if (!status) status = lp_check_index_range(env, 'c', cols, cnt, indices);
    if (status) return status;
    MipStart *s = alloc_zeroed<MipStart>(1);
    if (s) {
        s->cols = alloc_array<int>(cnt);
        s->values = alloc_array<double>(cnt);
    }
    MipData *m = s && s->cols && s->values ? mip_data_ensure(lp) : nullptr;
    if (!m) {
        mip_start_free(&s);
        return QVRERR_NO_MEMORY;
    }
    s->count = cnt;
    std::memcpy(s->cols, indices, sizeof(int) * cnt);
    std::memcpy(s->values, values, sizeof(double) * cnt);
    mip_start_free(&m->start);
    m->start = s;
    return 0;
}

int mip_get_mipstart(Environment *, Problem *lp, int *cnt, int *indices, double *values,
                     int space, int *surplus) {
    if (!surplus) return QVRERR_NULL_POINTER;
    const MipStart *s = lp->mip ? lp->mip->start : nullptr;
    if (!s) return Err::NoMipStart;
    *surplus = space - s->count;
    if (*surplus < 0) return space == 0 ? -QVRERR_NEGATIVE_SURPLUS : QVRERR_NEGATIVE_SURPLUS;
    if (space == 0) return 0;
    if (!cnt || !indices || !values) return QVRERR_NULL_POINTER;
    *cnt = s->count;
    std::memcpy(indices, s->cols, sizeof(int) * s->count);
    std::memcpy(values, s->values, sizeof(double) * s->count);
    return 0;
}
