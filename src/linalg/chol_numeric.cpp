// Numeric LDL' factorisation of a supernodal factor, left-looking by panels: each panel is
// loaded from the matrix, gathers the updates of every earlier panel that holds rows of it (in
// increasing source order, through relative indices and the dense kernels), and is factored.
// With several threads the panels are grouped into tasks that threads take from a shared
// counter; a thread waits on a source panel's finished flag before it reads it. Every panel
// goes through the same operations in the same order whatever thread runs it, so any thread
// count gives the same factor bit for bit.
#include "linalg/chol_numeric.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "env/channels.h"
#include "env/env.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "env/threads.h"
#include "env/timer.h"
#include "linalg/chol_ooc.h"

namespace {

constexpr double kZeroDiagonalLoad = 1e-8;   // a zero diagonal of the normal equations
constexpr double kNegativePivot = 1e-6;      // below -1e-6 (|d| + 1) a pivot counts negative
constexpr double kTinyPivot = 1.84e-15;      // relative to the loaded diagonal
constexpr double kDenseTinyPivot = 1e-10;    // tiny pivots with appended dense rows
constexpr double kReviveEntry = 1e-10;       // below it an entry of a zero pivot's column is 0
constexpr double kReviveLimit = 1e-6;        // above 1e-6 (|d| + 1) such an entry revives it

// Sum over k < n of a[k] b[k], k increasing.
inline double dot(const double *a, const double *b, int n) {
    double sum = 0.0;
    for (int k = 0; k < n; ++k) sum += a[k] * b[k];
    return sum;
}

inline long tri_at(int r) { return static_cast<long>(r) * (r + 1) / 2; }

// Row r of a panel of width w: in the packed triangle for r < w, else in the rectangle.
inline double *panel_row(double *p, int w, int r) {
    return r < w ? p + tri_at(r) : p + tri_at(w) + static_cast<long>(r - w) * w;
}

inline int panel_width(const CholWorkspace *w, int a) { return w->panelmap[a] - a + 1; }

// Stop-poll steps of a work of `madds` multiply-adds: one step per 1024.
inline int work_steps(int64_t madds) {
    return static_cast<int>(std::min<int64_t>(1 + (madds >> 10), INT32_MAX));
}

}  // namespace

double chol_pivot(CholWorkspace *w, int j, double x, double d) {
    if (w->skip && w->skip[j]) return 0.0;
    if (x < -kNegativePivot * (std::fabs(d) + 1.0))
        std::atomic_ref<int>(*w->negpiv).fetch_add(1, std::memory_order_relaxed);
    if (std::fabs(x) < kTinyPivot * std::fabs(d + 1e-10)) {
        if (w->dense_rows) return kDenseTinyPivot * (1.0 + d);
        std::atomic_ref<int>(*w->tinypiv).fetch_add(1, std::memory_order_relaxed);
        return 0.0;
    }
    return x;
}

void chol_load_panel(CholWorkspace *w, int a) {
    const int wd = panel_width(w, a), c = w->colcnt[a];
    const int *rows = w->rowlist[a];
    double *p = chol_panel_storage(w, a);
    double *v = w->updbuf;   // the work vector, indexed by factor position
    const CholLoader *ld = w->loader;
    for (int k = 0; k < wd; ++k) {
        for (int r = k; r < c; ++r) v[rows[r]] = 0.0;
        ld->column(ld->source, a + k, v);
        if (ld->kind == FactorMatrixKind::Normal && v[a + k] == 0.0) v[a + k] = kZeroDiagonalLoad;
        w->pivots[a + k] = v[a + k];
        for (int r = k; r < c; ++r) panel_row(p, wd, r)[k] += v[rows[r]];
    }
}

