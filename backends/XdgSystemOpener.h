#pragma once

// Opens http and https addresses in the desktop's browser through xdg-open, started with an
// argument vector (no shell ever sees the address) and not waited for. Anything else is refused
// with an error line in the log.

#include "platform/Engine.h"
#include "platform/SystemOpener.h"

#include <string>
#include <sys/types.h>
#include <vector>

namespace velmoro {

class XdgSystemOpener final : public SystemOpener {
public:
    // `program` is looked up on PATH.
    explicit XdgSystemOpener(std::string program = "xdg-open");
    ~XdgSystemOpener() override;

    void Install(Engine& engine);

    Result<void> OpenURL(std::string_view url) override;

private:
    void Reap();
    std::string program_;
    std::vector<pid_t> children_; // started, not yet reaped
    Engine* engine_ = nullptr;
};

} // namespace velmoro
