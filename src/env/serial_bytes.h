// Serial forms in byte buffers: fixed-width values written one field at a time,
// little-endian, at any byte position. A reader checks the room left before it takes a
// value, so a short or damaged buffer is refused instead of read past its end.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

inline unsigned char *ser_put_u32(unsigned char *p, uint32_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
    return p + 4;
}
inline unsigned char *ser_put_i32(unsigned char *p, int32_t v) {
    return ser_put_u32(p, static_cast<uint32_t>(v));
}
inline unsigned char *ser_put_f64(unsigned char *p, double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    ser_put_u32(p, static_cast<uint32_t>(bits));
    return ser_put_u32(p + 4, static_cast<uint32_t>(bits >> 32));
}
inline unsigned char *ser_put_char(unsigned char *p, char v) {
    *p = static_cast<unsigned char>(v);
    return p + 1;
}

inline uint32_t ser_get_u32(const unsigned char *p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
inline int32_t ser_get_i32(const unsigned char *p) {
    return static_cast<int32_t>(ser_get_u32(p));
}
inline double ser_get_f64(const unsigned char *p) {
    const uint64_t bits = static_cast<uint64_t>(ser_get_u32(p)) |
                          static_cast<uint64_t>(ser_get_u32(p + 4)) << 32;
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

// True when [p, end) holds at least count items of size bytes each (count >= 0).
inline bool ser_room(const unsigned char *p, const unsigned char *end, int64_t count,
                     size_t size) {
    return count >= 0 && p <= end &&
           static_cast<uint64_t>(count) <= static_cast<size_t>(end - p) / size;
}
