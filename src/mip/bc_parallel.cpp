// Node numbering, idle wait, clone logs, display settings and the timing report of the
// parallel branch-and-cut search.
#include "mip/bc_parallel.h"

#include <cstdio>
#include <ctime>

#include "env/channels.h"
#include "env/env.h"
#include "env/files.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "env/threads.h"
#include "mip/mip.h"
#include "mip/mip_context.h"
#include "mip/mip_thread.h"
#include "mip/tree.h"
#include "model/mip_records.h"
#include "model/model.h"
#include "model/operations.h"

// With base 10 and n 4, rounded is 13 / 4 * 4 = 12 and the threads start at 12, 13, 14 and 15;
// thread 1 then goes on with 17 and 21. A base that is already a multiple stays as it is.
int mip_bc_node_bases(int base, int n, int *bases) {
    const int rounded = (base + n - 1) / n * n;
    for (int j = 0; j < n; ++j) bases[j] = rounded + j;
    return rounded;
}

namespace {

// Nodes the shared tree holds in memory and in its node files, read without the lock.
int shared_tree_nodes(const MipContext *ctx) {
    const BbTree *tree = ctx->tree;
    if (!tree) return 0;
    // The two counts are loaded one after the other, so the sum is only a hint; a thread takes its
    // node later, under the lock.
    return __atomic_load_n(&tree->set->count, __ATOMIC_ACQUIRE) +
           __atomic_load_n(&tree->disk_nodes, __ATOMIC_ACQUIRE);
}

}  // namespace

// Claims nothing: several threads may wake for one node, and each goes back to its round loop to
// try for it. Without a tree the count is 0, so only stop ends the wait.
void mip_bc_wait_work(const int *stop, const MipContext *ctx) {
    int spins = 0;
    while (__atomic_load_n(stop, __ATOMIC_ACQUIRE) == 0 && shared_tree_nodes(ctx) == 0)
        thr_backoff(&spins);
}

int mip_bc_clone_log(Environment *parent, Environment *clone, const char *problem_name,
                     int index) {
    FILE *parent_log = nullptr;
    msg_get_log_file(parent, &parent_log);
    if (!parent_log) return 0;
    // Large enough for any int index: 5 + 11 + 4 characters and the terminator make 21.
    char name[32];
    std::snprintf(name, sizeof name, "clone%d.log", index);
    FILE *log = std::fopen(name, "a");
    if (!log) return QVRERR_FAIL_OPEN_WRITE;
    // Must come before the header is printed, which goes out through the clone's own log channel.
    msg_set_log_file(clone, log);
    char when[kFioTimeTextSize];
    msg_print(clone->chan_log, "\nLog for '%s' Clone_%d (V%s) %s\n",
              problem_name ? problem_name : "", index, clone->version,
              fio_time_text(std::time(nullptr), when));
    msg_flush_channel(clone->chan_log);
    return 0;
}

void mip_bc_report(Environment *env, int n, const BcTimes &times) {
    double critical = 0.0, spin = 0.0;
    for (int j = 0; j < n; ++j) {
        critical += times.critical[j];
        spin += times.spin[j];
    }
    Channel *out = env->chan_results;
    msg_print(out, "\nRoot node processing (before b&c):\n");
    msg_print(out, "  Real     time             = %7.2f\n", times.root_real);
    msg_print(out, "Parallel b&c, %d threads:\n", n);
    msg_print(out, "  Real     time             = %7.2f\n", times.parallel_real);
    msg_print(out, "  Critical time (total)     = %7.2f\n", critical);
    // Averaged where critical is summed: idle times of 1, 2, 3 and 2 seconds print as 2.00. n must
    // be at least 1.
    msg_print(out, "  Spin     time (average)   = %7.2f\n", spin / n);
    msg_print(out, "                              -------\n");
    // Critical and spin time already lie within parallel_real, so they are not added again.
    msg_print(out, "Total (root+branch&cut)     = %7.2f sec.\n",
              times.root_real + times.parallel_real);
    msg_flush_channel(out);
}

void mip_bc_display_options(Environment *env, RunOptions *options) {
    // Levels other than 5 pass through unchanged.
    if (options->mip.mipdisplay != 5) return;
    options->mip.mipdisplay = 3;
    options->lp.simdisplay = 0;
    msg_print(env->chan_warning, "Subproblem optimization logging appears only in clone logs.\n");
}

// Both outputs are nulled first because the calling thread's cleanup tests them even after a
// failure here.
int mip_make_thread_clone(Environment *env, Problem *lp, Environment *clone_env,
                          Problem **clone_lp, MipData **clone_mip, int index) {
    *clone_lp = nullptr;
    *clone_mip = nullptr;
    int status = mip_bc_clone_log(env, clone_env, lp->data->name, index);
    if (!status) status = mip_nodelp_clone(clone_env, lp->node, clone_lp);
    if (!status) {
        *clone_mip = mip_clone_mipdata(*clone_lp, lp->mip->thread, lp->mip->work, &status);
        if (status) lp_free_model_problem(clone_env, clone_lp);
    }
    return status;
}
