// What the dual and primal simplex drivers share: the arguments a caller hands a run.
#pragma once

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
