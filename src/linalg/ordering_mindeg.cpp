// Approximate minimum degree and approximate minimum fill on a quotient graph, after Amestoy,
// Davis and Duff, "An approximate minimum degree ordering algorithm", SIAM J. Matrix Anal.
// Appl. 17 (1996): eliminated vertices become elements whose lists hold their uncovered
// variables, indistinguishable variables merge into supervariables, covered elements are
// absorbed, and external degrees are bounded from the element overlaps instead of counted.
// Column counts of L are exact: the variables of a new element are the column's pattern.
#include "linalg/ordering.h"

#include <algorithm>
#include <cstdint>

#include "env/channels.h"
#include "env/env.h"
#include "env/memory.h"
#include "env/run_options.h"
#include "env/settings.h"
#include "env/timer.h"
#include "qovra.h"

namespace {

constexpr int kCappedScore = 1000000000;   // minimum-fill score of degrees from 30000 on
constexpr int kCapDegree = 30000;          // d(d-1)/2 below this fits an int
constexpr int kDenseFactor = 20;           // dense: degree above 20 times the average
constexpr int kProgressVertices = 1000;    // vertices between progress checks

constexpr int kElement = -1;    // weight of a live element
constexpr int kAbsorbed = -2;   // weight of an absorbed vertex or element, or a dropped one

// The elimination's state; every array has n entries unless said otherwise.
struct MindegState {
    Environment *env;
    MindegMode mode;
    int n;
    int **list;        // list[v]: elen[v] elements, then variables; len[v] used, cap[v] held
    int *len;
    int *elen;
    int *cap;
    int *degree;       // variable: approximate external degree; element: weight of its list
    int *score;        // bucket key
    int *level;        // caller's levels; dropped dense vertices get the top level plus one
    int *weight;       // see kElement, kAbsorbed; 0 mass-eliminated; negated while in Lp
    int *chain;        // next member of the supervariable, -1 at the end
    int *chain_last;   // last member of the chain that starts at v
    int *position;     // elimination position, -1 until numbered
    int *bucket_head;  // n+1 heads; bucket n holds every score from n up
    int *bucket_prev;
    int *bucket_next;
    int *bucket_of;    // bucket holding v, -1 when v is in none
    int lowest;        // lowest bucket that may be non-empty
    int *hash_head;    // supervariable detection; all -1 between steps
    int *hash_next;
    int *marker;       // stamp per vertex for set comparisons
    int stamp;
    int *lp;           // the variables of the new element
    int *lp_hash;      // hash bucket of lp[k], -1 when not hashed
    int numbered;      // vertices numbered from the front
    int current_level;
    int64_t work;      // list entries scanned so far: the unit of the stop polls
    int64_t nnz;
    double measure;
};

void bucket_insert(MindegState *s, int v, int64_t key) {
    int b = static_cast<int>(std::clamp<int64_t>(key, 0, s->n));
    int head = s->bucket_head[b];
    s->bucket_prev[v] = -1;
    s->bucket_next[v] = head;
    if (head >= 0) s->bucket_prev[head] = v;
    s->bucket_head[b] = v;
    s->bucket_of[v] = b;
    if (b < s->lowest) s->lowest = b;
}

void bucket_remove(MindegState *s, int v) {
    int b = s->bucket_of[v];
    if (b < 0) return;
    int p = s->bucket_prev[v], q = s->bucket_next[v];
    if (p >= 0) s->bucket_next[p] = q;
    else s->bucket_head[b] = q;
    if (q >= 0) s->bucket_prev[q] = p;
    s->bucket_of[v] = -1;
}

void number_supervariable(MindegState *s, int v) {
    for (int c = v; c != -1; c = s->chain[c]) s->position[c] = s->numbered++;
}

// The w columns of a supervariable with external degree e have counts e+w, ..., e+1.
void count_columns(MindegState *s, int64_t external, int w) {
    for (int k = 0; k < w; ++k) {
        int64_t c = external + w - k;
        s->nnz += c;
        s->measure += static_cast<double>(c) * static_cast<double>(c);
    }
}

void free_list(MindegState *s, int v) {
    mem_free(&s->list[v]);
    s->len[v] = 0;
    s->elen[v] = 0;
    s->cap[v] = 0;
}

int score_of(const MindegState *s, int degree, int external_clique) {
    if (s->mode == MindegMode::MinDegree) return degree;
    if (degree >= kCapDegree) return kCappedScore;
    int64_t d = degree, c = external_clique;
    return static_cast<int>((d * (d - 1) - c * (c - 1)) / 2);
}

// Puts p first in u's element part; the slot it needs was freed by p or an absorbed element.
int insert_element_first(MindegState *s, int u, int p) {
    if (s->len[u] == s->cap[u]) {
        if (!realloc_array(&s->list[u], static_cast<size_t>(s->cap[u]) + 1))
            return QVRERR_NO_MEMORY;
        s->cap[u] += 1;
    }
    int *ul = s->list[u];
    ul[s->len[u]] = ul[s->elen[u]];
    ul[s->elen[u]] = ul[0];
    ul[0] = p;
    s->len[u] += 1;
    s->elen[u] += 1;
    return 0;
}

// Merges every member of the new element whose list equals an earlier member's list (same
// level) into that member's supervariable.
void detect_supervariables(MindegState *s, int nlp) {
    int buckets = std::max(1, std::min(4 * nlp, s->n));
    for (int k = 0; k < nlp; ++k) {
        int u = s->lp[k];
        s->lp_hash[k] = -1;
        if (s->len[u] == 0 || s->weight[u] <= 0) continue;
        const int *ul = s->list[u];
        int64_t sum = 0;
        for (int t = 0; t < s->len[u]; ++t) sum += ul[t];
        int h = static_cast<int>(sum % buckets);
        if (h < 0) h += buckets;
        s->lp_hash[k] = h;
        if (s->stamp == INT32_MAX) {
            std::fill_n(s->marker, s->n, 0);
            s->stamp = 0;
        }
        int stamp = ++s->stamp;
        for (int t = 0; t < s->len[u]; ++t) s->marker[ul[t]] = stamp;
        int twin = -1;
        for (int r = s->hash_head[h]; r != -1 && twin < 0; r = s->hash_next[r]) {
            if (s->len[r] != s->len[u] || s->level[r] != s->level[u]) continue;
            const int *rl = s->list[r];
            int t = 0;
            while (t < s->len[r] && s->marker[rl[t]] == stamp) ++t;
            if (t == s->len[r]) twin = r;
        }
        if (twin < 0) {
            s->hash_next[u] = s->hash_head[h];
            s->hash_head[h] = u;
            continue;
        }
        s->chain[s->chain_last[twin]] = u;
        s->chain_last[twin] = s->chain_last[u];
        s->weight[twin] += s->weight[u];
        s->degree[twin] -= s->weight[u];
        free_list(s, u);
        s->weight[u] = kAbsorbed;
    }
    for (int k = 0; k < nlp; ++k)
        if (s->lp_hash[k] >= 0) s->hash_head[s->lp_hash[k]] = -1;
}

// One elimination step: numbers p's supervariable, forms the new element Lp from p's
// elements and variables, updates the degrees of Lp, mass-eliminates members covered by Lp
// alone, merges indistinguishable members and rescores them.
int mindeg_eliminate(MindegState *s, int p) {
    int *weight = s->weight, *degree = s->degree;
    int wp = weight[p];
    number_supervariable(s, p);
    degree[p] = 0;
    weight[p] = kElement;

    int nlp = 0;
    const int *pl = s->list[p];
    for (int k = 0; k < s->len[p]; ++k) {
        int x = pl[k];
        if (k < s->elen[p]) {
            if (weight[x] != kElement) continue;
            const int *el = s->list[x];
            s->work += s->len[x];
            for (int t = 0; t < s->len[x]; ++t) {
                int u = el[t];
                if (weight[u] <= 0) continue;
                s->lp[nlp++] = u;
                degree[p] += weight[u];
                weight[u] = -weight[u];
            }
            free_list(s, x);
            weight[x] = kAbsorbed;
        } else if (weight[x] > 0) {
            s->lp[nlp++] = x;
            degree[p] += weight[x];
            weight[x] = -weight[x];
        }
    }
    count_columns(s, degree[p], wp);
    s->work += s->len[p];

    for (int k = 0; k < nlp; ++k)
        if (s->level[s->lp[k]] == s->current_level) bucket_remove(s, s->lp[k]);

    // Weight of each adjacent element outside Lp; an element wholly inside Lp is absorbed.
    for (int k = 0; k < nlp; ++k) {
        int u = s->lp[k], wu = -weight[u];
        s->work += s->len[u];
        for (int t = 0; t < s->elen[u]; ++t) {
            int e = s->list[u][t];
            if (weight[e] == kElement) weight[e] = degree[e] - wu;
            else if (weight[e] > 0) weight[e] -= wu;
            else continue;
            if (weight[e] <= 0) {
                free_list(s, e);
                weight[e] = kAbsorbed;
            }
        }
    }

    int64_t mass = 0;   // weight mass-eliminated so far in this step
    for (int k = 0; k < nlp; ++k) {
        int u = s->lp[k];
        if (s->len[u] == 0) continue;
        int wu = -weight[u];
        int64_t bound = std::min<int64_t>(int64_t{degree[p]} + degree[u] - wu,
                                          s->n - s->numbered);
        int *ul = s->list[u];
        int kept = 0;
        int64_t esum = 0, vsum = 0;
        for (int t = 0; t < s->elen[u]; ++t)
            if (weight[ul[t]] > 0) {
                esum += weight[ul[t]];
                ul[kept++] = ul[t];
            }
        int new_elen = kept;
        for (int t = s->elen[u]; t < s->len[u]; ++t)
            if (weight[ul[t]] > 0) {
                vsum += weight[ul[t]];
                ul[kept++] = ul[t];
            }
        s->elen[u] = new_elen;
        s->len[u] = kept;
        int64_t d = int64_t{degree[p]} - wu + esum + vsum;
        if (kept > 0 || s->level[u] != s->level[p]) {
            int status = insert_element_first(s, u, p);
            if (status) return status;
            degree[u] = static_cast<int>(std::min(bound, d));
        } else {
            number_supervariable(s, u);
            count_columns(s, d - mass, wu);
            mass += wu;
            weight[u] = 0;
            free_list(s, u);
        }
    }
    for (int k = 0; k < nlp; ++k) {
        int u = s->lp[k];
        if (weight[u] < 0) weight[u] = -weight[u];
        for (int t = 0; t < s->elen[u]; ++t) weight[s->list[u][t]] = kElement;
    }

    detect_supervariables(s, nlp);

    int kept = 0;
    int64_t total = 0;
    for (int k = 0; k < nlp; ++k) {
        int u = s->lp[k];
        if (s->len[u] == 0 || weight[u] <= 0) continue;
        s->lp[kept++] = u;
        total += weight[u];
    }
    for (int k = 0; k < kept; ++k) {
        int u = s->lp[k];
        s->score[u] = score_of(s, degree[u], static_cast<int>(total - weight[u]));
        if (s->level[u] == s->current_level) bucket_insert(s, u, s->score[u]);
    }

    if (kept > 0) {
        if (!realloc_array(&s->list[p], static_cast<size_t>(kept))) return QVRERR_NO_MEMORY;
        std::copy_n(s->lp, kept, s->list[p]);
        s->len[p] = kept;
        s->cap[p] = kept;
        s->elen[p] = 0;
    } else {
        free_list(s, p);
    }
    return 0;
}

// The next pivot: the head of the lowest bucket below n; in bucket n the smallest score,
// the first in bucket order on ties.
int pick_pivot(MindegState *s) {
    while (s->lowest <= s->n && s->bucket_head[s->lowest] < 0) ++s->lowest;
    if (s->lowest > s->n) return -1;
    int v = s->bucket_head[s->lowest];
    if (s->lowest == s->n)
        for (int u = s->bucket_next[v]; u >= 0; u = s->bucket_next[u])
            if (s->score[u] < s->score[v]) v = u;
    bucket_remove(s, v);
    return v;
}

// Takes every vertex of the top level whose degree exceeds 20 times the average out of the
// graph: numbered last (the first dropped last of all) and counted nowhere.
void drop_dense(MindegState *s, int top_level) {
    int64_t sum = 0;
    for (int v = 0; v < s->n; ++v) sum += s->len[v];
    int64_t limit = kDenseFactor * (sum / s->n);
    int dropped = 0;
    for (int v = 0; v < s->n; ++v) {
        if (s->level[v] != top_level || s->len[v] <= limit) continue;
        s->level[v] = top_level + 1;
        s->position[v] = s->n - 1 - dropped++;
        free_list(s, v);
        s->weight[v] = kAbsorbed;
    }
    if (!dropped) return;
    for (int v = 0; v < s->n; ++v) {
        int *vl = s->list[v], kept = 0;
        for (int t = 0; t < s->len[v]; ++t)
            if (s->weight[vl[t]] != kAbsorbed) vl[kept++] = vl[t];
        s->len[v] = kept;
    }
}

}  // namespace

