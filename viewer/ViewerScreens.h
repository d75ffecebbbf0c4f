#pragma once

// The screens as the viewer sees them when it hands back to the watch page: the pages it hid
// on its way in, and the watch page itself. The screen controller implements it; the scene
// hands it to ARcontroller when it is wired, so the viewer reaches up into no screen code.

namespace velmoro {

class ViewerScreens {
public:
    virtual ~ViewerScreens() = default;

    // Shows again the pages hidden when the viewer opened, and forgets them.
    virtual void ShowPagesHiddenForViewer() = 0;
    // Shows the watch page (behind the viewer, which is closing).
    virtual void ShowWatchPageAfterViewer() = 0;
};

} // namespace velmoro
