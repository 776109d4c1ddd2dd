// The barrier's record of a problem: a view of the problem's data, the current point, the
// working storage of the iteration, the factor of the normal equations and the dense columns.
// It hangs on the problem between runs only when a run stopped at a limit or an abort, so the
// next run can continue from the kept point; every change of the problem frees it.
//
// Sizes: m rows, n structural columns, n' columns with the range columns of ranged rows
// (n <= n'), N = n' + m positions (columns, then row slacks).
#pragma once

struct CholFactor;
struct Environment;
struct Problem;
struct StopWatch;

// The row-wise copy of the matrix over the n' columns.
struct BarrierRowCopy {
    int *rowbeg;       // row i's entries at rowbeg[i] .. rowbeg[i+1]-1 (m+1)
    int *colind;       // column of each entry
    int *colpos;       // position of each entry in the column-wise arrays
    double *val;       // value of each entry
    int *unit_row;     // per row: 1 when every coefficient of the row is 1.0
};

// The view of the problem. Arrays marked shared point into the problem's LpData (or its
// quadratic objective) and are never freed here; the others are owned.
struct BarrierProblem {
    int m;                   // rows
    int objsen;              // 1 minimise, -1 maximise
    double obj_constant;     // objective offset
    const double *obj;       // shared, n'
    const double *rhs;       // shared, m
    const char *sense;       // shared, m
    const int *matbeg;       // shared: column starts, n'
    const int *matcnt;       // shared: column counts, n'
    const int *matind;       // shared: row index per entry
    const double *matval;    // shared: value per entry
    const double *lb;        // shared, n'
    const double *ub;        // shared, n'
    const double *qdiag;     // shared: Q's diagonal when Q is held separable, else NULL
    int n;                   // structural columns
    int nall;                // n': columns including the range columns
    const int *matend;       // shared: column ends, n'
    int nnz;                 // sum of the column counts over the n' columns
    int *unit_col;           // per column: 1 when every coefficient is exactly 1.0 (also when
                             // the column is empty), n'
    int bound_classes;       // bit 0: some upper bound below 1e20; bit 1: some lower bound
                             // other than 0.0
    int has_dense;           // set when dense columns were found
    int *dense_mark;         // per column: dense mark, zeroed at creation, n'
    int nfree;               // columns with lb <= -1e20 and ub >= 1e20
    int *free_cols;          // those columns, increasing; NULL when nfree is 0
    int ncomp;               // complementarity pairs, written by the iteration loop
    int nthreads;            // barrier thread count at set-up
    BarrierRowCopy rowcopy;  // owned arrays
    int ncones;              // cones of the barrier for quadratic constraints
    int *cone_beg;           // cone k's members at cone_beg[k] .. cone_beg[k+1]-1 (ncones+1)
    int *cone_memb;          // member columns, each cone's head first
    int cone_mode;           // 0 plain; 2 conic
};

// One point of the iteration with its measures.
struct BarrierIterate {
    double *x;               // N: column values, then row slacks
    double *y;               // N: the first m are the row duals
    double *z;               // N: reduced costs of the columns, then duals of the row slacks
    double *s;               // n' upper slacks; only with bound-class bit 0, else NULL
    double *w;               // n' upper duals; same condition
    double xnorm_cols;       // 1-norm of x over the columns
    double xnorm;            // 1-norm of x over columns and slacks
    double ynorm;            // 1-norm of y
    double znorm;            // 1-norm of z
    double compl_total;      // total of the complementary products
    double rp_norm;          // primal residual ||r_p||_1 / tau
    double rd_norm;          // dual residual ||r_d||_1 / tau
    double ru_norm;          // upper-bound residual ||r_u||_1 / tau
    double rel_pinf;         // (||r_p||_1 + ||r_u||_1) / tau / (1 + xnorm)
    double rel_dinf;         // ||r_d||_1 / tau / (1 + ynorm + znorm)
    int pstate;              // primal state: 1 not yet feasible, 2 feasible
    int dstate;              // dual state: 1 not yet feasible, 2 feasible
    double pobj;             // primal objective
    double dobj;             // dual objective
    double gap_res;          // gap residual
    int iter;                // iteration number; -1 in an empty slot
    int mark;                // zero at allocation, cleared by the loop after every update
    double tau;              // homogeneous scaling variable
    double dual_divisor;     // tau as of the last update: divisor of the dual vectors
    double kappa;            // homogeneous complementary variable
};

// A kept point: the safety copy before a risky update, or the best point seen.
struct BarrierSlot {
    BarrierIterate *point;   // owned
    int iter;                // its iteration; -1 when empty
    double merit;            // 1e75 when empty
};

constexpr int kBarrierHistory = 20;      // depth of the measure histories
constexpr int kBarrierTauHistory = 10;   // depth of the tau/kappa history

