#pragma once

// Opens http and https addresses in the desktop's browser through xdg-open, started directly
// (no shell), so an address can never become a command. Other schemes are refused.

#include "platform/UrlOpener.h"

#include <sys/types.h>
#include <vector>

namespace velmoro {

class XdgUrlOpener final : public UrlOpener {
public:
    ~XdgUrlOpener() override;
    bool OpenURL(std::string_view url) override;

    // http or https, followed by "://" and a host, with no spaces or control characters.
    static bool IsOpenable(std::string_view url);

private:
    void Reap();
    std::vector<pid_t> children_;
};

} // namespace velmoro
