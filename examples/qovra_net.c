/* The library's road for one network request, from C: open an environment, read a network
 * file into a new network problem, solve it by the network simplex, report the outcome,
 * optionally write the network to a second file, free the network and close the environment.
 *
 * Usage: qovra_net network_file [output_file]
 *   network_file  a NET or DIMACS minimum-cost-flow file (.net or .min), plain or .gz
 *   output_file   the network written back in the format its extension names (.net or .min,
 *                 each optionally with .gz; .mps, .lp and .sav write it as an LP)
 * It prints the solution status, the objective, the iteration counts and the first arc
 * flows. */
#include <stdio.h>
#include <stdlib.h>

#include "qovra.h"

/* Arc flows printed on the screen. */
#define SHOWN_ARCS 20

static int report(QVRENVptr env, QVRNETptr net) {
    int narcs = QVRNETgetnumarcs(env, net);
    int shown = narcs < SHOWN_ARCS ? narcs : SHOWN_ARCS;
    size_t room = (size_t)(shown > 0 ? shown : 1);
    double *x = (double *)malloc(sizeof(double) * room);
    int *from = (int *)malloc(sizeof(int) * room);
    int *to = (int *)malloc(sizeof(int) * room);
    int status = x && from && to ? 0 : QVRERR_NO_MEMORY;
    char text[64];
    if (!status) {
        QVRgetstatstring(env, QVRNETgetstat(env, net), text);
        printf("Solution status: %s\n", text);
        printf("Iterations: %d (phase 1: %d)\n", QVRNETgetitcnt(env, net),
               QVRNETgetphase1cnt(env, net));
    }
    double objval = 0.0;
    /* Flows and an objective exist only where the run left a tree. */
    if (!status && !QVRNETgetobjval(env, net, &objval)) {
        printf("Objective: %.10g\n", objval);
        if (shown > 0) status = QVRNETgetx(env, net, x, 0, shown - 1);
        if (shown > 0 && !status) status = QVRNETgetarcnodes(env, net, from, to, 0, shown - 1);
        if (shown > 0 && !status) {
            /* Arcs and nodes by their numbers from 1, as in a DIMACS file. */
            printf("  %8s %8s %8s %20s\n", "arc", "from", "to", "flow");
            for (int j = 0; j < shown; ++j)
                printf("  %8d %8d %8d %20.10g\n", j + 1, from[j] + 1, to[j] + 1,
                       x[j] == 0.0 ? 0.0 : x[j]);
            if (shown < narcs) printf("  ... and %d more arcs\n", narcs - shown);
        }
    }
    free(x);
    free(from);
    free(to);
    return status;
}

int main(int argc, char **argv) {
    if (argc < 2 || argc > 3) {
        fprintf(stderr, "usage: qovra_net network_file [output_file]\n");
        return 2;
    }
    int status = 0;
    QVRENVptr env = QVRopenQOVRA(&status);
    if (!env) {
        fprintf(stderr, "Could not open an environment (%d).\n", status);
        return 1;
    }
    /* The library's messages on the screen, its log included. */
    status = QVRsetintparam(env, QVR_PARAM_SCRIND, 1);
    QVRNETptr net = NULL;
    if (!status) net = QVRNETcreateprob(env, &status, "network");
    if (!status) status = QVRNETreadcopyprob(env, net, argv[1]);
    if (!status) {
        printf("Network '%s': %d nodes, %d arcs\n", argv[1], QVRNETgetnumnodes(env, net),
               QVRNETgetnumarcs(env, net));
        status = QVRNETprimopt(env, net);
    }
    if (!status) status = report(env, net);
    if (!status && argc == 3) status = QVRNETwriteprob(env, net, argv[2], NULL);
    if (net) QVRNETfreeprob(env, &net);
    QVRcloseQOVRA(&env);
    if (status) fprintf(stderr, "qovra_net failed with code %d.\n", status);
    return status ? 1 : 0;
}
