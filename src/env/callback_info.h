// The callback information of the branch-and-cut search (the cbdata its callbacks receive) and
// the part of it that the extension-constraint types read. The record holds only pointers to
// the search's records, so a type (which sits below the search) can be handed one: it reaches
// the node, the thread and the cut pool through the table of node services the search puts
// into the record, never by reading the search's records itself.
#pragma once

struct Environment;
struct Problem;
struct MipContext;
struct MipThread;
struct MipData;
struct SosData;
struct LinContainer;
struct BoundChangeList;
struct BranchRecord;
struct CallbackInfo;

// The node services a type's hooks use, filled by the search. kind is the context kind the
// hook received (0 from the search's own hooks; kind 3 names a presolved problem's arrays).
// Each returns 0 or an error code unless said otherwise.
struct LinNodeServices {
    // Node bounds of columns first..last (unscaled, integer bounds rounded) into lb[0..] and
    // ub[0..]; either array may be NULL. A failure of the bound query comes back negated (already reported).
    int (*node_bounds)(Environment *env, int kind, CallbackInfo *info, double *lb, double *ub,
                       int first, int last);
    // Column-type letters first..last of the node problem.
    int (*get_ctype)(Environment *env, int kind, CallbackInfo *info, char *dest, int first,
                     int last);
    int (*get_lp)(Environment *env, int kind, CallbackInfo *info, Problem **lp);
    // The thread and the search context; QVRERR_BAD_ARGUMENT for kind 3.
    int (*get_thread)(Environment *env, int kind, CallbackInfo *info, MipThread **thread);
    int (*get_mip)(Environment *env, int kind, CallbackInfo *info, MipContext **ctx);
    // Adds one cut to the calling thread's slot of the search's cut pool (see lin_ctx_add_cut).
    int (*add_cut)(Environment *env, CallbackInfo *info, int kind, int count, double rhs,
                   int sense, const int *indices, const double *values);
    // What a type may ask of the thread: its node counter (0 at the root), its MIPDISPLAY
    // copy, and a work buffer of at least n doubles from its scratch pool (NULL when the pool
    // has none of that size: the caller allocates its own), given back with scratch_put.
    int (*thread_nodes)(const MipThread *thread);
    int (*thread_display)(const MipThread *thread);
    double *(*scratch_get)(MipThread *thread, int n);
    void (*scratch_put)(MipThread *thread, double **buffer);
    // The first row of the node problem that is a cut row (rows added by the search).
    int (*cut_row_start)(const MipContext *ctx);
    // The simplex tableau of the node problem, in the terms of the basis and tableau access:
    // the working state made ready (optimal basis factored), the basis header (slack of row i
    // as -i-1), and y^T B^-1 in place (m entries; with y^T B^-1 A over the model's matrix the
    // rows of the tableau follow).
    int (*tableau_prepare)(Environment *env, CallbackInfo *info);
    int (*basis_head)(Environment *env, CallbackInfo *info, int *head);
    int (*btran)(Environment *env, CallbackInfo *info, double *y);
};

// cbdata of the MIP callbacks, filled on the caller's stack before a callback is called.
struct CallbackInfo {
    Problem *user;           // the problem the caller optimises; not owned
    Problem *presolved;      // the problem the search runs on (user when nothing was
                             // presolved); not owned
    MipContext *context;     // the search context; not owned
    Environment *env;        // environment owning the node problem; not owned
    Problem *node;           // node problem; NULL outside node processing; not owned
    MipData *mip;            // MIP data of the search's problem (its thread record); not owned
    const char *ctype;       // column types of the search's problem
    const SosData *sos;      // its special ordered sets; may be NULL
    const LinContainer *lin; // its extension constraints; may be NULL
    int thread;              // index of the calling thread
    // The extension constraints' part, prepared by the hooks for each type they call.
    BoundChangeList *lin_bounds;     // made for context kinds 1 and 3, else NULL; owned
    BranchRecord *lin_proposals;     // children a branch_score call proposed; owned
    int lin_proposals_allocated;     // records of lin_proposals that own lists
    int lin_proposals_used;          // records filled
    const LinNodeServices *lin_services;  // the search's node services; NULL outside a search
};
