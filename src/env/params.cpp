// The parameter registry and the exported parameter functions. The registry describes each
// number; the values live in the environment's settings blocks, which the optimisers read
// directly. Inner routines return positive codes without printing; the exports report them.
#include "env/params.h"

#include <cstring>

#include "env/channels.h"
#include "env/env.h"
#include "env/error_codes.h"
#include "env/errors.h"
#include "env/hash_index.h"
#include "env/memory.h"
#include "env/name_table.h"
#include "env/settings.h"
#include "env/threads.h"

// Environments are opened for every worker of a parallel run, so the count is asked once.
int prm_processor_count() {
    // The local static is initialised on the first call, and concurrent first calls wait for it,
    // so later environments reuse the stored count.
    static const int count = thr_processor_count(2100000000);
    return count;
}

// Zeroing leaves no ranges and a null name index, so every lookup fails until the tables are
// built. Nothing is freed here, so a filled registry must go through prm_registry_free first.
int prm_registry_init(Environment *env) {
    std::memset(&env->registry, 0, sizeof env->registry);
    return 0;
}

void prm_registry_free(Environment *env) {
    ParamRegistry *reg = &env->registry;
    // All slots are visited, not just range_count of them; slots never registered still hold the
    // null from prm_registry_init. The names, default strings and value storage are only pointed
    // to by the entries and are not released here.
    for (int r = 0; r < kParamRanges; ++r) mem_free(&reg->entries[r]);
    hash_free(&reg->name_index);
    mem_free(&reg->visible);
    reg->visible_count = 0;
    reg->range_count = 0;
}

// Slots are handed out in call order, which fixes the order of every walk. A sixth range or an
// inverted one gets the same code as a failed allocation.
int prm_register_range(Environment *env, int first, int last) {
    ParamRegistry *reg = &env->registry;
    if (reg->range_count >= kParamRanges || last < first) return QVRERR_NO_MEMORY;
    int n = last - first + 1;
    ParamEntry *e = alloc_zeroed<ParamEntry>(static_cast<size_t>(n));
    if (!e) return QVRERR_NO_MEMORY;
    for (int k = 0; k < n; ++k) e[k].number = first + k;   // type 0, no name, no storage
    // The slot is claimed only after the allocation has succeeded, so a failure leaves the
    // registered ranges as they were.
    int r = reg->range_count++;
    reg->first[r] = first;
    reg->last[r] = last;
    reg->entries[r] = e;
    return 0;
}

// Entries are stored densely, so the offset from the range's first number is the index: in the
// range 2000-2072, number 2038 is entry 38. Numbers between ranges give null, but a number inside
// a range that was never defined gives a non-null entry of type PARAM_VACANT.
ParamEntry *prm_find_entry(const Environment *env, int number) {
    const ParamRegistry *reg = &env->registry;
    ParamEntry *found = nullptr;
    for (int r = 0; r < reg->range_count; ++r)
        if (number >= reg->first[r] && number <= reg->last[r])
            found = &reg->entries[r][number - reg->first[r]];
    return found;
}

// A definition of a number outside every registered range is a slip in the tables; the
// walk over all parameters in the tests finds it, so it is dropped here.
static ParamEntry *define_entry(Environment *env, int number, const char *name, int hidden,
                                int type, void *storage) {
    // The name and storage pointers are kept, not copied, so both must outlive the registry.
    // Defining the same number twice overwrites the first description.
    ParamEntry *e = prm_find_entry(env, number);
    if (!e) return nullptr;
    e->type = type;
    e->name = name;
    e->hidden = hidden;
    e->storage = storage;
    return e;
}

// The default is not compared with the bounds here or in prm_reset_defaults, so the caller must
// pass one that lies inside them.
void prm_define_int(Environment *env, int number, const char *name, int def, int min, int max,
                    int hidden, int32_t *storage) {
    ParamEntry *e = define_entry(env, number, name, hidden, PARAM_INT, storage);
    if (!e) return;
    e->int_default = def;
    e->int_min = min;
    e->int_max = max;
}

