// Out-of-core storage of a supernodal factor: the state, the sizing and the plan, the block
// files and their transfers, the window reads of the solves, and the removal of the files.
// The factorisation itself is in chol_ooc_factor.cpp.
//
// The plan weighs two ways of factoring a subtree that fits in the working buffer. Factored
// left-looking, each of its panels reads back, for every window its rows fall in, the rows
// of its sources (cost per run: the doubles read plus 10000 for the seek). Factored in memory,
// it reads none of its sources back but writes and later reads an update matrix of
// nb(nb+1)/2 doubles, weighted 1.1, with 10000 per window the matrix is read in and 100 for
// the subtree. A subtree whose update matrix costs more than its reads is planned
// left-looking.
#include "linalg/chol_ooc.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "env/channels.h"
#include "env/env.h"
#include "env/error_codes.h"
#include "env/files.h"
#include "env/memory.h"
#include "env/run_options.h"
#include "env/settings.h"

namespace {

constexpr double kDoublesPerMb = 1024.0 * 1024.0 / 8.0;
constexpr double kSeekCost = 10000.0;         // a read of one run of rows, besides its doubles
constexpr double kUpdateWeight = 1.1;         // the update matrix is written, then read
constexpr double kUpdateFixedCost = 100.0;    // per subtree factored in memory
constexpr int kNameSize = 512;                // as the directory's name

inline int panel_width(const CholWorkspace *w, int a) { return w->panelmap[a] - a + 1; }

inline int64_t panel_doubles(const CholWorkspace *w, int a) {
    return chol_panel_size(panel_width(w, a), w->colcnt[a]);
}

// The panel that receives panel a's contribution: the next panel of its supernode, or, after a
// supernode's last panel, the parent supernode's first panel (the head of the supernode of
// the first row below the diagonal block); n for a root.
int panel_parent(const CholWorkspace *w, int a) {
    const int last = w->panelmap[a];
    const int head = chol_panel_head(w->supmap, a);
    if (last < w->supmap[head]) return last + 1;
    const int wa = last - a + 1;
    if (w->colcnt[a] > wa) return chol_panel_head(w->supmap, w->rowlist[a][wa]);
    return w->n;
}

// The name of block file k; false when it does not fit (it is then cut short).
bool block_name(const CholOocState *st, int k, char *name) {
    int len = std::snprintf(name, kNameSize, "%s/qvrtmp%d", st->dirname, k);
    return len >= 0 && len < kNameSize;
}

// Creates block file k: a new file (never an existing one or a link), readable and writable
// by the owner only.
FILE *block_create(const char *name) {
    const int fd = fio_create_private(name);
    if (fd < 0) return nullptr;
    FILE *fp = fdopen(fd, "w+b");
    if (!fp) close(fd);
    return fp;
}

// Window runs among rows[from..to): consecutive rows whose columns lie in one window.
int window_runs(const int *rows, int from, int to, const int *window) {
    int runs = 0;
    for (int i = from; i < to; ++runs) {
        const int win = window[rows[i]];
        while (i < to && window[rows[i]] == win) ++i;
    }
    return runs;
}

int transfer(CholOocState *st, OocFile which, int64_t offset, int64_t count, double *buf,
             bool write) {
    const int status = write ? Err::TempWrite : Err::TempRead;
    const int first = which == OocFile::Factor ? 0 : st->nfactfiles;
    const int files = which == OocFile::Factor ? st->nfactfiles : st->nupdfiles;
    const int64_t block = st->blockdoubles;
    while (count > 0) {
        const int64_t k = offset / block, at = offset % block;
        if (offset < 0 || k >= files || !st->files) return status;
        FILE *fp = st->files[first + k];
        const int64_t len = std::min(count, block - at);
        if (!fp || fseeko(fp, static_cast<off_t>(at) * static_cast<off_t>(sizeof(double)),
                          SEEK_SET))
            return status;
        const size_t moved = write ? std::fwrite(buf, sizeof(double), static_cast<size_t>(len), fp)
                                   : std::fread(buf, sizeof(double), static_cast<size_t>(len), fp);
        if (moved != static_cast<size_t>(len)) return status;
        offset += len;
        count -= len;
        buf += len;
    }
    return 0;
}

}  // namespace

int chol_ooc_init(Environment *, CholOocState *state) {
    std::memset(state, 0, sizeof *state);
    state->blockdoubles = kOocBlockDoubles;
    state->winbeg = -1;
    state->winend = -1;
    return 0;
}

void chol_ooc_free(CholOocState *st) {
    if (st->files) {
        const int total = st->nfactfiles + st->nupdfiles;
        for (int k = 0; k < total; ++k)
            if (st->files[k]) std::fclose(st->files[k]);
        mem_free(&st->files);
    }
    mem_free(&st->pstatus);
    mem_free(&st->wbuf);
    mem_free(&st->updoffset);
    mem_free(&st->scratch);
    st->panelbuf = nullptr;
    st->winbeg = st->winend = -1;
}

