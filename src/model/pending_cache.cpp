#include "model/pending_cache.h"

#include "env/memory.h"
#include "env/name_table.h"

int lp_cache_create(PendingCache **cache, int cols, int rows) {
    lp_cache_free(cache);
    PendingCache *c = alloc_zeroed<PendingCache>(1);
    if (!c) return 1001;
    c->empty = 1;
    c->first_line = -1;
    c->cols0 = cols;
    c->rows0 = rows;
    *cache = c;
    return 0;
}

void lp_cache_clear(PendingCache *c) {
    if (!c) return;
    mem_free(&c->col_obj);
    mem_free(&c->col_lb);
    mem_free(&c->col_ub);
    mem_free(&c->col_type);
    mem_free(&c->row_rhs);
    mem_free(&c->row_sense);
    mem_free(&c->row_rngval);
    mem_free(&c->trip_row);
    mem_free(&c->trip_col);
    mem_free(&c->line_beg);
    mem_free(&c->line_ind);
    mem_free(&c->nz_val);
    mem_free(&c->qp_row);
    mem_free(&c->qp_col);
    mem_free(&c->qp_val);
    names_free(&c->col_names);
    names_free(&c->row_names);
    c->col_count = c->col_cap = 0;
    c->row_count = c->row_cap = 0;
    c->nz_count = c->nz_cap = 0;
    c->line_count = c->line_cap = c->lines_total = 0;
    c->qp_count = c->qp_cap = 0;
    c->nz_mode = 0;
    c->first_line = -1;
    c->empty = 1;
}

void lp_cache_free(PendingCache **cache) {
    if (!*cache) return;
    lp_cache_clear(*cache);
    mem_free(cache);
}
