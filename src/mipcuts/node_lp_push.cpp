// The binary push after an optimal node LP. The push itself is not part of this build: the
// node LP is left exactly as the solve gave it.
#include "mipcuts/node_lp_push.h"

int node_lp_push_binaries(Environment *, Problem *, const char *, double) { return 0; }
