/*
 * Ends or delays the process at a named step. step() first checks the countdown set by endAt(),
 * then the settings read from the environment; with neither armed it returns without output. Both
 * ways of ending go through endHere(), which runs the atEnd() hook before the kill.
 */
#include "util/steppoint.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

namespace util {

namespace {
struct Armed {
    std::string end, hold;
    int holdMs = 6000;
    bool trace = false;
    bool any = false;
};

const Armed &armed()
{
    // Read once, at the first step that gets here; later changes to the environment have no
    // effect.
    static const Armed a = [] {
        Armed r;
        auto env = [](const char *key) {
            const char *v = std::getenv(key);
            return std::string(v ? v : "");
        };
        r.end = env("ROZ_STEP_END");
        r.hold = env("ROZ_STEP_HOLD");
        if (const std::string ms = env("ROZ_STEP_HOLD_MS"); !ms.empty())
            r.holdMs = std::atoi(ms.c_str());
        r.trace = !env("ROZ_STEP_TRACE").empty();
        r.any = r.trace || !r.end.empty() || !r.hold.empty();
        return r;
    }();
    return a;
}

std::atomic<bool> held{false};

// Armed while the process runs: the name and how many more times it passes.
std::atomic<bool> runtimeArmed{false};
std::mutex runtimeMutex;
std::string runtimeName;
int runtimeLeft = 0;

std::atomic<void (*)()> beforeEnd{nullptr};

[[noreturn]] void endHere(const char *name)
{
    std::fprintf(stderr, "step %s: ending here\n", name);
    std::fflush(stderr);
    // After endAt() this runs with runtimeMutex held, so the hook must not call endAt().
    if (void (*last)() = beforeEnd.load())
        last();
#ifdef SIGKILL
    std::raise(SIGKILL);
#endif
    std::_Exit(137);
}
} // namespace

void atEnd(void (*hook)()) { beforeEnd = hook; }

void endAt(const std::string &name, int occurrence)
{
    std::lock_guard lock(runtimeMutex);
    runtimeName = name;
    runtimeLeft = occurrence;
    runtimeArmed = !name.empty() && occurrence > 0;
}

void step(const char *name)
{
    if (runtimeArmed) {
        std::lock_guard lock(runtimeMutex);
        // Only a matching name counts down: with endAt("x", 2) the first x leaves 1 and passes,
        // the second reaches 0 and ends.
        if (runtimeArmed && runtimeName == name && --runtimeLeft == 0)
            endHere(name);
    }
    const Armed &a = armed();
    if (!a.any)
        return;
    if (a.trace)
        std::fprintf(stderr, "step %s\n", name);
    if (a.end == name)
        endHere(name);
    // The exchange lets one caller wait; later or concurrent ones pass.
    if (a.hold == name && !held.exchange(true)) {
        std::fprintf(stderr, "step %s: held %d ms\n", name, a.holdMs);
        std::fflush(stderr);
        std::this_thread::sleep_for(std::chrono::milliseconds(a.holdMs));
        std::fprintf(stderr, "step %s: goes on\n", name);
    }
    std::fflush(stderr);
}

} // namespace util
