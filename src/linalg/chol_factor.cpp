#include "linalg/chol_factor.h"

#include "env/memory.h"

void chol_factor_free(CholFactor **factor) {
    // No factor owns further blocks until the symbolic factorisation builds them.
    mem_free(factor);
}
