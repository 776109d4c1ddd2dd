// The preorder thread of the network simplex's tree with the run's dense tree: built from the
// links when a run starts, spliced at every re-hanging, walked by the potential shifts of the
// pivots and by the phase-1 potentials, and handed back to the nodes when the run ends. The
// run's own node numbering (see NetThread) is set here at the start and renewed every so many
// pivots.
//
// A re-hanging moves the blocking node b's subtree below q, re-rooted at r, the entering
// arc's end inside it. With the stem s0 = r, s1, ..., sk = b (each the old parent of the one
// before), the moved nodes take the order
//     s0, R0, s1, R1, ..., sk, Rk
// where R0 is the rest of s0's old subtree and Ri (i > 0) the rest of si's old subtree
// without s(i-1)'s: every stem node then has the next one as its last child, so each new
// subtree is a contiguous run, and every other subtree keeps its own run. Each Ri is at most
// two runs of the old order, so the splice costs the stem's length; the last nodes change for
// the stem and for the ancestors whose subtree ended where the moved run was cut or joined.
#include <cmath>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include "env/cpu_features.h"
#if QOVRA_WIDE_FORMS
#include <immintrin.h>
#endif

#include "env/error_codes.h"
#include "env/memory.h"
#include "network/network.h"

namespace {

// The order's arrays held apart from the thread, so that a splice's stores, which may alias
// anything, do not make every link load the thread's pointers again.
struct Order {
    int32_t *next;
    int32_t *prev;
    uint64_t *breaks;
};

inline void link(const Order &o, int from, int to) {
    o.next[from] = to;
    o.prev[to] = from;
    const uint64_t bit = uint64_t{1} << (from & 63);
    uint64_t &word = o.breaks[from >> 6];
    word = to == from + 1 ? word & ~bit : word | bit;
}

// The last run node of the stretch of consecutive run nodes that holds v in the order.
inline int stretch_end(const uint64_t *breaks, int v) {
    int w = v >> 6;
    uint64_t word = breaks[w] & (~uint64_t{0} << (v & 63));
    while (word == 0) word = breaks[++w];
    return (w << 6) + __builtin_ctzll(word);
}

// The first run node of the stretch that holds v: one past the last break below v, or node 0.
inline int stretch_start(const uint64_t *breaks, int v) {
    int w = v >> 6;
    uint64_t word = breaks[w] & ((uint64_t{1} << (v & 63)) - 1);
    while (word == 0) {
        if (w == 0) return 0;
        word = breaks[--w];
    }
    return (w << 6) + 64 - __builtin_clzll(word);
}

}  // namespace

namespace {

// Pivots between two numberings of the run nodes: 2 sqrt(n), at least 250. A numbering costs
// two passes over the n nodes; between numberings the re-hangings cut the order into ever
// shorter stretches, so a potential shift, whose length grows with n, walks more of them the
// longer the numbering waits. Weighing the two gives an interval that grows as sqrt(n).
int relabel_interval(int nodes) {
    const int interval = static_cast<int>(2.0 * std::sqrt(static_cast<double>(nodes)));
    return interval > 250 ? interval : 250;
}

// The thread through consecutive run nodes from the root, 0.
void link_in_order(NetThread *t, int n) {
    for (int k = 0; k + 1 < n; ++k) {
        t->next[k] = k + 1;
        t->prev[k + 1] = k;
    }
    t->next[n - 1] = 0;
    t->prev[0] = n - 1;
    t->root = 0;
    const int words = (n + 63) / 64;
    for (int w = 0; w < words; ++w) t->breaks[w] = 0;
    t->breaks[(n - 1) >> 6] |= uint64_t{1} << ((n - 1) & 63);
}

}  // namespace

