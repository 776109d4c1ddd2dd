#include <cstring>

#include "env/channels.h"
#include "env/env.h"
#include "env/error_codes.h"
#include "env/errors.h"
#include "env/lin_types.h"
#include "env/memory.h"
#include "env/settings.h"

void env_free_lin_types(Environment *env) {
    for (int i = 0; i < env->lin_type_count; ++i) mem_free(&env->lin_types[i]);
    mem_free(&env->lin_types);
    env->lin_type_count = 0;
}

int env_copy_lin_types(Environment *child, const Environment *parent) {
    const int n = parent->lin_type_count;
    if (n == 0) return 0;
    child->lin_types = alloc_zeroed<LinTypeRecord *>(static_cast<size_t>(n));
    if (!child->lin_types) return QVRERR_NO_MEMORY;
    child->lin_type_count = n;
    for (int i = 0; i < n; ++i) {
        const LinTypeRecord *from = parent->lin_types[i];
        if (!from) continue;
        if (!(child->lin_types[i] = alloc_array<LinTypeRecord>(1))) {
            env_free_lin_types(child);
            return QVRERR_NO_MEMORY;
        }
        *child->lin_types[i] = *from;
    }
    return 0;
}

Environment *env_create(int *status, int toplevel) {
    Environment *env = alloc_zeroed<Environment>(1);
    if (!env) {
        *status = QVRERR_NO_MEMORY;
        return nullptr;
    }
    // alloc_zeroed cleared every pointer, count and flag: no hook, no clones, no settings,
    // no channels, no parent, owned list empty and disabled, empty extension-type table
    // (the interface's open registers the built-in types; a child copies its parent's).
    env->self = env;
    env->random_seed = 1;
    int st = 0;
    env->version = kVersionText;
    env->file_signature = kFileSignature;
    st = prm_registry_init(env);
    if (st) goto fail;
    env->lp_settings = alloc_zeroed<LpSettings>(1);
    env->mip_settings = alloc_zeroed<MipSettings>(1);
    env->net_settings = alloc_zeroed<NetSettings>(1);
    env->bar_settings = alloc_zeroed<BarrierSettings>(1);
    env->qp_settings = alloc_zeroed<QpSettings>(1);
    if (env->lp_settings) {
        // The owned list is still disabled, so the standard channels are not owned objects.
        msg_add_channel(env, &env->chan_error);
        msg_add_channel(env, &env->chan_warning);
        msg_add_channel(env, &env->chan_results);
        msg_add_channel(env, &env->chan_log);
    }
    if (!env->lp_settings || !env->mip_settings || !env->net_settings || !env->bar_settings ||
        !env->qp_settings || !env->chan_error || !env->chan_warning || !env->chan_results ||
        !env->chan_log) {
        st = QVRERR_NO_MEMORY;
        goto fail;
    }
    env->thread_limit = 2100000000;
    if (toplevel) {
        st = prm_init_tables(env);
        if (st) goto fail;
    }
    env->owned_enabled = 1;
    err_index_build(env->error_index);
    *status = 0;
    return env;
fail:
    env_destroy(&env);
    *status = st;
    return nullptr;
}

void env_destroy(Environment **penv) {
    if (!penv || !*penv) return;
    Environment *env = *penv;
    if (env->clone_count > 0) env_free_clones(env);
    env_free_owned_objects(env);
    mem_free(&env->owned_buckets);
    env->owned_bucket_bits = 0;
    msg_del_channel(env, &env->chan_error);
    msg_del_channel(env, &env->chan_warning);
    msg_del_channel(env, &env->chan_results);
    msg_del_channel(env, &env->chan_log);
    // Channels made before the settings blocks existed cannot be deleted through the handle.
    mem_free(&env->chan_error);
    mem_free(&env->chan_warning);
    mem_free(&env->chan_results);
    mem_free(&env->chan_log);
    mem_free(&env->lp_settings);
    mem_free(&env->mip_settings);
    mem_free(&env->net_settings);
    mem_free(&env->bar_settings);
    mem_free(&env->qp_settings);
    prm_registry_free(env);
    env->self = nullptr;
    env_free_lin_types(env);
    mem_free(penv);
}

