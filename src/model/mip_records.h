// The MIP parts of the model: the branching priority order and the MIP start of the MipData
// record that hangs on a problem, the special ordered sets of its data, and the early drop of
// the user-cut and lazy-constraint pools. The search records MipData points to are the MIP
// engine's.
#pragma once

struct Environment;
struct Problem;
struct MipContext;
struct MipThreadRecord;
struct MipWorkRecord;
struct SemiContRecord;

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

// Drop the user-cut and lazy-constraint pools early; a missing pool or problem is no error.
void mip_free_user_cuts(Problem *lp);
void mip_free_lazy_constraints(Environment *env, Problem *lp);
