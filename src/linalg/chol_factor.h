// The supernodal LDL' factor shared by the barrier's normal equations, the factor of Q and the
// factors of quadratic constraints: its record, the symbolic factorisation that fixes its
// structure and supernodes, the statistics and memory tests, and the column fetch.
//
// Calling order: chol_factor_create; an ordering fills perm and iperm; one symbolic entry of
// the matrix kind (it runs chol_symbolic, then chol_factor_stats); numeric factorisations and
// solves; chol_factor_free. Every array is indexed by factor position; perm maps a position to
// the source row and iperm back. Its workspace, numeric factorisation and solves are in
// chol_workspace.h and chol_numeric.h, its storage in block files (when BAROOC is on and the
// factor does not fit WORKMEM) in chol_ooc.h.
#pragma once
#include <cstdint>
#include <cstdio>

#include "linalg/ordering.h"

struct Environment;
struct CholNormalInfo;
struct CholWorkspace;

// Out-of-core files and buffers of a factor, embedded in it (chol_ooc.h). A factor held in
// core keeps the reset state of chol_ooc_init. Sizes and offsets that count doubles of the
// files or of the working buffer are 64-bit.
struct CholOocState {
    int64_t panelspace;    // doubles of wbuf for a window of panels: wsize minus the largest panel
    int64_t wsize;         // doubles in the working buffer
    char dirname[512];     // the temporary directory's name; empty while there is none
    FILE **files;          // nfactfiles + nupdfiles block files: factor blocks, then update
                           // blocks; NULL entries are closed
    int nfactfiles;        // block files of the factor file
    int nupdfiles;         // block files of the update file
    int blockdoubles;      // doubles per block file: 134217728, or the largest panel if larger
    int *pstatus;          // n, per panel head: 2 left-looking from the files, 1 root of a
                           // subtree factored in memory, 0 inside such a subtree
    double *wbuf;          // the working buffer, wsize doubles
    double *panelbuf;      // wbuf + panelspace: room for one panel or one update-matrix piece
    int64_t *updoffset;    // n, per subtree-root panel: offset of its update matrix, in doubles
    int *scratch;          // n+1: subtree sizes while planning; then per source panel the
                           // window (its first panel) that last applied it
    int winbeg, winend;    // panels [winbeg, winend) held in wbuf; -1 and -1 when none
    double factsize;       // doubles of the factor file (the factor's nonzeros)
    double updsize;        // doubles of the update file
};

constexpr int kOocBlockDoubles = 134217728;

// Resets state: everything zero or NULL, blockdoubles 134217728, no window. Returns 0.
int chol_ooc_init(Environment *env, CholOocState *state);

// The factor. A panel (at most the panel width of consecutive columns of one supernode,
// w columns, first column count c) is stored as its w by w diagonal block, a packed lower
// triangle row by row (entry (r, k), k <= r < w, at r(r+1)/2 + k) with the pivots D in its
// diagonal slots, followed by the c - w rows below, w entries each (entry (r, k) at
// w(w+1)/2 + (r - w)w + k); below the diagonal the entries are those of unit lower L. A panel
// takes w c - w(w-1)/2 doubles, the sum of its columns' counts, so panels lie back to back
// in lval at colbeg of their first column.
struct CholFactor {
    int n;                // rows and columns: barrier m plus dense columns; Q's or a constraint's
    int srcdim;           // rows of the source matrix (barrier m; otherwise n)
    int nthreads;         // threads for which the per-thread buffers were made
    double *lval;         // L and D panel after panel, nnz doubles; NULL until the stats make
                          // it, and NULL for a factor held out of core
    int **rowlist;        // n: a head owns its supernode's rows (ascending, diagonal block
                          // first); column head+k points k entries into the head's array
    int *colcnt;          // n: entries of each column, diagonal included
    int *colbeg;          // n+1: colbeg[j+1] = colbeg[j] + colcnt[j]
    int *supmap;          // n: a head holds its supernode's last column, others their head
    int *updbeg;          // n+1: update lists by target panel (built with the workspace)
    int *updsrc;          // source panel of each update-list pair; NULL until built
    int *updpos;          // position of the first target row in the source's row list
    double *diag;         // n: the pivots D
    double flops;         // sum over the columns of colcnt squared
    double nnz;           // sum of colcnt
    int *perm;            // max(n, srcdim): factor position to source row
    int *iperm;           // max(n, srcdim): source row to factor position
    double pivratio;      // largest over smallest nonzero pivot of the last factorisation; 1.0
    int negpiv;           // significantly negative pivots of the last factorisation
    int tinypiv;          // tiny pivots set to zero by the last factorisation
    int *panelmap;        // n: supmap with supernodes cut into panels; supmap until cut
    int *taskbeg;         // n: task column ranges [taskbeg, taskend); only with > 1 thread
    int *taskend;
    double *done;         // n: finished flags (0.0 or 1.0) of a pass; only with > 1 thread
    int ooc;              // out-of-core switch: BAROOC at creation, cleared when nnz fits
    CholOocState oocstate;
    int *relidx;          // n per thread: row positions in the current target panel
    int *idxbuf;          // n+1 per thread: scratch
    double *updbuf;       // updbuflen per thread: scaled source rows and update blocks; owns
                          // the block that also holds idxbuf and relidx
    int updbuflen;        // max(2n, 2 srcdim, 13441) rounded up to even; n squared + 3n + 2
                          // in place of 13441 for a factor in core narrower than a tile
    CholWorkspace *work;  // per-thread contexts of the numeric work; NULL until built
    void *arrays;         // the one allocation holding diag, rowlist, colcnt, colbeg, supmap,
                          // panelmap, perm and iperm, and when packed lval and the row lists
    int packed;           // 1: lval and every row list lie in arrays too (chol_factor_pack)
};

