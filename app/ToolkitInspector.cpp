/*
 * Fills one record from the toolkit components an object carries; what the object has no component
 * for keeps the record's default, as does the screen rect of an inactive object.
 */
#include "ToolkitInspector.h"

#include "platform/SceneObject.h"
#include "platform/ui/Button.h"
#include "platform/ui/InputField.h"
#include "platform/ui/TextLabel.h"
#include "platform/ui/Toggle.h"
#include "platform/ui/UiSystem.h"

namespace velmoro {

UiObjectInfo ToolkitInspector::Inspect(const SceneObject& object) const
{
    UiObjectInfo info;
    if (object.activeInHierarchy())
        info.screenRect = ui_.ScreenRect(object);
    // An input field takes precedence over a label on the same object.
    if (const auto* field = object.GetComponent<InputField>())
        info.text = field->DisplayText();
    else if (const auto* label = object.GetComponent<TextLabel>())
        info.text = label->text();
    if (const auto* control = object.GetComponent<Control>()) {
        // Other kinds of control leave interactable at its default, even when they are enabled.
        bool counts = dynamic_cast<const Button*>(control) || dynamic_cast<const Toggle*>(control) ||
            dynamic_cast<const InputField*>(control);
        if (counts)
            info.interactable = control->IsInteractable();
    }
    if (const auto* toggle = object.GetComponent<Toggle>())
        info.toggleOn = toggle->isOn();
    return info;
}

} // namespace velmoro
