/*
 * Checks the LZ coder for 32-bit words by exact output bytes, inputs it gives up on, round trips
 * and damaged streams. The expected streams show the format: a flag byte heads each group of eight
 * items, lowest bit first, where a clear bit means a four-byte literal and a set bit a match. A
 * reported size of bytes + 1 means that the encoder gave up, and the round-trip test then skips
 * decoding.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "env/word_lz_stream.h"

namespace {

using Bytes = std::vector<unsigned char>;

struct Compressed {
    int size = 0;
    Bytes out;
};

Compressed compress(const std::vector<uint32_t> &words) {
    int bytes = static_cast<int>(words.size() * 4);
    Compressed c;
    // The 32 spare bytes give room for output that outgrows the input, and 0xAA marks bytes the
    // encoder has not touched.
    c.out.assign(static_cast<size_t>(bytes) + 32, 0xAA);
    lz_compress_words(bytes, words.data(), &c.size, reinterpret_cast<char *>(c.out.data()));
    return c;
}

Bytes literal(uint32_t w) {
    return {static_cast<unsigned char>(w), static_cast<unsigned char>(w >> 8),
            static_cast<unsigned char>(w >> 16), static_cast<unsigned char>(w >> 24)};
}

void append(Bytes &s, const Bytes &more) { s.insert(s.end(), more.begin(), more.end()); }

// The step 0x01010101 is odd, so no two words are equal even when the sum wraps modulo 2^32.
// Repeats exist only where a test appends them.
std::vector<uint32_t> distinct(int n, uint32_t base) {
    std::vector<uint32_t> w(n);
    for (int i = 0; i < n; ++i) w[i] = base + 0x01010101u * static_cast<uint32_t>(i + 1);
    return w;
}

// Exact streams: the byte layout both ends of a node file or a set-aside array rely on.
TEST(WordLz, ExactStreams) {
    {
        SCOPED_TRACE("100 zero words: one long zero run");
        Compressed c = compress(std::vector<uint32_t>(100, 0));
        // Length nibble 15 announces an extra length byte, so the run is 15 + 85 = 100 words.
        // Distance field 0xFFF stands for zeros instead of earlier output.
        Bytes expect = {0x01, 0xFF, 0xFF, 85};
        // The data ends with the group's first item, so seven zero literals fill the group and one
        // more flag byte closes the stream: 1 + 3 + 28 + 1 = 33.
        for (int i = 0; i < 7; ++i) append(expect, literal(0));
        expect.push_back(0x00);
        ASSERT_EQ(c.size, 33);
        EXPECT_EQ(Bytes(c.out.begin(), c.out.begin() + c.size), expect);
    }
    {
        SCOPED_TRACE("16 words repeated: long match of length 16 at distance 16");
        std::vector<uint32_t> w = distinct(16, 0x10203040u);
        w.insert(w.end(), w.begin(), w.end());
        Compressed c = compress(w);
        Bytes expect;
        for (int g = 0; g < 2; ++g) {
            expect.push_back(0x00);
            for (int i = 0; i < 8; ++i) append(expect, literal(w[g * 8 + i]));
        }
        // The first byte holds the length nibble above the top four distance bits. The length is
        // 15 + 1 = 16, and field 0x00F is the distance less one.
        append(expect, {0x01, 0xF0, 0x0F, 0x01});
        for (int i = 0; i < 7; ++i) append(expect, literal(0));
        expect.push_back(0x00);
        ASSERT_EQ(c.size, 99);
        EXPECT_EQ(Bytes(c.out.begin(), c.out.begin() + c.size), expect);
    }
    {
        SCOPED_TRACE("15 words repeated: short match, last item of its group");
        std::vector<uint32_t> w = distinct(15, 7u);
        w.insert(w.end(), w.begin(), w.end());
        Compressed c = compress(w);
        Bytes expect = {0x00};
        for (int i = 0; i < 8; ++i) append(expect, literal(w[i]));
        expect.push_back(0x80);
        for (int i = 8; i < 15; ++i) append(expect, literal(w[i]));
        // A short match stores both numbers less one: nibble 14 means 15 words, field 0x00E
        // distance 15. The group is full, so only the closing flag byte follows.
        append(expect, {0xE0, 0x0E, 0x00});
        ASSERT_EQ(c.size, 65);
        EXPECT_EQ(Bytes(c.out.begin(), c.out.begin() + c.size), expect);
    }
}

TEST(WordLz, GivesUpOnShortOrIncompressibleInput) {
    struct Case {
        const char *name;
        std::vector<uint32_t> words;
    };
    std::vector<uint32_t> eight = distinct(8, 99u);
    // Eight literals and their flag byte take 33 bytes, already more than 64 - 32 = 32, before the
    // repeat can save anything.
    std::vector<uint32_t> twice = eight;
    twice.insert(twice.end(), eight.begin(), eight.end());
    const Case cases[] = {
        {"32 bytes", std::vector<uint32_t>(8, 0)},
        {"4 bytes", {5}},
        {"8 words twice: output passes bytes - 32", twice},
        {"random words", distinct(200, 0x9E3779B9u)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Compressed r = compress(c.words);
        int bytes = static_cast<int>(c.words.size() * 4);
        EXPECT_EQ(r.size, bytes + 1);
        EXPECT_EQ(r.out[0], 0x00);
        if (bytes <= 32) {
            EXPECT_EQ(r.out[1], 0xAA);   // nothing past the first flag byte
        }
    }
    // An odd byte count is rounded up to whole words.
    std::vector<uint32_t> w(9, 0);
    int size = 0;
    std::vector<char> out(33 + 32);
    lz_compress_words(33, w.data(), &size, out.data());
    EXPECT_EQ(size, 1 + 2 + 7 * 4 + 1);   // a short zero run of 9 words, then filler
}

// An unknown kind gives all zeros. The caller shares gen across its loops, so adding or reordering
// kinds or sizes can change the inputs that follow.
std::vector<uint32_t> make_input(const std::string &kind, int n, std::mt19937 &gen) {
    std::vector<uint32_t> w(n, 0);
    std::uniform_int_distribution<uint32_t> any;
    if (kind == "sparse") {
        for (auto &x : w)
            if (gen() % 7 == 0) x = any(gen) % 50;
    } else if (kind == "small alphabet") {
        for (auto &x : w) x = gen() % 4;
    } else if (kind == "long zero runs") {
        // Non-zero words stand 600 apart, leaving runs of 599 zeros, more than one match of at
        // most 15 + 255 = 270 words can cover.
        for (int i = 0; i < n; i += 600) w[i] = 1 + i;
    } else if (kind == "repeat at distance 4095" || kind == "repeat at distance 4096") {
        // The farthest distance in reach, and the first one beyond the window.
        int d = kind.back() == '5' ? 4095 : 4096;
        for (int i = 0; i < n; ++i) w[i] = i < d ? (any(gen) % 5000) * 3 : w[i - d];
    } else if (kind == "long repeats") {
        // Matches hit the 270-word cap, which drops the candidate from its chain.
        for (int i = 0; i < n && i < 40; ++i) w[i] = any(gen) | 1u;
        // With period 40, a 270-word match reads words that the same match wrote, so the decoder
        // has to copy forwards.
        for (int i = 40; i < n; ++i) w[i] = w[i - 40];
    } else if (kind == "hash collisions") {
        // Words sharing a hash value: 0x00010000 + k and k hash alike in the low half.
        for (int i = 0; i < n; ++i) w[i] = (gen() % 2 ? 0x00010001u : 0x00000000u) ^ (i % 5);
    }
    return w;
}

TEST(WordLz, RoundTripsEveryStreamItWrites) {
    std::mt19937 gen(2024);
    const char *kinds[] = {"sparse",        "small alphabet",          "long zero runs",
                           "long repeats",  "repeat at distance 4095", "repeat at distance 4096",
                           "hash collisions"};
    int compressed = 0;
    for (const char *kind : kinds) {
        for (int n : {9, 100, 4097, 20000}) {
            SCOPED_TRACE(std::string(kind) + " n=" + std::to_string(n));
            std::vector<uint32_t> w = make_input(kind, n, gen);
            Compressed c = compress(w);
            int bytes = n * 4;
            if (c.size == bytes + 1) continue;   // gave up: the caller keeps the words
            ASSERT_LE(c.size, bytes + 32);
            std::vector<uint32_t> back(n, 0xDEADBEEFu);   // exactly n words: no slack
            ASSERT_EQ(lz_decompress_words(c.size, reinterpret_cast<const char *>(c.out.data()),
                                          static_cast<unsigned>(bytes), back.data()),
                      0);
            ASSERT_EQ(back, w);
            ++compressed;
        }
    }
    // Inputs the encoder gives up on skip the checks, so without this floor an encoder that always
    // gave up would pass. The loops try 7 * 4 = 28 inputs.
    EXPECT_GE(compressed, 15);   // most inputs above are compressible
}

TEST(WordLz, MalformedStreamsAreReported) {
    std::vector<uint32_t> w = distinct(16, 0x10203040u);
    w.insert(w.end(), w.begin(), w.end());
    Compressed c = compress(w);
    ASSERT_EQ(c.size, 99);
    const char *s = reinterpret_cast<const char *>(c.out.data());
    std::vector<uint32_t> back(32);
    // Every cut before the last word's item leaves the output incomplete.
    for (int cut = 0; cut < 70; ++cut) {
        SCOPED_TRACE(cut);
        std::vector<char> part(s, s + cut);   // exactly cut bytes: no reading past them
        EXPECT_EQ(lz_decompress_words(cut, part.data(), 128, back.data()), 1);
    }
    // Two literal groups of 33 bytes, a flag byte and a three-byte long match end at 70, which
    // already yields all 32 words.
    EXPECT_EQ(lz_decompress_words(70, s, 128, back.data()), 0);   // filler not needed
    EXPECT_EQ(back, w);

    struct Case {
        const char *name;
        Bytes stream;
        unsigned bytes;
    };
    // Bytes 10 01 mean two words at distance 2 when only one has been produced. 2F FF asks for
    // three zeros where two words fit, and FF FF 01 for 16 where 15 fit.
    const Case cases[] = {
        {"match before the first word", {0x01, 0x00, 0x00}, 4},
        {"distance beyond the words produced", {0x02, 1, 0, 0, 0, 0x10, 0x01}, 12},
        {"match past the last word", {0x01, 0x2F, 0xFF}, 8},
        {"long match past the last word", {0x01, 0xFF, 0xFF, 0x01}, 60},
        {"empty stream", {}, 4},
        {"flag byte only", {0x00}, 4},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        std::vector<uint32_t> out((k.bytes + 3) / 4, 0);
        EXPECT_EQ(lz_decompress_words(static_cast<int>(k.stream.size()),
                                      reinterpret_cast<const char *>(k.stream.data()), k.bytes,
                                      out.data()),
                  1);
    }

    // Random byte streams are decoded or refused, never read or written out of bounds.
    std::mt19937 gen(7);
    for (int t = 0; t < 3000; ++t) {
        Bytes junk(gen() % 40);
        for (auto &b : junk) b = static_cast<unsigned char>(gen());
        unsigned bytes = gen() % 64;
        // bytes runs from 0 to 63 and need not be a multiple of four; the extra word keeps the
        // vector non-empty at 0.
        std::vector<uint32_t> out((bytes + 3) / 4 + 1);
        int rc = lz_decompress_words(static_cast<int>(junk.size()),
                                     reinterpret_cast<const char *>(junk.data()), bytes,
                                     out.data());
        ASSERT_TRUE(rc == 0 || rc == 1);
    }
}

}  // namespace
