#pragma once
// The wall clock, which the system may step at any time (an NTP correction on
// a laptop, a clerk setting the time): only for what a person reads (when a
// patient was saved, how old a done one is), never for what decides between
// processes (claims hold by a lock, deadlines run on the steady clock).
#include <cstdint>

namespace util {

// Milliseconds since the epoch, as the system says, plus a step of the tests.
std::int64_t wallClockMs();
// Steps it by `ms` (forward or back) for this process: the simulated station
// and the tests step the clock the way a system does.
void stepWallClock(std::int64_t ms);

} // namespace util
