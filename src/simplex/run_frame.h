// What the dual and primal simplex drivers share: the arguments a caller hands a run, and the
// frame of a run around the method's own set-up and iteration: the entry, the stop tests at
// the top of every iteration, the batch pass, the tail of every iteration (restart file,
// elapsed-time line, stall test, counts), the re-solves on unscaled and scaled data, and the
// end of the call (the final basis stored, the recovery file, the messages and the limits).
#pragma once
#include <cstdint>

struct Environment;
struct Problem;
struct LpSettings;
struct SolutionState;
struct ProgressMonitor;

// The arguments of one call of a simplex driver (dual_simplex, primal_simplex): where its
// iteration counts go on from, its clock, its pricing, and the two values it shares with the
// caller's other runs of the same optimisation. Fields left out of a designated initializer
// take the defaults below.
struct SimplexRunArgs {
    int iteration_base = 0;          // iteration count the run's counts go on from
    int phase1_base = 0;             // phase-1 iteration count the run's counts go on from
    double start_time = 0.0;         // timer_elapsed at the optimisation's start: the time
                                     // limit and the elapsed-time lines count from it; 0.0
                                     // when the caller keeps no time
    int pricing_kind = 0;            // DualPricingKind or PrimalPricingKind of the run
    double *markowitz = nullptr;     // in: the factor's Markowitz threshold; out: the one in
                                     // use at the end; never NULL
    int stop_at_start = 0;           // nonzero: the run makes no iteration and ends as
                                     // stopped (an earlier solve of the same optimisation was
                                     // stopped, or the caller wants the set-up and finish only)
    int *resolve_allowed = nullptr;  // in and out: 1 from the optimiser's entry; cleared when
                                     // the run's last re-solve (on scaled data) starts, so
                                     // that a later run with the same flag makes none; never
                                     // NULL
};

// The method a driver runs; it picks the state, the change note and the messages of the
// frame's steps.
enum class SpxMethod { Dual, Primal };

// What one driver call keeps across its stages: the first solve (stage 0), the re-solve on
// unscaled data (stage 1) and the last re-solve on scaled data (stage 2). Each stage starts
// again from the method's set-up and carries the counts on.
struct SpxRunFrame {
    Environment *env;            // the environment of the call
    Problem *lp;                 // the problem being solved
    const LpSettings *ps;        // the environment's settings
    SpxMethod method;            // the driver's method
    int stage;                   // 0, 1 or 2 as above
    int scaling;                 // scaling mode of each (re)start: SCAIND, -1 unscaled, 0
    int advanced;                // advanced-start flag of the starting basis: ADVIND, then 1
    int kind;                    // pricing kind of each (re)start
    int iteration_base;          // iteration count each (re)start goes on from
    int phase1_base;             // phase-1 iteration count each (re)start goes on from
    int xover[4];                // crossover counts carried into each (re)start: primal
                                 // pushes and exchanges, dual pushes and exchanges
    int stop;                    // make no further iteration: from the arguments; the norm
                                 // initialisation sets it when the time limit passes
    double start_time;           // from the arguments
    double *markowitz;           // from the arguments
    int *resolve_allowed;        // from the arguments
    uint32_t seed;               // the environment's random seed at entry, put back at the end
    int first_end_test;          // iteration of the call's first end test; -1 before it
    int check_iteration;         // iteration of the last elapsed-time test
    double check_time;           // time of the last elapsed-time line
    int log_refactors;           // refactorisation count at the last summary log line
    int log_phase;               // phase at the previous iteration
    bool basis_built;            // a starting basis was built: a recovery file may be written
    int crossover_stopped;       // the crossover of the start stopped on a limit; its point
                                 // stands in the start record
    double cleanup_tol;          // minimum step of the superbasic clean-up loops, negated;
                                 // 1e-10, raised tenfold while superbasics remain
    int restorations;            // end-test resumes: restorations of the tolerances
    int second_end_test;         // end-test resumes of the method's other test: fixed-row
                                 // checks (dual) or reinclusions of dropped columns (primal)
    int saved_end_tests[2];      // the two counts above at the unscaled re-solve's start
    double saved_markowitz;      // *markowitz at the unscaled re-solve's start
    double saved_tol[4];         // the state's tolerances at a re-solve's start, in the order
                                 // of spx_frame_state_tolerances
    int resolve_itlim;           // iteration limit of the unscaled re-solve
    int resolve_cap;             // trunc(1.025 x iterations) + 20 at the unscaled re-solve's
                                 // start: its limit when the basis is ill-conditioned
    double resolve_scale;        // |objective| + 1 at the unscaled re-solve's start
};