int net_thread_create(NetProblem *net) {
    net_thread_free(net);
    const size_t n = net->node_count > 0 ? static_cast<size_t>(net->node_count) : 1;
    NetThread *t = alloc_zeroed<NetThread>(1);
    if (!t) return QVRERR_NO_MEMORY;
    t->next = alloc_array<int32_t>(n);
    t->prev = alloc_array<int32_t>(n);
    t->last = alloc_array<int32_t>(n);
    t->stem = alloc_array<NetThreadStem>(n);
    t->head_path = alloc_array<int32_t>(n);
    t->tail_path = alloc_array<int32_t>(n);
    t->pi = alloc_array<double>(n + 1);   // one past the end for the shifts' last pair
    t->tree = alloc_array<NetTreeNode>(n);
    t->links = alloc_array<NetTreeLink>(n);
    t->arcs = alloc_array<NetRunArc>(net->arc_count > 0 ? static_cast<size_t>(net->arc_count) : 1);
    t->label = alloc_array<int32_t>(n);
    t->place = alloc_array<int32_t>(n);
    t->renumber = alloc_array<int32_t>(n);
    t->spare = alloc_array<NetTreeNode>(n);
    t->spare_links = alloc_array<NetTreeLink>(n);
    t->spare_label = alloc_array<int32_t>(n);
    t->spare_pi = alloc_array<double>(n + 1);   // swaps with pi
    t->breaks = alloc_array<uint64_t>((n + 63) / 64);
    t->root = -1;
    t->count = net->node_count;
    t->arc_count = net->arc_count;
    t->arc_blocks = 0;
    t->pivots = 0;
    t->relabel_interval = relabel_interval(net->node_count);
    t->wide_vectors = QOVRA_WIDE_FORMS && cpu_has_wide_vectors();
    net->thread = t;
    if (t->pi) t->pi[n] = 0.0;
    if (t->spare_pi) t->spare_pi[n] = 0.0;
    if (t->next && t->prev && t->last && t->stem && t->head_path && t->tail_path && t->pi &&
        t->tree && t->links &&
        t->arcs && t->label && t->place && t->renumber && t->spare && t->spare_links &&
        t->spare_label && t->spare_pi && t->breaks)
        return 0;
    net_thread_free(net);
    return QVRERR_NO_MEMORY;
}

void net_thread_free(NetProblem *net) {
    NetThread *t = net->thread;
    if (!t) return;
    mem_free(&t->next);
    mem_free(&t->prev);
    mem_free(&t->last);
    mem_free(&t->stem);
    mem_free(&t->head_path);
    mem_free(&t->tail_path);
    mem_free(&t->pi);
    mem_free(&t->tree);
    mem_free(&t->links);
    mem_free(&t->arcs);
    mem_free(&t->label);
    mem_free(&t->place);
    mem_free(&t->renumber);
    mem_free(&t->spare);
    mem_free(&t->spare_links);
    mem_free(&t->spare_label);
    mem_free(&t->spare_pi);
    mem_free(&t->breaks);
    mem_free(&net->thread);
}

void net_thread_build(NetProblem *net) {
    NetThread *t = net->thread;
    const NetNode *nodes = net->nodes;
    const NetArc *arcs = net->arcs;
    const int root = net->root, n = net->node_count;
    if (!t || root < 0) return;
    // Run node k is the k-th node of the links' preorder, so the thread runs 0, 1, 2, ...
    // and a subtree's last node is the one its size further on.
    int count = 0;
    for (int v = root; v >= 0; v = net_preorder_next(nodes, v, root)) {
        t->label[count] = v;
        t->place[v] = count++;
    }
    link_in_order(t, n);
    for (int k = 0; k < n; ++k) {
        const NetNode &node = nodes[t->label[k]];
        t->last[k] = k + node.subtree_size;
        NetTreeNode &tn = t->tree[k];
        tn.flow = node.tree_flow;
        tn.lo = tn.hi = 0.0;
        const int32_t a = node.tree_arc;
        if (a >= 0) {
            const bool from = arcs[a].from == t->label[k];
            tn.lo = from ? arcs[a].lb : -arcs[a].ub;
            tn.hi = from ? arcs[a].ub : -arcs[a].lb;
        }
        t->links[k] = {node.parent >= 0 ? t->place[node.parent] : -1, node.subtree_size};
        tn.arc = a;
        tn.infeasible = node.infeasible;
    }
    for (int k = 0; k < n; ++k) t->pi[k] = nodes[t->label[k]].pi;
    // The arcs block by block: block b holds arcs b, b + B, b + 2B, ...
    const int m = net->arc_count, blocks = net_pricing_block_count(m);
    int p = 0;
    for (int b = 0; b < blocks; ++b)
        for (int j = b; j < m; j += blocks)
            t->arcs[p++] = NetRunArc::make(arcs[j].cost, arcs[j].from, arcs[j].to, arcs[j].status);
    t->arc_blocks = blocks;
    t->arc_per = m / blocks;
    t->arc_extra = m % blocks;
    t->pivots = 0;
}

