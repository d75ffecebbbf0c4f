/*
 * Turns a click or a direct Press call into onClick, while the button is active and interactable.
 */
#include "Button.h"

#include "platform/SceneObject.h"

namespace velmoro {

void Button::OnPointerClick(const PointerEvent&) { Press(); }

void Button::Press()
{
    if (!IsActiveAndEnabled() || !IsInteractable())
        return;
    onClick.Invoke();
}

} // namespace velmoro
