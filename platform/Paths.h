#pragma once

// Where the app keeps its data, following the XDG base directories. Every folder is
// "<base>/velmoro" and can be redirected through the environment, so tests run in a
// temporary home.

#include <filesystem>
#include <string_view>

namespace velmoro::Paths {

std::filesystem::path DataDir(); // $XDG_DATA_HOME/velmoro, default ~/.local/share/velmoro
std::filesystem::path CacheDir(); // $XDG_CACHE_HOME/velmoro, default ~/.cache/velmoro
std::filesystem::path StateDir(); // $XDG_STATE_HOME/velmoro, default ~/.local/state/velmoro
std::filesystem::path RuntimeDir(); // $XDG_RUNTIME_DIR, default the cache folder
// The files installed with the app (the printable AR marker, the AR demo video): share/velmoro
// beside the program's bin folder, the same in the build tree.
std::filesystem::path ShareDir();

// The home folder ($HOME, else the temporary folder).
std::filesystem::path HomeDir();
// A folder of the user's own as the desktop names it (`name` "PICTURES" or "VIDEOS": the
// XDG_<name>_DIR line of $XDG_CONFIG_HOME/user-dirs.dirs); none when there is no such line,
// or when it names the home folder itself, which means that the user has no such folder.
std::filesystem::path UserDir(std::string_view name);

// Creates the folder and its parents, readable by the user alone. Returns false on failure.
bool EnsurePrivateDir(const std::filesystem::path& dir);

} // namespace velmoro::Paths
