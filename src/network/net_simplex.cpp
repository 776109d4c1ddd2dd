// The network simplex run: the driver, phase 1 on a composite objective that charges every
// infeasible tree arc (with the costs scaled down once so that the charges dominate), phase 2,
// the ratio test that climbs the cycle from the side of the smaller subtree, the pivot that
// re-hangs one subtree, the iteration, time and callback limits, and the iteration log.
//
// A pivot touches only the cycle (flows, subtree sizes) and the re-hung subtree (links and
// potentials), so an iteration costs the cycle's length plus the moved subtree's size.
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>

#include "env/channels.h"
#include "env/env.h"
#include "env/error_codes.h"
#include "env/errors.h"
#include "env/memory.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "env/timer.h"
#include "network/network.h"

namespace {

constexpr double kInfiniteStep = std::numeric_limits<double>::infinity();
constexpr double kInfiniteBound = 1e20;
// A room within this of the step ties with it, and the block found first stands.
constexpr double kRoomTie = 1e-10;
// An infeasible arc whose room towards feasibility is below -kPassSlack is passed by.
constexpr double kPassSlack = 2e-10;
// A step below this moves no flow.
constexpr double kDegenerateStep = 1e-13;
// TILIM at or above this means no time limit.
constexpr double kNoTimeLimit = 1e74;

// The run's potentials are those of the thread, by run node; its arc records' ends are
// network nodes, whose run nodes place gives.
double reduced_cost(const NetRunArc &arc, const NetThread *t) {
    return arc.cost - t->pi[t->place[arc.from_node()]] + t->pi[t->place[arc.to_node()]];
}

const NetRunArc &run_arc(const NetProblem *net, int a) {
    return net->thread->arcs[net_thread_arc_position(net->thread, a)];
}

// x when it is at least 0 (-0 included), else 0: the room never negative.
inline double at_least_zero(double x) { return x >= 0.0 ? x : 0.0; }

// Room of node v's tree arc for the push of its side: on the up side (head to join) v's tree
// flow rises, on the down side it falls. A feasible arc measures to the bound it moves
// towards (an arc already at or past it blocks at once); an infeasible one to the bound it
// violates, negative when the push moves it away. The bounds are in the tree flow's sense.
// Written as selections rather than branches: the side changes from node to node at random.
double room_of(const NetTreeNode &node, bool up) {
    const double y = node.flow;
    const double toward = up ? node.hi - y : y - node.lo;     // to the bound it moves to
    const double away = up ? node.lo - y : y - node.hi;       // to the bound it violates
    const bool unbounded = up ? node.hi >= kInfiniteBound : node.lo <= -kInfiniteBound;
    if (node.infeasible) return away;
    return unbounded ? kInfiniteStep : at_least_zero(toward);
}

// Whether the phase-1 rule would flag the node's tree arc.
bool arc_infeasible(const NetTreeNode &node, double eps) {
    if (node.arc < 0) return node.flow != 0.0;
    return node.flow > node.hi + eps || node.flow < node.lo - eps;
}

// Adds delta to the tree flow of the path's nodes (from the bottom up); returns the highest of
// them whose flagged arc became feasible (other than skip), or -1.
int push_path(NetTreeNode *tree, const int32_t *path, int count, double delta, int skip,
              double eps) {
    int healed = -1;
    for (int i = 0; i < count; ++i) {
        const int v = path[i];
        NetTreeNode &node = tree[v];
        node.flow += delta;
        if (node.infeasible && v != skip && !arc_infeasible(node, eps)) healed = v;
    }
    return healed;
}

// Adds delta to the subtree sizes of path[first..count). Most pivots move no flow, and then
// this walk is all the cycle's nodes get; unrolled, its loop's own instructions shrink.
void resize_path(NetTreeLink *links, const int32_t *path, int first, int count, int32_t delta) {
#pragma GCC unroll 4
    for (int i = first; i < count; ++i) links[path[i]].size += delta;
}

// The two walks above in one for a path without flagged arcs (phase 2): delta to the tree
// flows of path[0..count), grow to the subtree sizes of path[first..count).
void push_resize_path(NetTreeNode *tree, NetTreeLink *links, const int32_t *path, int first,
                      int count, double delta, int32_t grow) {
    int i = 0;
    for (; i < first; ++i) tree[path[i]].flow += delta;
    for (; i < count; ++i) {
        const int v = path[i];
        tree[v].flow += delta;
        links[v].size += grow;
    }
}

// Hangs the blocking node's subtree from q by the entering arc at r, reversing the stem
// stem[0] = r .. stem[count - 1] = blocking: each old parent on the stem becomes its old
// child's child, over that child's old tree arc with the tree flow and the bounds turned
// round and the child's old flag. The entering arc comes with r's flow and bounds; size is
// the blocking subtree's.
void rehang(const NetThread *t, const int32_t *stem, int count, int q, const NetTreeNode &entering,
            int32_t size) {
    NetTreeNode in = entering;
    NetTreeLink up{q, size};
    in.infeasible = 0;
    for (int i = 0;; ++i) {
        const int v = stem[i];
        const NetTreeNode old = t->tree[v];
        const int32_t old_size = t->links[v].size;
        t->tree[v] = in;
        t->links[v] = up;
        if (i + 1 == count) break;
        in = {-old.flow, -old.hi, -old.lo, old.arc, old.infeasible};
        up = {v, size - (old_size + 1)};
    }
}

// Phase-2 potentials again with the root at 0, after shifts of the rest of the tree.
void normalise_potentials(NetProblem *net) {
    const int root = net->thread->root;
    if (root < 0) return;
    double *pi = net->thread->pi;
    const double base = pi[root];
    if (base == 0.0) return;
    for (int i = 0; i < net->node_count; ++i) pi[i] -= base;
}

// The flags of the nodes and of the run's tree cleared.
void clear_flags(NetProblem *net) {
    for (int i = 0; i < net->node_count; ++i) net->nodes[i].infeasible = 0;
    if (!net->thread) return;
    for (int i = 0; i < net->node_count; ++i) net->thread->tree[i].infeasible = 0;
}

}  // namespace