void prm_define_dbl(Environment *env, int number, const char *name, double def, double min,
                    double max, int hidden, double *storage) {
    ParamEntry *e = define_entry(env, number, name, hidden, PARAM_DBL, storage);
    if (!e) return;
    e->dbl_default = def;
    e->dbl_min = min;
    e->dbl_max = max;
}

void prm_define_str(Environment *env, int number, const char *name, const char *def, int hidden,
                    char *storage) {
    ParamEntry *e = define_entry(env, number, name, hidden, PARAM_STR, storage);
    // The default is later copied with strcpy into storage of kParamStrSize bytes, so it must be
    // non-null and at most 511 characters long.
    if (e) e->str_default = def;
}

// This check guards the casts of the storage pointer in the accessors. A wrong type looks the same
// to callers as an unknown number, and vacant entries match none of the three value types.
static ParamEntry *typed_entry(const Environment *env, int number, int type) {
    ParamEntry *e = prm_find_entry(env, number);
    return e && e->type == type ? e : nullptr;
}

// Unlike the value getters, this succeeds for an undefined number inside a range and hands back
// PARAM_VACANT.
int prm_get_type(const Environment *env, int number, int *type) {
    const ParamEntry *e = prm_find_entry(env, number);
    if (!e) return QVRERR_BAD_PARAM_NUM;
    *type = e->type;
    return 0;
}

int prm_get_int(const Environment *env, int number, int *value) {
    const ParamEntry *e = typed_entry(env, number, PARAM_INT);
    if (!e) return QVRERR_BAD_PARAM_NUM;
    // With a null pointer the call only tells whether the number is a defined integer parameter.
    if (value) *value = *static_cast<const int32_t *>(e->storage);
    return 0;
}

int prm_get_dbl(const Environment *env, int number, double *value) {
    const ParamEntry *e = typed_entry(env, number, PARAM_DBL);
    if (!e) return QVRERR_BAD_PARAM_NUM;
    if (value) *value = *static_cast<const double *>(e->storage);
    return 0;
}

int prm_get_str(const Environment *env, int number, char *buffer) {
    const ParamEntry *e = typed_entry(env, number, PARAM_STR);
    if (!e) return QVRERR_BAD_PARAM_NUM;
    // The caller's buffer needs kParamStrSize bytes, since the setter accepts values that fill the
    // storage completely.
    if (buffer) std::strcpy(buffer, static_cast<const char *>(e->storage));
    return 0;
}

int prm_set_int_checked(Environment *env, int number, int value) {
    const ParamEntry *e = typed_entry(env, number, PARAM_INT);
    if (!e) return QVRERR_BAD_PARAM_NUM;
    // Both bounds are inclusive, and a refused value leaves the old one in place. Equal bounds are
    // still tested here, unlike for doubles: with both at 0, only 0 is accepted.
    if (value < e->int_min) return QVRERR_PARAM_TOO_SMALL;
    if (value > e->int_max) return QVRERR_PARAM_TOO_BIG;
    *static_cast<int32_t *>(e->storage) = value;
    return 0;
}

int prm_set_dbl_checked(Environment *env, int number, double value) {
    const ParamEntry *e = typed_entry(env, number, PARAM_DBL);
    if (!e) return QVRERR_BAD_PARAM_NUM;
    // Equal bounds mean "unbounded"; otherwise the negated tests also refuse NaN.
    if (e->dbl_min != e->dbl_max) {
        // Any comparison with NaN is false, so for a bounded parameter NaN fails this first test
        // and is reported as too small.
        if (!(e->dbl_min <= value)) return QVRERR_PARAM_TOO_SMALL;
        if (!(value <= e->dbl_max)) return QVRERR_PARAM_TOO_BIG;
    }
    *static_cast<double *>(e->storage) = value;
    return 0;
}

