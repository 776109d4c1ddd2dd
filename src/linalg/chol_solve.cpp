// Triangular solves with a supernodal LDL' factor, in place on a dense vector indexed by
// factor position. They reuse the factorisation's tasks: forward, a task of several panels (a
// whole subtree) pushes each panel's contribution into the rows of its own range, and a task
// of one panel pulls the contributions of its sources once their finished flags are set;
// backward, tasks are taken from the last, and a task's top panel waits for the panels of its
// rows below. Each entry receives the same subtractions in the same order whichever way it is
// reached, so every thread count gives the same solution.
#include <algorithm>
#include <atomic>

#include "env/threads.h"
#include "linalg/chol_numeric.h"

namespace {

inline double dot(const double *a, const double *b, int n) {
    double sum = 0.0;
    for (int k = 0; k < n; ++k) sum += a[k] * b[k];
    return sum;
}

inline long tri_at(int r) { return static_cast<long>(r) * (r + 1) / 2; }

struct PanelView {
    int w, c;
    const int *rows;
    const double *p;
    // Row i of the panel (w doubles at most; the triangle's rows are shorter).
    const double *row(int i) const {
        return i < w ? p + tri_at(i) : p + tri_at(w) + static_cast<long>(i - w) * w;
    }
};

PanelView panel(const CholWorkspace *w, int a) {
    return {w->panelmap[a] - a + 1, w->colcnt[a], w->rowlist[a], w->values + w->colbeg[a]};
}

void forward_block(const PanelView &pv, int p, double *x) {
    for (int j = 1; j < pv.w; ++j) x[p + j] -= dot(pv.row(j), x + p, j);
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

void chol_solve_forward_panel(CholWorkspace *w, int p, int end, double *x) {
    PanelView pv = panel(w, p);
    int last = pv.c;
    if (pv.rows[pv.c - 1] >= end)   // rows past the task's range pull for themselves
        last = static_cast<int>(std::lower_bound(pv.rows + pv.w, pv.rows + pv.c, end) - pv.rows);
    forward_block(pv, p, x);
    for (int i = pv.w; i < last; ++i) x[pv.rows[i]] -= dot(pv.row(i), x + p, pv.w);
}

void chol_solve_forward_pull(CholWorkspace *w, int t, double *x) {
    PanelView pv = panel(w, t);
    for (int e = w->updbeg[t]; e < w->updbeg[t + 1]; ++e) {
        const int s = w->updsrc[e];
        PanelView src = panel(w, s);
        if (w->done) thr_spin_while_equal(&w->done[s]);
        for (int i = w->updpos[e]; i < src.c && src.rows[i] < t + pv.w; ++i)
            x[src.rows[i]] -= dot(src.row(i), x + s, src.w);
    }
    forward_block(pv, t, x);
}

int chol_solve_forward_range(CholWorkspace *w, int first, int end, double *x) {
    if (w->panelmap[first] == end - 1) {   // one panel
        chol_solve_forward_pull(w, first, x);
        if (w->done) thr_flag_store(&w->done[first], 1.0);
        return 0;
    }
    for (int p = first; p < end; p = w->panelmap[p] + 1) {
        chol_solve_forward_panel(w, p, end, x);
        if (w->done) thr_flag_store(&w->done[p], 1.0);
    }
    return 0;
}

void chol_solve_backward_panel(CholWorkspace *w, int p, double *x) {
    PanelView pv = panel(w, p);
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
}

void chol_solve_backward_pull(CholWorkspace *w, int p, double *x) {
    if (w->done) {
        // The rows below, from the last backwards, in runs lying in one panel each.
        PanelView pv = panel(w, p);
        for (int i = pv.c - 1; i >= pv.w;) {
            const int q = chol_panel_head(w->panelmap, pv.rows[i]);
            thr_spin_while_equal(&w->done[q]);
            while (i >= pv.w && pv.rows[i] >= q) --i;
        }
    }
    chol_solve_backward_panel(w, p, x);
}

int chol_solve_backward_range(CholWorkspace *w, int first, int end, double *x) {
    int top = chol_panel_head(w->panelmap, end - 1);
    chol_solve_backward_pull(w, top, x);
    if (w->done) thr_flag_store(&w->done[top], 1.0);
    for (int p = top; p > first;) {
        p = chol_panel_head(w->panelmap, p - 1);
        chol_solve_backward_panel(w, p, x);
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
    if (w0->threads == 1) return chol_solve_forward_range(w0, 0, f->n, x);
    thr_run_parallel(w0->env, chol_solve_forward_thread, w0->threads,
                     reinterpret_cast<void **>(w0->contexts));
    return 0;
}

int chol_solve_backward(CholFactor *f, double *x) {
    if (f->n <= 0) return 0;
    CholWorkspace *w0 = bind_solve(f, x, 2, f->work->ntasks - 1);
    if (w0->threads == 1) return chol_solve_backward_range(w0, 0, f->n, x);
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
