#pragma once

// How a received list becomes items without holding up the frame: at most kMaxItemsPerAnswer
// records of one answer become items, and they are built a slice a frame (kItemsPerSlice items,
// or kSliceBudget of main-thread time, whichever comes first), so frames, taps and signals go on
// while a long list is built. The catalogue's lists (RequestController) and the profile's lists
// (favorites and orders) build this way.

#include "platform/Log.h"
#include "platform/Task.h"

#include <chrono>
#include <cstddef>
#include <vector>

namespace velmoro {

// The most records of one received answer that become items; the rest are left out, and the
// log says so. The service sends catalogue pages of a few dozen records and the next page as
// the list is scrolled to its end, and a profile list of a user's favorites or orders rarely
// holds more than a few dozen: 300 rows are many screens of scrolling, far more than a shopper
// reads, and the cap keeps a broken or hostile answer (a 4 MiB body holds tens of thousands of
// small records) from building items by the ten thousand.
inline constexpr std::size_t kMaxItemsPerAnswer = 300;
// One frame's slice of building: at most this many items and this much main-thread time (a
// quarter of a 60 Hz frame), whichever is reached first.
inline constexpr std::size_t kItemsPerSlice = 32;
inline constexpr std::chrono::microseconds kSliceBudget{4000};

// Keeps the first kMaxItemsPerAnswer records of a received list and says in the log how many
// were left out; `what` names the list there.
template <class Item>
void KeepFirstItems(std::vector<Item>& list, const char* what)
{
    constexpr std::size_t cap = kMaxItemsPerAnswer;
    if (list.size() <= cap)
        return;
    Log::Error(what, ": the page holds ", list.size(), " records; the first ", cap, " are shown and the other ",
               list.size() - cap, " left out");
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(cap), list.end());
}

// Builds items 0 to count - 1 with `build(index)`, one slice a frame: a slice ends after
// kItemsPerSlice items or once kSliceBudget has gone by, and the next one starts in the next
// frame, if `wanted()` still holds then. Each frame builds at least one item. True when every
// item was built. Both functions are the caller's, named there, and live while it waits here.
template <class Build, class Wanted>
Task<bool> BuildInSlices(std::size_t count, Build& build, Wanted& wanted)
{
    using Clock = std::chrono::steady_clock;
    auto sliceStart = Clock::now();
    std::size_t inSlice = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (inSlice == kItemsPerSlice || Clock::now() - sliceStart >= kSliceBudget) {
            co_await NextFrame();
            if (!wanted())
                co_return false;
            sliceStart = Clock::now();
            inSlice = 0;
        }
        build(i);
        ++inSlice;
    }
    co_return true;
}

// The `wanted` of a building that only the end of its own task stops.
inline bool AlwaysWanted() { return true; }

} // namespace velmoro
