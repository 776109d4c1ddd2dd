// A network as an LP and bases between the two: the copy of a whole network into an LP
// problem, and the translation of a basis across an extraction map in either direction.
#include "env/error_codes.h"
#include "env/memory.h"
#include "env/name_table.h"
#include "linalg/basis_status.h"
#include "model/model.h"
#include "model/operations.h"
#include "model/problem.h"
#include "network/network.h"

namespace {

// Caller arrays where given, else work arrays of the sizes asked for.
struct StatusArrays {
    int *arrays[4] = {};
    // Only the arrays allocated here are kept in this list, so the destructor frees work arrays on
    // every return path and never a caller's array.
    int *owned[4] = {};
    ~StatusArrays() {
        for (int *&p : owned) mem_free(&p);
    }
    // Slot k ends up pointing at the caller's array or at a new one; a caller's array is not
    // measured, so it must hold at least size entries.
    int take(int k, int *given, int size) {
        if (given) {
            arrays[k] = given;
            return 0;
        }
        owned[k] = alloc_array<int>(size > 0 ? static_cast<size_t>(size) : 1);
        arrays[k] = owned[k];
        return owned[k] ? 0 : QVRERR_NO_MEMORY;
    }
};

// Each object is checked on its own. The map's counts are not compared with the LP or the network,
// so the caller must pass the pair the map was built for.
bool map_fits(const NetExtractMap *map, const NetProblem *net, const Problem *lp) {
    return net_x_map_is_valid(map) && net_is_valid(net) && lp_is_valid(lp);
}

}  // namespace

// Reads the LP's basis, carries the statuses through the map to arcs and nodes, and hands the
// result to the network. A caller's cstat and rstat end up holding the LP's own statuses.
int net_x_lp_basis_to_net(Environment *env, const NetExtractMap *map, Problem *lp,
                          NetProblem *net, int *cstat, int *rstat, int *arcstat,
                          int *nodestat) {
    if (!map_fits(map, net, lp)) return QVRERR_NULL_POINTER;
    StatusArrays s;
    int status = s.take(0, cstat, map->lp_cols);
    if (!status) status = s.take(1, rstat, map->lp_rows);
    if (!status) status = s.take(2, arcstat, map->arc_count);
    if (!status) status = s.take(3, nodestat, map->node_count);
    if (!status) status = lp_get_base(env, lp, s.arrays[0], s.arrays[1]);
    if (status) return status;
    int *cs = s.arrays[0], *rs = s.arrays[1], *as = s.arrays[2], *ns = s.arrays[3];
    // Arcs first: a slack or range-column arc borrows its row's status, which then counts as
    // 0 for the row's node and is put back once the nodes have theirs.
    for (int a = 0; a < map->arc_count; ++a) {
        const int32_t c = map->arc_cols[a];
        if (c >= 0) {
            as[a] = cs[c];
        } else {
            const int r = -(c + 1);
            as[a] = rs[r];
            // A status s of 0 or more turns into -(s + 1), which is below zero and so cannot match
            // BS_BASIC in the node loop; 1 becomes -2, and the same formula turns -2 back into 1.
            // This relies on a row lending its status to one arc at most.
            rs[r] = -(rs[r] + 1);   // borrowed: negative until put back
        }
    }
    for (int k = 0; k < map->node_count; ++k) {
        const int32_t r = map->node_rows[k];
        ns[k] = r == kNetDummyRow ? kNetNodeBasic : rs[r] == BS_BASIC ? kNetNodeBasic : 0;
    }
    // The restore matters because rs may be the caller's rstat.
    for (int a = 0; a < map->arc_count; ++a) {
        const int32_t c = map->arc_cols[a];
        if (c < 0) rs[-(c + 1)] = -(rs[-(c + 1)] + 1);
    }
    return net_copy_base(env, net, as, ns);
}