int fillord_display(Environment *env) { return run_bar(env)->bardisplay; }

void fillord_progress(OrderProgress *progress) {
    if (fillord_display(progress->env) <= 0 || progress->start_time >= 1e75) return;
    double now = timer_elapsed(progress->env);
    if (now - progress->last_time <= 15.0) return;
    msg_print(progress->env->chan_results, "Elapsed ordering time = %7.2f sec.\n",
           now - progress->start_time);
    progress->last_time = now;
}

int mindeg_order(Environment *env, MindegMode mode, int n, const int *degrees, int **lists,
                 int *levels, int *perm, int *positions, int *nnz_out, double *measure_out,
                 OrderProgress *progress) {
    *nnz_out = 0;
    *measure_out = 0.0;
    if (n <= 0) return 0;
    MindegState s{};
    s.env = env;
    s.mode = mode;
    s.n = n;
    s.list = lists;
    s.level = levels;
    s.position = positions;
    int status = 0;
    int **arrays[] = {&s.len,         &s.elen,        &s.cap,       &s.degree,
                      &s.score,       &s.weight,      &s.chain,     &s.chain_last,
                      &s.bucket_prev, &s.bucket_next, &s.bucket_of, &s.hash_head,
                      &s.hash_next,   &s.marker,      &s.lp,        &s.lp_hash};
    // Every work array in one zeroed block: small graphs are ordered by the thousand (one per
    // quadratic constraint), where an allocation per array costs more than the elimination.
    constexpr size_t kArrays = sizeof arrays / sizeof arrays[0];
    int *block = alloc_zeroed<int>(kArrays * static_cast<size_t>(n) + static_cast<size_t>(n) + 1);
    if (!block) {
        status = QVRERR_NO_MEMORY;
        goto done;
    }
    for (size_t a = 0; a < kArrays; ++a) *arrays[a] = block + a * static_cast<size_t>(n);
    s.bucket_head = block + kArrays * static_cast<size_t>(n);

    {
        int top = 0;
        for (int v = 0; v < n; ++v) {
            s.len[v] = s.cap[v] = s.degree[v] = degrees[v];
            s.weight[v] = 1;
            s.chain[v] = -1;
            s.chain_last[v] = v;
            s.position[v] = -1;
            s.bucket_of[v] = -1;
            s.hash_head[v] = -1;
            s.score[v] = score_of(&s, degrees[v], 0);
            top = std::max(top, levels[v]);
        }
        std::fill_n(s.bucket_head, n + 1, -1);
        drop_dense(&s, top);

        int target = 0, last_count = 0;
        for (int level = 0; level <= top; ++level) {
            s.current_level = level;
            s.lowest = n + 1;
            for (int v = 0; v < n; ++v)
                if (levels[v] == level && s.weight[v] > 0) {
                    bucket_insert(&s, v, s.score[v]);
                    target += s.weight[v];
                }
            while (s.numbered < target) {
                if (s.numbered - last_count > kProgressVertices) {
                    double before = progress->last_time;
                    fillord_progress(progress);
                    if (progress->last_time != before) last_count = s.numbered;
                }
                int p = pick_pivot(&s);
                if (p < 0) break;
                const int64_t before = s.work;
                status = mindeg_eliminate(&s, p);
                if (!status)
                    status = stop_poll(&progress->poll,
                                       1 + static_cast<int>(std::min<int64_t>(s.work - before,
                                                                              INT32_MAX - 1)));
                if (status) goto done;
            }
        }
        for (int v = 0; v < n; ++v) perm[s.position[v]] = v;
        *nnz_out = static_cast<int>(std::min<int64_t>(s.nnz, INT32_MAX));
        *measure_out = s.measure;
    }

done:
    for (int v = 0; v < n; ++v) mem_free(&lists[v]);
    mem_free(&block);
    return status;
}

