// Memory figures for the benches: the bytes the process holds on the heap now and at most (the
// allocation functions of this program count every block they hand out), the peak resident
// size of the process since the last reset, and the bytes of the library's large records,
// summed over the blocks each record owns.
//
// Include in one program only: it defines the allocation functions of the process. Under the
// address or thread sanitizer, which bring their own, nothing is counted and the heap figures
// read 0.
#pragma once
#include <malloc.h>

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "env/memory.h"
#include "linalg/lu_factor.h"
#include "model/problem.h"
#include "presolve/presolve.h"
#include "simplex/row_matrix.h"

namespace heap_count {

inline std::atomic<long long> g_live{0};   // bytes in blocks handed out and not freed
inline std::atomic<long long> g_peak{0};   // most of g_live since the last reset

inline void add(long long bytes) {
    const long long now = g_live.fetch_add(bytes, std::memory_order_relaxed) + bytes;
    long long peak = g_peak.load(std::memory_order_relaxed);
    while (now > peak && !g_peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
}

inline long long live() { return g_live.load(std::memory_order_relaxed); }
inline long long peak() { return g_peak.load(std::memory_order_relaxed); }
inline void reset_peak() { g_peak.store(live(), std::memory_order_relaxed); }

}  // namespace heap_count

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
extern "C" {
void *__libc_malloc(size_t);
void *__libc_calloc(size_t, size_t);
void *__libc_realloc(void *, size_t);
void *__libc_memalign(size_t, size_t);
void __libc_free(void *);

void *malloc(size_t n) {
    void *p = __libc_malloc(n);
    if (p) heap_count::add((long long)malloc_usable_size(p));
    return p;
}
void *calloc(size_t count, size_t size) {
    void *p = __libc_calloc(count, size);
    if (p) heap_count::add((long long)malloc_usable_size(p));
    return p;
}
void *realloc(void *old, size_t n) {
    const long long before = old ? (long long)malloc_usable_size(old) : 0;
    void *p = __libc_realloc(old, n);
    if (p) heap_count::add((long long)malloc_usable_size(p) - before);
    else if (old && n == 0) heap_count::add(-before);
    return p;
}
void free(void *p) {
    if (!p) return;
    heap_count::add(-(long long)malloc_usable_size(p));
    __libc_free(p);
}
void *memalign(size_t align, size_t n) {
    void *p = __libc_memalign(align, n);
    if (p) heap_count::add((long long)malloc_usable_size(p));
    return p;
}
void *aligned_alloc(size_t align, size_t n) { return memalign(align, n); }
int posix_memalign(void **out, size_t align, size_t n) {
    void *p = memalign(align, n);
    if (!p) return 12;   // ENOMEM
    *out = p;
    return 0;
}
}
#endif

namespace memory_use {

constexpr double kMB = 1.0 / (1 << 20);

// Peak resident size: reset, and read in bytes (0 where the system does not tell).
inline void reset_peak_rss() {
    if (FILE *f = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", f);
        std::fclose(f);
    }
}
inline long long peak_rss() {
    long long kb = 0;
    if (FILE *f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, f))
            if (!std::strncmp(line, "VmHWM:", 6)) kb = std::atoll(line + 6);
        std::fclose(f);
    }
    return kb * 1024;
}

// Bytes of a block of the library's allocator; 0 for NULL. Only for pointers to the start of
// a block the library allocated.
inline long long block(const void *p) {
    return p ? (long long)malloc_usable_size(mem_raw_block(const_cast<void *>(p))) : 0;
}
template <class... T> long long blocks(const T *...p) { return (block(p) + ... + 0); }

