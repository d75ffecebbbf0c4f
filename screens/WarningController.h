#pragma once

// The app's one pop-up: a message, one action button with its caption, an optional picture and
// an optional close control, laid over whatever page shows. A second ShowPopUp replaces the
// first, whose actions are dropped and never run.
//
// The close control (and Escape, which presses it) hides the pop-up without running the
// button's action; a caller that must know (the retry pop-up keeps its failed requests, and
// must not come back at once) passes a close action, run once when the shopper closes it.

#include "platform/Action.h"
#include "platform/Component.h"
#include "platform/Object.h"
#include "platform/Texture.h"
#include "service/MessagePopUp.h"

#include <string>

namespace velmoro {

class Button;
class RawImage;
class SceneObject;
class TextLabel;

class WarningController final : public Component, public MessagePopUp {
public:
    static inline Ref<WarningController> Instance;

    Ref<TextLabel> PopUpText;
    Ref<Button> PopUpButton; // its caption is the first label among its children, hidden ones included
    Ref<SceneObject> PopUpObject;
    Ref<SceneObject> PopUpCloseButton;
    Ref<RawImage> PopUpImage;
    TexturePtr noInternetConnection; // the picture of connectivity failures

    void ShowPopUp(const std::string& popupText, const std::string& buttonText, Action buttonAction,
                   TexturePtr popUpImage, bool isCloseButton, Action closeAction = nullptr) override;
    bool IsPopUpHidden() const override;
    TexturePtr NoConnectionPicture() const override { return noInternetConnection; }
    void PopUpAction(const Action& action);
    // Hides the pop-up without running its button's action, then runs the close action of the
    // call that showed it, if any: the close control.
    void ClosePopUp();

protected:
    void Awake() override { Instance = this; }

private:
    Action closeAction_; // of the pop-up showing now; none once it ran or was replaced
};

} // namespace velmoro
