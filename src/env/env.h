// The environment record: the first argument of every exported function. It owns the
// parameter values, the four standard channels, the error-code index, scratch buffers for
// messages and default names, the objects that die with it and the clones of parallel runs.
#pragma once
#include <cstdint>
#include <cstdio>

#include "qovra.h"
#include "env/params.h"
#include "env/threads.h"

struct Channel;
struct LpSettings;
struct MipSettings;
struct BarrierSettings;
struct QpSettings;
struct NetSettings;
struct LinTypeRecord;
struct RestartFileHooks;
struct RunOptions;

// Kinds of objects on an environment's owned-object list.
enum OwnedKind : int32_t {
    OWNED_PROBLEM = 1,
    OWNED_CHANNEL = 2,
    OWNED_CHILD_ENV = 3,
    OWNED_NET_PROBLEM = 4,
};

// Frees an owned object through its owner environment; it unlinks the object's entry itself.
typedef void (*OwnedDestroyFn)(Environment *env, void *object);

struct OwnedObject {
    int32_t kind;            // OwnedKind
    void *object;            // the owned problem, channel, child environment or network problem
    OwnedDestroyFn destroy;  // set by whoever registered the object
    OwnedObject *next;       // next newer entry; the list runs oldest first
    OwnedObject *prev;       // next older entry; NULL for the head
    OwnedObject *bucket_next;  // next entry of its bucket in the owned index, in list order
};

constexpr int kErrorIndexSlots = 479;   // prime; the error table has 242 entries
constexpr int kNameBufferSize = 256;    // default-name result buffers
constexpr int kMessageBufferSize = 1024;

typedef const char *(*NameCallbackFn)(void *userdata, int index, char *buffer);

struct Environment {
    ThreadHook *thread_hook;         // installed by QVREsetJNI; NULL when none; copied to children
    Environment *self;               // == this while the handle is valid; cleared by env_destroy
    int32_t clone_count;             // entries of clones
    Environment **clones;            // made by env_make_clones; freed by env_free_clones
    ParamRegistry registry;          // parameter descriptions; values live in the blocks below
    LpSettings *lp_settings;         // 1001-1087; first word is the log file
    MipSettings *mip_settings;       // 2000-2072
    BarrierSettings *bar_settings;   // 3001-3026
    QpSettings *qp_settings;         // 4001-4010
    NetSettings *net_settings;       // 5001-5005
    Channel *chan_error;             // standard channels; not on the owned list
    Channel *chan_warning;
    Channel *chan_results;
    Channel *chan_log;
    Environment *parent;             // NULL for a top-level environment
    int32_t child_count;             // children made by QVRparenv or env_new_child_unchecked, alive
    int32_t thread_number;           // 0, except clone i of a clone list, which has i
    uint32_t random_seed;            // generator state; 1 at creation
    char col_name_buf[kNameBufferSize];    // default column name result
    char row_name_buf[kNameBufferSize];    // default row name result
    char qc_name_buf[kNameBufferSize];     // default quadratic-constraint name result
    int32_t sorted_name_cursor;      // starting guess of the readers' sorted-name lookup
    char msg_buf[kMessageBufferSize];      // result of err_text_format
    int32_t error_index[kErrorIndexSlots]; // open-addressed index over the error table
    int32_t thread_limit;            // most threads this environment may use
    OwnedObject *owned;              // owned-object list, oldest first
    OwnedObject *owned_tail;         // its newest entry; NULL when the list is empty
    // The owned index: the entries by object address, so that registering, finding and
    // removing an entry costs the same however many objects are alive. NULL (the list is
    // then walked) until the first registration or when it could not be allocated.
    OwnedObject **owned_buckets;     // 1 << owned_bucket_bits chain heads
    int32_t owned_bucket_bits;       // 0 while owned_buckets is NULL
    int32_t owned_count;             // entries on the owned list
    int32_t owned_enabled;           // 0 while building: registration and removal are no-ops
    const char *version;             // "9.0.0", static
    const char *file_signature;      // "QOVRAMIPQCQ 900", static; SAV and tree file tag
    NameCallbackFn row_name_fn;      // installed by QVREsetnamefunctions; NULL at creation
    NameCallbackFn col_name_fn;
    NameCallbackFn qc_name_fn;
    void *name_fn_data;              // first argument of the three name functions
    EnvLock lock;                    // environment lock, set up for parallel runs only
    int32_t lock_thread_count;       // threads the lock was set up for; 0 at creation
    int32_t running_thread_count;    // threads started by the last parallel run
    LinTypeRecord **lin_types;       // extension-constraint types by index (env/lin_types.h);
                                     // a slot without a type is NULL; owned with the records
    int32_t lin_type_count;          // slots of lin_types
    // The options of the run in progress (env/run_options.h), which the engines read; NULL
    // outside a run. Installed by the export that starts the run and, for a sub-run, by the
    // driver that adjusts them; never owned.
    const RunOptions *run;
};

// A handle is valid while its self pointer equals it and its LP settings exist.
inline bool env_valid(const Environment *env) {
    return env && env->self == env && env->lp_settings;
}
// The same as 1 or 0.
inline int env_is_valid(const Environment *env) { return env_valid(env) ? 1 : 0; }

Environment *env_create(int *status, int toplevel);
void env_destroy(Environment **env);
Environment *env_new_child_unchecked(Environment *env, int *status);
int env_own_object(Environment *env, int kind, void *object, OwnedDestroyFn destroy);
void env_disown_object(Environment *env, int kind, void *object);
// Whether object is on env's owned-object list as that kind.
bool env_owns_object(const Environment *env, int kind, const void *object);
void env_free_owned_objects(Environment *env);
int env_make_clones(Environment *env, int n);
void env_free_clones(Environment *env);
// Closes a top-level environment (QVRERR_CANT_CLOSE_CHILD for a child); the handle must be valid.
int env_close(Environment **env);
// Opens a child environment with copies of env's settings (QVRERR_CHILD_OF_CHILD when env is itself
// a child, QVRERR_TOO_MANY_THREADS past the thread limit); *child is NULL on failure.
int env_open_child(Environment *env, Environment **child);
// Frees a child of env; a NULL child is no error, another environment's child is
// QVRERR_BAD_ARGUMENT.
int env_free_child(Environment *env, Environment **child);
void env_get_channels(Environment *env, Channel **results, Channel **warning, Channel **error,
                      Channel **log);
void env_flush_std_channels(Environment *env);

constexpr const char *kVersionText = "9.0.0";
constexpr const char *kFileSignature = "QOVRAMIPQCQ 900";
