// The working side of a supernodal factor: one context per thread, the supernodes cut into
// panels, the update lists that tell each panel which earlier panels modify it, and the tasks
// that threads take one by one. Built once at the end of the symbolic factorisation (and
// again when the thread count changes); every numeric factorisation and every solve reuses it.
//
// Threads share one task counter and the factor's two pivot counters through atomic
// operations and wait on the factor's finished flags (release store, acquire load), so the
// factor needs no lock of the environment: a factor of Q built and freed while the barrier's
// factor lives disturbs nothing.
#pragma once

#include "linalg/chol_factor.h"
#include "linalg/chol_kernels.h"

struct Environment;

// Scatters column j (a factor position) of the matrix into w, indexed by factor position;
// entries at positions below j are ignored by the caller.
typedef void (*CholColumnFn)(const void *source, int j, double *w);

// What a numeric factorisation loads: built by the caller of chol_factor_numeric.
struct CholLoader {
    CholFactor *factor;      // the factor to fill
    CholColumnFn column;     // the matrix kind's column loader
    const void *source;      // its matrix
    FactorMatrixKind kind;   // 'b': a zero diagonal loads as 1e-8; 'q', 'c': pivots revive
    StopWatch *stop = nullptr;  // the stop conditions of the factorisation; NULL: none
};

// What the workspace of the normal equations' factor reads of the barrier's problem.
struct CholNormalInfo {
    // Adds to work[r] the cost of forming row r of the normal matrix (rows in factor positions).
    void (*formation_work)(const void *data, double *work);
    const void *data;
    bool dense_rows;         // the factor carries appended dense-column rows
};

// One thread's context. The first record's shared parts are copied into the others, which
// differ in their thread index and their own slices of the per-thread buffers.
struct CholWorkspace {
    Environment *env;        // parameters and channels
    const CholLoader *loader;  // the loader of the current factorisation
    bool dense_rows;         // a tiny pivot becomes 1e-10 (1 + d) instead of zero
    int solve_code;          // task code of the current solve: 1 forward, 2 backward
    CholKernel kernel;       // dense-kernel choice of the rectangle update
    int threads;             // number of records
    CholWorkspace **contexts;  // threads pointers to the records, for the thread runner
    int thread_index;        // 0 for the first record, k for the k-th
    int largest_panel;       // entries of the largest panel
    int n;                   // rows of the factor
    const int *supmap;       // the factor's arrays (shared)
    const int *panelmap;
    const int *colcnt;
    const int *colbeg;
    int *const *rowlist;
    double *values;          // lval, bound at each factorisation
    double *pivots;          // diag, bound at each factorisation
    double nnz;              // the factor's nnz and flops
    double flops;
    double formation_work;   // normal equations: sum over non-dense columns of len(len+1)
    double time_stamp;       // timer_elapsed at the end of the previous factorisation
    int panel_width;         // the largest number of columns of a panel
    const int *updbeg;       // update lists (stored in the factor)
    const int *updsrc;
    const int *updpos;
    int *idxbuf;             // this thread's n+1 ints of scratch
    double *updbuf;          // this thread's updbuflen doubles: work vector, scaled rows, tiles
    int *relidx;             // this thread's n ints: row positions in the target panel
    double *solve_x;         // the right-hand side being solved
    int ntasks;              // tasks of the factorisation and solves
    const int *taskbeg;      // ntasks column ranges [taskbeg, taskend); NULL with one thread
    const int *taskend;
    double solve_thread_nnz; // solves of factors with fewer nonzeros run on the calling thread
    int *task_counter;       // the counter shared by the threads of one pass (atomic access)
    int counter_cell;        // the first record's cell that task_counter points at
    double *done;            // finished flags; NULL with one thread
    CholOocState *ooc;       // the factor's out-of-core state; NULL for a factor held in core
    const int *skip;         // per factor position nonzero to force a zero pivot; NULL none
    bool revive;             // factor panels column by column, reviving zero pivots
    int *negpiv;             // the factor's pivot counters (atomic access)
    int *tinypiv;
    StopPoll poll;           // this thread's countdown on the loader's stop conditions,
                             // counted in units of about a thousand multiply-adds
};

// Builds (or, for a new thread count, rebuilds) the workspace of f in f->work, with the
// out-of-core set-up when f->ooc is on (a rebuild keeps the files). info is the normal
// equations' problem, NULL for other matrices. 0, QVRERR_NO_MEMORY or an error of the
// out-of-core set-up; on an error the workspace is freed and the block files are removed.
int chol_workspace_create(Environment *env, const CholNormalInfo *info, CholFactor *f,
                          int threads);
// Removes the out-of-core block files and directory, frees the records and their pointer
// array; NULL is ignored.
void chol_workspace_free(CholWorkspace **pp);

// The panel width for threads threads: between 2 (formation work above the flops) or 24, and
// 112 columns, from the flops per thread over the elimination tree's longest path. scratch
// holds n+1 doubles.
int chol_panel_width(const CholFactor *f, int threads, double formation_work, double *scratch);
// f->panelmap: supmap with every supernode cut, from its first column, into panels of at most
// width columns. Returns the entries of the largest panel.
int chol_panel_map(CholFactor *f, int width);
// The update lists of f by target panel (f->updbeg, updsrc, updpos). 0 or QVRERR_NO_MEMORY.
int chol_update_lists(CholFactor *f);
// The task ranges: boundaries into bounds (n+1 ints), the ranges into taskbeg/taskend when
// given (ranges of several panels first, then single panels, each in column order). work holds
// n+1 doubles; info adds the formation cost. Returns the number of tasks.
int chol_task_partition(const CholFactor *f, const CholNormalInfo *info, int threads,
                        double *work, int *bounds, int *taskbeg, int *taskend);

// The head of the panel holding column j.
inline int chol_panel_head(const int *panelmap, int j) { return panelmap[j] >= j ? j : panelmap[j]; }
// Doubles of a panel w columns wide whose first column has count c.
inline int64_t chol_panel_size(int w, int c) {
    return static_cast<int64_t>(w) * c - static_cast<int64_t>(w) * (w - 1) / 2;
}
// Offset of row position u in the storage of a panel w columns wide.
inline int64_t chol_row_offset(int w, int u) {
    return u < w ? static_cast<int64_t>(u) * (u + 1) / 2
                 : static_cast<int64_t>(w) * (w + 1) / 2 + static_cast<int64_t>(u - w) * w;
}
// The storage of panel a: in lval, or, out of core, in the working buffer's window (a must
// lie in it).
inline double *chol_panel_storage(const CholWorkspace *w, int a) {
    if (!w->ooc) return w->values + w->colbeg[a];
    return w->ooc->wbuf + (w->colbeg[a] - w->colbeg[w->ooc->winbeg]);
}
