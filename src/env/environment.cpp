#include <cstring>

#include "env/channels.h"
#include "env/env.h"
#include "env/error_codes.h"
#include "env/errors.h"
#include "env/memory.h"
#include "env/settings.h"

static void env_free_lin_types(Environment *env) {
    if (env->lin_types_free) env->lin_types_free(env);
    env->lin_types_free = nullptr;
}

Environment *env_create(int *status, int toplevel) {
    Environment *env = alloc_zeroed<Environment>(1);
    if (!env) {
        *status = QVRERR_NO_MEMORY;
        return nullptr;
    }
    // alloc_zeroed cleared every pointer, count and flag: no hook, no clones, no settings,
    // no channels, no parent, owned list empty and disabled, empty extension-type table
    // (the extension registry fills it on first use).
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

int env_own_object(Environment *env, int kind, void *object, OwnedDestroyFn destroy) {
    if (!env->owned_enabled) return 0;
    OwnedObject *node = alloc_zeroed<OwnedObject>(1);
    if (!node) return QVRERR_NO_MEMORY;
    node->kind = kind;
    node->object = object;
    node->destroy = destroy;
    OwnedObject **tail = &env->owned;
    while (*tail) tail = &(*tail)->next;
    *tail = node;
    return 0;
}

bool env_owns_object(const Environment *env, int kind, const void *object) {
    for (const OwnedObject *o = env->owned; o; o = o->next)
        if (o->kind == kind && o->object == object) return true;
    return false;
}

void env_disown_object(Environment *env, int kind, void *object) {
    if (!env->owned_enabled) return;
    for (OwnedObject **link = &env->owned; *link; link = &(*link)->next) {
        OwnedObject *node = *link;
        if (node->kind == kind && node->object == object) {
            *link = node->next;
            mem_free(&node);
            return;
        }
    }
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
    st = prm_init_tables(child);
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
