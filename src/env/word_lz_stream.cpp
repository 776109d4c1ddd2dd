#include "env/word_lz_stream.h"

#include "env/memory.h"

namespace {

constexpr int32_t kEnd = -1;     // end of a chain; in prev: first of its chain
constexpr int32_t kFree = -2;    // in prev: the ring slot holds no position of the chains

// The window's hash chains. Ring slot r = position mod 4096 holds at most one position;
// chains are doubly linked, newest first, so a position leaving the window is unlinked in
// constant time.
struct LzTables {
    int32_t *head;   // [65536] newest ring slot of each hash chain, or kEnd
    int32_t *next;   // [4096] next older slot of the same chain, or kEnd
    int32_t *prev;   // [4096] next newer slot, kEnd for the newest, kFree when unused
};

// Output of the compressor: the current flag byte is out[flag_at].
struct LzOut {
    unsigned char *out;
    int pos;       // next byte to write
    int flag_at;   // position of the current flag byte
    int bit;       // items already in the current group, 0..7
};

inline uint32_t lz_hash(uint32_t w) { return (w & 0xFFFFu) ^ (w >> 16); }

// Absolute position of ring slot r seen from position i (slots at or past i's own slot hold
// positions of the previous lap of the ring).
inline int lz_slot_position(int i, int r) {
    int base = i - i % kLzWindow + r;
    return r < i % kLzWindow ? base : base - kLzWindow;
}

}  // namespace

static void lz_hash_insert(LzTables *t, const uint32_t *words, int pos) {
    int32_t r = pos % kLzWindow;
    uint32_t h = lz_hash(words[pos]);
    int32_t old = t->head[h];
    t->next[r] = old;
    t->prev[r] = kEnd;
    if (old != kEnd) t->prev[old] = r;
    t->head[h] = r;
}

// Unlinks pos from its chain when it is there.
static void lz_slide_window(LzTables *t, const uint32_t *words, int pos) {
    int32_t r = pos % kLzWindow;
    int32_t p = t->prev[r];
    if (p == kFree) return;
    int32_t n = t->next[r];
    if (p == kEnd)
        t->head[lz_hash(words[pos])] = n;
    else
        t->next[p] = n;
    if (n != kEnd) t->prev[n] = p;
    t->prev[r] = kFree;
}

// The longest usable match at j of at most m words; 0 when none. Candidates are tried from
// the nearest back and the first one longer than 3 words is taken at once, which bounds the
// work per position.
static int lz_find_match(LzTables *t, const uint32_t *words, int j, int m, int *distance) {
    if (m >= 2 && words[j] == 0 && words[j + 1] == 0) {
        int len = 2;
        while (len < m && words[j + len] == 0) ++len;
        *distance = kLzZeroRun;
        return len;
    }
    int best = 0;
    int best_pos = 0;
    bool taken = false;
    for (int32_t r = t->head[lz_hash(words[j])]; r != kEnd; r = t->next[r]) {
        int c = lz_slot_position(j, r);
        int e = j - c < m ? j - c : m;   // a match never reaches the current position
        if (best >= e || words[j + best] != words[c + best]) continue;
        int d = 0;
        while (d < e && words[j + d] == words[c + d]) ++d;
        if (d > best) {
            best = d;
            best_pos = c;
            if (d > 3) {
                taken = true;
                break;
            }
        }
    }
    if (taken && best == kLzMaxMatch) lz_slide_window(t, words, best_pos);
    *distance = j - best_pos;
    return best;
}

// Writes one item (a literal when length is 0) and keeps the flag byte.
static void lz_emit(LzOut *o, uint32_t word, int length, int distance) {
    unsigned char *out = o->out;
    if (length == 0) {
        out[o->pos] = static_cast<unsigned char>(word);
        out[o->pos + 1] = static_cast<unsigned char>(word >> 8);
        out[o->pos + 2] = static_cast<unsigned char>(word >> 16);
        out[o->pos + 3] = static_cast<unsigned char>(word >> 24);
        o->pos += 4;
    } else {
        out[o->flag_at] = static_cast<unsigned char>(out[o->flag_at] | (1u << o->bit));
        int dist = distance - 1;
        if (length <= 15) {
            out[o->pos] = static_cast<unsigned char>((length - 1) * 16 + dist / 256);
            out[o->pos + 1] = static_cast<unsigned char>(dist % 256);
            o->pos += 2;
        } else {
            out[o->pos] = static_cast<unsigned char>(0xF0 + dist / 256);
            out[o->pos + 1] = static_cast<unsigned char>(dist % 256);
            out[o->pos + 2] = static_cast<unsigned char>(length - 15);
            o->pos += 3;
        }
    }
    if (++o->bit == 8) {
        o->flag_at = o->pos;
        out[o->pos++] = 0;
        o->bit = 0;
    }
}