void chol_update_rows(CholWorkspace *w, double *target, int wt, int s, const double *lrows,
                      int u, int j) {
    const int ws = panel_width(w, s), cs = w->colcnt[s];
    const int *v = w->rowlist[s];
    const double *d = w->pivots + s;
    const int len = j - u, below = cs - j;
    int *idx = w->idxbuf;
    for (int i = u; i < j; ++i) idx[i - u] = w->relidx[v[i]];
    for (int i = j; i < cs; ++i) idx[i - u] = w->relidx[v[i]] - wt;
    const int sstride = w->kernel == CholKernel::Sse2 && ws % 2 && ws > 27 ? ws + 1 : ws;
    double *scaled = w->updbuf;
    for (int i = 0; i < len; ++i)
        for (int k = 0; k < ws; ++k)
            scaled[static_cast<long>(i) * sstride + k] = d[k] * lrows[static_cast<long>(i) * ws + k];
    chol_tri_update(len, ws, lrows, scaled, sstride, target, idx);
    if (below > 0)
        chol_rect_update(below, len, ws, lrows + static_cast<long>(len) * ws, scaled,
                         target + tri_at(wt), sstride, wt, idx + len, idx,
                         scaled + static_cast<long>(len) * sstride, w->kernel);
}

void chol_apply_update(CholWorkspace *w, int a, int s, int u, int j) {
    // The source's rows below its diagonal block are ws doubles each, from position ws on.
    const double *lrows = chol_panel_storage(w, s) + chol_row_offset(panel_width(w, s), u);
    chol_update_rows(w, chol_panel_storage(w, a), panel_width(w, a), s, lrows, u, j);
}

void chol_panel_factor(CholWorkspace *w, int a) {
    const int wd = panel_width(w, a), c = w->colcnt[a];
    double *p = chol_panel_storage(w, a);
    double *d = w->pivots + a;
    double *rpiv = w->updbuf;
    double *prod = w->updbuf + wd;   // row k's products L(k, t) D[t]
    for (int k = 0; k < wd; ++k) {
        double *pk = p + tri_at(k);
        for (int l = 0; l < k; ++l) {
            double f = pk[l] - dot(prod, p + tri_at(l), l);
            if (d[l] != 0.0) {
                prod[l] = f;
                pk[l] = f * rpiv[l];
            } else {
                prod[l] = 0.0;
                pk[l] = 0.0;
            }
        }
        double x = pk[k] - dot(prod, pk, k);
        double piv = chol_pivot(w, a + k, x, d[k]);
        d[k] = piv;
        pk[k] = piv;
        rpiv[k] = piv != 0.0 ? 1.0 / piv : 0.0;
    }
    const int rows = c - wd;
    double *rect = p + tri_at(wd);
    if (wd == 1) {
        for (int r = 0; r < rows; ++r) rect[r] *= rpiv[0];
    } else if (wd == 2) {
        const double l10 = p[1];
        for (int r = 0; r < rows; ++r) {
            double x0 = rect[2 * r], x1 = rect[2 * r + 1];
            rect[2 * r] = x0 * rpiv[0];
            rect[2 * r + 1] = (x1 - l10 * x0) * rpiv[1];
        }
    } else {
        chol_rect_solve(rows, wd, rect, p, rpiv, w->updbuf + wd);
    }
}

void chol_panel_factor_revive(CholWorkspace *w, int a) {
    const int wd = panel_width(w, a), c = w->colcnt[a];
    double *p = chol_panel_storage(w, a);
    double *d = w->pivots + a;
    double *t = w->updbuf;   // column i's products L(i, k) D[k]
    for (int i = 0; i < wd; ++i) {
        double *pi = p + tri_at(i);
        for (int k = 0; k < i; ++k) t[k] = pi[k] * d[k];
        const double x = pi[i] - dot(pi, t, i);
        const double d0 = d[i];
        double piv = chol_pivot(w, a + i, x, d0);
        d[i] = piv;
        pi[i] = piv;
        double r = piv != 0.0 ? 1.0 / piv : 0.0;
        for (int j = i + 1; j < c; ++j) {
            double *pj = panel_row(p, wd, j);
            const double e = pj[i] - dot(pj, t, i);
            if (d[i] != 0.0 || std::fabs(e) <= kReviveEntry) {
                pj[i] = e * r;
            } else if (std::fabs(e) <= kReviveLimit * (std::fabs(d0) + 1.0)) {
                pj[i] = 0.0;
            } else {
                // An entry too large to drop: the column gets its raw pivot back.
                d[i] = x != 0.0 ? x : kReviveLimit;
                pi[i] = d[i];
                r = 1.0 / d[i];
                pj[i] = e * r;
            }
        }
    }
}

