// The parameter registry: a description of every parameter number (type, name, default,
// bounds, where its value lives), built once per environment. Values live in the settings
// blocks of env/settings.h. Ranges are registered in the order 1001-1087, 2000-2072,
// 3001-3026, 5001-5005, 4001-4010; every walk over all parameters follows that order.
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
    double dbl_default, dbl_min, dbl_max;    // type 2; min == max means "no bound test"
    const char *str_default;   // type 3
    int32_t hidden;            // 1 hidden (no name index entry), 0 named
    void *storage;             // int32_t, double or char[kParamStrSize] inside a settings block
};

constexpr int kParamRanges = 5;
constexpr int kParamStrSize = 512;      // storage of a string parameter, terminator included
constexpr int kParamFirstNumber = 1001; // the exported functions refuse numbers outside
constexpr int kParamLastNumber = 5999;  // [first, last] with 1013 before any lookup
constexpr int kParamEcho = 1075;        // hidden: the exported setters echo each value set
constexpr int kParamScrind = 1035;
constexpr int kParamNeverInFiles = 1053;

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

int prm_register_range(Environment *env, int first, int last);
// Describe a number of a registered range; no value is stored (the reset to defaults does).
void prm_define_int(Environment *env, int number, const char *name, int def, int min, int max,
                    int hidden, int32_t *storage);
void prm_define_dbl(Environment *env, int number, const char *name, double def, double min,
                    double max, int hidden, double *storage);
void prm_define_str(Environment *env, int number, const char *name, const char *def, int hidden,
                    char *storage);
// Each registers its range, defines its parameters and clears the callback words of its block.
int prm_register_lp(Environment *env);
int prm_register_mip(Environment *env);
int prm_register_barrier(Environment *env);
int prm_register_network(Environment *env);
int qp_register_params(Environment *env);
// Processors of the machine, read once per process; at least 1.
int prm_processor_count();

ParamEntry *prm_find_entry(const Environment *env, int number);
// The status functions below return 0 or a positive code and print nothing.
int prm_get_type(const Environment *env, int number, int *type);
int prm_get_int(const Environment *env, int number, int *value);
int prm_get_dbl(const Environment *env, int number, double *value);
int prm_get_str(const Environment *env, int number, char *buffer);
int prm_set_int_checked(Environment *env, int number, int value);
int prm_set_dbl_checked(Environment *env, int number, double value);
int prm_set_str(Environment *env, int number, const char *text);
int prm_info_int(const Environment *env, int number, int *def, int *min, int *max);
int prm_info_dbl(const Environment *env, int number, double *def, double *min, double *max);
int prm_info_str(const Environment *env, int number, char *buffer);
int prm_get_name(const Environment *env, int number, char *buffer);
int prm_find_by_name(const Environment *env, const char *name, int *number);
void prm_reset_defaults(Environment *env);
unsigned prm_name_hash(const void *name, unsigned buckets);
int prm_build_name_index(Environment *env);

// The parameter calls of the interface: the number checked against the registered ranges
// (1013), value pointers against NULL (1004), then the prm_* access above. The setters echo
// the new value on the results channel when the parameter echo is on. None of them report.
int prm_set_int_param(Environment *env, int whichparam, int newvalue);
int prm_set_dbl_param(Environment *env, int whichparam, double newvalue);
int prm_set_str_param(Environment *env, int whichparam, const char *newvalue);
int prm_get_int_param(const Environment *env, int whichparam, int *value);
int prm_get_dbl_param(const Environment *env, int whichparam, double *value);
int prm_get_str_param(const Environment *env, int whichparam, char *value);
int prm_info_int_param(const Environment *env, int whichparam, int *defvalue, int *minvalue,
                       int *maxvalue);
int prm_info_dbl_param(const Environment *env, int whichparam, double *defvalue,
                       double *minvalue, double *maxvalue);
int prm_info_str_param(const Environment *env, int whichparam, char *defvalue);
// The number of a parameter by name; *whichparam is -1 when name is NULL.
int prm_get_param_num(const Environment *env, const char *name, int *whichparam);
