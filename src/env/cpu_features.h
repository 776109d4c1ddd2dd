// What the processor offers beyond the base instruction set, for kernels that keep a wider
// form beside their plain one and pick it at run time.
#pragma once

// Whether the 512-bit vector instructions (the foundation set with its double- and
// quad-word, byte- and word- and 128/256-bit-length extensions) and the bit-manipulation and
// population-count instructions that come with them run here, the system saving the vector
// registers. Read from the processor once; the plain forms serve elsewhere.
bool cpu_has_wide_vectors();

// The wide forms are compiled for x86-64 alone, each function under QOVRA_WIDE_TARGET, and
// called only where cpu_has_wide_vectors() holds.
#if defined(__x86_64__) && defined(__GNUC__)
#define QOVRA_WIDE_FORMS 1
#define QOVRA_WIDE_TARGET \
    __attribute__((target("avx512f,avx512dq,avx512bw,avx512vl,bmi,bmi2,popcnt")))
#else
#define QOVRA_WIDE_FORMS 0
#define QOVRA_WIDE_TARGET
#endif