void chol_ooc_remove_files(CholOocState *st) {
    if (!st) return;
    const int total = st->nfactfiles + st->nupdfiles;
    if (st->files)
        for (int k = 0; k < total; ++k)
            if (st->files[k]) {
                std::fclose(st->files[k]);
                st->files[k] = nullptr;
            }
    if (!st->dirname[0]) return;
    // Files that were never made are not there to remove; a name too long was never made.
    char name[kNameSize];
    for (int k = 0; k < total; ++k)
        if (block_name(st, k, name)) std::remove(name);
    fio_remove_dir(st->dirname);
    st->dirname[0] = '\0';
}

void chol_ooc_plan(const CholWorkspace *w, CholOocState *st, int64_t avail, double *cost) {
    const int n = w->n;
    const int *pm = w->panelmap;
    int *status = st->pstatus;
    int *size = st->scratch;   // subtree storage of each panel; size[n] the total
    std::fill_n(size, n + 1, 0);
    for (int a = 0; a < n; a = pm[a] + 1) {
        size[a] += static_cast<int>(panel_doubles(w, a));
        size[panel_parent(w, a)] += size[a];
    }
    for (int a = 0; a < n; a = pm[a] + 1) {
        if (size[a] > avail)
            status[a] = 2;
        else
            status[a] = size[panel_parent(w, a)] <= avail ? 0 : 1;
    }
    // Windows of the cost model: consecutive panels whose storage stays within avail. The
    // window number of every column replaces the subtree sizes.
    int *window = st->scratch;
    int64_t used = 0;
    for (int a = 0, win = 0; a < n; a = pm[a] + 1) {
        const int64_t need = panel_doubles(w, a);
        if (used + need > avail && used > 0) {
            ++win;
            used = 0;
        }
        used += need;
        for (int j = a; j <= pm[a]; ++j) window[j] = win;
    }
    // Left-looking reads of each panel outside its own window, summed over its subtree.
    std::fill_n(cost, n + 1, 0.0);
    for (int a = 0; a < n; a = pm[a] + 1) {
        if (status[a] != 2) {
            const int wa = panel_width(w, a), c = w->colcnt[a], nb = c - wa;
            const int *rows = w->rowlist[a];
            for (int i = wa; i < c;) {
                const int win = window[rows[i]];
                if (win != window[a]) cost[a] += static_cast<double>(nb - (i - wa)) * wa + kSeekCost;
                while (i < c && window[rows[i]] == win) ++i;
            }
        }
        cost[panel_parent(w, a)] += cost[a];
    }
    // Subtrees whose update matrix would cost more than their reads go left-looking.
    for (int r = 0, from = 0; r < n; r = pm[r] + 1) {
        if (status[r] != 1) continue;
        int first = from;
        while (first <= r && status[first] == 2) first = pm[first] + 1;
        const int wr = panel_width(w, r), c = w->colcnt[r];
        const double nb = c - wr;
        const int runs = window_runs(w->rowlist[r], wr, c, window);
        const double update = kUpdateFixedCost + kUpdateWeight * (nb * (nb + 1) + kSeekCost * runs);
        if (update > cost[r])
            for (int q = first; q <= r; q = pm[q] + 1) status[q] = 2;
        from = pm[r] + 1;
    }
}

double chol_ooc_update_size(const CholWorkspace *w, const CholOocState *st) {
    double total = 0.0;
    for (int a = 0; a < w->n; a = w->panelmap[a] + 1)
        if (st->pstatus[a] == 1) {
            const double nb = w->colcnt[a] - panel_width(w, a);
            total += nb * (nb + 1) / 2;
        }
    return total;
}

int chol_ooc_setup(Environment *env, CholWorkspace *w, CholOocState *st) {
    chol_ooc_remove_files(st);
    chol_ooc_free(st);
    st->nfactfiles = st->nupdfiles = 0;
    const int n = w->n;
    const int display = run_bar(env)->bardisplay;
    const double largest = w->largest_panel;
    double size = std::floor(run_lp(env)->workmem * kDoublesPerMb);
    if (size < 2.0 * largest) {
        size = 2.0 * largest;
        if (display >= 1) {
            msg_print(env->chan_warning, "WARNING: not enough working storage allocated, ");
            msg_print(env->chan_warning, "increasing to %.2fMB\n", size / kDoublesPerMb);
        }
    }
    // A buffer larger than the whole factor and one panel is never filled.
    size = std::min(size, w->nnz + largest);
    st->wsize = static_cast<int64_t>(size);
    st->panelspace = st->wsize - w->largest_panel;
    st->factsize = w->nnz;
    const size_t cells = static_cast<size_t>(std::max(n, 1));
    st->pstatus = alloc_zeroed<int>(cells);
    st->wbuf = alloc_array<double>(static_cast<size_t>(st->wsize));
    st->updoffset = alloc_zeroed<int64_t>(cells);
    st->scratch = alloc_array<int>(cells + 1);
    if (!st->pstatus || !st->wbuf || !st->updoffset || !st->scratch) return QVRERR_NO_MEMORY;
    st->panelbuf = st->wbuf + st->panelspace;
    chol_ooc_plan(w, st, st->panelspace, w->updbuf);
    st->updsize = chol_ooc_update_size(w, st);
    st->blockdoubles = std::max(st->blockdoubles, w->largest_panel);
    st->nfactfiles = static_cast<int>(std::ceil(st->factsize / st->blockdoubles));
    st->nupdfiles = static_cast<int>(std::ceil(st->updsize / st->blockdoubles));
    return chol_ooc_open_files(env, st);
}

