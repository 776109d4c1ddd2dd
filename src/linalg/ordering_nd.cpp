// Nested dissection: blocks of the graph are split recursively by small vertex separators,
// found by multilevel bisection after Karypis and Kumar, "A fast and high quality multilevel
// scheme for partitioning irregular graphs", SIAM J. Sci. Comput. 20 (1998): random matching
// coarsens the block, the coarsest graph starts as all separator, and on the way back every
// level is refined by a Fiduccia-Mattheyses style pass over gain buckets that moves
// separator vertices to a side. Separator vertices get level 1, so that the elimination
// orders them after everything else.
#include <algorithm>
#include <cstdint>

#include "env/memory.h"
#include "env/random.h"
#include "linalg/ordering.h"
#include "qovra.h"

namespace {

// Small enough that the all-separator start is refined cheaply, since a pass there moves fewer
// than 50 vertices.
constexpr int kCoarsestSize = 50;       // coarsening stops below this many vertices ...
constexpr double kMinShrink = 0.9;      // ... or when a level keeps 90% of the vertices
constexpr int kMovesPastBest = 201;     // a pass stops this many moves after its best split
constexpr int kPassesPerLevel = 5;
constexpr int kCycleLevels = 5;         // extra V-cycles start at most this far up
constexpr double kMaxCycles = 10.0;
constexpr int kJoining = 3;             // temporary label of vertices a move pulls in

// Clamping while the value is still a double keeps the conversion within int, and truncation turns
// a count below 1 into no extra cycle. A weight of 1000 split 450/450 with separator 100 and 1000
// adjacency entries gives 0.002 * 100^3 * 0.81 / 1000 = 1.62, so one cycle.
int cycles_for(int total_weight, int total_adjacency, NdSides sides) {
    double x = nd_cycle_count(total_weight, total_adjacency, sides);
    return x >= kMaxCycles ? static_cast<int>(kMaxCycles) : static_cast<int>(x);
}

// Links v in at the head, so among equal gains the latest insertion is tried first. A gain is at
// least -total_weight and stays below total_weight, hence the offset: with total weight 10, gain
// -1 lands in slot 9.
void bucket_insert(NdWork *w, int side, int v, int gain) {
    int slot = gain + w->total_weight;
    int head = w->heads[side][slot];
    w->prev[side][v] = -1;
    w->next[side][v] = head;
    if (head >= 0) w->prev[side][head] = v;
    w->heads[side][slot] = v;
    // lowest is a lower bound on the first filled slot, not its exact place: insertion pulls it
    // down, removal leaves it, and nd_refine walks it up over empty slots.
    if (slot < w->lowest[side]) w->lowest[side] = slot;
}

// The list head is found through gain[side][v], so that must still be the gain v was inserted
// with. Callers therefore remove first and only then change or lock the gain.
void bucket_remove(NdWork *w, int side, int v) {
    int p = w->prev[side][v], q = w->next[side][v];
    if (p >= 0) w->next[side][p] = q;
    else w->heads[side][w->gain[side][v] + w->total_weight] = q;
    if (q >= 0) w->prev[side][q] = p;
}

// Returns a reference, so callers can add to the chosen side in place.
int &side_weight(NdSides *s, int side) { return side == 0 ? s->side0 : s->side1; }

// Moves separator vertex v to side h; its neighbours on the other side join the separator
// and the gains around them change.
void nd_move(NdLevel *level, NdWork *w, NdSides *sides, int v, int h) {
    int o = 1 - h;
    int *lab = level->labels;
    const int *wt = level->weights;
    int *gh = w->gain[h], *go = w->gain[o];
    // v must be listed for side h. Its entry for the other side may be gone already, locked by the
    // earlier move of a neighbour.
    bucket_remove(w, h, v);
    if (go[v] != kNdLocked) bucket_remove(w, o, v);
    int g = gh[v];
    // g is the weight pulled into the separator minus v's own weight, so the other side loses
    // wt[v] + g. A unit vertex with three unit neighbours over there has g = 2: separator +2, side
    // h +1, side o -3.
    sides->separator += g;
    side_weight(sides, h) += wt[v];
    side_weight(sides, o) -= wt[v] + g;
    // Both directions stay locked for the rest of the pass, so a vertex moves at most once per
    // pass. On a side vertex the lock also tells later moves that it was moved there.
    gh[v] = go[v] = kNdLocked;
    lab[v] = h;

    const int *lv = level->lists[v];
    int dv = level->degrees[v];
    // All pulled neighbours get the temporary label before any gain is computed. Two adjacent ones
    // then count each other neither as side o nor as separator; with label 2 set at once, the
    // weight of a pulled vertex would be subtracted from a gain that had not counted it.
    for (int t = 0; t < dv; ++t)
        if (lab[lv[t]] == o) lab[lv[t]] = kJoining;
    for (int t = 0; t < dv; ++t) {
        int f = lv[t];
        if (lab[f] == 2) {
            if (go[f] != kNdLocked) {   // moving f to side o would pull v back
                bucket_remove(w, o, f);
                go[f] = kNdLocked;
            }
        } else if (lab[f] == kJoining) {
            // f now touches v on side h, so moving f back to side o would pull v into the
            // separator again.
            go[f] = kNdLocked;
            const int *lf = level->lists[f];
            int df = level->degrees[f];
            // One scan of f's list: its own gain from the neighbours left on side o (a moved
            // one locks it), and the separator neighbours, whose move to h no longer pulls f.
            int gain = -wt[f];
            bool locked = false;
            for (int s = 0; s < df; ++s) {
                int x = lf[s];
                int lx = lab[x];
                if (lx == o) {
                    gain += wt[x];
                    if (w->gain[0][x] == kNdLocked) locked = true;
                } else if (lx == 2 && gh[x] != kNdLocked) {
                    // The gain of x for side h had counted f among the neighbours it would pull
                    // from side o. The entry is unlinked under the old gain and linked again under
                    // the reduced one, because the gain determines its slot.
                    bucket_remove(w, h, x);
                    gh[x] -= wt[f];
                    bucket_insert(w, h, x, gh[x]);
                }
            }
            gh[f] = locked ? kNdLocked : gain;
            if (!locked) bucket_insert(w, h, f, gain);
        }
    }
    // With the gains settled, the pulled vertices become ordinary separator vertices.
    for (int t = 0; t < dv; ++t)
        if (lab[lv[t]] == kJoining) lab[lv[t]] = 2;
}

// Refines levels c down to b, projecting the labels of each level onto the next finer one;
// *cost receives the cost of the last pass on level b. Returns 0 or the stop's status.
int nd_uncoarsen(NdLevel *levels, int c, int b, NdWork *work, NdSides *sides,
                 uint32_t *seed_state, StopPoll *poll, double *cost) {
    *cost = 0.0;
    for (int l = c; l >= b; --l) {
        // Costs are not negative, so -1 cannot match and at least two passes run per level unless
        // a stop comes in. An equal cost means the last pass found nothing better, because a pass
        // never returns a cost above that of the split it was given.
        double before = -1.0;
        for (int pass = 0; pass < kPassesPerLevel; ++pass) {
            *cost = nd_refine(&levels[l], work, sides, seed_state, poll);
            if (poll) {   // a pass that saw a stop ended early; its scan of the level counts
                int status = stop_poll(poll, levels[l].count);
                if (!status) status = stop_watch_status(poll->watch);
                if (status) return status;
            }
            if (*cost == before) break;
            before = *cost;
        }
        if (l == b) break;
        NdLevel *fine = &levels[l - 1];
        // Matched vertices share the label of their coarse vertex, and coarse weights are sums of
        // member weights, so the projected split has the same side and separator weights as
        // before.
        for (int f = 0; f < fine->count; ++f)
            fine->labels[f] = levels[l].labels[fine->coarse_of[f]];
    }
    return 0;
}

// Carries labels from level b up to level c: a coarse vertex takes its members' label, the
// separator when any member is in it.
void nd_restrict(NdLevel *levels, int b, int c) {
    for (int l = b; l < c; ++l) {
        const NdLevel *fine = &levels[l];
        NdLevel *coarse = &levels[l + 1];
        for (int j = 0; j < coarse->count; ++j) {
            int first = coarse->member_start[j], end = coarse->member_start[j + 1];
            // The first member's label can stand for both: matched members are adjacent, and a
            // valid separator leaves no edge between side 0 and side 1, so they can differ only
            // when one of them has label 2.
            int label = fine->labels[coarse->members[first]];
            for (int k = first + 1; k < end; ++k)
                if (fine->labels[coarse->members[k]] == 2) label = 2;
            coarse->labels[j] = label;
        }
    }
}

void nd_work_free(NdWork *w) {
    for (int side = 0; side < 2; ++side) {
        mem_free(&w->heads[side]);
        mem_free(&w->gain[side]);
        mem_free(&w->prev[side]);
        mem_free(&w->next[side]);
    }
    mem_free(&w->move_log);
    mem_free(&w->pull_vertex);
    mem_free(&w->pull_side);
    mem_free(&w->saved_labels);
}

// Sized for the finest level and then shared by the whole hierarchy: coarser levels have no more
// vertices, and the total weight is the same on each. After a failure the arrays obtained so far
// stay in w for nd_work_free.
int nd_work_alloc(NdWork *w, int size, int total_weight) {
    w->total_weight = total_weight;
    size_t n = static_cast<size_t>(size);
    size_t buckets = 2 * static_cast<size_t>(total_weight);
    bool ok = true;
    for (int side = 0; side < 2; ++side) {
        w->heads[side] = alloc_array<int>(buckets);
        w->gain[side] = alloc_zeroed<int>(n);
        w->prev[side] = alloc_array<int>(n);
        w->next[side] = alloc_array<int>(n);
        ok = ok && w->heads[side] && w->gain[side] && w->prev[side] && w->next[side];
    }
    w->move_log = alloc_array<int>(n);
    w->pull_vertex = alloc_array<int>(n);
    w->pull_side = alloc_array<int>(n);
    w->saved_labels = alloc_array<int>(n);
    if (!ok || !w->move_log || !w->pull_vertex || !w->pull_side || !w->saved_labels)
        return QVRERR_NO_MEMORY;
    // nd_refine expects empty buckets on entry and empties them again before it returns, so this
    // one fill serves all passes.
    for (int side = 0; side < 2; ++side) std::fill_n(w->heads[side], buckets, -1);
    return 0;
}

// Level 0 of a bisection: the block's induced subgraph, local index = position in the block.
int nd_extract_block(NdLevel *level, int size, const int *degrees, int *const *lists,
                     const int *weights, const int *block, int *flags) {
    // An upper bound on the entries, since neighbours outside the block are dropped later. It is
    // summed in 64 bits because the level keeps its total in an int.
    int64_t full = 0;
    for (int k = 0; k < size; ++k) full += degrees[block[k]];
    if (full > INT32_MAX) return QVRERR_NO_MEMORY;
    level->count = size;
    level->degrees = alloc_array<int>(static_cast<size_t>(size));
    level->weights = alloc_array<int>(static_cast<size_t>(size));
    level->lists = alloc_array<int *>(static_cast<size_t>(size));
    level->storage = alloc_array<int>(static_cast<size_t>(full));
    if (!level->degrees || !level->weights || !level->lists || !level->storage)
        return QVRERR_NO_MEMORY;
    // Local indices are stored plus one, so that 0 can mean outside the block. For block {7, 3,
    // 9}, flags[3] is 2; a list {3, 5} of vertex 7 then becomes {1}, because flags[5] is 0. This
    // needs flags to be all zero on entry.
    for (int k = 0; k < size; ++k) flags[block[k]] = k + 1;
    int total = 0;
    for (int k = 0; k < size; ++k) {
        int v = block[k], begin = total;
        for (int t = 0; t < degrees[v]; ++t) {
            int local = flags[lists[v][t]];
            if (local) level->storage[total++] = local - 1;
        }
        level->degrees[k] = total - begin;
        level->weights[k] = weights[v];
    }
    // Only the entries set above are cleared, and before the next failure exit, so flags goes back
    // all zero either way.
    for (int k = 0; k < size; ++k) flags[block[k]] = 0;
    if (total < full && !realloc_array(&level->storage, static_cast<size_t>(total)))
        return QVRERR_NO_MEMORY;
    level->total = total;
    // The list pointers are set last because shrinking the storage may move it.
    for (int k = 0, at = 0; k < size; at += level->degrees[k], ++k)
        level->lists[k] = level->storage + at;
    return 0;
}

}  // namespace

