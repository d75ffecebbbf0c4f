#pragma once

// Notices told outside the app's window, through the desktop's notification server, so a
// shopper who has turned to another window still learns that a photo was saved or why it was
// not. Telling one returns at once; where no notification server runs, nothing is shown and the
// app goes on (the notice was also told in the window).
// Installed as engine.services().TryGet<DesktopNotices>(); it may be missing.

#include <filesystem>
#include <string>

namespace velmoro {

struct DesktopNotice {
    std::string summary; // one short line: "Photo saved"
    std::string body; // a sentence or two, plain text
    // A folder the notice offers to open ("Open folder"); empty: no action.
    std::filesystem::path folder;
};

class DesktopNotices {
public:
    virtual ~DesktopNotices() = default;
    virtual void Tell(DesktopNotice notice) = 0;
};

} // namespace velmoro
