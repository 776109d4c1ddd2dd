// Pieces of the parallel branch-and-cut search that stand on their own: the node numbering
// that keeps sequence numbers unique across threads without a lock, the idle wait of a thread
// with no node to work on, the log file of a thread's clone environment and the timing
// report printed after the threads have joined.
#pragma once
#include <cstdint>

struct Environment;
struct MipContext;
struct RunOptions;
struct MipData;
struct Problem;

// Rounds base up to a multiple of n and gives thread j the first number base + j; the threads
// then advance by n, so thread j hands out base + j + k n. Returns the rounded base. n >= 1.
int mip_bc_node_bases(int base, int n, int *bases);

// Waits while *stop is 0 and the shared tree holds no node, both read with atomic loads; a
// bounded number of pause steps, then a yield of the processor per step.
void mip_bc_wait_work(const int *stop, const MipContext *ctx);

// With a log file on the parent, opens "clone<index>.log" for appending, makes it the clone's
// log file and writes its header line with the problem's name. 0 when the parent has no log
// file or the clone's log is set; QVRERR_FAIL_OPEN_WRITE when the file cannot be opened.
int mip_bc_clone_log(Environment *parent, Environment *clone, const char *problem_name,
                     int index);

// Times of a parallel run for its report: root processing and the parallel phase in real
// seconds, and per thread the time spent in the shared end-of-round section and idle.
struct BcTimes {
    double root_real;
    double parallel_real;
    const double *critical;   // n entries
    const double *spin;       // n entries
};
// Prints the run's timing report on the results channel.
void mip_bc_report(Environment *env, int n, const BcTimes &times);

// The display options of a parallel run, in options (a copy of those in force, which the
// caller installs for the run): MIPDISPLAY 5 would interleave every thread's subproblem log,
// so the run shows 3 with SIMDISPLAY 0 and the warning channel says so once. The caller's
// settings are left as they are.
void mip_bc_display_options(Environment *env, RunOptions *options);

// What one thread of a parallel search works on, made under the environment lock: the clone
// environment's log (as mip_bc_clone_log), a copy of the working problem's node problem in
// the clone environment and a clone MipData of the calling thread's records. 0 or an error
// code, with nothing left made but the clone's log file.
int mip_make_thread_clone(Environment *env, Problem *lp, Environment *clone_env,
                          Problem **clone_lp, MipData **clone_mip, int index);