void net_relabel_gather(NetThread *t) {
    const int n = t->count;
    const int32_t *next = t->next;
    int32_t *renumber = t->renumber;
    NetTreeNode *tree = t->spare;
    NetTreeLink *links = t->spare_links;
    int32_t *label = t->spare_label;
    double *pi = t->spare_pi;
    int k = 0, v = t->root;
    while (k < n) {
        const int end = stretch_end(t->breaks, v) + 1;
        const int length = end - v < n - k ? end - v : n - k;
        for (int j = 0; j < length; ++j) {
            renumber[v + j] = k + j;
            tree[k + j] = t->tree[v + j];
            links[k + j] = t->links[v + j];
            label[k + j] = t->label[v + j];
            pi[k + j] = t->pi[v + j];
        }
        k += length;
        v = next[v + length - 1];
    }
}

#if QOVRA_WIDE_FORMS
namespace {

static_assert(sizeof(NetTreeNode) == 32 && sizeof(NetTreeLink) == 8,
              "the wide gather moves a tree record as four quad words and a link as one");

// Where a numbering's gather reads and writes; the record's pointers held apart, so that the
// stores, which may alias anything, do not make the walk load them again.
struct GatherArrays {
    int32_t *renumber;
    const NetTreeNode *tree;
    NetTreeNode *new_tree;
    const NetTreeLink *links;
    NetTreeLink *new_links;
    const int32_t *label;
    int32_t *new_label;
    const double *pi;
    double *new_pi;
};

// Moves the records of the old run nodes v + i to the new places k + i and gives those nodes
// their new numbers, for the i in 0..8 whose bits lanes sets; quads sets the same records'
// quad words, four bits per record.
QOVRA_WIDE_TARGET
inline void gather_eight(const GatherArrays &g, int v, int k, __mmask8 lanes, unsigned quads) {
    const __m256i iota = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    _mm256_mask_storeu_epi32(g.renumber + v, lanes, _mm256_add_epi32(iota, _mm256_set1_epi32(k)));
    _mm256_mask_storeu_epi32(g.new_label + k, lanes, _mm256_maskz_loadu_epi32(lanes, g.label + v));
    _mm512_mask_storeu_epi64(g.new_pi + k, lanes, _mm512_maskz_loadu_epi64(lanes, g.pi + v));
    _mm512_mask_storeu_epi64(g.new_links + k, lanes,
                             _mm512_maskz_loadu_epi64(lanes, g.links + v));
    // A tree record is four quad words: two records per register.
    const NetTreeNode *from = g.tree + v;
    NetTreeNode *to = g.new_tree + k;
    for (int r = 0; r < 4; ++r) {
        const __mmask8 part = static_cast<__mmask8>(quads >> (8 * r));
        _mm512_mask_storeu_epi64(to + 2 * r, part, _mm512_maskz_loadu_epi64(part, from + 2 * r));
    }
}

}  // namespace

// The same gather, eight records per step: a stretch of up to eight nodes goes in one masked
// step, with no branch on its length.
QOVRA_WIDE_TARGET
void net_relabel_gather_wide(NetThread *t) {
    const int n = t->count;
    const int32_t *next = t->next;
    const uint64_t *breaks = t->breaks;
    const GatherArrays g{t->renumber, t->tree,  t->spare, t->links,   t->spare_links,
                         t->label,    t->spare_label,    t->pi,    t->spare_pi};
    int k = 0, v = t->root;
    while (k < n) {
        const int end = stretch_end(breaks, v) + 1;
        const int after = next[end - 1];   // unused when the last stretch ends early
        const int length = end - v < n - k ? end - v : n - k;
        int j = 0;
        for (; j + 8 < length; j += 8) gather_eight(g, v + j, k + j, 0xFF, ~0u);
        const unsigned left = static_cast<unsigned>(length - j);   // 1 to 8
        gather_eight(g, v + j, k + j, static_cast<__mmask8>(_bzhi_u32(0xFFu, left)),
                     _bzhi_u32(~0u, 4 * left));
        k += length;
        v = after;
    }
}
#endif

