// Collects what a channel delivers, for tests that check exact message texts.
#pragma once
#include <string>
#include <vector>

#include "qovra.h"

struct Capture {
    std::vector<std::string> lines;
    static void sink(void *handle, const char *text) {
        static_cast<Capture *>(handle)->lines.emplace_back(text);
    }
    std::string all() const {
        std::string s;
        for (const auto &l : lines) s += l;
        return s;
    }
};

// An open top-level environment, closed at scope exit, with its error channel captured.
struct TestEnv {
    QVRENVptr env = nullptr;
    Capture errors;
    TestEnv() {
        int status = 0;
        env = QVRopenQOVRA(&status);
        QVRCHANNELptr err = nullptr;
        QVRgetchannels(env, nullptr, nullptr, &err, nullptr);
        QVRaddfuncdest(env, err, &errors, Capture::sink);
    }
    ~TestEnv() { QVRcloseQOVRA(&env); }
};

// An open top-level environment, closed at scope exit, with its results channel captured.
struct ResultsEnv {
    QVRENVptr env = nullptr;
    Capture results;
    ResultsEnv() {
        int status = 0;
        env = QVRopenQOVRA(&status);
        QVRCHANNELptr res = nullptr;
        QVRgetchannels(env, &res, nullptr, nullptr, nullptr);
        QVRaddfuncdest(env, res, &results, Capture::sink);
    }
    ~ResultsEnv() { QVRcloseQOVRA(&env); }
};

// An open top-level environment, closed at scope exit, with its results, warning and error
// channels captured.
struct CapturedEnv {
    QVRENVptr env = nullptr;
    Capture results, warnings, errors;
    CapturedEnv() {
        int status = 0;
        env = QVRopenQOVRA(&status);
        QVRCHANNELptr res = nullptr, warn = nullptr, err = nullptr;
        QVRgetchannels(env, &res, &warn, &err, nullptr);
        QVRaddfuncdest(env, res, &results, Capture::sink);
        QVRaddfuncdest(env, warn, &warnings, Capture::sink);
        QVRaddfuncdest(env, err, &errors, Capture::sink);
    }
    ~CapturedEnv() { QVRcloseQOVRA(&env); }
    CapturedEnv(const CapturedEnv &) = delete;
    CapturedEnv &operator=(const CapturedEnv &) = delete;
};
