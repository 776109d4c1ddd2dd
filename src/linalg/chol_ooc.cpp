// Out-of-core storage of a factor's panels. A factor is held in core for now; its state keeps
// the reset below until the block files arrive.
#include <cstring>

#include "linalg/chol_factor.h"

int chol_ooc_init(Environment *, CholOocState *state) {
    std::memset(state, 0, sizeof *state);
    state->blockdoubles = kOocBlockDoubles;
    state->winbeg = -1;
    state->winend = -1;
    return 0;
}
