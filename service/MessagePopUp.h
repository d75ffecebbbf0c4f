#pragma once

// The app's one pop-up as the service client sees it: a failed request's "Try again", and the
// messages of a watch or a model that cannot be shown. The pop-up's controller implements it;
// the scene hands it to RequestController when it is wired, so the service client reaches up
// into no screen code.

#include "platform/Action.h"
#include "platform/Texture.h"

#include <string>

namespace velmoro {

class MessagePopUp {
public:
    virtual ~MessagePopUp() = default;

    // Shows `popupText` with one button captioned `buttonText` that runs `buttonAction`, and
    // `popUpImage` (none: no picture); a close control when `isCloseButton`, which runs
    // `closeAction` once. A second call replaces the first, whose actions are dropped.
    virtual void ShowPopUp(const std::string& popupText, const std::string& buttonText, Action buttonAction,
                           TexturePtr popUpImage, bool isCloseButton, Action closeAction = nullptr) = 0;
    // Whether the pop-up is there and hidden now (a kept retry then shows it again).
    virtual bool IsPopUpHidden() const = 0;
    // The picture of connectivity failures, or none.
    virtual TexturePtr NoConnectionPicture() const = 0;
};

} // namespace velmoro