namespace {

// A node's link as one word, the parent in its low half and the subtree size in its high
// half. The climbs chase the parents by unsigned node numbers through whole words, so that
// each load takes its address straight from the last one: no sign extension or address
// arithmetic lies between the two on the chain of loads a climb waits on.
inline uint64_t link_word(const NetTreeLink *links, uint32_t v) {
    static_assert(sizeof(NetTreeLink) == 8 && offsetof(NetTreeLink, size) == 4,
                  "a link is a word with the parent in its low half");
    uint64_t word;
    std::memcpy(&word, links + v, sizeof word);
    return word;
}
inline uint32_t word_parent(uint64_t word) { return static_cast<uint32_t>(word); }
inline int32_t word_size(uint64_t word) { return static_cast<int32_t>(word >> 32); }

// The steps at which a climb found a new blocking node, in order, so that a climb started
// with no bound can be checked against the entering arc's own (see net_ratio_test). A climb
// rarely finds more than a few; past kRecordedSteps the check is not made and the climb runs
// again with the bound.
constexpr int kRecordedSteps = 16;
struct ClimbSteps {
    double value[kRecordedSteps];
    int count;              // blocking nodes found, also past kRecordedSteps
};

// The climb of the ratio test from the entering arc's head (up) and tail (down) to the join,
// with the blocking node found on the way; it starts from step and records each new step in
// steps. In phase 1 it passes by and measures the flagged arcs; phase 2 clears every flag
// when it starts, so a room is then the distance to the bound the push moves towards, never
// negative.
//
// The side with the smaller subtree climbs (the down side on a tie); it cannot hold the
// other cursor. The climbing side changes about 13 times in a climb of some 190 steps, so
// the climb goes by runs of one side, each a predictable loop, where a choice at every step
// was not.
//
// A climb is bound by the instructions of its steps more than by its loads, so a step is
// kept short. A node can take the block only when the distance to the bound the push moves
// towards is below the step (a room below zero counts as zero, which blocks only a step
// above the tie), so one subtraction screens each node before the exact test, which a
// flagged arc always takes; and the runs' size tests compare whole link words.
template <bool kFlags>
void climb(const NetThread *t, const NetArc *arcs, NetRatio *ratio, double step,
           ClimbSteps *steps) {
    const NetTreeNode *tree = t->tree;
    const NetTreeLink *links = t->links;
    int32_t *head_path = t->head_path, *tail_path = t->tail_path;
    int blocking = -1, side = 1, blocking_at = -1, found = 0;
    // Node v, at place at of its side's path, measured; up: the head's side.
    const auto consider = [&](uint32_t v, bool up, int at) {
        const NetTreeNode &node = tree[v];
        // The bound and the flow in the sense of the side's push.
        const double bound = up ? node.hi : -node.lo;
        const double flow = up ? node.flow : -node.flow;
        double room;
        if constexpr (kFlags) {
            if (!node.infeasible && !(bound - flow < step)) return;
            room = room_of(node, up);
            const bool blocks = (up ? room >= -kRoomTie : room > -kRoomTie) &&
                                !(node.infeasible && room < -kPassSlack);
            if (!(blocks && room + kRoomTie < step)) return;
        } else {
            // An infinite bound never blocks.
            if (!(bound - flow < step) || bound >= kInfiniteBound) return;
            room = at_least_zero(bound - flow);
            if (!(room + kRoomTie < step)) return;
        }
        step = room;
        blocking = static_cast<int>(v);
        // Its arc's record, likely a cache miss, is read when it leaves, and its status
        // written there and in the run's arc order.
        if (node.arc >= 0) {
            __builtin_prefetch(&arcs[node.arc].to);
            __builtin_prefetch(&t->arcs[net_thread_arc_position(t, node.arc)], 1);
        }
        side = up ? -1 : 1;
        blocking_at = at;
        if (found < kRecordedSteps) steps->value[found] = room;
        ++found;
    };
    uint32_t up = static_cast<uint32_t>(ratio->head), down = static_cast<uint32_t>(ratio->tail);
    uint64_t up_link = link_word(links, up), down_link = link_word(links, down);
    int up_count = 0, down_count = 0;
    while (up != down) {
        if (word_size(up_link) < word_size(down_link)) {
            // A link word below this one holds a smaller subtree size.
            const uint64_t other = uint64_t{static_cast<uint32_t>(word_size(down_link))} << 32;
            do {
                consider(up, true, up_count);
                head_path[up_count++] = static_cast<int32_t>(up);
                up = word_parent(up_link);
                up_link = link_word(links, up);
            } while (up_link < other);
        } else {
            // A link word below this one holds a subtree size no larger.
            const uint64_t other = (uint64_t{static_cast<uint32_t>(word_size(up_link))} + 1) << 32;
            do {
                consider(down, false, down_count);
                tail_path[down_count++] = static_cast<int32_t>(down);
                down = word_parent(down_link);
                down_link = link_word(links, down);
            } while (down_link < other && down != up);
        }
    }
    ratio->blocking = blocking;
    ratio->side = side;
    ratio->blocking_at = blocking_at;
    steps->count = found;
    ratio->head_count = up_count;
    ratio->tail_count = down_count;
    ratio->join = static_cast<int>(up);
    ratio->step = step;
}

template <bool kFlags>
void climb_bounded(const NetThread *t, const NetArc *arcs, NetRatio *ratio, const NetArc &arc) {
    // The climb starts before the entering arc's record, a likely cache miss, has arrived:
    // with no bound, then the arc's range as a last node on the cycle. A new blocking node is
    // one whose room is below the step by more than kRoomTie; from the bound S the climb
    // takes its first one where the unbounded climb's step is at least S, and from there both
    // go the same way. They part only when the unbounded climb passes through a step in
    // [S - kRoomTie, S), which the recorded steps show; then it climbs again from S.
    ClimbSteps steps;
    climb<kFlags>(t, arcs, ratio, kInfiniteStep, &steps);
    const bool infinite = arc.ub >= kInfiniteBound || arc.lb <= -kInfiniteBound;
    if (infinite) return;
    const double range = arc.ub - arc.lb;
    bool parted = steps.count > kRecordedSteps;
    for (int i = 0; i < steps.count && !parted; ++i)
        parted = steps.value[i] < range && !(steps.value[i] + kRoomTie < range);
    if (parted) {
        climb<kFlags>(t, arcs, ratio, range, &steps);
    } else if (!(ratio->step + kRoomTie < range)) {
        // Every room stands within kRoomTie of the range or above: the entering arc blocks.
        ratio->blocking = -1;
        ratio->side = 1;
        ratio->blocking_at = -1;
        ratio->step = range;
    }
}

}  // namespace