void net_thread_relabel(NetProblem *net) {
    NetThread *t = net->thread;
    const int n = t->count;
    t->pivots = 0;
    if (t->root < 0) return;
    // One walk along the order gathers the records into their new places, taking the
    // order's stretches of consecutive run nodes as they come; a second pass renumbers the
    // parents, whose new numbers the walk has then given, and places the network nodes. In
    // the new order every subtree is the run of its size from its node, which gives the last
    // nodes.
#if QOVRA_WIDE_FORMS
    if (t->wide_vectors) net_relabel_gather_wide(t);
    else net_relabel_gather(t);
#else
    net_relabel_gather(t);
#endif
    const int32_t *renumber = t->renumber;
    NetTreeLink *links = t->spare_links;
    const int32_t *label = t->spare_label;
    for (int i = 0; i < n; ++i) {
        t->place[label[i]] = i;
        t->last[i] = i + links[i].size;
        if (links[i].parent >= 0) links[i].parent = renumber[links[i].parent];
    }
    std::swap(t->spare, t->tree);
    std::swap(t->spare_links, t->links);
    std::swap(t->spare_label, t->label);
    std::swap(t->spare_pi, t->pi);
    link_in_order(t, n);
}

void net_thread_set_status(NetProblem *net, int a, int32_t status) {
    net->arcs[a].status = status;
    const NetThread *t = net->thread;
    if (t && t->arc_blocks > 0) t->arcs[net_thread_arc_position(t, a)].set_status(status);
}

void net_thread_load_potentials(NetProblem *net) {
    const NetThread *t = net->thread;
    if (t->root < 0) return;   // a network without nodes has no tree
    for (int i = 0; i < t->count; ++i) t->pi[t->place[i]] = net->nodes[i].pi;
}

void net_thread_store_potentials(NetProblem *net) {
    const NetThread *t = net->thread;
    if (!t || t->root < 0) return;
    for (int i = 0; i < t->count; ++i) net->nodes[i].pi = t->pi[t->place[i]];
}

void net_thread_store_tree(NetProblem *net) {
    const NetThread *t = net->thread;
    const int root = t ? t->root : -1;
    if (root < 0) return;
    NetNode *nodes = net->nodes;
    const int32_t *label = t->label;
    for (int k = 0; k < t->count; ++k) {
        const NetTreeNode &tn = t->tree[k];
        NetNode &node = nodes[label[k]];
        node.tree_flow = tn.flow;
        node.parent = t->links[k].parent >= 0 ? label[t->links[k].parent] : -1;
        node.subtree_size = t->links[k].size;
        node.tree_arc = tn.arc;
        node.infeasible = tn.infeasible;
        node.first_child = node.next_sibling = node.prev_sibling = -1;
    }
    // Backwards through the order, each node at the head of its parent's list: every child
    // list follows the order.
    for (int v = t->prev[root]; v != root; v = t->prev[v]) {
        const int i = label[v];
        NetNode &node = nodes[i];
        const int first = nodes[node.parent].first_child;
        node.next_sibling = first;
        if (first >= 0) nodes[first].prev_sibling = i;
        nodes[node.parent].first_child = i;
    }
}

