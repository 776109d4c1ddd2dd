// Threads and locks: the parallel runner, the environment lock and the thread-service table
// a host (the Java binding) may install in place of the library's own threads and locks.
#pragma once
#include <mutex>

struct ThreadHook;

// The environment lock: recursive, so the holder may enter it again.
struct EnvLock {
    std::recursive_mutex *mutex;   // exists only while set up for more than one thread
};