// Separator weight over the product of the side weights, lower being better: 5 between sides of 40
// and 50 costs 5 / 2000 = 0.0025. A side ratio above 5 adds a penalty that swamps this, as sides
// 10 and 60 add 6e10. An empty side costs 1e74, still below the 1e75 that nd_refine gives a
// missing candidate.
double nd_separator_cost(int side0, int side1, int separator) {
    if (side0 == 0 || side1 == 0) return 1e74;
    double r = static_cast<double>(side0) / side1;
    if (r < 1.0) r = static_cast<double>(side1) / side0;
    double cost = separator / (static_cast<double>(side0) * side1);
    if (r > 5.0) cost += r * 1e10;
    return cost;
}

// More V-cycles for expensive separators of well-balanced splits.
double nd_cycle_count(int total_weight, int total_adjacency, NdSides sides) {
    if (total_weight <= 0 || total_adjacency <= 0) return 0.0;
    double s = sides.separator, w = total_weight;
    // Reaches 1 when each side holds half the total weight and falls to 0 when one side is empty.
    // The products are formed in double, where they cannot overflow an int.
    double balance = 4.0 * sides.side0 * static_cast<double>(sides.side1) / (w * w);
    return 0.002 * s * s * s * balance / total_adjacency;
}

// A borrowed level points at the caller's graph, so those three arrays are left alone; the others
// belong to the level in either case. The reset also clears the borrowed mark.
void nd_level_free(NdLevel *level) {
    if (!level->borrowed) {
        mem_free(&level->lists);
        mem_free(&level->degrees);
        mem_free(&level->weights);
    }
    mem_free(&level->storage);
    mem_free(&level->member_start);
    mem_free(&level->members);
    mem_free(&level->coarse_of);
    mem_free(&level->labels);
    *level = NdLevel{};
}

