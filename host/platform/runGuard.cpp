#include "runGuard.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

struct Guard {
    std::mutex lock;
    std::condition_variable changed;
    bool armed = false;
    Clock::time_point deadline;
    void (*expired)(void *) = nullptr;
    void *ctx = nullptr;
};

void watch(Guard *g) {
    std::unique_lock<std::mutex> held(g->lock);
    for (;;) {
        if (!g->armed) {
            g->changed.wait(held);
            continue;
        }
        if (g->changed.wait_until(held, g->deadline) == std::cv_status::timeout && g->armed &&
            Clock::now() >= g->deadline) {
            g->armed = false;
            if (g->expired)
                g->expired(g->ctx);
        }
    }
}

// The guard of this process: a child forked while a parent's guard ran
// inherits its memory but not its thread, and starts afresh (the parent's
// record is left alone: its lock may have been held at the fork).
Guard *guard() {
    static Guard *current = nullptr;
    static pid_t owner = 0;
    if (!current || owner != getpid()) {
        current = new Guard;
        owner = getpid();
        std::thread(watch, current).detach();
    }
    return current;
}

} // namespace

void runGuard_set(uint32_t ms, void (*expired)(void *ctx), void *ctx) {
    Guard *g = guard();
    std::lock_guard<std::mutex> held(g->lock);
    g->armed = true;
    g->deadline = Clock::now() + std::chrono::milliseconds(ms);
    g->expired = expired;
    g->ctx = ctx;
    g->changed.notify_one();
}

void runGuard_cancel() {
    Guard *g = guard();
    std::lock_guard<std::mutex> held(g->lock);
    g->armed = false;
    g->changed.notify_one();
}