void net_ratio_test(const NetProblem *net, int entering, NetRatio *ratio) {
    // The status from the run's copy, which pricing has just read: the climb's start does
    // not wait for the arc's record, whose bounds only the step needs.
    const NetRunArc &ends = run_arc(net, entering);
    const bool increase = !ends.moves_down() &&
                          (!ends.is_free() || reduced_cost(ends, net->thread) < 0);
    const NetArc &arc = net->arcs[entering];
    __builtin_prefetch(&arc.lb);
    __builtin_prefetch(&arc.status);
    ratio->increase = increase;
    const int32_t *place = net->thread->place;
    ratio->tail = place[increase ? ends.from_node() : ends.to_node()];
    ratio->head = place[increase ? ends.to_node() : ends.from_node()];
    // Phase 2 clears every flag when it starts.
    if (net->run_state == NET_PHASE2) climb_bounded<false>(net->thread, net->arcs, ratio, arc);
    else climb_bounded<true>(net->thread, net->arcs, ratio, arc);
}

void net_pivot(NetProblem *net, int entering, const NetRatio &ratio, int healed[2]) {
    NetArc *arcs = net->arcs;
    NetTreeNode *tree = net->thread->tree;
    NetTreeLink *links = net->thread->links;
    const int32_t *head_path = net->thread->head_path, *tail_path = net->thread->tail_path;
    NetArc &arc = arcs[entering];
    healed[0] = healed[1] = -1;
    if (arc.lb + net->feas_tol >= arc.ub) {
        net_thread_set_status(net, entering, NET_ARC_FIXED);
        return;
    }
    const int b = ratio.blocking;
    const double step = ratio.step;
    if (b < 0 && std::isinf(step)) {
        net->run_state = NET_UNBOUNDED;
        return;
    }
    double *pi = net->thread->pi;
    const double d = reduced_cost(run_arc(net, entering), net->thread);
    const int32_t *label = net->thread->label;
    const bool moves = std::fabs(step) >= kDegenerateStep;
    const bool phase2 = net->run_state == NET_PHASE2;
    if (b < 0 || !phase2) {
        if (moves) {
            healed[1] = push_path(tree, tail_path, ratio.tail_count, -step, b, net->feas_tol);
            healed[0] = push_path(tree, head_path, ratio.head_count, step, b, net->feas_tol);
        }
        if (b < 0) {
            // The entering arc meets its other bound first.
            net_thread_set_status(net, entering,
                                  ratio.increase ? NET_ARC_AT_UPPER : NET_ARC_AT_LOWER);
            return;
        }
    }
    // The blocking node's network node and tree arc, and the leaving arc's record, likely
    // cache misses, asked for before the walks and the shift so that they arrive meanwhile.
    const int b_node = label[b];
    const int32_t leaving = tree[b].arc;
    if (leaving >= 0) {   // its bounds and ends, which may lie in two lines
        __builtin_prefetch(&arcs[leaving].lb);
        __builtin_prefetch(&arcs[leaving].to);
    }
    // r: the entering arc's end below the blocking node; q: its other end.
    const bool head_side = ratio.side < 0;
    const int r = head_side ? ratio.head : ratio.tail;
    const int q = head_side ? ratio.tail : ratio.head;
    // The blocking side's path from r: its stem up to b, then b's old ancestors below the
    // join, which lose b's subtree; the other side's path gains it.
    const int32_t *stem = head_side ? head_path : tail_path;
    const int32_t *other = head_side ? tail_path : head_path;
    const int stem_count = ratio.blocking_at + 1;
    const int path_count = head_side ? ratio.head_count : ratio.tail_count;
    const int other_count = head_side ? ratio.tail_count : ratio.head_count;
    const int32_t size = links[b].size;
    // The sizes change while the climb's nodes are still in cache; in phase 2 the flows
    // change in the same walks.
    if (phase2 && moves) {
        const double push = head_side ? step : -step;
        push_resize_path(tree, links, stem, stem_count, path_count, push, -(size + 1));
        push_resize_path(tree, links, other, 0, other_count, -push, size + 1);
    } else {
        resize_path(links, stem, stem_count, path_count, -(size + 1));
        resize_path(links, other, 0, other_count, size + 1);
    }
    if (phase2) {
        // The priced value turns the entering arc's reduced cost to 0 when added on its
        // blocking side's end. Only differences of potentials matter, so when the blocking
        // subtree holds most of the tree the rest moves the other way; the run puts the
        // root back at 0 when phase 2 ends.
        const double shift = ratio.side * (ratio.increase ? d : -d);
        if (2 * (size + 1) > net->node_count)
            net_thread_shift_outside(net, b, -shift);
        else
            net_thread_shift_subtree(net, b, shift);
    }
    // The leaving arc.
    if (leaving < 0) {
        net->nodes[b_node].basis_status = kNetNodeNonbasic;
    } else {
        const NetArc &out = arcs[leaving];
        const double x = out.to == b_node ? -tree[b].flow : tree[b].flow;
        int32_t status = NET_ARC_AT_LOWER;
        if (std::fabs(out.ub - out.lb) <= net->feas_tol) status = NET_ARC_FIXED;
        else if (std::fabs(x - out.ub) <= net->feas_tol) status = NET_ARC_AT_UPPER;
        net_thread_set_status(net, leaving, status);
    }
    net->infeas_count -= tree[b].infeasible;
    // The entering arc's new flow.
    double x;
    switch (arc.status) {
    case NET_ARC_AT_LOWER: x = arc.lb + step; break;
    case NET_ARC_AT_UPPER: x = arc.ub - step; break;
    default: x = ratio.increase ? step : -step; break;
    }
    net_thread_set_status(net, entering, NET_ARC_IN_TREE);
    net_thread_rehang(net, stem, stem_count, q);
    // r is the arc's from-end when it is the tail of an increase or the head of a decrease
    // (a loop never blocks: its cycle is empty).
    const bool from = ratio.increase != head_side;
    NetTreeNode in{};
    in.flow = from ? x : -x;
    in.lo = from ? arc.lb : -arc.ub;
    in.hi = from ? arc.ub : -arc.lb;
    in.arc = entering;
    rehang(net->thread, stem, stem_count, q, in, size);
    if (net->run_state == NET_PHASE1) {
        // r's potential by the phase-1 rule, the re-hung subtree with it; or the rest of the
        // tree the other way when that is smaller.
        const double before = pi[r];
        const double value = pi[q] + net_phase1_step(arcs, entering, tree[r].flow,
                                                            label[r], net->feas_tol,
                                                            &tree[r].infeasible);
        const double change = value - before;
        if (2 * (links[r].size + 1) > net->node_count) {
            net_thread_shift_outside(net, r, -change);
        } else {
            net_thread_shift_subtree(net, r, change);
            pi[r] = value;
        }
    }
}

