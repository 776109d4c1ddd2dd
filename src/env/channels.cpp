#include "env/channels.h"

#include <cstring>

#include "env/env.h"
#include "env/errors.h"
#include "env/memory.h"
#include "env/settings.h"

MsgDest *msg_new_dest(Channel *channel, int kind) {
    MsgDest *d = alloc_zeroed<MsgDest>(1);
    if (!d) return nullptr;
    d->owner = channel;
    d->kind = kind;
    d->next = channel->head;
    channel->head = d;
    return d;
}

void msg_free_dest(MsgDest **dest) {
    MsgDest *d = *dest;
    if (!d) return;
    for (MsgDest **link = &d->owner->head; *link; link = &(*link)->next) {
        if (*link == d) {
            *link = d->next;
            break;
        }
    }
    mem_free(dest);
}

void msg_dest_write(MsgDest *dest, const char *text) {
    if (dest->kind == DEST_FILE)
        std::fputs(text, dest->stream);
    else if (dest->fn)
        dest->fn(dest->handle, text);
}

void msg_dest_flush(MsgDest *dest) {
    if (dest->kind == DEST_FILE) std::fflush(dest->stream);
}

int msg_channel_has_stdout(const Channel *channel) {
    if (!channel) return 0;
    for (const MsgDest *d = channel->head; d; d = d->next)
        if (d->kind == DEST_FILE && d->stream == stdout) return 1;
    return 0;
}

int msg_vprint(Channel *channel, const char *format, va_list ap) {
    char text[kMessageBufferSize];
    int n = std::vsnprintf(text, sizeof text, format, ap);
    if (n < 0) {
        text[0] = '\0';
        n = 0;
    } else if (n > kMessageBufferSize - 1) {
        n = kMessageBufferSize - 1;   // vsnprintf cut the text at 1023 characters
    }
    if (channel)
        for (MsgDest *d = channel->head; d; d = d->next) msg_dest_write(d, text);
    return n;
}

static FILE *log_file(const Environment *env) { return env->lp_settings->logfile; }

extern "C" {

QVR_API int QVRmsg(QVRCHANNELptr channel, const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    int n = msg_vprint(channel, format, ap);
    va_end(ap);
    return n;
}

QVR_API int QVRmsgstr(QVRCHANNELptr channel, const char *text) {
    return QVRmsg(channel, "%s", text);
}

static void msg_destroy_owned_channel(Environment *env, void *object) {
    Channel *channel = static_cast<Channel *>(object);
    QVRdelchannel(env, &channel);
}

QVR_API QVRCHANNELptr QVRaddchannel(QVRENVptr env) {
    if (!env_valid(env)) return nullptr;
    Channel *channel = alloc_zeroed<Channel>(1);
    if (!channel) return nullptr;
    int status = env_own_object(env, OWNED_CHANNEL, channel, msg_destroy_owned_channel);
    if (status) {
        mem_free(&channel);
        err_report(env, &status);
        return nullptr;
    }
    return channel;
}

QVR_API void QVRdisconnectchannel(QVRENVptr env, QVRCHANNELptr channel) {
    if (!env_valid(env) || !channel) return;
    while (channel->head) {
        MsgDest *d = channel->head;
        msg_dest_flush(d);
        msg_free_dest(&d);
    }
}

QVR_API void QVRdelchannel(QVRENVptr env, QVRCHANNELptr *channel) {
    if (!env_valid(env) || !channel || !*channel) return;
    QVRdisconnectchannel(env, *channel);
    env_disown_object(env, OWNED_CHANNEL, *channel);
    mem_free(channel);
}

QVR_API void QVRflushchannel(QVRENVptr env, QVRCHANNELptr channel) {
    if (!env_valid(env) || !channel) return;
    for (MsgDest *d = channel->head; d; d = d->next)
        if (d->kind == DEST_FILE) std::fflush(d->stream);
}

QVR_API int QVRaddfpdest(QVRENVptr env, QVRCHANNELptr channel, FILE *stream) {
    if (!env_valid(env)) return 1002;
    if (!channel) return 1051;
    if (!stream) return 1052;
    MsgDest *d = msg_new_dest(channel, DEST_FILE);
    if (!d) return 1001;
    d->stream = stream;
    return 0;
}

QVR_API int QVRdelfpdest(QVRENVptr env, QVRCHANNELptr channel, FILE *stream) {
    if (!env_valid(env)) return 1002;
    if (!channel) return 1051;
    for (MsgDest *d = channel->head; d; d = d->next) {
        if (d->kind == DEST_FILE && d->stream == stream) {
            msg_free_dest(&d);
            return 0;
        }
    }
    return 1052;
}

QVR_API int QVRaddfuncdest(QVRENVptr env, QVRCHANNELptr channel, void *handle, QVRMsgDestFn fn) {
    if (!env_valid(env)) return 1002;
    if (!channel) return 1051;
    if (!fn) return 1053;
    MsgDest *d = msg_new_dest(channel, DEST_FUNCTION);
    if (!d) return 1001;
    d->handle = handle;
    d->fn = fn;
    return 0;
}

QVR_API int QVRdelfuncdest(QVRENVptr env, QVRCHANNELptr channel, void *handle, QVRMsgDestFn fn) {
    if (!env_valid(env)) return 1002;
    if (!channel) return 1051;
    for (MsgDest *d = channel->head; d; d = d->next) {
        if (d->kind == DEST_FUNCTION && d->handle == handle && d->fn == fn) {
            msg_free_dest(&d);
            return 0;
        }
    }
    return 1053;
}

QVR_API int QVRsetlogfile(QVRENVptr env, FILE *stream) {
    if (!env_valid(env)) return 1002;
    Channel *order[4] = {env->chan_results, env->chan_warning, env->chan_error, env->chan_log};
    if (FILE *old = log_file(env))
        for (Channel *c : order) QVRdelfpdest(env, c, old);
    // A NULL stream only detaches the old file: the additions fail with 1052 and are ignored.
    for (Channel *c : order) QVRaddfpdest(env, c, stream);
    env->lp_settings->logfile = stream;
    return 0;
}

QVR_API int QVRgetlogfile(QVRCENVptr env, FILE **stream) {
    if (!env_valid(env)) return 1002;
    if (stream) *stream = log_file(env);
    return 0;
}

}  // extern "C"
