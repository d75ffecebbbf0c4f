#pragma once

// Opens an address outside the app, in the desktop's browser. Only http and https addresses are
// handed over; anything else is refused with an error line in the log.
// Installed as engine.services().Get<SystemOpener>().

#include "platform/Result.h"

#include <filesystem>
#include <string_view>

namespace velmoro {

class SystemOpener {
public:
    virtual ~SystemOpener() = default;
    // Fails, saying why, when the address was not handed to the desktop; the failure is in the
    // log already, so a caller with nothing else to do about it may let it go.
    virtual Result<void> OpenURL(std::string_view url) = 0;
    // Opens one of the app's own files (an absolute path to a file that exists) in the desktop's
    // program for it, for one to print the AR marker.
    virtual Result<void> OpenFile(const std::filesystem::path& file)
    {
        return Error{"opening " + file.string() + " is not possible here"};
    }
};

} // namespace velmoro