void net_scale_costs(NetProblem *net) {
    double total = 0.0;
    for (int j = 0; j < net->arc_count; ++j) total += std::fabs(net->arcs[j].cost);
    double c = 1.0;
    while (c < 1.1 + total) c *= 2.0;
    const double inverse = 1.0 / c;
    for (int j = 0; j < net->arc_count; ++j) net->arcs[j].cost *= inverse;
    // The run's copy takes the same products.
    if (net->thread && net->thread->arc_blocks > 0)
        for (int p = 0; p < net->arc_count; ++p) net->thread->arcs[p].cost *= inverse;
    net->cost_scale = c;
}

void net_unscale_costs(NetProblem *net) {
    if (net->cost_scale == 1.0) return;
    for (int j = 0; j < net->arc_count; ++j) net->arcs[j].cost *= net->cost_scale;
    if (net->thread && net->thread->arc_blocks > 0)
        for (int p = 0; p < net->arc_count; ++p) net->thread->arcs[p].cost *= net->cost_scale;
    net->cost_scale = 1.0;
}

bool net_check_limits(Environment *env, NetProblem *net) {
    auto stop_as = [net](NetRunState phase1, NetRunState phase2) {
        if (net->run_state == NET_PHASE1) net->run_state = phase1;
        else if (net->run_state == NET_PHASE2) net->run_state = phase2;
    };
    if (net->stop) {
        stop_as(NET_PHASE1_ABORTED, NET_PHASE2_ABORTED);
        return true;
    }
    if (net->iterations >= env->net_settings->netitlim) {
        stop_as(NET_PHASE1_ITLIM, NET_PHASE2_ITLIM);
        net->stop = 1;
        return true;
    }
    const double tilim = run_lp(env)->tilim;
    if (tilim >= kNoTimeLimit) return false;
    if (timer_elapsed(env) - net->time > tilim) {
        stop_as(NET_PHASE1_TIMELIM, NET_PHASE2_TIMELIM);
        net->stop = 1;
        return true;
    }
    return false;
}

