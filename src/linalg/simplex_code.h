// Result codes shared by the factorisation, the solves, the update and the simplex kernels.
// They are error codes of the library (0 success); the factor drivers turn SPX_DENSE_TOO_LARGE
// and SPX_ILL_CONDITIONED into retries and SPX_SINGULAR into a basis repair.
#pragma once
#include "env/error_codes.h"

enum SimplexCode : int {
    SPX_OK = 0,
    SPX_NO_MEMORY = QVRERR_NO_MEMORY,  // out of memory, or a storage size beyond 32 bits
    SPX_SINGULAR = Err::BasisSingular,  // no acceptable pivot: basis singular
    SPX_DENSE_TOO_LARGE = 2000,  // the dense block of the factorisation cannot be held
    SPX_NO_BASIS = 2001,         // a basis builder ended without m columns (internal)
    SPX_REPAIRED = 2002,         // basis singular and repaired by slacks (QP: singular)
    SPX_UNSAFE_PIVOT = 2003,     // pivot numerically unsafe
    SPX_ILL_CONDITIONED = 2009,  // factor ill-conditioned
};
