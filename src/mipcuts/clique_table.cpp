// The clique table and its passes.
#include "mipcuts/clique_table.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "env/error_codes.h"
#include "env/memory.h"
#include "env/random.h"
#include "env/sort.h"
#include "linalg/basis_status.h"

namespace {

constexpr int kInsertionSortMax = 64;   // candidates ordered by insertion up to this many

constexpr int kFirstCapacity = 100;
constexpr int kGrowMin = 2;          // cliques of 2 to 99 literals are grown
constexpr int kGrowMax = 99;
constexpr int kGrowCheckEvery = 1000;
constexpr int kNoAdditionLimit = 2100000000;

int *&occ_list(CliqueTable *t, int lit) {
    const int j = clique_lit_col(lit);
    return lit > 0 ? t->occ_pos[j] : t->occ_neg[j];
}
int &occ_count(CliqueTable *t, int lit) {
    const int j = clique_lit_col(lit);
    return lit > 0 ? t->occ_count_pos[j] : t->occ_count_neg[j];
}
int &occ_cap(CliqueTable *t, int lit) {
    const int j = clique_lit_col(lit);
    return lit > 0 ? t->occ_cap_pos[j] : t->occ_cap_neg[j];
}
// Whether two clique lists have a live clique in common: merged when both ascend (as after a
// rebuild), else compared pair by pair (appended literals can leave a list out of order).
bool share_clique(const CliqueTable *t, const int *a, int na, const int *b, int nb) {
    bool sorted = true;
    for (int p = 1; p < na && sorted; ++p) sorted = a[p - 1] < a[p];
    for (int q = 1; q < nb && sorted; ++q) sorted = b[q - 1] < b[q];
    if (!sorted) {
        for (int p = 0; p < na; ++p)
            for (int q = 0; q < nb; ++q)
                if (a[p] == b[q] && t->size[a[p]] > 0) return true;
        return false;
    }
    for (int p = 0, q = 0; p < na && q < nb;) {
        if (a[p] < b[q]) ++p;
        else if (b[q] < a[p]) ++q;
        else if (t->size[a[p]] > 0) return true;
        else ++p, ++q;
    }
    return false;
}

const int *occ_list_of(const CliqueTable *t, int lit, int *len);

// Whether one clique holds all count literals (marks -1 on entry and on return).
bool tail_in_one_clique(const CliqueTable *t, const int *lits, int count, int *marks,
                        double *work) {
    const int n = t->n;
    for (int k = 0; k < count; ++k) marks[clique_lit_pos(lits[k], n)] = 0;
    int occ = 0;
    const int *list = occ_list_of(t, lits[0], &occ);
    bool found = false;
    for (int q = 0; q < occ && !found; ++q) {
        const int c = list[q];
        if (t->size[c] < count) continue;
        *work += t->size[c];
        int in = 0;
        for (int k = 0; k < t->size[c]; ++k) in += marks[clique_lit_pos(t->lits[c][k], n)] == 0;
        found = in == count;
    }
    for (int k = 0; k < count; ++k) marks[clique_lit_pos(lits[k], n)] = -1;
    return found;
}

const int *occ_list_of(const CliqueTable *t, int lit, int *len) {
    const int j = clique_lit_col(lit);
    if (!t->occ_pos) {
        *len = 0;
        return nullptr;
    }
    *len = lit > 0 ? t->occ_count_pos[j] : t->occ_count_neg[j];
    return lit > 0 ? t->occ_pos[j] : t->occ_neg[j];
}

// The end of an extension's greedy choice by clique bits: one bit per clique for each literal
// involved, so that testing whether two literals share a live clique takes a few word ANDs
// where a walk over one literal's cliques would visit every entry of them. The tail is taken
// lazily: each tail literal in turn is kept when it shares a clique with every literal kept
// since the tail was last filtered, which is the eager filter's result without filtering the
// part of the tail that is never reached.
constexpr size_t kMaxHitWords = size_t{1} << 20;   // 8 MB of per-clique test bits at most
struct CliqueBits {
    uint64_t *rows = nullptr;   // the rows kept for the tests, then the one tested
    int words = 0;
    CliqueBits(const CliqueBits &) = delete;
    CliqueBits &operator=(const CliqueBits &) = delete;
    explicit CliqueBits(int cliques) : words((cliques + 63) / 64) {}
    ~CliqueBits() { mem_free(&rows); }
    // The bits of lit into row; the occurrences visited go to *work.
    void set(const CliqueTable *t, int lit, uint64_t *row, double *work) const {
        int occ = 0;
        const int *list = occ_list_of(t, lit, &occ);
        *work += occ;
        set_bits(t, list, occ, row);
    }
    // The bits of the live cliques in list into row.
    void set_bits(const CliqueTable *t, const int *list, int occ, uint64_t *row) const {
        std::fill(row, row + words, uint64_t{0});
        for (int q = 0; q < occ; ++q) {
            const int c = list[q];
            if (t->size[c] > 0) row[c >> 6] |= uint64_t{1} << (c & 63);
        }
    }
    // Whether the row at slot holds every clique of some row before it: a literal that shares
    // a clique with that one then shares one with this one too, so this one tests nothing.
    bool covers_earlier(int slot, double *work) const {
        const uint64_t *r = rows + static_cast<size_t>(slot) * words;
        for (int a = 0; a < slot; ++a) {
            const uint64_t *b = rows + static_cast<size_t>(a) * words;
            int w = 0;
            while (w < words && !(b[w] & ~r[w])) ++w;
            if (w == words) {
                *work += static_cast<double>(a + 1) * words;
                return true;
            }
        }
        *work += static_cast<double>(slot) * words;
        return false;
    }
    // lits[i..from) are taken and lits[from..len) is the tail filtered by lits[0..i); keeps
    // in order the tail literals in conflict with every literal taken, up to limit literals in
    // all. Only the rows of taken literals that cover no earlier row are kept for the tests.
    // The new length, or -1 without room (nothing changed).
    int take(const CliqueTable *t, int *lits, int i, int from, int len, int limit,
             double *work) {
        const size_t room = static_cast<size_t>(from - i) + static_cast<size_t>(len - from) + 1;
        if (!(rows = alloc_array<uint64_t>(room * words))) return -1;
        int tests = 0;   // rows kept for the tests
        for (int k = i; k < from; ++k) {
            set(t, lits[k], rows + static_cast<size_t>(tests) * words, work);
            if (!covers_earlier(tests, work)) ++tests;
        }
        // Per clique, the test rows that hold it (one bit per row): a literal's first failed
        // test is then the first row none of its cliques reaches, found in a few words per
        // clique instead of a row-by-row walk. Built when it fits in kMaxHitWords. The work
        // counted stays that of the row-by-row walk.
        const size_t hit_words = (room + 63) / 64;
        const size_t cliques = static_cast<size_t>(t->count);
        uint64_t *hits = nullptr;
        if (cliques * hit_words <= kMaxHitWords &&
            (hits = alloc_zeroed<uint64_t>(cliques * hit_words))) {
            for (int a = 0; a < tests; ++a) add_hits(a, hits, hit_words);
        }
        int kept = from;
        for (int k = from; k < len && kept < limit; ++k) {
            uint64_t *r = rows + static_cast<size_t>(tests) * words;
            int a = 0;
            int occ = 0;
            const int *list = occ_list_of(t, lits[k], &occ);
            *work += occ;
            if (hits) {
                a = first_missed(list, occ, tests, hits, hit_words);
            } else {
                set_bits(t, list, occ, r);
                for (; a < tests; ++a) {
                    const uint64_t *b = rows + static_cast<size_t>(a) * words;
                    int w = 0;
                    while (w < words && !(r[w] & b[w])) ++w;
                    if (w == words) break;
                }
            }
            *work += static_cast<double>(a + 1) * words;
            if (a < tests) continue;
            lits[kept++] = lits[k];
            if (hits) set_bits(t, list, occ, r);
            if (!covers_earlier(tests, work)) {
                if (hits) add_hits(tests, hits, hit_words);
                ++tests;
            }
        }
        mem_free(&hits);
        return kept;
    }
    // Marks test row a in the hit rows of the cliques it holds.
    void add_hits(int a, uint64_t *hits, size_t hit_words) const {
        const uint64_t *b = rows + static_cast<size_t>(a) * words;
        for (int w = 0; w < words; ++w)
            for (uint64_t m = b[w]; m; m &= m - 1) {
                const size_t c = static_cast<size_t>(w) * 64 + __builtin_ctzll(m);
                hits[c * hit_words + a / 64] |= uint64_t{1} << (a % 64);
            }
    }
    // The first of the tests rows that holds no clique of list, or tests when none. A dead
    // clique is in no row, so its hit row is empty.
    // Word by word, so that a literal refused early costs few words.
    static int first_missed(const int *list, int occ, int tests, const uint64_t *hits,
                            size_t hit_words) {
        const size_t used = (static_cast<size_t>(tests) + 63) / 64;
        for (size_t w = 0; w < used; ++w) {
            uint64_t reach = 0;
            for (int q = 0; q < occ; ++q)
                reach |= hits[static_cast<size_t>(list[q]) * hit_words + w];
            if (~reach) {
                const int a = static_cast<int>(w * 64) + __builtin_ctzll(~reach);
                return std::min(a, tests);
            }
        }
        return tests;
    }
};
constexpr int kBitsMinTail = 32;   // tails shorter than this are filtered by the lists

// Registers clique c in the occurrence list of lit (when the lists exist).
int occ_register(CliqueTable *t, int lit, int c) {
    if (!t->occ_pos) return 0;
    int &cap = occ_cap(t, lit);
    int &cnt = occ_count(t, lit);
    int *&list = occ_list(t, lit);
    if (cnt >= cap) {
        const int want = std::max(4, 2 * cap);
        if (!realloc_array(&list, static_cast<size_t>(want))) return QVRERR_NO_MEMORY;
        cap = want;
    }
    list[cnt++] = c;
    return 0;
}

// Work arrays of a pass over a table of n columns and count cliques.
struct PassWork {
    int *marks = nullptr;     // 2n, -1
    int *buf = nullptr;       // 2n + kGrowMax + 1 literals
    double *wbuf = nullptr;   // 2n
    int *counter = nullptr;   // per clique
    int *touched = nullptr;   // per clique
    int alloc(int n, int count) {
        const size_t two = 2 * static_cast<size_t>(std::max(n, 1));
        marks = alloc_array<int>(two);
        buf = alloc_array<int>(two + kGrowMax + 1);
        wbuf = alloc_array<double>(two);
        counter = alloc_zeroed<int>(static_cast<size_t>(std::max(count, 1)));
        touched = alloc_array<int>(static_cast<size_t>(std::max(count, 1)));
        if (!marks || !buf || !wbuf || !counter || !touched) return QVRERR_NO_MEMORY;
        std::fill(marks, marks + two, -1);
        return 0;
    }
    ~PassWork() {
        mem_free(&marks);
        mem_free(&buf);
        mem_free(&wbuf);
        mem_free(&counter);
        mem_free(&touched);
    }
};

int ensure_lists(CliqueTable *t, const double *lb, const double *ub) {
    return t->occ_pos ? 0 : clique_table_rebuild(t, lb, ub);
}

// After clique c grew: the cliques it contains go, or, when one of them is an equality
// clique, c's literals outside it are set false and c goes.
void drop_contained(CliqueTable *t, int c, double *lb, double *ub, PassWork *w) {
    int touched = 0;
    const int sc = t->size[c];
    for (int k = 0; k < sc; ++k) {
        int len = 0;
        const int *list = occ_list_of(t, t->lits[c][k], &len);
        for (int q = 0; q < len; ++q) {
            const int b = list[q];
            if (b == c || t->size[b] == 0 || t->size[b] > sc) continue;
            if (w->counter[b]++ == 0) w->touched[touched++] = b;
        }
    }
    for (int q = 0; q < touched; ++q) {
        const int b = w->touched[q];
        if (t->size[c] == 0 || t->size[b] == 0 || w->counter[b] != t->size[b]) continue;
        if (t->kind[b] == kCliqueEquality) {
            const int n = t->n;
            for (int k = 0; k < t->size[b]; ++k) w->marks[clique_lit_pos(t->lits[b][k], n)] = 1;
            for (int k = 0; k < t->size[c]; ++k)
                if (w->marks[clique_lit_pos(t->lits[c][k], n)] != 1)
                    clique_set_false(t->lits[c][k], lb, ub);
            for (int k = 0; k < t->size[b]; ++k) w->marks[clique_lit_pos(t->lits[b][k], n)] = -1;
            clique_remove(t, c);
        } else {
            clique_remove(t, b);
        }
    }
    for (int q = 0; q < touched; ++q) w->counter[w->touched[q]] = 0;
}

int grow_one(CliqueTable *t, int c, double *lb, double *ub, PassWork *w, int *grown,
             double *work) {
    const int s = t->size[c];
    if (s < kGrowMin || s > kGrowMax) return 0;
    std::copy(t->lits[c], t->lits[c] + s, w->buf);
    int size = s;
    int status = clique_extend(nullptr, t, lb, ub, w->buf, &size, kNoAdditionLimit, nullptr,
                               0.0, nullptr, w->wbuf, w->marks, work);
    if (status || size == s) return status;
    *grown = 1;
    if (t->kind[c] == kCliqueEquality) {
        // The members already sum to one: everything in conflict with all of them is 0.
        for (int k = s; k < size; ++k) clique_set_false(w->buf[k], lb, ub);
        return 0;
    }
    for (int k = s; k < size; ++k)
        if ((status = clique_append_literal(t, c, w->buf[k])) != 0) return status;
    drop_contained(t, c, lb, ub, w);
    return 0;
}

int run_check(const CliqueProgress *progress, int pass, double done) {
    return progress && progress->check ? progress->check(progress->data, pass, done) : 0;
}

// Search state of clique merging: a depth-first implication search kept on its own stack.
struct Frame {
    int lit;     // literal asserted true
    int phase;   // 0: the cliques holding lit, 1: the cliques holding its complement
    int q;       // position in the occurrence list of the phase
    int k;       // position in the clique of phase 0
};

}  // namespace

