// The Cholesky factor record: creation with its per-thread buffers, growth to more threads,
// release, and the fetch of one column of a finished in-core factor.
#include <algorithm>
#include <type_traits>

#include "env/env.h"
#include "env/memory.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "env/threads.h"
#include "linalg/chol_factor.h"
#include "linalg/chol_kernels.h"
#include "linalg/chol_ooc.h"
#include "linalg/chol_workspace.h"
#include "qovra.h"

namespace {

// The block of the per-thread buffers goes with updbuf.
void free_thread_buffers(CholFactor *f) {
    mem_free(&f->updbuf);
    f->idxbuf = nullptr;
    f->relidx = nullptr;
}

constexpr int kMinUpdateBuffer = 13441;   // doubles of scaled rows and one tile, at least

// The per-thread buffer holds the work vector (source rows), an update's scaled rows (at
// most n rows of a panel's width, one more when padded) followed by a tile, and a panel's
// pivot scratch (3 panel widths). A factor narrower than a tile never tiles nor pads and is
// held in core (out of core the buffer also plans the files): n squared and 3n more doubles
// serve it, which keeps the many small factors of quadratic constraints from taking and
// clearing the tiled minimum each.
int update_buffer_length(int n, int srcdim, bool in_core) {
    const long work = std::max(2L * n, 2L * srcdim);
    const long need = in_core && n < kCholTile ? static_cast<long>(n) * n + 3L * n + 2
                                               : static_cast<long>(kMinUpdateBuffer);
    const long len = std::max(work, need);
    return static_cast<int>(len + (len & 1));
}

// The three per-thread buffers for threads threads in one zeroed block, updbuf first (it
// owns the block), then idxbuf and relidx: on failure f keeps what it had.
int alloc_thread_buffers(CholFactor *f, int threads) {
    const size_t t = static_cast<size_t>(threads), n = static_cast<size_t>(f->n);
    const size_t doubles = t * static_cast<size_t>(f->updbuflen);   // even: ints stay aligned
    const size_t ints = t * (n + 1) + t * n;
    double *updbuf = alloc_zeroed<double>(doubles + (ints + 1) / 2);
    if (!updbuf) return QVRERR_NO_MEMORY;
    free_thread_buffers(f);
    f->updbuf = updbuf;
    f->idxbuf = reinterpret_cast<int *>(updbuf + doubles);
    f->relidx = f->idxbuf + t * (n + 1);
    return 0;
}

int alloc_task_arrays(CholFactor *f) {
    if (!f->taskbeg) f->taskbeg = alloc_zeroed<int>(f->n);
    if (!f->taskend) f->taskend = alloc_zeroed<int>(f->n);
    if (!f->done) f->done = alloc_zeroed<double>(f->n);
    return f->taskbeg && f->taskend && f->done ? 0 : QVRERR_NO_MEMORY;
}

}  // namespace

namespace {

// Where the arrays of one block lie: lval (nnz doubles), diag, the row-list pointers, the row
// lists (rows ints), colcnt, colbeg, supmap, panelmap, perm and iperm, in that order so that
// each part stays aligned. A factor's structure arrays take a block without L and row lists
// when it is created; a packed factor holds everything in one. Each array has at least one
// element, as a separate allocation would.
struct FactorArrays {
    double *lval, *diag;
    int **rowlist;
    int *lists, *colcnt, *colbeg, *supmap, *panelmap, *perm, *iperm;
};

// The bytes of such a block; with a block, a receives the places in it.
size_t place_arrays(char *block, size_t n, size_t np, size_t nnz, size_t rows,
                    FactorArrays *a) {
    size_t at = 0;
    auto place = [&](auto **p, size_t count) {
        using T = std::remove_pointer_t<std::remove_reference_t<decltype(p)>>;
        if (block) *p = reinterpret_cast<T>(block + at);
        at += (count > 0 ? count : 1) * sizeof(**p);   // as alloc_array: never empty
    };
    place(&a->lval, nnz);
    place(&a->diag, n);
    place(&a->rowlist, n);
    place(&a->lists, rows);
    place(&a->colcnt, n);
    place(&a->colbeg, n + 1);
    place(&a->supmap, n);
    place(&a->panelmap, n);
    place(&a->perm, np);
    place(&a->iperm, np);
    return at;
}

}  // namespace

int chol_factor_create(Environment *env, CholFactor **out, int srcdim, int n, int threads) {
    CholFactor *f = alloc_zeroed<CholFactor>(1);
    *out = f;
    if (!f) return QVRERR_NO_MEMORY;
    f->n = n;
    f->srcdim = srcdim;
    f->nthreads = threads;
    f->pivratio = 1.0;
    f->ooc = run_bar(env)->barooc;
    chol_ooc_init(env, &f->oocstate);
    f->updbuflen = update_buffer_length(n, srcdim, f->ooc == 0);
    const size_t nn = static_cast<size_t>(n), np = static_cast<size_t>(std::max(n, srcdim));
    FactorArrays a{};
    char *block = alloc_zeroed<char>(std::max<size_t>(place_arrays(nullptr, nn, np, 0, 0, &a), 1));
    f->updbeg = alloc_array<int>(nn + 1);
    if (!block || !f->updbeg) {
        mem_free(&block);
        return QVRERR_NO_MEMORY;
    }
    place_arrays(block, nn, np, 0, 0, &a);
    f->arrays = block;
    f->diag = a.diag;
    f->rowlist = a.rowlist;
    f->colcnt = a.colcnt;
    f->colbeg = a.colbeg;
    f->supmap = a.supmap;
    f->panelmap = a.panelmap;
    f->perm = a.perm;
    f->iperm = a.iperm;
    if (alloc_thread_buffers(f, threads)) return QVRERR_NO_MEMORY;
    if (threads > 1) return alloc_task_arrays(f);
    return 0;
}

