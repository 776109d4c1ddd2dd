// One output line of a text writer, built with bounded appends: text that would not fit is
// cut, never written past the buffer. The text is always terminated.
#pragma once
#include <algorithm>
#include <cstring>

template <int Size> struct TextLine {
    char text[Size];
    int len = 0;
    TextLine() { text[0] = '\0'; }
    void add(const char *s, int n) {
        n = std::min(n, Size - 1 - len);
        if (n <= 0) return;
        std::memcpy(text + len, s, static_cast<size_t>(n));
        len += n;
        text[len] = '\0';
    }
    void add(const char *s) { add(s, static_cast<int>(std::strlen(s))); }
    void blanks(int n) {
        n = std::min(n, Size - 1 - len);
        if (n <= 0) return;
        std::memset(text + len, ' ', static_cast<size_t>(n));
        len += n;
        text[len] = '\0';
    }
    void clear() {
        len = 0;
        text[0] = '\0';
    }
};
