#pragma once

// Opens http and https addresses in the desktop's browser, and the app's own files in the
// desktop's program for them, through xdg-open, started with an argument vector (no shell ever
// sees the address). Anything else is refused with an error line in the log.
//
// xdg-open is waited for off the main thread (ProgramLauncher.h). When it cannot be started,
// or ends with a failure (no browser, no viewer), the log gets why and what it wrote to its
// error output, and the shopper is told in a toast that the address (or the file's path) was
// copied to the clipboard instead, so that it can be pasted where it opens. Install() attaches
// it to the engine whose services phase reports those ends and whose toast and clipboard it
// uses; it must go before that engine.

#include "backends/system/ProgramLauncher.h"
#include "platform/Engine.h"
#include "platform/SystemOpener.h"

#include <string>

namespace velmoro {

class XdgSystemOpener final : public SystemOpener {
public:
    static constexpr const char* kNoBrowser =
        "No web browser could be opened, so the link was copied to the clipboard.";
    static constexpr const char* kNoViewer =
        "No program could open the file, so its location was copied to the clipboard.";

    // `program` is looked up on PATH.
    explicit XdgSystemOpener(std::string program = "xdg-open");
    ~XdgSystemOpener() override;

    void Install(Engine& engine);

    Result<void> OpenURL(std::string_view url) override;
    // Only an absolute path to a regular file; it starts with "/", so it cannot pass for an
    // option of the program either.
    Result<void> OpenFile(const std::filesystem::path& file) override;

    // Programs started whose end has not been reported yet.
    std::size_t running() const { return launcher_.running(); }

private:
    // Starts the program on `argument`; on a failure, now or when it ends, `fallback` goes to
    // the clipboard and `message` to a toast. `shown` is the argument as the log may show it.
    Result<void> Open(const std::string& argument, const std::string& shown, std::string fallback, const char* message);
    void Fallback(const std::string& fallback, const char* message);

    std::string program_;
    ProgramLauncher launcher_;
    Engine* engine_ = nullptr;
};

} // namespace velmoro