void clique_set_false(int lit, double *lb, double *ub) {
    const int j = clique_lit_col(lit);
    if (lit > 0) ub[j] = 0.0;
    else lb[j] = 1.0;
}

int clique_table_create(CliqueTable **out, int n) {
    clique_table_free(out);
    CliqueTable *t = alloc_zeroed<CliqueTable>(1);
    if (!t) return QVRERR_NO_MEMORY;
    t->n = n;
    t->capacity = kFirstCapacity;
    t->size = alloc_zeroed<int>(kFirstCapacity);
    t->kind = alloc_zeroed<int>(kFirstCapacity);
    t->lits = alloc_zeroed<int *>(kFirstCapacity);
    t->lit_cap = alloc_zeroed<int>(kFirstCapacity);
    t->occ_count_neg = alloc_zeroed<int>(static_cast<size_t>(std::max(n, 1)));
    t->occ_count_pos = alloc_zeroed<int>(static_cast<size_t>(std::max(n, 1)));
    *out = t;
    if (!t->size || !t->kind || !t->lits || !t->lit_cap || !t->occ_count_neg ||
        !t->occ_count_pos) {
        clique_table_free(out);
        return QVRERR_NO_MEMORY;
    }
    return 0;
}

static void free_lists(CliqueTable *t) {
    // Either list array may be missing after a failed rebuild.
    for (int j = 0; t->occ_pos && j < t->n; ++j) mem_free(&t->occ_pos[j]);
    for (int j = 0; t->occ_neg && j < t->n; ++j) mem_free(&t->occ_neg[j]);
    mem_free(&t->occ_pos);
    mem_free(&t->occ_neg);
    mem_free(&t->occ_cap_pos);
    mem_free(&t->occ_cap_neg);
}

