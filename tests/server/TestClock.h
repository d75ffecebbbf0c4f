#pragma once
// The clock of the tests' build of the service (velmoro-catalogue-test-clock): the wall clock
// moved on by the milliseconds written in a file, read at every look at the clock, so that the
// service sees a new time at once. No file, or nothing readable in it: not moved. A test moves
// it on through CatalogueServer::AdvanceClock, which replaces the file whole.

#include "server/Clock.h"

#include <fstream>
#include <string>

namespace catalogue::test {

inline Clock ClockMovedOnBy(const char* file)
{
    return [path = std::string(file != nullptr ? file : "")] {
        std::int64_t moved = 0;
        if (!path.empty()) {
            std::ifstream in(path);
            if (!(in >> moved))
                moved = 0;
        }
        return WallClockMs() + moved;
    };
}

} // namespace catalogue::test
