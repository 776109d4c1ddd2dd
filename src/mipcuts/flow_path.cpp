// Flow path cuts: paths of variable-bound flow rows. This build finds none yet.
#include "mipcuts/cut_families.h"

int cut_sep_flow_path(Environment *, Problem *, Problem *, MipContext *, int, CutPool *, int,
                      int *count) {
    *count = 0;
    return 0;
}
