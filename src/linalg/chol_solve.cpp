// Triangular solves with a supernodal LDL' factor, in place on a dense vector indexed by
// factor position. They reuse the factorisation's tasks: forward, a task of several panels (a
// whole subtree) pushes each panel's contribution into the rows of its own range, and a task
// of one panel pulls the contributions of its sources once their finished flags are set;
// backward, tasks are taken from the last, and a task's top panel waits for the panels of its
// rows below. Each entry receives the same subtractions in the same order whichever way it is
// reached, so every thread count gives the same solution. Out of core the solves run on the
// calling thread and read the factor through windows: forward passes from each window's first
// panel on, backward passes up to each window's last panel.
#include <algorithm>
#include <atomic>

#include "env/threads.h"
#include "linalg/chol_numeric.h"
#include "linalg/chol_ooc.h"

namespace {

inline double dot(const double *a, const double *b, int n) {
    double sum = 0.0;
    for (int k = 0; k < n; ++k) sum += a[k] * b[k];
    return sum;
}

struct PanelView {
    int w, c;
    const int *rows;
    const double *p;
    // Row i of the panel (w doubles at most; the triangle's rows are shorter).
    const double *row(int i) const { return p + chol_row_offset(w, i); }
};

// Panel a for a solve pass: its storage in lval, or, out of core, in a window read in the
// pass's direction. Returns 0 or the block reader's Err::TempRead.
int panel(CholWorkspace *w, int a, OocFetch mode, PanelView *pv) {
    *pv = {w->panelmap[a] - a + 1, w->colcnt[a], w->rowlist[a], nullptr};
    if (!w->ooc) {
        pv->p = w->values + w->colbeg[a];
        return 0;
    }
    int status = 0;
    pv->p = chol_ooc_fetch(w, a, 0, mode, &status);
    return status;
}

void forward_block(const PanelView &pv, int p, double *x) {
    for (int j = 1; j < pv.w; ++j) x[p + j] -= dot(pv.row(j), x + p, j);
}

bool solve_inline(const CholFactor *f) {
    const CholWorkspace *w0 = f->work;
    return w0->threads == 1 || w0->ntasks == 1 || w0->ooc || f->nnz < w0->solve_thread_nnz;
}

// Prepares every record for a solve pass and resets the finished flags.
CholWorkspace *bind_solve(CholFactor *f, double *x, int code, int counter) {
    CholWorkspace *w0 = f->work;
    for (int k = 0; k < w0->threads; ++k) {
        CholWorkspace *w = w0->contexts[k];
        w->solve_code = code;
        w->solve_x = x;
        w->values = f->lval;
        w->pivots = f->diag;
    }
    if (w0->done) std::fill_n(w0->done, f->n, 0.0);
    *w0->task_counter = counter;
    return w0;
}

}  // namespace

int chol_solve_forward_panel(CholWorkspace *w, int p, int end, double *x) {
    PanelView pv;
    int status = panel(w, p, OocFetch::Forward, &pv);
    if (status) return status;
    int last = pv.c;
    if (pv.rows[pv.c - 1] >= end)   // rows past the task's range pull for themselves
        last = static_cast<int>(std::lower_bound(pv.rows + pv.w, pv.rows + pv.c, end) - pv.rows);
    forward_block(pv, p, x);
    for (int i = pv.w; i < last; ++i) x[pv.rows[i]] -= dot(pv.row(i), x + p, pv.w);
    return 0;
}

int chol_solve_forward_pull(CholWorkspace *w, int t, double *x) {
    const int wt = w->panelmap[t] - t + 1;
    for (int e = w->updbeg[t]; e < w->updbeg[t + 1]; ++e) {
        const int s = w->updsrc[e];
        PanelView src;
        if (w->done) thr_spin_while_equal(&w->done[s]);
        int status = panel(w, s, OocFetch::Forward, &src);
        if (status) return status;
        for (int i = w->updpos[e]; i < src.c && src.rows[i] < t + wt; ++i)
            x[src.rows[i]] -= dot(src.row(i), x + s, src.w);
    }
    // Out of core a source's read may have moved the window: t is read after its sources.
    PanelView pv;
    int status = panel(w, t, OocFetch::Forward, &pv);
    if (status) return status;
    forward_block(pv, t, x);
    return 0;
}

