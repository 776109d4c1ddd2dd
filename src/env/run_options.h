// The options of a run: the run's copy of the LP, barrier and MIP settings, which the engines read
// in place of the caller's blocks. The export that starts a run fills it once from the
// caller's settings; a driver that starts a sub-run with a setting of its own (a method, a
// limit, whether a start is used, perturbation, presolve, crossover) copies the options in
// force, adjusts its copy and installs it for the sub-run. The caller's blocks are written by
// the parameter exports alone, so a callback that reads a parameter during a run sees the
// caller's value.
#pragma once

#include "env/env.h"
#include "env/restart_hooks.h"
#include "env/settings.h"

struct Problem;

struct RunOptions {
    LpSettings lp;         // the run's copy of the LP block (1001-1087)
    BarrierSettings bar;   // the run's copy of the barrier block (3001-3026)
    MipSettings mip;       // the run's copy of the MIP block
    // The reader and writer of restart files the export gave the run; NULL: no restart file
    // is read or written. Sub-runs and the threads of a race inherit them with the options.
    const RestartFileHooks *restart_files;
    // Set by the concurrent optimiser for its final solve alone, when the winning dual run
    // showed a feasible point of this problem (or of its presolved form, which has one exactly
    // when the problem has): the dual's verdict of unboundedness on it then needs only its own
    // ray to check. Taken by the dual driver that reads it; NULL otherwise.
    const Problem *feasible_shown;
};

// The LP and barrier settings the engines read: the options of the run in progress, or the
// caller's blocks outside a run.
inline const LpSettings *run_lp(const Environment *env) {
    return env->run ? &env->run->lp : env->lp_settings;
}
inline const BarrierSettings *run_bar(const Environment *env) {
    return env->run ? &env->run->bar : env->bar_settings;
}

// The MIP settings the branch-and-cut search reads: the options of the run in progress, or the
// caller's block outside a run.
inline const MipSettings *run_mip(const Environment *env) {
    return env->run ? &env->run->mip : env->mip_settings;
}

// The restart-file hooks of the run in progress; NULL outside a run or when it has none.
inline const RestartFileHooks *run_restart_files(const Environment *env) {
    return env->run ? env->run->restart_files : nullptr;
}

// A copy of the options in force: the run's, or the caller's settings outside a run.
RunOptions run_options_current(const Environment *env);

// Installs options for the lifetime of the scope and puts the previous ones back after it.
// The options must outlive the scope. A NULL environment installs nothing.
class RunScope {
public:
    RunScope(Environment *env, const RunOptions *options)
        : env_(env), prev_(env ? env->run : nullptr) {
        if (env) env->run = options;
    }
    ~RunScope() {
        if (env_) env_->run = prev_;
    }
    RunScope(const RunScope &) = delete;
    RunScope &operator=(const RunScope &) = delete;

private:
    Environment *env_;
    const RunOptions *prev_;
};

// The scope of a run an export starts: outside a run, the options are filled from the
// caller's settings, given the restart-file hooks (may be NULL) and installed; inside one (an
// export called from a callback) the run's options stay.
class RunStart {
public:
    explicit RunStart(Environment *env, const RestartFileHooks *restart_files = nullptr);
    ~RunStart();
    RunStart(const RunStart &) = delete;
    RunStart &operator=(const RunStart &) = delete;

private:
    Environment *env_;
    bool installed_;
    RunOptions options_;
};