void chol_factor_free(CholFactor **pp) {
    CholFactor *f = *pp;
    if (!f) return;
    // Unpacked, each head's row list once (the members of a supernode point into their head's
    // array) and L apart from the block.
    if (!f->packed) {
        if (f->rowlist && f->supmap)
            for (int j = 0; j < f->n; ++j)
                if (f->supmap[j] >= j) mem_free(&f->rowlist[j]);
        mem_free(&f->lval);
    }
    chol_factor_release_buffers(f);   // the workspace's release removes the block files
    chol_ooc_free(&f->oocstate);
    mem_free(&f->arrays);
    mem_free(pp);
}

void chol_factor_release_buffers(CholFactor *f) {
    if (!f) return;
    chol_workspace_free(&f->work);
    mem_free(&f->updbeg);
    mem_free(&f->updsrc);
    mem_free(&f->updpos);
    mem_free(&f->taskbeg);
    mem_free(&f->taskend);
    mem_free(&f->done);
    free_thread_buffers(f);
    f->nthreads = 0;
}

int chol_factor_pack(CholFactor *f) {
    if (!f || f->packed || f->ooc || f->work || !f->lval || !f->arrays) return 0;
    const int n = f->n;
    const size_t nn = static_cast<size_t>(n), np = static_cast<size_t>(std::max(n, f->srcdim));
    const size_t nnz = static_cast<size_t>(f->colbeg[n]);
    // A head's list holds its column's rows; the members point into it.
    size_t rows = 0;
    for (int j = 0; j < n; ++j)
        if (f->supmap[j] >= j && f->rowlist[j]) rows += static_cast<size_t>(f->colcnt[j]);
    FactorArrays a{};
    char *block = alloc_array<char>(std::max<size_t>(place_arrays(nullptr, nn, np, nnz, rows, &a), 1));
    if (!block) return QVRERR_NO_MEMORY;
    place_arrays(block, nn, np, nnz, rows, &a);
    std::copy_n(f->lval, nnz, a.lval);
    std::copy_n(f->diag, nn, a.diag);
    std::copy_n(f->colcnt, nn, a.colcnt);
    std::copy_n(f->colbeg, nn + 1, a.colbeg);
    std::copy_n(f->supmap, nn, a.supmap);
    std::copy_n(f->panelmap, nn, a.panelmap);
    std::copy_n(f->perm, np, a.perm);
    std::copy_n(f->iperm, np, a.iperm);
    int *list_at = a.lists;
    for (int h = 0; h < n; ++h) {
        if (f->supmap[h] < h) continue;   // a member: placed with its head
        const int last = f->supmap[h];
        int *list = nullptr;
        if (f->rowlist[h]) {
            list = list_at;
            std::copy_n(f->rowlist[h], f->colcnt[h], list);
            list_at += f->colcnt[h];
            mem_free(&f->rowlist[h]);
        }
        for (int k = h; k <= last; ++k) a.rowlist[k] = list ? list + (k - h) : nullptr;
    }
    mem_free(&f->lval);
    mem_free(&f->arrays);
    f->arrays = block;
    f->packed = 1;
    f->lval = a.lval;
    f->diag = a.diag;
    f->rowlist = a.rowlist;
    f->colcnt = a.colcnt;
    f->colbeg = a.colbeg;
    f->supmap = a.supmap;
    f->panelmap = a.panelmap;
    f->perm = a.perm;
    f->iperm = a.iperm;
    return 0;
}

void chol_factor_release_files(CholFactor *f) {
    if (f && f->work) chol_ooc_remove_files(f->work->ooc);
}

int chol_factor_grow_threads(Environment *env, CholFactor *f) {
    int threads = thr_threads_for(env, THREADS_BARRIER);
    if (threads <= f->nthreads) return 0;
    if (alloc_thread_buffers(f, threads) || alloc_task_arrays(f)) return QVRERR_NO_MEMORY;
    f->nthreads = threads;
    return 0;
}

void chol_get_column(const CholFactor *f, int j, int *count, int *rows, double *values) {
    int h = f->panelmap[j] >= j ? j : f->panelmap[j];   // the panel head
    int w = f->panelmap[h] - h + 1;
    int c = f->colcnt[h];
    int k = j - h;
    const int *list = f->rowlist[h] + k;
    const double *panel = f->lval + f->colbeg[h];
    *count = c - k;
    for (long r = k; r < c; ++r) {
        rows[r - k] = list[r - k];
        values[r - k] = r < w ? panel[r * (r + 1) / 2 + k] : panel[w * (w + 1L) / 2 + (r - w) * w + k];
    }
}
