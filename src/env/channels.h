// Message channels: a channel is a list of destinations, newest first; a destination is a C
// stream or a caller's function. Messages are formatted once into a 1024-byte buffer.
#pragma once
#include <cstdarg>
#include <cstdint>
#include <cstdio>

#include "qovra.h"

struct Channel;
struct Environment;

// DEST_REMOVED marks a destination removed while its channel was delivering a message: it
// stays linked, receives nothing more, and is freed when the delivery ends.
enum MsgDestKind : int32_t { DEST_REMOVED = 0, DEST_FILE = 1, DEST_FUNCTION = 3 };

struct MsgDest {
    Channel *owner;     // the channel whose list holds this destination
    int32_t kind;       // MsgDestKind
    MsgDest *next;      // next older destination
    FILE *stream;       // file destinations
    void *handle;       // function destinations: first argument of fn
    QVRMsgDestFn fn;    // function destinations
};

struct Channel {
    MsgDest *head;      // newest destination first
    int32_t delivering; // messages being delivered on this channel (a destination may print)
    int32_t removed;    // 1 when a destination was marked DEST_REMOVED during delivery
    int32_t deleted;    // 1 when the channel was deleted during delivery: freed when it ends
};

MsgDest *msg_new_dest(Channel *channel, int kind);
// Unlinks and frees the destination; while its channel is delivering a message it is only
// marked removed, so that the delivery can go on along the list.
void msg_free_dest(MsgDest **dest);
void msg_dest_write(MsgDest *dest, const char *text);
void msg_dest_flush(MsgDest *dest);
int msg_channel_has_stdout(const Channel *channel);
// msg_print with a va_list; returns the length of the delivered text.
int msg_vprint(Channel *channel, const char *format, va_list ap);
// Formats once and delivers to every destination of the channel (none when it is NULL);
// returns the length of the delivered text. The library's message printer.
int msg_print(Channel *channel, const char *format, ...) __attribute__((format(printf, 2, 3)));
// Delivers text whole, unformatted and uncut, to every destination of the channel (none when
// it is NULL): for writers that build their own lines or blocks.
void msg_put(Channel *channel, const char *text);

// Channel lifecycle and destinations; none of these report. The codes are QVRERR_NULL_CHANNEL (no
// channel), QVRERR_FILE_NOT_FOUND_MSG (no such stream), QVRERR_FUNC_NOT_FOUND_MSG (no such
// function) and QVRERR_NO_MEMORY (no memory).
int msg_add_channel(Environment *env, Channel **out);
void msg_disconnect_channel(Channel *channel);
void msg_del_channel(Environment *env, Channel **channel);
void msg_flush_channel(Channel *channel);
int msg_add_file_dest(Channel *channel, FILE *stream);
int msg_del_file_dest(Channel *channel, FILE *stream);
int msg_add_func_dest(Channel *channel, void *handle, QVRMsgDestFn fn);
int msg_del_func_dest(Channel *channel, void *handle, QVRMsgDestFn fn);
// The log file is a file destination on the four standard channels.
int msg_set_log_file(Environment *env, FILE *stream);
int msg_get_log_file(const Environment *env, FILE **stream);