// Works in the other direction: arc statuses go to columns and slack rows, node statuses to rows,
// and whatever the map does not cover gets a default.
int net_x_net_to_lp(Environment *env, const NetExtractMap *map, NetProblem *net, Problem *lp,
                    int *arcstat, int *nodestat, int *cstat, int *rstat) {
    if (!map_fits(map, net, lp)) return QVRERR_NULL_POINTER;
    // With only one of cstat and rstat given, the basis is installed and that array is left
    // untouched.
    const bool install = !cstat || !rstat;
    StatusArrays s;
    int status = s.take(0, install ? nullptr : cstat, map->lp_cols);
    if (!status) status = s.take(1, install ? nullptr : rstat, map->lp_rows);
    if (!status) status = s.take(2, arcstat, map->arc_count);
    if (!status) status = s.take(3, nodestat, map->node_count);
    if (!status) status = net_get_base(net, s.arrays[2], s.arrays[3]);
    if (status) return status;
    int *cs = s.arrays[0], *rs = s.arrays[1], *as = s.arrays[2], *ns = s.arrays[3];
    constexpr int kUnassigned = -1;
    // The marker survives on columns that no arc stands for, which the last loop then finds.
    for (int j = 0; j < map->lp_cols; ++j) cs[j] = kUnassigned;
    for (int i = 0; i < map->lp_rows; ++i) rs[i] = BS_LOWER;
    for (int a = 0; a < map->arc_count; ++a) {
        const int32_t c = map->arc_cols[a];
        if (c >= 0) cs[c] = as[a];
        else if (as[a] == BS_BASIC) rs[-(c + 1)] = BS_BASIC;
    }
    // Rows that are not nodes are basic; so are those of the nodes whose artificial arc is.
    int32_t *is_node = alloc_zeroed<int32_t>(static_cast<size_t>(map->lp_rows) + 1);
    if (!is_node) return QVRERR_NO_MEMORY;
    for (int k = 0; k < map->node_count; ++k) {
        const int32_t r = map->node_rows[k];
        // The dummy node has no LP row, and its -3 would index before the arrays.
        if (r == kNetDummyRow) continue;
        is_node[r] = 1;
        // This only ever sets a row basic, so a row made basic by its slack arc stays so when its
        // node's status is zero.
        if (ns[k]) rs[r] = BS_BASIC;
    }
    for (int i = 0; i < map->lp_rows; ++i)
        if (!is_node[i]) rs[i] = BS_BASIC;
    mem_free(&is_node);
    const LpData *d = lp->data;
    const int objsen = d->objsen;
    // Columns outside the network become nonbasic, at the bound their objective coefficient
    // favours. With objsen 1 a coefficient of -3 gives a negative product and the upper bound;
    // with objsen -1 the product is 3 and the column goes to its lower bound. A zero coefficient
    // also means lower.
    for (int j = 0; j < map->lp_cols && j < d->cols; ++j) {
        if (cs[j] != kUnassigned) continue;
        const bool up = objsen * d->obj[j] < 0;
        cs[j] = up ? BS_UPPER : BS_LOWER;
    }
    return install ? lp_copy_base(env, lp, cs, rs) : 0;
}