void clique_table_free(CliqueTable **table) {
    CliqueTable *t = *table;
    if (!t) return;
    if (t->lits)
        for (int c = 0; c < t->count; ++c) mem_free(&t->lits[c]);
    free_lists(t);
    mem_free(&t->size);
    mem_free(&t->kind);
    mem_free(&t->lits);
    mem_free(&t->lit_cap);
    mem_free(&t->occ_count_neg);
    mem_free(&t->occ_count_pos);
    mem_free(table);
}

int clique_table_add(CliqueTable *t, int size, const int *lits, int kind, int *index) {
    if (t->count == t->capacity) {
        const int cap = static_cast<int>(t->capacity * 1.5);
        int *size_a = alloc_array<int>(cap), *kind_a = alloc_array<int>(cap);
        int *cap_a = alloc_array<int>(cap);
        int **lits_a = alloc_array<int *>(cap);
        if (!size_a || !kind_a || !cap_a || !lits_a) {
            mem_free(&size_a), mem_free(&kind_a), mem_free(&cap_a), mem_free(&lits_a);
            return QVRERR_NO_MEMORY;
        }
        std::copy(t->size, t->size + t->count, size_a);
        std::copy(t->kind, t->kind + t->count, kind_a);
        std::copy(t->lit_cap, t->lit_cap + t->count, cap_a);
        std::copy(t->lits, t->lits + t->count, lits_a);
        mem_free(&t->size), mem_free(&t->kind), mem_free(&t->lit_cap), mem_free(&t->lits);
        t->size = size_a, t->kind = kind_a, t->lit_cap = cap_a, t->lits = lits_a;
        t->capacity = cap;
    }
    int *copy = alloc_array<int>(static_cast<size_t>(std::max(size, 1)));
    if (!copy) return QVRERR_NO_MEMORY;
    std::copy(lits, lits + size, copy);
    const int c = t->count++;
    t->lits[c] = copy;
    t->lit_cap[c] = std::max(size, 1);
    t->size[c] = size;
    t->kind[c] = kind;
    if (kind >= 0 && kind < kCliqueKinds) t->kind_count[kind]++;
    t->total += size;
    if (index) *index = c;
    for (int k = 0; k < size; ++k) {
        if (t->occ_pos && occ_register(t, lits[k], c)) return QVRERR_NO_MEMORY;
        if (!t->occ_pos) occ_count(t, lits[k])++;
    }
    return 0;
}