// The conic iteration's part of the working storage, made by bar_qcp_cone_rows and freed
// with the work record. Positions are N = n' + m (columns, then row slacks); cones hold
// columns only. Rows are factor positions.
struct BarrierConeWork {
    int ncols;               // n': entries of the per-column tables; 0 until they are made
    int **rows;              // per cone head: the cone's row pattern, the sorted union of the
                             // rows of its columns; NULL at other columns
    double **vec;            // per cone head: the rank-one vector over its pattern
    int *nrows;              // n': pattern length at each head
    int *marker;             // n': j for a linear column j, -1 - head for a cone member
    int *row_cone_beg;       // m+1: the cones whose pattern holds row i are listed at
    int *row_cone;           //   row_cone_beg[i] .. row_cone_beg[i+1]-1: the cone,
    int *row_cone_pos;       //   and row i's position in its pattern
    double *theta;           // N: scaling factors (one per cone, on every member)
    double *w;               // n': the cones' scaling points; 1.0 on linear columns
    double *detx;            // per cone: det(x) and det(z) of the current point
    double *detz;
    double *rc;              // N: complementarity right-hand side
    double *lambda;          // N: the scaled point W x
    double *r1;              // N: dual right-hand side of the reduced system
    double *dx2;             // N: the tau column's solution, column part
    double *dy2;             // m: and its row part
    double *t1;              // N: scratch of the cone operators
    double *t2;              // N
    double *t3;              // N
    double *ed;              // N: dual residual of the reduced system during refinement
    double *ep;              // m: and its primal residual
    double *ddx;             // N: a refinement's correction, column part
    double *ddy;             // m: and row part
    double *cvec;            // N: sigma c on the columns, 0 on the row slacks
    double r_tk;             // right-hand side of the tau-kappa pair
    double gap_value;        // kappa + tau times the gap term
};

// The working storage of the iteration.
struct BarrierWork {
    int pfeas_mark;          // sticky: set once the primal state first became 2
    int dfeas_mark;          // sticky: the same for the dual state
    double start_size;       // 1 + largest |entry| of the starting x and s
    double scale_pinf;       // tau (||r_p|| + ||r_u||) at the start, at least 1
    double scale_dinf;       // tau ||r_d|| at the start, at least 1
    double scale_compl;      // complementarity at the start, at least 1
    double scale_gap;        // |tau gap + kappa| at the start, at least 1
    double *dx;              // N
    double *ds;              // n'; upper only
    double *dy;              // N
    double *dz;              // N
    double *dw;              // n'; upper only
    double *corr_xz;         // N: second-order term of the corrector
    double *corr_sw;         // n': second-order term on the upper pairs; upper only
    int pass;                // accepted corrector pass
    int pass_touched;        // variables its correction touched
    double pass_pstep;       // its primal step
    double pass_dstep;       // its dual step
    double pass_merit;       // its merit
    double *dx_best;         // backups of the directions, taken when a pass becomes the best
    double *ds_best;         // upper only
    double *dy_best;
    double *dz_best;
    double *dw_best;         // upper only
    double dtau_best;        // backup of the tau direction
    double dkappa_best;      // backup of the kappa direction
    BarrierSlot safety;      // copy before a risky update
    BarrierSlot best;        // best point seen
    double *rp;              // m: primal residual
    double *rd;              // N: dual residual
    double *ru;              // n': upper-bound residual; upper only
    double *scratch1;        // N
    double *scratch2;        // N
    double min_rp1;          // minima over the run of ||r_p||_1 / tau, ||r_p||_inf / tau,
    double min_rpinf;        // ||r_d||_1 / tau and ||r_d||_inf / tau
    double min_rd1;
    double min_rdinf;
    double hist_compl[kBarrierHistory];   // by iteration modulo 20; start at 1e75
    double hist_gap[kBarrierHistory];
    double hist_pinf[kBarrierHistory];    // (||r_p||_1 + ||r_u||_1) / tau
    double hist_dinf[kBarrierHistory];    // ||r_d||_1 / tau
    double *theta;           // N
    double *av;              // N: the product A v
    double *rhs_ne;          // N: right-hand side of the normal equations
    double *corrector;       // N
    int *pos_mark;           // N: per-position marks (dependent rows among them)
    int pos_mark_count;      // marks set
    double *tau_sol1;        // N: solution of the tau column
    double *tau_sol2;        // N
    int variant;             // 0 plain; nonzero the homogeneous self-dual form
    double dtau;             // tau direction
    double dkappa;           // kappa direction
    double tau_step;         // step applied to tau
    double kappa_step;       // step applied to kappa
    double pred_dtau;        // the predictor's tau and kappa directions
    double pred_dkappa;
    double ratio_norm;       // normaliser of the printed tau/kappa ratio
    double hist_tau_kappa[kBarrierTauHistory];   // by iteration modulo 10
    int nthreads;            // thread count
    double *buffer;          // owned buffer freed with the record
    double last_pstep;       // last primal step
    double last_dstep;       // last dual step
    int xover_flag;          // set at the end of a plain run without Q that iterated
    int conic;               // made for the barrier for quadratic constraints
    BarrierConeWork cone;    // conic only: made by bar_qcp_cone_rows
    double primal_start;     // primal start value of the run's starting point
    double dual_start;       // dual start value of the run's starting point
};

