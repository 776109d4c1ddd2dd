// What the separators read of the MIP problem's rows: the row-wise copy with each row's
// right-hand side and sense, and the column types. A plain view; it owns nothing.
#pragma once
#include "mipcuts/row_copy.h"

struct SepRows {
    const RowCopy *copy;     // entries of each row (binaries first, see row_copy.h)
    const double *rhs;       // per row
    const char *sense;       // per row: 'L', 'G', 'E' or 'R'
    const char *ctype;       // per column: 'B', 'I', 'C', ... ; NULL reads as all 'C'
    int rows;                // rows of the copy
    int cols;                // structural columns
};

// A column's type; 'C' without a type array.
inline char sep_ctype(const SepRows *r, int j) { return r->ctype ? r->ctype[j] : 'C'; }
