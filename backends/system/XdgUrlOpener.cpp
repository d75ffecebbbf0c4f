/*
 * Checks an address, then spawns xdg-open with it as the single argument and remembers the process
 * id. Children that have ended are collected at the next OpenURL and on destruction, without
 * waiting for the rest.
 */
#include "XdgUrlOpener.h"

#include "platform/Log.h"

#include <algorithm>
#include <cctype>
#include <spawn.h>
#include <string>
#include <sys/wait.h>

extern char** environ;

namespace velmoro {

XdgUrlOpener::~XdgUrlOpener() { Reap(); }

bool XdgUrlOpener::IsOpenable(std::string_view url)
{
    std::string lower;
    for (char c : url.substr(0, 8))
        lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    std::size_t rest = 0;
    if (lower.rfind("https://", 0) == 0)
        rest = 8;
    else if (lower.rfind("http://", 0) == 0)
        rest = 7;
    else
        return false;
    if (url.size() <= rest || url[rest] == '/')
        return false;
    return std::none_of(url.begin(), url.end(), [](char c) {
        auto u = static_cast<unsigned char>(c);
        return u <= 0x20 || u == 0x7F;
    });
}

void XdgUrlOpener::Reap()
{
    std::erase_if(children_, [](pid_t pid) { return ::waitpid(pid, nullptr, WNOHANG) != 0; });
}

bool XdgUrlOpener::OpenURL(std::string_view url)
{
    Reap();
    if (!IsOpenable(url)) {
        Log::Error("open address: refused an address that is not http or https");
        return false;
    }
    std::string program = "xdg-open";
    std::string argument(url);
    char* argv[] = {program.data(), argument.data(), nullptr};
    pid_t pid = 0;
    if (::posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0) {
        Log::Error("open address: xdg-open could not be started");
        return false;
    }
    // From here true means only that xdg-open started; its exit status is not looked at.
    children_.push_back(pid);
    Log::Info("open address: ", url);
    return true;
}

} // namespace velmoro
