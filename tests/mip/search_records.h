// The search's records on a problem as a run makes them before its root, for tests that drive
// the node steps themselves; and bounds of a node problem read through the C interface.
#pragma once
#include <gtest/gtest.h>

#include "env/env.h"
#include "mip/mip.h"
#include "mip/mip_context.h"
#include "mip/mip_thread.h"
#include "mip/node_lp_solve.h"
#include "mip/root_data.h"
#include "model/model.h"
#include "qovra.h"

// MIP data, context, thread and node problem on lp, the root data set and the run's solves
// taken from engines; the records through the three outputs.
inline void attach_search_records(Environment *env, Problem *lp, const NodeLpEngines *engines,
                                  MipContext **ctx, MipThread **th, Problem **node_lp) {
    EXPECT_EQ(mip_data_create(env, lp), 0);
    EXPECT_EQ(mip_context_create(env, lp), 0);
    EXPECT_EQ(mip_thread_create(env, lp), 0);
    EXPECT_EQ(mip_nodelp_create(env, lp, nullptr, nullptr), 0);
    *ctx = lp->mip->context;
    *th = lp->mip->thread;
    EXPECT_EQ(mip_root_data_init(env, lp, *ctx), 0);
    (*ctx)->lp_engines = engines;
    *node_lp = lp->node;
}

// Lower (upper false) or upper bound of column j of a problem.
inline double bound_of(QVRENVptr env, QVRLPptr lp, int j, bool upper) {
    double v = 0;
    EXPECT_EQ(upper ? QVRgetub(env, lp, &v, j, j) : QVRgetlb(env, lp, &v, j, j), 0);
    return v;
}
