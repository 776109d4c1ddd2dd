// Symbolic factorisation of a supernodal LDL' factor: the structure of each column of L from
// the source matrix and the supernodes of earlier columns, supernode amalgamation with a
// postorder renumbering, and the factor's statistics and size tests.
//
// Each finished supernode is linked to the row found at its read position; when that row's
// column is built, the supernode hands it the rest of its structure. Within a supernode the
// read position walks the diagonal block column by column, so a column whose structure is its
// predecessor's minus one row joins the supernode without sorting anything.
#include <algorithm>
#include <climits>
#include <cstdint>

#include "env/channels.h"
#include "env/env.h"
#include "env/memory.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "env/sort.h"
#include "linalg/chol_factor.h"
#include "linalg/chol_workspace.h"
#include "qovra.h"

namespace {

int head_of(const int *supmap, int j) { return supmap[j] >= j ? j : supmap[j]; }

// Frees every head's row list; rowlist and supmap are cleared.
void drop_structure(CholFactor *f) {
    for (int j = 0; j < f->n; ++j)
        if (f->supmap[j] >= j) mem_free(&f->rowlist[j]);
    std::fill_n(f->rowlist, f->n, nullptr);
    std::fill_n(f->supmap, f->n, 0);
}

// The trailing full supernode from column t: rows t..n-1.
int trailing_block(CholFactor *f, int t) {
    int n = f->n;
    int *list = alloc_array<int>(n - t);
    if (!list) return QVRERR_NO_MEMORY;
    for (int r = t; r < n; ++r) list[r - t] = r;
    f->rowlist[t] = list;
    f->supmap[t] = n - 1;
    f->colcnt[t] = n - t;
    for (int j = t + 1; j < n; ++j) {
        f->supmap[j] = t;
        f->colcnt[j] = f->colcnt[j - 1] - 1;
        f->rowlist[j] = f->rowlist[j - 1] + 1;
    }
    return 0;
}

// Supernodes of the amalgamation, indexed by their head before renumbering. The first width
// entries of a supernode's list are its columns; a merged supernode keeps the parent's slot.
struct Amalgam {
    int *width;
    int *count;
    int **list;
    int *first_child;   // -1 none
    int *next_sibling;  // -1 none
    int *queue;         // supernodes in the order they are taken; also the visit stack
    int *newpos;        // old column to new position
    int *oldpos;        // new position to old column
    int *alive;         // 1 for a supernode that was not merged into its parent
};

double merge_score(const Amalgam &a, int p, int s) {
    double w = a.width[s], b = a.count[s] - a.width[s];
    double d = a.count[p] - b;   // zero rows each column of s gains in p's structure
    return 0.5 * w * d * (d + 2.0 * b + 1.0) - b * (b + 1.0) - 200.0;
}

// Merges child s into p: the columns of s, then p's whole list; p's slot holds the result.
int merge_child(Amalgam &a, int p, int s, int prev_sibling) {
    int ws = a.width[s];
    int total = a.count[p] + ws;
    if (!realloc_array(&a.list[s], total)) return QVRERR_NO_MEMORY;
    std::copy_n(a.list[p], a.count[p], a.list[s] + ws);
    mem_free(&a.list[p]);
    a.list[p] = a.list[s];
    a.list[s] = nullptr;
    a.width[p] += ws;
    a.count[p] = total;
    a.alive[s] = 0;
    // Children: those of s, then p's others.
    int after = a.next_sibling[s];
    if (prev_sibling >= 0) a.next_sibling[prev_sibling] = after;
    else a.first_child[p] = after;
    int sc = a.first_child[s];
    if (sc >= 0) {
        int last = sc;
        while (a.next_sibling[last] >= 0) last = a.next_sibling[last];
        a.next_sibling[last] = a.first_child[p];
        a.first_child[p] = sc;
    }
    return 0;
}

void amalgam_free(Amalgam &a, int n) {
    if (a.list)
        for (int j = 0; j < n; ++j) mem_free(&a.list[j]);
    mem_free(&a.list);
    mem_free(&a.width);   // heads the block of the int arrays
}

}  // namespace