int clique_table_rebuild(CliqueTable *t, const double *lb, const double *ub) {
    const int n = t->n;
    free_lists(t);
    const size_t nn = static_cast<size_t>(std::max(n, 1));
    t->occ_pos = alloc_zeroed<int *>(nn);
    t->occ_neg = alloc_zeroed<int *>(nn);
    t->occ_cap_pos = alloc_zeroed<int>(nn);
    t->occ_cap_neg = alloc_zeroed<int>(nn);
    if (!t->occ_pos || !t->occ_neg || !t->occ_cap_pos || !t->occ_cap_neg) {
        free_lists(t);
        return QVRERR_NO_MEMORY;
    }
    int kept = 0;
    for (int c = 0; c < t->count; ++c) {
        int *l = t->lits[c];
        int s = 0;
        for (int k = 0; k < t->size[c]; ++k) {
            const int lit = l[k], j = clique_lit_col(lit);
            const bool keep = lit > 0 ? (!ub || ub[j] > 0.9) : (!lb || lb[j] < 0.1);
            if (keep) l[s++] = lit;
        }
        if (s == 0) {
            mem_free(&t->lits[c]);
            continue;
        }
        std::sort(l, l + s);
        t->lits[kept] = l;
        t->size[kept] = s;
        t->kind[kept] = t->kind[c];
        t->lit_cap[kept] = t->lit_cap[c];
        ++kept;
    }
    for (int c = kept; c < t->count; ++c) t->lits[c] = nullptr;
    t->count = kept;
    std::fill(t->occ_count_pos, t->occ_count_pos + n, 0);
    std::fill(t->occ_count_neg, t->occ_count_neg + n, 0);
    std::fill(t->kind_count, t->kind_count + kCliqueKinds, 0);
    t->total = 0;
    for (int c = 0; c < kept; ++c) {
        t->total += t->size[c];
        if (t->kind[c] >= 0 && t->kind[c] < kCliqueKinds) t->kind_count[t->kind[c]]++;
        for (int k = 0; k < t->size[c]; ++k) occ_count(t, t->lits[c][k])++;
    }
    for (int j = 0; j < n; ++j) {
        if (t->occ_count_pos[j] > 0 &&
            !(t->occ_pos[j] = alloc_array<int>(static_cast<size_t>(t->occ_count_pos[j]))))
            return QVRERR_NO_MEMORY;
        if (t->occ_count_neg[j] > 0 &&
            !(t->occ_neg[j] = alloc_array<int>(static_cast<size_t>(t->occ_count_neg[j]))))
            return QVRERR_NO_MEMORY;
        t->occ_cap_pos[j] = t->occ_count_pos[j];
        t->occ_cap_neg[j] = t->occ_count_neg[j];
        t->occ_count_pos[j] = t->occ_count_neg[j] = 0;
    }
    for (int c = 0; c < kept; ++c)
        for (int k = 0; k < t->size[c]; ++k) {
            const int lit = t->lits[c][k];
            occ_list(t, lit)[occ_count(t, lit)++] = c;
        }
    return 0;
}