// Creates the factor in *out (stored at once, so a half-built one is freed by the caller
// through chol_factor_free). Returns 0 or QVRERR_NO_MEMORY.
int chol_factor_create(Environment *env, CholFactor **out, int srcdim, int n, int threads);
// Frees the factor and every array and row list it owns; NULL is ignored.
void chol_factor_free(CholFactor **pp);
// Frees what only a numeric factorisation needs (the workspace, the per-thread buffers, the
// update lists and the task arrays) and keeps the structure, L, D and the permutation: a factor
// held in core answers chol_get_column and its pivots afterwards, and is never factored again.
// Many small factors kept for reading (one per quadratic constraint) cost their size only.
void chol_factor_release_buffers(CholFactor *f);
// Moves a finished in-core factor whose buffers are released into one allocation, so that
// many small factors kept for reading cost one block each rather than a dozen arrays and a row
// list per supernode. The packed factor answers chol_get_column and its pivots as before and is
// never factored again; chol_factor_free releases it. QVRERR_NO_MEMORY leaves it unpacked.
int chol_factor_pack(CholFactor *f);
// Removes the block files and directory of an out-of-core factor and keeps everything else;
// the next numeric factorisation makes them anew. A run that stops keeps its factor for a
// continuation, which refactors before it reads the factor, so the files need not outlive
// the call. Nothing happens in core or without a workspace.
void chol_factor_release_files(CholFactor *f);
// Grows the per-thread buffers to the barrier thread count when that is larger and supplies
// the task arrays; returns 0 or QVRERR_NO_MEMORY (buffers already grown are kept).
int chol_factor_grow_threads(Environment *env, CholFactor *f);

// The source of a symbolic factorisation. column_rows appends to rows[*count ..) every factor
// position r >= i of the matrix column at factor position i (source entries and, for the
// normal equations, dense-column rows) whose marks[r] is 0, setting marks[r] to 1. Columns
// i >= trailing_from all belong to the trailing full block (the barrier's dense-column rows).
struct CholSource {
    FactorMatrixKind kind;
    int trailing_from;
    void (*column_rows)(const void *data, int i, int *rows, int *marks, int *count);
    const void *data;
    StopWatch *stop = nullptr;   // the stop conditions of the symbolic factorisation; NULL none
};

// Symbolic factorisation and amalgamation of the factor's structure (perm and iperm set).
// reorder, when not NULL, receives n entries: the old position of each new position (the
// amalgamation's postorder, already applied to perm and iperm). Returns 0, QVRERR_NO_MEMORY,
// or the status of a stop of src->stop (the factor then holds no structure).
int chol_symbolic(Environment *env, CholFactor *f, const CholSource *src, int *reorder);
// Merges child supernodes into their parents where the added zeros are cheap and renumbers
// the columns so each supernode follows its descendants. reorder as for chol_symbolic. poll
// (NULL: none) counts the row entries moved. Returns 0, QVRERR_NO_MEMORY or the stop's status;
// on an error the factor holds no structure.
int chol_amalgamate(CholFactor *f, int *reorder, StopPoll *poll);
// Counts, prints ("Summary statistics ...") when print is set, tests the sizes, keeps the
// out-of-core switch only for a factor larger than WORKMEM, makes lval (in core) and builds the
// workspace for threads threads; info is the normal equations' problem (NULL for other
// matrices). Returns 0, QVRERR_NO_MEMORY or an error of the out-of-core set-up (chol_ooc.h).
int chol_factor_stats(Environment *env, CholFactor *f, FactorMatrixKind kind, bool print,
                      int threads, const CholNormalInfo *info);
// The supernode count and the histogram of supernode widths; scratch holds n ints.
void chol_print_supernodes(Environment *env, const int *supmap, int n, int *scratch);
// Column j of an in-core factor: *count rows (factor positions) and values, the pivot first.
void chol_get_column(const CholFactor *f, int j, int *count, int *rows, double *values);
