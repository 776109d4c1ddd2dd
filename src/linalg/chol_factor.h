// The supernodal LDL' factor shared by the barrier, the factor of Q and the factors of
// quadratic constraints. Its layout and the routines that build it come with the symbolic
// factorisation; what the model and the barrier records need of it is freeing.
#pragma once

struct CholFactor;

// Frees the factor with everything it owns and sets *factor to NULL; NULL is accepted.
void chol_factor_free(CholFactor **factor);
