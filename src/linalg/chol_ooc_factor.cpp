// The out-of-core numeric factorisation. Panels are taken in column order in windows that the
// working buffer holds:
// - a subtree planned in memory (its panels up to a status-1 root) is factored exactly as in
//   core; then the contribution of the whole subtree to each later panel is gathered into the
//   root's update matrix, piece by piece, and written to the update file;
// - a run of status-2 panels is loaded as one window and factored left-looking: each source
//   outside the subtrees is read back (once per window) and applied to every panel of the
//   window it reaches, and a subtree's contribution is read from its update matrix.
// Every panel is written to the factor file once it is factored. Everything runs on the
// calling thread with the first workspace record's buffers, and polls the factorisation's
// stop conditions as the in-core factorisation does, the file transfers counted too.
#include <algorithm>

#include "linalg/chol_numeric.h"
#include "linalg/chol_ooc.h"

namespace {

inline int panel_width(const CholWorkspace *w, int a) { return w->panelmap[a] - a + 1; }

// Points relidx at the positions in target panel t of the source rows rows[i..count), which
// all lie in t's structure. Each is found by binary search, so the cost stays within a log
// factor of the update that follows, however long t's row list is.
void source_index(CholWorkspace *w, int t, const int *rows, int i, int count) {
    const int *trows = w->rowlist[t];
    const int ct = w->colcnt[t];
    for (int k = i; k < count; ++k)
        w->relidx[rows[k]] = static_cast<int>(std::lower_bound(trows, trows + ct, rows[k]) - trows);
}

// The end of the run of source rows from position i that lie in the panel of rows[i].
inline int run_end(const CholWorkspace *w, const int *rows, int i, int count) {
    const int last = w->panelmap[chol_panel_head(w->panelmap, rows[i])];
    int j = i + 1;
    while (j < count && rows[j] <= last) ++j;
    return j;
}

// Offset of the piece starting at column d of an update matrix over nb rows.
inline int64_t piece_offset(int64_t nb, int64_t d) { return d * nb - d * (d - 1) / 2; }

// Polls the stop conditions after a work of `units` doubles moved or multiply-adds.
inline int poll_work(CholWorkspace *w, int64_t units) {
    return stop_poll(&w->poll, static_cast<int>(std::min<int64_t>(1 + (units >> 10), INT32_MAX)));
}

// The subtree [a, e) in memory; its last panel r, when it is a subtree root, leaves its
// update matrix at *offset of the update file.
int factor_subtree(CholWorkspace *w, int a, int e, int64_t *offset) {
    CholOocState *st = w->ooc;
    const int *pm = w->panelmap;
    st->winbeg = a;
    st->winend = e;
    if (int status = chol_factor_range(w, a, e)) return status;
    for (int g = a; g < e; g = pm[g] + 1) {
        int status = chol_ooc_write_panel(w, g);
        if (!status) status = poll_work(w, chol_panel_size(panel_width(w, g), w->colcnt[g]));
        if (status) return status;
    }
    const int r = chol_panel_head(pm, e - 1);
    if (st->pstatus[r] != 1) return 0;
    st->updoffset[r] = *offset;
    const int wr = panel_width(w, r), cr = w->colcnt[r];
    const int *rows = w->rowlist[r];
    double *piece = st->panelbuf;
    for (int i = wr; i < cr;) {
        const int j = run_end(w, rows, i, cr);
        const int k = j - i, t = chol_panel_head(pm, rows[i]);
        const int64_t size = chol_panel_size(k, cr - i);
        std::fill_n(piece, size, 0.0);
        // The piece is a panel of width k over r's rows from i on.
        for (int q = i; q < cr; ++q) w->relidx[rows[q]] = q - i;
        for (int x = w->updbeg[t]; x < w->updbeg[t + 1]; ++x) {
            const int s = w->updsrc[x], u = w->updpos[x];
            if (s < a || s >= e) continue;
            const int ws = panel_width(w, s);
            const double *lrows = chol_panel_storage(w, s) + chol_row_offset(ws, u);
            const int js = run_end(w, w->rowlist[s], u, w->colcnt[s]);
            chol_update_rows(w, piece, k, s, lrows, u, js);
            if (int status = poll_work(w, int64_t{w->colcnt[s] - u} * (js - u) * ws))
                return status;
        }
        int status = chol_ooc_write_update(st, *offset, size, piece);
        if (!status) status = poll_work(w, size);
        if (status) return status;
        *offset += size;
        i = j;
    }
    return 0;
}

// The left-looking window [a, b) of status-2 panels.
int factor_window(CholWorkspace *w, int a, int b) {
    CholOocState *st = w->ooc;
    const int *pm = w->panelmap;
    int *applied = st->scratch;   // per source: the window (its first panel) that applied it
    st->winbeg = a;
    st->winend = b;
    std::fill_n(st->wbuf, w->colbeg[b] - w->colbeg[a], 0.0);
    for (int g = a; g < b; g = pm[g] + 1) chol_load_panel(w, g);
    for (int g = a; g < b; g = pm[g] + 1) {
        for (int x = w->updbeg[g]; x < w->updbeg[g + 1]; ++x) {
            const int s = w->updsrc[x], u = w->updpos[x];
            if (st->pstatus[s] == 0 || applied[s] == a) continue;
            applied[s] = a;
            const int ws = panel_width(w, s), cs = w->colcnt[s];
            const int *rows = w->rowlist[s];
            if (st->pstatus[s] == 2) {
                int status = 0;
                const double *src = chol_ooc_fetch(w, s, u, OocFetch::Panel, &status);
                if (!status) status = poll_work(w, int64_t{cs - u} * ws);
                if (status) return status;
                for (int i = u; i < cs && rows[i] < b;) {
                    const int j = run_end(w, rows, i, cs), t = chol_panel_head(pm, rows[i]);
                    source_index(w, t, rows, i, cs);
                    chol_update_rows(w, chol_panel_storage(w, t), panel_width(w, t), s,
                                     src + static_cast<int64_t>(i - u) * ws, i, j);
                    if ((status = poll_work(w, int64_t{cs - i} * (j - i) * ws))) return status;
                    i = j;
                }
            } else {
                const int64_t nb = cs - ws;
                for (int i = u; i < cs && rows[i] < b;) {
                    const int j = run_end(w, rows, i, cs), t = chol_panel_head(pm, rows[i]);
                    const int64_t d = i - ws;
                    const int64_t size = chol_panel_size(j - i, cs - i);
                    int status = chol_ooc_read_update(st, st->updoffset[s] + piece_offset(nb, d),
                                                      size, st->panelbuf);
                    if (!status) status = poll_work(w, size);
                    if (status) return status;
                    source_index(w, t, rows, i, cs);
                    chol_scatter_update(cs - i, j - i, rows + i, st->panelbuf, panel_width(w, t),
                                        chol_panel_storage(w, t), w->idxbuf, w->relidx);
                    i = j;
                }
            }
        }
        if (w->revive)
            chol_panel_factor_revive(w, g);
        else
            chol_panel_factor(w, g);
        int status = chol_ooc_write_panel(w, g);
        if (!status) status = poll_work(w, chol_panel_size(panel_width(w, g), w->colcnt[g]));
        if (status) return status;
    }
    return 0;
}

}  // namespace

int chol_ooc_factor(CholWorkspace *w) {
    CholOocState *st = w->ooc;
    const int n = w->n;
    const int *pm = w->panelmap, *cb = w->colbeg;
    std::fill_n(st->scratch, n + 1, -1);
    int64_t offset = 0;   // running offset of the update file
    int status = 0;
    for (int a = 0; a < n && !status;) {
        int e = a;
        if (st->pstatus[a] == 2) {
            while (e < n && st->pstatus[e] == 2 && cb[pm[e] + 1] - cb[a] <= st->panelspace)
                e = pm[e] + 1;
            status = factor_window(w, a, e);
        } else {
            // Up to the end of the subtree's root (or of the factor when it fits whole).
            while (e < n && st->pstatus[e] != 2) {
                const int root = st->pstatus[e] == 1;
                e = pm[e] + 1;
                if (root) break;
            }
            status = factor_subtree(w, a, e, &offset);
        }
        a = e;
    }
    st->winbeg = st->winend = -1;
    return status;
}