void net_log_start(Environment *env, NetProblem *net) {
    const int m = net->arc_count;
    net->log_lines = 0;
    net->log_frequency = m < 100 ? 10 : m < 1000 ? 100 : m <= 9999 ? 1000 : m <= 24999 ? 5000
                                                                                     : 10000;
    if (net->display > 0) {
        msg_print(env->chan_results, "Iteration log . . .\n");
        net_log_iteration(env, net);
    }
}

void net_log_iteration(Environment *env, NetProblem *net) {
    if (net->iterations % net->log_frequency != 0) return;
    bool summed = false;
    auto sums = [net, &summed] {
        net_thread_store_tree(net);
        net_objective_sums(net);
        if (!(net->infeas_sum > 0)) net->infeas_count = 0;
        summed = true;
    };
    // A phase-2 line that no destination receives needs no sums; in phase 1 the sums also
    // clear the count of infeasible arcs when nothing is infeasible, so they are always taken.
    const Channel *results = env->chan_results;
    const bool heard = results && results->head;
    if (net->display > 0) {
        if (++net->log_lines > 9) {
            msg_print(env->chan_results, "Elapsed time = %7.2f\n", timer_elapsed(env) - net->time);
            net->log_lines = 0;
        }
        if (net->run_state != NET_PHASE2) {
            sums();
            const double obj = net->display == 2 ? net->obj_sum_charged : net->obj_sum;
            msg_print(env->chan_results, "Iteration:%6d   Infeasibility     = %20.6f (%g)\n",
                      net->iterations, net->infeas_sum, net->objsen * obj);
        } else if (heard) {
            sums();
            msg_print(env->chan_results, "Iteration:%6d   Objective         = %20.6f\n",
                      net->iterations, net->objsen * net->obj_sum);
        }
        msg_flush_channel(env->chan_results);
    }
    const LpCallbackFn callback = env->net_settings->net_cb_fn;
    if (!callback) return;
    if (!summed) sums();
    net->stop = callback(env, net, QVR_CALLBACK_NETWORK, env->net_settings->net_cb_handle);
}