// Builds the LP in column form in temporary arrays, copies it into lp, and only then replaces the
// map, so a failure before that point leaves the map as it was.
int net_copy_to_lp(Environment *env, NetExtractMap *map, NetProblem *net, Problem *lp) {
    if (!map || !net_is_valid(net) || !lp_is_valid(lp)) return QVRERR_NULL_POINTER;
    const int n = net->node_count, m = net->arc_count;
    // Sizes are at least one, so that an empty network still requests real arrays and a null
    // pointer can be read as lack of memory.
    const size_t rows = n > 0 ? n : 1, cols = m > 0 ? m : 1;
    double *obj = alloc_array<double>(cols), *lb = alloc_array<double>(cols);
    double *ub = alloc_array<double>(cols), *val = alloc_array<double>(2 * cols);
    double *rhs = alloc_array<double>(rows);
    int *beg = alloc_array<int>(cols), *cnt = alloc_array<int>(cols);
    int *ind = alloc_array<int>(2 * cols);
    char *sense = alloc_array<char>(rows);
    char **colnames = nullptr, **rownames = nullptr;
    const bool named = net_has_names(net);
    int status = obj && lb && ub && val && rhs && beg && cnt && ind && sense ? 0
                                                                           : QVRERR_NO_MEMORY;
    if (!status && named) {
        // Only the pointer arrays belong to this function; the strings stay the network's and are
        // not freed below.
        colnames = alloc_array<char *>(cols);
        rownames = alloc_array<char *>(rows);
        if (!colnames || !rownames) status = QVRERR_NO_MEMORY;
        for (int j = 0; !status && j < m; ++j)
            colnames[j] = const_cast<char *>(names_get(net->arc_names, j));
        for (int i = 0; !status && i < n; ++i)
            rownames[i] = const_cast<char *>(names_get(net->node_names, i));
    }
    if (!status) {
        int k = 0;
        for (int j = 0; j < m; ++j) {
            const NetArc &arc = net->arcs[j];
            // The stored cost is multiplied by the sense because the LP receives objsen
            // separately: a cost of 4 under objsen -1 enters as -4.
            obj[j] = arc.cost * net->objsen;
            lb[j] = arc.lb;
            ub[j] = arc.ub;
            beg[j] = k;
            // An arc from a node to itself would put +1 and -1 in the same row, which cancel, so
            // its column stays empty with a count of 0.
            if (arc.from != arc.to) {
                // Entries are written in increasing row order, with +1 at the tail and -1 at the
                // head. An arc from node 5 to node 2 gives row 2 the value -1, then row 5 the
                // value +1.
                const bool from_first = arc.from < arc.to;
                ind[k] = from_first ? arc.from : arc.to;
                val[k++] = from_first ? 1.0 : -1.0;
                ind[k] = from_first ? arc.to : arc.from;
                val[k++] = from_first ? -1.0 : 1.0;
            }
            cnt[j] = k - beg[j];
        }
        for (int i = 0; i < n; ++i) {
            // With these signs each row reads outflow minus inflow equals supply.
            rhs[i] = net->nodes[i].supply;
            sense[i] = 'E';
        }
    }
    if (!status)
        status = lp_copy_lp_with_names(env, lp, m, n, net->objsen, obj, rhs, sense, beg, cnt,
                                       ind, val, lb, ub, nullptr, colnames, rownames);
    if (!status && net->name) status = lp_chg_prob_name(env, lp, net->name);
    if (!status) {
        net_x_map_clear(map);
        map->node_rows = alloc_array<int32_t>(rows + 1);
        map->arc_cols = alloc_array<int32_t>(cols);
        map->node_factors = alloc_array<double>(rows + 1);
        map->arc_factors = alloc_array<double>(cols);
        if (!map->node_rows || !map->arc_cols || !map->node_factors || !map->arc_factors) {
            // A partial allocation is dropped whole, leaving an empty map, although lp already
            // holds the network by then.
            net_x_map_clear(map);
            status = QVRERR_NO_MEMORY;
        } else {
            for (int i = 0; i < n; ++i) map->node_rows[i] = i, map->node_factors[i] = 1.0;
            for (int j = 0; j < m; ++j) map->arc_cols[j] = j, map->arc_factors[j] = 1.0;
            map->lp_rows = map->node_count = n;
            map->lp_cols = map->arc_count = m;
        }
    }
    // Success and failure both pass through here once the arrays are requested, so pointers may
    // still be null, as the name arrays are for an unnamed network.
    mem_free(&obj);
    mem_free(&lb);
    mem_free(&ub);
    mem_free(&val);
    mem_free(&rhs);
    mem_free(&beg);
    mem_free(&cnt);
    mem_free(&ind);
    mem_free(&sense);
    mem_free(&colnames);
    mem_free(&rownames);
    return status;
}
