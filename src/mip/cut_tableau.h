// Separators from rows of the node LP's optimal simplex tableau (Gomory fractional cuts) and
// from the optimal bases of its two branches on a fractional column (disjunctive cuts), and
// what such separators share: the ranking of the fractional candidates by dual-ratio
// estimates, the fixing of a candidate whose branch cannot beat the cutoff, the bound changes
// a row implies, and the time limit, informational callback and progress message of their
// candidate loops. They run at the root, where a bound change holds globally.
#pragma once

struct Environment;
struct Problem;
struct MipContext;
struct MipThread;
struct CutPool;
struct CallbackInfo;

// Sets the node candidates' down and up estimates (the thread's deg_down and deg_up: the
// fractional part times the dual ratio test's objective rate of driving the basic column
// down, and one minus it times the rate up; 0 for a fractional part outside (epint,
// 1 - epint)) and their scores max(down, up) + 100 min(down, up) into score (room for the
// thread's candidate count). 0 or an error.
int cut_rank_candidates(Environment *env, Problem *node_lp, MipThread *t, double *score);

// The candidate of largest score above -1.0, the first of equal scores; -1 when none. Its
// score becomes -1e75 so that it is not chosen again.
int cut_take_best_candidate(double *score, int count);

// One bound of column j found at the root: recorded as a node bound change, set in the node
// LP and as the global bound, and the column's fixing record reset. kind 'L' or 'U'. 0 or an
// error.
int cut_set_root_bound(Environment *env, Problem *lp, MipContext *ctx, MipThread *t,
                       Problem *node_lp, int j, char kind, double value);

// Fixing against the gap to the cutoff: an up estimate at least the gap puts column j's upper
// bound at fl, a down estimate at least the gap its lower bound at fl + 1. *fixed is 1 when
// either happened. 0 or an error.
int cut_fix_against_gap(Environment *env, Problem *lp, MipContext *ctx, MipThread *t,
                        Problem *node_lp, int j, double fl, double down, double up, double gap,
                        int *fixed);

// The stop test of a candidate loop: the time limit, the informational callback (at most
// every 0.5 s, with the share k / count done stored in *progress first) and a progress
// message (format with the seconds, k and count; at most every 10 s under MIPDISPLAY > 0).
struct SeparatorWatch {
    Environment *env;
    MipContext *ctx;
    MipThread *t;
    CallbackInfo *info;     // for the callback
    int where;              // its where-code
    double *progress;       // the context's share done, read by the callback
    const char *message;    // printf format of the progress message
    double started;         // timer seconds at the start of the loop
    double last_callback;
    double last_message;
};
void sep_watch_init(SeparatorWatch *w, Environment *env, MipContext *ctx, MipThread *t,
                    CallbackInfo *info, int where, double *progress, const char *message);
// The watch of a separator on the node LP node_lp of the search's problem lp, with info filled
// for the callback (lp standing for the caller's problem, the thread's index).
void sep_watch_start(SeparatorWatch *w, CallbackInfo *info, Environment *env, Problem *lp,
                     Problem *node_lp, MipContext *ctx, MipThread *t, int where,
                     double *progress, const char *message);
// 0 to go on; at the time limit 107 (with an incumbent) or 108, when the callback asks to
// stop 113 (with an incumbent) or 114.
int sep_watch_check(SeparatorWatch *w, int k, int count);

// Gomory fractional cuts (CutType 4) from the rows of at most limit candidates of the node
// evaluation (the thread's candidate list of basis positions), lp being the MIP problem and
// node_lp its node LP with an optimal basis. *count receives the cuts stored plus the
// candidates whose bounds changed. 0, an error (a library call's negated), a status of the
// bound records or the pool, 107 or 108 at the time limit, 113 or 114 when the informational
// callback asks to stop.
int cut_sep_gomory(Environment *env, Problem *lp, Problem *node_lp, MipContext *ctx,
                   MipThread *t, int limit, CutPool *pool, int slot, int *count);

// Disjunctive cuts (CutType 7) from the splits of at most min(limit, 100) candidates of the
// node evaluation, with the arguments of cut_sep_gomory: per candidate the two branch LPs of an
// equality-form copy of node_lp solved by the dual simplex from the node basis (an empty branch
// fixes the column), and one cut certified by both optimal bases. The caller's parameters are
// not written. *count receives the cuts stored plus the candidates whose bounds changed. 0, an
// error (a library call's negated), a status of the bound records or the pool, 107 or 108 at
// the time limit, 113 or 114 when the informational callback asks to stop.
int cut_sep_disjunctive(Environment *env, Problem *lp, Problem *node_lp, MipContext *ctx,
                        MipThread *t, int limit, CutPool *pool, int slot, int *count);
