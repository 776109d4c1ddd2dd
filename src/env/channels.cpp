/*
 * Spreads message text over the destinations linked to a channel and manages the lifetime of both.
 * Printing formats into a local buffer and walks the list from its head, writing to streams or
 * calling functions. Those functions may change or delete the very channel being walked, so the
 * delivering count defers frees until the outermost walk ends. Channels made here are registered
 * with the environment as owned objects, while streams are only borrowed: nothing here closes one.
 */
#include "env/channels.h"

#include <cstring>

#include "env/env.h"
#include "env/error_codes.h"
#include "env/errors.h"
#include "env/memory.h"
#include "env/settings.h"

// Pushes at the head, so the newest destination is written first. The owner link is what later
// lets msg_free_dest find the list from the destination alone.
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
    // A delivery up the call stack may be standing on this node and will still read its next
    // pointer, so the node stays linked. The caller's pointer is cleared either way.
    if (d->owner->delivering) {
        d->kind = DEST_REMOVED;
        d->owner->removed = 1;
        *dest = nullptr;
        return;
    }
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

// Compares stream pointers, so another FILE opened on the same terminal does not count.
int msg_channel_has_stdout(const Channel *channel) {
    if (!channel) return 0;
    for (const MsgDest *d = channel->head; d; d = d->next)
        if (d->kind == DEST_FILE && d->stream == stdout) return 1;
    return 0;
}

// Frees the destinations removed during a delivery, and the channel itself when it was
// deleted meanwhile.
static void sweep_removed(Channel *channel) {
    channel->removed = 0;
    // link points at the pointer that leads to d. After a removal it stays put, since that pointer
    // now leads to the next node; it advances only past nodes that are kept.
    for (MsgDest **link = &channel->head; *link;) {
        MsgDest *d = *link;
        if (d->kind == DEST_REMOVED) {
            *link = d->next;
            mem_free(&d);
        } else {
            link = &d->next;
        }
    }
    if (channel->deleted) mem_free(&channel);
}

// A function destination may add or remove destinations of this channel, or delete it,
// while the text goes round: removals are only marked until the outermost delivery ends,
// and additions go to the head, behind the delivery's position.
static void deliver(Channel *channel, const char *text) {
    ++channel->delivering;
    for (MsgDest *d = channel->head; d; d = d->next)
        if (d->kind != DEST_REMOVED) msg_dest_write(d, text);
    // Deliveries nest when a function destination prints to its own channel: the count goes 1, 2,
    // back to 1, and only the drop to 0 sweeps. The channel must not be touched after the sweep,
    // which may have freed it.
    if (--channel->delivering == 0 && (channel->removed || channel->deleted))
        sweep_removed(channel);
}

int msg_vprint(Channel *channel, const char *format, va_list ap) {
    char text[kMessageBufferSize];
    int n = std::vsnprintf(text, sizeof text, format, ap);
    // A formatting error still delivers, but as empty text with length 0.
    if (n < 0) {
        text[0] = '\0';
        n = 0;
    } else if (n > kMessageBufferSize - 1) {
        // The returned length is that of the delivered text: a 1500-character message gives 1023.
        n = kMessageBufferSize - 1;   // vsnprintf cut the text at 1023 characters
    }
    if (channel) deliver(channel, text);
    return n;
}

void msg_put(Channel *channel, const char *text) {
    if (channel) deliver(channel, text);
}

static FILE *log_file(const Environment *env) { return env->lp_settings->logfile; }

int msg_print(Channel *channel, const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    int n = msg_vprint(channel, format, ap);
    va_end(ap);
    return n;
}

// Destroy hook for the owned-object list; msg_del_channel takes the entry off that list itself, as
// the hook's contract asks.
static void msg_destroy_owned_channel(Environment *env, void *object) {
    Channel *channel = static_cast<Channel *>(object);
    msg_del_channel(env, &channel);
}

int msg_add_channel(Environment *env, Channel **out) {
    *out = nullptr;
    Channel *channel = alloc_zeroed<Channel>(1);
    if (!channel) return 0;
    int status = env_own_object(env, OWNED_CHANNEL, channel, msg_destroy_owned_channel);
    if (status) {
        // Without an owner entry the environment could not free the channel later, so it is
        // released here and *out stays NULL.
        mem_free(&channel);
        return status;
    }
    *out = channel;
    return 0;
}