// The batch stretch of a method (spx_batch_dual, spx_batch_primal).
using SpxBatchFn = int (*)(Environment *env, Problem *lp, int *last_point, double *last_time,
                           double start_time);

// Entry of a call: the frame from the arguments and the settings; the problem's adaptive
// tolerances brought up to their parameters (spx_save_limits); the seed kept; the count of
// the superbasic variables another method left, when the display asks.
void spx_frame_open(SpxRunFrame *f, Environment *env, Problem *lp, SpxMethod method,
                    const SimplexRunArgs &args);
// A run, or a stage of one, starts: the status of the last run goes, and so does the other
// simplex method's state, which the run makes wrong; a primal run also loads the solution's
// basic values afresh. The driver drops the records of other methods before the run.
void spx_frame_run_starts(SpxRunFrame *f);
// Start of the first stage: the run starts as above, every phase is open to a batch pass
// again, the random seed is 1.
void spx_frame_start(SpxRunFrame *f);

// The state's feasibility and optimality tolerances a re-solve keeps, in a fixed order: the
// dual's feasibility, optimality, dual base and dual tolerance; the primal's feasibility,
// bound base, bound and optimality tolerance.
void spx_frame_state_tolerances(const SpxRunFrame *f, double tol[4]);

// The records of a (re)start: the run records at the frame's scaling and Markowitz threshold,
// the method's state with its parameters for the frame's pricing kind, the counts the stage
// goes on from; in a re-solve the tolerances it keeps (in the unscaled re-solve its iteration
// limit); the bounds checked and the fixed columns moved out. 0 or the code.
int spx_frame_open_records(SpxRunFrame *f);
// The starting basis of a (re)start, by the frame's advanced-start flag. True when the start
// holds values but no basis: the method's crossover makes the basis from them, and
// *xover_start is the time it starts at.
bool spx_frame_start_basis(SpxRunFrame *f, double *xover_start);
// A run whose crossover is due while the stop flag is set ends before it: no factor, status
// aborted, neither feasibility known.
void spx_frame_stop_before_crossover(SpxRunFrame *f);

// True when the run stops before the next iteration: pending (a stop already decided), the
// iteration limit, the stop flag, the LP callback (asked with the method's callback place),
// the stop request, and every 25th iteration the time limit.
bool spx_frame_stop_due(SpxRunFrame *f, bool pending);
// Status of a run stopped by spx_frame_stop_due: the iteration limit, else the time limit,
// else aborted.
int spx_frame_stop_status(const SpxRunFrame *f);
// The batch pass of a phase, when it is due: on a fresh factor, once per phase, with the
// batch setting at least min_setting. *phase is the state's phase, read again after the
// pass; *stopped tells that the pass stopped on a limit or the callback. 0 or the pass's code.
int spx_frame_batch_pass(SpxRunFrame *f, const int *phase, int min_setting, SpxBatchFn pass,
                         bool *stopped);
// The tail of every iteration: the periodic restart file, the elapsed-time line, the stall
// test and the counts (the phase-1 count by *phase, read after the stall test, which may
// change it). 0 or the code of the stall test.
int spx_frame_iteration_tail(SpxRunFrame *f, ProgressMonitor *progress, const int *phase);

// The iteration and crossover counts a (re)start goes on from: those reached so far.
void spx_frame_carry_counts(SpxRunFrame *f, const SolutionState *sol);
void spx_frame_set_feasibility(Problem *lp, int primal, int dual);

// The re-solves at the end of a stage, after the method's finish of the stage: on scaled
// data after an optimum the unscaled data refuse (or an unproven verdict), the unscaled
// re-solve; on data the caller left unscaled after an unproven verdict, the last stage at
// once; after a stopped or singular unscaled re-solve, the last stage. Returns the stage
// that starts (with *k 0 and the frame set up for it), or 0 when none does.
int spx_frame_resolve(SpxRunFrame *f, int *k, bool unproven);
// The end of a call that no re-solve follows: the final basis stored as the problem's next
// start, the recovery file after a shortage of memory, the crossover's point as the solution
// when the crossover stopped, the superbasis message, the cached inverse row emptied, the
// adaptive tolerances updated, contradictory bounds turned into infeasibility.
void spx_frame_finish(SpxRunFrame *f, int *k);
