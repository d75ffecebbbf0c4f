#pragma once

// A temporary home for a test that runs the app: every XDG folder (data, cache, state, runtime,
// config) in one fresh temporary folder, and the XDG variables of this process (and so of the
// programs it starts) pointed at them. The runtime folder is the user's alone, as the system
// makes it.

#include "TempDir.h"

#include <filesystem>

namespace velmoro::test {

class TempHome {
public:
    TempHome();
    const std::filesystem::path& path() const { return dir_.path(); }

private:
    TempDir dir_;
};

} // namespace velmoro::test
