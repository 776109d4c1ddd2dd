// Networks inside linear programs: the extraction of a network from an LP's rows, the map that
// ties the two together (bases included), and the copy of a whole network into an LP.
//
// Functions return 0 or a positive code not yet printed, as in network.h.
#pragma once
#include <cstdint>

#include "network/network.h"

struct Environment;
struct Problem;

// Node k's row is node_rows[k], -3 for the dummy node; arc j's column is arc_cols[j], or
// -(r+1) for the slack arc of row r or the arc of row r's range column (a row has one or the
// other, never both).
constexpr int32_t kNetDummyRow = -3;

struct NetExtractMap {
    int32_t lp_rows;
    int32_t lp_cols;
    int32_t arc_count;
    int32_t node_count;
    int32_t *node_rows;     // the nodes' rows, then the rows left out: rejected, then empty;
                            // LP rows + 1 entries, room for the dummy node with every row
    int32_t *arc_cols;      // arc_count entries
    double *node_factors;   // node_count entries: the factor of each node's row (dummy 1)
    double *arc_factors;    // arc_count entries: a column arc's flow is its column's value
                            // divided by this; 1 for slack arcs
    int32_t pure;           // 1 under the pure-network mode
    int32_t scaling;        // 0 pure, 1 reflection, 2 general scaling
    int32_t stop_at_first;  // stop at the first rejected row; always 0
};

// A map with zero counts and no arrays, its mode from QVR_PARAM_NETFIND; NULL with
// QVRERR_NO_MEMORY.
NetExtractMap *net_x_map_create(Environment *env, int *status);
// Frees the map and its arrays; takes NULL, sets *map to NULL.
void net_x_map_free(NetExtractMap **map);
// The map's arrays emptied and its counts cleared.
void net_x_map_clear(NetExtractMap *map);
bool net_x_map_is_valid(const NetExtractMap *map);

// Extracts a network from lp's rows into net under map's mode, with the LP's names when
// names is set and the LP has row and column names. 0, QVRERR_NO_PROBLEM for an invalid LP or
// network, QVRERR_NO_MEMORY (the network reset and the map empty), or a code of the network
// copy.
int net_x_extract(Environment *env, NetExtractMap *map, Problem *lp, NetProblem *net,
                  bool names);

// The rows tried in turn: index order under the pure mode, else by increasing count of
// nonzeros, ties in index order; the non-empty rows of count[] (entries per row) go into
// order[], which returns how many. start[] has room for the longest count + 2 entries.
int net_x_row_order(int rows, const int32_t *count, bool pure, int32_t *order,
                    int32_t *start);

// The scale classes of the accepted rows: a union-find whose links carry factors, so that a
// row's factor is the product of the factors from it to its class's root.
struct NetScaleClasses {
    int32_t *parent;        // the row's link, itself at a root
    int32_t *size;          // rows in the class, at its root
    double *factor;         // the factor of the row's link, 1 at a root
};
// The row's factor relative to its class's root, with the path compressed; *root its root.
double net_x_row_scale_get(NetScaleClasses *classes, int row, int *root);
// Joins the classes of roots a (the row's) and b (the column's) so that the factor of a
// relative to b becomes ratio: the smaller class goes under the larger, a under b on a tie.
void net_x_row_scale_merge(NetScaleClasses *classes, int a, int b, double ratio);

// Arc and node statuses of the network from lp's basis, loaded into net; the optional arrays
// are used in place of work arrays (cstat: LP columns, rstat: LP rows, arcstat, nodestat).
int net_x_lp_basis_to_net(Environment *env, const NetExtractMap *map, Problem *lp,
                          NetProblem *net, int *cstat, int *rstat, int *arcstat,
                          int *nodestat);
// LP statuses from net's basis, installed in lp unless the caller gives cstat and rstat,
// which then receive them; arcstat and nodestat, when given, receive the network's.
int net_x_net_to_lp(Environment *env, const NetExtractMap *map, NetProblem *net, Problem *lp,
                    int *arcstat, int *nodestat, int *cstat, int *rstat);
// Each arc's LP column (-(r+1) for a slack or range column of row r) and each node's LP row.
void net_x_colmap_get(const NetExtractMap *map, int32_t *colmap);
void net_x_rowmap_get(const NetExtractMap *map, int32_t *rowmap);

// Copies the whole network into lp: one 'E' row per node, one column per arc; the map
// becomes the identity.
int net_copy_to_lp(Environment *env, NetExtractMap *map, NetProblem *net, Problem *lp);
