#pragma once

// Opens an address outside the app, in the desktop's browser. Only http and https addresses are
// handed over; anything else is refused with an error line in the log.
// Installed as engine.services().Get<SystemOpener>().

#include <string_view>

namespace velmoro {

class SystemOpener {
public:
    virtual ~SystemOpener() = default;
    // True when the address was handed to the desktop.
    virtual bool OpenURL(std::string_view url) = 0;
};

} // namespace velmoro
