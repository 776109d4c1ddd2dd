// The options of a run, filled from the caller's settings.
#include "env/run_options.h"

#include <cstring>

// Needs a non-null env, since the run_ helpers dereference it to pick the blocks in force.
RunOptions run_options_current(const Environment *env) {
    RunOptions o;
    std::memcpy(&o.lp, run_lp(env), sizeof(LpSettings));
    std::memcpy(&o.bar, run_bar(env), sizeof(BarrierSettings));
    std::memcpy(&o.mip, run_mip(env), sizeof(MipSettings));
    o.restart_files = run_restart_files(env);
    o.feasible_shown = env->run ? env->run->feasible_shown : nullptr;
    return o;
}

RunStart::RunStart(Environment *env, const RestartFileHooks *restart_files)
    : env_(env), installed_(false) {
    // A nested start returns here with options_ unfilled and installed_ false.
    if (!env_valid(env) || env->run) return;
    std::memcpy(&options_.lp, env->lp_settings, sizeof(LpSettings));
    std::memcpy(&options_.bar, env->bar_settings, sizeof(BarrierSettings));
    std::memcpy(&options_.mip, env->mip_settings, sizeof(MipSettings));
    options_.restart_files = restart_files;
    options_.feasible_shown = nullptr;
    // The environment now points into this object, which must therefore outlive the run.
    env->run = &options_;
    installed_ = true;
}

RunStart::~RunStart() {
    // Null restores what the constructor found; without the test, a nested start would end the
    // outer run's options.
    if (installed_) env_->run = nullptr;
}