int chol_ooc_open_files(Environment *env, CholOocState *st) {
    if (st->dirname[0]) return 0;
    const int display = run_bar(env)->bardisplay;
    char dir[sizeof st->dirname];
    int status = fio_make_temp_dir(env, run_lp(env)->workdir, "qvr", dir, sizeof dir);
    if (status) return status;
    std::memcpy(st->dirname, dir, sizeof dir);
    if (display >= 1) {
        msg_print(env->chan_results, "Creating directory %s for Barrier out-of-core files\n",
                  st->dirname);
        msg_print(env->chan_results, "Writing %.0fMB factor matrix and %.0fMB update matrix\n",
                  st->factsize / kDoublesPerMb, st->updsize / kDoublesPerMb);
        if (display >= 2)
            msg_print(env->chan_results, "Out-of-core factorization with %.0fMB of working storage\n",
                      static_cast<double>(st->wsize) / kDoublesPerMb);
    }
    const int total = st->nfactfiles + st->nupdfiles;
    if (total == 0) return 0;
    mem_free(&st->files);   // the handles of files removed earlier are all closed
    st->files = alloc_zeroed<FILE *>(static_cast<size_t>(total));
    if (!st->files) return QVRERR_NO_MEMORY;
    char name[kNameSize];
    for (int k = 0; k < total; ++k) {
        if (block_name(st, k, name)) st->files[k] = block_create(name);
        if (!st->files[k]) {
            msg_print(env->chan_error, "Trouble opening temporary file %s\n", name);
            return Err::TempOpen;
        }
    }
    return 0;
}

int chol_ooc_read(CholOocState *st, OocFile which, int64_t offset, int64_t count, double *buf) {
    return transfer(st, which, offset, count, buf, false);
}

int chol_ooc_write(CholOocState *st, OocFile which, int64_t offset, int64_t count,
                   const double *buf) {
    return transfer(st, which, offset, count, const_cast<double *>(buf), true);
}

int chol_ooc_write_panel(CholWorkspace *w, int a) {
    return chol_ooc_write(w->ooc, OocFile::Factor, w->colbeg[a], panel_doubles(w, a),
                          chol_panel_storage(w, a));
}

int chol_ooc_write_update(CholOocState *st, int64_t offset, int64_t count, const double *piece) {
    return chol_ooc_write(st, OocFile::Update, offset, count, piece);
}

int chol_ooc_read_update(CholOocState *st, int64_t offset, int64_t count, double *piece) {
    return chol_ooc_read(st, OocFile::Update, offset, count, piece);
}

double *chol_ooc_fetch(CholWorkspace *w, int p, int u, OocFetch mode, int *status) {
    CholOocState *st = w->ooc;
    const int *pm = w->panelmap, *cb = w->colbeg;
    const int64_t at = chol_row_offset(panel_width(w, p), u);
    *status = 0;
    if (st->winbeg >= 0 && p >= st->winbeg && p < st->winend)
        return st->wbuf + (cb[p] - cb[st->winbeg]) + at;
    if (mode == OocFetch::Panel) {
        *status = chol_ooc_read(st, OocFile::Factor, cb[p] + at, panel_doubles(w, p) - at,
                                st->panelbuf);
        return *status ? nullptr : st->panelbuf;
    }
    // A window of whole panels around p, as far as wsize reaches in the pass's direction.
    int first = p, end = pm[p] + 1;
    if (mode == OocFetch::Forward) {
        while (end < w->n && cb[pm[end] + 1] - cb[first] <= st->wsize) end = pm[end] + 1;
    } else {
        while (first > 0) {
            const int q = chol_panel_head(pm, first - 1);
            if (cb[end] - cb[q] > st->wsize) break;
            first = q;
        }
    }
    st->winbeg = st->winend = -1;
    *status = chol_ooc_read(st, OocFile::Factor, cb[first], cb[end] - cb[first], st->wbuf);
    if (*status) return nullptr;
    st->winbeg = first;
    st->winend = end;
    return st->wbuf + (cb[p] - cb[first]) + at;
}

void chol_scatter_update(int rows, int k, const int *rowidx, const double *piece, int wt,
                         double *target, int *idx, const int *relidx) {
    for (int q = 0; q < rows; ++q) idx[q] = relidx[rowidx[q]];
    for (int q = 0; q < rows; ++q) {
        const double *src = piece + chol_row_offset(k, q);
        const int r = idx[q];
        double *dst = target + chol_row_offset(wt, r);
        const int cols = std::min(q + 1, k);
        for (int c = 0; c < cols; ++c) dst[idx[c]] += src[c];
    }
}