int chol_amalgamate(CholFactor *f, int *reorder, StopPoll *poll) {
    int n = f->n;
    Amalgam a{};
    int status = 0;
    int nq = 0, taken = 0, nroots = 0, top = n;
    // The nine int arrays in one zeroed block (a factor of a small matrix is made by the
    // thousand, one per quadratic constraint), width first; the lists apart.
    const size_t sn = static_cast<size_t>(n);
    a.width = alloc_zeroed<int>(9 * sn);
    a.list = alloc_zeroed<int *>(sn);
    int *perm_old = nullptr;
    if (a.width) {
        int *at = a.width + sn;
        for (int **arr : {&a.count, &a.first_child, &a.next_sibling, &a.queue, &a.newpos,
                          &a.oldpos, &a.alive, &perm_old}) {
            *arr = at;
            at += sn;
        }
    }
    if (!a.width || !a.list) {
        amalgam_free(a, n);
        drop_structure(f);
        return QVRERR_NO_MEMORY;
    }
    std::fill_n(a.first_child, n, -1);
    std::fill_n(a.next_sibling, n, -1);
    // The supernodes take over the heads' arrays; child lists in decreasing head order.
    for (int h = 0; h < n; h = f->supmap[h] + 1) {
        a.width[h] = f->supmap[h] - h + 1;
        a.count[h] = f->colcnt[h];
        a.list[h] = f->rowlist[h];
        a.alive[h] = 1;
        if (a.count[h] > a.width[h]) {
            int parent = head_of(f->supmap, a.list[h][a.width[h]]);
            a.next_sibling[h] = a.first_child[parent];
            a.first_child[parent] = h;
        }
    }
    std::fill_n(f->rowlist, n, nullptr);
    std::fill_n(f->supmap, n, 0);
    for (int h = n - 1; h >= 0; --h)
        if (a.alive[h] && a.count[h] == a.width[h]) a.queue[nq++] = h;
    nroots = nq;
    while (taken < nq) {
        int p = a.queue[taken++];
        for (;;) {
            int best = -1, best_prev = -1, prev = -1;
            double best_score = -0.1;
            for (int s = a.first_child[p]; s >= 0; prev = s, s = a.next_sibling[s]) {
                double score = merge_score(a, p, s);
                if (score < best_score ||
                    (best >= 0 && score == best_score && a.width[s] > a.width[best])) {
                    best = s;
                    best_prev = prev;
                    best_score = score;
                }
            }
            if (best < 0) break;
            status = merge_child(a, p, best, best_prev);
            if (!status && poll) status = stop_poll(poll, a.count[p]);
            if (status) goto fail;
        }
        for (int s = a.first_child[p]; s >= 0; s = a.next_sibling[s]) a.queue[nq++] = s;
    }
    // Depth-first from the roots, highest first; each supernode takes the highest free block.
    nq = 0;
    for (int k = nroots - 1; k >= 0; --k) a.oldpos[nq++] = a.queue[k];   // stack of roots
    while (nq > 0) {
        int x = a.oldpos[--nq];
        top -= a.width[x];
        a.queue[top] = x;   // block start of x
        for (int s = a.first_child[x]; s >= 0; s = a.next_sibling[s]) a.oldpos[nq++] = s;
    }
    for (int start = 0; start < n;) {
        int x = a.queue[start];
        for (int k = 0; k < a.width[x]; ++k) {
            a.newpos[a.list[x][k]] = start + k;
            a.oldpos[start + k] = a.list[x][k];
        }
        start += a.width[x];
    }
    for (int start = 0; start < n;) {
        int x = a.queue[start];
        int w = a.width[x], c = a.count[x];
        int *list = a.list[x];
        for (int e = 0; e < c; ++e) list[e] = a.newpos[list[e]];
        f->supmap[start] = start + w - 1;
        for (int k = 0; k < w; ++k) {
            f->rowlist[start + k] = list + k;
            f->colcnt[start + k] = c - k;
            if (k) f->supmap[start + k] = start;
        }
        a.list[x] = nullptr;   // the factor owns it now
        start += w;
    }
    std::copy_n(f->perm, n, perm_old);
    for (int k = 0; k < n; ++k) {
        f->perm[k] = perm_old[a.oldpos[k]];
        f->iperm[f->perm[k]] = k;
    }
    if (reorder) std::copy_n(a.oldpos, n, reorder);
    amalgam_free(a, n);
    return 0;
fail:
    amalgam_free(a, n);
    return status;
}

int chol_symbolic(Environment *, CholFactor *f, const CholSource *src, int *reorder) {
    int n = f->n;
    int status = 0;
    int trailing = -1;
    StopPoll poll = stop_poll_make(src->stop);
    const size_t sn = static_cast<size_t>(n);
    int *marks = alloc_zeroed<int>(5 * sn);   // the five arrays in one block
    int *rows = marks ? marks + sn : nullptr;
    int *readpos = marks ? rows + sn : nullptr;
    int *linked = marks ? readpos + sn : nullptr;   // per row: first supernode waiting there
    int *next = marks ? linked + sn : nullptr;      // per head: next one waiting at that row
    if (!marks) {
        status = QVRERR_NO_MEMORY;
        goto done;
    }
    drop_structure(f);
    std::fill_n(f->colcnt, n, 0);
    std::fill_n(linked, n, -1);
    for (int i = 0; i < n; ++i) {
        int count = 0;
        rows[count++] = i;
        marks[i] = 1;
        if (i < src->trailing_from) {
            src->column_rows(src->data, i, rows, marks, &count);
            for (int s = linked[i]; s >= 0; s = next[s]) {
                const int *list = f->rowlist[s];
                for (int p = readpos[s], c = f->colcnt[s]; p < c; ++p)
                    if (!marks[list[p]]) {
                        marks[list[p]] = 1;
                        rows[count++] = list[p];
                    }
            }
        }
        for (int k = 0; k < count; ++k) marks[rows[k]] = 0;
        bool joins = i > 0 && f->colcnt[i - 1] >= 2 && count == f->colcnt[i - 1] - 1 &&
                     f->rowlist[i - 1][1] == i;
        if (count == n - i || i >= src->trailing_from) {
            trailing = i;
            break;
        }
        f->colcnt[i] = count;
        int h = i;
        if (joins) {
            h = head_of(f->supmap, i - 1);
            f->supmap[i] = h;
            f->supmap[h] = i;
            f->rowlist[i] = f->rowlist[i - 1] + 1;
        } else {
            sort_int_asc(count, rows);
            int *list = alloc_array<int>(count);
            if (!list) {
                status = QVRERR_NO_MEMORY;
                goto done;
            }
            std::copy_n(rows, count, list);
            f->rowlist[i] = list;
            f->supmap[i] = i;
        }
        if (++readpos[h] < f->colcnt[h]) {
            int r = f->rowlist[h][readpos[h]];
            next[h] = linked[r];
            linked[r] = h;
        }
        if ((status = stop_poll(&poll, count))) {
            drop_structure(f);
            goto done;
        }
    }
    if (trailing >= 0) status = trailing_block(f, trailing);
    if (status == 0) status = chol_amalgamate(f, reorder, &poll);
    if (status == 0) std::copy_n(f->supmap, n, f->panelmap);
done:
    mem_free(&marks);
    return status;
}

