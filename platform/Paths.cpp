/*
 * Works out the app's folders from environment variables and creates them on request. The getters
 * read the environment at each call and store nothing, so a changed variable takes effect at the
 * next call. Base chooses between a variable and a folder under Home, and the getters add the
 * app's own part. EnsurePrivateDir is the one function here that changes the disk.
 */
#include "Paths.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <system_error>

namespace velmoro::Paths {

namespace {

std::filesystem::path Home()
{
    // An empty HOME counts as unset.
    const char* home = std::getenv("HOME");
    return home && *home ? std::filesystem::path(home) : std::filesystem::temp_directory_path();
}

// An XDG variable counts only when it holds an absolute path.
std::filesystem::path Base(const char* variable, const char* fallbackUnderHome)
{
    const char* value = std::getenv(variable);
    if (value && *value == '/')
        return std::filesystem::path(value);
    return Home() / fallbackUnderHome;
}

} // namespace

std::filesystem::path HomeDir() { return Home(); }

std::filesystem::path UserDir(std::string_view name)
{
    // Lines XDG_NAME_DIR="$HOME/..." or XDG_NAME_DIR="/...", the last one counting.
    std::ifstream in(Base("XDG_CONFIG_HOME", ".config") / "user-dirs.dirs");
    // The opening quote is part of the key, so for "PICTURES" the value starts right after
    // `XDG_PICTURES_DIR="`.
    const std::string key = "XDG_" + std::string(name) + "_DIR=\"";
    std::filesystem::path found;
    for (std::string line; std::getline(in, line);) {
        // A line that is just the key ends in its own opening quote. The length test keeps that
        // quote from passing as the closing one, which would make the length below wrap around.
        if (!line.starts_with(key) || line.size() < key.size() + 1 || line.back() != '"')
            continue;
        std::string value = line.substr(key.size(), line.size() - key.size() - 1);
        // "$HOME/" is six characters, so "$HOME/Music" leaves "Music". A bare "$HOME" has five,
        // and the min keeps substr from throwing.
        if (value.starts_with("$HOME/") || value == "$HOME")
            found = Home() / value.substr(std::min<std::size_t>(value.size(), 6));
        else if (value.starts_with("/"))
            found = value;
    }
    // Appending "" gives both sides a trailing slash, so "/home/u" and "/home/u/" compare equal.
    if (!found.empty() && (found / "").lexically_normal() == (Home() / "").lexically_normal())
        return {};
    return found;
}

std::filesystem::path ShareDir()
{
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return "share/velmoro";
    // For example, /opt/app/bin/program gives /opt/app/share/velmoro.
    return program.parent_path().parent_path() / "share" / "velmoro";
}

std::filesystem::path DataDir() { return Base("XDG_DATA_HOME", ".local/share") / "velmoro"; }
std::filesystem::path CacheDir() { return Base("XDG_CACHE_HOME", ".cache") / "velmoro"; }
std::filesystem::path StateDir() { return Base("XDG_STATE_HOME", ".local/state") / "velmoro"; }

std::filesystem::path RuntimeDir()
{
    const char* value = std::getenv("XDG_RUNTIME_DIR");
    if (value && *value == '/')
        return std::filesystem::path(value);
    return CacheDir();
}

bool EnsurePrivateDir(const std::filesystem::path& dir)
{
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    if (error)
        return false;
    // create_directories leaves the mode of an existing folder as it was, so the mode is set here
    // each time.
    std::filesystem::permissions(dir, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace, error);
    return std::filesystem::is_directory(dir, error);
}

} // namespace velmoro::Paths
