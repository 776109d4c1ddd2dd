// The MIP records that hang on a problem and its data, as the problem object frees, clones
// and installs them.
#pragma once

struct Environment;
struct Problem;
struct MipContext;
struct MipThreadRecord;
struct MipWorkRecord;
struct SemiContRecord;

// True when the problem has MIP data whose incumbent holds a solution.
int mip_lp_has_incumbent(const Problem *lp);

// A branching priority order.
struct PriorityOrder {
    int count;               // entries
    int *cols;               // column indices; owned
    int *priority;           // priorities; owned, may be NULL
    int *direction;          // branching directions; owned, may be NULL
};

// A MIP start.
struct MipStart {
    int count;               // entries
    int *cols;               // column indices; owned
    double *values;          // values; owned
};

struct MipData {
    MipContext *context;     // search context of a running or finished search
    MipThreadRecord *threads;// thread record of a parallel search
    MipWorkRecord *work;     // work record
    PriorityOrder *order;    // priority order
    MipStart *start;         // MIP start
    SemiContRecord *semicont;// semi-continuous record
};

// Special ordered sets: set k holds members beg[k] .. beg[k+1]-1.
struct SosData {
    int count;               // number of sets
    char *type;              // '1' or '2' per set; owned
    int *beg;                // count + 1 entries; owned
    int *ind;                // member column indices; owned
    double *wt;              // member weights; owned
};

void mip_data_free(Environment *env, Problem *lp);
void mip_context_free(Environment *env, Problem *lp);
void mip_data_free_problem_part(Environment *env, Problem *lp);
int mip_clone_data(Environment *env, Problem *dst, const Problem *src);
// Makes an all-'C' column-type array for the column capacity (structural and range columns
// typed); 0 or 1001. Announces nothing and leaves the problem type alone.
int mip_ctype_alloc_continuous(Environment *env, Problem *lp);
void sos_free(SosData **sos);
// Drop the user-cut and lazy-constraint pools early; a missing pool or problem is no error.
void mip_free_user_cuts(Problem *lp);
void mip_free_lazy_constraints(Environment *env, Problem *lp);
// Row slacks begin..end at the incumbent of a MIP search (1217 without one); the problem has
// passed the handle checks. Range messages name the slack export. Reports nothing.
int mip_get_slack(Environment *env, Problem *lp, double *slack, int begin, int end);
