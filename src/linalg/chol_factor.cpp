// The Cholesky factor record: creation with its per-thread buffers, growth to more threads,
// release, and the fetch of one column of a finished in-core factor.
#include <algorithm>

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

// The three per-thread buffers for threads threads, allocated as one unit: on failure f keeps
// what it had.
int alloc_thread_buffers(CholFactor *f, int threads) {
    size_t t = static_cast<size_t>(threads);
    int *relidx = alloc_zeroed<int>(t * f->n);
    int *idxbuf = alloc_zeroed<int>(t * (static_cast<size_t>(f->n) + 1));
    double *updbuf = alloc_zeroed<double>(t * f->updbuflen);
    if (!relidx || !idxbuf || !updbuf) {
        mem_free(&relidx);
        mem_free(&idxbuf);
        mem_free(&updbuf);
        return QVRERR_NO_MEMORY;
    }
    mem_free(&f->relidx);
    mem_free(&f->idxbuf);
    mem_free(&f->updbuf);
    f->relidx = relidx;
    f->idxbuf = idxbuf;
    f->updbuf = updbuf;
    return 0;
}

int alloc_task_arrays(CholFactor *f) {
    if (!f->taskbeg) f->taskbeg = alloc_zeroed<int>(f->n);
    if (!f->taskend) f->taskend = alloc_zeroed<int>(f->n);
    if (!f->done) f->done = alloc_zeroed<double>(f->n);
    return f->taskbeg && f->taskend && f->done ? 0 : QVRERR_NO_MEMORY;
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
    size_t np = static_cast<size_t>(std::max(n, srcdim));
    f->rowlist = alloc_zeroed<int *>(n);
    f->colcnt = alloc_array<int>(n);
    f->colbeg = alloc_array<int>(static_cast<size_t>(n) + 1);
    f->supmap = alloc_zeroed<int>(n);
    f->updbeg = alloc_array<int>(static_cast<size_t>(n) + 1);
    f->perm = alloc_array<int>(np);
    f->iperm = alloc_array<int>(np);
    f->diag = alloc_array<double>(n);
    f->panelmap = alloc_array<int>(n);
    if (!f->rowlist || !f->colcnt || !f->colbeg || !f->supmap || !f->updbeg || !f->perm ||
        !f->iperm || !f->diag || !f->panelmap)
        return QVRERR_NO_MEMORY;
    if (alloc_thread_buffers(f, threads)) return QVRERR_NO_MEMORY;
    if (threads > 1) return alloc_task_arrays(f);
    return 0;
}

void chol_factor_free(CholFactor **pp) {
    CholFactor *f = *pp;
    if (!f) return;
    if (f->packed) {   // every array lies in the one block
        chol_factor_release_buffers(f);
        mem_free(&f->packed);
        mem_free(pp);
        return;
    }
    // Each head's row list once: the members of a supernode point into their head's array.
    if (f->rowlist && f->supmap)
        for (int j = 0; j < f->n; ++j)
            if (f->supmap[j] >= j) mem_free(&f->rowlist[j]);
    chol_factor_release_buffers(f);   // the workspace's release removes the block files
    chol_ooc_free(&f->oocstate);
    mem_free(&f->lval);
    mem_free(&f->rowlist);
    mem_free(&f->colcnt);
    mem_free(&f->colbeg);
    mem_free(&f->supmap);
    mem_free(&f->diag);
    mem_free(&f->perm);
    mem_free(&f->iperm);
    mem_free(&f->panelmap);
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
    mem_free(&f->relidx);
    mem_free(&f->idxbuf);
    mem_free(&f->updbuf);
    f->nthreads = 0;
}

namespace {

// Takes count items of src into the block at *at and frees src; the copy's start.
template <class T> T *pack_array(char **at, T **src, size_t count) {
    T *dst = reinterpret_cast<T *>(*at);
    if (count > 0) std::copy_n(*src, count, dst);
    *at += count * sizeof(T);
    mem_free(src);
    return dst;
}

}  // namespace

int chol_factor_pack(CholFactor *f) {
    if (!f || f->packed || f->ooc || f->work || !f->lval || !f->rowlist || !f->supmap) return 0;
    const size_t n = static_cast<size_t>(f->n);
    const size_t np = static_cast<size_t>(std::max(f->n, f->srcdim));
    const size_t nnz = static_cast<size_t>(f->colbeg[f->n]);
    // A head's list holds its column's rows; the members point into it.
    size_t rows = 0;
    for (int j = 0; j < f->n; ++j)
        if (f->supmap[j] >= j && f->rowlist[j]) rows += static_cast<size_t>(f->colcnt[j]);
    // Doubles first, then the pointers, then the ints: each part stays aligned.
    const size_t bytes = (nnz + n) * sizeof(double) + n * sizeof(int *) +
                         (rows + 4 * n + 1 + 2 * np) * sizeof(int);
    char *block = alloc_array<char>(bytes);
    if (!block) return QVRERR_NO_MEMORY;
    char *at = block;
    f->lval = pack_array(&at, &f->lval, nnz);
    f->diag = pack_array(&at, &f->diag, n);
    int **lists = reinterpret_cast<int **>(at);
    at += n * sizeof(int *);
    int *list_at = reinterpret_cast<int *>(at);
    at += rows * sizeof(int);
    for (int h = 0; h < f->n; ++h) {
        if (f->supmap[h] < h) continue;   // a member: set with its head
        const int last = f->supmap[h];
        if (!f->rowlist[h]) {
            for (int k = h; k <= last; ++k) lists[k] = nullptr;
            continue;
        }
        std::copy_n(f->rowlist[h], f->colcnt[h], list_at);
        for (int k = h; k <= last; ++k) lists[k] = list_at + (k - h);
        mem_free(&f->rowlist[h]);
        list_at += f->colcnt[h];
    }
    mem_free(&f->rowlist);
    f->rowlist = lists;
    f->colcnt = pack_array(&at, &f->colcnt, n);
    f->colbeg = pack_array(&at, &f->colbeg, n + 1);
    f->supmap = pack_array(&at, &f->supmap, n);
    f->panelmap = pack_array(&at, &f->panelmap, n);
    f->perm = pack_array(&at, &f->perm, np);
    f->iperm = pack_array(&at, &f->iperm, np);
    f->packed = block;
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
