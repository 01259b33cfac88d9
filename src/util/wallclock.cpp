/*
 * Adds a process-wide offset to the system clock; steps add up, so 500 then -200 leaves 300 ms.
 */
#include "util/wallclock.h"

#include <atomic>
#include <chrono>

namespace util {

namespace {
std::atomic<std::int64_t> stepped{0};
}

std::int64_t wallClockMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count() + stepped.load();
}

void stepWallClock(std::int64_t ms) { stepped += ms; }

} // namespace util
