// The extension constraints a problem holds, as the MIP records count and copy them.
#include <cstddef>
#include <cstring>

#include "env/error_codes.h"
#include "env/memory.h"
#include "ext/ext.h"
#include "model/model.h"

int lin_count(const Problem *lp) {
    const LinContainer *c = lp && lp->data ? lp->data->lin : nullptr;
    return c ? c->count : 0;
}

int lin_count_var_refs(const Problem *lp) {
    const LinContainer *c = lp && lp->data ? lp->data->lin : nullptr;
    return c ? c->col_refs : 0;
}

int lin_container_clone(Problem *dst, const Problem *src) {
    const LinContainer *c = src->data->lin;
    if (!c) return 0;
    // One allocation: the header with its references laid out behind it.
    const size_t refs = static_cast<size_t>(c->row_refs) + static_cast<size_t>(c->col_refs);
    const size_t bytes = offsetof(LinContainer, refs) + (refs ? refs : 1) * sizeof(int);
    LinContainer *copy = static_cast<LinContainer *>(mem_alloc_aligned(bytes));
    if (!copy) return QVRERR_NO_MEMORY;
    std::memcpy(copy, c, bytes);
    mem_free(&dst->data->lin);
    dst->data->lin = copy;
    return 0;
}
