// Guards that keep extension constraints consistent when rows or columns are deleted.
#include "env/error_codes.h"
#include "model/lin_container.h"

static int guard_range(int *refs, int n, int begin, int end) {
    for (int k = 0; k < n; ++k)
        if (refs[k] >= begin && refs[k] <= end) return QVRERR_BAD_ARGUMENT;
    const int gap = end - begin + 1;
    for (int k = 0; k < n; ++k)
        if (refs[k] > end) refs[k] -= gap;
    return 0;
}

static int guard_set(int *refs, int n, const int *newindex) {
    for (int k = 0; k < n; ++k)
        if (newindex[refs[k]] < 0) return QVRERR_BAD_ARGUMENT;
    for (int k = 0; k < n; ++k) refs[k] = newindex[refs[k]];
    return 0;
}

int lin_guard_delrows(Environment *, Problem *, LinContainer *c, int begin, int end) {
    return c ? guard_range(c->refs, c->row_refs, begin, end) : 0;
}

int lin_guard_delsetrows(Environment *, Problem *, LinContainer *c, const int *newindex) {
    return c ? guard_set(c->refs, c->row_refs, newindex) : 0;
}

int lin_guard_delcols(Environment *, Problem *, LinContainer *c, int begin, int end) {
    return c ? guard_range(c->refs + c->row_refs, c->col_refs, begin, end) : 0;
}

int lin_guard_delsetcols(Environment *, Problem *, LinContainer *c, const int *newindex) {
    return c ? guard_set(c->refs + c->row_refs, c->col_refs, newindex) : 0;
}
