// The MIP parts of the model: the branching priority order and the MIP start of the MipData
// record that hangs on a problem, the special ordered sets, the user-cut and lazy-constraint
// pools of its data, and the routines that keep those records. The search records MipData
// points to are the MIP engine's.
#pragma once

struct Environment;
struct Problem;
struct MipContext;
struct MipThread;
struct MipWork;
struct SemiContRecord;

// A branching priority order.
struct PriorityOrder {
    int count;               // entries
    int *cols;               // column indices; owned
    int *priority;           // priorities; owned, may be NULL (read as 0)
    int *direction;          // branching directions 1 up, -1 down, 0 none; owned, may be NULL
};

// A MIP start: values of some columns. A value of magnitude 1e19 or more counts as absent.
struct MipStart {
    int count;               // entries
    int *cols;               // column indices; owned
    double *values;          // values; owned
};

// The MIP records of a problem, six slots, each NULL until made. The MIP engine creates and
// frees the search records (context, thread, work, semi-continuous record) with its own
// functions; the model keeps the priority order and the MIP start.
struct MipData {
    MipContext *context;     // state of the current or last run
    MipThread *thread;       // node-loop record of the calling thread
    MipWork *work;           // work record of the node encoding
    PriorityOrder *order;    // priority order
    MipStart *start;         // MIP start
    SemiContRecord *semicont;// semi-continuous reformulation record
};

// Special ordered sets: set k holds members beg[k] .. beg[k+1]-1, sorted by ascending weight
// with consecutive weights at least kSosWeightGap apart.
struct SosData {
    int count;               // number of sets
    char *type;              // '1' or '2' per set; owned
    int *priority;           // branching priority per set; owned; NULL when none were given
    int *beg;                // count + 1 entries, beg[0] = 0; owned
    int *ind;                // member column indices; owned
    double *wt;              // member weights; owned
};
constexpr double kSosWeightGap = 1e-10;

// A pool of user cuts or lazy constraints over the problem's columns. Row i holds the entries
// beg[i] .. beg[i+1]-1 (the last row up to nzcnt). The arrays have exactly the sizes in use.
struct UserRowPool {
    int rcnt;                // rows; the first field, which pool readers rely on
    int nzcnt;               // entries
    double *rhs;             // per row; owned
    char *sense;             // per row 'L', 'E', 'G' ('R' only when added without checking)
    int *beg;                // per row: first entry; owned
    int *ind;                // per entry: column index; owned
    double *val;             // per entry: coefficient; owned
};

// Which pool of a problem.
enum class RowPoolKind { UserCuts, LazyConstraints };

// Drop the user-cut and lazy-constraint pools early; a missing pool or problem is no error.
void mip_free_user_cuts(Problem *lp);
void mip_free_lazy_constraints(Environment *env, Problem *lp);

void sos_free(SosData **sos);
void mip_order_free(PriorityOrder **order);
void mip_start_free(MipStart **start);
// Frees the model's MIP parts of the problem's data: sets, indicator links, the user-cut and
// lazy-constraint pools and the column types.
void mip_data_free_problem_part(Environment *env, Problem *lp);
// True when lp->mip holds a record the MIP engine made (search context, thread or work
// record, semi-continuous record): only the engine's own free knows what those own.
bool mip_data_holds_engine_records(const Problem *lp);
// Frees lp->mip with every record it holds but the search context, which its engine frees
// first (mip_context_free); takes a problem without MipData.
void mip_data_release(Problem *lp);

// An empty pool (counts 0, arrays NULL) in *pool; 0 or QVRERR_NO_MEMORY.
int mip_rowpool_create(UserRowPool **pool);
// Frees the pool with its arrays and clears the cell; takes NULL.
void mip_rowpool_free(UserRowPool **pool);
// A copy of src in *out (NULL for a NULL src); 0 or QVRERR_NO_MEMORY.
int mip_rowpool_clone(const UserRowPool *src, UserRowPool **out);
char mip_rowpool_sense(const UserRowPool *pool, int row);
// Activity of row at x minus its right-hand side.
double mip_rowpool_violation(const UserRowPool *pool, const double *x, int row);

// Greatest common divisor of non-negative a and b by Euclid; a when b <= 0. The objective
// step of the search and the integer rows of presolve divide by it.
int mip_gcd(int a, int b);

// Makes an all-'C' column-type array for the column capacity (structural and range columns
// typed); 0 or QVRERR_NO_MEMORY. Announces nothing and leaves the problem type alone.
int mip_ctype_alloc_continuous(Environment *env, Problem *lp);