// Pairs each unmatched vertex with an unmatched neighbour, or leaves it single, then builds the
// graph of the pairs. flags must be zero on entry and is zero again on every return after the
// arrays are obtained. A failure leaves coarse partly built for the caller to free.
int nd_coarsen(NdLevel *fine, NdLevel *coarse, int *flags, uint32_t *seed_state,
               StopPoll *poll) {
    *coarse = NdLevel{};
    size_t nf = static_cast<size_t>(fine->count);
    fine->coarse_of = alloc_array<int>(nf);
    coarse->member_start = alloc_array<int>(nf + 1);
    coarse->members = alloc_array<int>(nf);
    coarse->weights = alloc_array<int>(nf);
    coarse->degrees = alloc_array<int>(nf);
    // Each fine entry yields at most one coarse entry, so the fine total is enough room.
    coarse->storage = alloc_array<int>(static_cast<size_t>(fine->total));
    if (!fine->coarse_of || !coarse->member_start || !coarse->members || !coarse->weights ||
        !coarse->degrees || !coarse->storage)
        return QVRERR_NO_MEMORY;

    int *coarse_of = fine->coarse_of, *members = coarse->members;
    int nc = 0, nm = 0;
    for (int f = 0; f < fine->count; ++f) {
        if (flags[f]) continue;
        flags[f] = 1;
        coarse->member_start[nc] = nm;
        members[nm++] = f;
        coarse_of[f] = nc;
        const int *lf = fine->lists[f];
        int deg = fine->degrees[f];
        // The scan for a mate starts at a random place and wraps around. Adding 1 to deg avoids a
        // division by zero for an isolated vertex; r == deg simply leaves the whole scan to the
        // second loop.
        int r = rng_next_int_state(seed_state) % (deg + 1);
        int mate = -1;
        for (int t = r; t < deg && mate < 0; ++t)
            if (!flags[lf[t]]) mate = lf[t];
        for (int t = 0; t < r && mate < 0; ++t)
            if (!flags[lf[t]]) mate = lf[t];
        if (mate >= 0) {
            flags[mate] = 1;
            members[nm++] = mate;
            coarse_of[mate] = nc;
        }
        ++nc;
        if (int status = poll ? stop_poll(poll, 1 + deg) : 0) {
            std::fill_n(flags, fine->count, 0);
            return status;
        }
    }
    coarse->member_start[nc] = nm;
    std::fill_n(flags, fine->count, 0);

    // The list of coarse vertex j: the coarse vertices of its members' neighbours, in order
    // of first appearance; flags[c] == j+1 marks c as listed for j.
    int total = 0;
    for (int j = 0; j < nc; ++j) {
        int begin = total, weight = 0;
        for (int k = coarse->member_start[j]; k < coarse->member_start[j + 1]; ++k) {
            int f = members[k];
            weight += fine->weights[f];
            for (int t = 0; t < fine->degrees[f]; ++t) {
                int c = coarse_of[fine->lists[f][t]];
                // Skipping c == j drops the edge inside a pair. Each neighbour must be listed
                // once, because gains add up neighbour weights and a repeated entry would count
                // twice.
                if (c == j || flags[c] == j + 1) continue;
                flags[c] = j + 1;
                coarse->storage[total++] = c;
            }
        }
        coarse->weights[j] = weight;
        coarse->degrees[j] = total - begin;
    }
    std::fill_n(flags, nc, 0);
    if (total < fine->total && !realloc_array(&coarse->storage, static_cast<size_t>(total)))
        return QVRERR_NO_MEMORY;
    coarse->count = nc;
    coarse->total = total;
    coarse->lists = alloc_array<int *>(static_cast<size_t>(nc));
    coarse->labels = alloc_array<int>(static_cast<size_t>(nc));
    if (!coarse->lists || !coarse->labels) return QVRERR_NO_MEMORY;
    for (int j = 0, at = 0; j < nc; at += coarse->degrees[j], ++j)
        coarse->lists[j] = coarse->storage + at;
    return 0;
}

