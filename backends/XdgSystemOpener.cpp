/*
 * Checks an address or a file, starts the desktop's program on it and falls back to the clipboard
 * and a toast when that fails. OpenURL and OpenFile differ in their checks and then share Open.
 * Failure can reach Open at once, from the launcher, or later, through the exit callback, and both
 * lead to Fallback. Before Install there is no engine, and Fallback does nothing.
 */
#include "XdgSystemOpener.h"

#include "WebAddress.h"
#include "platform/Input.h"
#include "platform/Log.h"
#include "platform/Toast.h"

namespace velmoro {

XdgSystemOpener::XdgSystemOpener(std::string program) : program_(std::move(program)) {}

XdgSystemOpener::~XdgSystemOpener()
{
    launcher_.Detach();
    // Withdraws the service only while it is still this object, so an opener installed later stays
    // in place.
    if (engine_ && engine_->services().TryGet<SystemOpener>() == this)
        engine_->services().Set<SystemOpener>(nullptr);
}

void XdgSystemOpener::Install(Engine& engine)
{
    engine_ = &engine;
    engine.services().Set<SystemOpener>(this);
    launcher_.Attach(engine);
}

Result<void> XdgSystemOpener::OpenURL(std::string_view url)
{
    Result<WebAddress> address = WebAddress::Parse(url);
    if (!address.ok() || !address.value().isWeb() || address.value().host().empty()) {
        Error refusal{
            Log::Concat("refused to open \"", url.substr(0, 200), "\": only http and https addresses are opened")};
        Log::Error("open: ", refusal.reason);
        return refusal;
    }
    // The address as the user's text had it; it parsed as a web address, so it starts with the
    // scheme and cannot pass for an option of the program.
    return Open(std::string(url), address.value().ForLog(), std::string(url), kNoBrowser);
}

Result<void> XdgSystemOpener::OpenFile(const std::filesystem::path& file)
{
    // With an error_code, a missing or unreadable file counts as not regular instead of throwing.
    std::error_code error;
    if (!file.is_absolute() || !std::filesystem::is_regular_file(file, error)) {
        Error refusal{Log::Concat("refused to open ", file.string(), ": not a file of the app")};
        Log::Error("open: ", refusal.reason);
        return refusal;
    }
    const std::string path = file.lexically_normal().string();
    return Open(path, path, path, kNoViewer);
}

Result<void> XdgSystemOpener::Open(const std::string& argument, const std::string& shown, std::string fallback,
                                   const char* message)
{
    // The callback can run after this call has returned, so it holds copies of the strings.
    // `message` stays a bare pointer and must outlive the program; both callers pass constants of
    // the class.
    Result<pid_t> started = launcher_.Start(
        {program_, argument}, [this, shown, fallback, message, program = program_](const ProgramExit& exit) {
            if (exit.ok()) {
                if (!exit.errorOutput.empty())
                    Log::Info("open: ", program, " said: ", exit.errorOutput);
                return;
            }
            Log::Error("open: ", program, " ", shown, " ", exit.Describe(), exit.errorOutput.empty() ? "" : ": ",
                       exit.errorOutput);
            Fallback(fallback, message);
        });
    // The caller gets an error only for a program that did not start. Success means started, and a
    // later failure shows in the log and the toast alone.
    if (!started) {
        Log::Error("open: ", started.error());
        Fallback(fallback, message);
        return Error{started.error()};
    }
    return {};
}

void XdgSystemOpener::Fallback(const std::string& fallback, const char* message)
{
    if (!engine_)
        return;
    if (auto* input = engine_->services().TryGet<InputState>())
        input->clipboardOut = fallback;
    if (auto* toast = engine_->services().TryGet<Toast>())
        toast->ShowToast(message);
}

} // namespace velmoro
