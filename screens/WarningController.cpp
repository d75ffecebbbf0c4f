#include "WarningController.h"

#include "platform/SceneObject.h"
#include "platform/ui/Button.h"
#include "platform/ui/RawImage.h"
#include "platform/ui/TextLabel.h"
#include "platform/ui/UiRect.h"

namespace velmoro {

void WarningController::ShowPopUp(const std::string& popupText, const std::string& buttonText, Action buttonAction,
                                  TexturePtr popUpImage, bool isCloseButton)
{
    if (TextLabel* text = PopUpText.get())
        text->SetText(popupText);
    Button* button = PopUpButton.get();
    if (button) {
        button->onClick.RemoveAllListeners();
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
    if (RawImage* image = PopUpImage.get()) {
        if (popUpImage) {
            image->texture = std::move(popUpImage);
            image->object().SetActive(true);
            image->SetNativeSize();
        } else {
            image->object().SetActive(false);
        }
    }
    if (SceneObject* close = PopUpCloseButton.get())
        close->SetActive(isCloseButton);
    if (SceneObject* popUp = PopUpObject.get())
        popUp->SetActive(true);
}

void WarningController::PopUpAction(const Action& action)
{
    if (!action)
        return;
    action();
    if (SceneObject* popUp = PopUpObject.get())
        popUp->SetActive(false);
}

void WarningController::ClosePopUp()
{
    if (SceneObject* popUp = PopUpObject.get())
        popUp->SetActive(false);
}

} // namespace velmoro
