// Out-of-core storage of a supernodal factor. When BAROOC is on and the factor's nonzeros do
// not fit in WORKMEM, L and D live in temporary block files instead of lval. A working buffer
// of WORKMEM (at least twice the largest panel) holds a window of consecutive panels; the
// plan marks the subtrees of the elimination tree that fit in it, which are factored wholly in
// memory and hand their contribution to the rest of the tree through one stored update
// matrix, and the panels above them, which are factored left-looking, reading their sources
// back from the files. The solves read the factor through windows. Out-of-core work always
// runs on the calling thread.
//
// Files: a directory "<WORKDIR>/qvrXXXXXX" (mode 0700) holds the block files "qvrtmp<k>"
// (mode 0600, created exclusively). Two logical files of raw doubles are spread over them,
// blockdoubles per block file: the factor file (its panels at their colbeg offsets) over the
// first nfactfiles, the update file over the following nupdfiles. The update matrix of a
// subtree root r with nb rows below its diagonal block is the lower triangle over those rows,
// stored in pieces: each run of k consecutive columns whose rows lie in one target panel,
// starting at column D, is a panel of width k over rows D..nb-1, at D nb - D(D-1)/2 doubles
// after the matrix's offset.
#pragma once
#include <cstdint>

#include "linalg/chol_workspace.h"

// How chol_ooc_fetch fills the working buffer for a panel outside the current window.
enum class OocFetch : int {
    Panel = 0,      // the panel alone, from the given row on, into panelbuf (factorisation)
    Forward = 1,    // a window starting at the panel (forward solves)
    Backward = 2,   // a window ending after the panel (backward solves)
};

// The two logical files.
enum class OocFile : int { Factor = 0, Update = 1 };

// Sizing, planning, the directory, the messages and the empty block files, from the workspace build
// (w is the first record, complete). Returns 0, QVRERR_NO_MEMORY, the negated
// QVRERR_FAIL_OPEN_WRITE of the directory (printed), or Err::TempOpen after "Trouble opening
// temporary file %s\n" (files already made stay for chol_ooc_remove_files).
int chol_ooc_setup(Environment *env, CholWorkspace *w, CholOocState *st);
// The directory, its messages and the empty block files of a planned state whose files are
// not there (at the set-up, or again after chol_ooc_remove_files); 0 at once when they are.
// Returns as chol_ooc_setup.
int chol_ooc_open_files(Environment *env, CholOocState *st);
// The plan for avail doubles per window: st->pstatus of every panel head. cost holds n+1
// doubles of scratch.
void chol_ooc_plan(const CholWorkspace *w, CholOocState *st, int64_t avail, double *cost);
// Doubles of the update file under the plan: nb(nb+1)/2 over the subtree roots.
double chol_ooc_update_size(const CholWorkspace *w, const CholOocState *st);
// Closes the block files and frees the buffers and arrays (the files stay on disk).
void chol_ooc_free(CholOocState *st);
// Closes the block files, deletes them and then the directory. NULL is ignored.
void chol_ooc_remove_files(CholOocState *st);
// The out-of-core numeric factorisation (w the first record, bound by chol_factor_numeric). Returns
// 0, the unprinted Err::TempRead or Err::TempWrite of a failed transfer, or the status of a stop of
// the loader's stop conditions.
int chol_ooc_factor(CholWorkspace *w);
// The storage of panel head p from row position u on: inside the current window without a
// read, else read as mode says. *status is 0 or Err::TempRead (the result is then NULL).
double *chol_ooc_fetch(CholWorkspace *w, int p, int u, OocFetch mode, int *status);
// One transfer of count doubles at a double offset of a logical file, continued across the ends of
// block files. Return 0, or the unprinted Err::TempRead (read) or Err::TempWrite (write) when a
// seek or transfer fails or moves fewer values.
int chol_ooc_read(CholOocState *st, OocFile which, int64_t offset, int64_t count, double *buf);
int chol_ooc_write(CholOocState *st, OocFile which, int64_t offset, int64_t count,
                   const double *buf);
// Writes panel a of the current window at its colbeg offset in the factor file.
int chol_ooc_write_panel(CholWorkspace *w, int a);
// Transfers a piece of an update matrix at offset (doubles) of the update file.
int chol_ooc_write_update(CholOocState *st, int64_t offset, int64_t count, const double *piece);
int chol_ooc_read_update(CholOocState *st, int64_t offset, int64_t count, double *piece);
// Adds a k-column piece of an update matrix (panel layout over rows rowidx[0..rows)) into the
// target panel (wt columns wide) whose relative index of each row is relidx; idx holds rows
// ints of scratch.
void chol_scatter_update(int rows, int k, const int *rowidx, const double *piece, int wt,
                         double *target, int *idx, const int *relidx);