int chol_factor_range(CholWorkspace *w, int first, int end) {
    const int *pm = w->panelmap;
    const StopWatch *stop = w->poll.watch;
    for (int a = first; a < end; a = pm[a] + 1) {
        const int wd = panel_width(w, a), c = w->colcnt[a];
        const int *rows = w->rowlist[a];
        for (int i = 0; i < c; ++i) w->relidx[rows[i]] = i;
        double *p = chol_panel_storage(w, a);
        std::fill_n(p, static_cast<long>(wd) * c - static_cast<long>(wd) * (wd - 1) / 2, 0.0);
        chol_load_panel(w, a);
        for (int e = w->updbeg[a]; e < w->updbeg[a + 1]; ++e) {
            const int s = w->updsrc[e], u = w->updpos[e];
            const int *v = w->rowlist[s];
            const int cs = w->colcnt[s];
            int j = u + 1;
            while (j < cs && pm[v[j]] == a) ++j;
            // A source of another thread that stopped is never finished: the wait ends with
            // the stop.
            if (w->done && stop_wait_flag(&w->done[s], stop)) return stop_watch_status(stop);
            chol_apply_update(w, a, s, u, j);
            const int64_t madds = static_cast<int64_t>(cs - u) * (j - u) * panel_width(w, s);
            if (int status = stop_poll(&w->poll, work_steps(madds))) return status;
        }
        if (w->revive)
            chol_panel_factor_revive(w, a);
        else
            chol_panel_factor(w, a);
        if (w->done) thr_flag_store(&w->done[a], 1.0);
        if (int status = stop_poll(&w->poll, work_steps(static_cast<int64_t>(wd) * wd * c)))
            return status;
    }
    return 0;
}

int chol_numeric_thread(void *record) {
    CholWorkspace *w = static_cast<CholWorkspace *>(record);
    for (;;) {
        int k = std::atomic_ref<int>(*w->task_counter).fetch_add(1, std::memory_order_relaxed);
        if (k >= w->ntasks) return 0;
        if (chol_factor_range(w, w->taskbeg[k], w->taskend[k])) return 0;
    }
}

int chol_factor_numeric(const CholLoader *loader, const int *skip) {
    CholFactor *f = loader->factor;
    f->pivratio = 1.0;
    f->negpiv = 0;
    f->tinypiv = 0;
    const int n = f->n;
    if (n <= 0) return 0;
    CholWorkspace *w0 = f->work;
    Environment *env = w0->env;
    const bool revive = loader->kind != FactorMatrixKind::Normal &&
                        run_bar(env)->bar_panel_factor != 1;
    for (int k = 0; k < w0->threads; ++k) {
        CholWorkspace *w = w0->contexts[k];
        w->loader = loader;
        w->values = f->lval;
        w->pivots = f->diag;
        w->skip = skip;
        w->revive = revive;
        w->poll = stop_poll_make(loader->stop);
    }
    const double start = timer_elapsed(env);
    if (w0->done) std::fill_n(w0->done, n, 0.0);
    *w0->task_counter = 0;
    if (w0->ooc) {   // out of core: on the calling thread, through the block files
        // A run that stopped and kept its factor removed the files; they are made anew.
        int status = chol_ooc_open_files(env, w0->ooc);
        if (!status) status = chol_ooc_factor(w0);
        if (status) return status;
    } else if (w0->threads == 1 || w0->ntasks == 1) {   // one task: no thread to start
        if (int status = chol_factor_range(w0, 0, n)) return status;
    } else {
        thr_run_parallel(env, chol_numeric_thread, w0->threads,
                         reinterpret_cast<void **>(w0->contexts));
        if (int status = stop_watch_status(loader->stop)) return status;
    }
    double largest = 0.0, smallest = 1e75;
    for (int j = 0; j < n; ++j) {
        const double d = f->diag[j];
        largest = std::max(largest, d);
        if (d != 0.0) smallest = std::min(smallest, std::fabs(d));
    }
    f->pivratio = largest / smallest;
    const double end = timer_elapsed(env);
    const double since = end - w0->time_stamp;
    double own = end - start;
    if (own <= 0.0) own = 0.01;
    for (int k = 0; k < w0->threads; ++k) w0->contexts[k]->time_stamp = end;
    if (run_bar(env)->bardisplay >= 2)
        msg_print(env->chan_results,
                  "       %.2fs for iteration (%.2fs, %.0f Mflops for lin. solve)\n", since, own,
                  (w0->flops + w0->formation_work) / own * 1e-6);
    return 0;
}