int prm_set_str(Environment *env, int number, const char *text) {
    const ParamEntry *e = typed_entry(env, number, PARAM_STR);
    if (!e) return QVRERR_BAD_PARAM_NUM;
    // The text must be non-null here; prm_set_str_param tests that before calling.
    size_t len = std::strlen(text);
    // Room is kept for the terminator: 511 characters fit, 512 are refused, and the old value
    // survives a refusal.
    if (len > kParamStrSize - 1) return QVRERR_STR_PARAM_TOO_LONG;
    std::memcpy(e->storage, text, len + 1);
    return 0;
}

int prm_info_int(const Environment *env, int number, int *def, int *min, int *max) {
    const ParamEntry *e = typed_entry(env, number, PARAM_INT);
    if (!e) return QVRERR_BAD_PARAM_NUM;
    // Each output is optional, so a caller can ask for a single one of the three.
    if (def) *def = e->int_default;
    if (min) *min = e->int_min;
    if (max) *max = e->int_max;
    return 0;
}

int prm_info_dbl(const Environment *env, int number, double *def, double *min, double *max) {
    const ParamEntry *e = typed_entry(env, number, PARAM_DBL);
    if (!e) return QVRERR_BAD_PARAM_NUM;
    if (def) *def = e->dbl_default;
    if (min) *min = e->dbl_min;
    if (max) *max = e->dbl_max;
    return 0;
}

int prm_info_str(const Environment *env, int number, char *buffer) {
    const ParamEntry *e = typed_entry(env, number, PARAM_STR);
    if (!e) return QVRERR_BAD_PARAM_NUM;
    if (buffer) std::strcpy(buffer, e->str_default);
    return 0;
}

int prm_get_name(const Environment *env, int number, char *buffer) {
    // Clearing the buffer first means an unknown number, or an entry without a name, leaves an
    // empty string rather than old contents.
    if (buffer) buffer[0] = '\0';
    const ParamEntry *e = prm_find_entry(env, number);
    if (!e) return QVRERR_BAD_PARAM_NUM;
    if (buffer && e->name) std::strcpy(buffer, e->name);
    return 0;
}

int prm_find_by_name(const Environment *env, const char *name, int *number) {
    *number = -1;
    const ParamRegistry *reg = &env->registry;
    // The index is null until prm_build_name_index has run, and again after prm_registry_free.
    if (!reg->name_index) return QVRERR_BAD_PARAM_NAME;
    // The index yields a position in the visible array, not a parameter number, so one more step
    // maps it to the entry. Hidden parameters have no position and cannot be found by name.
    int pos = hash_find(reg->name_index, name);
    if (pos < 0) return QVRERR_BAD_PARAM_NAME;
    *number = reg->visible[pos]->number;
    return 0;
}

// Values are written straight to storage, with no echo and without applying the screen indicator
// to the channels.
void prm_reset_defaults(Environment *env) {
    const ParamRegistry *reg = &env->registry;
    for (int r = 0; r < reg->range_count; ++r) {
        for (int k = 0, n = reg->last[r] - reg->first[r] + 1; k < n; ++k) {
            const ParamEntry *e = &reg->entries[r][k];
            switch (e->type) {
            case PARAM_INT: *static_cast<int32_t *>(e->storage) = e->int_default; break;
            case PARAM_DBL: *static_cast<double *>(e->storage) = e->dbl_default; break;
            case PARAM_STR: std::strcpy(static_cast<char *>(e->storage), e->str_default); break;
            // Vacant entries have no storage and must be skipped.
            default: break;
            }
        }
    }
}

// Each character, read as a signed byte, is XORed in at byte position i mod 4.
unsigned prm_name_hash(const void *name, unsigned buckets) {
    // "AB" gives 0x41 ^ (0x42 << 8) = 0x4241. The fifth character lands on the first one's byte
    // again, so equal characters four places apart cancel there. A byte of 0x80 or more is
    // sign-extended and also flips the bytes above its position. The bucket count must not be
    // zero.
    uint32_t h = 0;
    const char *p = static_cast<const char *>(name);
    for (unsigned i = 0; p[i]; ++i) {
        int32_t c = static_cast<signed char>(p[i]);
        h ^= static_cast<uint32_t>(c) << (8 * (i % 4));
    }
    return h % buckets;
}

