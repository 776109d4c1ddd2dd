// Fill-reducing symmetric orderings of a sparse graph: approximate minimum degree and
// approximate minimum fill on a quotient graph, and nested dissection by multilevel
// bisection. The input is an adjacency graph (per vertex a degree and an owned neighbour
// list from alloc_array; no self entries, no duplicates); the output is perm (perm[k] = the
// vertex eliminated in step k) with the nonzero count of L and a flop measure (the sum of
// the squared column counts of L, diagonal included).
#pragma once
#include <cstdint>

#include "env/stop_watch.h"

struct Environment;

// Ordering methods as the barrier's order parameter numbers them.
enum BarrierOrderMethod : int {
    ORDER_AUTOMATIC = 0,
    ORDER_MIN_DEGREE = 1,
    ORDER_MIN_FILL = 2,
    ORDER_NESTED_DISSECTION = 3,
};

enum class MindegMode : int { MinDegree, MinFill };

// The matrices a factor is made of: the barrier's normal-equations matrix, the quadratic
// objective, and one quadratic constraint's matrix.
enum class FactorMatrixKind : char { Normal = 'b', Quadratic = 'q', Constraint = 'c' };

// Progress messages of one ordering run ("Elapsed ordering time") and its stop conditions,
// shared by the elimination and the dissection.
struct OrderProgress {
    Environment *env;    // prints on its results channel under its barrier display level
    double start_time;   // timer_elapsed at the start of the ordering; >= 1e75: never print
    double last_time;    // time of the last message, or of the engine's start
    StopPoll poll{};     // the run's stop conditions, counted in vertices and list entries
};

// The barrier display level of env, and the "Elapsed ordering time" line: printed when the
// display level is positive, more than 15 seconds passed since the last one and the run has a
// start time below 1e75.
int fillord_display(Environment *env);
void fillord_progress(OrderProgress *progress);

// Orders the graph (n, degrees, lists) by method 1 (minimum degree), 2 (minimum fill) or any
// other value (nested dissection, then minimum fill with the separators last). levels holds n
// entries (0 at entry for a plain ordering); separators get level 1 and dropped dense vertices
// the top level plus one. The lists are consumed (freed and nulled). seed starts the
// dissection's random state. stop (NULL: none) is polled as the work goes. Returns 0,
// QVRERR_NO_MEMORY, or the stop's status (STOP_TIME_LIMIT, STOP_ABORTED; perm is then
// unusable).
int fillord_engine(Environment *env, int n, int *degrees, int **lists, int method, int *levels,
                   uint32_t seed, int *perm, int *nnz_out, double *measure_out,
                   double start_time, StopWatch *stop);

// The quotient-graph elimination. Level 0 vertices go first, then level 1, ...; vertices of
// the top level with a degree above 20 times the average are dropped, numbered last, and
// counted in neither nnz(L) nor the measure. positions is scratch of n ints. Polls the
// progress record's stop conditions; returns 0, QVRERR_NO_MEMORY or the stop's status.
int mindeg_order(Environment *env, MindegMode mode, int n, const int *degrees, int **lists,
                 int *levels, int *perm, int *positions, int *nnz_out, double *measure_out,
                 OrderProgress *progress);

// --- nested dissection ------------------------------------------------------------------

constexpr int kNdMaxLevels = 50;       // the block and at most 49 coarser graphs
constexpr int kNdLocked = -1000000000; // gain of a side a vertex may not move to

// One graph of the multilevel hierarchy of a bisection.
struct NdLevel {
    int count;          // vertices
    int total;          // sum of the degrees
    int **lists;        // lists[v]: degrees[v] neighbours (into storage unless borrowed)
    int *degrees;
    int *storage;       // adjacency of all vertices, total entries; NULL when borrowed
    int *weights;       // vertex weights: number of block vertices each one stands for
    int *member_start;  // coarse level: members of vertex j are members[member_start[j]..j+1)
    int *members;       // fine vertices in coarse order (count of the finer level)
    int *coarse_of;     // fine-to-coarse map, held on the finer level (count entries)
    int *labels;        // 0 side 0, 1 side 1, 2 separator (count entries)
    bool borrowed;      // lists, degrees and weights belong to the caller
};

// Working storage of one bisection, sized by the block's vertex count and total weight W.
struct NdWork {
    int total_weight;   // W: every gain lies in -W .. W-1
    int *heads[2];      // per side 2W bucket heads, indexed by gain + W; -1 empty
    int *gain[2];       // gain of moving a separator vertex to side 0 / 1, or kNdLocked
    int *prev[2];       // bucket links per side
    int *next[2];
    int *move_log;      // vertices in the order they moved
    int *pull_vertex;   // vertices pulled into the separator by a move ...
    int *pull_side;     // ... and the side they left
    int *saved_labels;  // the best labels of the V-cycles
    int lowest[2];      // lowest bucket (as gain + W) that may be non-empty; 2W when none
};

struct NdSides {
    int side0, side1, separator;   // total vertex weight labelled 0, 1 and 2
};

double nd_separator_cost(int side0, int side1, int separator);
double nd_cycle_count(int total_weight, int total_adjacency, NdSides sides);

// Builds the coarser graph of a fine level by random matching of neighbours. flags holds at
// least fine->count zeros, and is zero again on return. poll (NULL: none) counts fine vertices
// and adjacency entries. Returns 0, QVRERR_NO_MEMORY or the stop's status.
int nd_coarsen(NdLevel *fine, NdLevel *coarse, int *flags, uint32_t *seed_state,
               StopPoll *poll);
