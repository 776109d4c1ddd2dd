// Entering-arc strategies of the network simplex: block partial pricing, multiple partial
// pricing with a list of candidates kept from call to call, and sorted candidates that keep
// the best K. All scan the arcs in strided blocks, so that one call usually prices one block;
// init sizes every list, and select allocates nothing.
#include <algorithm>
#include <utility>

#include "env/cpu_features.h"
#include "env/error_codes.h"
#include "env/memory.h"
#include "network/net_sorted_scan.h"
#include "network/network.h"

namespace {

// The potentials pricing reads: the run's dense ones by run node, found through the run node
// of an arc end (a network node), else the nodes' own, stepping over the node records.
struct DensePotentials {
    const double *pi;
    const int32_t *place;
    explicit DensePotentials(const NetProblem *net)
        : pi(net->thread->pi), place(net->thread->place) {}
    DensePotentials(const double *potentials, const int32_t *run_node)
        : pi(potentials), place(run_node) {}
    double operator[](int i) const { return pi[place[i]]; }
};
struct NodePotentials {
    const NetNode *nodes;
    explicit NodePotentials(const NetProblem *net) : nodes(net->nodes) {}
    double operator[](int i) const { return nodes[i].pi; }
};

// The arcs a pricing call reads, and how it walks a block. Outside a run the records, block b
// being arcs b, b + B, ...; during a run the run's copy in block order, where block b is one
// contiguous run. A place (what the lists keep) is the record's index or the copy's position.
struct RecordArcs {
    const NetArc *arcs;
    int m, nb;
    RecordArcs(const NetProblem *net, int blocks)
        : arcs(net->arcs), m(net->arc_count), nb(blocks) {}
    const NetArc &at(int place) const { return arcs[place]; }
    int arc_of(int place) const { return place; }
    template <class Visit> void scan(int b, Visit &&visit) const {
        for (int j = b; j < m; j += nb) visit(j, arcs[j]);
    }
};

struct RunArcs {
    const NetThread *thread;
    const NetRunArc *arcs;
    int per, extra;
    RunArcs(const NetProblem *net, int blocks)
        : thread(net->thread), arcs(net->thread->arcs), per(net->arc_count / blocks),
          extra(net->arc_count % blocks) {}
    const NetRunArc &at(int place) const { return arcs[place]; }
    int arc_of(int place) const { return net_thread_arc_at(thread, place); }
    int first(int b) const { return b * per + (b < extra ? b : extra); }
    int end(int b) const { return first(b) + per + (b < extra ? 1 : 0); }
    template <class Visit> void scan(int b, Visit &&visit) const {
        for (int p = first(b), e = end(b); p < e; ++p) visit(p, arcs[p]);
    }
};

// One stretch [first, end) of the run's copy, walked as a block.
struct RunStretch {
    const NetRunArc *arcs;
    int first, end;
    const NetRunArc &at(int place) const { return arcs[place]; }
    template <class Visit> void scan(int, Visit &&visit) const {
        for (int p = first; p < end; ++p) visit(p, arcs[p]);
    }
};

// Whether the run's copy is there for the pricer's blocks.
bool run_arcs(const NetPricing *p, const NetProblem *net) {
    return net->thread && net->thread->arc_blocks == p->block_count &&
           net->thread->arc_count == net->arc_count;
}

template <class Pi> double reduced_cost(const NetArc &arc, const Pi &pi) {
    return arc.cost - pi[arc.from] + pi[arc.to];
}
template <class Pi>
__attribute__((always_inline)) inline double reduced_cost(const NetRunArc &arc, const Pi &pi) {
    return arc.cost - pi[arc.from_node()] + pi[arc.to_node()];
}

NetPriceClass price_class(const NetRunArc &arc) { return arc.price_class(); }
NetPriceClass price_class(const NetArc &arc) {
    switch (arc.status) {
    case NET_ARC_AT_LOWER: return NET_PRICE_LOWER;
    case NET_ARC_AT_UPPER: return NET_PRICE_UPPER;
    case NET_ARC_FREE: return NET_PRICE_FREE;
    default: return NET_PRICE_NONE;
    }
}

// The priced value of the candidate strategies: negative when moving the arc off its bound
// improves. Written as selections rather than branches, since the statuses of a block come in
// no order; every arc's ends are valid nodes, so their potentials are read whatever the
// status.
template <class Pi> inline double priced_value(const NetArc &arc, const Pi &pi) {
    const int32_t status = arc.status;
    const double d = reduced_cost(arc, pi);
    const double free_value = d > -kNetPriceTie ? -d : d;
    const double value = status == NET_ARC_AT_UPPER ? -d : status == NET_ARC_FREE ? free_value : d;
    return status == NET_ARC_IN_TREE || status == NET_ARC_FIXED ? 0.0 : value;
}
// The same from the class bits of the run's record.
template <class Pi> inline double priced_value(const NetRunArc &arc, const Pi &pi) {
    return net_run_priced_value(arc, reduced_cost(arc, pi));
}

void set_blocks(NetPricing *p, int arcs, double tolerance) {
    p->block_size = net_pricing_block_size(arcs);
    p->block_count = net_pricing_block_count(arcs);
    p->next_block = 0;
    p->tolerance = tolerance;
}

void store_tolerance(NetPricing *p, double tolerance) { p->tolerance = tolerance; }

// Block partial.

int partial_init(NetPricing *p, const NetProblem *net, double tolerance) {
    set_blocks(p, net->arc_count, tolerance);
    return 0;
}

void partial_free(NetPricing *) {}

template <class Arcs, class Pi>
int partial_select_in(NetPricing *p, const Arcs &arcs, const Pi &pi, double *value) {
    const int nb = p->block_count;
    double best = 0.0;
    int chosen = -1, b = p->next_block;
    for (int scanned = 0; scanned < nb;) {
        arcs.scan(b, [&](int place, const auto &arc) {
            double v;
            switch (price_class(arc)) {
            case NET_PRICE_LOWER: v = reduced_cost(arc, pi); break;
            case NET_PRICE_UPPER: v = -reduced_cost(arc, pi); break;
            case NET_PRICE_FREE: {
                const double d = reduced_cost(arc, pi);
                v = d + kNetPriceTie < best ? d : -d;
                break;
            }
            default: return;
            }
            if (v + kNetPriceTie < best) {
                best = v;
                chosen = place;
            }
        });
        ++scanned;
        b = b + 1 < nb ? b + 1 : 0;
        if (best < -p->tolerance) break;
    }
    p->next_block = b;
    *value = best;
    return best < -p->tolerance ? arcs.arc_of(chosen) : -1;
}

int partial_select(NetPricing *p, const NetProblem *net, double *value) {
    if (run_arcs(p, net))
        return partial_select_in(p, RunArcs(net, p->block_count), DensePotentials(net), value);
    return partial_select_in(p, RecordArcs(net, p->block_count), NodePotentials(net), value);
}

// Multiple partial: up to 2K candidate arcs kept from call to call.

int multipartial_init(NetPricing *p, const NetProblem *net, double tolerance) {
    set_blocks(p, net->arc_count, tolerance);
    mem_free(&p->list);
    p->length = p->capacity = 0;
    p->list = alloc_array<int32_t>(2 * static_cast<size_t>(p->block_size));
    if (!p->list) return QVRERR_NO_MEMORY;
    p->capacity = 2 * p->block_size;
    return 0;
}

void multipartial_free(NetPricing *p) {
    mem_free(&p->list);
    p->length = p->capacity = 0;
}

template <class Arcs, class Pi>
int multipartial_select_in(NetPricing *p, const Arcs &arcs, const Pi &pi, double *value) {
    const int nb = p->block_count, cap = p->capacity;
    int32_t *list = p->list;
    const double threshold = -p->tolerance;
    double best = threshold;
    int chosen = -1;
    // The kept arcs that still qualify, in their order.
    int kept = 0;
    for (int k = 0; k < p->length; ++k) {
        const int place = list[k];
        const double v = priced_value(arcs.at(place), pi);
        if (v >= threshold) continue;
        list[kept++] = place;
        if (v < best) {
            best = v;
            chosen = place;
        }
    }
    // New arcs follow the kept ones and, past the end, overwrite the oldest from the start.
    int pos = kept < cap ? kept : 0, filled = kept, b = p->next_block;
    for (int scanned = 0; scanned == 0 || (chosen < 0 && scanned < nb); ++scanned) {
        arcs.scan(b, [&](int place, const auto &arc) {
            const double v = priced_value(arc, pi);
            if (v >= threshold) return;
            list[pos++] = place;
            filled = std::max(filled, pos);
            if (pos == cap) pos = 0;
            if (v < best) {
                best = v;
                chosen = place;
            }
        });
        b = b + 1 < nb ? b + 1 : 0;
    }
    p->length = filled;
    p->next_block = b;
    *value = best;
    return chosen < 0 ? -1 : arcs.arc_of(chosen);
}

int multipartial_select(NetPricing *p, const NetProblem *net, double *value) {
    if (run_arcs(p, net))
        return multipartial_select_in(p, RunArcs(net, p->block_count), DensePotentials(net),
                                      value);
    return multipartial_select_in(p, RecordArcs(net, p->block_count), NodePotentials(net),
                                  value);
}

// Sorted candidates: the best K (arc, value) pairs kept from call to call.

void sorted_free(NetPricing *p) {
    mem_free(&p->pairs);
    mem_free(&p->work);
    p->length = p->capacity = 0;
}

int sorted_init(NetPricing *p, const NetProblem *net, double tolerance) {
    set_blocks(p, net->arc_count, tolerance);
    mem_free(&p->pairs);
    mem_free(&p->work);
    p->length = p->capacity = 0;
    // K kept pairs and one block, which holds at most arcs / B + 1 arcs; one spare entry
    // beyond takes the write of an arc that does not qualify.
    const int cap = p->block_size + net->arc_count / p->block_count + 1;
    p->pairs = alloc_array<NetCandidate>(static_cast<size_t>(cap) + 1);
    p->work = alloc_array<int32_t>(2 * (static_cast<size_t>(cap) + 1));
    if (!p->pairs || !p->work) {
        sorted_free(p);
        return QVRERR_NO_MEMORY;
    }
    p->capacity = cap;
    return 0;
}

// The kept pairs priced again and one block scanned, each keeping the pairs that qualify and
// the first arc of smallest value in the scan's order. The run's copy goes through the scan
// kernels, in their 512-bit form where the processor has it.
//
// A priced arc is taken into the pairs thus: every pair is written at the end of the kept
// ones and counted only when it qualifies and the list has room, which the processor cannot
// foresee; the first arc of smallest value becomes the choice.
struct SortedTake {
    double threshold, best;
    int chosen;
    explicit SortedTake(const NetSortedScan *scan)
        : threshold(scan->threshold), best(scan->best), chosen(scan->chosen) {}
    int operator()(NetCandidate *pairs, int kept, int capacity, int place, double v) {
        pairs[kept] = {place, v};
        kept += !(v >= threshold) & (kept < capacity);
        if (v < best) {
            best = v;
            chosen = place;
        }
        return kept;
    }
    void settle(NetSortedScan *scan) const {
        scan->best = best;
        scan->chosen = chosen;
    }
};

template <class Arcs, class Pi>
int sorted_reprice(const Arcs &arcs, const Pi &pi, NetSortedScan *scan, NetCandidate *pairs,
                   int length) {
    SortedTake take(scan);
    int kept = 0;
    for (int k = 0; k < length; ++k) {
        const int place = pairs[k].arc;
        kept = take(pairs, kept, length, place, priced_value(arcs.at(place), pi));
    }
    take.settle(scan);
    return kept;
}
int sorted_reprice(const RunArcs &, const DensePotentials &, NetSortedScan *scan,
                   NetCandidate *pairs, int length) {
    return cpu_has_wide_vectors() ? net_sorted_reprice_wide(scan, pairs, length)
                                  : net_sorted_reprice(scan, pairs, length);
}

template <class Arcs, class Pi>
int sorted_scan(const Arcs &arcs, const Pi &pi, NetSortedScan *scan, int b, NetCandidate *pairs,
                int kept, int capacity) {
    SortedTake take(scan);
    arcs.scan(b, [&](int place, const auto &arc) {
        kept = take(pairs, kept, capacity, place, priced_value(arc, pi));
    });
    take.settle(scan);
    return kept;
}
int sorted_scan(const RunArcs &arcs, const DensePotentials &, NetSortedScan *scan, int b,
                NetCandidate *pairs, int kept, int capacity) {
    const int first = arcs.first(b), end = arcs.end(b);
    return cpu_has_wide_vectors()
               ? net_sorted_scan_block_wide(scan, first, end, pairs, kept, capacity)
               : net_sorted_scan_block(scan, first, end, pairs, kept, capacity);
}

template <class Arcs, class Pi>
int sorted_select_in(NetPricing *p, const Arcs &arcs, const Pi &pi, NetSortedScan *scan,
                     double *value) {
    const int nb = p->block_count;
    NetCandidate *pairs = p->pairs;
    int kept = sorted_reprice(arcs, pi, scan, pairs, p->length);
    if (kept > p->block_size) {
        net_candidates_select_best(pairs, kept, p->block_size, p->work);
        kept = p->block_size;
    }
    // Only a block that qualifies an arc ends the scan, so one block at most is appended and
    // the capacity holds it; the cap on the count keeps a wrong one from writing past the list.
    const int capacity = p->capacity;
    int b = p->next_block;
    for (int scanned = 0; scanned == 0 || (scan->chosen < 0 && scanned < nb); ++scanned) {
        kept = sorted_scan(arcs, pi, scan, b, pairs, kept, capacity);
        b = b + 1 < nb ? b + 1 : 0;
    }
    p->length = kept;
    p->next_block = b;
    *value = scan->best;
    return scan->chosen < 0 ? -1 : arcs.arc_of(scan->chosen);
}

int sorted_select(NetPricing *p, const NetProblem *net, double *value) {
    NetSortedScan scan{nullptr, nullptr, nullptr, -p->tolerance, -p->tolerance, -1};
    if (run_arcs(p, net)) {
        scan.arcs = net->thread->arcs;
        scan.pi = net->thread->pi;
        scan.place = net->thread->place;
        return sorted_select_in(p, RunArcs(net, p->block_count), DensePotentials(net), &scan,
                                value);
    }
    return sorted_select_in(p, RecordArcs(net, p->block_count), NodePotentials(net), &scan,
                            value);
}

NetPricing *create(int *status, int (*init)(NetPricing *, const NetProblem *, double),
                   int (*select)(NetPricing *, const NetProblem *, double *),
                   void (*release)(NetPricing *)) {
    NetPricing *p = alloc_zeroed<NetPricing>(1);
    *status = p ? 0 : QVRERR_NO_MEMORY;
    if (!p) return nullptr;
    p->init = init;
    p->select = select;
    p->free = release;
    p->reset = store_tolerance;
    p->block_count = 1;
    return p;
}

}  // namespace