int prm_build_name_index(Environment *env) {
    ParamRegistry *reg = &env->registry;
    int count = 0;
    for (int r = 0; r < reg->range_count; ++r)
        for (int k = 0, n = reg->last[r] - reg->first[r] + 1; k < n; ++k)
            count += reg->entries[r][k].type != PARAM_VACANT && !reg->entries[r][k].hidden;
    // The first pass counted so that the array fits exactly; the second pass must use the same
    // condition, or it would write past the end or leave slots unset.
    reg->visible = alloc_array<ParamEntry *>(static_cast<size_t>(count));
    if (!reg->visible) return QVRERR_NO_MEMORY;
    int pos = 0;
    for (int r = 0; r < reg->range_count; ++r)
        for (int k = 0, n = reg->last[r] - reg->first[r] + 1; k < n; ++k) {
            ParamEntry *e = &reg->entries[r][k];
            if (e->type != PARAM_VACANT && !e->hidden) reg->visible[pos++] = e;
        }
    reg->visible_count = count;
    int status = 0;
    reg->name_index = hash_create(prm_name_hash, names_equal, count, &status);
    if (!reg->name_index) return status;
    for (int i = 0; i < count; ++i) {
        // The stored value i is the position in visible, so that array must not be reordered once
        // the index exists. On failure the array and the partly filled index stay in the registry
        // for prm_registry_free.
        status = hash_insert(reg->name_index, reg->visible[i]->name, i);
        if (status) return status;
    }
    return 0;
}

// The index is built after all five registrations because it walks every range, and the first
// failure skips the remaining steps. The reset comes last, as it needs each entry's storage and
// default; before it, no parameter value has been set here.
int prm_init_tables(Environment *env) {
    int status = prm_register_lp(env);
    if (!status) status = prm_register_mip(env);
    if (!status) status = prm_register_barrier(env);
    if (!status) status = prm_register_network(env);
    if (!status) status = qp_register_params(env);
    if (!status) status = prm_build_name_index(env);
    if (status) return status;
    env->lp_settings->logfile = nullptr;
    prm_reset_defaults(env);
    return 0;
}

// This is only a coarse window: 1500 passes it and is then refused by the entry lookup with the
// same code.
static bool outside_numbers(int number) {
    return number < kParamFirstNumber || number > kParamLastNumber;
}

static bool echo_on(const Environment *env) {
    // The lookup's status is ignored; if the echo parameter is not defined, the initial 0 stands
    // and echo counts as off.
    int echo = 0;
    prm_get_int(env, kHiddenParamEcho, &echo);
    return echo != 0;
}

// Standard output joins (or leaves) the results, warning and error channels; the log
// channel is left alone, and a channel that already writes to standard output gets no second copy.
static void apply_screen_indicator(Environment *env, int value) {
    Channel *order[] = {env->chan_results, env->chan_warning, env->chan_error};
    for (Channel *c : order) {
        if (value) {
            if (!msg_channel_has_stdout(c)) msg_add_file_dest(c, stdout);
        } else {
            msg_del_file_dest(c, stdout);
        }
    }
}

int prm_set_int_param(Environment *env, int whichparam, int newvalue) {
    int status = 0;
    if (outside_numbers(whichparam)) status = QVRERR_BAD_PARAM_NUM;
    else status = prm_set_int_checked(env, whichparam, newvalue);
    if (status) goto done;
    // The channels change before the echo is printed, so switching the indicator on can show its
    // own echo on the screen, and switching it off keeps that echo away from it.
    if (whichparam == QVR_PARAM_SCRIND) apply_screen_indicator(env, newvalue);
    // The echo switch is read after the store, so turning echo on reports itself while turning it
    // off is silent.
    if (echo_on(env)) msg_print(env->chan_results, "Parameter %d set to %d.\n", whichparam, newvalue);
done:
    return status;
}

