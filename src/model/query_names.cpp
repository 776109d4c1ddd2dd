// Name queries: row and column names, the problem and objective names, and the index of a name.
// Outputs follow the surplus convention: space 0 with a surplus address measures
// (QVRERR_NEGATIVE_SURPLUS without a message when anything is needed); otherwise what fits is
// written and a negative surplus gives QVRERR_NEGATIVE_SURPLUS on the error channel.
#include <cstring>

#include "env/env.h"
#include "env/error_codes.h"
#include "env/errors.h"
#include "model/model.h"
#include "model/name_lookup.h"
#include "model/operations.h"

namespace {

// Names begin..end of one kind into the caller's pointer array and store.
int copy_names(Environment *env, Problem *lp, bool columns, char **name, char *namestore,
               int storespace, int *surplus, int begin, int end) {
    if (surplus) *surplus = 0;
    int status = lp_make_current(env, lp);
    if (status) return status;
    const LpData *d = lp->data;
    int count = columns ? d->cols : d->rows;
    if (end >= begin &&
        !err_check_begin_end(env, columns ? "QVRgetcname" : "QVRgetrname", begin, end, 0, count))
        return QVRERR_INDEX_RANGE;
    if (!(columns ? lp_has_colnames(lp) : lp_has_rownames(lp))) return Err::NoNames;
    if (end < begin) return 0;
    char *const *names = columns ? d->colnames : d->rownames;
    if (storespace == 0 && surplus) {
        long long need = 0;
        for (int k = begin; k <= end; ++k) {
            need += (long long)std::strlen(names[k]) + 1;
            if (name) name[k - begin] = nullptr;
        }
        *surplus = (int)-need;
        return need > 0 ? -QVRERR_NEGATIVE_SURPLUS : 0;
    }
    if (!name || !namestore || !surplus) return QVRERR_NULL_POINTER;
    long long j = 0;
    for (int k = begin; k <= end; ++k) {
        if (j < storespace) name[k - begin] = namestore + j;
        for (const char *c = names[k];; ++c, ++j) {
            if (j < storespace) namestore[j] = *c;
            if (!*c) {
                ++j;
                break;
            }
        }
    }
    long long left = (long long)storespace - j;
    *surplus = (int)left;
    return left < 0 ? QVRERR_NEGATIVE_SURPLUS : 0;
}

// One name with its NUL into buf of bufspace bytes.
int copy_one_name(const char *text, char *buf, int bufspace, int *surplus) {
    long long need = (long long)std::strlen(text) + 1;
    if (bufspace == 0 && surplus) {
        *surplus = (int)-need;
        return -QVRERR_NEGATIVE_SURPLUS;
    }
    if (!buf || !surplus) return QVRERR_NULL_POINTER;
    for (long long p = 0; p < need && p < bufspace; ++p) buf[p] = text[p];
    long long left = (long long)bufspace - need;
    *surplus = (int)left;
    return left < 0 ? QVRERR_NEGATIVE_SURPLUS : 0;
}

int find_name(Environment *env, Problem *lp, bool columns, const char *name, int *index) {
    int status = lp_make_current(env, lp);
    if (status) return status;
    if (!(columns ? lp_has_colnames(lp) : lp_has_rownames(lp))) return Err::NoNames;
    if (!name || !index) return QVRERR_NULL_POINTER;
    LpData *d = lp->data;
    int k = columns ? name_lookup_find(&d->col_lookup, d->colnames, d->cols, name)
                    : name_lookup_find(&d->row_lookup, d->rownames, d->rows, name);
    if (k >= 0) {
        *index = k;
        return 0;
    }
    return -Err::NameNotFound;  // not found is an answer, not a fault: no message
}

}  // namespace

int lp_get_col_name(Environment *env, Problem *lp, char **name, char *namestore, int storespace,
                    int *surplus, int begin, int end) {
    return copy_names(env, lp, true, name, namestore, storespace, surplus, begin, end);
}

int lp_get_row_name(Environment *env, Problem *lp, char **name, char *namestore, int storespace,
                    int *surplus, int begin, int end) {
    return copy_names(env, lp, false, name, namestore, storespace, surplus, begin, end);
}

int lp_get_prob_name(Environment *env, Problem *lp, char *buf, int bufspace, int *surplus) {
    int status = lp_make_current(env, lp);
    if (!status) status = copy_one_name(lp->data->name, buf, bufspace, surplus);
    return status;
}

int lp_get_obj_name(Environment *env, Problem *lp, char *buf, int bufspace, int *surplus) {
    int status = lp_make_current(env, lp);
    if (!status && !lp->data->objname) status = Err::NoNames;
    if (!status) status = copy_one_name(lp->data->objname, buf, bufspace, surplus);
    return status;
}

int lp_get_col_index(Environment *env, Problem *lp, const char *name, int *index) {
    return find_name(env, lp, true, name, index);
}

int lp_get_row_index(Environment *env, Problem *lp, const char *name, int *index) {
    return find_name(env, lp, false, name, index);
}
