/*
 * Works out the app's folders from environment variables, with fallbacks under the home folder.
 * The path functions create nothing; EnsurePrivateDir does that when a caller asks.
 */
#include "Paths.h"

#include <cstdlib>
#include <system_error>

namespace velmoro::Paths {

namespace {

std::filesystem::path Home()
{
    const char* home = std::getenv("HOME");
    return home && *home ? std::filesystem::path(home) : std::filesystem::temp_directory_path();
}

// An XDG variable counts only when it holds an absolute path.
std::filesystem::path Base(const char* variable, const char* fallbackUnderHome)
{
    const char* value = std::getenv(variable);
    if (value && *value == '/')
        return std::filesystem::path(value);
    // With HOME=/home/me, XDG_DATA_HOME=data is ignored as relative, and the base becomes
    // /home/me/.local/share.
    return Home() / fallbackUnderHome;
}

} // namespace

std::filesystem::path ShareDir()
{
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    // Without a readable link the result is relative, so it depends on the working directory.
    if (error)
        return "share/velmoro";
    // The first parent drops the program's name, the second its folder: /opt/app/bin/velmoro gives
    // /opt/app/share/velmoro.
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
    // A folder that already exists is not an error here.
    std::filesystem::create_directories(dir, error);
    if (error)
        return false;
    std::filesystem::permissions(dir, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace, error);
    return std::filesystem::is_directory(dir, error);
}

} // namespace velmoro::Paths