namespace {

constexpr int32_t kOwnedFirstBits = 4;    // buckets of a new owned index: 16
constexpr int32_t kOwnedMaxBits = 30;

uint32_t owned_bucket_of(const Environment *env, const void *object) {
    const uint64_t address = reinterpret_cast<uintptr_t>(object);
    return static_cast<uint32_t>((address * 0x9E3779B97F4A7C15ull) >> (64 - env->owned_bucket_bits));
}

// Files node at the end of its bucket's chain, so that every chain keeps list order and the
// first match of a lookup is the oldest entry, as a walk of the list would find.
void owned_index_link(Environment *env, OwnedObject *node) {
    node->bucket_next = nullptr;
    OwnedObject **link = &env->owned_buckets[owned_bucket_of(env, node->object)];
    while (*link) link = &(*link)->bucket_next;
    *link = node;
}

void owned_index_unlink(Environment *env, OwnedObject *node) {
    OwnedObject **link = &env->owned_buckets[owned_bucket_of(env, node->object)];
    while (*link && *link != node) link = &(*link)->bucket_next;
    if (*link) *link = node->bucket_next;
    node->bucket_next = nullptr;
}

// Makes or doubles the index once the entries outnumber its buckets, refiling every entry;
// true when it did. An index that cannot be allocated leaves the old one (longer chains) or
// none (lookups walk the list): slower, never wrong.
bool owned_index_grow(Environment *env) {
    const int32_t bits = env->owned_bucket_bits;
    if (env->owned_buckets && (env->owned_count <= (int32_t{1} << bits) || bits >= kOwnedMaxBits))
        return false;
    const int32_t new_bits = env->owned_buckets ? bits + 1 : kOwnedFirstBits;
    OwnedObject **heads = alloc_zeroed<OwnedObject *>(size_t{1} << new_bits);
    if (!heads) return false;
    mem_free(&env->owned_buckets);
    env->owned_buckets = heads;
    env->owned_bucket_bits = new_bits;
    // Newest first, each pushed at its chain's head: the chains end up in list order.
    for (OwnedObject *o = env->owned_tail; o; o = o->prev) {
        OwnedObject **head = &heads[owned_bucket_of(env, o->object)];
        o->bucket_next = *head;
        *head = o;
    }
    return true;
}

// The oldest entry with that kind and object, or NULL.
OwnedObject *owned_find(const Environment *env, int kind, const void *object) {
    OwnedObject *o = env->owned_buckets ? env->owned_buckets[owned_bucket_of(env, object)]
                                        : env->owned;
    for (; o; o = env->owned_buckets ? o->bucket_next : o->next)
        if (o->kind == kind && o->object == object) return o;
    return nullptr;
}

}   // namespace

int env_own_object(Environment *env, int kind, void *object, OwnedDestroyFn destroy) {
    if (!env->owned_enabled) return 0;
    OwnedObject *node = alloc_zeroed<OwnedObject>(1);
    if (!node) return QVRERR_NO_MEMORY;
    node->kind = kind;
    node->object = object;
    node->destroy = destroy;
    node->prev = env->owned_tail;
    if (env->owned_tail) env->owned_tail->next = node;
    else env->owned = node;
    env->owned_tail = node;
    env->owned_count += 1;
    if (!owned_index_grow(env) && env->owned_buckets) owned_index_link(env, node);
    return 0;
}

bool env_owns_object(const Environment *env, int kind, const void *object) {
    return owned_find(env, kind, object) != nullptr;
}

void env_disown_object(Environment *env, int kind, void *object) {
    if (!env->owned_enabled) return;
    OwnedObject *node = owned_find(env, kind, object);
    if (!node) return;
    if (env->owned_buckets) owned_index_unlink(env, node);
    if (node->prev) node->prev->next = node->next;
    else env->owned = node->next;
    if (node->next) node->next->prev = node->prev;
    else env->owned_tail = node->prev;
    env->owned_count -= 1;
    mem_free(&node);
}

void env_free_owned_objects(Environment *env) {
    // Each free routine unlinks its own node, so objects die oldest first.
    while (env->owned) {
        OwnedObject *head = env->owned;
        void *object = head->object;
        if (head->destroy) head->destroy(env, object);
        // A free routine that failed to unlink must not stall the loop.
        if (env->owned == head) env_disown_object(env, head->kind, object);
    }
}

