// The embedded network of an LP as an MPS file: the network is extracted (from the presolved
// problem when there is one), copied whole into an LP of its own and written by the MPS writer.
#include "io/net_emb_write.h"

#include "env/channels.h"
#include "env/env.h"
#include "env/error_codes.h"
#include "env/errors.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "env/timer.h"
#include "io/readcopy.h"
#include "model/model.h"
#include "network/network.h"
#include "presolve/presolve.h"
#include "solve/problem_life.h"
#include "solve/solve.h"

namespace {

// The network as an LP named after it, written in MPS form. 0 or the code, unreported.
int write_network_as_mps(Environment *env, NetProblem *net, const char *name,
                         const char *filename) {
    int status = 0;
    Problem *copy = solve_create_problem(env, &status, name);
    NetExtractMap *map = status ? nullptr : net_x_map_create(env, &status);
    if (!status) status = net_copy_to_lp(env, map, net, copy);
    if (!status) status = rd_write_prob(env, copy, filename, "mps");
    net_x_map_free(&map);
    solve_free_problem(env, &copy);
    return status;
}

}  // namespace

int net_emb_write(Environment *env, Problem *lp, const char *filename) {
    int status = solve_worker_checks(env, &lp);
    if (status) return status;
    const LpSettings *ps = run_lp(env);
    lp_unscale(env, lp);
    Problem *source = lp;
    bool made_here = false;
    if (lp->presolve) {
        source = lp->presolve->reduced;
        if (!source) return Err::NotPresolved;
    } else if (ps->preind) {
        const double t0 = timer_elapsed(env);
        const int presolved = pre_lp_presolve(env, lp, PRESOLVE_FOR_NETWORK);
        if (ps->simdisplay)
            msg_print(env->chan_results, "Presolve time = %7.2f sec.\n", timer_elapsed(env) - t0);
        // A presolve that fails is no error here: the network comes from the problem itself.
        if (!presolved && lp->presolve) {
            made_here = true;
            source = lp->presolve->reduced;
            if (!source) {
                pre_free(env, lp);
                return Err::NotPresolved;
            }
        }
    }
    lp_unscale(env, source);
    NetProblem *net = net_create(env, lp->data->name, &status);
    NetExtractMap *map = status ? nullptr : net_x_map_create(env, &status);
    // Without names: the LP's own would say nothing of the network's nodes and arcs.
    if (!status) status = net_x_extract(env, map, source, net, false);
    net_x_map_free(&map);
    if (!status) status = write_network_as_mps(env, net, lp->data->name, filename);
    net_free(env, &net);
    if (made_here) pre_free(env, lp);
    if (status > 0) {
        err_report(env, &status);
        status = -status;
    }
    return status;
}
