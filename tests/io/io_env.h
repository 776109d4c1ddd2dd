// An open environment whose error, warning and results channels are captured as text.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "env/env.h"
#include "qovra.h"

struct CapturedEnv {
    QVRENVptr env = nullptr;
    std::string error, warning, results;

    CapturedEnv() {
        int status = 0;
        env = QVRopenQOVRA(&status);
        EXPECT_EQ(status, 0);
        QVRaddfuncdest(env, env->chan_error, &error, append);
        QVRaddfuncdest(env, env->chan_warning, &warning, append);
        QVRaddfuncdest(env, env->chan_results, &results, append);
    }
    ~CapturedEnv() { QVRcloseQOVRA(&env); }
    CapturedEnv(const CapturedEnv &) = delete;
    CapturedEnv &operator=(const CapturedEnv &) = delete;

    void clear() { error.clear(), warning.clear(), results.clear(); }
    static void append(void *handle, const char *text) {
        *static_cast<std::string *>(handle) += text;
    }
};

// Counts the occurrences of needle in text.
inline int count_of(const std::string &text, const std::string &needle) {
    int n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
}

// The decompressed text of a gzip file, through the gzip command; empty when it cannot be read.
inline std::string gunzip_text(const std::string &path) {
    std::string text;
    FILE *p = popen(("gzip -cd '" + path + "'").c_str(), "r");
    if (!p) return text;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
    pclose(p);
    return text;
}
