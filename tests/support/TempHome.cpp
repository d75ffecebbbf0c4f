/*
 * Creates a folder for each XDG variable and points the variable at it. The environment belongs to
 * the whole process, so this must come before the code under test reads it.
 */
#include "TempHome.h"

#include <cstdlib>
#include <utility>

namespace velmoro::test {

TempHome::TempHome()
{
    for (auto [variable, sub] : {std::pair{"XDG_DATA_HOME", "data"},
                                 {"XDG_CACHE_HOME", "cache"},
                                 {"XDG_STATE_HOME", "state"},
                                 {"XDG_RUNTIME_DIR", "run"},
                                 {"XDG_CONFIG_HOME", "config"}}) {
        std::filesystem::create_directories(path() / sub);
        ::setenv(variable, (path() / sub).c_str(), 1);
    }
    std::filesystem::permissions(path() / "run", std::filesystem::perms::owner_all);
}

} // namespace velmoro::test