void net_thread_phase1_potentials(NetProblem *net, int top) {
    const NetThread *t = net->thread;
    const int root = t->root;
    const bool whole = top < 0 || top == root;
    if (top < 0) top = root;
    if (top < 0) {
        net->infeas_count = 0;
        return;
    }
    NetTreeNode *tree = t->tree;
    const int32_t *label = t->label;
    double *pi = t->pi;
    // The count follows the flags: the subtree's old flags leave it, its new ones join. The
    // order puts every parent before its children.
    int32_t before = 0, after = 0;
    const int end = t->last[top];
    for (int v = top;; v = t->next[v]) {
        NetTreeNode &tn = tree[v];
        before += tn.infeasible;
        if (v == root) {
            pi[v] = 0.0;
            tn.infeasible = 0;
        } else {
            pi[v] = pi[t->links[v].parent] +
                           net_phase1_step(net->arcs, tn.arc, tn.flow, label[v], net->feas_tol,
                                           &tn.infeasible);
        }
        after += tn.infeasible;
        if (v == end) break;
    }
    net->infeas_count = whole ? after : net->infeas_count - before + after;
}

void net_thread_rehang(NetProblem *net, const int32_t *stem_nodes, int count, int q) {
    NetThread *t = net->thread;
    const NetTreeLink *nodes = t->links;
    int32_t *next = t->next, *prev = t->prev, *last = t->last;
    NetThreadStem *stem = t->stem;
    const Order o{next, prev, t->breaks};
    const int r = stem_nodes[0], b = stem_nodes[count - 1];
    // The stem with its old places, read before anything moves.
    for (int i = 0; i < count; ++i) {
        const int v = stem_nodes[i];
        stem[i] = {v, next[v], prev[v], last[v], next[last[v]]};
    }
    // Cut b's subtree out; the ancestors whose subtree ended with it now end before it.
    const int before = prev[b], old_last = last[b];
    link(o, before, next[old_last]);
    for (int u = nodes[b].parent; u >= 0 && last[u] == old_last; u = nodes[u].parent)
        last[u] = before;
    // The new order of the moved nodes, run by run.
    int tail = stem[0].last;
    for (int i = 1; i < count; ++i) {
        const NetThreadStem &s = stem[i], &below = stem[i - 1];
        link(o, tail, s.node);
        tail = s.node;
        if (s.next != below.node) {   // s's old successors up to the node before s(i-1)
            link(o, tail, s.next);
            tail = below.prev;
        }
        if (s.last != below.last) {   // those after s(i-1)'s subtree up to s's last node
            link(o, tail, below.after);
            tail = s.last;
        }
    }
    // In after q; q's subtree and those of the ancestors that ended with q now end at tail.
    const int after_q = next[q];
    link(o, q, r);
    link(o, tail, after_q);
    for (int i = 0; i < count; ++i) last[stem[i].node] = tail;
    for (int u = q; u >= 0 && last[u] == q; u = nodes[u].parent) last[u] = tail;
}

namespace {

// x[k] += amount for k in [0, n), n >= 1, two entries per instruction, each added as the
// scalar form adds it. Most stretches are short (a third hold one node), so the last pair is
// always taken and blended: when n is odd its second entry, x[n], keeps its value, which
// needs x to hold one entry past the stretch. Fewer branches that follow n keep the walk's
// mispredictions down.
inline void add_to_run(double *x, int n, double amount) {
#if defined(__SSE2__)
    const __m128d a = _mm_set1_pd(amount);
    int k = 0;
    for (; k + 2 < n; k += 2) _mm_storeu_pd(x + k, _mm_add_pd(_mm_loadu_pd(x + k), a));
    // k = n - 1 or n - 2: all ones in the lanes to change.
    const __m128i lanes = _mm_set_epi64x(k + 2 == n ? -1 : 0, -1);
    const __m128d mask = _mm_castsi128_pd(lanes);
    const __m128d y = _mm_loadu_pd(x + k);
    _mm_storeu_pd(x + k, _mm_or_pd(_mm_and_pd(mask, _mm_add_pd(y, a)), _mm_andnot_pd(mask, y)));
#else
    for (int k = 0; k < n; ++k) x[k] += amount;
#endif
}

}  // namespace

