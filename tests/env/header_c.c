/* Compiled as C99: the public header must stand on its own in a C program. */
#include "qovra.h"

int qovra_c_open_close(void) {
    int status = -1;
    QVRENVptr env = QVRopenQOVRA(&status);
    if (!env || status != 0) return 1;
    if (QVRcloseQOVRA(&env) != 0 || env != NULL) return 2;
    return 0;
}
