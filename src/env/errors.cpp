/*
 * Turns numeric error codes into message lines and prints them on an environment's error channel.
 * A valid environment looks codes up through its hash index of table positions; otherwise the
 * table is scanned. Printing hands back the negated code, which err_report makes positive again
 * without a second message.
 */
#include "env/errors.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "env/channels.h"
#include "env/env.h"
#include "env/error_codes.h"
#include "env/settings.h"

// Collisions are resolved by a step that depends on the code: 1223 and 1702 both start at slot
// 265, then move by 208 and 206. The step is never 0.
void err_index_build(int32_t *index) {
    for (int i = 0; i < kErrorIndexSlots; ++i) index[i] = -1;
    for (int e = 0; kErrorTable[e].code; ++e) {
        int code = kErrorTable[e].code;
        int slot = err_index_slot(code), step = err_index_step(code);
        while (index[slot] != -1) slot = (slot + step) % kErrorIndexSlots;
        index[slot] = e;
    }
}

int err_index_find(int code, const int32_t *index) {
    // A negative code would give a negative slot under %, so it must not reach the index.
    if (code <= 0) return -1;
    int slot = err_index_slot(code), step = err_index_step(code);
    // The table fills under half the slots, so every probe sequence meets an empty slot;
    // the pass count only guards a corrupted index.
    for (int pass = 0; pass < kErrorIndexSlots; ++pass) {
        int e = index[slot];
        if (e == -1) return -1;
        if (kErrorTable[e].code == code) return e;
        slot = (slot + step) % kErrorIndexSlots;
    }
    return -1;
}

static int err_table_search(int code) {
    for (int e = 0; kErrorTable[e].code; ++e)
        if (kErrorTable[e].code == code) return e;
    return -1;
}

static int err_lookup(const Environment *env, int code) {
    return env_valid(env) ? err_index_find(code, env->error_index) : err_table_search(code);
}

const char *err_string(const Environment *env, int code, char *buffer) {
    if (code <= 0 || code > 99999 || !buffer) return nullptr;
    int e = err_lookup(env, code);
    // The longest line is 186 characters; callers pass at least 187 bytes.
    if (e < 0) {
        std::snprintf(buffer, 187, "QOVRA Error %5d: Unknown error code.\n", code);
        return nullptr;
    }
    std::snprintf(buffer, 187, "QOVRA Error %5d: %s.\n", code, kErrorTable[e].text);
    return buffer;
}

const char *err_text_format(Environment *env, int code) {
    int e = err_lookup(env, code);
    // The buffer belongs to env, so the next call for the same env overwrites the returned text.
    char *buf = env->msg_buf;
    if (e < 0) {
        std::snprintf(buf, kMessageBufferSize, "Unknown error code %d.\n", code);
        return buf;
    }
    // The code is filled in now; a '%' in the result stays a format directive for the
    // arguments the text asks for.
    std::snprintf(buf, kMessageBufferSize, "QOVRA Error %5d: %s.\n", code, kErrorTable[e].text);
    return buf;
}

int err_print(Environment *env, int code, ...) {
    if (!env_valid(env)) return -code;
    const char *format = err_text_format(env, code);
    va_list ap;
    va_start(ap, code);
    msg_vprint(env->chan_error, format, ap);
    va_end(ap);
    return -code;
}

void err_report(Environment *env, int *status) {
    if (!status) return;
    if (*status <= 0) {
        *status = -*status;
        return;
    }
    if (!env_valid(env)) return;
    int code = *status;
    // With predisp at 0 these presolve outcomes print nothing, but *status keeps its positive
    // code.
    if ((code == Err::PresolveInfOrUnbd || code == Err::PresolveInfeasible ||
         code == Err::PresolveUnbounded) && !env->lp_settings->predisp) return;
    char line[kMessageBufferSize];
    // The line may still hold printf directives from the table text, and no arguments exist here
    // to fill them, so it is printed through "%s".
    if (err_string(env, code, line))
        msg_print(env->chan_error, "%s", line);
    else
        msg_print(env->chan_error, "QOVRA Error %5d:  Unknown error code.\n", code);
}

// Both ends are tested even when the first fails, so one call can print two messages. With count
// 5, end 4 passes and end 5 is reported against 4.
int err_check_begin_end(Environment *env, const char *function, int begin, int end, int lowest,
                        int count) {
    int ok = 1;
    if (begin < lowest) {
        err_print(env, QVRERR_INDEX_RANGE_LOW, function, begin, lowest);
        ok = 0;
    }
    if (end > count - 1) {
        err_print(env, QVRERR_INDEX_RANGE_HIGH, function, end, count - 1);
        ok = 0;
    }
    return ok;
}