void net_log_end(Environment *env, const NetProblem *net) {
    if (net->display > 0) msg_print(env->chan_results, "\n");
}

void net_phase1(Environment *env, NetProblem *net) {
    NetPricing *pricer = net->pricing;
    int32_t last_round = net->iterations;
    while (!net_check_limits(env, net)) {
        net_thread_phase1_potentials(net, -1);
        bool in_hand = false, limited = false;
        double value = 0.0;
        for (int e = pricer->select(pricer, net, &value); e >= 0;
             e = pricer->select(pricer, net, &value)) {
            NetRatio ratio;
            int healed[2];
            net_ratio_test(net, e, &ratio);
            net_pivot(net, e, ratio, healed);
            if (net->run_state == NET_UNBOUNDED) {
                net->run_state = NET_INF_OR_UNBD;
                in_hand = true;
                break;
            }
            for (int side = 0; side < 2; ++side)
                if (healed[side] >= 0) net_thread_phase1_potentials(net, healed[side]);
            ++net->iterations;
            net_thread_count_pivot(net);
            net_log_iteration(env, net);
            limited = net_check_limits(env, net);
            if (net->infeas_count == 0 || limited) {
                in_hand = true;
                break;
            }
        }
        if (limited) break;
        if (in_hand && net->cost_scale != 1.0 && net->infeas_count != 0) break;
        net_thread_store_tree(net);
        net_check_feasible(net);
        if (net->run_state == NET_PHASE2) {
            clear_flags(net);
            net->infeas_count = 0;
            break;
        }
        if (net->cost_scale == 1.0) {
            net_scale_costs(net);
        } else if (net->iterations == last_round) {
            net->run_state = NET_INFEASIBLE;
            break;
        }
        last_round = net->iterations;
    }
    net->phase1_iterations = net->iterations;
    net_unscale_costs(net);
    normalise_potentials(net);
}

