// The factorisation workspace: per-thread contexts, panels, update lists and tasks. Panels
// depend only on the structure, so they are cut once; the update lists say, per target panel,
// which earlier panels hold rows of it and from which position of their row list; the task
// split keeps whole small subtrees on one thread (no waits inside them) and hands the panels
// of the large upper part of the tree out one by one.
#include "linalg/chol_workspace.h"

#include <algorithm>
#include <cmath>

#include "env/env.h"
#include "env/memory.h"
#include "env/timer.h"
#include "linalg/chol_ooc.h"
#include "qovra.h"

namespace {

constexpr int kMaxPanelWidth = 112;
constexpr double kSplitWork = 5000000.0;   // below it the work is not split into tasks
// A solve reads each entry of L once: below two million nonzeros it takes well under a
// millisecond, less than starting threads costs, so it runs on the calling thread (the result
// is the same either way).
constexpr double kThreadedSolveNonzeros = 2e6;

int head_of(const int *map, int j) { return map[j] >= j ? j : map[j]; }

// The formation cost of the normal equations, summed: sum of len(len+1) over the columns.
double formation_total(const CholNormalInfo *info, int n, double *scratch) {
    if (!info || !info->formation_work) return 0.0;
    std::fill_n(scratch, n + 1, 0.0);
    info->formation_work(info->data, scratch);
    double total = 0.0;
    for (int r = 0; r < n; ++r) total += scratch[r];
    return total;
}

// Each record k: its thread index and its own slices of the per-thread buffers.
void bind_thread_slices(CholFactor *f, CholWorkspace *records, int threads) {
    for (int k = 0; k < threads; ++k) {
        CholWorkspace *w = &records[k];
        if (k > 0) *w = records[0];
        w->thread_index = k;
        w->relidx = f->relidx + static_cast<size_t>(k) * f->n;
        w->idxbuf = f->idxbuf + static_cast<size_t>(k) * (f->n + 1);
        w->updbuf = f->updbuf + static_cast<size_t>(k) * f->updbuflen;
        for (int r = f->n; r < f->srcdim; ++r) w->updbuf[r] = 0.0;
        records[0].contexts[k] = w;
    }
}

}  // namespace

int chol_panel_width(const CholFactor *f, int threads, double formation_work, double *scratch) {
    int n = f->n;
    double *path = scratch;   // longest path ending at each column; path[n] over the roots
    std::fill_n(path, n + 1, 0.0);
    for (int j = 0; j < n; ++j) {
        int p = f->colcnt[j] > 1 ? f->rowlist[j][1] : n;
        path[p] = std::max(path[p], path[j] + 3.0 * f->colcnt[j]);
    }
    double critical = path[n];
    int width = kMaxPanelWidth;
    if (critical > 0.0) {
        double per_thread = std::floor(f->flops / critical / std::max(threads, 1));
        double w = 2.0 * std::floor(per_thread / 4.0);
        width = w > kMaxPanelWidth ? kMaxPanelWidth : static_cast<int>(w);
    }
    int lower = formation_work > f->flops ? 2 : 24;
    return std::clamp(width, lower, kMaxPanelWidth);
}

int chol_panel_map(CholFactor *f, int width) {
    long largest = 0;
    for (int h = 0; h < f->n; h = f->supmap[h] + 1) {
        int last = f->supmap[h];
        for (int a = h; a <= last; a += width) {
            int end = std::min(a + width, last + 1);
            long w = end - a, c = f->colcnt[a];
            f->panelmap[a] = end - 1;
            for (int j = a + 1; j < end; ++j) f->panelmap[j] = a;
            largest = std::max(largest, w * c - (w * w - w) / 2);
        }
    }
    return static_cast<int>(largest);
}

int chol_update_lists(CholFactor *f) {
    int n = f->n;
    const int *pm = f->panelmap;
    int *count = f->updbeg;   // counts per target, then the starts
    std::fill_n(count, n + 1, 0);
    // Each run of consecutive rows of a source that fall in one target panel is one pair.
    auto walk = [&](auto &&emit) {
        for (int s = 0; s < n; s = pm[s] + 1) {
            int ws = pm[s] - s + 1, cs = f->colcnt[s];
            const int *rows = f->rowlist[s];
            for (int i = ws; i < cs;) {
                int t = head_of(pm, rows[i]);
                emit(t, s, i);
                int end = pm[t];
                while (i < cs && rows[i] <= end) ++i;
            }
        }
    };
    walk([&](int t, int, int) { ++count[t + 1]; });
    for (int j = 0; j < n; ++j) count[j + 1] += count[j];
    int total = count[n];
    int *src = alloc_array<int>(static_cast<size_t>(total));
    int *pos = alloc_array<int>(static_cast<size_t>(total));
    if (!src || !pos) {
        mem_free(&src);
        mem_free(&pos);
        return QVRERR_NO_MEMORY;
    }
    mem_free(&f->updsrc);
    mem_free(&f->updpos);
    f->updsrc = src;
    f->updpos = pos;
    // Fill through the starts, which advance to the next start; then shift them back (a
    // column heading no panel owns no pairs, so its start equals the next column's).
    walk([&](int t, int s, int i) {
        int at = count[t]++;
        src[at] = s;
        pos[at] = i;
    });
    for (int j = n; j > 0; --j) count[j] = count[j - 1];
    count[0] = 0;
    return 0;
}

