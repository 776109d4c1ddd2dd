// The sifting and concurrent optimisers: the drivers behind LPMETHOD and QPMETHOD 5 and 6.
#pragma once

struct Environment;
struct Problem;
struct SiftState;

// The sifting algorithm on one record: initial columns, work-LP solves, phase 1 and phase 2
// series of sifting iterations, and the result carried back to the sifted problem. Every
// parameter it changes reads as before on return. 0, a code not yet reported, or a code
// already reported negated.
int sift_main_loop(SiftState *sift);

// The body of the sifting optimiser; reports its own failure once and returns it (positive).
int sift_opt(Environment *env, Problem *lp);
// Sifting iterations of the last sifting run, and those in phase 1; 0 after a reported error.
int sift_get_it_cnt(Environment *env, Problem *lp, bool phase1);

// The concurrent optimiser behind method 6: threads, clone environments, the race and the
// final solve. 0 or the code, reported once.
int conc_setup(Environment *env, Problem *lp);
// The race on n caller-supplied clone environments; 0 or the code, reported once.
int conc_opt(Environment *env, Environment **clones, Problem *lp, int n);