int clique_append_literal(CliqueTable *t, int clique, int lit) {
    if (clique < 0 || clique >= t->count || t->size[clique] == 0) return 0;
    if (t->size[clique] >= t->lit_cap[clique]) {
        const int want = 2 * t->lit_cap[clique];
        if (!realloc_array(&t->lits[clique], static_cast<size_t>(want))) return QVRERR_NO_MEMORY;
        t->lit_cap[clique] = want;
    }
    t->lits[clique][t->size[clique]++] = lit;
    const int old = t->kind[clique];
    if (old >= 0 && old < kCliqueKinds) t->kind_count[old]--;
    t->kind[clique] = kCliqueExtended;
    t->kind_count[kCliqueExtended]++;
    t->total++;
    if (t->occ_pos) return occ_register(t, lit, clique);
    occ_count(t, lit)++;
    return 0;
}

void clique_remove(CliqueTable *t, int clique) {
    if (clique < 0 || clique >= t->count || t->size[clique] == 0) return;
    mem_free(&t->lits[clique]);
    t->lit_cap[clique] = 0;
    t->total -= t->size[clique];
    t->size[clique] = 0;
}

double clique_violation(int size, const int *lits, const double *x) {
    double sum = 0.0;
    for (int k = 0; k < size; ++k) {
        const int j = clique_lit_col(lits[k]);
        sum += lits[k] > 0 ? x[j] : 1.0 - x[j];
    }
    return sum - 1.0;
}

