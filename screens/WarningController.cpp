/*
 * Fills in the one shared pop-up, shows it, and takes it away by one of two routes. ShowPopUp
 * stores the close action and wires the button to PopUpAction; after that, either PopUpAction or
 * ClosePopUp hides the object. Both routes empty closeAction_ before they run the caller's code.
 */
#include "WarningController.h"

#include "platform/Need.h"
#include "platform/SceneObject.h"
#include "platform/ui/Button.h"
#include "platform/ui/RawImage.h"
#include "platform/ui/TextLabel.h"
#include "platform/ui/UiRect.h"

namespace velmoro {

void WarningController::ShowPopUp(const std::string& popupText, const std::string& buttonText, Action buttonAction,
                                  TexturePtr popUpImage, bool isCloseButton, Action closeAction)
{
    closeAction_ = isCloseButton ? std::move(closeAction) : nullptr;
    if (TextLabel* text = VELMORO_NEED(PopUpText))
        text->SetText(popupText);
    Button* button = VELMORO_NEED(PopUpButton);
    if (button) {
        // The same button serves each pop-up, so without this a press would also run the actions
        // of earlier ones.
        button->onClick.RemoveAllListeners();
        // PopUpAction ignores an empty action, so a null one is replaced here by one that just
        // hides the pop-up.
        if (!buttonAction) {
            Ref<SceneObject> popUp = PopUpObject;
            buttonAction = [popUp] {
                if (SceneObject* object = popUp.get())
                    object->SetActive(false);
            };
        }
        button->onClick.AddListener(WeakAction(this, &WarningController::PopUpAction, std::move(buttonAction)));
        if (auto* caption = button->object().GetComponentInChildren<TextLabel>(IncludeInactive::Yes))
            caption->SetText(buttonText);
    }
    if (RawImage* image = VELMORO_NEED(PopUpImage)) {
        if (popUpImage) {
            image->texture = std::move(popUpImage);
            image->object().SetActive(true);
            image->SetNativeSize();
        } else {
            image->object().SetActive(false);
        }
    }
    if (SceneObject* close = VELMORO_NEED(PopUpCloseButton))
        close->SetActive(isCloseButton);
    if (SceneObject* popUp = VELMORO_NEED(PopUpObject))
        popUp->SetActive(true);
}

void WarningController::PopUpAction(const Action& action)
{
    if (!action)
        return;
    // A pop-up left by its button is not closed: its close action is dropped.
    closeAction_ = nullptr;
    action();
    if (SceneObject* popUp = VELMORO_NEED(PopUpObject))
        popUp->SetActive(false);
}

bool WarningController::IsPopUpHidden() const
{
    const SceneObject* popUp = VELMORO_NEED(PopUpObject);
    // A missing pop-up object answers false, as if it were showing.
    return popUp && !popUp->activeSelf();
}

void WarningController::ClosePopUp()
{
    SceneObject* popUp = VELMORO_NEED(PopUpObject);
    if (!popUp || !popUp->activeSelf())
        return;
    popUp->SetActive(false);
    // Moved to a local and cleared before it runs, so a close action that calls ShowPopUp keeps
    // the new close action stored there.
    Action closed = std::move(closeAction_);
    closeAction_ = nullptr;
    Run(closed);
}

} // namespace velmoro