void chol_print_supernodes(Environment *env, const int *supmap, int n, int *scratch) {
    std::fill_n(scratch, n, 0);
    int supernodes = 0;
    for (int j = 0; j < n; j = supmap[j] + 1) {
        ++scratch[supmap[j] - j];
        ++supernodes;
    }
    Channel *out = env->chan_results;
    msg_print(out, "L has %d super-nodes.\n", supernodes);
    msg_print(out, "Histogram of super-node widths:\n");
    for (int w = 0; w < n;) {
        int widths[9], shown = 0;
        for (; w < n && shown < 9; ++w)
            if (scratch[w]) widths[shown++] = w;
        if (!shown) break;
        msg_print(out, "SupWidth:");
        for (int k = 0; k < shown; ++k) msg_print(out, "%7d", widths[k] + 1);
        msg_print(out, "\n  Number:");
        for (int k = 0; k < shown; ++k) msg_print(out, "%7d", scratch[widths[k]]);
        msg_print(out, "\n\n");
    }
}

int chol_factor_stats(Environment *env, CholFactor *f, FactorMatrixKind kind, bool print,
                      int threads, const CholNormalInfo *info) {
    int n = f->n;
    double nnz = 0.0, ispace = 0.0, flops = 0.0;
    for (int j = 0; j < n; ++j) {
        double c = f->colcnt[j];
        nnz += c;
        flops += c * c;
        if (f->supmap[j] >= j) ispace += c;
    }
    f->nnz = nnz;
    f->flops = flops;
    int display = run_bar(env)->bardisplay;
    if (print && display >= 1) {
        Channel *out = env->chan_results;
        msg_print(out, kind == FactorMatrixKind::Normal ? "Summary statistics for Cholesky factor:\n"
                                                        : "Summary statistics for factor of Q:\n");
        if (threads > 1) msg_print(out, "  Threads                   = %d\n", threads);
        msg_print(out, "  Rows in Factor            = %d\n", n);
        msg_print(out, "  Integer space required    = %.0f\n", ispace);
        msg_print(out, "  Total non-zeros in factor = %.0f\n", nnz);
        msg_print(out, "  Total FP ops to factor    = %.0f\n", flops);
        if (display >= 2) {
            int *scratch = alloc_array<int>(n);
            if (!scratch) return QVRERR_NO_MEMORY;
            chol_print_supernodes(env, f->supmap, n, scratch);
            mem_free(&scratch);
        }
        msg_flush_channel(out);
    }
    // colbeg and the row positions are ints: larger counts cannot be addressed.
    if (nnz > INT_MAX || ispace > INT_MAX) return QVRERR_NO_MEMORY;
    f->colbeg[0] = 0;
    for (int j = 0; j < n; ++j) f->colbeg[j + 1] = f->colbeg[j] + f->colcnt[j];
    double doubles_per_mb = 1024.0 * 1024.0 / 8.0;
    if (f->ooc && nnz <= run_lp(env)->workmem * doubles_per_mb) f->ooc = 0;
    if (nnz > run_bar(env)->bar_factor_mem_mb * doubles_per_mb) return QVRERR_NO_MEMORY;
    mem_free(&f->lval);
    if (!f->ooc) {   // out of core the panels live in block files (chol_ooc.h)
        if (nnz > static_cast<double>(SIZE_MAX / sizeof(double))) return QVRERR_NO_MEMORY;
        f->lval = alloc_array<double>(static_cast<size_t>(nnz));
        if (!f->lval) return QVRERR_NO_MEMORY;
    }
    chol_workspace_free(&f->work);
    return chol_workspace_create(env, info, f, threads);
}