// The order runs through consecutive run nodes for long stretches (see NetThread), so the
// walk finds where each stretch ends in the bit set of the order's breaks, a word for 64
// nodes, and shifts the stretch's potentials, which lie side by side. Each stretch costs a
// chain of dependent loads (its breaks word, then the link to the next stretch), so the walk
// goes from both ends of the range at once, forward by next from first and backward by prev
// from last, and the two chains are in flight together. A side whose stretch holds all the
// nodes left takes just those: the range's rest is then one stretch between the two cursors.
// add(x, n) adds the amount to x[0..n); the plain and the wide forms differ only there.
namespace {

template <class Add>
__attribute__((always_inline)) inline void walk_stretches(double *pi, const int32_t *next,
                                                          const int32_t *prev,
                                                          const uint64_t *breaks, int first,
                                                          int last, int count, Add add) {
    int v = first, w = last;
    while (count > 0) {
        const int end = stretch_end(breaks, v) + 1;
        const int start = stretch_start(breaks, w);
        if (end - v >= count) {
            add(pi + v, count);
            return;
        }
        if (w + 1 - start >= count) {
            add(pi + w + 1 - count, count);
            return;
        }
        // The next stretches' ends are asked for before the adds, whose last branch often
        // mispredicts, so that their loads are on their way meanwhile.
        const int after = next[end - 1];
        const int before = prev[start];
        add(pi + v, end - v);
        add(pi + start, w + 1 - start);
        count -= (end - v) + (w + 1 - start);
        v = after;
        w = before;
    }
}

}  // namespace

void net_shift_stretches(double *pi, const int32_t *next, const int32_t *prev,
                         const uint64_t *breaks, int first, int last, int count,
                         double amount) {
    walk_stretches(pi, next, prev, breaks, first, last, count,
                   [amount](double *x, int n) { add_to_run(x, n, amount); });
}

#if QOVRA_WIDE_FORMS
namespace {

// Adds amount to x[0..length), length >= 1, eight at a time. Up to sixteen entries (four
// stretches in five on random networks) take two masked adds with no branch on the length; a
// longer run goes eight at a time first. Masked-off lanes are neither read nor written.
QOVRA_WIDE_TARGET
inline void add_to_run_wide(double *x, int length, __m512d a) {
    int k = 0;
    if (length > 16)
        for (; k + 16 < length; k += 8)
            _mm512_storeu_pd(x + k, _mm512_add_pd(_mm512_loadu_pd(x + k), a));
    // 1 to 16 entries left, in two masked steps.
    const unsigned lanes = _bzhi_u32(0xFFFFu, static_cast<unsigned>(length - k));
    const __mmask8 low = static_cast<__mmask8>(lanes);
    const __mmask8 high = static_cast<__mmask8>(lanes >> 8);
    _mm512_mask_storeu_pd(x + k, low, _mm512_add_pd(_mm512_maskz_loadu_pd(low, x + k), a));
    _mm512_mask_storeu_pd(x + k + 8, high,
                          _mm512_add_pd(_mm512_maskz_loadu_pd(high, x + k + 8), a));
}

}  // namespace

// The same two-ended walk with 512-bit adds; it needs no entries past the last node.
QOVRA_WIDE_TARGET
void net_shift_stretches_wide(double *pi, const int32_t *next, const int32_t *prev,
                              const uint64_t *breaks, int first, int last, int count,
                              double amount) {
    const __m512d a = _mm512_set1_pd(amount);
    walk_stretches(pi, next, prev, breaks, first, last, count,
                   [a](double *x, int n) QOVRA_WIDE_TARGET { add_to_run_wide(x, n, a); });
}
#endif

namespace {

void shift_run(const NetThread *t, int first, int last, int count, double amount) {
#if QOVRA_WIDE_FORMS
    if (t->wide_vectors) {
        net_shift_stretches_wide(t->pi, t->next, t->prev, t->breaks, first, last, count,
                                 amount);
        return;
    }
#endif
    net_shift_stretches(t->pi, t->next, t->prev, t->breaks, first, last, count, amount);
}

}  // namespace

void net_thread_shift_subtree(NetProblem *net, int top, double amount) {
    const NetThread *t = net->thread;
    shift_run(t, top, t->last[top], t->links[top].size + 1, amount);
}

void net_thread_shift_outside(NetProblem *net, int top, double amount) {
    const NetThread *t = net->thread;
    // The rest of the order runs from the node after top's subtree round to the one before top.
    shift_run(t, t->next[t->last[top]], t->prev[top],
              net->node_count - (t->links[top].size + 1), amount);
}