// Coarsens from levels[0] until a level has fewer than 50 vertices, shrinks by less than 10%
// or 50 levels exist; *count receives the number of levels (at least 2 when levels[0] has a
// vertex). Returns as nd_coarsen.
int nd_coarsen_all(NdLevel *levels, int *count, int *flags, uint32_t *seed_state,
                   StopPoll *poll);
void nd_level_free(NdLevel *level);

// One FM pass over a level: moves separator vertices to a side by gain buckets, keeps the
// best split seen and rolls back to it. Returns the cost of that split. poll (NULL: none)
// counts the adjacency entries the moves touch; a stop ends the pass early, at the best split
// seen so far, and the caller reads the stop from the watch.
double nd_refine(NdLevel *level, NdWork *work, NdSides *sides, uint32_t *seed_state,
                 StopPoll *poll);

// The multilevel bisection of block[0..size) of the graph: labels[k] receives the label of
// block[k]. flags holds n+1 zeros (zero again on return). poll (NULL: none) is counted in
// vertices and adjacency entries of the levels worked on. Returns 0, QVRERR_NO_MEMORY or the
// stop's status.
int nd_bisect(Environment *env, int size, int n, int *degrees, int **lists, int *weights,
              const int *block, int *labels, int *flags, uint32_t *seed_state,
              StopPoll *poll);

// The blocks still to dissect: runs of perm positions, treated last in, first out.
struct NdBlocks {
    int *start;   // n entries
    int *size;
    int count;
};

// Splits block slot into its connected components (discovery order); the first keeps the
// slot, the others are pushed behind it. queue is scratch of n ints; flags n zeros, kept zero.
int fillord_split_components(NdBlocks *blocks, int slot, const int *degrees, int *const *lists,
                             int *perm, int *flags, int *queue);

// The nested-dissection stage: reorders perm block by block and sets level 1 on every
// separator vertex; blocks below threshold vertices are left whole. Polls the progress
// record's stop conditions; returns 0, QVRERR_NO_MEMORY or the stop's status.
int fillord_nested_dissection(Environment *env, int n, int *degrees, int **lists, int *levels,
                              int *perm, int threshold, uint32_t *seed_state,
                              OrderProgress *progress);

// --- the ordering driver ------------------------------------------------------------------

// What fillord_order orders: the matrix kind, its order n and the builder of its graph.
// adjacency fills degrees[0..n) and one owned neighbour list per vertex with a degree (no
// self entry, no duplicate; NULL for degree 0) and *total, the sum of the degrees; scratch and
// marks are n ints each, zero on entry, marks zero again on return. It only reads source, so
// several threads may run it at once. Returns 0, QVRERR_NO_MEMORY, or the status of a stop
// when it polls the ordering's stop conditions.
struct OrderDescriptor {
    FactorMatrixKind kind;
    int n;
    int (*adjacency)(Environment *env, const void *source, int64_t *total, int *degrees,
                     int **lists, int *scratch, int *marks);
    const void *source;
    StopWatch *stop = nullptr;   // the stop conditions of the ordering; NULL: none
};

// The best ordering of one fillord_order call: its measure and the seed that made it. Read
// by the retry threads while others replace it, hence only through atomic loads and stores.
struct OrderBest {
    double measure;   // 1e75 until the first ordering is kept
    uint32_t seed;    // of equal measures the ordering of the smaller seed stays
};

// What the threads of the automatic choice's retries share; lives in fillord_order's frame.
struct OrderingShared {
    int registered;     // threads that entered the worker, in order of arrival
    int participants;   // threads that take part: fixed by task 0 before the gate opens
    int gate;           // 1 once participants is set
    int stage;          // meetings: each participant adds 1 twice per stage
    int stop;           // 1 ends the retries after the current stage
    OrderBest *best;
};

// One thread of the threaded retries.
struct OrderingTask {
    Environment *env;
    const OrderDescriptor *desc;
    int threads;             // T: tasks of the run
    int index;               // task number; task 0 runs on the calling thread and opens the gate
    double start_time;       // 1e75 in every task but task 0: only task 0 prints progress
    int *perm;               // the caller's output permutation (replaced under the lock)
    double nnz_lower;        // n plus the lower-triangle nonzeros of the matrix
    OrderingShared *shared;
};

// Orders the matrix of desc by method (BarrierOrderMethod) into perm[0..n): the first
// ordering always, in automatic mode nested-dissection retries when its measure per nonzero
// exceeds 500; prints the ordering messages. Returns the first ordering's status, or
// QVRERR_NO_MEMORY when the retry tasks cannot be had (the first ordering then stays), or the
// status of a stop seen by any ordering (desc->stop), which ends the call at once.
int fillord_order(Environment *env, int *perm, int method, const OrderDescriptor *desc);
// One ordering by method 1-3 with seed; kept in perm (under the environment lock when lock
// is set) when it beats *best. nnz_lower, when not NULL, receives n plus the lower-triangle
// nonzeros. Prints the matrix's lower-triangle count when print is set.
int fillord_prepare(Environment *env, const OrderDescriptor *desc, int method, bool print,
                    bool lock, uint32_t seed, double start_time, int *perm, double *nnz_lower,
                    OrderBest *best);
// The retries on one thread: nested dissection with seeds 1, 2, ... while they pay off.
void fillord_nd_retry(Environment *env, const OrderDescriptor *desc, double start_time,
                      int *perm, double nnz_lower, OrderBest *best);
// The body of one retry thread (argument: its OrderingTask); returns 0.
int fillord_nd_worker(void *task);