// Coarsens at least once, even for a small block, and keeps levels[0] as the finest. A drop from
// 1000 to 500 vertices goes on, one from 1000 to 950 ends it.
int nd_coarsen_all(NdLevel *levels, int *count, int *flags, uint32_t *seed_state,
                   StopPoll *poll) {
    *count = 1;
    for (int k = 0;; ++k) {
        int status = nd_coarsen(&levels[k], &levels[k + 1], flags, seed_state, poll);
        *count = k + 2;
        // The count already takes in the new level, even a partly built one, so the caller's
        // cleanup loop reaches it. The level limit below keeps levels[k + 1] inside the array.
        if (status) return status;
        int made = levels[k + 1].count;
        if (made < kCoarsestSize || made >= kMinShrink * levels[k].count ||
            *count == kNdMaxLevels)
            return 0;
    }
}

// One pass: it repeatedly makes the cheaper of the best move to side 0 and the best move to side
// 1, even if the cost rises, and finally returns to the cheapest split seen. The labels must form
// a valid separator on entry, and do so again on return.
double nd_refine(NdLevel *level, NdWork *work, NdSides *sides, uint32_t *seed_state,
                 StopPoll *poll) {
    int nl = level->count, range = 2 * work->total_weight;
    int *lab = level->labels;
    const int *wt = level->weights;
    int *g0 = work->gain[0], *g1 = work->gain[1];
    *sides = NdSides{};
    work->lowest[0] = work->lowest[1] = range;
    // The random rotation changes the insertion order, and with it which of several vertices with
    // equal gain is tried first, so repeated passes can take different paths.
    int r0 = rng_next_int_state(seed_state) % (nl + 1);
    for (int i = 0; i < nl; ++i) {
        int v = (r0 + i) % nl;
        if (lab[v] == 2) {
            sides->separator += wt[v];
            // A gain is the change in separator weight, so lower is better. A unit vertex with two
            // unit neighbours on side 1 and none on side 0 has to0 = 1 and to1 = -1.
            int to0 = -wt[v], to1 = -wt[v];
            for (int t = 0; t < level->degrees[v]; ++t) {
                int x = level->lists[v][t];
                if (lab[x] == 1) to0 += wt[x];
                else if (lab[x] == 0) to1 += wt[x];
            }
            g0[v] = to0;
            g1[v] = to1;
            bucket_insert(work, 0, v, to0);
            bucket_insert(work, 1, v, to1);
        } else {
            side_weight(sides, lab[v]) += wt[v];
            // Clears locks left by the previous pass; nd_move reads a lock on a side vertex as a
            // move made in this pass.
            g0[v] = g1[v] = 0;
        }
    }

    double best = nd_separator_cost(sides->side0, sides->side1, sides->separator);
    NdSides best_sides = *sides;
    int moves = 0, pulls = 0, best_moves = 0, best_pulls = 0;
    for (;;) {
        int candidate[2];
        double cost[2];
        for (int k = 0; k < 2; ++k) {
            // Slots up to here have been emptied since lowest was last set. Reaching range means
            // that no vertex may move to side k.
            while (work->lowest[k] < range && work->heads[k][work->lowest[k]] < 0)
                ++work->lowest[k];
            candidate[k] = work->lowest[k] < range ? work->heads[k][work->lowest[k]] : -1;
            cost[k] = 1e75;
            if (candidate[k] < 0) continue;
            int g = work->lowest[k] - work->total_weight, w = wt[candidate[k]];
            // The move to side k adds w there and takes the pulled weight, g + w, from the other
            // side, so the cost is known without making the move.
            int grown = side_weight(sides, k) + w, shrunk = side_weight(sides, 1 - k) - (g + w);
            cost[k] = k == 0 ? nd_separator_cost(grown, shrunk, sides->separator + g)
                             : nd_separator_cost(shrunk, grown, sides->separator + g);
        }
        if (candidate[0] < 0 && candidate[1] < 0) break;
        int h = cost[1] <= cost[0] ? 1 : 0;
        int v = candidate[h];
        work->move_log[moves] = v;
        // The pulled vertices must be logged before nd_move, which relabels them and so hides
        // which side they came from. A pulled vertex can afterwards leave only to the opposite
        // side, so it is pulled at most once per pass and n entries suffice.
        for (int t = 0; t < level->degrees[v]; ++t) {
            int x = level->lists[v][t];
            if (lab[x] != 1 - h) continue;
            work->pull_vertex[pulls] = x;
            work->pull_side[pulls++] = 1 - h;
        }
        nd_move(level, work, sides, v, h);
        ++moves;
        // The strict comparison keeps the earliest of equally cheap splits, which also leaves the
        // fewest moves to count as improvement.
        if (cost[h] < best) {
            best = cost[h];
            best_sides = *sides;
            best_moves = moves;
            best_pulls = pulls;
        }
        // best drops below 1.0 only once both sides are filled and their ratio is at most 5, so
        // the cutoff cannot end a pass that is still growing its sides from an all-separator
        // start.
        if (moves - best_moves >= kMovesPastBest && best < 1.0) break;
        // A stop only ends the moves. The clean-up below still runs, and nd_uncoarsen turns the
        // stop into a status.
        if (poll && stop_poll(poll, 1 + level->degrees[v])) break;
    }

    // Empty the buckets for the next pass, then return to the best split.
    for (int v = 0; v < nl; ++v) {
        // Only separator vertices are in the buckets. This has to come before the labels are
        // rolled back, or vertices returned to a side would be skipped and stay linked.
        if (lab[v] != 2) continue;
        if (g0[v] != kNdLocked) bucket_remove(work, 0, v);
        if (g1[v] != kNdLocked) bucket_remove(work, 1, v);
    }
    // The order of the two loops matters for a vertex that was pulled in and then moved after the
    // best split. If it came from side 1 and went on to side 0, its label goes from 0 to 2 here
    // and then back to 1 below.
    for (int i = best_moves; i < moves; ++i) lab[work->move_log[i]] = 2;
    for (int i = best_pulls; i < pulls; ++i)
        if (lab[work->pull_vertex[i]] == 2) lab[work->pull_vertex[i]] = work->pull_side[i];
    *sides = best_sides;
    return best;
}