// The arrays of a problem's model: matrix, bounds, costs, sides, names and the arrays
// derived from them that live with the model (slack columns, scale factors, implied bounds).
inline long long model_bytes(const Problem *lp) {
    const LpData *d = lp ? lp->data : nullptr;
    if (!d) return 0;
    return block(d) + blocks(d->name, d->objname, d->sense, d->ctype, d->rowname_store,
                             d->colname_store) +
           blocks(d->obj, d->rhs, d->lb, d->ub, d->rngval, d->matval, d->implied_lb,
                  d->implied_ub, d->slack_sign, d->saved_row_scale, d->saved_col_scale) +
           blocks(d->matbeg, d->matcnt, d->matind, d->matend, d->slack_row) +
           (d->rowname_store ? block(d->rownames) : 0) +
           (d->colname_store ? block(d->colnames) : 0);
}

// The row-wise copy and the factor of a problem's simplex runs.
inline long long row_copy_bytes(const Problem *lp) {
    const RowMatrix *r = lp ? lp->rowmat : nullptr;
    return r ? block(r) + blocks(r->part_start) + block(r->unit_row) : 0;
}
inline long long factor_bytes(const Problem *lp) {
    const LuFactor *f = lp ? lp->factor : nullptr;
    if (!f) return 0;
    return block(f) + block(f->block) + blocks(f->heap.items, f->l_row_beg, f->l_row_end) +
           blocks(f->u_col_ind, f->l_row_ind, f->u_row_ind, f->l_own_ind) +
           blocks(f->u_col_val, f->l_row_val, f->u_row_val, f->l_own_val) +
           blocks(f->etas.eta_pos, f->etas.eta_beg, f->etas.eta_ind, f->etas.first_touch) +
           block(f->etas.eta_val);
}

// The presolve record by part.
struct PresolveBytes {
    long long working = 0;   // the working model column-wise, with bounds, costs, sides, names
    long long rowwise = 0;   // its row-wise copy
    long long activity = 0;  // the row activity limits
    long long lists = 0;     // the change lists
    long long stack = 0;     // the postsolve stack's blocks
    long long other = 0;     // maps, dual bounds, flags, growth factors, crush workspace
    long long total() const { return working + rowwise + activity + lists + stack + other; }
};

inline PresolveBytes presolve_bytes(const PresolveData *p) {
    PresolveBytes b;
    if (!p) return b;
    b.working = blocks(p->col_beg, p->col_len, p->row_ind, p->col_end, p->row_count,
                       p->col_count, p->q_beg, p->q_len, p->q_ind) +
                blocks(p->col_val, p->lb, p->ub, p->rhs, p->obj, p->q_val, p->q_diag) +
                blocks(p->sense, p->ctype, p->col_name_store, p->row_name_store) +
                (p->col_name_store ? block(p->col_names) : 0) +
                (p->row_name_store ? block(p->row_names) : 0);
    b.rowwise = blocks(p->row_beg, p->row_end, p->row_col) + block(p->row_val);
    b.activity = blocks(p->max_act, p->min_act) + blocks(p->max_inf, p->min_inf);
    b.lists = blocks(p->sweep_col_flag, p->sweep_row_flag, p->pass_col_state,
                     p->pass_row_state) +
              blocks(p->sweep_col_list, p->sweep_row_list, p->pass_col_list, p->pass_row_list,
                     p->change_scratch);
    for (const PoolBlockLink *l = p->pool_blocks; l; l = l->next)
        b.stack += block(l->block) + block(l);
    b.other = block(p) + block(p->pool) +
              blocks(p->row_map, p->col_state, p->status_map, p->origin_map, p->range_first,
                     p->range_second) +
              blocks(p->agg_growth, p->dual_lb, p->dual_ub, p->ref_point, p->bound_values,
                     p->range_ratio) +
              blocks(p->bs_flags, p->protect, p->work_upper, p->work_lower) +
              block(p->thread_work) + block(p->crush_list) +
              block(p->merge_list);
    if (p->thread_work)
        for (int t = 0; t < p->threads; ++t) b.other += block(p->thread_work[t]);
    return b;
}

}  // namespace memory_use
