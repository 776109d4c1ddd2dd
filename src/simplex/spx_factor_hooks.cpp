/*
 * Puts temporarily excluded columns in the work record and rows in the dual state back to 0,
 * leaving other marks as they are.
 */
#include "simplex/spx_factor_hooks.h"

#include "model/problem.h"
#include "model/sub_records.h"
#include "simplex/dual_state.h"
#include "simplex/simplex_work.h"
#include "simplex/spx_columns.h"

void spx_clear_temp_excluded(Problem *lp) {
    if (lp->work && lp->work->col_flags) {
        int *fl = lp->work->col_flags;
        for (int j = 0, n = lp->work->dim; j < n; ++j)
            if (fl[j] == CF_TEMP_EXCLUDED) fl[j] = CF_PRICED;
    }
    DualSimplexState *s = lp->dual;
    // A zero marked_rows skips the row scan.
    if (s && s->row_marks && s->marked_rows) {
        for (int i = 0, m = s->rows; i < m; ++i)
            if (s->row_marks[i] == kRowExcluded) s->row_marks[i] = 0;
        s->marked_rows = 0;
    }
}