// Writes labels[k] = 0, 1 or 2 (separator) for block[k], and only on success. flags must be zero
// for the graph's vertices. The hierarchy and work arrays start zeroed, so each exit can share the
// clean-up at the end.
int nd_bisect(Environment *, int size, int n, int *degrees, int **lists, int *weights,
              const int *block, int *labels, int *flags, uint32_t *seed_state,
              StopPoll *poll) {
    NdLevel levels[kNdMaxLevels] = {};
    NdWork work{};
    int nlev = 1, status = 0;
    NdLevel *base = &levels[0];
    bool whole = size == n;
    // A block of all vertices uses the caller's arrays directly, with global vertex numbers as
    // local indices, and so saves the copy.
    if (whole) {
        base->borrowed = true;
        base->count = n;
        base->degrees = degrees;
        base->lists = lists;
        base->weights = weights;
        int64_t total = 0;
        for (int v = 0; v < n; ++v) total += degrees[v];
        base->total = static_cast<int>(std::min<int64_t>(total, INT32_MAX));
    } else {
        status = nd_extract_block(base, size, degrees, lists, weights, block, flags);
    }
    base->labels = status ? nullptr : alloc_array<int>(static_cast<size_t>(size));
    if (!status && !base->labels) status = QVRERR_NO_MEMORY;
    if (status) goto done;
    {
        int64_t total_weight = 0;
        for (int k = 0; k < size; ++k) total_weight += base->weights[k];
        // Twice the total weight is the number of gain buckets and must fit in an int.
        if (total_weight > INT32_MAX / 2) {
            status = QVRERR_NO_MEMORY;
            goto done;
        }
        int w = static_cast<int>(total_weight), e = base->total;
        status = nd_coarsen_all(levels, &nlev, flags, seed_state, poll);
        if (!status) status = nd_work_alloc(&work, size, w);
        if (status) goto done;

        NdLevel *coarsest = &levels[nlev - 1];
        // All vertices in the separator is a valid split of any graph, so the first pass can grow
        // both sides from it.
        std::fill_n(coarsest->labels, coarsest->count, 2);
        NdSides sides{};
        double cost = 0.0;
        status = nd_uncoarsen(levels, nlev - 1, 0, &work, &sides, seed_state, poll, &cost);
        if (status) goto done;

        int top = std::min(kCycleLevels, nlev - 1);
        int cycles = cycles_for(w, e, sides);
        if (top > 0 && cycles > 0) {
            // Restricting the labels widens the separator, so a cycle may end worse than it began.
            // The best labels are kept aside, while each cycle goes on from the latest ones.
            std::copy_n(base->labels, size, work.saved_labels);
            double best = cost;
            for (int i = 0; i < cycles; ++i) {
                nd_restrict(levels, 0, top);
                status = nd_uncoarsen(levels, top, 0, &work, &sides, seed_state, poll, &cost);
                if (status) goto done;
                if (cost < best) {
                    std::copy_n(base->labels, size, work.saved_labels);
                    best = cost;
                    // A better split changes the estimate, so the limit is recomputed while i runs
                    // on: if the first cycle lowers it to 1, the loop ends there.
                    cycles = cycles_for(w, e, sides);
                }
            }
            std::copy_n(work.saved_labels, size, base->labels);
        }
        // For the whole graph the labels are indexed by vertex, otherwise by position in the
        // block; the caller gets them by position in both cases.
        for (int k = 0; k < size; ++k) labels[k] = base->labels[whole ? block[k] : k];
    }

done:
    nd_work_free(&work);
    for (int k = 0; k < nlev; ++k) nd_level_free(&levels[k]);
    return status;
}