void msg_disconnect_channel(Channel *channel) {
    if (!channel) return;
    // next is read before the call because msg_free_dest may free the node and clears d. Nodes
    // already marked removed are left to the sweep.
    for (MsgDest *d = channel->head, *next; d; d = next) {
        next = d->next;
        if (d->kind == DEST_REMOVED) continue;
        msg_dest_flush(d);
        msg_free_dest(&d);
    }
}

void msg_del_channel(Environment *env, Channel **channel) {
    if (!channel || !*channel) return;
    Channel *c = *channel;
    // Destinations are flushed and dropped while the channel is still intact, because
    // msg_free_dest reads the channel through their owner link.
    msg_disconnect_channel(c);
    env_disown_object(env, OWNED_CHANNEL, c);
    // A standard channel deleted through its handle is gone for the environment too: it
    // prints nothing there any more instead of writing into the freed cell.
    Channel **standard[] = {&env->chan_error, &env->chan_warning, &env->chan_results,
                            &env->chan_log};
    for (Channel **std_channel : standard)
        if (*std_channel == c) *std_channel = nullptr;
    *channel = nullptr;
    if (c->delivering) c->deleted = 1;   // the delivery under way frees it
    else mem_free(&c);
}

void msg_flush_channel(Channel *channel) {
    if (!channel) return;
    for (MsgDest *d = channel->head; d; d = d->next)
        if (d->kind == DEST_FILE) std::fflush(d->stream);
}

// The same stream may be added twice; the text then goes to it twice, and two deletions are
// needed.
int msg_add_file_dest(Channel *channel, FILE *stream) {
    if (!channel) return QVRERR_NULL_CHANNEL;
    if (!stream) return QVRERR_FILE_NOT_FOUND_MSG;
    MsgDest *d = msg_new_dest(channel, DEST_FILE);
    if (!d) return QVRERR_NO_MEMORY;
    d->stream = stream;
    return 0;
}

int msg_del_file_dest(Channel *channel, FILE *stream) {
    if (!channel) return QVRERR_NULL_CHANNEL;
    for (MsgDest *d = channel->head; d; d = d->next) {
        if (d->kind == DEST_FILE && d->stream == stream) {
            // Only the newest match goes. Returning at once matters, as d is NULL after the call
            // and the loop could not step on.
            msg_free_dest(&d);
            return 0;
        }
    }
    return QVRERR_FILE_NOT_FOUND_MSG;
}

int msg_add_func_dest(Channel *channel, void *handle, QVRMsgDestFn fn) {
    if (!channel) return QVRERR_NULL_CHANNEL;
    if (!fn) return QVRERR_FUNC_NOT_FOUND_MSG;
    MsgDest *d = msg_new_dest(channel, DEST_FUNCTION);
    if (!d) return QVRERR_NO_MEMORY;
    d->handle = handle;
    d->fn = fn;
    return 0;
}

int msg_del_func_dest(Channel *channel, void *handle, QVRMsgDestFn fn) {
    if (!channel) return QVRERR_NULL_CHANNEL;
    for (MsgDest *d = channel->head; d; d = d->next) {
        // Handle and function must both match, so one function registered with two handles counts
        // as two destinations.
        if (d->kind == DEST_FUNCTION && d->handle == handle && d->fn == fn) {
            msg_free_dest(&d);
            return 0;
        }
    }
    return QVRERR_FUNC_NOT_FOUND_MSG;
}

int msg_set_log_file(Environment *env, FILE *stream) {
    // Any of the four may be NULL after its channel was deleted; the calls below then return
    // QVRERR_NULL_CHANNEL, which is ignored.
    Channel *order[4] = {env->chan_results, env->chan_warning, env->chan_error, env->chan_log};
    if (FILE *old = log_file(env))
        for (Channel *c : order) msg_del_file_dest(c, old);
    // A NULL stream only detaches the old file: the additions fail with QVRERR_FILE_NOT_FOUND_MSG
    // and are ignored.
    for (Channel *c : order) msg_add_file_dest(c, stream);
    env->lp_settings->logfile = stream;
    return 0;
}

int msg_get_log_file(const Environment *env, FILE **stream) {
    if (stream) *stream = log_file(env);
    return 0;
}