void lz_compress_words(int bytes, const uint32_t *words, int *out_size, char *out) {
    out[0] = 0;
    *out_size = bytes + 1;
    if (bytes < 33) return;
    LzTables t;
    t.head = alloc_array<int32_t>(kLzBuckets);
    t.next = alloc_array<int32_t>(kLzWindow);
    t.prev = alloc_array<int32_t>(kLzWindow);
    if (t.head && t.next && t.prev) {
        for (int i = 0; i < kLzBuckets; ++i) t.head[i] = kEnd;
        for (int i = 0; i < kLzWindow; ++i) t.prev[i] = kFree;
        LzOut o{reinterpret_cast<unsigned char *>(out), 1, 0, 0};
        const int n = static_cast<int>((static_cast<int64_t>(bytes) + 3) / 4);
        bool gave_up = false;
        int j = 0;
        while (j < n) {
            int m = n - j < kLzMaxMatch ? n - j : kLzMaxMatch;
            int distance = 0;
            int len = lz_find_match(&t, words, j, m, &distance);
            for (int k = j + 1; k < j + len; ++k)
                if (k >= kLzWindow) lz_slide_window(&t, words, k - kLzWindow);
            if (len == 0 || distance != kLzZeroRun) {
                lz_hash_insert(&t, words, j);
                // Only short matches enter their covered positions; longer ones would cost
                // chain work for little gain.
                if (len < 5)
                    for (int k = j + 1; k < j + len && k < n; ++k) lz_hash_insert(&t, words, k);
            }
            if (len > 0) {
                lz_emit(&o, 0, len, distance);
                j += len;
            } else {
                lz_emit(&o, words[j], 0, 0);
                j += 1;
            }
            if (j >= n) break;
            if (o.pos > bytes - kLzOutSlack) {
                gave_up = true;
                break;
            }
            if (j >= kLzWindow) lz_slide_window(&t, words, j - kLzWindow);
        }
        if (!gave_up) {
            while (o.bit != 0) lz_emit(&o, 0, 0, 0);
            *out_size = o.pos;
        }
    }
    mem_free(&t.head);
    mem_free(&t.next);
    mem_free(&t.prev);
}

int lz_decompress_words(int stream_bytes, const char *stream, unsigned bytes, uint32_t *words) {
    const unsigned char *in = reinterpret_cast<const unsigned char *>(stream);
    const int64_t n = (static_cast<int64_t>(bytes) + 3) / 4;
    const int64_t size = stream_bytes > 0 ? stream_bytes : 0;
    int64_t produced = 0;
    int64_t ip = 0;
    while (produced < n) {
        if (ip >= size) return 1;
        unsigned flags = in[ip++];
        for (int b = 0; b < 8 && produced < n; ++b) {
            if (!((flags >> b) & 1u)) {
                if (ip + 4 > size) return 1;
                words[produced++] = static_cast<uint32_t>(in[ip]) |
                                    static_cast<uint32_t>(in[ip + 1]) << 8 |
                                    static_cast<uint32_t>(in[ip + 2]) << 16 |
                                    static_cast<uint32_t>(in[ip + 3]) << 24;
                ip += 4;
                continue;
            }
            if (ip + 2 > size) return 1;
            unsigned b0 = in[ip];
            int64_t distance = ((b0 & 15u) << 8 | in[ip + 1]) + 1;
            int64_t length;
            if (b0 < 0xF0) {
                length = (b0 >> 4) + 1;
                ip += 2;
            } else {
                if (ip + 3 > size) return 1;
                length = in[ip + 2] + 15;
                ip += 3;
            }
            if (length > n - produced) return 1;
            if (distance == kLzZeroRun) {
                for (int64_t k = 0; k < length; ++k) words[produced++] = 0;
            } else {
                if (distance > produced) return 1;
                // One word at a time: a match may overlap the words it produces.
                for (int64_t k = 0; k < length; ++k, ++produced)
                    words[produced] = words[produced - distance];
            }
        }
    }
    return 0;
}
