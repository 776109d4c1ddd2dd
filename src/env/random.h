// The per-environment pseudo-random generator: s <- s * 1103515245 + 12345 (mod 2^32), value
// (s >> 16) & 32767. Its sequence is fixed by the seed, so runs that set the seed repeat.
#pragma once
#include <cstdint>

struct Environment;

void rng_set_seed(Environment *env, uint32_t seed);
void rng_get_seed(Environment *env, uint32_t *seed);
double rng_next_double(Environment *env);   // next value / 32768, in [0, 1)
int rng_next_int(Environment *env);         // next value, 0..32767
int rng_next_int_state(uint32_t *state);    // the same generator on a caller-held state
