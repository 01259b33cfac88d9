#pragma once
// When the client library last answered a call: a thread that watches a
// connection from outside tells a slow server (answers keep coming) from a
// silent network (none does).
#include <atomic>
#include <chrono>
#include <cstdint>

namespace db {

struct Pulse {
    std::atomic<std::int64_t> lastAnswerMs{0}; // steady clock; 0: never
    void beat() { lastAnswerMs.store(nowMs(), std::memory_order_relaxed); }
    static std::int64_t nowMs()
    {
        using namespace std::chrono;
        // Never 0, which means "no answer yet".
        return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count() + 1;
    }
};

} // namespace db
