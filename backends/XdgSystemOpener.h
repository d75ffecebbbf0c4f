#pragma once

// Opens http and https addresses in the desktop's browser, and the app's own files in the
// desktop's program for them, through xdg-open, started with an argument vector (no shell ever
// sees the address) and not waited for. Anything else is refused with an error line in the log.

#include "backends/system/ProgramLauncher.h"
#include "platform/Engine.h"
#include "platform/SystemOpener.h"

#include <string>

namespace velmoro {

class XdgSystemOpener final : public SystemOpener {
public:
    // `program` is looked up on PATH.
    explicit XdgSystemOpener(std::string program = "xdg-open");
    ~XdgSystemOpener() override;

    void Install(Engine& engine);

    Result<void> OpenURL(std::string_view url) override;
    // Only an absolute path to a regular file; it starts with "/", so it cannot pass for an
    // option of the program either.
    Result<void> OpenFile(const std::filesystem::path& file) override;

private:
    std::string program_;
    ProgramLauncher launcher_;
    Engine* engine_ = nullptr;
};

} // namespace velmoro
