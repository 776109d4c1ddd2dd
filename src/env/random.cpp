/*
 * Draws pseudo-random numbers by stepping a 32-bit state; integer and double draws on an
 * environment share its random_seed, so their order matters.
 */
#include "env/random.h"

#include "env/env.h"

void rng_set_seed(Environment *env, uint32_t seed) { env->random_seed = seed; }

void rng_get_seed(Environment *env, uint32_t *seed) { *seed = env->random_seed; }

int rng_next_int_state(uint32_t *state) {
    *state = *state * 1103515245u + 12345u;   // unsigned: wraps modulo 2^32
    // State 1 steps to 1103527590, which yields 16838.
    return static_cast<int>((*state >> 16) & 32767u);
}

int rng_next_int(Environment *env) { return rng_next_int_state(&env->random_seed); }

double rng_next_double(Environment *env) { return rng_next_int(env) / 32768.0; }