int clique_extend(Environment *env, const CliqueTable *t, const double *lb, const double *ub,
                  int *lits, int *size, int max_add, const double *x, double threshold,
                  const double *weights, double *weight_buf, int *marks, double *work,
                  const CliqueLitView *view) {
    if (view && !(x && threshold >= view->floor)) view = nullptr;
    const int n = t->n, s = *size;
    if (s < 1) return 0;
    // Candidates: the unmarked literals of the cliques of the first member.
    for (int k = 0; k < s; ++k) marks[clique_lit_pos(lits[k], n)] = 0;
    int len = s;
    int occ = 0;
    const int *list = occ_list_of(t, lits[0], &occ);
    for (int q = 0; q < occ; ++q) {
        const int c = list[q];
        const int sc = t->size[c];
        *work += sc;
        // The view leaves out only literals the value test below drops.
        const int *from = view ? view->lits + view->beg[c] : t->lits[c];
        const int count = view ? view->beg[c + 1] - view->beg[c] : sc;
        for (int k = 0; k < count; ++k) {
            const int lit = from[k];
            if (x) {
                const double v = x[clique_lit_col(lit)];
                if (!((lit > 0 ? v : 1.0 - v) > threshold)) continue;
            }
            const int p = clique_lit_pos(lit, n);
            if (marks[p] != -1) continue;
            marks[p] = 0;
            lits[len++] = lit;
        }
    }
    for (int k = 0; k < len; ++k) marks[clique_lit_pos(lits[k], n)] = -1;
    int cand = len - s;
    if (x) {
        if (clique_violation(len, lits, x) < 0.1 || len < 3) {
            cand = 0;
        } else if (cand >= 2 && env) {
            for (int i = cand - 1; i > 0; --i) {
                const int r = static_cast<int>(rng_next_double(env) * (i + 1));
                std::swap(lits[s + i], lits[s + std::min(r, i)]);
            }
        }
    } else if (weights && cand >= 2) {
        for (int k = 0; k < cand; ++k) weight_buf[k] = std::fabs(weights[clique_lit_col(lits[s + k])]);
        // Insertion by weight keeps equal weights in their collection order; long lists go by
        // the n log n sort (equal weights then in a fixed but other order).
        if (cand > kInsertionSortMax) sort_dbl_asc_with_int(cand, weight_buf, lits + s);
        for (int a = 1; a < cand && cand <= kInsertionSortMax; ++a) {
            const int lit = lits[s + a];
            const double wv = weight_buf[a];
            int b = a;
            for (; b > 0 && weight_buf[b - 1] > wv; --b) {
                lits[s + b] = lits[s + b - 1];
                weight_buf[b] = weight_buf[b - 1];
            }
            lits[s + b] = lit;
            weight_buf[b] = wv;
        }
    }
    len = s;
    for (int k = 0; k < cand; ++k) {
        const int lit = lits[s + k];
        const int j = clique_lit_col(lit);
        if (lb[j] != ub[j]) lits[len++] = lit;
    }
    // Greedy choice: keep after position i only what conflicts with the literal at i.
    CliqueBits bits(t->count);
    int next_check = 0, check_wait = 1;
    for (int i = 1; i < len; ++i) {
        if (i >= s + max_add) {
            len = i;
            break;
        }
        const int from = std::max(i + 1, s);
        if (from >= len) break;
        list = occ_list_of(t, lits[i], &occ);
        // Either scan the cliques of the literal at i, or, when the tail is short against
        // them, intersect its clique list with each tail literal's, or compare clique bits:
        // the same test.
        double scan = 0.0, pairs = 0.0;
        for (int q = 0; q < occ; ++q) scan += t->size[list[q]];
        const int tail = len - from;
        if (tail >= kBitsMinTail && static_cast<double>(tail) * bits.words < scan) {
            const int kept = bits.take(t, lits, i, from, len, s + max_add, work);
            if (kept >= 0) {
                len = kept;
                break;
            }
        }
        for (int k = from; k < len && pairs < scan; ++k) {
            int other = 0;
            occ_list_of(t, lits[k], &other);
            pairs += occ + other;
        }
        if (pairs < scan) {
            int kept = from;
            for (int k = from; k < len; ++k) {
                int other = 0;
                const int *olist = occ_list_of(t, lits[k], &other);
                *work += occ + other;
                if (share_clique(t, list, occ, olist, other)) lits[kept++] = lits[k];
            }
            len = kept;
            continue;
        }
        for (int k = from; k < len; ++k) marks[clique_lit_pos(lits[k], n)] = 0;
        for (int q = 0; q < occ; ++q) {
            const int c = list[q];
            *work += t->size[c];
            for (int k = 0; k < t->size[c]; ++k) {
                int &m = marks[clique_lit_pos(t->lits[c][k], n)];
                if (m == 0) m = 1;
            }
        }
        int kept = from;
        for (int k = from; k < len; ++k) {
            int &m = marks[clique_lit_pos(lits[k], n)];
            if (m == 1) lits[kept++] = lits[k];
            m = -1;
        }
        // A tail that lost nothing and lies in one clique keeps all of it in every later
        // step (the members are done filtering): take it at once.
        // A failed test waits twice as many steps as the one before.
        if (kept == len && from == i + 1 && len - from >= 2 && i >= next_check) {
            if (tail_in_one_clique(t, lits + from, len - from, marks, work)) {
                len = std::min(len, s + max_add);
                break;
            }
            next_check = i + check_wait;
            check_wait *= 2;
        }
        len = kept;
    }
    *size = std::max(len, s);
    return 0;
}

int clique_grow_pass(CliqueTable *t, double *lb, double *ub, double work_limit,
                     const CliqueProgress *progress, int *grown, double *work) {
    *grown = 0;
    *work = 0.0;
    int status = ensure_lists(t, lb, ub);
    if (status) return status;
    PassWork w;
    if ((status = w.alloc(t->n, t->count)) != 0) return status;
    const int count = t->count;
    for (int c = 0; c < count; ++c) {
        if ((*work > work_limit && !*grown) || *work > 5.0 * work_limit) break;
        if (c % kGrowCheckEvery == 0 &&
            (status = run_check(progress, kCliquePassGrowth, static_cast<double>(c) / count)))
            return status;
        if ((status = grow_one(t, c, lb, ub, &w, grown, work)) != 0) return status;
    }
    return 0;
}

int clique_grow_all(CliqueTable *t, double *lb, double *ub, double work_limit, int *grown) {
    double work = 0.0;
    return clique_grow_pass(t, lb, ub, work_limit, nullptr, grown, &work);
}