int chol_task_partition(const CholFactor *f, const CholNormalInfo *info, int threads,
                        double *work, int *bounds, int *taskbeg, int *taskend) {
    int n = f->n;
    const int *sm = f->supmap, *pm = f->panelmap;
    std::fill_n(work, n + 1, 0.0);
    // Work of factoring each supernode, at its head, and of the updates it sends, at the rows
    // that receive them; then the cost of forming the matrix rows.
    for (int h = 0; h < n; h = sm[h] + 1) {
        double w = sm[h] - h + 1, c = f->colcnt[h];
        work[h] += w * (w + 1) * (2 * w + 1) / 6 + w * w * (c - w);
        const int *rows = f->rowlist[h];
        for (int i = static_cast<int>(w); i < c; ++i) work[rows[i]] += 2.0 * w * (c - i);
    }
    if (info && info->formation_work) info->formation_work(info->data, work);
    // Subtree work at each head: its columns' work plus its children's subtrees.
    for (int h = 0; h < n; h = sm[h] + 1) {
        int last = sm[h];
        double sub = 0.0;
        for (int j = h; j <= last; ++j) sub += work[j];
        work[h] = sub;
        int w = last - h + 1;
        int parent = f->colcnt[h] > w ? head_of(sm, f->rowlist[h][w]) : n;
        work[parent] += sub;
    }
    double total = work[n];
    int nb = 0;
    if (total < kSplitWork) {
        bounds[nb++] = n;
    } else {
        double limit = std::max(total / std::max(threads, 1) * 0.1, kSplitWork);
        for (int h = 0; h < n; h = sm[h] + 1) {
            int last = sm[h], w = last - h + 1;
            if (work[h] >= limit) {
                for (int a = h; a <= last; a = pm[a] + 1) bounds[nb++] = pm[a] + 1;
                continue;
            }
            int parent = f->colcnt[h] > w ? head_of(sm, f->rowlist[h][w]) : n;
            if (work[parent] >= limit) bounds[nb++] = last + 1;
        }
    }
    if (taskbeg) {
        int k = 0;
        for (int pass = 0; pass < 2; ++pass)   // ranges of several panels first
            for (int b = 0, prev = 0; b < nb; prev = bounds[b++]) {
                bool single = pm[prev] == bounds[b] - 1;
                if (single != (pass == 1)) continue;
                taskbeg[k] = prev;
                taskend[k++] = bounds[b];
            }
    }
    return nb;
}

void chol_workspace_free(CholWorkspace **pp) {
    CholWorkspace *w = *pp;
    if (!w) return;
    chol_ooc_remove_files(w->ooc);
    mem_free(&w->contexts);
    mem_free(pp);
}

int chol_workspace_create(Environment *env, const CholNormalInfo *info, CholFactor *f,
                          int threads) {
    threads = std::max(threads, 1);
    if (threads > f->nthreads) threads = f->nthreads;   // the per-thread buffers bound it
    CholWorkspace *records = alloc_zeroed<CholWorkspace>(static_cast<size_t>(threads));
    CholWorkspace **contexts = alloc_zeroed<CholWorkspace *>(static_cast<size_t>(threads));
    if (!records || !contexts) {
        mem_free(&records);
        mem_free(&contexts);
        chol_workspace_free(&f->work);
        return QVRERR_NO_MEMORY;
    }
    CholWorkspace *w = records;
    w->contexts = contexts;
    double *scratch = f->updbuf;   // the first thread's buffer holds n+1 doubles and more
    const bool rebuild = f->work != nullptr;
    if (rebuild) {
        // A new thread count: the structure-bound parts stay, the tasks are split again.
        CholWorkspace *old = f->work;
        *w = *old;
        w->contexts = contexts;
        mem_free(&old->contexts);
        mem_free(&f->work);
    } else {
        w->env = env;
        w->dense_rows = info && info->dense_rows;
        w->kernel = chol_kernel_choice(env);
        w->n = f->n;
        w->supmap = f->supmap;
        w->panelmap = f->panelmap;
        w->colcnt = f->colcnt;
        w->colbeg = f->colbeg;
        w->rowlist = f->rowlist;
        w->nnz = f->nnz;
        w->flops = f->flops;
        w->solve_thread_nnz = kThreadedSolveNonzeros;
        w->formation_work = formation_total(info, f->n, scratch);
        // The width is taken as for one thread, so that the panels, and with them every
        // operation of the factorisation, are the same whatever the thread count.
        w->panel_width = chol_panel_width(f, 1, w->formation_work, scratch);
        w->largest_panel = chol_panel_map(f, w->panel_width);
        if (chol_update_lists(f)) {
            mem_free(&records);
            mem_free(&contexts);
            return QVRERR_NO_MEMORY;
        }
        w->updbeg = f->updbeg;
        w->updsrc = f->updsrc;
        w->updpos = f->updpos;
        w->ooc = f->ooc ? &f->oocstate : nullptr;
    }
    w->threads = threads;
    w->thread_index = 0;
    bool tasks = threads > 1 && f->taskbeg;
    w->taskbeg = tasks ? f->taskbeg : nullptr;
    w->taskend = tasks ? f->taskend : nullptr;
    w->done = tasks ? f->done : nullptr;
    w->ntasks = chol_task_partition(f, info, threads, scratch, f->idxbuf, f->taskbeg,
                                    f->taskend);
    w->task_counter = &records[0].counter_cell;
    w->negpiv = &f->negpiv;
    w->tinypiv = &f->tinypiv;
    w->time_stamp = timer_elapsed(env);
    bind_thread_slices(f, records, threads);
    f->work = records;
    if (rebuild || !w->ooc) return 0;
    // The block files are made once per structure; a new thread count keeps them.
    int status = chol_ooc_setup(env, w, w->ooc);
    if (status) chol_workspace_free(&f->work);
    return status;
}
