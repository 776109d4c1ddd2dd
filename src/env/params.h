// The parameter registry: a description of every parameter number (type, name, default,
// bounds, where its value lives), built once per environment. Values live in the settings
// blocks of env/settings.h.
#pragma once
#include <cstdint>

struct Environment;
struct HashIndex;

enum ParamType : int32_t { PARAM_VACANT = 0, PARAM_INT = 1, PARAM_DBL = 2, PARAM_STR = 3 };

struct ParamEntry {
    int32_t type;              // ParamType; 0 until the number is defined
    const char *name;          // "QVR_PARAM_..."; "" when hidden; NULL when vacant
    int32_t number;
    int32_t int_default, int_min, int_max;   // type 1
    double dbl_default, dbl_min, dbl_max;    // type 2
    const char *str_default;   // type 3
    int32_t hidden;            // 1 hidden (no name index entry), 0 named
    void *storage;             // int32_t, double or char array inside a settings block
};

constexpr int kParamRanges = 5;

struct ParamRegistry {
    int32_t range_count;               // at most kParamRanges
    int32_t first[kParamRanges];       // first number of each range
    int32_t last[kParamRanges];        // last number of each range
    ParamEntry *entries[kParamRanges]; // entries[r][k] describes number first[r] + k
    HashIndex *name_index;             // over the names of the visible entries
    ParamEntry **visible;              // typed, named entries; the index stores positions here
    int32_t visible_count;
};

int prm_registry_init(Environment *env);
void prm_registry_free(Environment *env);
int prm_init_tables(Environment *env);