int chol_solve_forward_range(CholWorkspace *w, int first, int end, double *x) {
    if (w->panelmap[first] == end - 1) {   // one panel
        int status = chol_solve_forward_pull(w, first, x);
        if (status) return status;
        if (w->done) thr_flag_store(&w->done[first], 1.0);
        return 0;
    }
    for (int p = first; p < end; p = w->panelmap[p] + 1) {
        int status = chol_solve_forward_panel(w, p, end, x);
        if (status) return status;
        if (w->done) thr_flag_store(&w->done[p], 1.0);
    }
    return 0;
}

int chol_solve_backward_panel(CholWorkspace *w, int p, double *x) {
    PanelView pv;
    int status = panel(w, p, OocFetch::Backward, &pv);
    if (status) return status;
    double *acc = w->updbuf;   // per column k, the sum over the rows below of L(i, k) x[row]
    std::fill_n(acc, pv.w, 0.0);
    for (int i = pv.w; i < pv.c; ++i) {
        const double *li = pv.row(i);
        const double xi = x[pv.rows[i]];
        for (int k = 0; k < pv.w; ++k) acc[k] += li[k] * xi;
    }
    for (int k = 0; k < pv.w; ++k) x[p + k] -= acc[k];
    for (int g = pv.w - 1; g >= 0; --g) {
        const double *lg = pv.row(g);
        if (lg[g] == 0.0) {
            x[p + g] = 0.0;
            continue;
        }
        for (int k = 0; k < g; ++k) x[p + k] -= lg[k] * x[p + g];
    }
    return 0;
}

int chol_solve_backward_pull(CholWorkspace *w, int p, double *x) {
    if (w->done) {
        // The rows below, from the last backwards, in runs lying in one panel each.
        const int wp = w->panelmap[p] - p + 1;
        const int *rows = w->rowlist[p];
        for (int i = w->colcnt[p] - 1; i >= wp;) {
            const int q = chol_panel_head(w->panelmap, rows[i]);
            thr_spin_while_equal(&w->done[q]);
            while (i >= wp && rows[i] >= q) --i;
        }
    }
    return chol_solve_backward_panel(w, p, x);
}

int chol_solve_backward_range(CholWorkspace *w, int first, int end, double *x) {
    int top = chol_panel_head(w->panelmap, end - 1);
    int status = chol_solve_backward_pull(w, top, x);
    if (status) return status;
    if (w->done) thr_flag_store(&w->done[top], 1.0);
    for (int p = top; p > first;) {
        p = chol_panel_head(w->panelmap, p - 1);
        status = chol_solve_backward_panel(w, p, x);
        if (status) return status;
        if (w->done) thr_flag_store(&w->done[p], 1.0);
    }
    return 0;
}

int chol_solve_forward_thread(void *record) {
    CholWorkspace *w = static_cast<CholWorkspace *>(record);
    for (;;) {
        int k = std::atomic_ref<int>(*w->task_counter).fetch_add(1, std::memory_order_relaxed);
        if (k >= w->ntasks) return 0;
        chol_solve_forward_range(w, w->taskbeg[k], w->taskend[k], w->solve_x);
    }
}

int chol_solve_backward_thread(void *record) {
    CholWorkspace *w = static_cast<CholWorkspace *>(record);
    for (;;) {
        int k = std::atomic_ref<int>(*w->task_counter).fetch_sub(1, std::memory_order_relaxed);
        if (k < 0) return 0;
        chol_solve_backward_range(w, w->taskbeg[k], w->taskend[k], w->solve_x);
    }
}

int chol_solve_forward(CholFactor *f, double *x) {
    if (f->n <= 0) return 0;
    CholWorkspace *w0 = bind_solve(f, x, 1, 0);
    if (solve_inline(f)) return chol_solve_forward_range(w0, 0, f->n, x);
    thr_run_parallel(w0->env, chol_solve_forward_thread, w0->threads,
                     reinterpret_cast<void **>(w0->contexts));
    return 0;
}

int chol_solve_backward(CholFactor *f, double *x) {
    if (f->n <= 0) return 0;
    CholWorkspace *w0 = bind_solve(f, x, 2, f->work->ntasks - 1);
    if (solve_inline(f)) return chol_solve_backward_range(w0, 0, f->n, x);
    thr_run_parallel(w0->env, chol_solve_backward_thread, w0->threads,
                     reinterpret_cast<void **>(w0->contexts));
    return 0;
}

int chol_solve(CholFactor *f, double *x) {
    int status = chol_solve_forward(f, x);
    if (status) return status;
    for (int i = 0; i < f->n; ++i) x[i] = f->diag[i] != 0.0 ? x[i] / f->diag[i] : 0.0;
    return chol_solve_backward(f, x);
}
