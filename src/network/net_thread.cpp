// The preorder thread of the network simplex's tree: built from the links when a run starts,
// spliced at every re-hanging, and walked by the potential shifts of the pivots.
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
#include "env/error_codes.h"
#include "env/memory.h"
#include "network/network.h"

namespace {

void link(NetThread *t, int from, int to) {
    t->next[from] = to;
    t->prev[to] = from;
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
    t->pi = alloc_array<double>(n);
    t->count = net->node_count;
    net->thread = t;
    if (t->next && t->prev && t->last && t->stem && t->pi) return 0;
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
    mem_free(&t->pi);
    mem_free(&net->thread);
}

void net_thread_build(NetProblem *net) {
    NetThread *t = net->thread;
    const NetNode *nodes = net->nodes;
    const int root = net->root;
    if (!t || root < 0) return;
    // The preorder of the links, kept in the stem scratch; a subtree's last node is the one
    // its size further on.
    NetThreadStem *order = t->stem;
    int count = 0, previous = -1;
    for (int v = root; v >= 0; v = net_preorder_next(nodes, v, root)) {
        if (previous >= 0) link(t, previous, v);
        order[count++].node = v;
        previous = v;
    }
    link(t, previous, root);
    for (int k = 0; k < count; ++k) {
        const int v = order[k].node;
        t->last[v] = order[k + nodes[v].subtree_size].node;
    }
    net_thread_load_potentials(net, root);
}

void net_thread_load_potentials(NetProblem *net, int top) {
    const NetThread *t = net->thread;
    const int end = t->last[top];
    for (int v = top;; v = t->next[v]) {
        t->pi[v] = net->nodes[v].pi;
        if (v == end) break;
    }
}

void net_thread_store_potentials(NetProblem *net) {
    const NetThread *t = net->thread;
    if (!t || net->root < 0) return;
    for (int i = 0; i < net->node_count; ++i) net->nodes[i].pi = t->pi[i];
}

void net_thread_rehang(NetProblem *net, int r, int q, int b) {
    NetThread *t = net->thread;
    const NetNode *nodes = net->nodes;
    int32_t *next = t->next, *prev = t->prev, *last = t->last;
    NetThreadStem *stem = t->stem;
    // The stem with its old places, read before anything moves.
    int count = 0;
    for (int v = r;; v = nodes[v].parent) {
        stem[count++] = {v, next[v], prev[v], last[v], next[last[v]]};
        if (v == b) break;
    }
    // Cut b's subtree out; the ancestors whose subtree ended with it now end before it.
    const int before = prev[b], old_last = last[b];
    link(t, before, next[old_last]);
    for (int u = nodes[b].parent; u >= 0 && last[u] == old_last; u = nodes[u].parent)
        last[u] = before;
    // The new order of the moved nodes, run by run.
    int tail = stem[0].last;
    for (int i = 1; i < count; ++i) {
        const NetThreadStem &s = stem[i], &below = stem[i - 1];
        link(t, tail, s.node);
        tail = s.node;
        if (s.next != below.node) {   // s's old successors up to the node before s(i-1)
            link(t, tail, s.next);
            tail = below.prev;
        }
        if (s.last != below.last) {   // those after s(i-1)'s subtree up to s's last node
            link(t, tail, below.after);
            tail = s.last;
        }
    }
    // In after q; q's subtree and those of the ancestors that ended with q now end at tail.
    const int after_q = next[q];
    link(t, q, r);
    link(t, tail, after_q);
    for (int i = 0; i < count; ++i) last[stem[i].node] = tail;
    for (int u = q; u >= 0 && last[u] == q; u = nodes[u].parent) last[u] = tail;
}

namespace {

// Adds amount to the potentials of the nodes from first on, count of them in the order.
void shift_run(NetProblem *net, int first, int count, double amount) {
    const int32_t *next = net->thread->next;
    double *pi = net->thread->pi;
    int v = first;
    for (int k = 0; k < count; ++k, v = next[v]) pi[v] += amount;
}

}  // namespace

void net_thread_shift_subtree(NetProblem *net, int top, double amount) {
    shift_run(net, top, net->nodes[top].subtree_size + 1, amount);
}

void net_thread_shift_outside(NetProblem *net, int top, double amount) {
    shift_run(net, net->thread->next[net->thread->last[top]],
              net->node_count - (net->nodes[top].subtree_size + 1), amount);
}