// Breadth-first search inside the block; neighbours with flag 0 lie outside it and are passed
// over. The first component keeps the slot and the others are appended as new blocks. flags must
// be zero on entry and is zero again on return.
int fillord_split_components(NdBlocks *blocks, int slot, const int *degrees, int *const *lists,
                             int *perm, int *flags, int *queue) {
    constexpr int kInBlock = 1, kReached = 2;
    // The size is copied because the first component overwrites the slot's entry while the loop
    // still needs the old value.
    int start = blocks->start[slot], size = blocks->size[slot];
    for (int k = 0; k < size; ++k) flags[perm[start + k]] = kInBlock;
    int head = 0, tail = 0, components = 0;
    for (int k = 0; k < size; ++k) {
        int v = perm[start + k];
        if (flags[v] != kInBlock) continue;
        int begin = tail;
        flags[v] = kReached;
        queue[tail++] = v;
        while (head < tail) {
            int x = queue[head++];
            for (int t = 0; t < degrees[x]; ++t) {
                int y = lists[x][t];
                if (flags[y] != kInBlock) continue;
                flags[y] = kReached;
                queue[tail++] = y;
            }
        }
        if (components++ == 0) {
            blocks->size[slot] = tail - begin;
        } else {
            // The queue holds the components one after another, so an offset in it is also the
            // offset in perm. Blocks are disjoint and not empty, so n slots are enough.
            blocks->start[blocks->count] = start + begin;
            blocks->size[blocks->count++] = tail - begin;
        }
    }
    // perm is still being read during the search, so it is rewritten only now. A connected block
    // keeps its present order.
    if (components > 1) std::copy_n(queue, size, perm + start);
    for (int k = 0; k < size; ++k) flags[queue[k]] = 0;
    return components;
}

