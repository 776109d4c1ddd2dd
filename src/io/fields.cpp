/*
 * Small independent helpers for text-format readers and writers: they share no state, need no call
 * order, and work only on what the caller passes in.
 */
#include "io/fields.h"

#include <cctype>
#include <cstring>

#include "env/channels.h"
#include "env/env.h"
#include "env/error_codes.h"
#include "env/errors.h"
#include "model/problem.h"

int rd_read_row_type(const char *text, const unsigned char *table, char *type, const char **next) {
    // Bytes go through unsigned char so that values above 127 index the table from 128 up and stay
    // valid arguments for isspace.
    const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
    while (*p && std::isspace(*p)) ++p;
    if (!(table[*p] & RD_ROW_TYPE)) return 0;
    *type = static_cast<char>(std::toupper(*p));
    *next = reinterpret_cast<const char *>(p + 1);
    return 1;
}

int rd_report_error(Environment *env, int code, const char *name, int line) {
    switch (code) {
    case Err::NotRowName:
    case Err::NotColName:
        // A null name prints as empty text, since %s must not receive a null pointer.
        msg_print(env->chan_error, err_text_format(env, code), line, name ? name : "");
        break;
    case Err::FxAfterBound:
    case Err::FrAfterBound:
    case Err::BvAfterBound:
    case Err::RepeatedUpper:
    case Err::RepeatedLower:
        msg_print(env->chan_error, err_text_format(env, code), line);
        break;
    default:
        break;
    }
    return -code;
}

void rd_sort_int_keys(int count, int *keys, void *payload) {
    unsigned char *items = static_cast<unsigned char *>(payload);
    // The gap halves down to 1, so 10 keys are sorted with gaps 5, 2 and 1; a count below 2 does
    // nothing. Equal keys may change order.
    for (int g = count / 2; g > 0; g /= 2)
        for (int i = g; i < count; ++i)
            for (int j = i - g; j >= 0 && keys[j] > keys[j + g]; j -= g) {
                int t = keys[j];
                keys[j] = keys[j + g];
                keys[j + g] = t;
                unsigned char tmp[8];
                // Copying bytes lets the payload be doubles or pointers without alignment or
                // aliasing trouble.
                std::memcpy(tmp, items + 8 * j, 8);
                std::memcpy(items + 8 * j, items + 8 * (j + g), 8);
                std::memcpy(items + 8 * (j + g), tmp, 8);
            }
}

void rd_name_widths(const Problem *lp, int *column_width, int *row_width) {
    const LpData *d = lp->data;
    *column_width = rd_name_list_width(d->cols, d->colnames);
    *row_width = rd_name_list_width(d->rows, d->rownames);
}
