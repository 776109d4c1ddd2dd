/* The library's road for one request, from C: open an environment, route the results channel
 * to the screen, report, close. */
#include <stdio.h>

#include "qovra.h"

int main(int argc, char **argv) {
    int status = 0;
    QVRENVptr env = QVRopenQOVRA(&status);
    if (!env) {
        char text[1024];
        if (!QVRgeterrorstring(NULL, status, text)) snprintf(text, sizeof text, "status %d\n", status);
        fputs(text, stderr);
        return 1;
    }
    QVRCHANNELptr results = NULL, warning = NULL, error = NULL;
    QVRgetchannels(env, &results, &warning, &error, NULL);
    QVRaddfpdest(env, results, stdout);
    QVRaddfpdest(env, warning, stderr);
    QVRaddfpdest(env, error, stderr);
    QVRmsg(results, "qovra version %s\n", QVRversion(env));
    (void)argc;
    (void)argv;
    QVRflushstdchannels(env);
    status = QVRcloseQOVRA(&env);
    return status ? 1 : 0;
}
