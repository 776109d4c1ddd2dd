// A dictionary compressor for arrays of 32-bit words (LZ77 family): window 4096 words,
// matches of 1..270 words, and one code for runs of zero words. It shrinks set-aside column
// arrays and branch-and-cut node blocks; both ends must agree on the stream byte for byte.
//
// WordLzStream: groups of one flag byte and eight items; bit j of the flag byte (bit 0 first)
// is 1 when item j is a match, 0 for a literal.
//   literal                 4 bytes: the word, least significant byte first
//   match, length 1..15     2 bytes: (length - 1) * 16 + (distance - 1) / 256,
//                                    (distance - 1) % 256
//   match, length 16..270   3 bytes: 0xF0 + (distance - 1) / 256, (distance - 1) % 256,
//                                    length - 15
// A match copies length words from distance (1..4095) words back in the output; distance 4096
// stands for a run of length zero words. A first byte below 0xF0 is the short form. After the
// eighth item the next flag byte follows at once; the last group is filled with zero literals,
// so a stream ends with an empty flag byte.
#pragma once
#include <cstdint>

constexpr int kLzWindow = 4096;       // words a match may reach back
constexpr int kLzMaxMatch = 270;      // longest match
constexpr int kLzZeroRun = 4096;      // the distance code of a zero run
constexpr int kLzBuckets = 65536;     // hash chains
constexpr int kLzOutSlack = 32;       // out must hold bytes + 32 bytes

// Compresses the (bytes + 3) / 4 words of the input (readable up to the next multiple of 4
// bytes) into out, which must hold bytes + 32 bytes. *out_size is the stream's length, or
// bytes + 1 when the compressor gave up (fewer than 33 bytes, no memory for its tables, or
// the stream would not be shorter by 32 bytes); callers then keep the data uncompressed, as
// they do whenever *out_size is not below bytes.
void lz_compress_words(int bytes, const uint32_t *words, int *out_size, char *out);

// Decodes a stream into the (bytes + 3) / 4 words of words, writing nothing beyond them and
// reading nothing beyond stream_bytes. 0 when every word was produced; 1 when the stream is
// malformed (it ends early, a match reaches back before the first word, or a match runs past
// the last word). On 1 the output holds what was decoded so far.
int lz_decompress_words(int stream_bytes, const char *stream, unsigned bytes, uint32_t *words);
