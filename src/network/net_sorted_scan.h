// The sorted strategy's pricing of the run's arcs (NetThread::arcs): the kept pairs priced
// again and a block scanned, each in a plain form and in a 512-bit form for processors with
// cpu_has_wide_vectors(). The plain forms are the pricing's own loops (net_pricing.cpp), the
// wide ones net_sorted_scan.cpp's. Both give the same values, pairs and choice, bit for bit,
// so that a run takes the same pivots whichever serves.
#pragma once
#include <cstdint>

#include "network/network.h"

// A free arc priced by the candidate strategies turns round unless its reduced cost is
// clearly negative; block partial turns it round unless it beats the best by this much.
constexpr double kNetPriceTie = 1e-10;

// The priced value of a run arc of reduced cost d, from the class bits of its record: negative
// when moving the arc off its bound improves. Written as selections rather than branches, since
// the classes of a block come in no order. (Masks of the value's bits made from the class
// bits, with no branch at all, run slower than what the compiler makes of these.)
inline double net_run_priced_value(const NetRunArc &arc, double d) {
    const double free_value = d > -kNetPriceTie ? -d : d;
    const double bounded = arc.moves_down() ? -d : d;
    const double value = arc.moves_down() ? 0.0 : free_value;
    return arc.is_free() ? value : bounded;
}

struct NetSortedScan {          // what a scan reads, and the best arc it has met
    const NetRunArc *arcs;      // the run's arcs in block order
    const double *pi;           // the run's potentials by run node
    const int32_t *place;       // the run node of each network node
    double threshold;           // a pair is kept when its value is not >= threshold
    double best;                // the smallest value met below the starting one
    int32_t chosen;             // the first place in the scan's order attaining best; -1 none
};

// Prices the places of pairs[0..length) again (d = cost - pi[place[from]] + pi[place[to]],
// in that order) and keeps the pairs that qualify at the front, in their order, with their
// new values; returns how many. best and chosen follow every value in the pairs' order.
int net_sorted_reprice(NetSortedScan *scan, NetCandidate *pairs, int length);
int net_sorted_reprice_wide(NetSortedScan *scan, NetCandidate *pairs, int length);
// Prices places [first, end) and writes the pairs that qualify from pairs[kept] on, counting
// them up to capacity (pairs[capacity] takes the writes past it); returns the new count.
// Entries past the count may be overwritten.
int net_sorted_scan_block(NetSortedScan *scan, int first, int end, NetCandidate *pairs,
                          int kept, int capacity);
int net_sorted_scan_block_wide(NetSortedScan *scan, int first, int end, NetCandidate *pairs,
                               int kept, int capacity);