int clique_remove_dominated_pass(CliqueTable *t, double *lb, double *ub, double budget,
                                 const CliqueProgress *progress, int *removed, double *work) {
    *removed = 0;
    *work = 0.0;
    if (budget <= 0.0) return 0;
    int status = ensure_lists(t, lb, ub);
    if (status) return status;
    PassWork w;
    if ((status = w.alloc(t->n, t->count)) != 0) return status;
    const int n = t->n;
    for (int c = 0; c < t->count; ++c) {
        if (t->size[c] == 0) continue;
        if (*work >= budget) break;
        if ((status = run_check(progress, kCliquePassDominated, static_cast<double>(c) / t->count)))
            return status;
        const int sc = t->size[c];
        int touched = 0;
        for (int k = 0; k < sc; ++k) {
            int occ = 0;
            const int *list = occ_list_of(t, t->lits[c][k], &occ);
            *work += occ;
            int advanced = 0;
            for (int q = 0; q < occ; ++q) {
                const int d = list[q];
                if (d == c || t->size[d] < sc || w.counter[d] != k) continue;
                if (k == 0) w.touched[touched++] = d;
                w.counter[d]++;
                ++advanced;
            }
            if (!advanced) break;
        }
        for (int q = 0; q < touched && t->size[c] > 0; ++q) {
            const int d = w.touched[q];
            if (t->size[d] == 0 || w.counter[d] != sc) continue;
            if (t->kind[c] != kCliqueEquality) {
                clique_remove(t, c);
                ++*removed;
                break;
            }
            for (int k = 0; k < sc; ++k) w.marks[clique_lit_pos(t->lits[c][k], n)] = 1;
            for (int k = 0; k < t->size[d]; ++k)
                if (w.marks[clique_lit_pos(t->lits[d][k], n)] != 1)
                    clique_set_false(t->lits[d][k], lb, ub);
            for (int k = 0; k < sc; ++k) w.marks[clique_lit_pos(t->lits[c][k], n)] = -1;
            clique_remove(t, d);
            ++*removed;
        }
        for (int q = 0; q < touched; ++q) w.counter[w.touched[q]] = 0;
    }
    return 0;
}

int clique_merge_pass(CliqueTable *t, double *lb, double *ub, double work_limit,
                      const CliqueProgress *progress, double *work) {
    *work = 0.0;
    int status = ensure_lists(t, lb, ub);
    if (status) return status;
    const int n = t->n;
    int occurring = 0;
    for (int j = 0; j < n; ++j)
        occurring += (t->occ_count_neg[j] > 0) + (t->occ_count_pos[j] > 0);
    if (occurring == 0) return 0;
    int *value = alloc_array<int>(static_cast<size_t>(std::max(n, 1)));
    int *assigned = alloc_array<int>(static_cast<size_t>(std::max(n, 1)));
    Frame *stack = alloc_array<Frame>(static_cast<size_t>(n) + 1);
    int *counter = alloc_zeroed<int>(static_cast<size_t>(std::max(t->count, 1)));
    int *touched = alloc_array<int>(static_cast<size_t>(std::max(t->count, 1)));
    if (!value || !assigned || !stack || !counter || !touched) {
        status = QVRERR_NO_MEMORY;
        goto done;
    }
    std::fill(value, value + n, -1);
    {
        int done_lits = 0;
        for (int j = 0; j < n && *work < work_limit && !status; ++j) {
            if ((status = run_check(progress, kCliquePassMerging,
                                    static_cast<double>(done_lits) / occurring)))
                break;
            for (const int a : {-j - 1, j + 1}) {
                if (occ_count(t, a) == 0) continue;
                ++done_lits;
                int nassigned = 0, ntouched = 0, depth = 0, conflict = 0;
                // Asserting a literal true: nothing when its column already has that value,
                // a conflict when it has the other, else record it and open its frame.
                auto assert_true = [&](int lit) {
                    const int col = clique_lit_col(lit), need = lit > 0 ? 1 : 0;
                    if (value[col] == need) return;
                    if (value[col] >= 0) {
                        conflict = 1;
                        return;
                    }
                    value[col] = need;
                    assigned[nassigned++] = col;
                    stack[depth++] = Frame{lit, 0, 0, 0};
                };
                assert_true(a);
                while (depth > 0 && !conflict && !status) {
                    Frame &f = stack[depth - 1];
                    if (f.phase == 0) {
                        const int len = occ_count(t, f.lit);
                        if (f.q >= len) {
                            f.phase = 1, f.q = 0;
                            *work += len;
                            continue;
                        }
                        const int c = occ_list(t, f.lit)[f.q];
                        if (f.k == 0) *work += t->size[c];
                        if (f.k >= t->size[c]) {
                            f.q++, f.k = 0;
                            continue;
                        }
                        const int other = t->lits[c][f.k++];
                        if (other != f.lit) assert_true(-other);
                        continue;
                    }
                    const int neg = -f.lit;
                    const int len = occ_count(t, neg);
                    if (f.q >= len) {
                        --depth;
                        continue;
                    }
                    const int c = occ_list(t, neg)[f.q++];
                    if (t->size[c] == 0) continue;
                    if (counter[c]++ == 0) touched[ntouched++] = c;
                    if (counter[c] == t->size[c]) {
                        if (t->kind[c] == kCliqueEquality) conflict = 1;
                        else status = clique_append_literal(t, c, a);
                    }
                }
                if (conflict) clique_set_false(a, lb, ub);
                for (int k = 0; k < nassigned; ++k) value[assigned[k]] = -1;
                for (int k = 0; k < ntouched; ++k) counter[touched[k]] = 0;
                if (status) break;
            }
        }
    }
    if (status) goto done;
    if ((status = clique_table_rebuild(t, lb, ub)) != 0) goto done;
    {
        int removed = 0;
        double used = 0.0;
        status = clique_remove_dominated_pass(t, lb, ub, work_limit - *work, progress, &removed,
                                              &used);
        *work += used;
        if (!status && removed > 0) status = clique_table_rebuild(t, lb, ub);
    }
done:
    mem_free(&value);
    mem_free(&assigned);
    mem_free(&stack);
    mem_free(&counter);
    mem_free(&touched);
    return status;
}