void net_phase2(Environment *env, NetProblem *net) {
    if (net_check_limits(env, net)) return;
    NetPricing *pricer = net->pricing;
    net_compute_potentials(net);
    net_thread_load_potentials(net);
    while (true) {
        double value = 0.0;
        const int e = pricer->select(pricer, net, &value);
        if (e < 0) {
            net->run_state = NET_OPTIMAL;
            return;
        }
        NetRatio ratio;
        int healed[2];
        net_ratio_test(net, e, &ratio);
        net_pivot(net, e, ratio, healed);
        if (net->run_state == NET_UNBOUNDED) return;
        ++net->iterations;
        net_thread_count_pivot(net);
        net_log_iteration(env, net);
        if (net_check_limits(env, net)) return;
    }
}

int net_simplex_run(Environment *env, NetProblem *net) {
    net->stop = 0;
    net->phase1_iterations = 0;
    net->iterations = 0;
    net->time = timer_elapsed(env);
    int status = 0;
    NetPricing *pricer = net->pricing;
    // The pricing lists first: a failure leaves the network as it was.
    if (net->run_state >= NET_OPTIMAL) goto done;
    status = pricer->init(pricer, net, net->opt_tol);
    if (!status) status = net_thread_create(net);
    if (status) goto done;
    if (net->run_state == NET_NO_BASIS) net_crash_basis(net);
    if (net->run_state == NET_START_BASIS) {
        status = net_start_from_basis(env, net);
        if (status == Err::BoundsContradictory || status == Err::SuppliesUnbalanced) {
            net_compute_potentials_phase1(net, -1);
            status = 0;
            goto done;
        }
        if (status) goto done;
    }
    net_thread_build(net);
    net_check_feasible(net);
    if (net->run_state == NET_PHASE2) clear_flags(net);
    net_log_start(env, net);
    if (net->run_state == NET_PHASE1) {
        net->cost_scale = 1.0;
        net_phase1(env, net);
    }
    if (net->run_state == NET_PHASE2) {
        net->opt_tol = env->net_settings->netepopt;
        pricer->reset(pricer, net->opt_tol);
        net_phase2(env, net);
        normalise_potentials(net);
    }
    net_thread_store_potentials(net);
    net_thread_store_tree(net);
    net_log_end(env, net);
done:
    pricer->free(pricer);
    net_thread_free(net);
    net->time = timer_elapsed(env) - net->time;
    return status;
}

int net_primopt(Environment *env, NetProblem *net) {
    int status = net_check_handles(env, net);
    if (!status) {
        net->feas_tol = env->net_settings->neteprhs;
        net->opt_tol = env->net_settings->netepopt;
        net->display = env->net_settings->netdisplay;
        if (run_lp(env)->advind == 0) net->run_state = NET_NO_BASIS;
        switch (env->net_settings->netppriind) {
        case 1: net->pricing = net_pricing_partial_create(&status); break;
        case 2: net->pricing = net_pricing_multipartial_create(&status); break;
        default: net->pricing = net_pricing_sorted_create(&status); break;
        }
    }
    if (!status) status = net_simplex_run(env, net);
    if (net_is_valid(net)) net_pricing_destroy(&net->pricing);
    return status;
}