static void env_destroy_owned_child(Environment *env, void *object) {
    Environment *child = static_cast<Environment *>(object);
    env_free_child(env, &child);
}

// Creates a child of env: new channels, the parent's thread limit and thread hook, every
// parameter registered; when copy_settings is set its blocks become copies of the parent's.
static Environment *env_new_child(Environment *env, int *status, bool copy_settings) {
    int st = 0;
    Environment *child = env_create(&st, 0);
    if (!child) {
        *status = st;
        return nullptr;
    }
    child->thread_limit = env->thread_limit;
    child->thread_hook = env->thread_hook;
    st = env_copy_lin_types(child, env);
    if (!st) st = prm_init_tables(child);
    if (!st) st = env_own_object(env, OWNED_CHILD_ENV, child, env_destroy_owned_child);
    if (st) {
        env_destroy(&child);
        *status = st;
        return nullptr;
    }
    env->child_count += 1;
    child->parent = env;
    if (copy_settings) {
        std::memcpy(child->lp_settings, env->lp_settings, sizeof(LpSettings));
        std::memcpy(child->mip_settings, env->mip_settings, sizeof(MipSettings));
        std::memcpy(child->bar_settings, env->bar_settings, sizeof(BarrierSettings));
        std::memcpy(child->net_settings, env->net_settings, sizeof(NetSettings));
        std::memcpy(child->qp_settings, env->qp_settings, sizeof(QpSettings));
    }
    *status = 0;
    return child;
}

Environment *env_new_child_unchecked(Environment *env, int *status) {
    return env_new_child(env, status, false);
}

int env_make_clones(Environment *env, int n) {
    env_free_clones(env);
    if (n < 0) return QVRERR_BAD_ARGUMENT;
    env->clones = alloc_zeroed<Environment *>(static_cast<size_t>(n));
    if (!env->clones) return QVRERR_NO_MEMORY;
    env->clone_count = n;
    int status = 0;
    for (int i = 0; i < n; ++i) {
        Environment *clone = nullptr;
        status = env_open_child(env, &clone);
        if (!clone) break;
        env->clones[i] = clone;
        clone->thread_number = i;
        clone->lp_settings->logfile = nullptr;
        clone->lp_settings->threads = 1;
    }
    if (status) env_free_clones(env);
    return status;
}

void env_free_clones(Environment *env) {
    if (!env_valid(env)) return;
    for (int i = 0; i < env->clone_count; ++i) {
        Environment *clone = env->clones[i];
        if (!clone) continue;
        FILE *log = nullptr;
        msg_get_log_file(clone, &log);
        if (log) {
            msg_set_log_file(clone, nullptr);
            std::fflush(log);
            std::fclose(log);
        }
        env_free_child(env, &clone);
    }
    mem_free(&env->clones);
    env->clone_count = 0;
}

int env_close(Environment **env) {
    if ((*env)->parent) return QVRERR_CANT_CLOSE_CHILD;
    env_destroy(env);
    return 0;
}

int env_open_child(Environment *env, Environment **child) {
    int st = 0;
    *child = nullptr;
    if (env->parent) {
        st = QVRERR_CHILD_OF_CHILD;
    } else if (env->child_count >= env->thread_limit) {
        st = QVRERR_TOO_MANY_THREADS;
    } else {
        *child = env_new_child(env, &st, true);
    }
    return st;
}

int env_free_child(Environment *env, Environment **child) {
    if (!child || !*child) return 0;
    if ((*child)->parent != env) return QVRERR_BAD_ARGUMENT;
    env_disown_object(env, OWNED_CHILD_ENV, *child);
    env_destroy(child);
    env->child_count -= 1;
    return 0;
}

void env_get_channels(Environment *env, Channel **results, Channel **warning, Channel **error,
                      Channel **log) {
    if (results) *results = env->chan_results;
    if (warning) *warning = env->chan_warning;
    if (error) *error = env->chan_error;
    if (log) *log = env->chan_log;
}

void env_flush_std_channels(Environment *env) {
    msg_flush_channel(env->chan_results);
    msg_flush_channel(env->chan_log);
    msg_flush_channel(env->chan_error);
    msg_flush_channel(env->chan_warning);
}
