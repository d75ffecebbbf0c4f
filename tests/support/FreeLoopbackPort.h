#pragma once

namespace velmoro::test {

// A port on 127.0.0.1 that was free a moment ago: bound, never listened on, and closed again, so
// connecting to it is refused until someone takes it. 0 when none could be had.
int FreeLoopbackPort();

} // namespace velmoro::test
