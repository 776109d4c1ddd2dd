// The first basis of a simplex run: the previous simplex basis, else a builder's basis, else
// the slack basis; with the pieces the builders share: statuses from bounds, the candidate
// ordering, the triangular fill and the collection of primal superbasic columns.
#pragma once

struct Environment;
struct Problem;
struct LpData;

// Per-row record of the triangular fill.
struct CrashRow {
    double thr;   // largest magnitude a later candidate may have here once the row is covered
    int count;    // basic columns with an entry in this row
    int covered;  // a basic column has been assigned to this row
};

void spx_build_start_basis(Environment *env, Problem *lp, int *cstat, int *head, int advind);
void spx_slack_basis(Problem *lp, int *cstat, int *head);
// A factored basis of m columns from the statuses installed in the start record; 0, SPX_NO_BASIS
// (no basis of m columns) or QVRERR_NO_MEMORY.
int spx_advanced_basis(Environment *env, Problem *lp, int *cstat, int *head);
void spx_bound_status(const LpData *d, int j, int *cstat);
void spx_bound_status_by_dj(const LpData *d, int j, int *cstat, const double *dj);
// Completes a partial basis of *nb columns from the ordered candidates.
void spx_crash_fill(Problem *lp, int *cstat, int *head, int *nb, const int *candidates,
                    int ncand, CrashRow *rows, const int *excluded);
// Reorders the candidates by bound class and key; 0 or QVRERR_NO_MEMORY.
int spx_order_candidates(Environment *env, const LpData *d, double *keys, int *candidates,
                         int ncand);
int spx_collect_primal_superbasics(Environment *env, Problem *lp);

// How spx_keep_pivoted treats the rows and the dropped columns.
struct KeepPivotedRule {
    double row_thr;              // thr of every row before the kept columns are counted
    double logical_thr;          // thr of the row of a kept logical or artificial column
    bool bound_status;           // a dropped matrix column takes its bound status (else 0)
    bool recreate_artificials;   // the artificial slots are reset and the kept ones re-made
};
// After a trial factorisation of head[0..*nb): keeps the columns that received a pivot, in
// their order, and sets the CrashRow records from them; a dropped column leaves the basis and,
// unless it is an artificial column, is marked in excluded[].
void spx_keep_pivoted(Problem *lp, int *cstat, int *head, int *nb, const int *slot_flags,
                      const int *row_flags, CrashRow *rows, int *excluded,
                      const KeepPivotedRule &rule);
// Gives every uncovered row an artificial slack column, basic, while fewer than m columns are
// basic and fewer than m logical and artificial columns exist.
void spx_cover_rows(Problem *lp, int *cstat, int *head, int *nb, CrashRow *rows);