int net_pricing_block_size(int arcs) {
    if (arcs < 1000) return 15;
    if (arcs <= 9999) return 25;
    if (arcs <= 99999) return 50;
    return 100;
}

int net_pricing_block_count(int arcs) {
    const int k = net_pricing_block_size(arcs);
    return arcs < k ? 1 : arcs / k;
}

NetPricing *net_pricing_partial_create(int *status) {
    return create(status, partial_init, partial_select, partial_free);
}

NetPricing *net_pricing_multipartial_create(int *status) {
    return create(status, multipartial_init, multipartial_select, multipartial_free);
}

NetPricing *net_pricing_sorted_create(int *status) {
    return create(status, sorted_init, sorted_select, sorted_free);
}

void net_pricing_destroy(NetPricing **pricer) {
    if (!pricer || !*pricer) return;
    (*pricer)->free(*pricer);
    mem_free(pricer);
}


int net_sorted_reprice(NetSortedScan *scan, NetCandidate *pairs, int length) {
    return sorted_reprice(RunStretch{scan->arcs, 0, 0}, DensePotentials(scan->pi, scan->place),
                          scan, pairs, length);
}

int net_sorted_scan_block(NetSortedScan *scan, int first, int end, NetCandidate *pairs,
                          int kept, int capacity) {
    return sorted_scan(RunStretch{scan->arcs, first, end},
                       DensePotentials(scan->pi, scan->place), scan, 0, pairs, kept, capacity);
}
