// The stop conditions of a long computation outside an optimiser's iteration loop (the
// barrier's orderings and factorisations): the environment's stop-request cell and a deadline
// on the environment's clock. A loop polls through its own StopPoll, which counts steps down
// and reads the cell and the clock only once every kStopPollSteps steps, so a poll per step
// costs a subtraction and a test, and a computation of fewer steps never reads them (its
// caller's own tests see the stop). Several threads may poll one watch, each with its own
// StopPoll: the first that sees a stop records its status in the watch, and from then on
// every reading of the watch returns it at once.
#pragma once

struct Environment;

// The status a stopped computation ends with: the solution statuses of a time limit and of
// an abort (the stop request).
enum StopStatus : int {
    STOP_NONE = 0,
    STOP_TIME_LIMIT = 11,
    STOP_ABORTED = 13,
};

// Steps between two readings of the cell and the clock. A step is a unit of work of a few
// hundred operations at most (a vertex, a list entry, a column, a panel row), so a stop is
// seen within milliseconds.
constexpr int kStopPollSteps = 4096;

struct StopWatch {
    Environment *env;   // whose stop-request cell and clock are read; NULL: never stops
    double deadline;    // timer_elapsed at which the time limit is reached; 1e75 or more: none
    int status;         // STOP_NONE until a stop is seen, then its status (atomic access)
};

// A watch on env's stop request with the deadline `seconds_left` from now (a negative value
// counts as 0; 1e75 or more: no time limit).
StopWatch stop_watch_make(Environment *env, double seconds_left);
// Reads the cell and the clock now: STOP_ABORTED when a stop is requested, else
// STOP_TIME_LIMIT when the deadline has passed, else STOP_NONE. A stop once seen stays.
// NULL is never stopped.
int stop_watch_check(StopWatch *watch);
// The stop seen so far by any poller, without reading the cell or the clock.
int stop_watch_status(const StopWatch *watch);
// Waits while *flag is 0.0 (an acquire load, as thr_spin_while_equal), unless a poller of the
// watch has seen a stop: a thread that waits for the work of another that stopped would wait
// for ever. Returns 0 once the flag is set, else the stop's status.
int stop_wait_flag(const double *flag, const StopWatch *watch);

// One poller's countdown on a watch (NULL: never stops).
struct StopPoll {
    StopWatch *watch;
    int left;           // steps until the next reading
};

inline StopPoll stop_poll_make(StopWatch *watch) { return StopPoll{watch, kStopPollSteps}; }

// Counts `steps` steps done; every kStopPollSteps steps reads the watch. Returns its status.
inline int stop_poll(StopPoll *poll, int steps = 1) {
    if (!poll->watch || (poll->left -= steps) > 0) return STOP_NONE;
    poll->left = kStopPollSteps;
    return stop_watch_check(poll->watch);
}
