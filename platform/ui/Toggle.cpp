/*
 * Keeps an on/off state, shows or hides the check object to match, and tells listeners of real
 * changes.
 */
#include "Toggle.h"

#include "platform/SceneObject.h"

namespace velmoro {

void Toggle::SetIsOn(bool on)
{
    if (on == isOn_)
        return;
    // State and check are updated before the listeners run, so one that reads isOn() gets the new
    // value.
    isOn_ = on;
    ShowGraphic();
    onValueChanged.Invoke(on);
}

void Toggle::SetIsOnWithoutNotify(bool on)
{
    isOn_ = on;
    ShowGraphic();
}

void Toggle::OnPointerClick(const PointerEvent&)
{
    if (!IsActiveAndEnabled() || !IsInteractable())
        return;
    SetIsOn(!isOn_);
}

void Toggle::Awake() { ShowGraphic(); }

void Toggle::ShowGraphic()
{
    if (SceneObject* check = graphic.get())
        check->SetActive(isOn_);
}

} // namespace velmoro
