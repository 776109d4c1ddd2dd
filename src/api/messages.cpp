// Message channel exports: check the environment, then work through the channel functions.
#include <cstdarg>

#include "env/channels.h"
#include "env/env.h"
#include "env/error_codes.h"
#include "env/errors.h"

extern "C" QVR_API int QVRmsg(QVRCHANNELptr channel, const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    int n = msg_vprint(channel, format, ap);
    va_end(ap);
    return n;
}

extern "C" QVR_API int QVRmsgstr(QVRCHANNELptr channel, const char *text) {
    return msg_print(channel, "%s", text);
}

extern "C" QVR_API QVRCHANNELptr QVRaddchannel(QVRENVptr env) {
    if (!env_valid(env)) return nullptr;
    Channel *channel = nullptr;
    int status = msg_add_channel(env, &channel);
    if (status) err_report(env, &status);
    return channel;
}

extern "C" QVR_API void QVRdisconnectchannel(QVRENVptr env, QVRCHANNELptr channel) {
    if (!env_valid(env)) return;
    msg_disconnect_channel(channel);
}

// Only a channel the environment owns is deleted: a standard channel is deleted at close,
// and a channel of another environment stays on that environment's list.
extern "C" QVR_API void QVRdelchannel(QVRENVptr env, QVRCHANNELptr *channel) {
    if (!env_valid(env) || !channel) return;
    // Only a channel of this environment is deleted: one it owns, or one of its four standard
    // channels (which it then stops using). Another environment's channel stays with it.
    const Channel *c = *channel;
    const bool standard = c && (c == env->chan_error || c == env->chan_warning ||
                                c == env->chan_results || c == env->chan_log);
    if (!standard && !env_owns_object(env, OWNED_CHANNEL, c)) return;
    msg_del_channel(env, channel);
}

extern "C" QVR_API void QVRflushchannel(QVRENVptr env, QVRCHANNELptr channel) {
    if (!env_valid(env)) return;
    msg_flush_channel(channel);
}

// The destination exports return their codes without printing them.
extern "C" QVR_API int QVRaddfpdest(QVRENVptr env, QVRCHANNELptr channel, FILE *stream) {
    if (!env_valid(env)) return QVRERR_NO_ENVIRONMENT;
    return msg_add_file_dest(channel, stream);
}

extern "C" QVR_API int QVRdelfpdest(QVRENVptr env, QVRCHANNELptr channel, FILE *stream) {
    if (!env_valid(env)) return QVRERR_NO_ENVIRONMENT;
    return msg_del_file_dest(channel, stream);
}

extern "C" QVR_API int QVRaddfuncdest(QVRENVptr env, QVRCHANNELptr channel, void *handle,
                                      QVRMsgDestFn fn) {
    if (!env_valid(env)) return QVRERR_NO_ENVIRONMENT;
    return msg_add_func_dest(channel, handle, fn);
}

extern "C" QVR_API int QVRdelfuncdest(QVRENVptr env, QVRCHANNELptr channel, void *handle,
                                      QVRMsgDestFn fn) {
    if (!env_valid(env)) return QVRERR_NO_ENVIRONMENT;
    return msg_del_func_dest(channel, handle, fn);
}

extern "C" QVR_API int QVRsetlogfile(QVRENVptr env, FILE *stream) {
    if (!env_valid(env)) return QVRERR_NO_ENVIRONMENT;
    return msg_set_log_file(env, stream);
}

extern "C" QVR_API int QVRgetlogfile(QVRCENVptr env, FILE **stream) {
    if (!env_valid(env)) return QVRERR_NO_ENVIRONMENT;
    return msg_get_log_file(env, stream);
}
