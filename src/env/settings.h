// The environment's settings blocks: the current values of the parameters by range.
// Every subsystem reads its own block directly by field.
#pragma once
#include <cstdint>
#include <cstdio>

struct LpSettings {
    FILE *logfile;        // QVRsetlogfile; must stay the first field
    int32_t predisp;      // 1043 PREDISP: print presolve's infeasible/unbounded codes
    int32_t scrind;       // 1035 SCRIND
    int32_t threads;      // 1067 THREADS
    int32_t clocktype;    // 1006 CLOCKTYPE
};

struct MipSettings {
    int32_t placeholder;
    int32_t mipthreads;   // 2014 MIPTHREADS; 0: use THREADS
};

struct BarrierSettings {
    int32_t placeholder;
    int32_t barthreads;   // 3016 BARTHREADS; 0: use THREADS
};

struct QpSettings {
    int32_t placeholder;
};

struct NetSettings {
    int32_t placeholder;
};
