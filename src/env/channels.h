// Message channels: a channel is a list of destinations, newest first; a destination is a C
// stream or a caller's function. Messages are formatted once into a 1024-byte buffer.
#pragma once
#include <cstdarg>
#include <cstdint>
#include <cstdio>

#include "qovra.h"

struct Channel;

enum MsgDestKind : int32_t { DEST_FILE = 1, DEST_FUNCTION = 3 };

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
};

MsgDest *msg_new_dest(Channel *channel, int kind);
void msg_free_dest(MsgDest **dest);
void msg_dest_write(MsgDest *dest, const char *text);
void msg_dest_flush(MsgDest *dest);
int msg_channel_has_stdout(const Channel *channel);
// QVRmsg with a va_list; returns the length of the delivered text.
int msg_vprint(Channel *channel, const char *format, va_list ap);
