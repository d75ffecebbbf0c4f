#pragma once
// The service's now, in milliseconds since the epoch, for everything that lapses or waits:
// access and refresh tokens, log-in delays, sign-up allowances and what an instance remembers
// of a client's log-ins. The service reads the wall clock; the tests' build of it
// (velmoro-catalogue-test-clock) reads one that the tests move on, so that a token lapses or a
// delay passes without a test waiting for it.

#include <chrono>
#include <cstdint>
#include <functional>

namespace catalogue {

using Clock = std::function<std::int64_t()>;

inline std::int64_t WallClockMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

} // namespace catalogue
