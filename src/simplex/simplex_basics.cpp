// Life of the simplex's part of a solution.
#include "simplex/simplex_basics.h"

#include "env/error_codes.h"
#include "env/memory.h"

namespace {

// Bytes of one per-position array in the block: 8-byte aligned, with 8 spare bytes.
size_t array_bytes(int rows) { return (sizeof(double) * (size_t)(rows > 0 ? rows : 0) + 7) / 8 * 8 + 8; }

SimplexBasics *make_basics(int rows) {
    const size_t head = (sizeof(SimplexBasics) + 63) / 64 * 64;
    void *block = mem_calloc_aligned(head + 3 * array_bytes(rows), 1);
    if (!block) return nullptr;
    SimplexBasics *b = static_cast<SimplexBasics *>(block);
    char *at = static_cast<char *>(block) + head;
    b->basic_cost = reinterpret_cast<double *>(at);
    b->basic_lower = reinterpret_cast<double *>(at + array_bytes(rows));
    b->basic_upper = reinterpret_cast<double *>(at + 2 * array_bytes(rows));
    return b;
}

}  // namespace

int spx_ensure_solution(Problem *lp, int method) {
    int status = lp_ensure_solution(lp, method);
    if (status) return status;
    SolutionState *s = lp->solution;
    if (!s->head || s->basics) return 0;
    s->basics = make_basics(lp->data->rows);
    if (s->basics) return 0;
    lp_free_solution(lp);
    return QVRERR_NO_MEMORY;
}
