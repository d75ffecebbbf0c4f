#pragma once

// Opens an address outside the app: the desktop's browser for a shop's page. Only http and
// https addresses are opened; anything else is refused and logged. Installed by the shell.

#include <string_view>

namespace velmoro {

class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    // True when the address was handed to the system.
    virtual bool OpenURL(std::string_view url) = 0;
};

} // namespace velmoro
