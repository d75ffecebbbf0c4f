/*
 * Checks a web address or a file path and passes it as the single argument to an external program.
 * Install registers the object as the engine's SystemOpener and keeps the engine's pointer for the
 * destructor. Failures are both logged and returned.
 */
#include "XdgSystemOpener.h"

#include "WebAddress.h"
#include "platform/Log.h"

namespace velmoro {

XdgSystemOpener::XdgSystemOpener(std::string program) : program_(std::move(program)) {}

XdgSystemOpener::~XdgSystemOpener()
{
    // Withdraws the service just while it is still this object, so an opener set later stays. The
    // engine must outlive an installed opener.
    if (engine_ && engine_->services().TryGet<SystemOpener>() == this)
        engine_->services().Set<SystemOpener>(nullptr);
}

void XdgSystemOpener::Install(Engine& engine)
{
    engine_ = &engine;
    engine.services().Set<SystemOpener>(this);
}

Result<void> XdgSystemOpener::OpenURL(std::string_view url)
{
    // Parse rather than ParseForRequest: plain http to other hosts is accepted here.
    Result<WebAddress> address = WebAddress::Parse(url);
    if (!address.ok() || !address.value().isWeb() || address.value().host().empty()) {
        Error refusal{
            Log::Concat("refused to open \"", url.substr(0, 200), "\": only http and https addresses are opened")};
        Log::Error("open: ", refusal.reason);
        return refusal;
    }
    // The address as the user's text had it; it parsed as a web address, so it starts with the
    // scheme and cannot pass for an option of the program.
    Result<void> started = launcher_.Start({program_, std::string(url)});
    if (!started)
        Log::Error("open: ", started.error());
    return started;
}

Result<void> XdgSystemOpener::OpenFile(const std::filesystem::path& file)
{
    std::error_code error;
    // With the error_code overload a missing or unreadable path counts as no regular file instead
    // of throwing.
    if (!file.is_absolute() || !std::filesystem::is_regular_file(file, error)) {
        Error refusal{Log::Concat("refused to open ", file.string(), ": not a file of the app")};
        Log::Error("open: ", refusal.reason);
        return refusal;
    }
    Result<void> started = launcher_.Start({program_, file.lexically_normal().string()});
    if (!started)
        Log::Error("open: ", started.error());
    return started;
}

} // namespace velmoro