// Bisects the block at perm[start..start+*size) and moves its separator behind it: the side
// vertices first, then the separator vertices, each in its present order, with level 1. The
// block keeps only the side vertices.
static int fillord_dissect_block(Environment *env, int start, int *size, int n, int *degrees,
                                 int **lists, int *weights, int *levels, int *perm,
                                 int *labels, int *flags, int *scratch,
                                 OrderProgress *progress, uint32_t *seed_state) {
    int status = nd_bisect(env, *size, n, degrees, lists, weights, perm + start, labels, flags,
                           seed_state, &progress->poll);
    if (status) return status;
    // The side vertices are compacted in place, which is safe because kept does not exceed k; the
    // separator waits in scratch until its final position is known.
    int kept = 0, separator = 0;
    for (int k = 0; k < *size; ++k) {
        int v = perm[start + k];
        if (labels[k] == 2) {
            scratch[separator++] = v;
            levels[v] = 1;
        } else {
            perm[start + kept++] = v;
        }
    }
    std::copy_n(scratch, separator, perm + start + kept);
    *size = kept;
    fillord_progress(progress);
    return 0;
}

// Works through a stack of disjoint ranges of perm, which must hold each vertex once on entry.
// Blocks below the threshold are left as they are. levels is written only for separator vertices,
// so the other entries keep the caller's values.
int fillord_nested_dissection(Environment *env, int n, int *degrees, int **lists, int *levels,
                              int *perm, int threshold, uint32_t *seed_state,
                              OrderProgress *progress) {
    if (n <= 0) return 0;
    size_t sn = static_cast<size_t>(n);
    int status = 0;
    NdBlocks blocks{alloc_array<int>(sn), alloc_array<int>(sn), 0};
    int *flags = alloc_zeroed<int>(sn + 1);
    int *weights = alloc_array<int>(sn);
    int *labels = alloc_array<int>(sn);
    int *scratch = alloc_array<int>(sn);
    if (!blocks.start || !blocks.size || !flags || !weights || !labels || !scratch) {
        status = QVRERR_NO_MEMORY;
    } else {
        // With unit weights, the side and separator weights are plain vertex counts.
        std::fill_n(weights, n, 1);
        blocks.start[0] = 0;
        blocks.size[0] = n;
        blocks.count = 1;
        fillord_split_components(&blocks, 0, degrees, lists, perm, flags, scratch);
        while (blocks.count > 0) {
            // The top block is split in place. Its first component stays in slot k and further
            // ones go on top, so they are dissected before it.
            int k = blocks.count - 1, start = blocks.start[k], before = blocks.size[k];
            if (before < threshold) {
                --blocks.count;
                continue;
            }
            status = fillord_dissect_block(env, start, &blocks.size[k], n, degrees, lists,
                                           weights, levels, perm, labels, flags, scratch,
                                           progress, seed_state);
            if (status) break;
            // All vertices went into the separator, so nothing is left to split.
            if (blocks.size[k] == 0) {
                --blocks.count;
                continue;
            }
            int pieces =
                fillord_split_components(&blocks, k, degrees, lists, perm, flags, scratch);
            if ((status = stop_poll(&progress->poll, before))) break;
            // A connected block always loses a separator vertex; a split that removed none
            // and left one piece would repeat forever, so such a block stays whole.
            if (pieces == 1 && blocks.size[k] == before) blocks.count = k;
        }
    }
    mem_free(&blocks.start);
    mem_free(&blocks.size);
    mem_free(&flags);
    mem_free(&weights);
    mem_free(&labels);
    mem_free(&scratch);
    return status;
}