int fillord_engine(Environment *env, int n, int *degrees, int **lists, int method, int *levels,
                   uint32_t seed, int *perm, int *nnz_out, double *measure_out,
                   double start_time, StopWatch *stop) {
    *measure_out = 0.0;
    *nnz_out = 0;
    for (int k = 0; k < n; ++k) perm[k] = k;
    if (n <= 0) return 0;
    int *positions = alloc_array<int>(static_cast<size_t>(n));
    if (!positions) return QVRERR_NO_MEMORY;
    OrderProgress progress{env, start_time, timer_elapsed(env), stop_poll_make(stop)};
    int status = 0;
    if (method != ORDER_MIN_DEGREE && method != ORDER_MIN_FILL) {
        uint32_t seed_state = seed;   // one state per run: every draw depends on all before
        int threshold = std::max(n / 32, 100);
        status = fillord_nested_dissection(env, n, degrees, lists, levels, perm, threshold,
                                           &seed_state, &progress);
    }
    if (!status) {
        MindegMode mode = method == ORDER_MIN_DEGREE ? MindegMode::MinDegree : MindegMode::MinFill;
        status = mindeg_order(env, mode, n, degrees, lists, levels, perm, positions, nnz_out,
                              measure_out, &progress);
    }
    mem_free(&positions);
    return status;
}