// The dense columns taken out of the normal matrix.
struct DenseColumns {
    int count;               // dense columns
    int *cols;               // their indices (count)
    int *index;              // row-wise index of the dense entries (m + count + 1)
    int *rowind;             // row index per nonzero
    double *val;             // value per nonzero
};

struct BarrierData {
    BarrierProblem *problem; // owned
    BarrierIterate *iterate; // owned
    BarrierWork *work;       // owned
    CholFactor *factor;      // normal-equations factor; owned
    DenseColumns *dense;     // owned; NULL when the problem has none
    Problem *lp;             // the problem the record hangs on; not owned
    StopWatch *stop;         // the running call's stop conditions (its time limit and stop
                             // request), polled by the factorisations; NULL between calls
};

// Makes the record of lp (its slot set) with the view filled; QVRERR_NO_MEMORY with nothing left
// behind.
int bar_create(Environment *env, Problem *lp, BarrierData **out);
// Points the view's shared fields at lp's arrays, copies the counts, sense and constant, and
// links record and problem both ways.
void bar_link_problem(Problem *lp, BarrierData *bd);
void bar_unlink_problem(BarrierData *bd);
// Recomputes the view's counts, classes, free list, unit marks and thread count; with alloc
// also makes its owned arrays. Ends with the cone set-up. 0 or QVRERR_NO_MEMORY.
int bar_problem_setup(Environment *env, BarrierData *bd, int alloc);
int bar_alloc_iterate(BarrierData *bd);
int bar_alloc_work(Environment *env, BarrierData *bd, int conic);
int bar_dense_create(int count, int m, int nnz, DenseColumns **out);
void bar_dense_free(DenseColumns **dense);
// Marks the view's columns of at least BARCOLNZ nonzeros (or of the automatic threshold) as
// dense and lists them in a new bd->dense; nothing below the hidden row threshold. Reads the
// view's row-wise copy. 0 or QVRERR_NO_MEMORY (no column marked then).
int bar_dense_detect(Environment *env, BarrierData *bd);
void bar_free_iterate(BarrierIterate **it);
void bar_free_work(BarrierWork **work);
void bar_free_view(BarrierProblem **bp);
// Frees the record and everything it owns, and clears the problem's slot.
void bar_free(BarrierData **bd);
// Frees the problem's barrier record and clears the slot; nothing when absent.
void bar_free_from_problem(Problem *lp);

// Solves with the normal equations' factor: x = (L D L')^{-1} b over the factor's rows
// (factor positions; the dense columns' rows follow the m rows). Nothing when the factor has
// no rows. Returns the solve's status.
int bar_chol_solve(BarrierData *bd, double *x, const double *b);

// Cone lists of the view (the barrier for quadratic constraints); nothing without quadratic
// constraints. 0 or QVRERR_NO_MEMORY.
int bar_cone_setup(Problem *lp, BarrierProblem *bp);
void bar_cone_free_problem_part(BarrierProblem *bp);
void bar_cone_free_work_part(BarrierData *bd);
// Gives every member of a cone one shared list: the sorted union of the rows of the cone's
// columns. lens and lists (per column of the view) hold each column's own rows on entry,
// lists[j] = matind + matbeg[j]; a cone's list is owned by its first member's slot. Lists made
// before a failure stay for bar_cone_row_patterns_free, which callers run on every way out.
// 0 or QVRERR_NO_MEMORY.
int bar_cone_row_patterns(Environment *env, const BarrierProblem *bp, int *lens,
                          const int **lists);
// Frees the shared lists that were made and clears the other members' pointers.
void bar_cone_row_patterns_free(Environment *env, const BarrierProblem *bp, const int **lists);
// Complementarity of the conic iteration: z_j (x_j - tau lb_j) over the columns (x_j z_j for
// lb_j at or below -1e20), x z over the slacks of rows other than 'E', plus tau kappa.
double bar_complementarity(const BarrierProblem *bp, const BarrierIterate *it);
// The pairs it counts: n' + rows other than 'E' + 1.
int bar_complementarity_count(const BarrierProblem *bp);
