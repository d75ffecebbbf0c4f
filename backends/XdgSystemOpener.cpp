#include "XdgSystemOpener.h"

#include "WebAddress.h"
#include "platform/Log.h"

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstring>

extern char** environ;

namespace velmoro {

XdgSystemOpener::XdgSystemOpener(std::string program) : program_(std::move(program)) {}

XdgSystemOpener::~XdgSystemOpener()
{
    Reap();
    if (engine_ && engine_->services().TryGet<SystemOpener>() == this)
        engine_->services().Set<SystemOpener>(nullptr);
}

void XdgSystemOpener::Install(Engine& engine)
{
    engine_ = &engine;
    engine.services().Set<SystemOpener>(this);
}

void XdgSystemOpener::Reap()
{
    std::erase_if(children_, [](pid_t child) { return ::waitpid(child, nullptr, WNOHANG) != 0; });
}

Result<void> XdgSystemOpener::OpenURL(std::string_view url)
{
    Reap();
    Result<WebAddress> address = WebAddress::Parse(url);
    if (!address.ok() || !address.value().isWeb() || address.value().host().empty()) {
        Error refusal{Log::Concat("refused to open \"", url.substr(0, 200), "\": only http and https addresses are opened")};
        Log::Error("open: ", refusal.reason);
        return refusal;
    }
    // The address as the user's text had it; it parsed as a web address, so it starts with the
    // scheme and cannot pass for an option of the program.
    std::string argument(url);
    std::vector<char*> argv = {program_.data(), argument.data(), nullptr};
    pid_t child = 0;
    const int error = ::posix_spawnp(&child, program_.c_str(), nullptr, nullptr, argv.data(), environ);
    if (error != 0) {
        Error failure{Log::Concat("cannot start ", program_, ": ", std::strerror(error))};
        Log::Error("open: ", failure.reason);
        return failure;
    }
    children_.push_back(child);
    return {};
}

} // namespace velmoro