int prm_set_dbl_param(Environment *env, int whichparam, double newvalue) {
    int status = 0;
    if (outside_numbers(whichparam)) status = QVRERR_BAD_PARAM_NUM;
    else status = prm_set_dbl_checked(env, whichparam, newvalue);
    // The message shows six significant digits, so 0.123456789 is echoed as 0.123457 although the
    // full value is stored.
    if (!status && echo_on(env))
        msg_print(env->chan_results, "Parameter %d set to %g.\n", whichparam, newvalue);
    return status;
}

int prm_set_str_param(Environment *env, int whichparam, const char *newvalue) {
    int status = 0;
    // The null test comes first, so a null text with a bad number is reported as a null pointer.
    if (!newvalue) status = QVRERR_NULL_POINTER;
    else if (outside_numbers(whichparam)) status = QVRERR_BAD_PARAM_NUM;
    else status = prm_set_str(env, whichparam, newvalue);
    if (!status && echo_on(env))
        msg_print(env->chan_results, "Parameter %d set to \"%s\".\n", whichparam, newvalue);
    return status;
}

int prm_get_int_param(const Environment *env, int whichparam, int *value) {
    int status = 0;
    // The inner getter accepts null as a pure check; this call refuses it.
    if (!value) status = QVRERR_NULL_POINTER;
    else if (outside_numbers(whichparam)) status = QVRERR_BAD_PARAM_NUM;
    else status = prm_get_int(env, whichparam, value);
    return status;
}

int prm_get_dbl_param(const Environment *env, int whichparam, double *value) {
    int status = 0;
    if (!value) status = QVRERR_NULL_POINTER;
    else if (outside_numbers(whichparam)) status = QVRERR_BAD_PARAM_NUM;
    else status = prm_get_dbl(env, whichparam, value);
    return status;
}

// The caller must supply kParamStrSize bytes, as no length is passed.
int prm_get_str_param(const Environment *env, int whichparam, char *value) {
    int status = 0;
    if (!value) status = QVRERR_NULL_POINTER;
    else if (outside_numbers(whichparam)) status = QVRERR_BAD_PARAM_NUM;
    else status = prm_get_str(env, whichparam, value);
    return status;
}

int prm_info_int_param(const Environment *env, int whichparam, int *defvalue, int *minvalue,
                       int *maxvalue) {
    int status = 0;
    // Null outputs are not refused here, because the inner routine skips each one that is null.
    if (outside_numbers(whichparam)) status = QVRERR_BAD_PARAM_NUM;
    else status = prm_info_int(env, whichparam, defvalue, minvalue, maxvalue);
    return status;
}

int prm_info_dbl_param(const Environment *env, int whichparam, double *defvalue, double *minvalue,
                       double *maxvalue) {
    int status = 0;
    if (outside_numbers(whichparam)) status = QVRERR_BAD_PARAM_NUM;
    else status = prm_info_dbl(env, whichparam, defvalue, minvalue, maxvalue);
    return status;
}

// This copies the default, not the current value; a null buffer just checks the number and type.
int prm_info_str_param(const Environment *env, int whichparam, char *defvalue) {
    int status = 0;
    if (outside_numbers(whichparam)) status = QVRERR_BAD_PARAM_NUM;
    else status = prm_info_str(env, whichparam, defvalue);
    return status;
}

int prm_get_param_num(const Environment *env, const char *name, int *whichparam) {
    int status = 0;
    // This pointer is tested first because both other branches write through it. An unknown name
    // also leaves -1 there, set by prm_find_by_name.
    if (!whichparam) {
        status = QVRERR_NULL_POINTER;
    } else if (!name) {
        *whichparam = -1;
        status = QVRERR_NULL_POINTER;
    } else {
        status = prm_find_by_name(env, name, whichparam);
    }
    return status;
}