int clique_fix_by_table(const CliqueTable *t, double *lb, double *ub, double work_limit,
                        int *changed) {
    if (changed) *changed = 0;
    if (!t->occ_pos) return 0;
    const int n = t->n;
    int *forced1 = alloc_array<int>(static_cast<size_t>(std::max(n, 1)));
    int *forced0 = alloc_array<int>(static_cast<size_t>(std::max(n, 1)));
    int *seen = alloc_array<int>(static_cast<size_t>(std::max(n, 1)));
    int *seen0 = alloc_array<int>(static_cast<size_t>(std::max(n, 1)));
    if (!forced1 || !forced0 || !seen || !seen0) {
        mem_free(&forced1), mem_free(&forced0), mem_free(&seen), mem_free(&seen0);
        return QVRERR_NO_MEMORY;
    }
    std::fill(forced1, forced1 + n, -1);
    std::fill(forced0, forced0 + n, -1);
    double work = 0.0;
    // The values other columns must take when x_j has the value of lit.
    auto collect = [&](int j, int lit, int *forced, int *list, int *len) {
        int occ = 0;
        const int *cl = occ_list_of(t, lit, &occ);
        for (int q = 0; q < occ; ++q) {
            const int c = cl[q];
            for (int k = 0; k < t->size[c]; ++k) {
                work += t->size[c];
                const int other = t->lits[c][k], col = clique_lit_col(other);
                if (col == j || forced[col] >= 0) continue;
                forced[col] = other > 0 ? 0 : 1;
                list[(*len)++] = col;
            }
        }
    };
    for (int j = 0; j < n && work <= work_limit; ++j) {
        if (lb[j] == ub[j] || t->occ_count_pos[j] == 0 || t->occ_count_neg[j] == 0) continue;
        int len1 = 0, len0 = 0;
        collect(j, j + 1, forced1, seen, &len1);
        collect(j, -j - 1, forced0, seen0, &len0);
        for (int q = 0; q < len1; ++q) {
            const int k = seen[q];
            if (forced0[k] == forced1[k] && lb[k] != ub[k]) {
                if (forced1[k] == 1) lb[k] = 1.0;
                else ub[k] = 0.0;
                if (changed) *changed = 1;
            }
        }
        for (int q = 0; q < len1; ++q) forced1[seen[q]] = -1;
        for (int q = 0; q < len0; ++q) forced0[seen0[q]] = -1;
    }
    mem_free(&forced1), mem_free(&forced0), mem_free(&seen), mem_free(&seen0);
    return 0;
}

int clique_finalize_bounds(CliqueTable *t, double *lb, double *ub) {
    const int n = t->n;
    int *stamp = alloc_array<int>(static_cast<size_t>(std::max(n, 1)));
    if (!stamp) return QVRERR_NO_MEMORY;
    std::fill(stamp, stamp + n, -1);
    int removed = 0;
    for (int c = 0; c < t->count; ++c) {
        const int s = t->size[c];
        int doubled = -1;
        for (int k = 0; k < s && doubled < 0; ++k) {
            const int col = clique_lit_col(t->lits[c][k]);
            if (stamp[col] == c) doubled = col;
            stamp[col] = c;
        }
        if (doubled < 0) continue;
        // x + (1 - x) is one already: every other literal must be false.
        for (int k = 0; k < s; ++k)
            if (clique_lit_col(t->lits[c][k]) != doubled) clique_set_false(t->lits[c][k], lb, ub);
        clique_remove(t, c);
        ++removed;
    }
    mem_free(&stamp);
    return removed > 0 ? clique_table_rebuild(t, lb, ub) : 0;
}

void clique_strengthen_redcosts(const CliqueTable *t, const double *lb, const double *ub,
                                const char *ctype, const int *cstat, double *d, double *copy,
                                int *mark, double gap) {
    const int n = t->n;
    std::copy(d, d + n, copy);
    std::fill(mark, mark + n, -1);
    if (!t->occ_pos || !ctype) return;
    const double threshold = std::max(0.01 * gap, 1e-10);
    auto free_binary = [&](int j) { return ctype[j] == 'B' && lb[j] == 0.0 && ub[j] != 0.0; };
    for (int i = 0; i < n; ++i) {
        if (!free_binary(i) || (cstat[i] != BS_LOWER && cstat[i] != BS_UPPER)) continue;
        const double f = copy[i];
        if (!(f >= threshold)) continue;
        int occ = 0;
        const int *list = occ_list_of(t, cstat[i] == BS_LOWER ? -i - 1 : i + 1, &occ);
        for (int q = 0; q < occ; ++q) {
            const int c = list[q];
            for (int k = 0; k < t->size[c]; ++k) {
                const int lit = t->lits[c][k], j = clique_lit_col(lit);
                if (j == i || !free_binary(j) || mark[j] == i) continue;
                const bool is_false =
                    lit > 0 ? cstat[j] == BS_LOWER : cstat[j] == BS_UPPER;
                if (!is_false) continue;
                d[j] += f;
                mark[j] = i;
            }
        }
    }
}
