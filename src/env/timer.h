// The elapsed-time clock behind time limits and timing reports: seconds since one
// process-wide origin, the first reading of a wrapping 32-bit millisecond counter.
#pragma once
#include <cstdint>

struct Environment;

// Seconds since the origin; both CLOCKTYPE values measure the same wall-clock time.
double timer_elapsed(Environment *env);
double timer_elapsed_cpu();
double timer_ticks_seconds();
// Seconds of the monotonic clock at full resolution, for measuring short stretches of work
// (the origin is arbitrary: only differences mean anything).
double timer_precise_seconds();
// The system's millisecond counter, wrapping every 2^32 ms.
uint32_t timer_counter_ms();
// ((now - origin) mod 2^32) ms in seconds: one wrap of the counter is handled.
double timer_seconds_between(uint32_t origin, uint32_t now);
