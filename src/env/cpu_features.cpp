#include "env/cpu_features.h"

namespace {

bool read_wide_vectors() {
#if defined(__x86_64__) && defined(__GNUC__)
    // The compiler's check asks the system too, so a processor whose registers the system
    // does not save reads as without them.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
           __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl") &&
           __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") &&
           __builtin_cpu_supports("popcnt");
#else
    return false;
#endif
}

}  // namespace

bool cpu_has_wide_vectors() {
    static const bool wide = read_wide_vectors();
    return wide;
}
